// Number format masks: compiling, formatting under every kind of element,
// the date and Roman numeral masks, and reading text back.
#include <gtest/gtest.h>

#include <string>

#include "datatypes/number_mask_support.h"

namespace {

using numtest::num;
using numtest::Num;
using numtest::NumberMasks;

// Each mask is compiled and its descriptor compared with the digits left and right of the decimal
// point, the full width and the extent of forced zeros. The width includes room for the sign:
// 9,999,999.99 has 9 digits, 2 commas and a point, which with the sign makes 13. L reserves 10
// places and C reserves 3, so L999 is 14 wide and C999 is 7. An EEEE mask keeps one integer digit
// however many are written, and leaves room for a three-digit exponent.
TEST_F(NumberMasks, Compiles) {
  // The last two columns count zeros that must be shown. In FM990.00 one integer digit is forced,
  // and in FM99.909 the fraction is forced up to its second digit. Without FM the whole fraction
  // is forced, so 9.99EEEE has 2 there.
  struct {
    const char* mask;
    int lhd, rhd, width, zld, ztr;
  } cases[] = {
      {"999", 3, 0, 4, 0, 0},       {"0999", 4, 0, 5, 4, 0},     {"99.90", 2, 2, 6, 0, 2},
      {"FM990.00", 3, 2, 7, 1, 2},  {"fm9.9", 1, 1, 4, 0, 0},    {"FM99.909", 2, 3, 7, 0, 2},
      {"L999", 3, 0, 14, 0, 0},     {"C999", 3, 0, 7, 0, 0},     {"9,999,999.99", 7, 2, 13, 0, 2},
      {"9.99EEEE", 1, 2, 10, 0, 2}, {"999.99EEEE", 1, 2, 10, 0, 2}, {"RN", 0, 0, 15, 0, 0},
      {"fmrn", 0, 0, 15, 0, 0},     {"", 0, 0, 1, 0, 0},         {"99V99", 2, 2, 5, 0, 2},
      {"$99.99PR", 2, 2, 8, 0, 2},  {"S0999", 4, 0, 5, 4, 0},    {"9L99", 1, 2, 14, 0, 2},
      {"999MI", 3, 0, 4, 0, 0},     {"9.95", 1, 2, 5, 0, 2},     {"date", 0, 0, 8, 0, 0},
      {"EDATE", 0, 0, 8, 0, 0},     {"99G999D99", 5, 2, 10, 0, 2}, {"B999", 3, 0, 4, 0, 0},
  };
  for (const auto& c : cases) {
    // The start value -1 is neither result, so the 0 expected below has to come from compile().
    int r = -1;
    const lnxnf nf = compile(c.mask, &american, &r);
    EXPECT_EQ(r, 0) << c.mask;
    EXPECT_NE(nf.lnxnfflg & LNXNF_VALID, 0u) << c.mask;
    EXPECT_EQ(nf.lnxnflhd, c.lhd) << c.mask;
    EXPECT_EQ(nf.lnxnfrhd, c.rhd) << c.mask;
    EXPECT_EQ(nf.lnxnfsiz, c.width) << c.mask;
    EXPECT_EQ(nf.lnxnfzld, c.zld) << c.mask;
    EXPECT_EQ(nf.lnxnfztr, c.ztr) << c.mask;
    // lnxgfs works from the mask text and must give the same width as the compiled descriptor.
    EXPECT_EQ(lnxgfs(c.mask, &american), c.width) << c.mask;
  }
  const lnxnf groups = compile("9,999,999.99", &american);
  // An entry is the number of integer digits to the left of a separator, here 1 and 4, and a 0
  // ends the list. A G separator has a flag bit set in its entry, which keeps it apart from a
  // fixed comma.
  EXPECT_EQ(groups.lnxnfgps[0], 1);
  EXPECT_EQ(groups.lnxnfgps[1], 4);
  EXPECT_EQ(groups.lnxnfgps[2], 0);
  EXPECT_EQ(compile("99G999D99", &american).lnxnfgps[0], 2 | LNXNF_GROUP_G);

  // The whole flag word is compared, so an extra flag fails as well as a lacking one. PAD is
  // present unless the mask has FM. 99V9 counts as having no decimal character, while in 9L99 the
  // currency symbol takes its place and NO_DECIMAL is not set.
  struct {
    const char* mask;
    uint32_t flags;
  } flag_cases[] = {
      {"999MI", LNXNF_MI | LNXNF_NO_DECIMAL | LNXNF_PAD},
      {"$99.99PR", LNXNF_DOLLAR | LNXNF_PR | LNXNF_PERIOD | LNXNF_PAD},
      {"FMB999PT", LNXNF_BLANK_ZERO | LNXNF_PT | LNXNF_NO_DECIMAL},
      {"date", LNXNF_DATE | LNXNF_PAD},
      {"edate", LNXNF_DATE | LNXNF_EDATE | LNXNF_PAD},
      {"9.99EEEE", LNXNF_EEEE | LNXNF_PERIOD | LNXNF_PAD},
      {"S999", LNXNF_S_FIRST | LNXNF_NO_DECIMAL | LNXNF_PAD},
      {"999S", LNXNF_S_LAST | LNXNF_NO_DECIMAL | LNXNF_PAD},
      {"C999", LNXNF_CUR_FIRST | LNXNF_ISO | LNXNF_NO_DECIMAL | LNXNF_PAD},
      {"999LS", LNXNF_CUR_LAST | LNXNF_S_LAST | LNXNF_NO_DECIMAL | LNXNF_PAD},
      {"9L99", LNXNF_CUR_MIDDLE | LNXNF_PAD},
      {"RN", LNXNF_RN | LNXNF_PAD},
      {"rn", LNXNF_RN | LNXNF_RN_LOWER | LNXNF_PAD},
      {"99V9", LNXNF_NO_DECIMAL | LNXNF_PAD},
      {"9.95", LNXNF_FIVE | LNXNF_PERIOD | LNXNF_PAD},
  };
  for (const auto& c : flag_cases) {
    EXPECT_EQ(compile(c.mask, &american).lnxnfflg, c.flags | LNXNF_VALID) << c.mask;
  }
}

TEST_F(NumberMasks, RefusesInvalidMasks) {
  // With the sign, 63 digits give the largest width tried here, 64. One more digit is refused.
  const std::string sixty_three(63, '9'), sixty_four(64, '9');
  EXPECT_EQ(compile(sixty_three, &american).lnxnfsiz, 64);
  for (const std::string& mask :
       {std::string("59"), std::string("9S5"), std::string("9,9D99"), std::string("9G9.99"),
        std::string("9.9.9"), std::string("S999S"), std::string("SS9"), std::string("999MIS"),
        std::string("9EEE"), std::string("$$9"), std::string("$9C"), sixty_four,
        std::string("99FM"), std::string("FMFM9"), std::string(",999"), std::string("9.9,9"),
        std::string("9.99EEEEE"), std::string("9.99EeEE"), std::string("EEEE"),
        std::string("9,9.9EEEE"), std::string("$9.9EEEE"), std::string("B9.9EEEE"),
        std::string("5.95"), std::string("9X"), std::string("9RN"), std::string("99L.9"),
        std::string("9.9L9"), std::string("S9MI"), std::string("L9C"), std::string("BB9")}) {
    // r starts at 0, the success value, so the 1 expected below must come from the refusal.
    int r = 0;
    const lnxnf nf = compile(mask, &american, &r);
    EXPECT_EQ(r, 1) << mask;
    EXPECT_EQ(nf.lnxnfflg & LNXNF_VALID, 0u) << mask;
    EXPECT_EQ(nf.lnxnfsiz, LNXNF_BAD_WIDTH) << mask;
  }
  // An invalid descriptor formats as its width of "#".
  const lnxnf bad = compile("9X", &american);
  // The buffer must hold the 10 characters that an invalid descriptor produces, whatever the value
  // is.
  uint8_t out[16];
  EXPECT_EQ(lnxnft(num("5").b, num("5").len, &bad, out, &american), 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 10), "##########");
}

