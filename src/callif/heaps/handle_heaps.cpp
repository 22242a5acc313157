// The handle heaps: every allocation of the handle interface goes through
// these operations, which pick the handle's own heap (when it has one) or
// its parent's, work in the generic context of the handle's environment and
// take the environment's heap mutex in a threaded environment.
//
// Running out of memory gives a null result, which the callers turn into
// 1019. Other errors of the heap manager (a corrupt heap, a bad free)
// travel through the kernel error area of the environment's context.
#include <string.h>

#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"

namespace {

kgsmp *ctx_of(kpdGH *h) { return h->Env_kpdGH->pga_kpdEnv; }

kpdEnv *env_of(kpdGH *h) { return h->Env_kpdGH; }

// The heap comments of the own heaps, by handle type.
const char *const kpuhhcom[KPU_HTYPE_LAST + 1] = {
    nullptr,
    "Alloc environment heap",
    "Alloc error heap",
    "Alloc service heap",
    "Alloc statement heap",
    "Alloc bind heap",
    "Alloc define heap",
    "Alloc describe heap",
    "Alloc server heap",
    "Alloc authentication heap",
    "Alloc transaction heap",
    "Alloc complex object heap",
    "Alloc security heap",
};

// The error number the heap manager signals when process memory runs out.
int32_t nomem_number(kgsmp *ctx) {
  const intptr_t n = kgsfslot(ctx, KGSF_NOPGA)->kgsfvnum;
  return n != 0 ? static_cast<int32_t>(n) : KGH_E_NOPGA;
}

// Runs op(ctx, arg) in an error frame of the context. Running out of
// memory is handled (0 is returned and the error is reset); every other
// error goes on to the next frame. 1 when op completed.
int protect_nomem(kgsmp *ctx, void (*op)(kgsmp *, void *), void *arg) {
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    op(ctx, arg);
    kgefrpop(ctx, &fr);
    return 1;
  }
  if (kgegec(ctx, 1) != nomem_number(ctx)) kgerse(ctx);
  kgeres(ctx);
  return 0;
}

void *alloc(kpdGH *h, size_t size, uint32_t flags, const char *comment) {
  if (size == 0) return nullptr;
  kpdEnv *env = env_of(h);
  kpuehlck(env);
  void *p = nullptr;
  int32_t got = 0;
  kghalo(ctx_of(h), kpuhhheap(h), size, KGH_MINISSIZE, &got, &p, flags | KGH_NOERROR, nullptr,
         comment);
  kpuehulk(env);
  return p;
}

kghds *own_heap(kpdGH *h) { return &reinterpret_cast<kpdGHH *>(h)->Heap_kpdGHH->kpgmdsds; }

}  // namespace

extern "C" kghds *kpuhhheap(kpdGH *h) {
  if ((h->GenFlg_kpdGH & KPU_GEN_OWNHEAP) != 0) return own_heap(h);
  return own_heap(h->Parent_kpdGH);
}

extern "C" int32_t kpuhhini(kpdGH *h) {
  kpdEnv *env = env_of(h);
  kpumxlck(h);
  const bool is_env = h->Type_kpdGH == KPU_HTYPE_ENV;
  kghds *parent = nullptr;
  if (!is_env) {
    kpdGH *p = h->Parent_kpdGH;
    const bool parent_has_heap = p != nullptr && (p->GenFlg_kpdGH & KPU_GEN_OWNHEAP) != 0;
    if (parent_has_heap) parent = own_heap(p);
  }
  kpgmds *heap = reinterpret_cast<kpdGHH *>(h)->Heap_kpdGHH;
  if (env->pga_kpdEnv == nullptr || heap == nullptr || (!is_env && parent == nullptr)) {
    kpumxulk(h);
    return KPU_E_NOHEAP;
  }
  h->GenFlg_kpdGH |= KPU_GEN_OWNHEAP;
  const uint8_t type = h->Type_kpdGH;
  const int32_t rc = kpummini(env->pga_kpdEnv, &heap->kpgmdsds, is_env ? env->trigger_kpdEnv : nullptr,
                              parent, type <= KPU_HTYPE_LAST ? kpuhhcom[type] : "");
  kpumxulk(h);
  return rc;
}

extern "C" void *kpuhhalo(kpdGH *h, size_t size, const char *comment) {
  return alloc(h, size, KGH_CLEAR | KGH_MARK, comment);
}

extern "C" void *kpuhhalouc(kpdGH *h, size_t size, const char *comment) {
  return alloc(h, size, KGH_MARK, comment);
}

extern "C" void *kpuhhalp(kpdGH *h, size_t size, const char *comment) {
  return alloc(h, size, KGH_CLEAR | KGH_PERM, comment);
}

extern "C" void *kpuhhalpuc(kpdGH *h, size_t size, const char *comment) {
  return alloc(h, size, KGH_PERM, comment);
}

namespace {

struct grow_args {
  kghds *heap;
  void *block;
  size_t size;
  const char *comment;
  void *result;
};

void grow_op(kgsmp *ctx, void *a) {
  auto *g = static_cast<grow_args *>(a);
  g->result = kghgrw(ctx, g->heap, g->block, KGH_MARK, g->size, nullptr, g->comment);
}

}  // namespace

