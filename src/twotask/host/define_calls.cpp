// Define calls of the user program interface (define_calls.h).
#include "twotask/host/define_calls.h"

#include <stdarg.h>
#include <string.h>

#include "callif/heaps/heaps.h"
#include "nls/boot/nls_context.h"
#include "nls/boot/nls_objects.h"
#include "nls/charsets/charset_conversion.h"
#include "nls/handles/language_environment.h"
#include "twotask/deferred/access_descriptors.h"
#include "twotask/deferred/deferred_cursors.h"
#include "twotask/host/upi_internal.h"
#include "twotask/host/v6_binds.h"

namespace {

// Stores one define in its record: kind 2 with the caller's buffer, or kind
// 4 for the pieces (no format, no buffer skip). 0 or the error, stored.
int32_t store_define(hstdef *hst, kpucx *cx, kpuuc *rec, uint8_t mode, void *buffer,
                     int32_t length, int32_t type, void *ind, const char *format,
                     int32_t formatl, void *aln, void *rcp, int32_t bufskip, int32_t indskip,
                     int32_t alnskip, int32_t rcskip) {
  if (mode == UPIDF_NORMAL)
    return kpusvar(hst, cx, rec, UPIACP_DEFINE, buffer, length, type, ind, aln, rcp, bufskip,
                   indskip, alnskip, rcskip, nullptr, 0, format, formatl);
  // Marks the record as filled piece by piece before the description is stored. The buffer skip
  // and format arguments are dropped in this mode, whatever the caller passed.
  rec->kpuuctyp |= KPUUC_DYNAMIC;
  rec->kpuucpce = 1;
  return kpusvar(hst, cx, rec, UPIACP_DEFINE_PIECE, buffer, length, type, ind, aln, rcp, 0,
                 indskip, alnskip, rcskip, nullptr, 0, nullptr, 0);
}

// upidfps inside the guard.
int32_t define_position(hstdef *hst, int32_t cursor, uint8_t mode, int32_t position,
                        void *buffer, int32_t length, int32_t type, void *ind,
                        const char *format, int32_t formatl, void *aln, void *rcp,
                        int32_t bufskip, int32_t indskip, int32_t alnskip, int32_t rcskip) {
  if (hst->hstpro <= 3) return upi_store(hst, UPI_ERR_NEEDS_LEVEL4);
  kpucx *cx = kpugc(hst, cursor);
  if (cx == nullptr) return upi_store(hst, KPUCX_E_NOCONTEXT);
  // Just the lower bound is tested here. The select list is not consulted, so a position past its
  // end is not refused at this point.
  if (position < 1) return upi_store(hst, UPIDF_E_POSITION);
  // The mode and a piecewise type are checked before a record is made, so
  // a refused define leaves the list as it was.
  if (mode != UPIDF_NORMAL && mode != UPIDF_PIECEWISE) return upi_store(hst, UPIDF_E_MODE);
  if (mode == UPIDF_PIECEWISE && type != 1 && type != 5 && type != 8 && type != 24)
    return upi_store(hst, UPIDF_E_PIECETYPE);
  kpuuc *rec = kpugdcx(cx, position);
  if (rec == nullptr) return upi_store(hst, KPUCX_E_NOMEM);
  return store_define(hst, cx, rec, mode, buffer, length, type, ind, format, formatl, aln, rcp,
                      bufskip, indskip, alnskip, rcskip);
}

// The define record of position, right after prev (null: the first), made
// and linked in when the next record has another position.
kpuuc *next_define(kpucx *cx, kpuuc *prev, int32_t position) {
  // The first position has no predecessor to start from, so kpugdcx finds or makes it. Later
  // positions step on from prev, which spares a search from the head of the list for each one.
  if (prev == nullptr) return kpugdcx(cx, position);
  // Relies on the list being in position order. With records 1, 2 and 4 and prev at 2, position 3
  // sees 4 as the next record, so a new record goes between them.
  if (prev->kpuucnxt != nullptr && prev->kpuucnxt->kpuucvnm == position) return prev->kpuucnxt;
  auto *r = static_cast<kpuuc *>(kpumgs(nullptr, sizeof(kpuuc), "upibdd : kpuuc alloc"));
  if (r == nullptr) return nullptr;
  memset(r, 0, sizeof *r);
  r->kpuuccwd = KPUUC_CWD;
  r->kpuuctyp = KPUUC_DEFINE;
  // The cast loses nothing, because define_all refuses counts above 65535 before it walks the
  // list.
  r->kpuucvnm = static_cast<uint16_t>(position);
  // The new record must take over prev's successor before prev is pointed at it. The other way
  // round, the record would link to itself and the rest of the list would be lost.
  r->kpuucnxt = prev->kpuucnxt;
  prev->kpuucnxt = r;
  return r;
}

// upidfc inside the guard.
int32_t define_all(hstdef *hst, int32_t cursor, int32_t count, upibitf fill, void *state) {
  // A count of zero or less succeeds and clears the status without looking up the cursor, at any
  // protocol level.
  if (count <= 0) return upi_store(hst, 0);
  if (hst->hstpro <= 3) return kp6dfc(hst, cursor, count, fill, state);
  kpucx *cx = kpugc(hst, cursor);
  if (cx == nullptr) return upi_store(hst, KPUCX_E_NOCONTEXT);
  if (count > UINT16_MAX) return upi_store(hst, UPIDF_E_POSITION);
  // Kept so that a failure part way can put the highest defined position back, even though records
  // made before it stay in the list.
  const int32_t highest = cx->kpucxndfn;
  upibit item;
  // The item is not cleared again between positions, so a callback that leaves a field alone
  // passes on its value from the previous position.
  memset(&item, 0, sizeof item);
  kpuuc *prev = nullptr;
  for (int32_t pos = 1; pos <= count; ++pos) {
    kpuuc *rec = next_define(cx, prev, pos);
    int32_t r = 0;
    if (rec == nullptr) {
      r = upi_store(hst, KPUCX_E_NOMEM);
    } else {
      // Called once per position in rising order, and not at all when the record could not be had.
      // The walks behind upiad1 and upiad2 depend on this to stay in step with the positions.
      fill(&item, state);
      // The item's length doubles as the buffer skip, so values lie end to end, with two-byte
      // steps for indicators, returned lengths and return codes. With a length of 30, the third
      // row's value starts at byte 60 and its indicator at byte 4.
      r = kpusvar(hst, cx, rec, UPIACP_DEFINE, item.upibitval, item.upibitlen, item.upibittyp,
                  item.upibitind, item.upibitaln, item.upibitrcp, item.upibitlen, 2, 2, 2,
                  nullptr, 0, item.upibitfmt, item.upibitfml);
    }
    if (r != 0) {
      cx->kpucxndfn = highest;
      return r;
    }
    prev = rec;
  }
  // The highest position is raised but not lowered: defining 3 positions where 5 were defined
  // leaves it at 5.
  if (cx->kpucxndfn < count) cx->kpucxndfn = count;
  return upi_store(hst, 0);
}

// The variable arguments of upiad1: the records still to come.
struct ad1_walk {
  va_list records;
};

void ad1_fill(upibit *item, void *state) {
  auto *w = static_cast<ad1_walk *>(state);
  // Nothing in the argument list marks its end, so the caller must pass at least count records,
  // each a upibdr by value. Fewer would make this read undefined.
  const upibdr rec = va_arg(w->records, upibdr);
  item->upibitval = rec.upibdrval;
  item->upibitlen = rec.upibdrlen;
  // The type keeps just its low byte: 0x0101 becomes 1.
  item->upibittyp = static_cast<uint8_t>(rec.upibdrtyp & 0xFFu);
  item->upibitind = rec.upibdrind;
  item->upibitaln = rec.upibdraln;
  item->upibitrcp = rec.upibdrrcp;
  item->upibitfmt = rec.upibdrfmt;
  item->upibitfml = rec.upibdrfml;
}

// The arrays of upiad2 and the next element to take.
struct ad2_walk {
  void *const *buffers;
  const char *const *formats;
  const int32_t *lengths;
  const uint16_t *formatls;
  const uint16_t *types;
  void *const *inds;
  void *const *alns;
  void *const *rcps;
  // Counts from 0 while positions count from 1, so position 1 takes element 0.
  int32_t next;
};

void ad2_fill(upibit *item, void *state) {
  auto *w = static_cast<ad2_walk *>(state);
  // The index moves on with each call, whichever arrays are present, so all arrays stay aligned on
  // the same position.
  const int32_t k = w->next++;
  item->upibitval = w->buffers != nullptr ? w->buffers[k] : nullptr;
  // A missing length array gives length 0, and with it a buffer skip of 0 in define_all.
  item->upibitlen = w->lengths != nullptr ? w->lengths[k] : 0;
  item->upibittyp = w->types != nullptr ? static_cast<uint8_t>(w->types[k] & 0xFFu) : 0;
  item->upibitfmt = w->formats != nullptr ? w->formats[k] : nullptr;
  item->upibitfml = w->formatls != nullptr ? w->formatls[k] : 0;
  item->upibitind = w->inds != nullptr ? w->inds[k] : nullptr;
  item->upibitaln = w->alns != nullptr ? w->alns[k] : nullptr;
  item->upibitrcp = w->rcps != nullptr ? w->rcps[k] : nullptr;
}

}  // namespace