TEST_F(NumberMasks, Formats) {
  // Values are rounded to the mask before the width is judged: under 9.95, 1.03 becomes 1.05, but
  // 9.98 becomes 10.00, which needs a second integer digit and gives a fill of #. The sign
  // survives rounding to zero, as -0.001 shows. Roman numerals round as well, 3.5 to IV, and fill
  // for 0 and 4000. Date masks take a day number: 2451575 is 30 days after 2451545, so 1 January
  // becomes 31 January.
  struct {
    const char* value;
    const char* mask;
    const char* text;
  } cases[] = {
      {"123.456", "999.99", " 123.46"},
      {"-5", "999MI", "  5-"},
      {"5", "999MI", "  5 "},
      {"5", "FM999MI", "5"},
      {"5", "S999", "  +5"},
      {"-5", "S999", "  -5"},
      {"5", "999S", "  5+"},
      {"-5", "999S", "  5-"},
      {"1", "FM9.99", "1."},
      {"0", "FM9.99", "0."},
      {"1234567", "9,999,999.99", " 1,234,567.00"},
      {"5", "9,999,999.99", "         5.00"},
      {"12345", "999", "####"},
      {"1200", "9999", " 1200"},
      {"0", "99.99", "   .00"},
      {"0", "9999", "    0"},
      {"-0.001", "9.99", " -.00"},
      {"0.05", "9.99", "  .05"},
      {"7", "0999", " 0007"},
      {"-7", "0999", "-0007"},
      {"1.02", "9.95", " 1.00"},
      {"1.03", "9.95", " 1.05"},
      {"1.08", "9.95", " 1.10"},
      {"9.98", "9.95", "#####"},
      {"120", "995", " 120"},
      {"123", "995", " 125"},
      {"0.5", "9.99EEEE", "  5.00E-01"},
      {"0", "9.99EEEE", "   .00E+00"},
      {"-1.23e-100", "9.99EEEE", "-1.23E-100"},
      {"12345", "9.99EEEE", "  1.23E+04"},
      {"-123", "999PR", "<123>"},
      {"123", "999PR", " 123 "},
      {"-123", "999PT", "(123)"},
      {"-123", "FM999PR", "<123>"},
      {"123", "FM999PR", "123"},
      {"5", "$99.99", "  $5.00"},
      {"-5", "$99.99", " -$5.00"},
      {"0", "B999", "    "},
      {"0", "FMB999", ""},
      {"4.2", "9L99", "          4$20"},
      {"4.2", "L9.99", "          $4.20"},
      {"4.2", "C9.99", " USD4.20"},
      {"4.2", "9.99C", " 4.20USD"},
      {"-4.2", "FM9.99LMI", "4.2$-"},  // FM: no trailing zeros
      {"1.23", "99V99", "  123"},
      {"1.2", "FM99V99", "120"},
      {"5", "RN", "              V"},
      {"1994", "rn", "        mcmxciv"},
      {"1994", "FMRN", "MCMXCIV"},
      {"4000", "RN", "###############"},
      {"0", "RN", "###############"},
      {"3.5", "FMRN", "IV"},
      {"2451545", "date", "01/01/00"},
      {"2451545.75", "edate", "01/01/00"},
      {"2451575", "edate", "31/01/00"},
      {"-3", "date", "########"},
  };
  for (const auto& c : cases) EXPECT_EQ(format(c.value, c.mask), c.text) << c.value << " " << c.mask;
  // Infinity fits no mask and fills the full width, which is 4 for 999 and 9 for 9.9EEEE.
  EXPECT_EQ(format(numtest::pos_inf(), "999"), "####");
  EXPECT_EQ(format(numtest::neg_inf(), "9.9EEEE"), "#########");
}

