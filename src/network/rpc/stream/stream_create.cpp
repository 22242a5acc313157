// Creating a stream by back-end name and ending it with the interpreter's
// saved-address table.
#include <string.h>

#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/stream/stream.h"
#include "network/rpc/stream/stream_internal.h"

namespace {

// The memory stream as a row of the table: the back-end argument is its
// memory descriptor; the length is not used.
uint32_t memory_row(ncrogcx *gcx, ncrsctx **out, void *arg, uint32_t mode, uint32_t) {
  *out = nullptr;
  return ncrsmctx(gcx, out, static_cast<ncrsmem *>(arg), mode);
}

}  // namespace

extern "C" {

// The rows are searched in order for an exact name match. The all-null row ends the search, so new
// rows go before it.
const ncrstabe ncrstab[] = {
    {ncrsbctx, "BNS", "ncrsbctx", "ncrs_BNS"},
    {ncrstctx, "QRM", "ncrstctx", "ncrs_QRM"},
    {ncrsfctx, "NLF", "ncrsfctx", "ncrs_NLF"},
    {memory_row, "NLM", "ncrsmctx", "ncrs_NLM"},
    {ncrssctx, "SOC", "ncrssctx", "ncrs_SOC"},
    {nullptr, nullptr, nullptr, nullptr},
};

uint32_t ncrscctx(ncrogcx *gcx, ncrsctx **out, const char *name, void *arg, uint32_t mode,
                  uint32_t length) {
  *out = nullptr;
  const ncrstabe *row = ncrstab;
  while (row->ctor != nullptr && (name == nullptr || strcmp(row->name, name) != 0)) ++row;
  if (row->ctor == nullptr) return NCRS_E_NOBACKEND;
  ncrsctx *s = nullptr;
  if (uint32_t rc = row->ctor(gcx, &s, arg, mode, length)) return rc;
  s->fxad = static_cast<ncrsxadr *>(ncrmalc(gcx->mctx, NCRS_FXSZ * sizeof(ncrsxadr), NCRM_CLASS_OWN));
  if (s->fxad == nullptr) {
    // The back-end has already built the stream, so its own terminate takes it down. It works on
    // the local s, and *out stays null.
    s->operations->terminate(&s);
    return NCRS_E_NOMEM;
  }
  // ncrsctrm walks exactly this many slots, so the value must match the allocation above.
  s->fxsz = NCRS_FXSZ;
  s->fdx = 0;
  *out = s;
  return 0;
}

// Frees each entry's address arrays, then the array of entries, then the table, and ends the
// stream last because s->mctx and the operations are read from it.
uint32_t ncrsctrm(ncrsctx **sp) {
  if (sp == nullptr || *sp == nullptr) return 0;
  ncrsctx *s = *sp;
  if (s->fxad != nullptr) {
    for (uint32_t i = 0; i < s->fxsz; ++i) {
      ncrsxadr &x = s->fxad[i];
      if (x.faddrs == nullptr) continue;
      for (uint32_t k = 0; k < x.numf; ++k) ncrmfr(s->mctx, x.faddrs[k].addrs, NCRM_CLASS_OWN);
      ncrmfr(s->mctx, x.faddrs, NCRM_CLASS_OWN);
    }
    ncrmfr(s->mctx, s->fxad, NCRM_CLASS_OWN);
    s->fxad = nullptr;
  }
  return s->operations->terminate(sp);
}

}  // extern "C"

uint8_t *ncrs_buffer_pair(ncrogcx *gcx, uint32_t length, uint32_t *size) {
  const uint32_t n = length > NCRS_MINBUF ? length : NCRS_MINBUF;
  *size = n;
  // Widening before doubling keeps the product from wrapping where size_t is 64 bits: 0x80000000
  // doubled in 32 bits would be 0.
  return static_cast<uint8_t *>(ncrmal(gcx->mctx, static_cast<size_t>(n) * 2, NCRM_CLASS_OWN));
}

uint32_t ncrs_buffered_record(ncrogcx *gcx, ncrsctx **out, void *arg, uint32_t mode,
                              const ncrsbops *bops, uint32_t length) {
  *out = nullptr;
  if (arg == nullptr) return NCRS_E_NOTAVAIL;
  uint32_t size = 0;
  uint8_t *block = ncrs_buffer_pair(gcx, length, &size);
  if (block == nullptr) return NCRS_E_NOMEM;
  // The block is split at size: the first half is the input buffer, the second the output buffer.
  const uint32_t rc = ncrsrctx(gcx, out, arg, mode, bops, block, size, block + size, size);
  if (rc != 0) ncrmfr(gcx->mctx, block, NCRM_CLASS_OWN);
  return rc;
}

// Leaves fxad, fxsz and fdx alone; ncrscctx sets those for streams created by name.
void ncrs_init_head(ncrsctx *s, ncrogcx *gcx, uint32_t mode, const ncrsops *ops, void *state,
                    uint32_t is_rec) {
  s->mode = mode;
  s->ncrogbl = gcx;
  // The same memory context serves ncrscctx's allocation and ncrsctrm's frees.
  s->mctx = gcx->mctx;
  s->operations = ops;
  s->private_ = state;
  s->is_rec = is_rec;
}
