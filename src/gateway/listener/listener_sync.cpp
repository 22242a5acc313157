// The listener's thread primitives: threads and mutexes of the library's
// thread services, and events of our own: auto-reset events over a futex
// word, broadcast events over a POSIX condition variable that waits on the
// services' mutex; and two small socket helpers.
#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <string.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "gateway/listener/listener.h"
#include "gateway/sosd/failure_hook.h"

// An auto-reset event is its futex word: 1 while set. A thread that finds
// it clear counts itself among the sleepers before it tests the word again
// and sleeps on it, and a set wakes one sleeper only when there is one;
// both sides' steps are sequentially consistent, so a set either is seen by
// the test or finds the sleeper counted. A set and a wait cost one system
// call each at most: over a condition variable the woken waiter also took
// the mutex back in a state that made its release a further wake-up call,
// twice for every request handed over. The broadcast form keeps its
// condition variable and mutex.
struct swwwcevent {
  pthread_cond_t cond;
  swwwcmutex *mutex;
  std::atomic<uint32_t> word{0};
  std::atomic<uint32_t> sleepers{0};
};
// The kernel sleeps on the word's four bytes.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "an event's word is a plain 32-bit futex word");

namespace {

sltsctx *tsctx = nullptr;

// Countdown of the thread-start failure hook; 0 = off.
std::atomic<uint32_t> thread_fail_countdown{0};
// The error of the last thread start the system refused.
std::atomic<int> thread_start_error{0};

// Sleeps while the word is 0, until woken or (with until) the monotonic
// clock reaches until; returns at once when the word is no longer 0.
void futex_sleep(std::atomic<uint32_t> *word, const struct timespec *until) {
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), FUTEX_WAIT_BITSET_PRIVATE, 0u, until,
          nullptr, FUTEX_BITSET_MATCH_ANY);
}

void futex_wake_one(std::atomic<uint32_t> *word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool past(const struct timespec &until) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > until.tv_sec || (now.tv_sec == until.tv_sec && now.tv_nsec >= until.tv_nsec);
}

// The POSIX mutex inside the services' record sits at its start; the record
// keeps it there so that a condition can wait on it.
pthread_mutex_t *posix_mutex(swwwcmutex *m) {
  return std::launder(reinterpret_cast<pthread_mutex_t *>(m->space_sltsmxt));
}

struct ThreadStart {
  swwwcproc function;
  void *argument;
};

void *thread_proc(void *arg) {
  ThreadStart start = *static_cast<ThreadStart *>(arg);
  free(arg);
  return start.function(start.argument);
}

}  // namespace

extern "C" int swwwcsu_Startup(void) {
  sltspin();
  tsctx = sltsini();
  return 1;
}

extern "C" int swwwcsd_Shutdown(void) {
  if (tsctx != nullptr) sltster(tsctx);
  tsctx = nullptr;
  return 1;
}

extern "C" uintptr_t swwwccti_CurrentThreadId(void) {
  sltsctx *ctx = sltsini();
  sltsthnd h = 0;
  sltstgh(ctx, &h);
  sltster(ctx);
  return h;
}

extern "C" int swwwctip_IncreasePriority(void) {
  sltsctx *ctx = sltsini();
  sltsthnd h = 0;
  sltstgh(ctx, &h);
  int rc = sltstsetp(ctx, h, 96);
  sltster(ctx);
  return rc == 0 ? 1 : 0;
}

extern "C" void swwwcfail_FailThreadAt(uint32_t n) { thread_fail_countdown.store(n); }

extern "C" int swwwcte_ThreadStartError(void) { return thread_start_error.load(); }

extern "C" int swwwcct_CreateThread(swwwcproc function, void *argument) {
  if (swwwfhc_FailureHookCall(thread_fail_countdown)) {
    thread_start_error.store(EAGAIN);
    return 0;
  }
  ThreadStart *start = static_cast<ThreadStart *>(malloc(sizeof(ThreadStart)));
  if (start == nullptr) {
    thread_start_error.store(ENOMEM);
    return 0;
  }
  start->function = function;
  start->argument = argument;
  sltsctx *ctx = sltsini();
  sltsthnd h = 0;
  int rc = sltstspawn(ctx, thread_proc, start, nullptr, &h, 0, 1);
  int err = errno;
  sltster(ctx);
  if (rc != 0) {
    thread_start_error.store(err);
    free(start);
    return 0;
  }
  return 1;
}

