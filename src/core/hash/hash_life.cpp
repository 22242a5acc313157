// Creating and destroying string tables: the choice of memory source, the
// initial size from the caller's hint, and the release of everything a
// table holds.
#include "core/hash/hash_internal.h"
#include "core/registry/meta_process.h"

namespace {

lwemfa *lhtqfacadd(lslmc *meta) {
  lslpdfn fn = nullptr;
  lemctx *lem = lhtqlem(meta, LEMFAA, &fn);
  if (lem == nullptr) return nullptr;
  using faafn = lwemfa *(*)(lemctx *, void *, const char *, const char *,
                            int32_t, int32_t);
  return reinterpret_cast<faafn>(fn)(lem, nullptr, "DADOZID", "LHT",
                                     LHTERR_INTERNAL, LHTERR_FATAL);
}

void lhtqfacfree(lslmc *meta, lwemfa *fac) {
  lslpdfn fn = nullptr;
  lemctx *lem = lhtqlem(meta, LEMFAF, &fn);
  if (lem != nullptr) {
    reinterpret_cast<int32_t (*)(lemctx *, lwemfa *)>(fn)(lem, fac);
    return;
  }
  // A table that outlives its meta context's error manager (an instance
  // ending) still gives the facility back to the stack that holds it.
  if (meta->comstk_lslmc != nullptr) lwemfaf(meta->comstk_lslmc, fac);
}

// Position (1-based) of the first memory argument that has no partner, or
// 0 when the arguments choose a source: both caller routines, both
// memory-manager arguments, or none at all.
uint8_t lhtqmemarg(const lslpd *mmpd, const lmmhp *heap, LhtAllocFn alloc,
                   LhtFreeFn release) {
  // One complete pair is enough, whatever the other pair holds. Otherwise the checks start at
  // alloc, so alloc and mmpd without their partners give 8, not 6; the numbers are places in
  // LhtStrCreate's parameter list.
  if (alloc != nullptr && release != nullptr) return 0;
  if (mmpd != nullptr && heap != nullptr) return 0;
  if (alloc != nullptr) return 8;
  if (release != nullptr) return 9;
  if (mmpd != nullptr) return 6;
  if (heap != nullptr) return 7;
  return 0;
}

// Releases the record of a table whose creation failed, and the facility.
void lhtqdrop(LhtStrTab *tab, lslmc *meta, lwemfa *fac) {
  // The memory source is read from the record itself, so those fields must be set before this
  // runs. meta and fac come as arguments because a refused size hint leads here before they are
  // stored in the table.
  LhtqmFree(tab->free_LhtStrTab, tab->rctx_LhtStrTab, tab->mmpd_LhtStrTab,
            tab->heap_LhtStrTab, tab);
  lhtqfacfree(meta, fac);
}

}  // namespace

