// Lookups inside a linguistic-sort object built here: key blocks, the 16-bit
// blocks, expansions, contractions and special-case entries, and the check
// a loaded sort object must pass.
#include <gtest/gtest.h>

#include "nls/boot/nls_bytes.h"
#include "nls/boot/nls_objects.h"
#include "nls/boot/object_validation.h"

namespace {

using bytes = std::vector<uint8_t>;

// A sort object: expansions of U+00E6, a contraction "ch", two special
// upper-case entries, primary blocks for the high bytes 0x00, 0x01, 0x03,
// 0x04 and 0x05, one secondary block and one 16-bit block.
class SortObject : public ::testing::Test {
 protected:
  void SetUp() override {
    obj.assign(LXSORT_DATA, 0);
    lxwr2(obj.data() + 0, 0x5A5A);
    lxwr2(obj.data() + 0x08, LXOT_SORT);
    lxwr2(obj.data() + 0x64, 7);
    list(LXSORT_OFF_NEXP, {{0xE6, 0x00, 10, 1, 20, 2}});
    list(LXSORT_OFF_NCON, {{'c', 0, 'h', 0, 30, 3}});
    list(LXSORT_OFF_NSUP, {{0xDF, 0, 0, 0, 'S', 0, 'S', 0, 1, 2},
                           {0x49, 0x01, 'n', 0, 0xBC, 0x02, 'N', 0, 2, 2}});
    blocks(LXSORT_OFF_NPRI, {0x00, 0x01, 0x03, 0x04, 0x05}, 1);
    blocks(LXSORT_OFF_NSEC, {0x00}, 1);
    blocks(LXSORT_OFF_NBLK, {0x00}, 2);
    lxwr2(obj.data() + 0x0c, static_cast<unsigned>(obj.size()));
  }

  void list(unsigned count_at, const std::vector<bytes>& entries) {
    lxwr2(obj.data() + count_at, static_cast<unsigned>(entries.size()));
    lxwr2(obj.data() + count_at + LXSORT_DIR_STEP, static_cast<unsigned>(obj.size() - LXSORT_DATA));
    for (const bytes& e : entries) obj.insert(obj.end(), e.begin(), e.end());
  }

  // Blocks whose pages give weight (high byte + low byte) for every code
  // point of their high byte; width 2 makes 16-bit pages of cp + 1.
  void blocks(unsigned count_at, const bytes& highs, unsigned width) {
    size_t start = obj.size();
    lxwr2(obj.data() + count_at, static_cast<unsigned>(highs.size()));
    lxwr2(obj.data() + count_at + LXSORT_DIR_STEP, static_cast<unsigned>(start - LXSORT_DATA));
    obj.resize(start + LXSORT_BLK_SIZE * highs.size());
    for (size_t i = 0; i < highs.size(); ++i) {
      uint8_t* b = obj.data() + start + LXSORT_BLK_SIZE * i;
      b[0] = highs[i];
      lxwr2(b + 2, static_cast<unsigned>(obj.size() - start));
      obj.resize(obj.size() + 256 * width);
      for (unsigned lo = 0; lo < 256; ++lo) {
        uint8_t* page = obj.data() + obj.size() - 256 * width;
        if (width == 1) page[lo] = static_cast<uint8_t>(highs[i] + lo);
        if (width == 2) lxwr2(page + 2 * lo, (highs[i] << 8 | lo) + 1);
      }
    }
  }

  const uint8_t* primary(uint16_t* n) {
    *n = lxrd2(obj.data() + LXSORT_OFF_NPRI);
    return obj.data() + LXSORT_DATA + lxrd2(obj.data() + LXSORT_OFF_NPRI + LXSORT_DIR_STEP);
  }

