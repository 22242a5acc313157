// Round trips: random numbers that a mask can show exactly, formatted under
// it and read back under it, give back the number.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "datatypes/number_mask_support.h"

namespace {

using numtest::Num;

// Both generators return decimal text built from the caller's generator, so a fixed seed gives the
// same values on every run. check() turns that text into a number, formats it, reads it back and
// compares the encoded bytes, not the texts, because a random text may carry leading zeros that
// the mask does not show.
class NumberMaskRoundTrip : public numtest::NumberMasks {
 protected:
  // A random value with at most `integer` integer and `fraction` fraction
  // digits, as text; with `five` its last digit is 0 or 5.
  static std::string random_value(std::mt19937& rng, int integer, int fraction, bool five,
                                  bool negatives) {
    // The length of the integer part may be drawn as 0; a single 0 then stands in for it, so a
    // value reads 0.37 and not .37.
    std::uniform_int_distribution<int> digit(0, 9), coin(0, 1), length(0, integer);
    std::string text;
    if (negatives && coin(rng)) text += '-';
    const int n = length(rng);
    for (int i = 0; i < n; ++i) text += static_cast<char>('0' + digit(rng));
    if (n == 0) text += '0';
    if (fraction > 0) {
      text += '.';
      for (int i = 0; i < fraction; ++i) text += static_cast<char>('0' + digit(rng));
    }
    // A mask ending in 5 shows multiples of five in the last place only. 12.37 becomes 12.35 or
    // 12.30 here, since 12.37 itself would be rounded and could not come back.
    if (five) text.back() = coin(rng) ? '5' : '0';
    return text;
  }

  // A value of `digits` significant digits and a random exponent.
  static std::string random_scientific(std::mt19937& rng, int digits) {
    // The first digit is never 0, so the text has exactly the requested number of significant
    // digits. The exponents stay inside the range of the number format at both ends.
    std::uniform_int_distribution<int> digit(0, 9), first(1, 9), exponent(-125, 120), coin(0, 1);
    std::string text = coin(rng) ? "-" : "";
    text += static_cast<char>('0' + first(rng));
    text += '.';
    for (int i = 1; i < digits; ++i) text += static_cast<char>('0' + digit(rng));
    text += 'e' + std::to_string(exponent(rng));
    return text;
  }

  void check(const char* mask, const lxhnd& h, const std::string& value) {
    lnxnf nf{};
    // An ASSERT leaves only check(), so the caller's loop goes on with its next value.
    ASSERT_EQ(lnxpfl(reinterpret_cast<const uint8_t*>(mask), strlen(mask), &nf, &h), 0) << mask;
    const Num n = numtest::num(value);
    uint8_t text[80];
    const int len = lnxnft(n.b, n.len, &nf, text, &h);
    const std::string shown(reinterpret_cast<char*>(text), static_cast<size_t>(len));
    // A number too wide for its mask is shown as a fill of #. Catching that here tells a wrong
    // table entry from a reading error.
    ASSERT_EQ(shown.find('#'), std::string::npos) << mask << " " << value;
    Num back;
    // The reader returns how many bytes it used, which must be the whole text.
    ASSERT_EQ(lnxfcn(text, static_cast<size_t>(len), &nf, back.b, &back.len, &h), len)
        << mask << " " << value << " as \"" << shown << "\"";
    ASSERT_EQ(numtest::hex_of(back), numtest::hex_of(n))
        << mask << " " << value << " as \"" << shown << "\"";
  }

};

TEST_F(NumberMaskRoundTrip, RandomNumbersReadBackUnderTheirMask) {
  const lxhnd german_utf8 = handle("GERMAN_GERMANY.UTF8");
  std::mt19937 rng(4105);
  // The digit counts must not exceed what the mask can show. 999.95 allows 3 and 2, and 99999V99
  // allows 5 and 2 although its text has no decimal character.
  struct {
    const char* mask;
    int integer, fraction;
    bool five, negatives, german;
  } masks[] = {
      {"999999.99", 6, 2, false, true, false},
      {"S9,999,999.999", 7, 3, false, true, false},
      {"FM$9,999,999.99PR", 7, 2, false, true, false},
      {"0000.0000", 4, 4, false, true, false},
      {"99999V99", 5, 2, false, true, false},
      {"FM999999MI", 6, 0, false, true, false},
      {"9999.99S", 4, 2, false, true, false},
      {"C99,999.99PT", 5, 2, false, true, false},
      {"999.95", 3, 2, true, true, false},
      {"FM99990", 5, 0, false, true, false},
      {"L999G999D99", 6, 2, false, true, true},
      {"FM999G999G999D999999", 9, 6, false, true, true},
      {"99G999L99", 5, 2, false, false, true},
      {"B9999", 4, 0, false, true, false},
  };
  for (const auto& m : masks) {
    const lxhnd& h = m.german ? german_utf8 : american;
    for (int i = 0; i < 300; ++i) {
      check(m.mask, h, random_value(rng, m.integer, m.fraction, m.five, m.negatives));
    }
  }
  for (const char* mask : {"9.99999EEEE", "FM9.9999999999EEEE"}) {
    // One digit before the point plus the nines after it: 1 + 5 for the first mask, 1 + 10 for the
    // FM one.
    const int digits = mask[0] == 'F' ? 11 : 6;
    for (int i = 0; i < 300; ++i) check(mask, american, random_scientific(rng, digits));
  }
}

}  // namespace
