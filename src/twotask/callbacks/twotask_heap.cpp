// The two-task heap. A heap with a parent takes its extents from the
// parent; one without takes pages through the record's page callbacks,
// reached from the heap manager through a memory service vector of our own
// whose process-extent pair is kpcchapg / kpcchfpg. Those find the record
// through the generic context's word for the two-task heap.
//
// Every operation that can run out of memory runs under an error frame of
// its own, so that a heap that cannot grow answers null instead of
// unwinding into a caller that has no frame.
#include "twotask/callbacks/twotask_heap.h"

#include <stdint.h>
#include <string.h>

#include "callif/kernel_services/kernel_services.h"
#include "kernel/errors/kernel_errors.h"

namespace {

// Free lists: sizes and classes.
constexpr size_t kpcchmsz[KPCCH_BUCKETS] = {256,    512,    1024,    2048,    4096,   8192,
                                            16384,  32768,  65536,   131072,  262144, 524288,
                                            1048576, 2097152, 4194304, 8388608};
constexpr uint32_t kpcchmty[KPCCH_BUCKETS] = {
    KGH_MARK, KGH_MARK, KGH_MARK, KGH_MARK, KGH_MARK, KGH_MARK, KGH_MARK, KGH_MARK,
    KGH_MARK, KGH_MARK, KGH_MARK, KGH_MARK, KGH_MARK, KGH_MARK, KGH_MARK, KGH_MARK};
static_assert(kpcchmsz[KPCCH_BUCKETS - 1] == (size_t{256} << (KPCCH_BUCKETS - 1)),
              "the free lists go up in powers of two from 256");

// What lies in front of every page and of a context the record made: the
// block the page callback gave, so that the memory the heap sees can be
// aligned for any type whatever the callback's alignment.
constexpr size_t kpcchroom = sizeof(void *) + KGH_GRAIN;

void *aligned_page(kpcchrec *rec, size_t size) {
  if (size > SIZE_MAX - kpcchroom) return nullptr;
  void *raw = rec->pgal_kpcch(rec->pgctx_kpcch, size + kpcchroom);
  if (raw == nullptr) return nullptr;
  const uintptr_t at =
      (reinterpret_cast<uintptr_t>(raw) + sizeof(void *) + KGH_GRAIN - 1) / KGH_GRAIN * KGH_GRAIN;
  void *p = reinterpret_cast<void *>(at);
  memcpy(static_cast<char *>(p) - sizeof raw, &raw, sizeof raw);
  return p;
}

void free_page(kpcchrec *rec, void *p) {
  void *raw = nullptr;
  memcpy(&raw, static_cast<char *>(p) - sizeof raw, sizeof raw);
  rec->pgfr_kpcch(rec->pgctx_kpcch, raw);
}

// The memory service vector of contexts the two-task heap makes: the
// handle interface's, with the process-extent pair taken by the page
// callbacks; and the service vector that points at it.
const kgsmve *memory_vector() {
  static const struct Vec {
    kgsmve v[KPGMSFV_ENTRIES];
    Vec() {
      memcpy(v, kpgmsfv, sizeof v);
      v[KGSMV_INDEX(KGSMV_PGA)].kgsmvxal = kpcchapg;
      v[KGSMV_INDEX(KGSMV_PGA) + 1].kgsmvxfr = kpcchfpg;
    }
  } vec;
  return vec.v;
}

// The number of an internal error raised in a context made here: the
// handle interface's vector leaves it 0, which an error frame's caller
// would take for no error at all, and a failed heap operation for success.
constexpr int32_t kInternalError = 600;

const kgsfv *service_vector() {
  static const kgsmve *const cell = memory_vector();
  static const kgsfv sv = [] {
    kgsfv v = kpgsfv;
    v.kgsfvslt[KGSF_MSFP].kgsfvmsp = &cell;
    v.kgsfvslt[KGESF_INT].kgsfvnum = kInternalError;
    return v;
  }();
  return &sv;
}

kghds *heap_of(kpcchrec *rec) { return reinterpret_cast<kghds *>(rec->heap_kpcch.bytes); }

// Runs fn under an error frame; false when it raised (the error is
// cleared: the caller answers with null).
template <typename F>
bool guarded(kgsmp *ctx, F fn) {
  if (kgeframed(ctx, fn) == 0) return true;
  kgeres(ctx);
  return false;
}

}  // namespace

