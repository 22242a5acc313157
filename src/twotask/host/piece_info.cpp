// The piece calls of piecewise binds and defines (bind_calls.h): an
// execute or fetch that stops with 3129 or 3130 has marked the record
// whose piece it wants in the cursor context (kpucxbdptr); the program
// asks which piece that is, gives the piece, and repeats the call.
#include "twotask/deferred/access_descriptors.h"
#include "twotask/deferred/deferred_cursors.h"
#include "twotask/host/bind_calls.h"
#include "twotask/host/upi_internal.h"

namespace {

bool given(const void *p) { return p != nullptr && p != UPI_NONE_ADDRESS; }

// The record whose piece is wanted, or null with the error stored in *e.
kpuuc *waiting(hstdef *hst, int32_t cursor, int32_t *e) {
  if (hst->hstpro <= 3) {
    *e = upi_store(hst, UPI_ERR_NEEDS_LEVEL4);
    return nullptr;
  }
  kpucx *cx = kpugc(hst, cursor);
  if (cx == nullptr) {
    *e = upi_store(hst, KPUCX_E_NOCONTEXT);
    return nullptr;
  }
  if (cx->kpucxbdptr == nullptr) *e = upi_store(hst, UPIB_E_NOPIECE);
  return cx->kpucxbdptr;
}

}  // namespace

extern "C" int32_t upigpi(hstdef *hst, int32_t cursor, uint8_t *piece, void **context,
                          uint32_t *iteration, uint32_t *index) {
  return upibguarded(hst, [&](hstdef *h) -> int32_t {
    int32_t e = 0;
    const kpuuc *rec = waiting(h, cursor, &e);
    if (rec == nullptr) return e;
    if (given(piece)) *piece = rec->kpuucpce;
    // The context the caller gave at bind or define time in place of a
    // value address.
    if (given(context)) *context = rec->kpuucmem.uacbfp;
    if (given(iteration)) *iteration = rec->kpuucitr;
    if (given(index)) *index = rec->kpuucidx;
    return upi_store(h, 0);
  });
}

extern "C" int32_t upispi(hstdef *hst, int32_t cursor, uint8_t piece, void *buffer,
                          uint32_t *length) {
  return upibguarded(hst, [&](hstdef *h) -> int32_t {
    int32_t e = 0;
    kpuuc *rec = waiting(h, cursor, &e);
    if (rec == nullptr) return e;
    const uint32_t n = given(length) ? *length : 0;
    // A bind's pieces may not pass the length it was bound with; a define's
    // piece may offer more room than the value has left (the fetch fills
    // only what the define's maximum leaves, and then ends the value).
    if ((rec->kpuuctyp & KPUUC_BIND) != 0 && static_cast<uint64_t>(rec->kpuucaln) + n > rec->kpuucuac.uacbfl)
      return upi_store(h, UPIB_E_PIECELONG);
    rec->kpuucpce = piece;
    if ((rec->kpuuctyp & KPUUC_BIND) != 0 && rec->kpuucaln == 0 && piece <= UPI_PIECE_LAST) {
      // The first piece of a value opens its long form on the wire only
      // as a first piece: a value given whole as its "last" piece goes as
      // one piece, and a "next" one opens the value.
      if (piece == UPI_PIECE_LAST) rec->kpuucpce = UPI_PIECE_ONE;
      else if (piece == UPI_PIECE_NEXT) rec->kpuucpce = UPI_PIECE_FIRST;
    }
    rec->kpuucbvp = given(buffer) ? buffer : nullptr;
    rec->kpuucblp = given(length) ? length : nullptr;
    // An empty piece may only end the value.
    const bool ok = (n != 0 && given(buffer)) || piece == UPI_PIECE_LAST;
    return upi_store(h, ok ? 0 : UPIB_E_EMPTYPIECE);
  });
}