// The language's characters: decimal character, group separator and
// currency, against the fixed "." and "," of a mask.
TEST_F(NumberMasks, FormatsWithTheLanguage) {
  EXPECT_EQ(format("1234.5", "9G999D99", &german), " 1.234,50");
  EXPECT_EQ(format("1234.5", "9,999.99", &german), " 1,234.50");
  const lxhnd german_utf8 = handle("GERMAN_GERMANY.UTF8");
  // The euro sign takes three bytes in UTF-8 and stands where the decimal character would. FM
  // drops the last zero of .50. The literal is split because the 5 would otherwise be read as part
  // of the hex escape before it.
  EXPECT_EQ(format("1234.5", "FM9G999L99", &german_utf8), "1.234\xE2\x82\xAC" "5");
  EXPECT_EQ(read("1.234\xE2\x82\xAC" "5", "FM9G999L99", &german_utf8), "1234.5");
  // Without a handle: the default language.
  int r = 1;
  const lnxnf nf = compile("9G999D99", nullptr, &r);
  ASSERT_EQ(r, 0);
  uint8_t out[16];
  const Num n = num("1234.5");
  // The 9 bytes are six digits, the group separator, the decimal character and the sign place.
  EXPECT_EQ(lnxnft(n.b, n.len, &nf, out, nullptr), 9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 9), " 1,234.50");
}

