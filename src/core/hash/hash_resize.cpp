// Growing a string table: a new segment set of the new size is made, every
// occupied slot is placed again by probing the new geometry, and only then
// do the old segments go, so that a failure leaves the table as it was.
#include "core/hash/hash_internal.h"

extern "C" int32_t LhtStqResize(LhtStrTab *tab, uint32_t newsize,
                                uint8_t *errflag) {
  const lhtqgeo oldgeo{tab->nsegs_LhtStrTab, tab->lastlen_LhtStrTab};
  const lhtqgeo newgeo = lhtqgeometry(newsize, tab->seglen_LhtStrTab);
  LhtStqSlot **newsegs = lhtqmksegs(tab, newgeo, errflag);
  if (newsegs == nullptr)
    return tab->free_LhtStrTab != nullptr ? -LHTERR_CALLER : -LHTERR_NOMEM;

  // Probing reads the geometry from the table: install the new one for the
  // rehash and put the old one back when it fails.
  LhtStqSlot **oldsegs = tab->segs_LhtStrTab;
  const uint32_t oldsize = tab->size_LhtStrTab;
  tab->segs_LhtStrTab = newsegs;
  tab->size_LhtStrTab = newsize;
  tab->nsegs_LhtStrTab = newgeo.nsegs;
  tab->lastlen_LhtStrTab = newgeo.lastlen;
  auto restore = [&]() {
    tab->segs_LhtStrTab = oldsegs;
    tab->size_LhtStrTab = oldsize;
    tab->nsegs_LhtStrTab = oldgeo.nsegs;
    tab->lastlen_LhtStrTab = oldgeo.lastlen;
  };
  for (uint32_t s = 0; s < oldgeo.nsegs; ++s) {
    const LhtStqSlot *seg = oldsegs[s];
    const uint32_t len =
        s + 1 == oldgeo.nsegs ? oldgeo.lastlen : tab->seglen_LhtStrTab;
    for (uint32_t i = 0; i < len; ++i) {
      if (seg[i].state_LhtStqSlot != LHTQ_USED) continue;
      uint32_t index = 0;
      LhtStqSlot *slot = nullptr;
      if (LhtStqGetIndex(tab, seg[i].key_LhtStqSlot, &index, &slot) ==
              LHTQ_FOUND ||
          slot == nullptr) {
        restore();
        LhtqRec(tab->meta_LhtStrTab, tab->fac_LhtStrTab, errflag,
                LHTERR_INTERNAL, LHTIC_REHASH, static_cast<int>(lwsfttxp),
                "lhtstqr()", 0);
        uint8_t quiet = 1;
        lhtqfrsegs(tab, newsegs, newgeo, &quiet);
        return -LHTERR_INTERNAL;
      }
      *slot = seg[i];
    }
  }
  tab->limit_LhtStrTab = newsize - 1;
  tab->quarter_LhtStrTab = newsize / 4;
  // Every entry now lives in the new segments. Should an old segment
  // refuse to go, the table keeps the new geometry: going back would mean
  // using segments that were already released.
  return lhtqfrsegs(tab, oldsegs, oldgeo, errflag);
}