  bytes obj;
};

TEST_F(SortObject, KeyBlocksFoundFirstLastAndByBisection) {
  uint16_t n = 0;
  const uint8_t* blocks = primary(&n);
  ASSERT_EQ(n, 5);
  struct {
    uint16_t cp;
    uint8_t weight;
  } cases[] = {{0x0041, 0x41}, {0x0510, 0x15}, {0x0102, 0x03}, {0x0301, 0x04}, {0x0420, 0x24},
               {0x0241, 0},    {0x0600, 0},    {0xFF00, 0}};
  for (const auto& c : cases) EXPECT_EQ(lxligkey(blocks, n, c.cp), c.weight) << std::hex << c.cp;
  EXPECT_EQ(lxligkey(blocks, 0, 0x41), 0);
  EXPECT_EQ(lxligbl(obj.data(), 0x0041), 0x0042);
  EXPECT_EQ(lxligbl(obj.data(), 0x0141), 0x0141);
}

TEST_F(SortObject, ExpansionsContractionsAndSpecialEntries) {
  const uint8_t* e = lxligss(obj.data(), 0xE6);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e[2], 10);
  EXPECT_EQ(lxligss(obj.data(), 0xE5), nullptr);
  EXPECT_NE(lxligcs(obj.data(), 'c', 'h'), nullptr);
  EXPECT_EQ(lxligcs(obj.data(), 'c', 'k'), nullptr);
  // One-character entries match whatever follows; two-character entries
  // need their following character.
  EXPECT_NE(lxligsu(obj.data(), 0xDF, 'x'), nullptr);
  EXPECT_NE(lxligsu(obj.data(), 0x149, 'n'), nullptr);
  EXPECT_EQ(lxligsu(obj.data(), 0x149, 'm'), nullptr);
  EXPECT_EQ(lxligsu(obj.data(), 0x20, 0), nullptr);  // stops at the first larger code point
  EXPECT_EQ(lxligsl(obj.data(), 0xDF, 0), nullptr);  // empty list
  EXPECT_EQ(lxligsbl(obj.data(), 0xDF, 0), nullptr);
}

TEST_F(SortObject, WeightsOfOneCharacter) {
  uint8_t p[2] = {}, s[2] = {};
  EXPECT_EQ(lxphlc(p, s, 0xE6, 0, obj.data()), 0);
  EXPECT_EQ(p[0], 10);
  EXPECT_EQ(s[0], 1);
  EXPECT_EQ(p[1], 20);
  EXPECT_EQ(s[1], 2);
  EXPECT_EQ(lxphlc(p, s, 'c', 'h', obj.data()), 1);
  EXPECT_EQ(p[0], 30);
  EXPECT_EQ(s[0], 3);
  EXPECT_EQ(lxphlc(p, s, 'c', 'a', obj.data()), 0);
  EXPECT_EQ(p[0], 'c');
  EXPECT_EQ(s[0], 'c');
  EXPECT_EQ(lxphlc(p, s, 0x0141, 0, obj.data()), 0);
  EXPECT_EQ(p[0], 0x42);
  EXPECT_EQ(s[0], 0);  // no secondary block for 0x01
}

TEST_F(SortObject, LoadedSortObjectsMustKeepTheirTablesInside) {
  const uint16_t size = static_cast<uint16_t>(obj.size());
  EXPECT_TRUE(lxdvobj(obj.data(), LXOT_SORT, size, 7));
  EXPECT_FALSE(lxdvobj(obj.data(), LXOT_SORT, size, 8));
  bytes bad = obj;
  uint16_t n = 0;
  size_t blocks = primary(&n) - obj.data();
  lxwr2(bad.data() + blocks + 2, 0xFF00);  // a page past the end
  EXPECT_FALSE(lxdvobj(bad.data(), LXOT_SORT, size, 7));
  bad = obj;
  lxwr2(bad.data() + LXSORT_OFF_NEXP, 0x4000);  // a count past the end
  EXPECT_FALSE(lxdvobj(bad.data(), LXOT_SORT, size, 7));
}

}  // namespace
