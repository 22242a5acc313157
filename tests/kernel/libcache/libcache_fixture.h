// A host for the library cache's tests: a generic context with a process
// heap and a shared heap (with an LRU record, so that the heap manager can
// reclaim unpinned heaps), the whole-cache and load-lock latch words, a
// client record in the service vector, and latch operations that record
// every call (installed on demand; by default the latch slots are empty,
// as in the client).
#ifndef MORVEX_TESTS_KERNEL_LIBCACHE_FIXTURE_H
#define MORVEX_TESTS_KERNEL_LIBCACHE_FIXTURE_H

#include <stddef.h>

#include <string>
#include <vector>

#include "kernel/kernel_fixture.h"
#include "kernel/libcache/frame_heaps.h"
#include "kernel/libcache/libcache.h"

namespace libcachetest {

// The pin whose link field l is.
inline kglpn* pin_at(kgglk* l) {
  return reinterpret_cast<kglpn*>(reinterpret_cast<char*>(l) - offsetof(kglpn, kglpnlnk));
}

// One call of a latch slot.
struct LatchCall {
  std::string op;    // "get", "free", "wget", "wfree", "get2", "init", "dump"
  void* latch;       // the latch (for get2: the wanted one; for init: the latch)
  uintptr_t number;  // get: the latch number; get2: the held latch; init: the parent
  uintptr_t* loc;    // location word
  std::string text;  // the text of whole-cache and second-latch calls
};

inline std::vector<LatchCall>* calls = nullptr;

inline void latch_get(kgsmp*, void* latch, int32_t mode, void* number, uintptr_t* loc) {
  EXPECT_EQ(mode, 1);
  calls->push_back({"get", latch, reinterpret_cast<uintptr_t>(number), loc, ""});
}
inline void latch_free(kgsmp*, void* latch) { calls->push_back({"free", latch, 0, nullptr, ""}); }
inline void whole_get(kgsmp*, void* latch, const char* text, int32_t mode, uintptr_t* loc) {
  EXPECT_EQ(mode, 0);
  calls->push_back({"wget", latch, 0, loc, text});
}
inline void whole_free(kgsmp*, void* latch, const char* text) { calls->push_back({"wfree", latch, 0, nullptr, text}); }
inline void latch_get2(kgsmp*, void* held, void* wanted, const char* text, int32_t mode, uintptr_t* loc) {
  EXPECT_EQ(mode, 0);
  calls->push_back({"get2", wanted, reinterpret_cast<uintptr_t>(held), loc, text});
}
inline void latch_init(kgsmp*, void* parent, void* latch) {
  calls->push_back({"init", latch, reinterpret_cast<uintptr_t>(parent), nullptr, ""});
}
inline void dump_request(kgsmp*, int32_t level) { calls->push_back({"dump", nullptr, static_cast<uintptr_t>(level), nullptr, ""}); }

// The client's event for pool comments and heap protection.
constexpr intptr_t kClientEvent = 10999;
constexpr intptr_t kLatchSize = 24;

class LibCacheTest : public kerneltest::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    calls = &seen_calls;
    ASSERT_EQ(kpummini(ctx, shared_top.get(), nullptr, nullptr, "shared heap"), 0);
    uint32_t sw2 = 0;
    ASSERT_EQ(kpummini(ctx, top.get(), &sw2, nullptr, "process heap"), 0);
    ctx->kgsfpt = &vec;
    ctx->kgsdtf = &sw;
    ctx->kgsmpg = top.get();
    shared->kgsmsg = shared_top.get();
    kghlru(ctx, shared_top.get(), &lru);
    shared->kgllat = &whole_latch;
    shared->kglllt = &load_latch;
    vec.kgsfvslt[KGSF_DUMP].kgsfvdmp = dump_request;
    vec.kgsfvslt[KGSF_LATSIZE].kgsfvnum = kLatchSize;
    client.kglsfprt = kClientEvent;
    kglsfput(&vec, &client);
  }
  void TearDown() override {
    kghfrh(ctx, top.get());
    kghfrh(ctx, shared_top.get());
    calls = nullptr;
    KernelTest::TearDown();
  }

  // Installs the recording latch operations (slots 9, 10, 25, 26, 29, 43).
  void host_latches() {
    vec.kgsfvslt[KGSF_LATGET].kgsfvlgt = latch_get;
    vec.kgsfvslt[KGSF_LATFRE].kgsfvlfr = latch_free;
    vec.kgsfvslt[KGSF_WLATGET].kgsfvwlg = whole_get;
    vec.kgsfvslt[KGSF_WLATFRE].kgsfvwlf = whole_free;
    vec.kgsfvslt[KGSF_LAT2GET].kgsfvl2g = latch_get2;
    vec.kgsfvslt[KGSF_LATINI].kgsfvlin = latch_init;
  }
  // Puts the client record into the vector again after a change.
  void update_client() { kglsfput(&vec, &client); }

  // Starts the cache and this process's latch table.
  void start(int32_t latches, uint32_t index) {
    ASSERT_EQ(kerneltest::protect(ctx, [&] {
                kglsgi(ctx, latches, index);
                kglpgi(ctx);
              }),
              0);
    sg = kglsgp(ctx);
  }

  // The internal error code of block, or 0 when it completed.
  template <typename Block>
  int32_t raised(Block&& block) {
    return kerneltest::protect(ctx, block) == 0 ? 0 : code();
  }

  size_t count(const std::string& op) const {
    size_t n = 0;
    for (const auto& c : seen_calls) n += c.op == op;
    return n;
  }

  std::vector<LatchCall> seen_calls;
  kerneltest::HeapMem shared_top{KPUMM_BUCKETS};
  kerneltest::HeapMem top{KPUMM_BUCKETS};
  kghlu lru{};
  alignas(16) char whole_latch[kLatchSize] = {};
  alignas(16) char load_latch[kLatchSize] = {};
  kglsf client{};
  kglsg* sg = nullptr;
};

// A handle with its name in test memory: the handle, the name header, and
// room for the stored text.
struct NamedHandle {
  explicit NamedHandle(size_t room = 256)
      : mem(static_cast<unsigned char*>(aligned_alloc(16, KGLHD_ROUND(sizeof(kglhd) + KGLNA_HDR + room)))) {
    memset(mem, 0, KGLHD_ROUND(sizeof(kglhd) + KGLNA_HDR + room));
    hd()->kglhdnam = reinterpret_cast<kglna*>(mem + sizeof(kglhd));
    kgglkini(&hd()->kglhdlnk);
  }
  ~NamedHandle() { free(mem); }
  NamedHandle(const NamedHandle&) = delete;
  NamedHandle& operator=(const NamedHandle&) = delete;
  kglhd* hd() { return reinterpret_cast<kglhd*>(mem); }
  kglna* na() { return hd()->kglhdnam; }
  unsigned char* mem;
};

}  // namespace libcachetest

#endif  // MORVEX_TESTS_KERNEL_LIBCACHE_FIXTURE_H