int32_t upi_call_enter(hstdef *hst, int *taken) {
  *taken = 0;
  // Tested before the guard is asked for, so a refusal here leaves *taken at 0 and the caller has
  // nothing to release.
  if ((hst->hstflg & UPI_HST_LOGGED_ON) == 0)
    return upi_store(hst, upi_connected(hst) ? UPI_ERR_NOT_LOGGED_ON : UPI_ERR_NOTCONN);
  return upi_enter(hst, taken);
}

extern "C" int32_t upidfps(hstdef *hst, int32_t cursor, uint8_t mode, int32_t position,
                           void *buffer, int32_t length, int32_t type, void *ind,
                           const char *format, int32_t formatl, void *aln, void *rcp,
                           int32_t bufskip, int32_t indskip, int32_t alnskip, int32_t rcskip) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = upi_call_enter(hst, &taken);
  if (r != 0) return r;
  // The arguments go on as the caller gave them. Unlike upidfn, this call does not run them
  // through upisan, and the skips are the caller's own.
  r = define_position(hst, cursor, mode, position, buffer, length, type, ind, format, formatl,
                      aln, rcp, bufskip, indskip, alnskip, rcskip);
  upiunguard(hst, taken);
  return r;
}

extern "C" int32_t upidfn(hstdef *hst, int32_t cursor, int32_t position, void *buffer,
                          int32_t length, int32_t type, void *ind, const char *format,
                          int32_t formatl, void *aln, void *rcp, int32_t) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = upi_call_enter(hst, &taken);
  if (r != 0) return r;
  // Below level 4 the arguments reach kp6dfn before upisan has touched them. From level 4 on,
  // upisan gets their addresses, so it can replace them in place.
  if (hst->hstpro <= 3) {
    r = kp6dfn(hst, cursor, position, buffer, length, type, ind, format, formatl, aln, rcp);
  } else if ((r = upisan(nullptr, &buffer, &length, nullptr, &type, &ind, &aln, &rcp, &format,
                         &formatl)) != 0) {
    // upisan is not given the host, so its error has to be stored here.
    upi_store(hst, r);
  } else {
    // length is read after upisan, so the buffer skip follows the adjusted length rather than the
    // one passed in.
    r = define_position(hst, cursor, UPIDF_NORMAL, position, buffer, length, type, ind, format,
                        formatl, aln, rcp, length, 2, 2, 2);
  }
  upiunguard(hst, taken);
  return r;
}

