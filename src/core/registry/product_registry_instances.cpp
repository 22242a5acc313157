// Product instances: creation with their own meta context copy, descriptor
// and client instances of the memory, file and error managers, and their
// release.
#include <cstring>

#include "core/errors/error_manager.h"
#include "core/files/file_manager.h"
#include "core/registry/packages.h"
#include "core/registry/product_registry.h"

namespace {

// Creates and tears down product instances. lpmpali allocates an instance, a copy of the process
// meta context and a descriptor, ties them together, enters the instance in the product manager's
// lists and has lpmiclients make the manager clients; when a step fails, the earlier ones are
// undone. lpmpfin takes the same things down but carries on past failures, so -1 only says that
// some step failed. slpmali and slpmfin keep the instance's entry in the system list. The package
// and system lists carry a busy mark while this code works on them.
void lpmitext(lslmc *meta, lpmpcx *pm, uint8_t *errflag, int32_t msgno,
              const char *text) {
  lpmprec(meta, pm->fac_lpmpcx, errflag, msgno, 0, static_cast<int>(lwsfttxp),
          text, 0);
}

void lpminone(lslmc *meta, lpmpcx *pm, uint8_t *errflag, int32_t msgno) {
  lpmprec(meta, pm->fac_lpmpcx, errflag, msgno, 0, 0);
}

uint32_t lpmidepth(lslmc *meta) {
  return meta != nullptr ? lwemged(meta->comstk_lslmc) : 0;
}

// The memory manager's top heap of a meta context (operation 8).
lmmhp *lpmitophp(lslmc *meta) {
  if (meta == nullptr) return nullptr;
  lslpd *mpd = meta->basic_lslmc[LSLMC_SLOT_MEM];
  if (mpd == nullptr) return nullptr;
  return reinterpret_cast<lmmgtophpfn>(
      mpd->hdr_lslpd.funcs_lslpdh[LMMPTOPHP])(
      static_cast<lmmctx *>(mpd->ctx_lslpd));
}

// Makes the memory, file and error-manager client instances against the
// instance's meta copy; on failure ends those already made.
int32_t lpmiclients(lslmc *meta, lpmpcx *pm, lpmpins *inst, uint8_t *errflag) {
  lslmc *copy = inst->meta_lpmpins;
  // The depth is read anew before each manager call, because the messages written in between may
  // have moved it.
  uint32_t before = lpmidepth(meta);
  if (lmmcis(copy, &inst->lmm_lpmpins, inst) != 0) {
    lpmpchex(meta, before, errflag);
    lpminone(meta, pm, errflag, LPMERR_CISMEM);
    return -1;
  }
  before = lpmidepth(meta);
  // The file manager calls take the caller's context first and the copy last; the other two
  // managers take the copy first.
  if (lficis(meta, &inst->lfi_lpmpins, copy) != 0) {
    lpmpchex(meta, before, errflag);
    lpminone(meta, pm, errflag, LPMERR_CISLFI);
    before = lpmidepth(meta);
    if (lmmcit(copy, inst->lmm_lpmpins, inst) != 0)
      lpmpchex(meta, before, errflag);
    inst->lmm_lpmpins = nullptr;
    return -1;
  }
  before = lpmidepth(meta);
  if (lempcis(copy, &inst->lem_lpmpins, inst) != 0) {
    lpmpchex(meta, before, errflag);
    lpminone(meta, pm, errflag, LPMERR_CISLEM);
    before = lpmidepth(meta);
    if (lficit(meta, inst->lfi_lpmpins, copy) != 0)
      lpmpchex(meta, before, errflag);
    before = lpmidepth(meta);
    if (lmmcit(copy, inst->lmm_lpmpins, inst) != 0)
      lpmpchex(meta, before, errflag);
    // lpmpfin takes a null client pointer as nothing to end, so clients ended here must not leave
    // theirs behind.
    inst->lfi_lpmpins = nullptr;
    inst->lmm_lpmpins = nullptr;
    return -1;
  }
  return 0;
}

}  // namespace

