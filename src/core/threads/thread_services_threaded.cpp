// Threaded forms of the thread services over POSIX threads: mutexes built
// inside the caller's 104-byte record, thread ids and handles, thread start
// and priority. The gateway programs and the threaded builds of the error
// stack and the formatter use them.
#include <errno.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstring>
#include <new>

#include "core/threads/thread_services.h"

static_assert(sizeof(pthread_mutex_t) <= SLTSMXT_SIZE,
              "a POSIX mutex must fit the caller's mutex record");
static_assert(alignof(pthread_mutex_t) <= alignof(sltsmxt),
              "the mutex record must be aligned for a POSIX mutex");
static_assert(sizeof(sltsmxt) == SLTSMXT_SIZE, "callers reserve 104 bytes");
static_assert(sizeof(pthread_t) <= sizeof(uintptr_t),
              "a thread handle must fit one word");

namespace {

pthread_mutex_t *sltsmxtpm(sltsmxt *mx) {
  return std::launder(reinterpret_cast<pthread_mutex_t *>(mx->space_sltsmxt));
}

uintptr_t sltsthword(pthread_t th) {
  uintptr_t w = 0;
  std::memcpy(&w, &th, sizeof th);
  return w;
}

pthread_t sltsthfromword(uintptr_t w) {
  pthread_t th{};
  std::memcpy(&th, &w, sizeof th);
  return th;
}

// Highest priority of the caller's scale.
constexpr int32_t sltsprimax = 127;

}  // namespace

extern "C" int sltsmxi(sltsctx *ctx, sltsmxt *mx) {
  if (ctx == nullptr || mx == nullptr) return -1;
  auto *pm = new (mx->space_sltsmxt) pthread_mutex_t;
  return pthread_mutex_init(pm, nullptr) == 0 ? 0 : -1;
}

extern "C" int sltsmna(sltsctx *ctx, sltsmxt *mx) {
  if (ctx == nullptr || mx == nullptr) return -1;
  return pthread_mutex_lock(sltsmxtpm(mx)) == 0 ? 0 : -1;
}

extern "C" int sltsmnr(sltsctx *ctx, sltsmxt *mx) {
  if (ctx == nullptr || mx == nullptr) return -1;
  return pthread_mutex_unlock(sltsmxtpm(mx)) == 0 ? 0 : -1;
}

extern "C" int sltsmxd(sltsctx *ctx, sltsmxt *mx) {
  if (ctx == nullptr || mx == nullptr) return -1;
  return pthread_mutex_destroy(sltsmxtpm(mx)) == 0 ? 0 : -1;
}

extern "C" void sltstgi(sltsctx *, sltstidr *tid) {
  tid->thr_sltstidr = sltsthword(pthread_self());
  tid->flg_sltstidr = sltstidDefault;
}

// An owner id is read without the lock it records (owner-checked locking
// compares it with the caller's own id before deciding to lock), while the
// owner sets and clears it: each word is read and written whole, atomically.
// A comparison that meets a half-changed id still finds the caller's own id
// only where the caller wrote it itself.
namespace {
uintptr_t sltstword(const uintptr_t *w) {
  return std::atomic_ref<uintptr_t>(*const_cast<uintptr_t *>(w)).load(std::memory_order_relaxed);
}
void sltstsetword(uintptr_t *w, uintptr_t v) {
  std::atomic_ref<uintptr_t>(*w).store(v, std::memory_order_relaxed);
}
}  // namespace

extern "C" void sltstai(sltsctx *, sltstidr *dst, const sltstidr *src) {
  sltstsetword(&dst->thr_sltstidr, sltstword(&src->thr_sltstidr));
  sltstsetword(&dst->flg_sltstidr, sltstword(&src->flg_sltstidr));
}

extern "C" void sltstan(sltsctx *, sltstidr *tid) {
  // A live thread's id always carries sltstidDefault, so the null marker
  // alone makes this id unequal to every thread's.
  sltstsetword(&tid->thr_sltstidr, 0);
  sltstsetword(&tid->flg_sltstidr, sltstidNull);
}

extern "C" int sltsteq(sltsctx *, const sltstidr *a, const sltstidr *b) {
  const uintptr_t fa = sltstword(&a->flg_sltstidr) & 0xFFu, fb = sltstword(&b->flg_sltstidr) & 0xFFu;
  if (fa != fb) return 0;
  if (fa == sltstidNull) return 1;
  return pthread_equal(sltsthfromword(sltstword(&a->thr_sltstidr)),
                       sltsthfromword(sltstword(&b->thr_sltstidr))) != 0;
}

extern "C" void sltstgh(sltsctx *, sltsthnd *hnd) {
  *hnd = sltsthword(pthread_self());
}

extern "C" int sltstsetp(sltsctx *ctx, sltsthnd hnd, int32_t priority) {
  if (ctx == nullptr) return -1;
  pthread_t th = sltsthfromword(hnd);
  int policy = 0;
  sched_param param{};
  if (pthread_getschedparam(th, &policy, &param) != 0) return -1;
  const int lo = sched_get_priority_min(policy);
  const int hi = sched_get_priority_max(policy);
  if (lo < 0 || hi < lo) return -1;
  if (priority < 0) priority = 0;
  if (priority > sltsprimax) priority = sltsprimax;
  // The caller's 0..127 scale laid linearly over the policy's range; under
  // the default time-sharing policy that range is the single value 0.
  param.sched_priority = lo + static_cast<int>(
      (static_cast<int64_t>(hi - lo) * priority) / sltsprimax);
  return pthread_setschedparam(th, policy, &param) == 0 ? 0 : -1;
}

extern "C" int sltstspawn(sltsctx *ctx, sltsstart start, void *arg,
                          sltstidr *tid, sltsthnd *hnd, size_t stack_size,
                          int32_t detach) {
  if (ctx == nullptr || start == nullptr) return -1;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return -1;
  int rc = 0;
  if (stack_size != 0) rc = pthread_attr_setstacksize(&attr, stack_size);
  if (rc == 0) {
    rc = pthread_attr_setdetachstate(
        &attr, detach ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
  }
  pthread_t th{};
  if (rc == 0) rc = pthread_create(&th, &attr, start, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    errno = rc;  // the pthread calls return their error instead of setting it
    return -1;
  }
  if (tid != nullptr) {
    tid->thr_sltstidr = sltsthword(th);
    tid->flg_sltstidr = sltstidDefault;
  }
  if (hnd != nullptr) *hnd = sltsthword(th);
  return 0;
}