extern "C" int32_t upidfc(hstdef *hst, int32_t cursor, int32_t count, upibitf fill,
                          void *state) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = upi_call_enter(hst, &taken);
  if (r != 0) return r;
  // The guard stays held while the caller's fill callback runs for the positions.
  r = define_all(hst, cursor, count, fill, state);
  upiunguard(hst, taken);
  return r;
}

extern "C" int32_t upiad1(hstdef *hst, int32_t cursor, int32_t count, ...) {
  ad1_walk w;
  va_start(w.records, count);
  // w can live on the stack because upidfc is done with it on return. If the entry checks fail, no
  // record is read and va_end still runs.
  const int32_t r = upidfc(hst, cursor, count, ad1_fill, &w);
  va_end(w.records);
  return r;
}

extern "C" int32_t upiad2(hstdef *hst, int32_t cursor, int32_t count, void *const *buffers,
                          const char *const *formats, const int32_t *lengths,
                          const uint16_t *formatls, const uint16_t *types, void *const *inds,
                          void *const *alns, void *const *rcps) {
  ad2_walk w{buffers, formats, lengths, formatls, types, inds, alns, rcps, 0};
  return upidfc(hst, cursor, count, ad2_fill, &w);
}

extern "C" int32_t upidadt(hstdef *hst, int32_t cursor, int32_t recno, void *tdo,
                           void **objects, uint32_t *sizes, void **inds, uint32_t *indsizes) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = upi_call_enter(hst, &taken);
  if (r != 0) return r;
  r = kpuasav(hst, cursor, recno, KPU_KIND_DEFINE, tdo, objects, sizes, inds, indsizes);
  upiunguard(hst, taken);
  return r;
}

