// The generic interface of the memory manager: argument checks, the size
// limit, routing to the heap's model (or its outsized-block list) under the
// heap mutex, and error recording on the lightweight error stack.
#include "core/memory/memory_manager.h"

#include <unistd.h>

#include <cstdarg>
#include <string_view>

#include "core/memory/memory_manager_internal.h"

namespace {

// Forms the public face of the memory manager: each operation checks its arguments and the size
// limit, takes the heap's mutex, and forwards to the function table of the heap's model. Free and
// realloc first ask the outsized-block list whether it owns the block. Failures are pushed from
// the inside out, the model's error before the generic one, and share one marked variable so that
// a top-level call sets a single mark. Models call back in through lmmosubmalloc and lmmosubfree
// to get memory from the parent heap, so locks are taken from child to parent.
struct lmmotextent {
  int32_t sub;
  std::string_view text;
};

// Sub-codes of the generic layer and their texts.
constexpr lmmotextent lmmotexts[] = {
    {60, "lmmhpinit fail due to underlying init heap fail"},
    {61, "Unable to allocate memory in lmmhpinit"},
    {90, "lmmhpfree fail due to underlying free heap fail"},
    {91, "Unable to free memory in lmmhpfree"},
    {120, "Underlying model-specific malloc call failed"},
    {150, "Underlying model-specific calloc call fail"},
    {180, "Underlying model-specific realloc call fail"},
    {210, "Underlying model-specific valloc call fail"},
    {240, "Underyling model-specific free call fail"},
    {700, "In lmmrist: Cannot init product descriptor"},
    {701, "In lmmrist: Cannot init lmm context"},
    {702, "In lmmrist: Cannot init priv inst context"},
    {703, "In lmmrist: Cannot init primary context"},
    {704, "In lmmrist: Cannot init root top heap"},
    {705, "In lmmrist: Cannot init standard context"},
    {750, "lmmomallocblklist: Cannot create blk strc"},
    {751, "lmmomallocblklist: Cannot allocate memory"},
    {755, "lmmofreeblklist: Cannot free memory"},
    {756, "lmmofreeblklist: Cannot free blk strc"},
    {760, "lmmoreallocblklist: (2a) Allocate memory fail"},
    {761, "lmmoreallocblklist: (2a) Free memory fail"},
    {762, "lmmoreallocblklist: (1a) Allocate memory fail"},
    {763, "lmmoreallocblklist: (1a) Free memory fail"},
    {764, "lmmoreallocblklist:(1b/c)Allocate memory fail"},
    {765, "lmmoreallocblklist: (1b/c) Free memory fail"},
    {770, "lmmohfreeblklist: Error freeing mem blk"},
    {775, "lmmocallocblklist: Cannot allocate memory"},
    {780, "lmmovallocblklist: Allocate memory fail"},
};

// A heap that can serve requests: it has a model and a model context.
bool lmmovalid(const lmmhp *heap) {
  // Failed creation and destruction clear the operations pointer, so a caller-supplied record that
  // outlives its heap is refused here.
  return heap != nullptr && heap->ops_lmmhp != nullptr &&
         heap->mctx_lmmhp != nullptr;
}

// The shared error stack a context records on, or null.
lwemictx *lmmostk(const lmmctx *ctx) {
  return (ctx != nullptr && ctx->meta_lmmctx != nullptr)
             ? ctx->meta_lmmctx->comstk_lslmc
             : nullptr;
}

// After a nested public call: its mark, if it recorded, becomes the outer
// operation's mark, or is cleared when the outer one already has one.
void lmmonested(lwemictx *stk, uint32_t before, int32_t *marked) {
  // An unchanged error count means that the nested call recorded nothing, so there is no mark to
  // take over or clear.
  if (stk == nullptr || marked == nullptr || lwemged(stk) <= before) return;
  if (*marked == 0)
    *marked = 1;
  else
    lwemcmk(stk);
}

}  // namespace

const char *lmmotext(int32_t subcode) {
  // The search is linear, and an unknown sub-code gives an empty string, not null, so the result
  // can always be passed on as text.
  for (const lmmotextent &t : lmmotexts)
    if (t.sub == subcode) return t.text.data();
  return "";
}

void lmmofail(lmmctx *ctx, int32_t subcode, uint32_t flags, int32_t *marked) {
  lmmorec(nullptr, nullptr, ctx, LMMERR_INTERNAL, subcode, 0, marked, flags,
          static_cast<int>(lwsfttxp), lmmotext(subcode), 0);
}

