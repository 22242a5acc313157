// A generic context as the call interface sets one up, for the tests of the
// kernel services: the error area initialised, a copy of the call
// interface's service vector whose output, event, dump and unwind slots
// report to the test, a switch word that lets event levels through, and the
// heap manager's per-process area. Also a runner of protected blocks and
// heap descriptors in aligned memory.
#ifndef MORVEX_TESTS_KERNEL_KERNEL_FIXTURE_H
#define MORVEX_TESTS_KERNEL_KERNEL_FIXTURE_H

#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "callif/kernel_services/kernel_services.h"
#include "kernel/context/generic_context.h"

namespace kerneltest {

// What the service vector's callbacks saw.
struct Host {
  std::string out;                    // slots 0 to 2
  std::map<int32_t, int32_t> levels;  // event levels that slot 7 answers
  std::vector<int32_t> asked;         // events slot 7 was asked for
  int dumps = 0;                      // slot 8 calls
  std::vector<int32_t> pops;          // slot 207 calls (frame depths)
};

inline Host* host = nullptr;

inline int host_wrf(kgsmp*, const char* format, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, format);
  const int n = vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  host->out += line;
  return n;
}
inline void host_out(kgsmp*, const void* bytes, size_t len) {
  host->out.append(static_cast<const char*>(bytes), len);
}
inline void host_fls(kgsmp*) {}
inline int32_t host_pec(kgsmp*, int32_t event) {
  host->asked.push_back(event);
  auto it = host->levels.find(event);
  return it != host->levels.end() ? it->second : 0;
}
inline void host_dmp(kgsmp*, int32_t) { host->dumps++; }
inline void host_pop(kgsmp*, int32_t depth) { host->pops.push_back(depth); }

// Heap descriptor memory for n buckets, aligned like every heap record.
struct HeapMem {
  explicit HeapMem(int n) : mem(static_cast<unsigned char*>(aligned_alloc(KGH_GRAIN, round(KGHDS_SIZE(n))))) {
    memset(mem, 0, round(KGHDS_SIZE(n)));
  }
  ~HeapMem() { free(mem); }
  HeapMem(const HeapMem&) = delete;
  HeapMem& operator=(const HeapMem&) = delete;
  kghds* get() { return reinterpret_cast<kghds*>(mem); }
  static size_t round(size_t n) { return (n + KGH_GRAIN - 1) / KGH_GRAIN * KGH_GRAIN; }
  unsigned char* mem;
};

// Runs block inside an error frame. Returns 0 when it completed, else the
// value the signal delivered (never 0). Nothing with a destructor may live
// in the block's own frame.
template <typename Block>
int protect(kgsmp* ctx, Block&& block) {
  kgefr fr;
  // Reading the set-jump's value: the tests need the number delivered.
  volatile int rc = slgset(&fr.kgefrjbf);
  if (rc == 0) {
    kgefrpsh(ctx, &fr);
    block();
    kgefrpop(ctx, &fr);
    return 0;
  }
  return rc;
}

class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = &seen;
    vec = kpgsfv;
    vec.kgsfvslt[KGSF_WRF].kgsfvwrf = host_wrf;
    vec.kgsfvslt[KGSF_OUT].kgsfvout = host_out;
    vec.kgsfvslt[KGSF_TRC].kgsfvout = host_out;
    vec.kgsfvslt[KGSF_FLS].kgsfvfls = host_fls;
    vec.kgsfvslt[KGSF_EVENT].kgsfvpec = host_pec;
    ctx = static_cast<kgsmp*>(calloc(1, sizeof(kgsmp)));
    shared = static_cast<kgsms*>(calloc(1, sizeof(kgsms)));
    session = static_cast<kgsmu*>(calloc(1, sizeof(kgsmu)));
    ctx->kgsmsp = shared;
    ctx->kgsmup = session;
    kgefpi(ctx);
    ctx->kgsfpt = &vec;
    sw = 1;
    ctx->kgsdtf = &sw;
    kghinp(ctx, skgmmpsz(), 0, 0);
  }
  void TearDown() override {
    free(session);
    free(shared);
    free(ctx);
    host = nullptr;
  }

  // Sets the heap check level as the event would and starts the heap
  // manager's per-process area again.
  void level(uint32_t lvl) {
    seen.levels[10235] = static_cast<int32_t>(lvl);
    kghinp(ctx, skgmmpsz(), 0, 0);
  }

  // The i-th item of the newest error as a number or a text.
  uintptr_t num_item(int32_t i, int32_t k = 1) {
    int kind = -1;
    uintptr_t value = 0;
    const uint8_t* text = nullptr;
    EXPECT_EQ(kgegep(ctx, k, i, &kind, &value, &text), 1) << "item " << i;
    EXPECT_EQ(kind, KGE_ARG_NUMBER) << "item " << i;
    return value;
  }
  std::string text_item(int32_t i, int32_t k = 1) {
    int kind = -1;
    uintptr_t value = 0;
    const uint8_t* text = nullptr;
    EXPECT_EQ(kgegep(ctx, k, i, &kind, &value, &text), 1) << "item " << i;
    EXPECT_EQ(kind, KGE_ARG_TEXT) << "item " << i;
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text), value) : std::string();
  }
  // The code of the newest internal error (its first item).
  int32_t code() { return static_cast<int32_t>(num_item(1)); }

  Host seen;
  kgsfv vec{};
  kgsmp* ctx = nullptr;
  kgsms* shared = nullptr;
  kgsmu* session = nullptr;
  uint32_t sw = 0;
};

}  // namespace kerneltest

#endif  // MORVEX_TESTS_KERNEL_KERNEL_FIXTURE_H
