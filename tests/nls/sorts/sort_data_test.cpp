// The linguistic-sort objects of the generated language data: found by
// name, loaded and validated, with the tables each sort needs.
#include <gtest/gtest.h>

#include "nls/language_data_fixture.h"
#include "nls/boot/nls_bytes.h"
#include "nls/boot/nls_objects.h"

namespace {

// Checks the linguistic-sort objects directly in the loaded data, without comparing strings. Each
// test finds a sort's index by name with lxpsget, loads the object with lxdgetobj, and then reads
// its header or passes it to the lookup functions. The fixture's table and ctx serve all of these
// lookups.
class SortData : public nlsdata::LanguageData {};

TEST_F(SortData, EverySortLoadsWithItsTables) {
  struct {
    const char* name;
    uint16_t id;
    uint8_t flags;
    bool secondary;
  } cases[] = {
      {"WEST_EUROPEAN", 1, 0x01, true},       {"GERMAN", 2, 0x05, false},
      {"SPANISH_TRADITIONAL", 3, 0x03, false}, {"DUTCH", 4, 0x0D, false},
      {"THAI_DICTIONARY", 5, 0x20, false},    {"THAI_TELEPHONE", 6, 0x20, false},
      {"JAPANESE", 7, 0x20, false},           {"CANADIAN_FRENCH", 8, 0x20, false},
      {"MULTILINGUAL", 9, 0x01, true},        {"FRENCH", 10, 0x01, true},
      {"SPANISH", 11, 0x01, true},            {"SWEDISH", 12, 0x01, true},
      {"DANISH", 13, 0x03, true},             {"NORWEGIAN", 14, 0x03, true},
      {"FINNISH", 15, 0x01, true},            {"TURKISH", 16, 0x01, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lxhname2id(LXOBJ_ITEM_SORT, c.name, &ctx), c.id) << c.name;
    int notfound = 1;
    uint16_t index = lxpsget(c.name, strlen(c.name), table, 0, &notfound);
    // The index means something only when the name was found, so the test stops here before
    // loading by it.
    ASSERT_EQ(notfound, 0) << c.name;
    const uint8_t* sort = lxdgetobj(index, LXOT_SORT, &ctx);
    ASSERT_NE(sort, nullptr) << c.name;
    EXPECT_EQ(sort[LXSORT_OFF_FLAGS], c.flags) << c.name;
    EXPECT_EQ(lxrd2(sort + LXSORT_OFF_NSEC) != 0, c.secondary) << c.name;
    // The Thai, Japanese and Canadian French sorts, flags 0x20, carry no primary blocks because
    // their keys come from sort functions.
    EXPECT_EQ(lxrd2(sort + LXSORT_OFF_NPRI) != 0, c.flags != 0x20) << c.name;
  }
}

TEST_F(SortData, WeightsExpansionsAndSpecialEntries) {
  int notfound = 1;
  const uint8_t* german = lxdgetobj(lxpsget("GERMAN", 6, table, 0, &notfound), LXOT_SORT, &ctx);
  ASSERT_NE(german, nullptr);
  uint8_t p[2] = {0, 0}, s[2] = {0, 0};
  // ß weighs as s followed by s.
  EXPECT_EQ(lxphlc(p, s, 0xDF, 0, german), 0);
  uint8_t ps[2] = {0, 0};
  lxphlc(ps, s, 's', 0, german);
  // A lone s fills only slot 0, so both weights of ß are compared with ps[0].
  EXPECT_EQ(p[0], ps[0]);
  EXPECT_EQ(p[1], ps[0]);
  // An entry holds the character, the one that must follow (0 for none), two replacement
  // characters from byte 4, then how many characters are taken and written: here 1 and 2.
  const uint8_t* upper = lxligsu(german, 0xDF, 0);
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(lxrd2(upper + 4), 'S');
  EXPECT_EQ(lxrd2(upper + 6), 'S');
  EXPECT_EQ(upper[8], 1);
  EXPECT_EQ(upper[9], 2);

  // The length is counted by hand, 19 here, and must change with the name.
  const uint8_t* spanish = lxdgetobj(lxpsget("SPANISH_TRADITIONAL", 19, table, 0, &notfound), LXOT_SORT, &ctx);
  ASSERT_NE(spanish, nullptr);
  uint8_t c[2] = {0, 0}, ch[2] = {0, 0}, d[2] = {0, 0};
  lxphlc(c, s, 'c', 'a', spanish);
  EXPECT_EQ(lxphlc(ch, s, 'c', 'h', spanish), 1) << "the contraction takes the h";
  lxphlc(d, s, 'd', 0, spanish);
  // The contraction weighs between its neighbours, which puts cuna before chico before dedo.
  EXPECT_LT(c[0], ch[0]);
  EXPECT_LT(ch[0], d[0]);
  // Characters the order lists nothing for are ignored.
  uint16_t n = lxrd2(spanish + LXSORT_OFF_NPRI);
  // The block offset sits LXSORT_DIR_STEP past its count and is relative to LXSORT_DATA, not to
  // the object's start.
  const uint8_t* blocks = spanish + LXSORT_DATA + lxrd2(spanish + LXSORT_OFF_NPRI + LXSORT_DIR_STEP);
  EXPECT_EQ(lxligkey(blocks, n, '-'), 0);
  EXPECT_EQ(lxligkey(blocks, n, 'a'), lxligkey(blocks, n, 'A'));
}

// Every assigned character of the UCS-2 range has a primary weight in the
// sorts made from the ISO 14651 table, but control characters and combining
// marks; the two-level sorts also weigh punctuation.
TEST_F(SortData, WeightsCoverTheWholeRange) {
  // GERMAN has no secondary blocks and the other three do, so both outcomes of the punctuation
  // check are exercised.
  for (const char* name : {"WEST_EUROPEAN", "GERMAN", "MULTILINGUAL", "SWEDISH"}) {
    SCOPED_TRACE(name);
    int notfound = 1;
    const uint8_t* sort = lxdgetobj(lxpsget(name, strlen(name), table, 0, &notfound), LXOT_SORT, &ctx);
    ASSERT_NE(sort, nullptr);
    const uint16_t n = lxrd2(sort + LXSORT_OFF_NPRI);
    const uint8_t* blocks = sort + LXSORT_DATA + lxrd2(sort + LXSORT_OFF_NPRI + LXSORT_DIR_STEP);
    for (uint16_t cp : {0x41, 0xE9, 0x416, 0x3C9, 0x5D0, 0x628, 0xE01, 0x3042, 0x4E00, 0x9FA5, 0xAC00, 0xD7A3,
                        0x20AC, 0x24, 0xFF21}) {
      EXPECT_NE(lxligkey(blocks, n, cp), 0) << std::hex << cp;
    }
    EXPECT_EQ(lxligkey(blocks, n, 0x01), 0) << "control characters are ignored";
    EXPECT_EQ(lxligkey(blocks, n, 0x301), 0) << "combining marks are ignored";
    EXPECT_EQ(lxligkey(blocks, n, '-') != 0, lxrd2(sort + LXSORT_OFF_NSEC) != 0) << "punctuation";
  }
}

}  // namespace