extern "C" void *kpuhhrlo(kpdGH *h, void *block, size_t size, const char *comment) {
  if (size == 0) return nullptr;
  kpdEnv *env = env_of(h);
  kpuehlck(env);
  grow_args g = {kpuhhheap(h), block, size, comment, nullptr};
  // Out of memory keeps the block as it was and gives null.
  protect_nomem(ctx_of(h), grow_op, &g);
  kpuehulk(env);
  return g.result;
}

extern "C" void kpuhhfre(kpdGH *h, void *block, const char *comment) {
  if (block == nullptr) return;
  kpdEnv *env = env_of(h);
  kpuehlck(env);
  kghfre(ctx_of(h), kpuhhheap(h), &block, KGH_MARK, comment);
  kpuehulk(env);
}

extern "C" void kpuhhfrp(void) {}

namespace {

struct array_args {
  kghds *heap;
  kghsseg *desc;
  uint32_t maxsize;
  const char *comment;
};

void array_op(kgsmp *ctx, void *a) {
  auto *s = static_cast<array_args *>(a);
  kghssgai(ctx, s->desc, s->heap, 0, 0, s->maxsize, 1, 1024, 0, KGHSSG_FREEABLE | KGHSSG_PAGEOPT,
           s->comment, nullptr);
}

// The comment of a segmented array's header.
const char kpuhhsac[] = "ttchasa kghsseg";

}  // namespace

extern "C" kghsseg *kpuhhasa(kpdGH *h, uint32_t maxsize, const char *comment) {
  if (maxsize == 0) return nullptr;
  kpdEnv *env = env_of(h);
  kpuehlck(env);
  kgsmp *ctx = ctx_of(h);
  kghds *heap = kpuhhheap(h);
  void *hdr = nullptr;
  int32_t got = 0;
  kghalo(ctx, heap, sizeof(kghsseg), KGH_MINISSIZE, &got, &hdr, KGH_CLEAR | KGH_FREEABLE | KGH_NOERROR,
         nullptr, kpuhhsac);
  if (hdr != nullptr) {
    array_args a = {heap, static_cast<kghsseg *>(hdr), maxsize, comment};
    if (!protect_nomem(ctx, array_op, &a)) kghfre(ctx, heap, &hdr, KGH_FREEABLE, kpuhhsac);
  }
  kpuehulk(env);
  return static_cast<kghsseg *>(hdr);
}

extern "C" int32_t kpuhhfsa(kpdGH *h, kghsseg *array, const char *comment) {
  if (array == nullptr) return 0;
  kpdEnv *env = env_of(h);
  kpuehlck(env);
  kgsmp *ctx = ctx_of(h);
  kghssgfr(ctx, array, nullptr, comment);
  void *hdr = array;
  kghfre(ctx, kpuhhheap(h), &hdr, KGH_FREEABLE, kpuhhsac);
  kpuehulk(env);
  return 0;
}

extern "C" void kpuhhfrh(kpdGH *h) {
  kpdEnv *env = env_of(h);
  kpuehlck(env);
  kghfrh(ctx_of(h), own_heap(h));
  kpuehulk(env);
}

namespace {

struct mark_args {
  kghds *heap;
  kghmk *mark;
};

void mark_op(kgsmp *ctx, void *a) {
  auto *m = static_cast<mark_args *>(a);
  m->mark = kghmrk(ctx, m->heap, nullptr);
}

}  // namespace

extern "C" kghmk *kpuhhmrk(kpdGH *h) {
  kpdEnv *env = env_of(h);
  kpuehlck(env);
  mark_args m = {own_heap(h), nullptr};
  protect_nomem(ctx_of(h), mark_op, &m);
  kpuehulk(env);
  return m.mark;
}

extern "C" int32_t kpuhhmkf(kpdGH *h, kghmk *mark, void *block) {
  kpdEnv *env = env_of(h);
  kpuehlck(env);
  kghmkf(ctx_of(h), own_heap(h), mark, block);
  kpuehulk(env);
  return 0;
}

extern "C" int32_t kpuhhrsm(kpdGH *h, kghmk *mark) {
  kpdEnv *env = env_of(h);
  kpuehlck(env);
  kghrsp(ctx_of(h), own_heap(h), mark);
  kpuehulk(env);
  return 0;
}

extern "C" int32_t kpuhhrsp(kpdGH *h) {
  kpdEnv *env = env_of(h);
  kpuehlck(env);
  kghds *heap = own_heap(h);
  // A heap without a mark has nothing to release to.
  if (heap->kghdsmrk != nullptr) kghrsp(ctx_of(h), heap, reinterpret_cast<kghmk *>(heap->kghdsmrk));
  kpuehulk(env);
  return 0;
}

extern "C" int32_t kpuhhrst(kpdGH *h) {
  kpdEnv *env = env_of(h);
  kpuehlck(env);
  kghrst(ctx_of(h), own_heap(h), 0);
  kpuehulk(env);
  return 0;
}

extern "C" void kpuhhdump(kpdGH *h) { kghdmp(ctx_of(h), kpuhhheap(h), 0); }
