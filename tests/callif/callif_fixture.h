// Helpers of the handle interface's tests: an environment with an error
// handle, reading back what was recorded, a counting allocator for the
// program's memory callbacks, and the state of a handle's mutex.
#ifndef MORVEX_TESTS_CALLIF_CALLIF_FIXTURE_H
#define MORVEX_TESTS_CALLIF_CALLIF_FIXTURE_H

#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>

#include "callif/attributes/attributes.h"
#include "callif/errors/error_handles.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"

namespace callif {

inline kpdGH *gh(void *h) { return static_cast<kpdGH *>(h); }

// The error number recorded in an environment.
inline int32_t env_error(kpdEnv *env) {
  int32_t code = -77;
  kpugdr(gh(env), 1, nullptr, &code, nullptr, 0, KPU_HTYPE_ENV);
  return code;
}

// The error number and text of an error handle's record; -77 when none.
inline int32_t handle_error(kpdErr *err, std::string *text = nullptr) {
  int32_t code = -77;
  char buf[KPU_ERRBUF_SIZE];
  buf[0] = '\0';
  if (kpugdr(gh(err), 1, nullptr, &code, buf, sizeof buf, KPU_HTYPE_ERROR) != 0) return -77;
  if (text != nullptr) *text = buf;
  return code;
}

// Bytes allocated in the environment's heap (attribute 30).
inline uint32_t env_heap_bytes(kpdEnv *env, kpdErr *err) {
  uint32_t n = 0;
  EXPECT_EQ(kpugattr(env, KPU_HTYPE_ENV, &n, nullptr, 30, err), 0);
  return n;
}

// An environment made with kpuinit and an error handle under it.
struct Env {
  kpdEnv *env = nullptr;
  kpdErr *err = nullptr;
  explicit Env(uint32_t mode = 0) {
    EXPECT_EQ(kpuinit(&env, mode, 0, nullptr, 0), 0);
    kpdGH *e = nullptr;
    EXPECT_EQ(kpughndl(gh(env), &e, KPU_HTYPE_ERROR, 0, nullptr), 0);
    err = reinterpret_cast<kpdErr *>(e);
  }
  ~Env() {
    if (env != nullptr) kpufhndl(gh(env), KPU_HTYPE_ENV);
  }
  Env(const Env &) = delete;
  Env &operator=(const Env &) = delete;
  // A new handle of the type under the environment (or under parent).
  template <typename T = kpdGH>
  T *alloc(uint32_t type, kpdGH *parent = nullptr) {
    kpdGH *h = nullptr;
    EXPECT_EQ(kpughndl(parent != nullptr ? parent : gh(env), &h, type, 0, nullptr), 0) << "type " << type;
    return reinterpret_cast<T *>(h);
  }
  template <typename T = void>
  T *desc(uint32_t type, kpdGH *parent = nullptr) {
    void *d = nullptr;
    EXPECT_EQ(kpugdesc(parent != nullptr ? parent : gh(env), &d, type, 0, nullptr), 0) << "type " << type;
    return static_cast<T *>(d);
  }
  int32_t error() { return handle_error(err); }
};

// The program memory callbacks of the tests: each block lies 16 bytes into
// a system block, so that a block handed to the system allocator instead
// of back here is caught by AddressSanitizer. Counts what is live; the
// allocation numbered fail_at (1 = the next one) fails once.
struct Counting {
  static inline std::atomic<long> live{0};
  static inline std::atomic<long> calls{0};
  static inline std::atomic<long> frees{0};
  static inline std::atomic<long> fail_at{0};
  static void *alloc(void *ctx, size_t size) {
    EXPECT_EQ(ctx, &live);
    const long n = ++calls;
    if (fail_at != 0 && n == fail_at) return nullptr;
    char *p = static_cast<char *>(malloc(size + 16));
    if (p == nullptr) return nullptr;
    ++live;
    return p + 16;
  }
  static void release(void *ctx, void *mem) {
    EXPECT_EQ(ctx, &live);
    if (mem == nullptr) return;
    --live;
    ++frees;
    free(static_cast<char *>(mem) - 16);
  }
  static void *realloc_(void *ctx, void *mem, size_t size) {
    EXPECT_EQ(ctx, &live);
    if (mem == nullptr) return alloc(ctx, size);
    char *p = static_cast<char *>(::realloc(static_cast<char *>(mem) - 16, size + 16));
    return p != nullptr ? p + 16 : nullptr;
  }
  static void *context() { return &live; }
};

// The POSIX mutex inside a handle's mutex record.
inline pthread_mutex_t *posix_mutex(sltsmxt *mx) { return reinterpret_cast<pthread_mutex_t *>(mx->space_sltsmxt); }

// True when nobody holds the mutex of a handle: no owner, no count, and
// the mutex can be taken.
inline bool lock_free(sltsmxt *mx, int16_t ctr, const sltstidr &tid) {
  if (ctr != 0 || tid.flg_sltstidr != sltstidNull) return false;
  if (pthread_mutex_trylock(posix_mutex(mx)) != 0) return false;
  pthread_mutex_unlock(posix_mutex(mx));
  return true;
}

inline bool handle_unlocked(kpdGH *h) {
  auto *m = reinterpret_cast<kpdGHM *>(h);
  return lock_free(&m->mutex_kpdGHM, m->mxctr_kpdGHM, m->tid_kpdGHM);
}

}  // namespace callif

#endif  // MORVEX_TESTS_CALLIF_CALLIF_FIXTURE_H
