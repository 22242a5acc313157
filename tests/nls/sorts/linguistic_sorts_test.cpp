// The linguistic sorts made from the ISO 14651 table: every script weighs
// (Cyrillic and Greek in alphabetical order, symbols and punctuation apart
// from each other), accents and case on the second level, the tailorings of
// the languages (ß, ñ, ch, the Nordic letters after z, the Turkish
// letters), and a randomised check that each sort orders strings
// of many scripts as a total order.
#include <gtest/gtest.h>

#include <random>

#include "nls/sorts/linguistic_compare.h"
#include "nls/text_services_fixture.h"

namespace {

using nlstext::B;
using nlstext::bytes;

class LinguisticSorts : public nlstext::TextServices {
 protected:
  // Checks that the words are in strictly ascending order under lxicmp.
  void ascending(const std::vector<const char*>& words, const lxhnd& h, const char* what) {
    for (size_t i = 0; i < words.size(); ++i) {
      for (size_t j = 0; j < words.size(); ++j) {
        const int32_t r = order(lxicmp, B(words[i]), B(words[j]), h);
        if (i < j) {
          EXPECT_LT(r, 0) << what << ": " << words[i] << " before " << words[j];
        } else if (i > j) {
          EXPECT_GT(r, 0) << what << ": " << words[i] << " after " << words[j];
        } else {
          EXPECT_EQ(r, 0) << what << ": " << words[i];
        }
      }
    }
  }
  int32_t cmp(const char* a, const char* b, const lxhnd& h) { return order(lxicmp, B(a), B(b), h); }
};

const char* const kEverySortOfWeights[] = {"WEST_EUROPEAN", "MULTILINGUAL", "FRENCH",  "SPANISH",  "SWEDISH",
                                          "DANISH",        "NORWEGIAN",    "FINNISH", "TURKISH"};

TEST_F(LinguisticSorts, EveryScriptWeighs) {
  for (const char* sort : kEverySortOfWeights) {
    SCOPED_TRACE(sort);
    const lxhnd h = sorted("UTF8", sort);
    EXPECT_GT(cmp("Москва", "Киев", h), 0);
    EXPECT_LT(cmp("αβγ", "ωψχ", h), 0);
    EXPECT_NE(cmp("€1", "$1", h), 0);
    EXPECT_NE(cmp("a-b", "ab", h), 0);
    ascending({"абв", "ежз", "ёлка", "йод", "мир", "щука", "ъ", "эхо", "юла", "яма"}, h, "Cyrillic");
    ascending({"άλφα", "βήτα", "γάμμα", "δέλτα", "ζήτα", "θήτα", "κάππα", "ξι", "πι", "σίγμα", "ωμέγα"}, h, "Greek");
    ascending({"9", "a", "z", "α", "ω", "а", "я", "א", "ת", "一"}, h, "scripts");
    // Ideographs and Hangul syllables weigh by groups of code-point pages,
    // and inside a group by the low byte of the code point (00 and 01
    // alike: secondary weights start at 1).
    ascending({"丁", "丂", "七", "中", "龥", "각", "갂", "힣"}, h, "ideographs and Hangul");
  }
}

TEST_F(LinguisticSorts, AccentsAndCaseOnTheSecondLevel) {
  const lxhnd multi = sorted("UTF8", "MULTILINGUAL");
  ascending({"a", "A", "á", "Á", "ä", "Ä", "b"}, multi, "letters");
  ascending({"apple", "Apple", "äpple", "Äpple", "apples"}, multi, "words");
  ascending({"cote", "coté", "côte", "côté", "cotz"}, multi, "accents");
  EXPECT_EQ(order(lxicml, B("ÉCOLE"), B("école"), multi), 0) << "lower-cased comparison";
  // The Western European sort weighs no case.
  const lxhnd west = sorted("UTF8", "WEST_EUROPEAN");
  EXPECT_EQ(cmp("Apple", "apple", west), 0);
  EXPECT_LT(cmp("apple", "äpple", west), 0);
}

TEST_F(LinguisticSorts, SharpSAndLigaturesExpand) {
  const lxhnd german = sorted("UTF8", "GERMAN");
  EXPECT_EQ(cmp("straße", "strasse", german), 0);
  EXPECT_LT(cmp("straße", "strasst", german), 0);
  const lxhnd multi = sorted("UTF8", "MULTILINGUAL");
  // ß weighs as ss on the first level and apart from it on the second.
  ascending({"strasse", "straße", "strassen", "straßen", "strast"}, multi, "ß");
  ascending({"ae", "æ", "af"}, multi, "æ");
  ascending({"oe", "œuvre", "of"}, multi, "œ");
}

TEST_F(LinguisticSorts, SpanishChOnlyInTheTraditionalSort) {
  const lxhnd traditional = sorted("UTF8", "SPANISH_TRADITIONAL");
  ascending({"cuna", "chico", "dedo"}, traditional, "traditional");
  ascending({"lupa", "llama", "mano"}, traditional, "traditional ll");
  const lxhnd modern = sorted("UTF8", "SPANISH");
  ascending({"chico", "cuna", "dedo"}, modern, "modern");
  ascending({"llama", "lupa", "mano"}, modern, "modern ll");
  for (const lxhnd* h : {&traditional, &modern}) ascending({"nube", "ñandú", "oso"}, *h, "ñ");
}

TEST_F(LinguisticSorts, NordicLettersFollowZ) {
  const lxhnd swedish = sorted("UTF8", "SWEDISH");
  ascending({"zebra", "åka", "ära", "öga"}, swedish, "Swedish");
  const lxhnd finnish = sorted("UTF8", "FINNISH");
  ascending({"zeta", "åland", "äiti", "öljy"}, finnish, "Finnish");
  for (const char* sort : {"DANISH", "NORWEGIAN"}) {
    const lxhnd h = sorted("UTF8", sort);
    ascending({"zebra", "æble", "øl", "ål"}, h, sort);
    // aa weighs as å.
    EXPECT_GT(cmp("Aalborg", "zebra", h), 0) << sort;
    EXPECT_LT(cmp("Aalborg", "Ålesund", h), 0) << sort;
  }
  // Elsewhere å is an a with a ring.
  ascending({"ab", "åka", "b"}, sorted("UTF8", "MULTILINGUAL"), "multilingual");
}

TEST_F(LinguisticSorts, TurkishLetters) {
  const lxhnd h = sorted("UTF8", "TURKISH");
  ascending({"cam", "çam", "dam"}, h, "ç");
  ascending({"gül", "ğ", "hal"}, h, "ğ");
  ascending({"ılık", "ilik", "jale"}, h, "ı");
  ascending({"son", "şen", "tan"}, h, "ş");
}

// Random strings over many scripts: every pair compares antisymmetrically
// and every sampled triple transitively, equality included.
class SortTotalOrder : public nlstext::TextServices, public ::testing::WithParamInterface<const char*> {};

TEST_P(SortTotalOrder, RandomStringsOfManyScripts) {
  static const char* const pieces[] = {"a",  "A",  "á",  "ä",  "æ",  "ß",  "ss", "ch", "ll", "aa", "å", "ñ",
                                       "ø",  "z",  "ç",  "ı",  "İ",  "-",  " ",  "'",  ".",  "$",  "€", "1",
                                       "9",  "б",  "Ж",  "ё",  "я",  "α",  "Ω",  "ά",  "א",  "ש",  "ب", "ي",
                                       "ก",  "あ", "ア", "一", "龥", "가", "힣", "\u0301", "\u00A0", "ﬁ", "Ⅻ", "①"};
  const lxhnd h = sorted("UTF8", GetParam());
  std::mt19937 rng(20261214);
  std::vector<bytes> words;
  for (int i = 0; i < 120; ++i) {
    std::string w;
    const int n = 1 + static_cast<int>(rng() % 5);
    for (int k = 0; k < n; ++k) w += pieces[rng() % std::size(pieces)];
    words.push_back(B(w.c_str()));
  }
  // A few near copies, so that equal and nearly equal strings meet.
  for (int i = 0; i < 30; ++i) words.push_back(words[rng() % words.size()]);
  const size_t n = words.size();
  std::vector<int> sign(n * n);
  size_t failures = 0;
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      const int32_t r = order(lxicmp, words[i], words[j], h);
      sign[i * n + j] = (r > 0) - (r < 0);
    }
  }
  for (size_t i = 0; i < n && failures < 8; ++i) {
    for (size_t j = 0; j < n; ++j) {
      if (sign[i * n + j] != -sign[j * n + i] && failures++ < 8) {
        ADD_FAILURE() << "not antisymmetric: " << i << ", " << j;
      }
    }
  }
  for (int t = 0; t < 200000 && failures < 8; ++t) {
    const size_t a = rng() % n, b = rng() % n, c = rng() % n;
    const int ab = sign[a * n + b], bc = sign[b * n + c], ac = sign[a * n + c];
    if (ab <= 0 && bc <= 0 && !(ac <= 0 && (ab < 0 || bc < 0 ? ac < 0 : ac == 0))) {
      ADD_FAILURE() << "not transitive: " << a << ", " << b << ", " << c;
      ++failures;
    }
  }
  EXPECT_EQ(failures, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sorts, SortTotalOrder,
                         ::testing::Values("WEST_EUROPEAN", "GERMAN", "SPANISH_TRADITIONAL", "DUTCH", "MULTILINGUAL",
                                           "FRENCH", "SPANISH", "SWEDISH", "DANISH", "NORWEGIAN", "FINNISH",
                                           "TURKISH"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
