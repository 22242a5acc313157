// Spelled numbers, years and ordinal suffixes in English.
#include <gtest/gtest.h>

#include <string>

#include "nls/language_data_fixture.h"
#include "nls/text/spelled_numbers.h"

namespace {

using namespace nlsdata;

// Spells numbers, years and ordinal suffixes into local buffers and compares the results as
// strings. The calls return the end of the text they wrote, or null when they give none, so the
// length comes from that pointer; spell, year and suffix turn this into a string or "(null)".
// These helpers share the US7ASCII handle made in SetUp, and the last test uses a handle of
// another character set to see the conversion.
class SpelledNumbers : public LanguageData {
 protected:
  void SetUp() override {
    LanguageData::SetUp();
    ascii = handle("AMERICAN_AMERICA.US7ASCII");
  }
  // The spelled text, or "(null)" when nothing fits.
  std::string spell(int32_t n, uint32_t flags = 0, size_t size = 200) {
    uint8_t buf[200];
    // The fill lets the check below notice a byte written right behind the text; that check reads
    // one byte further, so a text must stay shorter than 200 bytes.
    memset(buf, '#', sizeof buf);
    uint8_t* end = lxspln(&ascii, n, buf, size, flags, &ctx);
    if (!end) return "(null)";
    EXPECT_EQ(buf[end - buf], '#') << "no terminator is written";
    return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(end - buf));
  }
  std::string year(int32_t y) {
    uint8_t buf[200];
    uint8_t* end = lxsply(&ascii, y, buf, sizeof buf, &ctx);
    return end ? std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(end - buf)) : "(null)";
  }
  // size must not exceed the 10 bytes of buf, since it is handed to lxsplth as the room there.
  std::string suffix(int32_t n, size_t size = 10) {
    uint8_t buf[10];
    uint8_t* end = lxsplth(&ascii, n, buf, size, &ctx);
    return end ? std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(end - buf)) : "(null)";
  }
  lxhnd ascii{};
};

TEST_F(SpelledNumbers, Cardinals) {
  struct {
    int32_t n;
    const char* text;
  } cases[] = {
      {0, "zero"},
      {1, "one"},
      {12, "twelve"},
      {19, "nineteen"},
      {20, "twenty"},
      {21, "twenty-one"},
      {99, "ninety-nine"},
      {100, "one hundred"},
      {101, "one hundred one"},
      {121, "one hundred twenty-one"},
      {1000, "one thousand"},
      {1001, "one thousand one"},
      {100000, "one hundred thousand"},
      {2000001, "two million one"},
      {2451545, "two million four hundred fifty-one thousand five hundred forty-five"},
      {999999999, "nine hundred ninety-nine million nine hundred ninety-nine thousand nine hundred "
                  "ninety-nine"},
      {1234567890, "one hundred twenty-three million four hundred fifty-six thousand seven hundred "
                   "eighty-nine"},  // the first nine digits
  };
  // Groups of three digits are spelled in turn and a zero group is left out: 2000001 gives two
  // million, nothing for the thousands, then one.
  for (const auto& c : cases) EXPECT_EQ(spell(c.n), c.text) << c.n;
  EXPECT_EQ(spell(-5), "(null)");
}

TEST_F(SpelledNumbers, Ordinals) {
  struct {
    int32_t n;
    const char* text;
  } cases[] = {
      {0, "zeroeth"},       {1, "first"},          {2, "second"},          {3, "third"},
      {4, "fourth"},        {5, "fifth"},          {8, "eighth"},          {9, "ninth"},
      {11, "eleventh"},     {12, "twelfth"},       {13, "thirteenth"},     {20, "twentieth"},
      {21, "twenty-first"}, {22, "twenty-second"}, {31, "thirty-first"},   {35, "thirty-fifth"},
      {38, "thirty-eighth"}, {40, "fortieth"},     {99, "ninety-ninth"},   {100, "one hundredth"},
      {101, "one hundred first"}, {112, "one hundred twelfth"}, {1000, "one thousandth"},
      {2000000, "two millionth"}, {1000003, "one million third"},
  };
  // The last word alone takes the ordinal form: 101 ends in first after a plain one hundred, and
  // in 2000000 the scale word becomes millionth.
  for (const auto& c : cases) EXPECT_EQ(spell(c.n, LXSPL_ORDINAL), c.text) << c.n;
}

TEST_F(SpelledNumbers, DestinationSize) {
  EXPECT_EQ(spell(121, 0, 22), "one hundred twenty-one");  // exactly the text's length
  EXPECT_EQ(spell(121, 0, 21), "(null)");
  EXPECT_EQ(spell(0, 0, 0), "(null)");
}

TEST_F(SpelledNumbers, Years) {
  // 1999 is spelled as the pair 19 and 99. 1900, with nothing after the century, and 2005 are
  // spelled like plain numbers.
  EXPECT_EQ(year(1999), "nineteen ninety-nine");
  EXPECT_EQ(year(1910), "nineteen ten");
  EXPECT_EQ(year(2000), "two thousand");
  EXPECT_EQ(year(2005), "two thousand five");
  EXPECT_EQ(year(1900), "one thousand nine hundred");
  EXPECT_EQ(year(99), "ninety-nine");
  EXPECT_EQ(year(-5), "(null)");
}

TEST_F(SpelledNumbers, OrdinalSuffixes) {
  struct {
    int32_t n;
    const char* text;
  } cases[] = {{1, "st"},  {2, "nd"},   {3, "rd"},   {4, "th"},   {11, "th"},  {12, "th"},
               {13, "th"}, {21, "st"},  {22, "nd"},  {101, "st"}, {111, "th"}, {1002, "nd"},
               {-3, "rd"}};
  // 11, 12, 13 and 111 take th although they end in 1, 2 or 3, and a negative number goes by its
  // digits, so -3 gives rd.
  for (const auto& c : cases) EXPECT_EQ(suffix(c.n), c.text) << c.n;
  // Zero has no suffix here, though lxspln spells it as zeroeth.
  EXPECT_EQ(suffix(0), "(null)");
  EXPECT_EQ(suffix(1, 3), "st");
  EXPECT_EQ(suffix(1, 2), "(null)");  // the suffix must be shorter than the size
}

// A handle of another character set receives the text converted; flag 0x80
// leaves it in US7ASCII.
TEST_F(SpelledNumbers, ConvertedIntoTheHandlesSet) {
  lxhnd dbcs = handle("AMERICAN_AMERICA.JA16DBCS");
  uint8_t buf[64];
  uint8_t* end = lxspln(&dbcs, 12, buf, sizeof buf, LXSPL_ORDINAL, &ctx);
  // A null end would make the byte range below invalid, so the test stops here.
  ASSERT_NE(end, nullptr);
  // "twelfth" in EBCDIC.
  EXPECT_EQ(bytes(buf, end), (bytes{0xA3, 0xA6, 0x85, 0x93, 0x86, 0xA3, 0x88}));
  end = lxspln(&dbcs, 12, buf, sizeof buf, LXSPL_ORDINAL | LXSPL_ASCII, &ctx);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(bytes(buf, end), B("twelfth"));
}

}  // namespace
