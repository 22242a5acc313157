/*
 * These tests check lmxsrx, a sort over raw elements with a caller-supplied comparator and
 * context, and lmxprim, which rounds a size up to a prime. The sort is checked against std::sort
 * on a copy of the keys, and the context pointer carries a counter of comparator calls.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/utils/small_utils.h"

namespace {

struct Item {
  int32_t key;
  char tag[6];  // element size not a power of two
};

// The elements are copied into locals, so the raw pointers need no particular alignment.
// Subtracting two comparisons gives -1, 0 or 1 without the overflow that a.key - b.key could
// cause.
int32_t by_key(void* ctx, const void* x, const void* y) {
  ++*static_cast<int*>(ctx);
  Item a;
  Item b;
  memcpy(&a, x, sizeof a);
  memcpy(&b, y, sizeof b);
  return (a.key > b.key) - (a.key < b.key);
}

TEST(HeapSortTest, SortsAscending) {
  std::mt19937 rng(12345);
  for (size_t count : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 100u, 1001u}) {
    std::vector<Item> items(count);
    std::vector<int32_t> keys;
    for (size_t i = 0; i < count; ++i) {
      // Keys run from -25 to 24, so counts of 100 and 1001 must repeat some.
      items[i].key = static_cast<int32_t>(rng() % 50) - 25;  // with duplicates
      snprintf(items[i].tag, sizeof items[i].tag, "%zu", i % 10000);
      keys.push_back(items[i].key);
    }
    int calls = 0;
    lmxsrx(items.data(), count, sizeof(Item), by_key, &calls);
    std::sort(keys.begin(), keys.end());
    // Only keys are compared, which leaves the order of items with equal keys open.
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(items[i].key, keys[i]) << count << " at " << i;
    if (count < 2) {
      EXPECT_EQ(calls, 0);
    }
  }
}

TEST(HeapSortTest, KeepsEveryElementIntact) {
  // Each tag belongs to its key, so a swap that moved only part of an element would show up as a
  // wrong tag.
  Item items[5] = {{3, "c"}, {1, "a"}, {5, "e"}, {2, "b"}, {4, "d"}};
  int calls = 0;
  lmxsrx(items, 5, sizeof(Item), by_key, &calls);
  const char* tags[] = {"a", "b", "c", "d", "e"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(items[i].key, i + 1);
    EXPECT_STREQ(items[i].tag, tags[i]);
  }
}

// The result is the smallest odd prime not below n, so 2 gives 3, and 0 means that none fits in 32
// bits. Squares such as 25 and 121 catch a divisor search that stops short of the square root.
TEST(PrimeSizeTest, Table) {
  struct Case {
    uint32_t n;
    uint32_t prime;
  } cases[] = {
      {0, 3},         {1, 3},           {2, 3},           {3, 3},
      {4, 5},         {8, 11},          {9, 11},          {13, 13},
      {24, 29},       {25, 29},         {121, 127},       {1000, 1009},
      {65536, 65537}, {4294967291u, 4294967291u},          {4294967290u, 4294967291u},
      {4294967292u, 0}, {UINT32_MAX, 0},  // no 32-bit prime above
  };
  for (const Case& c : cases) EXPECT_EQ(lmxprim(c.n), c.prime) << c.n;
}

}  // namespace
