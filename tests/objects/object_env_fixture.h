// A client of the object environment for tests: memory that is counted and
// can be refused from the n-th request on, and output that is kept.
#ifndef MORVEX_TESTS_OBJECTS_OBJECT_ENV_FIXTURE_H
#define MORVEX_TESTS_OBJECTS_OBJECT_ENV_FIXTURE_H

#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "objects/environment/object_environment.h"

namespace objtest {

struct Client {
  int allocs = 0;
  int frees = 0;
  int fail_at = 0;  // 1-based request that is refused, 0 none
  std::string out;
};

inline void* client_alloc(void* c, size_t size) {
  auto* cl = static_cast<Client*>(c);
  if (cl->fail_at != 0 && cl->allocs + 1 >= cl->fail_at) return nullptr;
  cl->allocs++;
  return malloc(size);
}
inline void client_free(void* c, void* p) {
  static_cast<Client*>(c)->frees++;
  free(p);
}

// The n bytes at p.
inline std::vector<uint8_t> bytes_of(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

// The first argument of the newest error, as a number.
inline uintptr_t first_argument(kgsmp* ctx) {
  int kind = -1;
  uintptr_t value = 0;
  return kgegep(ctx, 1, 1, &kind, &value, nullptr) == 1 ? value : 0;
}

// Runs a block; the name of the internal error that ended it, "" when
// none did, and not_internal when another error did.
template <typename F>
std::string internal_name(kgsmp* ctx, F f, const char* not_internal = "") {
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    f();
    kgefrpop(ctx, &fr);
    return "";
  }
  int kind = -1;
  uintptr_t value = 0;
  const uint8_t* text = nullptr;
  std::string name = not_internal;
  if (kgegep(ctx, 1, 1, &kind, &value, &text) == 1 && text != nullptr) {
    name.assign(reinterpret_cast<const char*>(text), value);
  }
  kgeres(ctx);
  return name;
}

// The first argument of the error that ended the last protected block.
inline uintptr_t& last_argument() {
  static uintptr_t value = 0;
  return value;
}

// The second argument of the error that ended the last protected block
// (an internal error's code after its number).
inline uintptr_t& last_code() {
  static uintptr_t value = 0;
  return value;
}

// Runs a protected block; the number of the error that ended it, or 0.
template <typename F>
int32_t protect(kgsmp* ctx, F f) {
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    f();
    kgefrpop(ctx, &fr);
    return 0;
  }
  const int32_t n = kgegec(ctx, 1);
  last_argument() = first_argument(ctx);
  int kind = -1;
  last_code() = kgegep(ctx, 1, 2, &kind, &last_code(), nullptr) == 1 ? last_code() : 0;
  kgeres(ctx);
  return n;
}

// The number internal errors of the object layer are raised under; their
// code is the first argument.
constexpr int32_t kInternalError = 21500;

// Runs a protected block; the code of the internal error that ended it,
// or -1 when it ended otherwise.
template <typename F>
int64_t internal_code(kgsmp* ctx, F f) {
  return protect(ctx, f) == kInternalError ? static_cast<int64_t>(last_argument()) : -1;
}

// A started environment over a counting client.
class ObjectEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kouoini(&env, 0, nullptr, nullptr, &client, client_alloc, client_free, nullptr, buf, &buflen), 0)
        << buf;
    ctx = env->pga_vtuenv;
  }
  void TearDown() override {
    if (env != nullptr) {
      EXPECT_EQ(kouotrm(env, nullptr, nullptr, nullptr), 0);
    }
    EXPECT_EQ(client.allocs, client.frees) << "the environment gives back all it took";
  }
  Client client;
  vtuenv* env = nullptr;
  kgsmp* ctx = nullptr;
  char buf[128] = {};
  uint32_t buflen = sizeof buf;
};

}  // namespace objtest

#endif  // MORVEX_TESTS_OBJECTS_OBJECT_ENV_FIXTURE_H