extern "C" kpcchrec *kpcchof(const kgsmp *ctx) {
  return ctx != nullptr ? static_cast<kpcchrec *>(ctx->kgsmp4) : nullptr;
}

extern "C" int32_t kpcchini(kpcchrec *rec, kgsmp *ctx, kghds *parent, const char *name,
                            kpcchpgaf pgal, kpcchpgff pgfr, void *pgctx) {
  if (rec == nullptr) return KPCCH_E_NOHEAP;
  if ((ctx == nullptr || parent == nullptr) && (pgal == nullptr || pgfr == nullptr))
    return KPCCH_E_NOHEAP;
  memset(static_cast<void *>(rec), 0, sizeof *rec);
  rec->pgal_kpcch = pgal;
  rec->pgfr_kpcch = pgfr;
  rec->pgctx_kpcch = pgctx;
  rec->parent_kpcch = parent;
  if (ctx == nullptr) {
    void *mem = aligned_page(rec, sizeof(kgsmp));
    if (mem == nullptr) return KPCCH_E_NOHEAP;
    memset(mem, 0, sizeof(kgsmp));
    ctx = static_cast<kgsmp *>(mem);
    rec->ownctx_kpcch = mem;
    kgefpi(ctx);
    ctx->kgsfpt = service_vector();
    ctx->kgsdtf = &rec->trigger_kpcch;
    kghinp(ctx, skgmmpsz(), 0, 0);
  }
  rec->ctx_kpcch = ctx;
  // The context's word names the record whose callbacks serve its pages: a
  // heap without callbacks takes it only while no other record has it.
  if (ctx->kgsmp4 == nullptr || (pgal != nullptr && pgfr != nullptr)) ctx->kgsmp4 = rec;
  if (name != nullptr) {
    strncpy(rec->name_kpcch, name, KPCCH_NAMESIZE - 1);
  }
  rec->name_kpcch[KPCCH_NAMESIZE - 1] = '\0';
  // A heap without a parent takes its extents through the process pair
  // of the context's memory vector: the page callbacks in a context made
  // here, the caller's own in a context the caller gave.
  kghini(ctx, heap_of(rec), KPCCH_EXTSIZE, parent, parent == nullptr ? KGSMV_PGA : KGSMV_NONE,
         KGSMV_NONE, KGSMV_NONE, KPCCH_BUCKETS, kpcchmsz, kpcchmty, 0, rec->name_kpcch);
  return 0;
}

extern "C" void *kpcchapg(kgsmp *ctx, kghds *, size_t size, size_t, int32_t *outsz, void **outptr,
                          uint32_t, void *, const char *) {
  kpcchrec *rec = kpcchof(ctx);
  if (*outptr == nullptr) *outsz = 0;
  void *p = rec != nullptr && rec->pgal_kpcch != nullptr && size <= INT32_MAX
                ? aligned_page(rec, size)
                : nullptr;
  if (p == nullptr) {
    *outsz = 0;
    return nullptr;
  }
  *outptr = p;
  *outsz = static_cast<int32_t>(size);
  return p;
}

extern "C" void kpcchfpg(kgsmp *ctx, kghds *, void **cell, uint32_t, const char *) {
  kpcchrec *rec = kpcchof(ctx);
  if (rec != nullptr && rec->pgfr_kpcch != nullptr && *cell != nullptr) free_page(rec, *cell);
  *cell = nullptr;
}

extern "C" void kpcchbeg(kpcchrec *rec) {
  kgsmp *ctx = rec->ctx_kpcch;
  kghds *heap = heap_of(rec);
  if (guarded(ctx, [&] { kghmrk(ctx, heap, nullptr); })) ++rec->nest_kpcch;
}