TEST_F(NumberMasks, Reads) {
  // Separators must stand where the mask has them, though leading digits may be absent: 234.50
  // passes under 9,999.99 and 1234.50 does not. A plus sign is accepted only with S, and S demands
  // a sign. Under 99V99 the last two digits are the fraction, so 123 is 1.23, 12 is .12 and a lone
  // 1 fails. B999 reads blanks as zero only at the full width of four.
  struct {
    const char* text;
    const char* mask;
    const char* value;
  } cases[] = {
      {"1,234.50", "9,999.99", "1234.5"},
      {"12,34.50", "9,999.99", "fail"},
      {"1234.50", "9,999.99", "fail"},
      {"  234.50", "9,999.99", "234.5"},
      {"1234.567", "9999.99", "fail"},
      {"<123", "999PR", "-123"},
      {"<123>", "999PR", "-123"},
      {" 123 ", "999PR", "123"},
      {"(123)", "999PT", "-123"},
      {"5", "0999", "fail"},
      {"0005", "0999", "5"},
      {"    ", "B999", "0"},
      {"   ", "B999", "fail"},
      {"-5", "999", "-5"},
      {"+5", "999", "fail"},
      {"+5", "S999", "5"},
      {"5", "S999", "fail"},
      {"5-", "999MI", "-5"},
      {"5 ", "999MI", "5"},
      {"5", "999MI", "5"},
      {"5+", "999S", "5"},
      {"$5.00", "$99.99", "5"},
      {"5.00", "$99.99", "fail"},
      {"-$5.00", "$99.99", "-5"},
      {"usd4.20", "C9.99", "4.2"},
      {"4$20", "9L99", "4.2"},
      {"4.20$", "9.99L", "4.2"},
      {"1.23E+04", "9.99EEEE", "12300"},
      {"1.23e-4", "9.99EEEE", ".000123"},
      {"1.23E", "9.99EEEE", "fail"},
      {"1.05", "9.95", "1.05"},
      {"1.07", "9.95", "fail"},
      {"1.1", "9.95", "1.1"},
      {"125", "995", "125"},
      {"123", "995", "fail"},
      {"123", "99V99", "1.23"},
      {"12", "99V99", ".12"},
      {"1", "99V99", "fail"},
      {"", "999", "fail"},
      {"x", "999", "fail"},
      {"5x", "999", "fail"},
      {"1,234", "9,999", "1234"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text, c.mask), c.value) << c.text << " " << c.mask;
  EXPECT_EQ(read("1.234,50", "9G999D99", &german), "1234.5");
  EXPECT_EQ(read("1,234.50", "9G999D99", &german), "fail");
  EXPECT_EQ(read("1,234", "9,999", &german), "1234");

  // No handle, and masks that cannot be read.
  const lnxnf nf = compile("999", &american);
  Num n;
  // Reading needs a handle and returns 0 without one, unlike compiling and formatting, which fall
  // back to the default language.
  EXPECT_EQ(lnxfcn(reinterpret_cast<const uint8_t*>("5"), 1, &nf, n.b, &n.len, nullptr), 0);
  // Date and Roman numeral masks serve formatting only.
  EXPECT_EQ(read("01/01/00", "date"), "fail");
  EXPECT_EQ(read("V", "RN"), "fail");
  // With a null length pointer the length byte is written.
  lnxnum_t counted[LNXQ_BUFLEN];
  // The preset 99 shows that a failed read also stores a length, which is 0.
  counted[0] = 99;
  EXPECT_EQ(lnxfcn(reinterpret_cast<const uint8_t*>("x"), 1, &nf, counted, nullptr, &american), 0);
  EXPECT_EQ(counted[0], 0);
}

}  // namespace
