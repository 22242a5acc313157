// Registration of the memory manager with the process meta context, the
// memory contexts of product instances, and the root heap's segment cache.
#include <cstring>

#include "core/memory/memory_manager.h"
#include "core/memory/memory_manager_internal.h"
#include "core/memory/memory_standard.h"

// Sets up and takes down the records that lead from a meta context to the memory manager: a
// function table, a context, an operation context, a process context and the root heap. lmmrist
// takes the process's set from the operating system in phase 0 and returns it in phase 1. In
// between, lmmcis builds a smaller set for an instance inside the root heap, with its own top heap
// but the same process context, and lmmcit undoes it. The LSLMC_SLOT_MEM slot of the meta context
// leads to either set. Because instance records live in the root heap, lmmcit has to run before
// phase 1.
const lslpdfn lmmfun[LMMARRSZ + 1] = {
    reinterpret_cast<lslpdfn>(lmmghpinit),
    reinterpret_cast<lslpdfn>(lmmghpfree),
    reinterpret_cast<lslpdfn>(lmmgmalloc),
    reinterpret_cast<lslpdfn>(lmmgfree),
    reinterpret_cast<lslpdfn>(lmmgcalloc),
    reinterpret_cast<lslpdfn>(lmmgrealloc),
    reinterpret_cast<lslpdfn>(lmmgvalloc),
    reinterpret_cast<lslpdfn>(lmmghpsz),
    reinterpret_cast<lslpdfn>(lmmgtophp),
    nullptr};

