// Registration of the file manager with the process meta context, the
// standard streams it opens at start, and the file managers of product
// instances.
#include <cstring>

#include "core/filenames/file_names.h"
#include "core/files/file_manager.h"
#include "core/files/file_objects.h"
#include "nls/boot/nls_context.h"

namespace {

// The memory manager of a meta context and its top heap.
struct lfirmem {
  const lslpd *pd = nullptr;
  lmmctx *mc = nullptr;
  lmmhp *heap = nullptr;

  // When the memory manager's slot is empty all three fields stay null and ok() is false. take()
  // and give() do not check this, so a caller using this constructor has to test ok() first where
  // the slot may be empty.
  explicit lfirmem(lslmc *meta) {
    pd = meta != nullptr ? meta->basic_lslmc[LSLMC_SLOT_MEM] : nullptr;
    if (pd == nullptr) return;
    mc = static_cast<lmmctx *>(pd->ctx_lslpd);
    heap = reinterpret_cast<lmmgtophpfn>(pd->hdr_lslpd.funcs_lslpdh[LMMPTOPHP])(
        mc);
  }
  lfirmem(lmmctx *m, lmmhp *h, const lslpd *d) : pd(d), mc(m), heap(h) {}
  bool ok() const { return mc != nullptr && heap != nullptr; }
  void *take(size_t size, const char *file, int32_t line, uint32_t flags) {
    void *p =
        reinterpret_cast<lmmgmallocfn>(pd->hdr_lslpd.funcs_lslpdh[LMMPMALLOC])(
            mc, heap, size, flags, file, line);
    // Records start zeroed, so pointers not yet filled in read as null, and cleanup code can tell
    // what was made.
    if (p != nullptr) std::memset(p, 0, size);
    return p;
  }
  int32_t give(void *p, uint32_t flags) {
    // Null counts as success, which lets the cleanup paths hand over records that were never
    // allocated.
    if (p == nullptr) return 0;
    return reinterpret_cast<lmmgfreefn>(pd->hdr_lslpd.funcs_lslpdh[LMMPFREE])(
        mc, heap, p, flags);
  }
};

// Records of one start, in the order they are made.
struct lfirecs {
  lslpd *pd = nullptr;
  lfiprctx *prcx = nullptr;
  lfictx *ctx = nullptr;
  lfioprctx *oprcx = nullptr;
};

// Releases in the reverse of the order of creation and then clears the set, so a second call with
// the same records would release nothing.
void lfirgiveback(lfirmem &mem, lfirecs &r, uint32_t flags) {
  mem.give(r.oprcx, flags);
  mem.give(r.ctx, flags);
  mem.give(r.prcx, flags);
  mem.give(r.pd, flags);
  r = lfirecs{};
}

// Builds the manager in stages: zeroed records, the slot, the facility, thread services, the
// allocation context, the standard streams, then the lists. Each failure exit undoes the stages
// before it and returns -1.
int32_t lfirist0(lslmc *meta) {
  lfirmem mem(meta);
  if (!mem.ok()) return -1;
  lfirecs r;
  r.pd = static_cast<lslpd *>(
      mem.take(lslpdsize(LFIFUN_SIZE), "lfirist.c", 217, LFI_MMNOREC));
  r.prcx = static_cast<lfiprctx *>(
      mem.take(sizeof(lfiprctx), "lfirist.c", 229, LFI_MMNOREC));
  r.ctx = static_cast<lfictx *>(
      mem.take(sizeof(lfictx), "lfirist.c", 240, LFI_MMNOREC));
  // The three allocations are tested together. Those that succeeded go back and the null ones are
  // skipped.
  if (r.pd == nullptr || r.prcx == nullptr || r.ctx == nullptr) {
    lfirgiveback(mem, r, LFI_MMNOREC);
    return -1;
  }
  r.pd->ctx_lslpd = r.ctx;
  r.pd->cnt_lslpd = LFIFUN_SIZE;
  for (uint32_t i = 0; i < LFIFUN_SIZE; i++)
    r.pd->hdr_lslpd.funcs_lslpdh[i] = lfifun[i];
  r.oprcx = static_cast<lfioprctx *>(
      mem.take(sizeof(lfioprctx), "lfirist.c", 266, LFI_MMNOREC));
  if (r.oprcx == nullptr) {
    lfirgiveback(mem, r, LFI_MMNOREC);
    return -1;
  }
  // The slot is filled before the remaining stages run. Each failure exit from here on must empty
  // it again before the descriptor is released, or the meta context would keep a dangling pointer.
  meta->basic_lslmc[LSLMC_SLOT_FIL] = r.pd;
  r.ctx->meta_lfictx = meta;
  r.ctx->prcxp_lfictx = r.prcx;
  r.prcx->oprcxp_lfiprctx = r.oprcx;
  r.oprcx->meta_lfioprctx = meta;

  // lfirec() takes the facility from the process state, so it has to exist before any later stage
  // can record an error.
  r.oprcx->fac_lfioprctx = lwemfaa(meta->comstk_lslmc, nullptr, "DADOZID",
                                   "LFI", LFIERR_INTERNAL, LFIERR_FATAL);
  // Thread services are started only when the facility was made, so a null ts stands for either
  // failure. The test inside the branch then tells whether there is a facility to release.
  sltsctx *ts = r.oprcx->fac_lfioprctx != nullptr ? sltsini() : nullptr;
  if (ts == nullptr) {
    if (r.oprcx->fac_lfioprctx != nullptr)
      lwemfaf(meta->comstk_lslmc, r.oprcx->fac_lfioprctx);
    meta->basic_lslmc[LSLMC_SLOT_FIL] = nullptr;
    lfirgiveback(mem, r, LFI_MMNOREC);
    return -1;
  }
  r.oprcx->ts_lfioprctx = ts;
  r.oprcx->lxgrd_lfioprctx = sltsmx{};
  r.oprcx->lxobj_lfioprctx = nullptr;

  uint8_t mark = 0;
  bool ok = false;
  // The streams are allocated through this context, so it must be in place before lfiboot() runs.
  r.ctx->ocxp_lfictx = lfiocc(meta, &mark);
  if (r.ctx->ocxp_lfictx != nullptr) {
    // Booting before the lists are set up works because lfiostd() links its objects into no list.
    if (lfiboot(r.ctx, r.prcx, &mark) != 0) {
      // lfiboot() has already released the streams it made, so only the allocation context is left
      // to undo. In the next branch the streams exist and lficlean() must come first, while their
      // heap context is still there.
      lfiocf(meta, r.ctx->ocxp_lfictx, &mark);
    } else if (lfillil(r.ctx, &r.oprcx->names_lfioprctx, &mark) != 0 ||
               lfillil(r.ctx, &r.oprcx->paths_lfioprctx, &mark) != 0 ||
               lfillil(r.ctx, &r.oprcx->files_lfioprctx, &mark) != 0) {
      lficlean(r.ctx, r.prcx, &mark);
      lfiocf(meta, r.ctx->ocxp_lfictx, &mark);
    } else {
      ok = true;
    }
  }
  if (ok) return 0;
  sltster(ts);
  // The facility record of a failed start goes too: nothing else would
  // ever release it.
  lwemfaf(meta->comstk_lslmc, r.oprcx->fac_lfioprctx);
  meta->basic_lslmc[LSLMC_SLOT_FIL] = nullptr;
  lfirgiveback(mem, r, LFI_MMNOMARK);
  return -1;
}

// Walks a list, taking the next element before releasing the current one
// with the operation in slot `op` of the operation table. Only elements
// that `mine` accepts are released; with `stop` the first failure ends the
// walk, otherwise the others are still released. False when one failed.
template <typename Obj, typename Fn, typename Mine>
bool lfirdrain(lfictx *ctx, lfill *list, uint32_t op, Mine mine, bool stop,
               uint8_t *mark) {
  bool ok = true;
  // The guard is dropped between steps, and releasing an element may unlink and free it. The
  // successor is therefore read before the release, never after.
  for (lfille *e = lfillnx(ctx, list, nullptr, mark); e != nullptr;) {
    lfille *next = lfillnx(ctx, list, e, mark);
    // The cast relies on the links being the first member of every listed object, so that the
    // link's address is the object's address.
    auto *obj = reinterpret_cast<Obj *>(e);
    if (mine(obj) &&
        reinterpret_cast<Fn>(lfifun[op])(ctx, obj) != 0) {
      ok = false;
      if (stop) return false;
    }
    e = next;
  }
  return ok;
}

// Releases the file, name and path objects in the lists that `mine`
// accepts: file objects first (closing one may still need its name), then
// names (a bound name takes its own path along), then paths.
template <typename Mine>
bool lfirdrainall(lfictx *ctx, Mine mine, bool stop) {
  lfioprctx *o = ctx->prcxp_lfictx->oprcxp_lfiprctx;
  uint8_t mark = 0;
  bool ok = lfirdrain<lfil, lfipclsfn>(
      ctx, &o->files_lfioprctx, LFICLS,
      [&](const lfil *fo) { return mine(fo->ocx_lfil); }, stop, &mark);
  if (!ok && stop) return false;
  // The drain stands to the left of the &&, so with `stop` off it runs even when an earlier list
  // had a failure, and that failure still shows in the result.
  ok = lfirdrain<lfino, lfipfnofn>(
           ctx, &o->names_lfioprctx, LFIFNO,
           [&](const lfino *no) { return mine(no->ocx_lfino); }, stop,
           &mark) &&
       ok;
  if (!ok && stop) return false;
  return lfirdrain<lfipo, lfipfpofn>(
             ctx, &o->paths_lfioprctx, LFIFPO,
             [&](const lfipo *po) { return mine(po->ocx_lfipo); }, stop,
             &mark) &&
         ok;
}

int32_t lfirist1(lslmc *meta) {
  lslpd *pd = meta->basic_lslmc[LSLMC_SLOT_FIL];
  // An empty slot means the manager never started or has already ended, so a repeated end returns
  // -1.
  if (pd == nullptr || pd->ctx_lslpd == nullptr) return -1;
  auto *ctx = static_cast<lfictx *>(pd->ctx_lslpd);
  lfiprctx *prcx = ctx->prcxp_lfictx;
  lfioprctx *oprcx = prcx->oprcxp_lfiprctx;
  uint8_t mark = 0;
  // Whatever the callers left goes, whoever made it.
  if (!lfirdrainall(ctx, [](const lfioctx *) { return true; }, true))
    return -1;
  // A failure up to this point leaves the slot set and the manager registered. The steps after it
  // no longer stop on errors.
  if (lficlean(ctx, prcx, &mark) != 0) return -1;
  lwemfaf(meta->comstk_lslmc, oprcx->fac_lfioprctx);
  oprcx->fac_lfioprctx = nullptr;
  // The streams and listed objects were released through this context, so it can go only after
  // them.
  lfiocf(meta, ctx->ocxp_lfictx, &mark);
  ctx->ocxp_lfictx = nullptr;
  if (oprcx->lxobj_lfioprctx != nullptr) {
    // The language data is ended through a temporary global area on the stack, set up around the
    // stored object just for this call.
    lxglo glo{};
    lxinitc(&glo, oprcx->lxobj_lfioprctx, nullptr, 0);
    lxlterm(&glo);
    oprcx->lxobj_lfioprctx = nullptr;
  }
  // The list steps of the drain take their guards through these thread services, so they end only
  // after the lists are empty.
  sltster(oprcx->ts_lfioprctx);
  lfirmem mem(meta);
  meta->basic_lslmc[LSLMC_SLOT_FIL] = nullptr;
  // These records came straight from the top heap, not through the allocation context, so they can
  // still be released after it is gone. The local copies of the pointers are used because ctx
  // itself is among them.
  mem.give(oprcx, 0);
  mem.give(prcx, 0);
  mem.give(ctx, 0);
  mem.give(pd, 0);
  return 0;
}

}  // namespace

