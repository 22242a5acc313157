// Password text normalisation: single-byte sets through their case table
// and reference set, multi-byte sets character by character with shift
// bytes dropped, and the room the caller gives.
#include "nls/password/password_text.h"

#include <gtest/gtest.h>

#include <vector>

#include "nls/language_data_fixture.h"

namespace {

using nlsdata::B;
using nlsdata::bytes;
using nlsdata::SI;
using nlsdata::SO;

using codes = std::vector<uint16_t>;

class PasswordText : public nlsdata::CursorSets {
 protected:
  // Codes of src in the set (null: the default) with `size` bytes of room;
  // checks that nothing beyond the room was written.
  codes norm(const bytes &src, const uint8_t *cs, size_t size) {
    codes out(size / 2 + 4, 0xEEEE);
    const size_t n = lxhmnorm(out.data(), size, src.data(), src.size(), cs, &ctx);
    EXPECT_EQ(n % 2, 0u);
    for (size_t i = n / 2; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEEEE) << i;
    out.resize(n / 2);
    return out;
  }
  codes cursor(const bytes &src, const lxhnd &h, size_t size) {
    codes out(size / 2 + 4, 0xEEEE);
    const size_t n = lxpmno(out.data(), size, src.data(), src.size(), &h, &ctx);
    for (size_t i = n / 2; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEEEE) << i;
    out.resize(n / 2);
    return out;
  }
};

TEST_F(PasswordText, SingleByteTextsBecomeUpperCaseCodes) {
  const uint8_t *ascii = set("US7ASCII");
  EXPECT_EQ(norm(B("abc"), ascii, 100), (codes{0x41, 0x42, 0x43}));
  EXPECT_EQ(norm(B("abc"), ascii, 4), (codes{0x41, 0x42}));
  EXPECT_EQ(norm(B("abc"), ascii, 1), codes{});
  EXPECT_EQ(norm(B("aBc1!"), nullptr, 100), (codes{0x41, 0x42, 0x43, 0x31, 0x21}));
  // Latin-1 letters keep their own byte, upper-cased.
  EXPECT_EQ(norm(B("\xE9t\xE9"), set("WE8ISO8859P1"), 100),
            (codes{0xC9, 0x54, 0xC9}));
  EXPECT_EQ(norm(B(""), ascii, 100), codes{});
}

TEST_F(PasswordText, MultiByteTextsFoldEachCharacter) {
  const struct {
    const char *set;
    bytes src;
    codes expected;
  } cases[] = {
      // A letter, a two-byte letter upper-cased (U+00E9 to U+00C9), and a
      // three-byte character: b0 XOR (b1 x 256 + b2).
      {"UTF8", B("a\xC3\xA9\xE3\x81\x82"), {0x41, 0xC389, 0xE3 ^ 0x8182}},
      // A character that does not lie whole within the text ends it.
      {"UTF8", B("ab\xC3"), {0x41, 0x42}},
      // Shift bytes are not characters.
      {"JA16DBCS", {SO, 0x45, 0x41, 0x45, 0x42, SI}, {0x4541, 0x4542}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(norm(c.src, set(c.set), 100), c.expected) << c.set;
  EXPECT_EQ(norm(B("abcd"), set("UTF8"), 5), (codes{0x41, 0x42}));
}

TEST_F(PasswordText, CursorCodesOfEverySetKind) {
  EXPECT_EQ(cursor(B("ab"), ascii, 100), (codes{0x41, 0x42}));
  EXPECT_EQ(cursor(B("\xA4\xA2x"), euc, 100), (codes{0xA4A2, 0x58}));
  // Four bytes: (b0 x 256 + b1) XOR (b2 x 256 + b3).
  lxhnd zht = handle(".ZHT32EUC");
  EXPECT_EQ(cursor(B("\x8E\xA2\xA1\xA1"), zht, 100), (codes{0x8EA2 ^ 0xA1A1}));
  // A shift-state text that starts in single-byte mode and changes twice.
  const bytes mixed{0xC1, SO, 0x45, 0x41, SI, 0xC2};
  EXPECT_EQ(cursor(mixed, dbcs, 100).size(), 3u);
  EXPECT_EQ(cursor(mixed, dbcs, 100)[1], 0x4541);
  EXPECT_EQ(cursor(mixed, dbcs, 4).size(), 2u);
  EXPECT_EQ(cursor(B("ab"), ascii, 0), codes{});
}

}  // namespace