extern "C" int32_t upidnchr(hstdef *hst, int32_t cursor, int32_t recno, uint16_t csid,
                            uint8_t csfrm, uint32_t maxchars, int32_t chars) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = upi_call_enter(hst, &taken);
  if (r != 0) return r;
  r = kpusnchr(hst, cursor, recno, KPU_KIND_DEFINE, csid, csfrm, maxchars, chars);
  upiunguard(hst, taken);
  return r;
}

extern "C" int32_t upigmxln(hstdef *hst, int32_t length, uint16_t csid, uint8_t form,
                            uint32_t *result) {
  hst = upi_host(hst);
  // The server's character sets come from the host extension.
  hstex1 *ext = upi_ext(hst);
  if (ext == nullptr) return upi_store(hst, UPI_ERR_NOEXT);
  // A negative length must stop here, since the widening to 64 unsigned bits below would turn it
  // into a huge count.
  if (length < 0) return upi_store(hst, UPIACP_E_LENGTH);
  const ttclx &lx = ext->hx1osi.hxoclx;
  const uint16_t server = form == 2 ? lx.ttc8sncst : lx.ttc8scst;
  // A private globalization context: the connection's stays untouched.
  uint32_t status = 0;
  // The lock covers the whole life of the private context, from lxlinit to lxlterm, so both ways
  // out of this stretch must release it.
  kpummlck();
  void **table = lxlinit(nullptr, 1, &status);
  if (table == nullptr) {
    kpummulk();
    return upi_store(hst, UPI_ERR_NOMEM);
  }
  lxglo glo;
  lxinitc(&glo, table, nullptr, 0);
  uint16_t client = csid;
  // With no csid given, the client's set comes from the language. If no language is found, client
  // stays 0 and the ratio falls back to 1.
  if (client == 0) {
    lxhnd h;
    const lxhnd *lang = form == 2 ? lxhnlangid(&h, 1, &glo) : lxhcurrlangid(&h, &glo);
    if (lang != nullptr) client = static_cast<uint16_t>(lxhcsn(lang, &glo));
  }
  const uint8_t *dcs = client != 0 ? lxhci2h(client, &glo) : nullptr;
  const uint8_t *scs = server != 0 ? lxhci2h(server, &glo) : nullptr;
  // A set that is not known to either side converts nothing.
  const uint64_t ratio = dcs != nullptr && scs != nullptr ? lxgratio(dcs, scs, &glo) : 1u;
  // The context can end here because the character set handles taken from it are not used once the
  // ratio is known.
  lxlterm(&glo);
  kpummulk();
  // Multiplied in 64 bits so that the product cannot wrap before the cap is applied, and a ratio
  // of 0 counts as 1. A length of 2000000000 at ratio 3 gives 6000000000, which is reported as
  // 4294967295.
  const uint64_t bytes = static_cast<uint64_t>(length) * (ratio != 0 ? ratio : 1u);
  if (result != nullptr) *result = bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
  return upi_store(hst, 0);
}