// Used for rejected arguments: the public operation's name goes in as the error text, with
// sub-code 0.
void lmmobad(lmmctx *ctx, int32_t errnum, const char *op, uint32_t flags,
             int32_t *marked) {
  lmmorec(nullptr, nullptr, ctx, errnum, 0, 0, marked, flags,
          static_cast<int>(lwsfttxp), op, 0);
}

// Thread services are reached through the private and primary contexts without checks, so ctx must
// already have both. The mutex is held for the object's lifetime, which covers early returns from
// the locked scope as well.
lmmolock::lmmolock(lmmctx *ctx, lmmhp *heap)
    : ts_(ctx->lmmoctxp_lmmctx->pctx_slmmoctx->tsctx_lmmpctx),
      mx_(&heap->mx_lmmhp) {
  sltsmda(ts_, mx_);
}

lmmolock::~lmmolock() { sltsmdr(ts_, mx_); }

// The return value tells whether an error was pushed, not whether the caller's operation worked: 0
// when pushed, -1 when recording is switched off or there is no stack to record on.
extern "C" int32_t lmmorec(lslmc *meta, lwemfa *fac, lmmctx *ctx,
                           int32_t errnum, int32_t subcode, int32_t,
                           int32_t *marked, uint32_t flags, ...) {
  if ((flags & LMM_FNOREC) != 0) return -1;
  // If either the meta context or the facility is missing, both are taken from ctx, so a caller
  // passes both or neither.
  if (meta == nullptr || fac == nullptr) {
    if (ctx == nullptr || ctx->meta_lmmctx == nullptr ||
        ctx->lmmoctxp_lmmctx == nullptr ||
        ctx->lmmoctxp_lmmctx->pctx_slmmoctx == nullptr)
      return -1;
    meta = ctx->meta_lmmctx;
    fac = ctx->lmmoctxp_lmmctx->pctx_slmmoctx->fac_lmmpctx;
  }
  if (meta->excrec_lslmc == 0 || meta->comstk_lslmc == nullptr) return -1;
  lwemictx *stk = meta->comstk_lslmc;
  va_list ap;
  va_start(ap, flags);
  const int32_t rc =
      lwemrev(stk, fac, errnum, nullptr, subcode, LWEMSVRCD, ap);
  va_end(ap);
  // Only the first error pushed under a given marked variable sets a mark; later ones see 1 and
  // join the same group.
  if (rc == 0 && (flags & LMM_FNOMARK) == 0 && marked != nullptr &&
      *marked == 0) {
    lwemmrk(stk);
    *marked = 1;
  }
  return rc;
}

extern "C" void *lmmosubmalloc(lmmctx *ctx, lmmhp *heap, size_t size,
                               uint32_t flags, const char *file, int32_t line,
                               int32_t *marked) {
  // The nested public call starts with its own marked variable at 0 and may set a second mark.
  // Comparing the error count before and after lets lmmonested merge it into the outer
  // operation's.
  lwemictx *stk = lmmostk(ctx);
  const uint32_t before = stk != nullptr ? lwemged(stk) : 0;
  void *p = lmmgmalloc(ctx, heap, size, flags, file, line);
  lmmonested(stk, before, marked);
  return p;
}

extern "C" int32_t lmmosubfree(lmmctx *ctx, lmmhp *heap, void *block,
                               uint32_t flags, int32_t *marked) {
  lwemictx *stk = lmmostk(ctx);
  const uint32_t before = stk != nullptr ? lwemged(stk) : 0;
  const int32_t rc = lmmgfree(ctx, heap, block, flags);
  lmmonested(stk, before, marked);
  return rc;
}

extern "C" size_t lmmopgsz(void) {
  // The size is asked for once, on the first call, and kept; the initialization of a local static
  // is thread-safe in C++. If the system gives no positive answer, 4096 is used.
  static const size_t pg = [] {
    const long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<size_t>(n) : size_t{4096};
  }();
  return pg;
}