extern "C" LhtStrTab *LhtStrCreate(LhtHashFn hash, void *hctx, uint32_t hint,
                                   LhtCmpFn cmp, void *cctx,
                                   const lslpd *mmpd, lmmhp *heap,
                                   LhtAllocFn alloc, LhtFreeFn release,
                                   void *rctx) {
  lslmc *meta = lpminit();
  if (meta == nullptr) return nullptr;
  lwemfa *fac = lhtqfacadd(meta);
  if (fac == nullptr) return nullptr;
  uint8_t errflag = 0;

  // Memory source.
  if (const uint8_t pos = lhtqmemarg(mmpd, heap, alloc, release); pos != 0) {
    LhtqRec(meta, fac, &errflag, LHTERR_BADARG, 0, static_cast<int>(lwsftub1),
            &pos, 0);
    lhtqfacfree(meta, fac);
    return nullptr;
  }
  const bool own = alloc != nullptr && release != nullptr;
  // A single caller routine gets past lhtqmemarg when mmpd and heap are both given. It is cleared
  // here, since LhtqmAlloc and LhtqmFree prefer a non-null routine and would otherwise mix two
  // sources.
  if (!own) {
    alloc = nullptr;
    release = nullptr;
    if (mmpd == nullptr) {
      mmpd = meta->basic_lslmc[LSLMC_SLOT_MEM];
      const lslpdfn top = lslpdop(mmpd, LMMPTOPHP);
      heap = top != nullptr ? reinterpret_cast<lmmgtophpfn>(top)(
                                  static_cast<lmmctx *>(mmpd->ctx_lslpd))
                            : nullptr;
    }
  }
  const uint32_t before = lhtqdepth(meta);
  auto *tab = static_cast<LhtStrTab *>(
      LhtqmAlloc(alloc, rctx, mmpd, heap, sizeof(LhtStrTab)));
  if (tab == nullptr) {
    // lhtqmemfail takes the source and facility from a table, and there is none yet, so the
    // message is recorded directly.
    lhtqmemrec(meta, fac, own, 0, &errflag, before);
    lhtqfacfree(meta, fac);
    return nullptr;
  }
  *tab = LhtStrTab{};
  tab->alloc_LhtStrTab = alloc;
  tab->free_LhtStrTab = release;
  tab->rctx_LhtStrTab = rctx;
  tab->mmpd_LhtStrTab = own ? nullptr : mmpd;
  tab->heap_LhtStrTab = own ? nullptr : heap;

  // Hash and compare routines.
  tab->hash1_LhtStrTab = hash != nullptr ? hash : LhtStq1Hash;
  // The step routine is fixed even when the caller supplies the first hash, because probing relies
  // on a step from 1 to size - 1.
  tab->hash2_LhtStrTab = LhtStq2Hash;
  tab->hctx_LhtStrTab = hctx;
  tab->cmp_LhtStrTab = cmp;
  tab->cctx_LhtStrTab = cctx;

  // Size.
  const uint32_t sidx = LhtStqSizeIndex(hint);
  // Only a hint above the last prime gives 0. A hint of 1000 gives index 10 and so 1031 slots, a
  // hint of 0 gives 521, and 1 to 11 give 11.
  if (sidx == 0) {
    const uint8_t pos = 3;
    LhtqRec(meta, fac, &errflag, LHTERR_BADARG, 0, static_cast<int>(lwsftub1),
            &pos, 0);
    lhtqdrop(tab, meta, fac);
    return nullptr;
  }
  const uint32_t size = lhtqPrime[sidx];
  tab->isize_LhtStrTab = size;
  tab->sidx_LhtStrTab = sidx;
  tab->size_LhtStrTab = size;
  tab->count_LhtStrTab = 0;
  tab->limit_LhtStrTab = size - 1;
  tab->quarter_LhtStrTab = size / 4;
  tab->meta_LhtStrTab = meta;
  tab->fac_LhtStrTab = fac;
  tab->ts_LhtStrTab = sltsini();
  if (tab->ts_LhtStrTab == nullptr) {
    LhtqRec(meta, fac, &errflag, LHTERR_NOTS, 0, 0);
    lhtqdrop(tab, meta, fac);
    return nullptr;
  }
  tab->guard_LhtStrTab = sltsmx{};

  // Segments.
  tab->seglen_LhtStrTab = lhtqseglen();
  // The segment length stays with the table, because LhtStqSlotAt divides the slot index by it.
  // With 521 slots and a length of 100 the geometry is 6 segments, the last with 21 slots.
  const lhtqgeo geo = lhtqgeometry(size, tab->seglen_LhtStrTab);
  tab->segs_LhtStrTab = lhtqmksegs(tab, geo, &errflag);
  // lhtqmksegs has already recorded the failure and tried to release what it made. The thread
  // services end before the record that holds their pointer.
  if (tab->segs_LhtStrTab == nullptr) {
    sltster(tab->ts_LhtStrTab);
    lhtqdrop(tab, meta, fac);
    return nullptr;
  }
  tab->nsegs_LhtStrTab = geo.nsegs;
  tab->lastlen_LhtStrTab = geo.lastlen;
  tab->busy_LhtStrTab = 0;
  return tab;
}

// Works in stages: visit the entries, release the segments, then end the thread services and drop
// the record and facility. For a non-null table an error return leaves the record in place, so the
// call can be repeated.
extern "C" int32_t LhtStrDestroy(LhtStrTab *tab, LhtVisitFn visit,
                                 void *vctx) {
  if (tab == nullptr) return -LHTERR_BADARG;
  uint8_t errflag = 0;
  {
    // The inner block ends the hold before sltster and lhtqdrop run, as the destructor of lhtqhold
    // still uses the table and its thread services.
    lhtqhold hold(tab);
    if (tab->busy_LhtStrTab != 0) {
      LhtqRec(tab->meta_LhtStrTab, tab->fac_LhtStrTab, &errflag, LHTERR_BUSY,
              0, 0);
      return -LHTERR_BUSY;
    }
    if (visit != nullptr) {
      // Segment and slot order. A segment that an earlier failed destroy
      // already released holds nothing to visit.
      for (uint32_t s = 0; s < tab->nsegs_LhtStrTab; ++s) {
        const LhtStqSlot *seg = tab->segs_LhtStrTab[s];
        if (seg == nullptr) continue;
        const uint32_t len = s + 1 == tab->nsegs_LhtStrTab
                                 ? tab->lastlen_LhtStrTab
                                 : tab->seglen_LhtStrTab;
        for (uint32_t i = 0; i < len; ++i) {
          if (seg[i].state_LhtStqSlot != LHTQ_USED) continue;
          const int32_t rc = visit(vctx, const_cast<char *>(seg[i].key_LhtStqSlot),
                                   seg[i].value_LhtStqSlot);
          // This call has released nothing yet, so the visitor can stop the destroy and leave the
          // table standing. A repeated call starts again at the first slot and passes the earlier
          // entries to the visitor a second time.
          if (rc < 0) {
            LhtqRec(tab->meta_LhtStrTab, tab->fac_LhtStrTab, &errflag,
                    LHTERR_CALLER, 0, static_cast<int>(lwsftsb4), &rc, 0);
            return rc;
          }
        }
      }
    }
    const lhtqgeo geo{tab->nsegs_LhtStrTab, tab->lastlen_LhtStrTab};
    const int32_t rc = lhtqfrsegs(tab, tab->segs_LhtStrTab, geo, &errflag);
    if (rc != 1) return rc;
    tab->segs_LhtStrTab = nullptr;
  }
  sltster(tab->ts_LhtStrTab);
  lslmc *meta = tab->meta_LhtStrTab;
  lwemfa *fac = tab->fac_LhtStrTab;
  lhtqdrop(tab, meta, fac);
  return 1;
}