// Returns 0 with *out set, or -1 with *out untouched. A null outpb asks for an instance without a
// package block: name and nlen are then ignored and the instance stays off the instance list.
extern "C" int32_t lpmpali(lslmc *meta, lpmpcx *pm, lpmpins **out,
                           lpmppb **outpb, const char *name, uint32_t nlen,
                           uint8_t *errflag, int32_t extended) {
  if (pm == nullptr) return -1;
  if (out == nullptr) {
    lpmitext(meta, pm, errflag, LPMERR_NULLARG, "lpmpali().");
    return -1;
  }
  const size_t msize = extended != 0 ? sizeof(lpmpxmc) : sizeof(lslmc);
  auto *inst = static_cast<lpmpins *>(lpmpmalloc(
      meta, pm, sizeof(lpmpins), "lpmpali.c", __LINE__, "lpmpali()", errflag));
  // Each allocation is tried only if the one before succeeded, so testing pd alone covers all
  // three.
  auto *copy = inst == nullptr ? nullptr
                               : static_cast<lslmc *>(lpmpmalloc(
                                     meta, pm, msize, "lpmpali.c", __LINE__,
                                     "lpmpali()", errflag));
  auto *pd = copy == nullptr ? nullptr
                             : static_cast<lslpd *>(lpmpmalloc(
                                   meta, pm, lslpdsize(LPMARRSZ), "lpmpali.c",
                                   __LINE__, "lpmpali()", errflag));
  if (pd == nullptr) {
    lpmpfree(pm, copy, errflag);
    lpmpfree(pm, inst, errflag);
    return -1;
  }
  std::memset(inst, 0, sizeof(lpmpins));
  std::memset(copy, 0, msize);
  std::memset(pd, 0, lslpdsize(LPMARRSZ));

  lpmppb *pb = nullptr;
  if (outpb != nullptr) {
    pm->pkgs_lpmpcx.busy_lpmll = 1;
    pb = lpmpfindpb(pm, name, nlen);
    if (pb == nullptr && lpmpapb(meta, pm, &pb, name, nlen, errflag) != 0) {
      lpmitext(meta, pm, errflag, LPMERR_STEP, "llpmpali().");
      pm->pkgs_lpmpcx.busy_lpmll = 0;
      lpmpfree(pm, pd, errflag);
      lpmpfree(pm, copy, errflag);
      lpmpfree(pm, inst, errflag);
      return -1;
    }
    *outpb = pb;
    pm->pkgs_lpmpcx.busy_lpmll = 0;
  }

  // The descriptor of the copy points back to the instance.
  const lslpd *ppd = pm->sys_lpmpcx.pd_slpmpcx;
  pd->ctx_lslpd = inst;
  pd->cnt_lslpd = ppd->cnt_lslpd;
  // Stops at LPMARRSZ, the number of entries the new descriptor was allocated for, even if the
  // source counts more.
  for (uint32_t i = 0; i < ppd->cnt_lslpd && i < LPMARRSZ; i++)
    pd->hdr_lslpd.funcs_lslpdh[i] = ppd->hdr_lslpd.funcs_lslpdh[i];
  *copy = *pm->meta_lpmpcx;
  // These fields must be set after the assignment, which brings over the process context's own
  // pointers; otherwise the copy would still lead to the process's descriptor and private
  // instance. In the extended form the assignment fills only the lslmc part, so the caller pointer
  // is added separately.
  copy->pd_lslmc = pd;
  copy->basic_lslmc[LSLMC_SLOT_PRD] = pd;
  copy->excrec_lslmc = 0;
  if (extended != 0) reinterpret_cast<lpmpxmc *>(copy)->caller_lpmpxmc = meta;

  inst->refs_lpmpins = 0;
  inst->heap_lpmpins = lpmitophp(meta);
  inst->flags_lpmpins = 0;
  inst->caller_lpmpins = nullptr;
  inst->meta_lpmpins = copy;
  inst->primary_lpmpins = nullptr;
  inst->pb_lpmpins = pb;
  inst->init_lpmpins = 0;
  inst->pmctx_lpmpins = pm;

  // The marks tell the failure path which list entries exist, as lpmllre reports an element that
  // is not on its list.
  bool listed = false;
  bool sysadded = false;
  bool failed = false;
  if (pb != nullptr) {
    if (lpmllae(meta, &pm->insts_lpmpcx, &inst->lnk_lpmpins, errflag) != 0) {
      lpmitext(meta, pm, errflag, LPMERR_STEP, "lpmpali().");
      failed = true;
    } else {
      listed = true;
    }
  }
  if (!failed) {
    if (slpmali(meta, &inst->sys_lpmpins, inst, errflag) != 0) {
      lpmitext(meta, pm, errflag, LPMERR_STEP, "lpmpali().");
      failed = true;
    } else {
      sysadded = true;
    }
  }
  // Clients come last and lpmiclients ends its own on failure, so the path below has only the list
  // entries, the block and the memory to undo.
  if (!failed && lpmiclients(meta, pm, inst, errflag) != 0) failed = true;
  if (!failed) {
    *out = inst;
    return 0;
  }

  if (sysadded) slpmfin(meta, &inst->sys_lpmpins, errflag);
  if (listed) lpmllre(meta, &pm->insts_lpmpcx, &inst->lnk_lpmpins, errflag);
  // A block nobody holds yet (made or found for this instance) goes again.
  if (pb != nullptr && pb->refs_lpmppb == 0) {
    pm->pkgs_lpmpcx.busy_lpmll = 1;
    int32_t remaining = 0;
    lpmpfpb(meta, pm, pb, inst, &remaining, errflag);
    pm->pkgs_lpmpcx.busy_lpmll = 0;
  }
  if (outpb != nullptr) *outpb = nullptr;
  lpmpfree(pm, pd, errflag);
  lpmpfree(pm, copy, errflag);
  lpmpfree(pm, inst, errflag);
  return -1;
}

