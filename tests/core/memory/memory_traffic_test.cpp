// Seeded random allocate / resize / free traffic on both memory models,
// checked against a shadow model of what every live block must contain.
// Blocks must stay aligned, never overlap, keep their contents across
// resizes, and (standard model) the heap's structure must stay consistent,
// also when the traffic includes frees of blocks that are no longer in use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <random>

#include "core/memory_check.h"
#include "core/memory/memory_fast.h"
#include "core/memory_fixture.h"

namespace {

struct Live {
  size_t size;
  uint8_t seed;
  size_t align;
};

uint8_t pattern(uint8_t seed, size_t i) {
  return static_cast<uint8_t>(seed + i * 31 + (i >> 8));
}

// The pattern taken 256 bytes at a time: bytes 256k to 256k+255 of a block
// seeded s are row (s + k) mod 256 of this table, as 256k * 31 is 0 mod 256.
// fill and first_bad copy and compare whole rows: byte by byte, unoptimised
// and instrumented, they were some 85 % of these tests' processor time.
constexpr size_t kRow = 256;
const uint8_t *pattern_row(size_t shift) {
  static const auto rows = [] {
    auto t = std::make_unique<uint8_t[]>(kRow * kRow);
    for (size_t r = 0; r < kRow; r++)
      for (size_t j = 0; j < kRow; j++)
        t[r * kRow + j] = pattern(static_cast<uint8_t>(r), j);
    return t;
  }();
  return rows.get() + (shift % kRow) * kRow;
}

void fill(void *p, const Live &b) {
  auto *u = static_cast<uint8_t *>(p);
  for (size_t at = 0; at < b.size; at += kRow)
    memcpy(u + at, pattern_row(b.seed + at / kRow), std::min(kRow, b.size - at));
}

// First byte (of n) that differs from the block's pattern, or n.
size_t first_bad(const void *p, const Live &b, size_t n) {
  const auto *u = static_cast<const uint8_t *>(p);
  for (size_t at = 0; at < n; at += kRow) {
    const size_t len = std::min(kRow, n - at);
    const uint8_t *row = pattern_row(b.seed + at / kRow);
    if (memcmp(u + at, row, len) == 0) continue;
    for (size_t j = 0; j < len; j++)
      if (u[at + j] != row[j]) return at + j;
  }
  return n;
}

class Traffic : public MemoryTest {
 protected:
  // Runs `ops` random operations on heap h; checks the structure every
  // `every` operations when the heap is a standard one.
  void run(lmmhp *h, bool standard, uint32_t seed, int ops, int every) {
    std::mt19937 rng(seed);
    auto pick = [&](size_t lo, size_t hi) {
      return std::uniform_int_distribution<size_t>(lo, hi)(rng);
    };
    auto size_of_request = [&]() -> size_t {
      const size_t r = pick(0, 99);
      if (r < 60) return pick(1, 260);      // small classes and their edge
      if (r < 90) return pick(261, 6000);   // bucketed large blocks
      if (r < 98) return pick(6001, 70000); // past the bucket limit
      return pick(70001, 400000);           // beyond a segment
    };
    const size_t pg = lmmopgsz();
    std::map<uint8_t *, Live> live;
    uint8_t *last_freed = nullptr;
    uint8_t next_seed = 1;

    auto verify_all = [&]() {
      uint8_t *end = nullptr;
      for (auto &[p, b] : live) {
        ASSERT_EQ(first_bad(p, b, b.size), b.size) << "block contents changed";
        ASSERT_GE(p, end) << "blocks overlap";
        end = p + b.size;
      }
      if (standard) {
        ASSERT_EQ(lmmt_check(h), "");
      }
    };

    for (int op = 0; op < ops; op++) {
      const size_t what = pick(0, 99);
      if (live.empty() || what < 45) {
        // Allocate (plain, zeroed or page-aligned).
        Live b{size_of_request(), next_seed++, LMM_ALIGN};
        void *p;
        const size_t how = pick(0, 19);
        if (how == 0) {
          b.align = pg;
          p = lmmgvalloc(ctx_, h, b.size, 0);
        } else if (how == 1) {
          p = lmmgcalloc(ctx_, h, 1, b.size, 0);
          ASSERT_NE(p, nullptr);
          const auto *z = static_cast<const uint8_t *>(p);
          ASSERT_EQ(std::find_if(z, z + b.size, [](uint8_t c) { return c != 0; }) - z,
                    static_cast<std::ptrdiff_t>(b.size))
              << "calloc not zeroed";
        } else {
          p = lmmgmalloc(ctx_, h, b.size, 0, __FILE__, __LINE__);
        }
        ASSERT_NE(p, nullptr) << "allocation of " << b.size;
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % b.align, 0u);
        auto *u = static_cast<uint8_t *>(p);
        ASSERT_EQ(live.count(u), 0u) << "address handed out twice";
        fill(u, b);
        live[u] = b;
        last_freed = nullptr;
      } else if (what < 75) {
        // Resize, keeping all, some or (flag bit 0) everything.
        auto it = std::next(live.begin(), static_cast<long>(pick(0, live.size() - 1)));
        uint8_t *p = it->first;
        Live b = it->second;
        const size_t newsize = pick(0, 3) == 0 ? b.size : size_of_request();
        const bool all = pick(0, 4) == 0;
        const size_t keep = pick(0, 2) == 0 ? pick(0, b.size) : b.size;
        const size_t kept = std::min(b.size, all ? newsize : std::min(newsize, keep));
        auto *q = static_cast<uint8_t *>(
            lmmgrealloc(ctx_, h, p, newsize, keep, all ? LMM_FCOPYALL : 0));
        ASSERT_NE(q, nullptr) << "resize to " << newsize;
        ASSERT_EQ(first_bad(q, b, kept), kept) << "resize lost kept bytes";
        if (b.align == pg) {
          ASSERT_EQ(reinterpret_cast<uintptr_t>(q) % pg, 0u);
        }
        ASSERT_EQ(reinterpret_cast<uintptr_t>(q) % LMM_ALIGN, 0u);
        live.erase(it);
        ASSERT_EQ(live.count(q), 0u) << "resize returned a live block";
        b.size = newsize;
        b.seed = next_seed++;
        fill(q, b);
        live[q] = b;
        last_freed = nullptr;
      } else if (standard && last_freed != nullptr && what < 80) {
        // Free again the block just freed: refused, heap untouched.
        const uint32_t before = depth();
        ASSERT_NE(lmmgfree(ctx_, h, last_freed, 0), 0);
        ASSERT_GT(depth(), before);
        ASSERT_EQ(errnum(depth() - before), LMMERR_BADARG);
        clear_errors();
        if (standard) {
          ASSERT_EQ(lmmt_check(h), "");
        }
      } else {
        auto it = std::next(live.begin(), static_cast<long>(pick(0, live.size() - 1)));
        ASSERT_EQ(first_bad(it->first, it->second, it->second.size), it->second.size);
        if (pick(0, 9) == 0) {
          ASSERT_EQ(lmmgrealloc(ctx_, h, it->first, 0, 0, 0), nullptr);
        }
        else
          ASSERT_EQ(lmmgfree(ctx_, h, it->first, 0), 0);
        last_freed = it->first;
        live.erase(it);
      }
      if (op % every == 0) {
        verify_all();
        if (HasFatalFailure()) return;
      }
    }
    verify_all();
    if (HasFatalFailure()) return;
    EXPECT_EQ(depth(), 0u) << "a successful operation recorded an error";
    for (auto &[p, b] : live) ASSERT_EQ(lmmgfree(ctx_, h, p, 0), 0);
    if (standard) {
      EXPECT_EQ(lmmt_check(h), "");
      if (h != root_) {
        EXPECT_EQ(lmmt_segments(h), 0u);
      }
    }
  }
};

