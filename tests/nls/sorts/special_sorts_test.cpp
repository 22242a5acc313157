// The special linguistic sorts: the sort-function table, the Thai,
// Japanese and Canadian French keys, and their comparisons reached through
// a handle's sort.
#include <gtest/gtest.h>

#include "nls/sorts/linguistic_compare.h"
#include "nls/sorts/special_sorts.h"
#include "nls/text_services_fixture.h"

namespace {

using nlstext::B;
using nlstext::bytes;
using nlstext::latin1;

class SpecialSorts : public nlstext::TextServices {
 protected:
  // The key of a text, or an empty key with the status kept in `status`.
  bytes key(lxsfkey fn, const bytes& text, const lxhnd& h, uint32_t size) {
    bytes k(size + 1, 0xEE);
    uint32_t n = fn(k.data(), size, text.data(), static_cast<uint32_t>(text.size()), &h, &ctx);
    EXPECT_EQ(k[size], 0xEE) << "key written past its buffer";
    status = ctx.lxgloerr;
    k.resize(n);
    return k;
  }
  uint32_t status = 0;
};

TEST(SortFunctionTable, NumbersSitAtTheirPositions) {
  for (uint16_t pos = 0; pos < LXSF_COUNT; ++pos) {
    const lxsfent* row = lxsfrow(pos);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->lxsfnum, pos + 1);
    // Odd numbers are key functions, even numbers comparison functions.
    EXPECT_EQ(row->lxsfkfn != nullptr, row->lxsfnum % 2 == 1);
    EXPECT_EQ(row->lxsfcfn != nullptr, row->lxsfnum % 2 == 0);
  }
  EXPECT_EQ(lxsftb[LXSF_COUNT].lxsfnum, 0);
  EXPECT_EQ(lxsfrow(LXSF_COUNT), nullptr);
}

TEST_F(SpecialSorts, HandlesKeepThePositionsOfTheirFunctions) {
  struct {
    const char* sort;
    lxsfkey key;
    lxsfcmp compare;
  } cases[] = {{"THAI_DICTIONARY", lxsmdth, lxscdth},
               {"THAI_TELEPHONE", lxsmtth, lxsctth},
               {"JAPANESE", lxsmdja, lxscdja},
               {"CANADIAN_FRENCH", lxsmdcf, lxscdcf}};
  for (const auto& c : cases) {
    lxhnd h = sorted("WE8ISO8859P1", c.sort);
    ASSERT_NE(lxsfrow(h.lxhndclx), nullptr) << c.sort;
    ASSERT_NE(lxsfrow(h.lxhndcmx), nullptr) << c.sort;
    EXPECT_EQ(lxsfrow(h.lxhndclx)->lxsfkfn, c.key) << c.sort;
    EXPECT_EQ(lxsfrow(h.lxhndcmx)->lxsfcfn, c.compare) << c.sort;
  }
}

// The last accent of a word decides first.
TEST_F(SpecialSorts, CanadianFrenchOrdersCoteCoteCoteCote) {
  const char* words[] = {"cote", "côte", "coté", "côté"};
  for (const char* set : {"WE8ISO8859P1", "UTF8"}) {
    lxhnd h = sorted(set, "CANADIAN_FRENCH");
    const bool utf8 = std::string(set) == "UTF8";
    for (size_t i = 0; i < 4; ++i) {
      for (size_t j = 0; j < 4; ++j) {
        bytes a = utf8 ? B(words[i]) : latin1(words[i]);
        bytes b = utf8 ? B(words[j]) : latin1(words[j]);
        int32_t r = order(lxicmp, a, b, h);
        if (i < j) {
          EXPECT_LT(r, 0) << set << ": " << words[i] << " < " << words[j];
        }
        if (i > j) {
          EXPECT_GT(r, 0) << set << ": " << words[i] << " > " << words[j];
        }
        if (i == j) {
          EXPECT_EQ(r, 0) << set << ": " << words[i];
        }
      }
    }
  }
}

TEST_F(SpecialSorts, CanadianFrenchKeyLayout) {
  lxhnd h = sorted("WE8ISO8859P1", "CANADIAN_FRENCH");
  // Primaries; accents from the end; case; a zero byte; (position, weight)
  // of each ignored byte.
  bytes want = {'c', 'o', 't', 'e', 18, 15, 15, 15, 10, 7, 7, 7, 0, 5, 36, 6, 53};
  EXPECT_EQ(key(lxsmdcf, latin1("Coté-'"), h, 17), want);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(ctx.lxglobrd, 6u);
  EXPECT_TRUE(key(lxsmdcf, latin1("Coté-'"), h, 16).empty());
  EXPECT_EQ(status, static_cast<uint32_t>(LXSF_E_ROOM));
  EXPECT_EQ(ctx.lxglobrd, 0u);
}

TEST_F(SpecialSorts, CanadianFrenchCaseAndIgnoredCharacters) {
  lxhnd h = sorted("WE8ISO8859P1", "CANADIAN_FRENCH");
  EXPECT_NE(order(lxicmp, latin1("CÔTE"), latin1("côte"), h), 0);
  EXPECT_EQ(order(lxicml, latin1("CÔTE"), latin1("côte"), h), 0);
  // Punctuation counts only after letters, accents and case.
  EXPECT_LT(order(lxicmp, latin1("co-op"), latin1("coq"), h), 0);
  EXPECT_NE(order(lxicmp, latin1("co-op"), latin1("coop"), h), 0);
}