// Phase 0 starts the manager and phase 1 ends it; any other phase returns -1. The second argument
// is ignored.
extern "C" int32_t lfirist(lslmc *meta, void *, int32_t phase) {
  if (meta == nullptr) return -1;
  switch (phase) {
    case 0:
      return lfirist0(meta);
    case 1:
      return lfirist1(meta);
    default:
      return -1;
  }
}

lfictx *lfiregistered(lslmc *meta) {
  const lslpd *pd =
      meta != nullptr ? meta->basic_lslmc[LSLMC_SLOT_FIL] : nullptr;
  auto *ctx = pd != nullptr ? static_cast<lfictx *>(pd->ctx_lslpd) : nullptr;
  if (ctx == nullptr || ctx->prcxp_lfictx == nullptr) return nullptr;
  // The process state is shared by all contexts, so its meta context leads back to the registering
  // manager even when the caller passes a component's meta context.
  lslmc *reg = ctx->prcxp_lfictx->oprcxp_lfiprctx->meta_lfioprctx;
  const lslpd *rpd = reg->basic_lslmc[LSLMC_SLOT_FIL];
  return rpd != nullptr ? static_cast<lfictx *>(rpd->ctx_lslpd) : nullptr;
}

extern "C" int32_t lfiboot(lfictx *ctx, lfiprctx *prcx, uint8_t *mark) {
  if (ctx == nullptr || prcx == nullptr) return -2;
  // All three streams are attempted even if the first fails. The fields are then either valid or
  // null, which is what lficlean() expects.
  prcx->stdin_lfiprctx = lfiostd(ctx, 1, mark);
  prcx->stdout_lfiprctx = lfiostd(ctx, 2, mark);
  prcx->stderr_lfiprctx = lfiostd(ctx, 3, mark);
  if (prcx->stdin_lfiprctx != nullptr && prcx->stdout_lfiprctx != nullptr &&
      prcx->stderr_lfiprctx != nullptr)
    return 0;
  // The streams that were made go again, so that a failed boot leaves none.
  lficlean(ctx, prcx, mark);
  return -2;
}

