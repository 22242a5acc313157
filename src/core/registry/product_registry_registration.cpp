// Registration of the product manager with the process meta context: its
// context, descriptor and the process's private instance record.
#include <cstring>

#include "core/registry/packages.h"
#include "core/registry/product_registry.h"

// Sets up and takes down the product manager of a process in two phases chosen by lpmrist. Phase 0
// allocates the manager context, the descriptor and the private instance, hooks the descriptor
// into the meta context and builds the lists; phase 1 releases them again. The position of an
// entry in this table matters, since lpmrist0 copies it index by index into the descriptor, from
// which lpmpali fills those of new instances.
const lslpdfn lpmpfun[LPMARRSZ] = {
    reinterpret_cast<lslpdfn>(lpmpmkpri),
    reinterpret_cast<lslpdfn>(lpmparrfuncs),
    reinterpret_cast<lslpdfn>(lpmpcall),
    reinterpret_cast<lslpdfn>(lpmpdelete),
    reinterpret_cast<lslpdfn>(lpmpgetcompctx),
    reinterpret_cast<lslpdfn>(lpmploadpkg),
    reinterpret_cast<lslpdfn>(lpmpexitprog),
    reinterpret_cast<lslpdfn>(lpmpsavecompctx),
    reinterpret_cast<lslpdfn>(lpmpstoremeta),
    reinterpret_cast<lslpdfn>(lpmpdone),
    reinterpret_cast<lslpdfn>(lpmpatterm)};

namespace {

// The memory manager of the meta context and its top heap.
struct lpmrmem {
  lslpd *pd = nullptr;
  lmmctx *mc = nullptr;
  lmmhp *heap = nullptr;