TEST_F(SpecialSorts, ThaiKeys) {
  lxhnd h = sorted("TH8TISASCII", "THAI_DICTIONARY");
  struct {
    bytes text;
    bytes want;
  } cases[] = {
      // A leading vowel is written after its consonant.
      {{0xE0, 0xA1}, {0xA1, 0xE0, 0x00, 0x00, 0x00}},
      // A leading vowel as the last byte keys as itself.
      {{0xE0}, {0xE0, 0x00, 0x00}},
      // A tone mark goes to the second level, in its consonant's slot.
      {{0xA1, 0xE8}, {0xA1, 0x00, 0xE8, 0x00}},
      // The cancellation and repetition marks weigh 31 and 127.
      {{0xA1, 0xEC, 0xCF}, {0xA1, 31, 127, 0x00, 0x00, 0x00, 0x00}},
  };
  for (lxsfkey fn : {lxsmdth, lxsmtth}) {
    for (const auto& c : cases) {
      EXPECT_EQ(key(fn, c.text, h, static_cast<uint32_t>(2 * c.text.size() + 1)), c.want);
      EXPECT_EQ(status, 0u);
      EXPECT_TRUE(key(fn, c.text, h, static_cast<uint32_t>(2 * c.text.size())).empty());
      EXPECT_EQ(status, static_cast<uint32_t>(LXSF_E_ROOM));
    }
  }
}

TEST_F(SpecialSorts, ThaiOrdersByConsonant) {
  for (const char* sort : {"THAI_DICTIONARY", "THAI_TELEPHONE"}) {
    lxhnd h = sorted("TH8TISASCII", sort);
    // E0 A1 sorts by its consonant A1, before A2 A1, though E0 > A2.
    EXPECT_LT(order(lxicmp, {0xE0, 0xA1}, {0xA2, 0xA1}, h), 0) << sort;
    EXPECT_GT(order(lxicmp, {0xA2, 0xA1}, {0xE0, 0xA1}, h), 0) << sort;
    // Only the shorter length is keyed: the lone vowel E0 follows A2.
    EXPECT_GT(order(lxicmp, {0xE0, 0xA1}, {0xA2}, h), 0) << sort;
    // Equal keys over the shorter length: the shorter text first.
    EXPECT_LT(order(lxicmp, {0xA1}, {0xA1, 0xA1}, h), 0) << sort;
    EXPECT_EQ(order(lxicmp, {0xA1, 0xE8}, {0xA1, 0xE8}, h), 0) << sort;
    EXPECT_EQ(order(lxicml, B("ABC"), B("abc"), h), 0) << sort;
  }
}

TEST_F(SpecialSorts, JapaneseKeys) {
  lxhnd euc = sorted("JA16EUC", "JAPANESE");
  const bytes hiragana_a = {0xA4, 0xA2}, katakana_a = {0xA5, 0xA2};
  // primary 101, a zero byte, voicing, size (normal), script, long vowel
  const bytes want_hiragana = {101, 0, 0x00, 0x80, 0x40, 0x00};
  const bytes want_katakana = {101, 0, 0x00, 0x80, 0x80, 0x00};
  EXPECT_EQ(key(lxsmdja, hiragana_a, euc, 6), want_hiragana);
  EXPECT_EQ(key(lxsmdja, katakana_a, euc, 6), want_katakana);
  EXPECT_TRUE(key(lxsmdja, hiragana_a, euc, 5).empty());
  EXPECT_EQ(status, static_cast<uint32_t>(LXSF_E_ROOM));
  // Kanji do not contribute.
  EXPECT_EQ(key(lxsmdja, {0xB4, 0xC1, 0xA4, 0xA2, 0xB4, 0xC1}, euc, 16), want_hiragana);
  // KA followed by the voicing mark keys as GA.
  EXPECT_EQ(key(lxsmdja, {0xA4, 0xAB, 0xA1, 0xAB}, euc, 16), key(lxsmdja, {0xA4, 0xAC}, euc, 16));
  // A long vowel or voicing mark with no character before it.
  for (const bytes& bad : {bytes{0xA1, 0xBC}, bytes{0xA1, 0xAB}}) {
    EXPECT_TRUE(key(lxsmdja, bad, euc, 16).empty());
    EXPECT_EQ(status, static_cast<uint32_t>(LXSF_E_MALFORMED));
  }
  // The same text in UTF-8 is converted first.
  lxhnd utf8 = sorted("UTF8", "JAPANESE");
  EXPECT_EQ(key(lxsmdja, B("\xE3\x81\x82"), utf8, 8), want_hiragana);
}

TEST_F(SpecialSorts, JapaneseOrdersHiraganaBeforeKatakanaOfOneSyllable) {
  lxhnd h = sorted("JA16EUC", "JAPANESE");
  const bytes a = {0xA4, 0xA2}, katakana_a = {0xA5, 0xA2}, ka = {0xA4, 0xAB};
  EXPECT_LT(order(lxicmp, a, katakana_a, h), 0);
  EXPECT_LT(order(lxicmp, katakana_a, ka, h), 0);
  EXPECT_EQ(order(lxicmp, a, a, h), 0);
  EXPECT_EQ(order(lxicml, B("ABC"), B("abc"), h), 0);
}

TEST_F(SpecialSorts, ComparisonsStopAtTheNul) {
  lxhnd h = sorted("WE8ISO8859P1", "CANADIAN_FRENCH");
  bytes a = {'c', 'o', 't', 'e', 0, 'x'}, b = {'c', 'o', 't', 'e', 0, 'y'};
  EXPECT_EQ(order(lxicmp, a, b, h), 0);
}

}  // namespace