extern "C" int32_t lficlean(lfictx *ctx, lfiprctx *prcx, uint8_t *mark) {
  if (ctx == nullptr || prcx == nullptr) return -2;
  int32_t rc = 0;
  lfil **streams[] = {&prcx->stdin_lfiprctx, &prcx->stdout_lfiprctx,
                      &prcx->stderr_lfiprctx};
  for (lfil **s : streams) {
    if (*s == nullptr) continue;
    // The pointer is cleared whether or not the release succeeded, so a later call does not
    // release the same stream twice.
    if (lficstd(ctx, *s, mark) != 0) rc = -2;
    *s = nullptr;
  }
  return rc;
}

// The descriptor and context of a component come from the registered manager's heap, while its
// allocation context comes from the component's own memory manager. lficit() has to release each
// to the place it came from.
extern "C" int32_t lficis(lslmc *meta, lfictx **out, lslmc *cmeta) {
  lfictx *reg = lfiregistered(meta);
  if (reg == nullptr || out == nullptr || cmeta == nullptr ||
      reg->ocxp_lfictx == nullptr)
    return -1;
  const lfioctx *rocx = reg->ocxp_lfictx;
  lfirmem mem(rocx->mm_lfioctx, rocx->heap_lfioctx,
              reg->meta_lfictx->basic_lslmc[LSLMC_SLOT_MEM]);
  uint8_t mark = 0;
  auto *pd = static_cast<lslpd *>(
      mem.take(lslpdsize(LFIFUN_SIZE), "lficis.c", __LINE__, 0));
  auto *ctx = pd != nullptr ? static_cast<lfictx *>(mem.take(
                                  sizeof(lfictx), "lficis.c", __LINE__, 0))
                            : nullptr;
  lfioctx *ocx = ctx != nullptr ? lfiocc(cmeta, &mark) : nullptr;
  // One test covers all three allocations, since each is tried only if the one before it
  // succeeded. Giving back null does nothing.
  if (ocx == nullptr) {
    mem.give(ctx, LFI_MMNOMARK);
    mem.give(pd, LFI_MMNOMARK);
    cmeta->basic_lslmc[LSLMC_SLOT_FIL] = nullptr;
    return -1;
  }
  const lslpd *rpd = reg->meta_lfictx->basic_lslmc[LSLMC_SLOT_FIL];
  pd->cnt_lslpd = LFIFUN_SIZE;
  for (uint32_t i = 0; i < LFIFUN_SIZE; i++)
    pd->hdr_lslpd.funcs_lslpdh[i] = rpd->hdr_lslpd.funcs_lslpdh[i];
  pd->ctx_lslpd = ctx;
  ctx->meta_lfictx = cmeta;
  // The process context is shared, not copied: the component sees the same streams, lists and
  // facility. For that reason lficit() never releases it.
  ctx->prcxp_lfictx = reg->prcxp_lfictx;
  ctx->ocxp_lfictx = ocx;
  cmeta->basic_lslmc[LSLMC_SLOT_FIL] = pd;
  *out = ctx;
  return 0;
}