// Apart from the null-argument returns and a package instance that still has references, inst must
// not be used after this call, whatever the result.
extern "C" int32_t lpmpfin(lslmc *meta, lpmpcx *pm, lpmpins *inst,
                           uint8_t *errflag) {
  if (pm == nullptr) return -1;
  if (inst == nullptr) {
    lpmitext(meta, pm, errflag, LPMERR_NULLARG, "lpmpfin().");
    return -1;
  }
  int32_t rc = 0;
  lpmppb *pb = inst->pb_lpmpins;
  if (pb != nullptr) {
    pm->pkgs_lpmpcx.busy_lpmll = 1;
    int32_t remaining = 0;
    if (lpmpfpb(meta, pm, pb, inst, &remaining, errflag) != 0) {
      lpmitext(meta, pm, errflag, LPMERR_STEP, "lpmpfin() - lpmpfpb().");
      rc = -1;
    }
    pm->pkgs_lpmpcx.busy_lpmll = 0;
    // The block may be gone now; only whether there was one counts below.
    inst->pb_lpmpins = nullptr;
  }
  if ((inst->flags_lpmpins & LPMPINS_PACKAGE) != 0) {
    // With two references, the first call counts down to 1, puts the block pointer back and keeps
    // the instance; the second reaches 0 and goes on to the teardown. Instances without the flag
    // are torn down at once.
    inst->refs_lpmpins--;
    if (inst->refs_lpmpins > 0) {
      inst->pb_lpmpins = pb;
      return rc;
    }
  }
  // Mirrors lpmpali, which lists only instances that have a package block. The pointer is just
  // compared with null, never followed.
  if (pb != nullptr &&
      lpmllre(meta, &pm->insts_lpmpcx, &inst->lnk_lpmpins, errflag) != 0) {
    lpmitext(meta, pm, errflag, LPMERR_STEP, "lpmpfin() - lpmprec().");
    rc = -1;
  }
  if (slpmfin(meta, &inst->sys_lpmpins, errflag) != 0) {
    lpmitext(meta, pm, errflag, LPMERR_STEP, "lpmpfin() - slpmfin().");
    rc = -1;
  }

  lslmc *copy = inst->meta_lpmpins;
  uint32_t before = lpmidepth(meta);
  // Clients end in the reverse order of lpmiclients, and before the copy is freed, since these
  // calls still take it.
  if (inst->lem_lpmpins != nullptr &&
      lempcit(copy, inst->lem_lpmpins, inst) != 0) {
    lpmpchex(meta, before, errflag);
    lpmitext(meta, pm, errflag, LPMERR_STEP, "lpmpfin() - lempcit().");
    rc = -1;
  }
  before = lpmidepth(meta);
  if (inst->lfi_lpmpins != nullptr &&
      lficit(meta, inst->lfi_lpmpins, copy) != 0) {
    lpmpchex(meta, before, errflag);
    lpmitext(meta, pm, errflag, LPMERR_STEP, "lpmpfin() - lficit().");
    rc = -1;
  }
  before = lpmidepth(meta);
  if (inst->lmm_lpmpins != nullptr &&
      lmmcit(copy, inst->lmm_lpmpins, inst) != 0) {
    lpmpchex(meta, before, errflag);
    lpmitext(meta, pm, errflag, LPMERR_STEP, "lpmpfin() - lmmcit().");
    rc = -1;
  }

  // From the first failing release on, releases set no further mark.
  uint8_t relflag = *errflag;
  // The table is filled before anything is freed, because its entries are read from copy and inst.
  // The order frees the descriptor before the copy, and the instance last.
  struct {
    void *block;
    int32_t msgno;
    const char *text;
  } const releases[] = {
      {copy != nullptr ? copy->pd_lslmc : nullptr, LPMERR_RELEASE,
       "lpmpfin() - PM Mgr Ctx ."},
      {copy, LPMERR_STEP, "lpmpfin() - meta ctx."},
      {inst->primary_lpmpins, LPMERR_STEP, "lpmpfin() - primary_lpmpins."},
      {inst, LPMERR_STEP, "lpmpfin() - inp."},
  };
  for (const auto &r : releases) {
    if (r.block == nullptr) continue;
    if (lpmpfree(pm, r.block, &relflag) != 0) {
      lpmitext(meta, pm, errflag, r.msgno, r.text);
      relflag = 1;
      rc = -1;
    }
  }
  return rc;
}

