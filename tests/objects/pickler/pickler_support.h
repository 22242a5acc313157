// Plain allocator pairs for the pickler's tests, as a caller without the
// object layer hands them to kopeini and kopdarnew: every block is
// accounted for (what is live, how many were taken and given back, in
// which sizes), and the n-th allocation can be made to fail. Also a
// pickler context over the generated language data.
#ifndef MORVEX_TESTS_OBJECTS_PICKLER_SUPPORT_H
#define MORVEX_TESTS_OBJECTS_PICKLER_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "nls/boot/nls_context.h"
#include "nls/boot/nls_loader.h"
#include "objects/pickler/context/pickler_context.h"
#include "objects/pickler/tds/tds_generator.h"

namespace picklertest {

struct Allocs {
  std::map<void*, size_t> live;   // blocks handed out and not yet freed
  std::vector<size_t> sizes;      // every allocation's size, in order
  size_t frees = 0;
  size_t bad_frees = 0;           // frees of blocks this pair never handed out
  size_t fail_at = 0;             // the allocation (from 1) that returns null; 0: none

  size_t taken() const { return sizes.size(); }
};

inline void* pair_alloc(void* ctx, size_t size) {
  auto* a = static_cast<Allocs*>(ctx);
  a->sizes.push_back(size);
  if (a->fail_at != 0 && a->sizes.size() == a->fail_at) return nullptr;
  void* p = malloc(size != 0 ? size : 1);
  a->live[p] = size;
  return p;
}

inline void pair_free(void* ctx, void* block) {
  auto* a = static_cast<Allocs*>(ctx);
  a->frees++;
  auto it = a->live.find(block);
  if (it == a->live.end()) {
    a->bad_frees++;
    return;
  }
  a->live.erase(it);
  free(block);
}

inline void* pair_realloc(void* ctx, void* block, size_t size) {
  void* p = pair_alloc(ctx, size);
  if (p == nullptr) return nullptr;
  auto* a = static_cast<Allocs*>(ctx);
  if (block != nullptr) {
    const size_t old = a->live[block];
    memcpy(p, block, old < size ? old : size);
    pair_free(ctx, block);
  }
  return p;
}

// The bytes of a TDS as a vector, for comparing.
inline std::vector<uint8_t> bytes_of(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

// A pickler context with separate long-term and scratch pairs, over the
// generated language data.
class PicklerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint32_t status = 0;
    table = lxlinit(nullptr, 0, &status);
    ASSERT_NE(table, nullptr) << "generated language data not found";
    lxinitc(&glo, table, nullptr, 0);
    ctx = make();
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override {
    kopedst(ctx);
    EXPECT_TRUE(lt.live.empty()) << lt.live.size() << " long-term blocks left";
    EXPECT_TRUE(st.live.empty()) << st.live.size() << " scratch blocks left";
    EXPECT_EQ(lt.bad_frees + st.bad_frees, 0u);
    if (table != nullptr) lxdunld(&lxldcbk, table);
  }
  kopectx* make() {
    return kopeini(&lt, pair_alloc, pair_realloc, pair_free, &st, pair_alloc, pair_realloc,
                   pair_free, &glo);
  }

  // An object cell with the given attribute cells, in order.
  uint32_t object(std::initializer_list<uint32_t> attrs) {
    const uint32_t o = koptcadt(ctx);
    for (uint32_t a : attrs) koptadelt(ctx, o, a);
    return o;
  }

  // Generates the TDS of a root cell and returns its bytes (empty when
  // koptsize refused).
  std::vector<uint8_t> generate(uint32_t root) {
    const uint16_t size = koptsize(ctx, root);
    if (size == 0) return {};
    std::vector<uint8_t> out(size);
    koptinit(ctx, out.data());
    return out;
  }

  Allocs lt;
  Allocs st;
  void** table = nullptr;
  lxglo glo{};
  kopectx* ctx = nullptr;
};

}  // namespace picklertest

#endif  // MORVEX_TESTS_OBJECTS_PICKLER_SUPPORT_H