extern "C" int32_t lficit(lslmc *meta, lfictx *, lslmc *cmeta) {
  lfictx *reg = lfiregistered(cmeta != nullptr ? cmeta : meta);
  lslpd *pd = cmeta != nullptr ? cmeta->basic_lslmc[LSLMC_SLOT_FIL] : nullptr;
  // The registered manager itself is refused here; it ends only through phase 1 of lfirist(). A
  // second call for the same component also returns -2, because the first one emptied the slot.
  if (reg == nullptr || pd == nullptr || pd->ctx_lslpd == reg ||
      reg->ocxp_lfictx == nullptr)
    return -2;
  auto *ctx = static_cast<lfictx *>(pd->ctx_lslpd);
  const lfioctx *rocx = reg->ocxp_lfictx;
  lfirmem mem(rocx->mm_lfioctx, rocx->heap_lfioctx,
              reg->meta_lfictx->basic_lslmc[LSLMC_SLOT_MEM]);
  uint8_t mark = 0;
  int32_t rc = 0;
  // The component's objects live in its heap: they leave the shared lists
  // now, while that heap is still there.
  const lfioctx *own = ctx->ocxp_lfictx;
  // Objects are recognised by the allocation context they were made with, so those of other
  // components stay in the lists. Failures do not stop the walk, and the teardown goes on with -2
  // as its result.
  if (own != nullptr &&
      !lfirdrainall(ctx, [own](const lfioctx *o) { return o == own; }, false))
    rc = -2;
  if (ctx->ocxp_lfictx != nullptr &&
      lfiocf(cmeta, ctx->ocxp_lfictx, &mark) != 0)
    rc = -2;
  // Uses the registered manager's heap, from which lficis() took both records.
  if (mem.give(ctx, 0) != 0) rc = -2;
  if (mem.give(pd, 0) != 0) rc = -2;
  cmeta->basic_lslmc[LSLMC_SLOT_FIL] = nullptr;
  return rc;
}
