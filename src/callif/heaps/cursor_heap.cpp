// The heap the cursor call interface keeps for its own small blocks: one
// per process, created on first use in one process allocation (generic
// context, heap descriptor, trigger word) and kept until the process ends.
//
// Every thread of a threaded program may allocate from it, so a process
// mutex guards its creation and every allocation and release.
#include <pthread.h>
#include <string.h>

#include "callif/heaps/heaps.h"

namespace {

kpumgt kpumgl;
pthread_mutex_t kpumglmx = PTHREAD_MUTEX_INITIALIZER;
// Allocations left before the one that fails (0: none fails); guarded by
// kpumglmx.
uint32_t kpumfail;

// The parts of the one allocation.
constexpr size_t round_to(size_t n, size_t a) { return (n + a - 1) / a * a; }
constexpr size_t kpumheapoff = round_to(sizeof(kgsmp), alignof(kpgmds));
constexpr size_t kpumtrigoff = round_to(kpumheapoff + sizeof(kpgmds), alignof(uint32_t));
constexpr size_t kpumsize = kpumtrigoff + sizeof(uint32_t);

// The caller holds kpumglmx.
int32_t init_locked(void) {
  if (kpumgl.inited_kpumgt != 0) return 0;
  // The cursor layer works with the system allocator: the program's
  // callbacks recorded earlier are replaced by none.
  const int32_t rc = kpummpin(nullptr, nullptr, nullptr, nullptr, "initializing upi");
  if (rc != 0) return rc;
  auto *block = static_cast<char *>(kpummealloc(kpumsize));
  if (block == nullptr) return KPU_E_NOMEM;
  memset(block, 0, kpumsize);
  kpumgl.ctx_kpumgt = reinterpret_cast<kgsmp *>(block);
  kpumgl.heap_kpumgt = reinterpret_cast<kghds *>(block + kpumheapoff);
  kpumgl.trigger_kpumgt = reinterpret_cast<uint32_t *>(block + kpumtrigoff);
  const int32_t hr = kpummini(kpumgl.ctx_kpumgt, kpumgl.heap_kpumgt, kpumgl.trigger_kpumgt, nullptr,
                              "kpum: kgh initialization");
  if (hr != 0) return hr;
  kpumgl.inited_kpumgt = 1;
  return 0;
}

}  // namespace

extern "C" int32_t kpumin(void) {
  pthread_mutex_lock(&kpumglmx);
  const int32_t rc = init_locked();
  pthread_mutex_unlock(&kpumglmx);
  return rc;
}

extern "C" void kpumgsfail(uint32_t n) {
  pthread_mutex_lock(&kpumglmx);
  kpumfail = n;
  pthread_mutex_unlock(&kpumglmx);
}

extern "C" void *kpumgs(void *, size_t size, const char *comment) {
  pthread_mutex_lock(&kpumglmx);
  void *p = nullptr;
  const bool fail = kpumfail != 0 && --kpumfail == 0;
  if (!fail && init_locked() == 0) {
    int32_t got = 0;
    kghalo(kpumgl.ctx_kpumgt, kpumgl.heap_kpumgt, size, KGH_MINISSIZE, &got, &p,
           KGH_CLEAR | KGH_FREEABLE | KGH_NOERROR, nullptr, comment);
  }
  pthread_mutex_unlock(&kpumglmx);
  return p;
}

extern "C" void kpumfs(void *, void *block, const char *comment) {
  pthread_mutex_lock(&kpumglmx);
  if (kpumgl.inited_kpumgt != 0 && block != nullptr) {
    kghfrf(kpumgl.ctx_kpumgt, kpumgl.heap_kpumgt, block, comment);
  }
  pthread_mutex_unlock(&kpumglmx);
}
