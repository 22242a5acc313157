// Segments of a string table: the slots live in arrays of at most one
// memory-manager block each, addressed through a segment table, so that the
// largest table needs no single block above the manager's limit.
#include "core/hash/hash_internal.h"

#include <string.h>

namespace {

// The test hook's segment length, 0 for the real one.
uint32_t g_lhtqtestseglen = 0;

}  // namespace

extern "C" void LhtStqTestSegLen(uint32_t seglen) { g_lhtqtestseglen = seglen; }

// The segment length of new tables.
uint32_t lhtqseglen() {
  return g_lhtqtestseglen != 0 ? g_lhtqtestseglen : LHTQ_SEGLEN;
}

lhtqgeo lhtqgeometry(uint32_t size, uint32_t seglen) {
  lhtqgeo g{};
  g.nsegs = (size + seglen - 1) / seglen;
  g.lastlen = size - (g.nsegs - 1) * seglen;
  return g;
}

extern "C" LhtStqSlot *LhtStqSlotAt(const LhtStrTab *tab, uint32_t h) {
  return &tab->segs_LhtStrTab[h / tab->seglen_LhtStrTab]
                             [h % tab->seglen_LhtStrTab];
}

uint32_t lhtqdepth(const lslmc *meta) {
  return meta != nullptr ? lwemged(meta->comstk_lslmc) : 0;
}

void lhtqmemrec(lslmc *meta, lwemfa *fac, bool caller, int32_t rc,
                uint8_t *errflag, uint32_t before) {
  const uint8_t had = *errflag;
  if (caller)
    LhtqRec(meta, fac, errflag, LHTERR_CALLER, 0, static_cast<int>(lwsftsb4),
            &rc, 0);
  else
    LhtqRec(meta, fac, errflag, LHTERR_NOMEM, 0, 0);
  // The memory manager's own entries lie beneath ours with their mark:
  // ours joins their group.
  if (had == 0 && *errflag == 1 && lhtqdepth(meta) > before + 1)
    lwemcmk(meta->comstk_lslmc);
}

int32_t lhtqmemfail(LhtStrTab *tab, int32_t rc, uint8_t *errflag,
                    uint32_t before) {
  const bool caller = tab->free_LhtStrTab != nullptr;
  lhtqmemrec(tab->meta_LhtStrTab, tab->fac_LhtStrTab, caller, rc, errflag,
             before);
  return caller ? -LHTERR_CALLER : -LHTERR_NOMEM;
}

LhtStqSlot **lhtqmksegs(LhtStrTab *tab, lhtqgeo geo, uint8_t *errflag) {
  uint32_t before = lhtqdepth(tab->meta_LhtStrTab);
  auto *segs = static_cast<LhtStqSlot **>(
      LhtqmAlloc(tab->alloc_LhtStrTab, tab->rctx_LhtStrTab,
                 tab->mmpd_LhtStrTab, tab->heap_LhtStrTab,
                 geo.nsegs * sizeof(LhtStqSlot *)));
  if (segs == nullptr) {
    lhtqmemfail(tab, 0, errflag, before);
    return nullptr;
  }
  for (uint32_t s = 0; s < geo.nsegs; ++s) segs[s] = nullptr;
  for (uint32_t s = 0; s < geo.nsegs; ++s) {
    const uint32_t len =
        s + 1 == geo.nsegs ? geo.lastlen : tab->seglen_LhtStrTab;
    before = lhtqdepth(tab->meta_LhtStrTab);
    auto *seg = static_cast<LhtStqSlot *>(
        LhtqmAlloc(tab->alloc_LhtStrTab, tab->rctx_LhtStrTab,
                   tab->mmpd_LhtStrTab, tab->heap_LhtStrTab,
                   len * sizeof(LhtStqSlot)));
    if (seg == nullptr) {
      lhtqmemfail(tab, 0, errflag, before);
      // What was made goes again; the failure is already recorded.
      uint8_t quiet = 1;
      lhtqfrsegs(tab, segs, geo, &quiet);
      return nullptr;
    }
    // Every slot starts empty: the first is set and then copied, doubling,
    // as the largest table's 33 million slots one by one took seconds in an
    // unoptimised build.
    if (len > 0) seg[0] = LhtStqSlot{nullptr, nullptr, LHTQ_EMPTY};
    for (uint32_t done = 1; done < len;) {
      const uint32_t step = done < len - done ? done : len - done;
      memcpy(seg + done, seg, step * sizeof(LhtStqSlot));
      done += step;
    }
    segs[s] = seg;
  }
  return segs;
}

int32_t lhtqfrsegs(LhtStrTab *tab, LhtStqSlot **segs, lhtqgeo geo,
                   uint8_t *errflag) {
  if (segs == nullptr) return 1;
  for (uint32_t s = 0; s < geo.nsegs; ++s) {
    if (segs[s] == nullptr) continue;
    const uint32_t before = lhtqdepth(tab->meta_LhtStrTab);
    const int32_t rc =
        LhtqmFree(tab->free_LhtStrTab, tab->rctx_LhtStrTab,
                  tab->mmpd_LhtStrTab, tab->heap_LhtStrTab, segs[s]);
    if (rc != 1) return lhtqmemfail(tab, rc, errflag, before);
    segs[s] = nullptr;
  }
  const uint32_t before = lhtqdepth(tab->meta_LhtStrTab);
  const int32_t rc = LhtqmFree(tab->free_LhtStrTab, tab->rctx_LhtStrTab,
                               tab->mmpd_LhtStrTab, tab->heap_LhtStrTab, segs);
  return rc == 1 ? 1 : lhtqmemfail(tab, rc, errflag, before);
}