extern "C" int32_t lmmghpinit(lmmctx *ctx, lmmhp **heap, lmmhp *parent,
                              uint32_t flags, void *, const char *file,
                              int32_t line, const lmmmfp *ops) {
  int32_t marked = 0;
  if (ctx == nullptr || heap == nullptr || !lmmovalid(parent)) {
    lmmobad(ctx, LMMERR_BADARG, "lmmhpinit", flags, &marked);
    return -1;
  }
  // *heap is input as well as output: a non-null value is the caller's own record to build in,
  // null asks for one from the parent. The caller must therefore set it before the call.
  lmmhp *rec = *heap;
  const bool supplied = rec != nullptr;
  if (!supplied) {
    rec = static_cast<lmmhp *>(lmmosubmalloc(ctx, parent, sizeof(lmmhp),
                                             LMM_FINTERNAL, file, line, &marked));
    if (rec == nullptr) {
      lmmofail(ctx, 61, flags, &marked);
      return -1;
    }
  }
  // The record has to be filled in before the model runs, because the model's init reads the
  // parent from it and the lock below uses its mutex.
  rec->parent_lmmhp = parent;
  rec->mctx_lmmhp = nullptr;
  rec->ops_lmmhp = ops != nullptr ? ops : &lmmstmfp;
  rec->recsup_lmmhp = supplied ? 1 : 0;
  rec->mx_lmmhp = sltsmx{};
  rec->oblk_lmmhp = nullptr;
  int32_t rc;
  {
    lmmolock lock(ctx, rec);
    rc = rec->ops_lmmhp->hpinit_lmmmfp(ctx, rec, &rec->mctx_lmmhp, flags,
                                       &marked);
  }
  // On failure *heap is left as it was. Clearing the operations makes a supplied record unusable
  // as a heap, while an allocated one goes back to the parent.
  if (rc != 0) {
    lmmofail(ctx, 60, flags, &marked);
    rec->ops_lmmhp = nullptr;
    if (!supplied) lmmosubfree(ctx, parent, rec, LMM_FINTERNAL, &marked);
    return -1;
  }
  *heap = rec;
  return 0;
}

extern "C" int32_t lmmghpfree(lmmctx *ctx, lmmhp *heap, uint32_t flags) {
  int32_t marked = 0;
  // The root top heap belongs to the registration and is never destroyed
  // through this operation.
  if (ctx == nullptr || !lmmovalid(heap) || heap->parent_lmmhp == nullptr) {
    lmmobad(ctx, LMMERR_BADARG, "lmmhpfree", flags, &marked);
    return -1;
  }
  int32_t rc = 0;
  {
    // The inner scope ends before the record is released, because the mutex being unlocked is part
    // of that record.
    lmmolock lock(ctx, heap);
    // A failure here is remembered in rc but does not stop the model from releasing its memory;
    // the call then still returns -1.
    if (lmmohfreeblklist(ctx, heap, flags, &marked) != 0) rc = -1;
    if (heap->ops_lmmhp->hpfree_lmmmfp(ctx, heap, flags, &marked) != 0) {
      lmmofail(ctx, 90, flags, &marked);
      return -1;
    }
  }
  // A supplied record survives as plain memory that no operation accepts.
  heap->ops_lmmhp = nullptr;
  heap->mctx_lmmhp = nullptr;
  // Only a record that lmmghpinit allocated is returned to the parent; a supplied one stays with
  // the caller.
  if (heap->recsup_lmmhp == 0 &&
      lmmosubfree(ctx, heap->parent_lmmhp, heap, LMM_FINTERNAL, &marked) != 0) {
    lmmofail(ctx, 91, flags, &marked);
    return -1;
  }
  return rc;
}

extern "C" void *lmmgmalloc(lmmctx *ctx, lmmhp *heap, size_t size,
                            uint32_t flags, const char *, int32_t) {
  int32_t marked = 0;
  if (ctx == nullptr || !lmmovalid(heap) || size == 0) {
    lmmobad(ctx, LMMERR_BADARG, "lmmmalloc", flags, &marked);
    return nullptr;
  }
  // The limit itself is allowed: a request of exactly LMMMAXSZ bytes goes on to the model.
  if (size > LMMMAXSZ) {
    lmmobad(ctx, LMMERR_TOOBIG, "lmmmalloc", flags, &marked);
    return nullptr;
  }
  void *p;
  {
    lmmolock lock(ctx, heap);
    p = heap->ops_lmmhp->malloc_lmmmfp(ctx, heap, size, flags, &marked);
  }
  // The model has already recorded its own reason by now; this adds the generic entry above it,
  // under the same mark and after the mutex is released.
  if (p == nullptr) lmmofail(ctx, 120, flags, &marked);
  return p;
}

extern "C" int32_t lmmgfree(lmmctx *ctx, lmmhp *heap, void *block,
                            uint32_t flags) {
  int32_t marked = 0;
  if (ctx == nullptr || !lmmovalid(heap) || block == nullptr) {
    lmmobad(ctx, LMMERR_BADARG, "lmmfree", flags, &marked);
    return -1;
  }
  int32_t rc;
  {
    lmmolock lock(ctx, heap);
    // The list answers 1 when it does not know the block, and only then is the model asked. Both 0
    // and -1 are final, since the block was the list's.
    rc = lmmofreeblklist(ctx, heap, block, flags, &marked);
    if (rc != 1) return rc;
    rc = heap->ops_lmmhp->free_lmmmfp(ctx, heap, block, flags, &marked);
  }
  if (rc != 0) lmmofail(ctx, 240, flags, &marked);
  return rc;
}

