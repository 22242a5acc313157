// Network hash tables: growth, replacement, deletion inside probe chains and
// iteration, checked against a plain map.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/os/os_alloc.h"
#include "network/common/hash/hash_table.h"

namespace {

struct Table {
  nlhth* t;
  explicit Table(nlhthhash h = nullptr, nlhtheq e = nullptr) : t(nlhthnew(h, e)) {}
  ~Table() { nlhthfre(t); }
};

void* put(nlhth* t, const std::string& k, void* v) {
  return nlhthput(t, k.data(), k.size(), v);
}
void* get(nlhth* t, const std::string& k) { return nlhthget(t, k.data(), k.size()); }
void* del(nlhth* t, const std::string& k) { return nlhthdel(t, k.data(), k.size()); }

// Every key hashes alike: all entries share one probe chain.
uint32_t same_hash(const void*, size_t) { return 5; }

TEST(HashTable, DefaultFunctions) {
  EXPECT_EQ(nlhthskey("", 0), 0u);
  EXPECT_EQ(nlhthskey("\x01\x02", 2), 8u * 1 + 2);
  // Bytes count unsigned and the sum wraps at 32 bits.
  EXPECT_EQ(nlhthskey("\xff", 1), 255u);
  EXPECT_EQ(nlhthskey("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 12),
            [] {
              uint32_t h = 0;
              for (int i = 0; i < 12; i++) h = h * 8 + 255;
              return h;
            }());
  EXPECT_EQ(nlhthteq("ab", 2, "ab", 2), 1);
  EXPECT_EQ(nlhthteq("ab", 2, "abc", 2), 1);
  EXPECT_EQ(nlhthteq("ab", 2, "abc", 3), 0);
  EXPECT_EQ(nlhthteq("ab", 2, "aB", 2), 0);
}

TEST(HashTable, NullArgumentsAndEmptyTable) {
  EXPECT_EQ(nlhthsize(nullptr), 0u);
  nlhthfre(nullptr);
  int v = 0;
  EXPECT_EQ(nlhthput(nullptr, "a", 1, &v), nullptr);
  Table tb;
  ASSERT_NE(tb.t, nullptr);
  EXPECT_EQ(nlhthput(tb.t, nullptr, 1, &v), nullptr);
  EXPECT_EQ(get(tb.t, "missing"), nullptr);
  EXPECT_EQ(del(tb.t, "missing"), nullptr);
  uint32_t cursor = 0;
  EXPECT_EQ(nlhthseq(tb.t, &cursor), nullptr);
  EXPECT_EQ(nlhthsize(tb.t), 0u);
}

TEST(HashTable, ReplacingAKeyKeepsTheCount) {
  Table tb;
  int a = 1, b = 2;
  std::string k1 = "HOST", k2 = "HOST";
  EXPECT_EQ(put(tb.t, k1, &a), &a);
  EXPECT_EQ(put(tb.t, k2, &b), &b);
  EXPECT_EQ(nlhthsize(tb.t), 1u);
  EXPECT_EQ(get(tb.t, "HOST"), &b);
  EXPECT_EQ(del(tb.t, "HOST"), &b);
  EXPECT_EQ(nlhthsize(tb.t), 0u);
  EXPECT_EQ(get(tb.t, "HOST"), nullptr);
}

TEST(HashTable, DeletingInsideAProbeChainKeepsLaterEntries) {
  // With the default hash these three keys share home slot 1: "\x01"
  // (1), "\x81" (129) and "\x10\x01" (16 * 8 + 1 = 129).
  const std::string a("\x01", 1), b("\x81", 1), c("\x10\x01", 2);
  for (const auto& gone : {a, b}) {
    Table tb;
    int va = 1, vb = 2, vc = 3;
    put(tb.t, a, &va);
    put(tb.t, b, &vb);
    put(tb.t, c, &vc);
    del(tb.t, gone);
    EXPECT_EQ(nlhthsize(tb.t), 2u);
    EXPECT_EQ(get(tb.t, gone), nullptr);
    EXPECT_EQ(get(tb.t, a), gone == a ? nullptr : &va);
    EXPECT_EQ(get(tb.t, b), gone == b ? nullptr : &vb);
    EXPECT_EQ(get(tb.t, c), &vc);
  }
}

TEST(HashTable, SixtyFourthEntryDoublesAndAFailedDoublingUndoesIt) {
  Table tb(same_hash);
  std::vector<std::string> keys;
  std::vector<int> vals(200);
  for (int i = 0; i < 200; i++) keys.push_back("key" + std::to_string(i));
  for (int i = 0; i < 63; i++) ASSERT_EQ(put(tb.t, keys[i], &vals[i]), &vals[i]);
  // The 64th makes the 128 slots half full: the doubling fails, the entry
  // is taken out again and the rest is untouched.
  slallocfailnth(1);
  EXPECT_EQ(put(tb.t, keys[63], &vals[63]), nullptr);
  slallocfailnth(0);
  EXPECT_EQ(nlhthsize(tb.t), 63u);
  EXPECT_EQ(get(tb.t, keys[63]), nullptr);
  for (int i = 0; i < 63; i++) EXPECT_EQ(get(tb.t, keys[i]), &vals[i]) << i;
  // Now it grows, and keeps growing: every entry stays reachable.
  for (int i = 63; i < 200; i++) ASSERT_EQ(put(tb.t, keys[i], &vals[i]), &vals[i]) << i;
  EXPECT_EQ(nlhthsize(tb.t), 200u);
  for (int i = 0; i < 200; i++) EXPECT_EQ(get(tb.t, keys[i]), &vals[i]) << i;
}

TEST(HashTable, CreationFailsCleanlyWhenMemoryIsShort) {
  for (uint32_t n : {1u, 2u}) {
    slallocfailnth(n);
    EXPECT_EQ(nlhthnew(nullptr, nullptr), nullptr) << n;
    slallocfailnth(0);
  }
}

// Random puts and deletes, with few home slots so chains are long, agree
// with a map; iteration visits each value once.
TEST(HashTable, AgreesWithAMapUnderRandomEdits) {
  auto three_homes = [](const void* k, size_t l) -> uint32_t {
    return l == 0 ? 0 : static_cast<const unsigned char*>(k)[l - 1] % 3;
  };
  Table tb(three_homes);
  std::mt19937 rng(30);
  std::vector<std::string> keys;
  for (int i = 0; i < 300; i++) keys.push_back("k" + std::to_string(i));
  std::vector<int> vals(300);
  std::map<int, bool> model;
  for (int step = 0; step < 20000; step++) {
    int i = static_cast<int>(rng() % 300);
    if (rng() % 3 == 0) {
      void* want = model.count(i) ? &vals[i] : nullptr;
      ASSERT_EQ(del(tb.t, keys[i]), want) << step;
      model.erase(i);
    } else {
      ASSERT_EQ(put(tb.t, keys[i], &vals[i]), &vals[i]) << step;
      model[i] = true;
    }
    ASSERT_EQ(nlhthsize(tb.t), model.size());
  }
  for (int i = 0; i < 300; i++)
    EXPECT_EQ(get(tb.t, keys[i]), model.count(i) ? &vals[i] : nullptr) << i;
  std::map<void*, int> seen;
  uint32_t cursor = 0;
  while (void* v = nlhthseq(tb.t, &cursor)) seen[v]++;
  EXPECT_EQ(seen.size(), model.size());
  for (const auto& [v, n] : seen) EXPECT_EQ(n, 1);
}

}  // namespace