TEST_F(Traffic, StandardChildHeap) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    lmmhp *h = child();
    run(h, true, seed, 4000, 50);
    EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
  }
  EXPECT_EQ(lmmt_check(root_), "");
}

TEST_F(Traffic, StandardRootHeap) {
  run(root_, true, 7, 3000, 100);
  EXPECT_EQ(lmmfrthp(ctx_), 0);
  EXPECT_EQ(lmmt_segments(root_), 0u);
}

TEST_F(Traffic, StandardHeapUnderAStandardChild) {
  lmmhp *parent = child();
  lmmhp *h = child(nullptr, parent);
  run(h, true, 11, 3000, 100);
  EXPECT_EQ(lmmt_check(parent), "");
  EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
  EXPECT_EQ(lmmt_segments(parent), 0u);
  EXPECT_EQ(lmmghpfree(ctx_, parent, 0), 0);
}

TEST_F(Traffic, FastHeapUnderAStandardChild) {
  lmmhp *parent = child();
  for (uint32_t seed : {21u, 22u}) {
    SCOPED_TRACE(seed);
    lmmhp *h = child(&lmmfsmfp, parent);
    run(h, false, seed, 3000, 100);
    EXPECT_EQ(lmmt_check(parent), "");
    EXPECT_EQ(lmmghpfree(ctx_, h, 0), 0);
    EXPECT_EQ(lmmt_segments(parent), 0u);
  }
  EXPECT_EQ(lmmghpfree(ctx_, parent, 0), 0);
}

}  // namespace