extern "C" swwwcmutex *swwwccm_CreateMutex(void) {
  swwwcmutex *m = static_cast<swwwcmutex *>(calloc(1, sizeof(swwwcmutex)));
  if (m == nullptr) return nullptr;
  sltsctx *ctx = sltsini();
  int rc = sltsmxi(ctx, m);
  sltster(ctx);
  if (rc != 0) {
    free(m);
    return nullptr;
  }
  return m;
}

extern "C" int swwwcdm_DeleteMutex(swwwcmutex *mutex) {
  if (mutex == nullptr) return 0;
  sltsctx *ctx = sltsini();
  int rc = sltsmxd(ctx, mutex);
  sltster(ctx);
  free(mutex);
  return rc == 0 ? 1 : 0;
}

extern "C" int swwwcam_AcquireMutex(swwwcmutex *mutex) {
  sltsctx *ctx = sltsini();
  sltsmna(ctx, mutex);
  sltster(ctx);
  return 1;
}

extern "C" int swwwcrm_ReleaseMutex(swwwcmutex *mutex) {
  sltsctx *ctx = sltsini();
  sltsmnr(ctx, mutex);
  sltster(ctx);
  return 1;
}

extern "C" swwwcevent *swwwcce_CreateEvent(void) {
  swwwcevent *e = new (std::nothrow) swwwcevent;
  if (e == nullptr) return nullptr;
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  int rc = pthread_cond_init(&e->cond, &attr);
  pthread_condattr_destroy(&attr);
  if (rc != 0) {
    delete e;
    return nullptr;
  }
  e->mutex = swwwccm_CreateMutex();
  if (e->mutex == nullptr) {
    pthread_cond_destroy(&e->cond);
    delete e;
    return nullptr;
  }
  return e;
}

extern "C" int swwwcde_DeleteEvent(swwwcevent *event) {
  if (event == nullptr) return 0;
  pthread_cond_destroy(&event->cond);
  swwwcdm_DeleteMutex(event->mutex);
  delete event;
  return 1;
}

// The event outlives the call: an event is deleted only by its owner once
// no thread can set it any more.
extern "C" int swwwcse_SetEvent(swwwcevent *event) {
  event->word.store(1);
  if (event->sleepers.load() != 0) futex_wake_one(&event->word);
  return 1;
}

extern "C" int swwwcwe_WaitForEvent(swwwcevent *event) {
  if (event->word.exchange(0) != 0) return 1;
  event->sleepers.fetch_add(1);
  while (event->word.exchange(0) == 0) futex_sleep(&event->word, nullptr);
  event->sleepers.fetch_sub(1);
  return 1;
}

extern "C" int swwwcwet_WaitForEventTimed(swwwcevent *event, int32_t milliseconds) {
  if (event->word.exchange(0) != 0) return 1;
  struct timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += milliseconds / 1000;
  until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  event->sleepers.fetch_add(1);
  int got = 0;
  while ((got = event->word.exchange(0) != 0 ? 1 : 0) == 0 && !past(until))
    futex_sleep(&event->word, &until);
  event->sleepers.fetch_sub(1);
  return got;
}

extern "C" int swwwcse_SetBCEvent(swwwcevent *event) {
  swwwcam_AcquireMutex(event->mutex);
  int rc = pthread_cond_broadcast(&event->cond);
  swwwcrm_ReleaseMutex(event->mutex);
  return rc == 0 ? 1 : 0;
}

// One wait: a broadcast that came before it is not seen. Like every
// condition wait it can also return early without a broadcast.
extern "C" int swwwcwe_WaitForBCEvent(swwwcevent *event) {
  swwwcam_AcquireMutex(event->mutex);
  int rc = pthread_cond_wait(&event->cond, posix_mutex(event->mutex));
  swwwcrm_ReleaseMutex(event->mutex);
  return rc == 0 ? 1 : 0;
}

extern "C" int swwwss_SocketStartup(void) { return 1; }

extern "C" int swwwghn_GetHostName(const char *dotted, char *buffer, size_t length) {
  if (dotted == nullptr || buffer == nullptr || length == 0) return 0;
  int part[4];
  char extra;
  if (sscanf(dotted, "%d.%d.%d.%d%c", &part[0], &part[1], &part[2], &part[3], &extra) != 4)
    return 0;
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  uint8_t *bytes = reinterpret_cast<uint8_t *>(&addr.sin_addr.s_addr);
  for (int i = 0; i < 4; ++i) {
    if (part[i] < 0 || part[i] > 255) return 0;
    bytes[i] = static_cast<uint8_t>(part[i]);
  }
  char name[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<struct sockaddr *>(&addr), sizeof addr, name, sizeof name,
                  nullptr, 0, NI_NAMEREQD) != 0)
    return 0;
  snprintf(buffer, length, "%s", name);
  return 1;
}