extern "C" int32_t slpmali(lslmc *meta, slpmpins *sys, lpmpins *inst,
                           uint8_t *errflag) {
  lpmpcx *pm = lpmpgpm(meta);
  if (pm == nullptr) return -1;
  if (sys == nullptr || inst == nullptr) {
    lpmitext(meta, pm, errflag, LPMERR_NULLARG, "slpmali()");
    return -1;
  }
  lpmll *list = &pm->sys_lpmpcx.list_slpmpcx;
  sys->list_slpmpins = list;
  sys->owner_slpmpins = inst;
  list->busy_lpmll = 1;
  const int32_t rc = lpmllae(meta, list, &sys->lnk_slpmpins, errflag);
  list->busy_lpmll = 0;
  if (rc != 0) {
    lpmitext(meta, pm, errflag, LPMERR_STEP, "slpmali()");
    return -1;
  }
  return 0;
}

extern "C" int32_t slpmfin(lslmc *meta, slpmpins *sys, uint8_t *errflag) {
  lpmpcx *pm = lpmpgpm(meta);
  if (pm == nullptr) return -1;
  if (sys == nullptr || sys->list_slpmpins == nullptr) {
    lpmitext(meta, pm, errflag, LPMERR_NULLARG, "slpmfin()");
    return -1;
  }
  lpmll *list = sys->list_slpmpins;
  list->busy_lpmll = 1;
  const int32_t rc = lpmllre(meta, list, &sys->lnk_slpmpins, errflag);
  list->busy_lpmll = 0;
  if (rc != 0) {
    lpmitext(meta, pm, errflag, LPMERR_STEP, "slpmfin()");
    return -1;
  }
  // A second slpmfin on this entry now stops at the argument test instead of searching the list.
  sys->list_slpmpins = nullptr;
  return 0;
}