extern "C" void *lmmgcalloc(lmmctx *ctx, lmmhp *heap, size_t count,
                            size_t size, uint32_t flags) {
  int32_t marked = 0;
  if (ctx == nullptr || !lmmovalid(heap) || count == 0 || size == 0) {
    lmmobad(ctx, LMMERR_BADARG, "lmmcalloc", flags, &marked);
    return nullptr;
  }
  size_t total = 0;
  // The overflow test has to come with the limit test, as a wrapped product could look small: with
  // 64-bit sizes, 2^61 elements of 8 bytes wrap to 0.
  if (__builtin_mul_overflow(count, size, &total) || total > LMMMAXSZ) {
    lmmobad(ctx, LMMERR_TOOBIG, "lmmcalloc", flags, &marked);
    return nullptr;
  }
  void *p;
  {
    lmmolock lock(ctx, heap);
    p = heap->ops_lmmhp->calloc_lmmmfp(ctx, heap, count, size, flags, &marked);
  }
  if (p == nullptr) lmmofail(ctx, 150, flags, &marked);
  return p;
}

extern "C" void *lmmgrealloc(lmmctx *ctx, lmmhp *heap, void *block,
                             size_t newsize, size_t keep, uint32_t flags) {
  int32_t marked = 0;
  // Only a null block together with a zero size is refused. Either one alone is meaningful: a null
  // block makes this a malloc, a zero size makes it a free.
  if (ctx == nullptr || !lmmovalid(heap) ||
      (block == nullptr && newsize == 0)) {
    lmmobad(ctx, LMMERR_BADARG, "lmmrealloc", flags, &marked);
    return nullptr;
  }
  if (newsize > LMMMAXSZ || keep > LMMMAXSZ) {
    lmmobad(ctx, LMMERR_TOOBIG, "lmmrealloc", flags, &marked);
    return nullptr;
  }
  void *p = nullptr;
  // Kept apart from p because a successful resize to zero also returns null; testing the pointer
  // would record an error for it.
  bool failed;
  {
    lmmolock lock(ctx, heap);
    const lmmmfp *ops = heap->ops_lmmhp;
    if (block == nullptr) {
      p = ops->malloc_lmmmfp(ctx, heap, newsize, flags, &marked);
      failed = p == nullptr;
    } else if (newsize == 0) {
      // A resize to nothing frees the block.
      int32_t rc = lmmofreeblklist(ctx, heap, block, flags, &marked);
      if (rc == 1) rc = ops->free_lmmmfp(ctx, heap, block, flags, &marked);
      failed = rc != 0;
    } else {
      // found separates "not in the list" from "in the list but failed". In the second case p is
      // null and the model must not be tried, as the block is not its own. The 0 for tolist leaves
      // model blocks with the model.
      int32_t found = 0;
      p = lmmoreallocblklist(ctx, heap, block, newsize, keep, flags, &found, 0,
                             &marked);
      if (found == 0)
        p = ops->realloc_lmmmfp(ctx, heap, block, newsize, keep, flags,
                                &marked);
      failed = p == nullptr;
    }
  }
  if (failed) lmmofail(ctx, 180, flags, &marked);
  return p;
}

extern "C" void *lmmgvalloc(lmmctx *ctx, lmmhp *heap, size_t size,
                            uint32_t flags) {
  int32_t marked = 0;
  if (ctx == nullptr || !lmmovalid(heap) || size == 0) {
    lmmobad(ctx, LMMERR_BADARG, "lmmvalloc", flags, &marked);
    return nullptr;
  }
  if (size > LMMMAXSZ) {
    lmmobad(ctx, LMMERR_TOOBIG, "lmmvalloc", flags, &marked);
    return nullptr;
  }
  void *p;
  {
    lmmolock lock(ctx, heap);
    // The page alignment itself is left to the model; this layer passes on the size unchanged.
    p = heap->ops_lmmhp->valloc_lmmmfp(ctx, heap, size, flags, &marked);
  }
  if (p == nullptr) lmmofail(ctx, 210, flags, &marked);
  return p;
}

// Tells callers that reach the manager only through its descriptor how much memory to provide when
// they supply their own heap record.
extern "C" size_t lmmghpsz(void) { return sizeof(lmmhp); }

// Gives the heap that a context's own child heaps can be created under, or null if the context is
// missing or has no private context yet.
extern "C" lmmhp *lmmgtophp(lmmctx *ctx) {
  return (ctx != nullptr && ctx->lmmoctxp_lmmctx != nullptr)
             ? ctx->lmmoctxp_lmmctx->tophp_slmmoctx
             : nullptr;
}