extern "C" void kpcchend(kpcchrec *rec) {
  if (rec->nest_kpcch == 0) return;
  kgsmp *ctx = rec->ctx_kpcch;
  kghds *heap = heap_of(rec);
  auto *mark = reinterpret_cast<kghmk *>(heap->kghdsmrk);
  if (mark != nullptr) kghrsp(ctx, heap, mark);
  --rec->nest_kpcch;
}

extern "C" void *kpcchalc(kpcchrec *rec, size_t size, uint32_t flags) {
  void *p = nullptr;
  int32_t got = 0;
  uint32_t f = (flags & KPCCH_FREEABLE) != 0 ? KGH_FREEABLE : KGH_PERM;
  if ((flags & KPCCH_CLEAR) != 0) f |= KGH_CLEAR;
  kgsmp *ctx = rec->ctx_kpcch;
  kghds *heap = heap_of(rec);
  if (!guarded(ctx, [&] {
        kghalo(ctx, heap, size, KGH_MINISSIZE, &got, &p, f | KGH_NOERROR, nullptr, rec->name_kpcch);
      }))
    return nullptr;
  return p;
}

extern "C" void *kpcchrlc(kpcchrec *rec, void *memory, size_t size) {
  if (memory == nullptr) return kpcchalo(rec, size);
  void *p = nullptr;
  kgsmp *ctx = rec->ctx_kpcch;
  kghds *heap = heap_of(rec);
  if (!guarded(ctx, [&] { p = kghgrw(ctx, heap, memory, KGH_MARK, size, nullptr, rec->name_kpcch); }))
    return nullptr;
  return p;
}

extern "C" void kpcchfr(kpcchrec *rec, void *memory) {
  if (memory == nullptr) return;
  kghfrf(rec->ctx_kpcch, heap_of(rec), memory, rec->name_kpcch);
}

extern "C" void *kpcchalo(kpcchrec *rec, size_t size) { return kpcchalc(rec, size, KPCCH_FREEABLE); }

extern "C" void kpcchfre(kpcchrec *rec, void *memory) { kpcchfr(rec, memory); }

extern "C" kghsseg *kpcchasa(kpcchrec *rec, uint32_t size, const char *comment) {
  if (size == 0) return nullptr;
  auto *hdr = static_cast<kghsseg *>(kpcchalc(rec, sizeof(kghsseg), KPCCH_CLEAR | KPCCH_FREEABLE));
  if (hdr == nullptr) return nullptr;
  kgsmp *ctx = rec->ctx_kpcch;
  kghds *heap = heap_of(rec);
  if (!guarded(ctx, [&] {
        kghssgai(ctx, hdr, heap, 0, 0, size, 1, 1024, 0, KGHSSG_FREEABLE | KGHSSG_PAGEOPT, comment,
                 nullptr);
      })) {
    kpcchfr(rec, hdr);
    return nullptr;
  }
  return hdr;
}

extern "C" void kpcchfsa(kpcchrec *rec, kghsseg *array, const char *comment) {
  if (array == nullptr) return;
  kghssgfr(rec->ctx_kpcch, array, nullptr, comment);
  kpcchfr(rec, array);
}

extern "C" void kpcchterm(kpcchrec *rec) {
  kgsmp *ctx = rec->ctx_kpcch;
  if (ctx == nullptr) return;
  kghfrh(ctx, heap_of(rec));
  rec->nest_kpcch = 0;
  if (ctx->kgsmp4 == rec) ctx->kgsmp4 = nullptr;
  if (rec->ownctx_kpcch != nullptr) free_page(rec, rec->ownctx_kpcch);
  rec->ownctx_kpcch = nullptr;
  rec->ctx_kpcch = nullptr;
}

extern "C" void kpcchdmp(kpcchrec *rec) { kghdmp(rec->ctx_kpcch, heap_of(rec), 0); }