  // Without a memory manager mc and heap stay null. Check ok() before take, which uses pd without
  // a test of its own.
  explicit lpmrmem(lslmc *meta) {
    pd = meta->basic_lslmc[LSLMC_SLOT_MEM];
    if (pd == nullptr) return;
    mc = static_cast<lmmctx *>(pd->ctx_lslpd);
    heap = reinterpret_cast<lmmgtophpfn>(
        pd->hdr_lslpd.funcs_lslpdh[LMMPTOPHP])(mc);
  }
  bool ok() const { return mc != nullptr && heap != nullptr; }
  void *take(size_t size, int32_t line) {
    void *p = reinterpret_cast<lmmgmallocfn>(
        pd->hdr_lslpd.funcs_lslpdh[LMMPMALLOC])(mc, heap, size, 0,
                                                "lpmrist.c", line);
    // Blocks start zeroed, so fields that setup has not reached yet read as null or 0.
    if (p != nullptr) std::memset(p, 0, size);
    return p;
  }
  int32_t give(void *p) {
    if (p == nullptr) return 0;
    return reinterpret_cast<lmmgfreefn>(pd->hdr_lslpd.funcs_lslpdh[LMMPFREE])(
        mc, heap, p, 0);
  }
};

int32_t lpmrist0(lslmc *meta) {
  lpmrmem mem(meta);
  if (!mem.ok()) return -1;
  auto *pm = static_cast<lpmpcx *>(mem.take(sizeof(lpmpcx), __LINE__));
  auto *pd = static_cast<lslpd *>(mem.take(lslpdsize(LPMARRSZ), __LINE__));
  auto *priv = static_cast<lpmpins *>(mem.take(sizeof(lpmpins), __LINE__));
  // Declared and nulled before the first goto: C++ forbids jumping past an initialisation, and the
  // fail path tests both to see what was made.
  sltsctx *ts = nullptr;
  lwemfa *fac = nullptr;
  uint8_t errflag = 0;
  if (pm == nullptr || pd == nullptr || priv == nullptr) goto fail;

  meta->basic_lslmc[LSLMC_SLOT_PRD] = pd;
  meta->pd_lslmc = pd;
  // The descriptor's context is the private instance, not pm; lpmrist1 gets from there to pm
  // through pmctx_lpmpins.
  pd->ctx_lslpd = priv;
  pd->cnt_lslpd = LPMARRSZ;
  for (uint32_t i = 0; i < LPMARRSZ; i++)
    pd->hdr_lslpd.funcs_lslpdh[i] = lpmpfun[i];
  priv->meta_lpmpins = meta;
  priv->pmctx_lpmpins = pm;
  pm->meta_lpmpcx = meta;
  pm->nexit_lpmpcx = 0;

  ts = sltsini();
  if (ts == nullptr) goto fail;
  pm->ts_lpmpcx = ts;
  fac = lwemfaa(meta->comstk_lslmc, nullptr, "DADOZID", "LPM",
                LPMERR_INTERNAL, LPMERR_FATAL);
  if (fac == nullptr) goto fail;
  pm->fac_lpmpcx = fac;
  // The facility is stored in pm before this point, because the list functions report their errors
  // through it.
  if (lpmllil(meta, &pm->pkgs_lpmpcx, &errflag) != 0 ||
      lpmllil(meta, &pm->insts_lpmpcx, &errflag) != 0 ||
      lpmcsin(meta, &pm->cstk_lpmpcx, &errflag) != 0 ||
      lpmllil(meta, &pm->comps_lpmpcx, &errflag) != 0)
    goto fail;

  priv->heap_lpmpins = mem.heap;
  priv->flags_lpmpins = LPMPINS_PROCESS;
  priv->pb_lpmpins = nullptr;
  priv->caller_lpmpins = nullptr;
  priv->primary_lpmpins = nullptr;
  priv->init_lpmpins = 0;
  if (slpmini(meta, &pm->sys_lpmpcx, pd, 0) != 0) goto fail;
  return 0;

fail:
  if (fac != nullptr) lwemfaf(meta->comstk_lslmc, fac);
  if (ts != nullptr) sltster(ts);
  // True once our descriptor was installed. After an earlier failure, a descriptor that was
  // already in the slot stays.
  if (meta->basic_lslmc[LSLMC_SLOT_PRD] == pd) {
    meta->basic_lslmc[LSLMC_SLOT_PRD] = nullptr;
    meta->pd_lslmc = nullptr;
  }
  // Any of the three may be null here, which give accepts.
  mem.give(priv);
  mem.give(pm);
  mem.give(pd);
  return -1;
}

int32_t lpmrist1(lslmc *meta) {
  lslpd *pd = meta->basic_lslmc[LSLMC_SLOT_PRD];
  if (pd == nullptr || pd->ctx_lslpd == nullptr) return -1;
  auto *priv = static_cast<lpmpins *>(pd->ctx_lslpd);
  lpmpcx *pm = priv->pmctx_lpmpins;
  lpmrmem mem(meta);
  if (pm == nullptr || !mem.ok()) return -1;
  const int32_t rc = slpmini(meta, &pm->sys_lpmpcx, pd, 1);
  uint8_t errflag = 0;
  // A program call still on the stack is reported; the take-down goes on.
  (void)lpmcste(meta, &pm->cstk_lpmpcx, &errflag);
  // Comes after lpmcste, which may still need the facility for its report, and before pm, which
  // holds both pointers, is given back.
  lwemfaf(meta->comstk_lslmc, pm->fac_lpmpcx);
  sltster(pm->ts_lpmpcx);
  meta->basic_lslmc[LSLMC_SLOT_PRD] = nullptr;
  meta->pd_lslmc = nullptr;
  mem.give(priv);
  mem.give(pm);
  mem.give(pd);
  return rc;
}

}  // namespace

extern "C" int32_t lpmrist(lslmc *meta, void *, int32_t phase) {
  if (meta == nullptr) return -1;
  switch (phase) {
    case 0:
      return lpmrist0(meta);
    case 1:
      return lpmrist1(meta);
    default:
      return -1;
  }
}

extern "C" int32_t slpmini(lslmc *meta, slpmpcx *sys, lslpd *pd,
                           int32_t phase) {
  if (sys == nullptr) return -1;
  switch (phase) {
    case 0: {
      uint8_t errflag = 0;
      if (lpmllil(meta, &sys->list_slpmpcx, &errflag) != 0) return -1;
      sys->ptab_slpmpcx = slpmgpt();
      sys->meta_slpmpcx = meta;
      sys->pd_slpmpcx = pd;
      // From here on lpmpali can use pd_slpmpcx as the source for the descriptors of new
      // instances.
      return 0;
    }
    // Nothing to undo: the list node storage is part of sys, and pd is released by lpmrist1.
    case 1:
      return 0;
    default:
      return -1;
  }
}