namespace {

// Records of the process taken from the operating system at registration,
// in the order they are taken.
struct lmmorecs {
  lslpd *pd;
  lmmctx *ctx;
  slmmoctx *oct;
  lmmpctx *pctx;
  lmmhp *root;
  lmmstctx *st;
};

// Works backwards through the order of taking and skips null records, so it serves a registration
// that stopped halfway as well as the final teardown. Clearing r leaves the caller no stale
// pointers.
void lmmogiveback(sltsctx *ts, lmmorecs &r) {
  void *all[] = {r.st, r.root, r.pctx, r.oct, r.ctx, r.pd};
  for (void *p : all)
    if (p != nullptr) slwmmputmem(ts, p, 0);
  r = lmmorecs{};
}

// Passes meta and fac with a null context, because this runs before the process context is set up
// or after it has been given back.
void lmmorist_text(lslmc *meta, lwemfa *fac, int32_t errnum, int32_t sub,
                   const char *text) {
  int32_t marked = 0;
  lmmorec(meta, fac, nullptr, errnum, sub, 0, &marked, 0,
          static_cast<int>(lwsfttxp), text, 0);
}

int32_t lmmorist0(lslmc *meta) {
  lwemictx *stk = meta->comstk_lslmc;
  lwemfa *fac = lwemfaa(stk, nullptr, "DADOZID", "LMM", LMMERR_INTERNAL,
                        LMMERR_FATAL);
  if (fac == nullptr) return -1;
  sltsctx *ts = sltsini();
  if (ts == nullptr) {
    lmmorist_text(meta, fac, LMMERR_TSINIT, 0, "lmmrist");
    lwemfaf(stk, fac);
    return -1;
  }
  lmmorecs r{};
  int32_t failed = 0;
  // Once a request fails, failed keeps its sub-code and later calls return null without asking the
  // system. If the third request fails, failed is 702 and pctx, root and st stay null. Records
  // come back zeroed, so fields not set below start as 0 or null.
  auto take = [&](size_t size, int32_t sub) -> void * {
    if (failed != 0) return nullptr;
    void *p = slwmmgetmem(ts, size, 0);
    if (p == nullptr)
      failed = sub;
    else
      std::memset(p, 0, size);
    return p;
  };
  r.pd = static_cast<lslpd *>(take(lslpdsize(LMMARRSZ), 700));
  if (r.pd != nullptr) {
    r.pd->cnt_lslpd = LMMARRSZ;
    for (uint32_t i = 0; i < LMMARRSZ; i++)
      r.pd->hdr_lslpd.funcs_lslpdh[i] = lmmfun[i];
    meta->basic_lslmc[LSLMC_SLOT_MEM] = r.pd;
  }
  r.ctx = static_cast<lmmctx *>(take(sizeof(lmmctx), 701));
  r.oct = static_cast<slmmoctx *>(take(sizeof(slmmoctx), 702));
  r.pctx = static_cast<lmmpctx *>(take(sizeof(lmmpctx), 703));
  r.root = static_cast<lmmhp *>(take(sizeof(lmmhp), 704));
  r.st = static_cast<lmmstctx *>(take(sizeof(lmmstctx), 705));
  if (failed != 0) {
    lmmorist_text(meta, fac, LMMERR_INTERNAL, failed, lmmotext(failed));
    lmmogiveback(ts, r);
    // The slot was filled before the other records were taken, so it must not go on pointing at
    // the returned table.
    meta->basic_lslmc[LSLMC_SLOT_MEM] = nullptr;
    sltster(ts);
    lwemfaf(stk, fac);
    return -1;
  }
  r.pd->ctx_lslpd = r.ctx;
  r.ctx->meta_lmmctx = meta;
  r.ctx->lmmoctxp_lmmctx = r.oct;
  r.oct->pctx_slmmoctx = r.pctx;
  r.oct->tophp_slmmoctx = r.root;
  r.pctx->meta_lmmpctx = meta;
  r.pctx->root_lmmpctx = r.root;
  r.pctx->fac_lmmpctx = fac;
  r.pctx->tsctx_lmmpctx = ts;
  r.root->parent_lmmhp = nullptr;
  r.root->mctx_lmmhp = r.st;
  r.root->ops_lmmhp = &lmmstmfp;
  r.root->recsup_lmmhp = 1;
  r.root->mx_lmmhp = sltsmx{};
  r.root->oblk_lmmhp = nullptr;
  return 0;
}

// Finds the records again by walking from the slot's table. ts and fac are copied to locals
// because both are needed after pctx is gone.
int32_t lmmorist1(lslmc *meta) {
  lslpd *pd = meta->basic_lslmc[LSLMC_SLOT_MEM];
  if (pd == nullptr || pd->ctx_lslpd == nullptr) return -1;
  lmmorecs r{};
  r.pd = pd;
  r.ctx = static_cast<lmmctx *>(pd->ctx_lslpd);
  r.oct = r.ctx->lmmoctxp_lmmctx;
  r.pctx = r.oct->pctx_slmmoctx;
  r.root = r.pctx->root_lmmpctx;
  sltsctx *ts = r.pctx->tsctx_lmmpctx;
  lwemfa *fac = r.pctx->fac_lmmpctx;
  int32_t marked = 0;
  // lmmfrthp locks the root heap itself, so it is called before the block below takes the same
  // lock.
  lmmfrthp(r.ctx);
  {
    // Blocks still allocated in the root heap go back with it, so that
    // nothing taken from the operating system outlives the registration.
    lmmolock lock(r.ctx, r.root);
    // The lock's scope must end before lmmogiveback, since the mutex is part of the root record.
    lmmohfreeblklist(r.ctx, r.root, 0, &marked);
    r.root->ops_lmmhp->hpfree_lmmmfp(r.ctx, r.root, 0, &marked);
  }
  r.st = nullptr;  // released with the root heap's segments
  lmmogiveback(ts, r);
  meta->basic_lslmc[LSLMC_SLOT_MEM] = nullptr;
  if (sltster(ts) != 0) {
    lmmorist_text(meta, fac, LMMERR_TSTERM, 0, "lmmrist");
    lwemfaf(meta->comstk_lslmc, fac);
    return -1;
  }
  // Released last, because a failure of sltster is still recorded through fac.
  lwemfaf(meta->comstk_lslmc, fac);
  return 0;
}

}  // namespace

extern "C" void slmmpreinit(lslmc *) {}

extern "C" int32_t lmmrist(lslmc *meta, void *, int32_t phase) {
  slmmpreinit(meta);
  if (meta == nullptr) return -1;
  switch (phase) {
    case 0:
      return lmmorist0(meta);
    case 1:
      return lmmorist1(meta);
    default:
      return -1;
  }
}

// Works on the process's root heap whichever context is passed, because an instance's context
// shares the process context.
extern "C" int32_t lmmfrthp(lmmctx *ctx) {
  if (ctx == nullptr || ctx->lmmoctxp_lmmctx == nullptr) return -1;
  lmmhp *root = ctx->lmmoctxp_lmmctx->pctx_slmmoctx->root_lmmpctx;
  int32_t marked = 0;
  lmmolock lock(ctx, root);
  return lmmstfrsg(ctx, root, 0, &marked);
}

// The slot and *ctxout are written only after every step has succeeded, so a failed call leaves
// both as they were.
extern "C" int32_t lmmcis(lslmc *meta, lmmctx **ctxout, void *) {
  lmmctx *pc = lmmgctx(meta);
  if (pc == nullptr || ctxout == nullptr) return -1;
  lslpd *ppd = meta->basic_lslmc[LSLMC_SLOT_MEM];
  lmmhp *root = pc->lmmoctxp_lmmctx->pctx_slmmoctx->root_lmmpctx;
  int32_t marked = 0;
  auto take = [&](size_t size) {
    return lmmosubmalloc(pc, root, size, LMM_FINST, "lmmcis.c", __LINE__,
                         &marked);
  };
  auto *pd = static_cast<lslpd *>(take(lslpdsize(LMMARRSZ)));
  // Each request depends on the one before, so a null oct stands for any failure and lmmghpinit
  // runs only with all three records in hand.
  auto *nc = pd != nullptr ? static_cast<lmmctx *>(take(sizeof(lmmctx))) : nullptr;
  auto *oct = nc != nullptr ? static_cast<slmmoctx *>(take(sizeof(slmmoctx)))
                            : nullptr;
  lmmhp *top = nullptr;
  if (oct == nullptr ||
      lmmghpinit(pc, &top, root, 0, nullptr, "lmmcis.c", __LINE__, nullptr) != 0) {
    void *all[] = {oct, nc, pd};
    for (void *p : all)
      if (p != nullptr) lmmosubfree(pc, root, p, LMM_FINSTREL, &marked);
    return -1;
  }
  pd->cnt_lslpd = LMMARRSZ;
  for (uint32_t i = 0; i < LMMARRSZ; i++)
    pd->hdr_lslpd.funcs_lslpdh[i] = ppd->hdr_lslpd.funcs_lslpdh[i];
  pd->ctx_lslpd = nc;
  nc->meta_lmmctx = meta;
  nc->lmmoctxp_lmmctx = oct;
  oct->pctx_slmmoctx = pc->lmmoctxp_lmmctx->pctx_slmmoctx;
  oct->tophp_slmmoctx = top;
  meta->basic_lslmc[LSLMC_SLOT_MEM] = pd;
  *ctxout = nc;
  return 0;
}

extern "C" int32_t lmmcit(lslmc *meta, lmmctx *ctx, void *) {
  if (meta == nullptr || ctx == nullptr || ctx->lmmoctxp_lmmctx == nullptr)
    return -1;
  slmmoctx *oct = ctx->lmmoctxp_lmmctx;
  lmmpctx *pctx = oct->pctx_slmmoctx;
  // The records live in the root heap; they are released through the
  // process context, since this one goes away with them.
  lmmctx *pc = lmmgctx(pctx->meta_lmmpctx);
  lmmhp *root = pctx->root_lmmpctx;
  lslpd *pd = meta->basic_lslmc[LSLMC_SLOT_MEM];
  // The slot must hold the table that belongs to ctx before anything is freed. The top heap goes
  // first, while ctx and oct can still be used.
  if (pc == nullptr || pd == nullptr || pd->ctx_lslpd != ctx ||
      lmmghpfree(ctx, oct->tophp_slmmoctx, 0) != 0)
    return -1;
  oct->tophp_slmmoctx = nullptr;
  void *all[] = {oct, ctx, pd};
  for (void *p : all)
    if (p == nullptr || lmmgfree(pc, root, p, LMM_FINST) != 0) return -1;
  meta->basic_lslmc[LSLMC_SLOT_MEM] = nullptr;
  return 0;
}
