// Counted-string operations: measuring, copying without splitting
// characters or writing past the destination, concatenation, truncation,
// padding, wide characters and comparisons.
#include <gtest/gtest.h>

#include "nls/text/counted_strings.h"
#include "nls/text_services_fixture.h"

namespace {

using nlstext::B;
using nlstext::bytes;
using nlstext::SI;
using nlstext::SO;
using nlstext::Z;

constexpr uint8_t kGuard = 0xEE;

class CountedStrings : public nlstext::TextServices {
 protected:
  // A copy into a buffer of `size` bytes followed by guard bytes; returns
  // the bytes written and checks that the guard is intact.
  using copy_fn = uint32_t (*)(uint8_t*, uint32_t, const uint8_t*, uint32_t, const lxhnd*, lxglo*);
  bytes copy(copy_fn f, const bytes& src, uint32_t len, uint32_t size, const lxhnd& h) {
    bytes out(size + 8, kGuard);
    uint32_t n = f(out.data(), size, src.data(), len, &h, &ctx);
    for (size_t i = size; i < out.size(); ++i) EXPECT_EQ(out[i], kGuard) << "byte " << i << " written";
    EXPECT_LE(n, size);
    out.resize(n);
    return out;
  }
};

TEST_F(CountedStrings, SingleByteCopies) {
  lxhnd h = plain("WE8ISO8859P1");
  struct {
    bytes src;
    uint32_t len;
    uint32_t size;
    bytes want;
    uint32_t consumed;
  } cases[] = {
      {B("ABC"), 3, 3, B("ABC"), 3},          // fills the buffer: no terminator
      {B("ABC"), 3, 4, Z(B("ABC")), 3},       // room left: terminated
      {B(""), 0, 1, bytes{0}, 0},             // an empty source writes a NUL
      {B("ABC"), 3, 0, bytes{}, 0},           // no room at all
      {Z(B("AB")), 3, 8, Z(B("AB")), 3},      // the NUL is copied
      {Z(B("ABC")), 4, 3, B("ABC"), 4},       // a NUL after the copied part is consumed
      {Z(B("AB")), LXN_NUL_TERMINATED, 8, Z(B("AB")), 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(copy(lxncop, c.src, c.len, c.size, h), c.want) << c.len << " into " << c.size;
    EXPECT_EQ(ctx.lxglobrd, c.consumed) << c.len << " into " << c.size;
  }
}

TEST_F(CountedStrings, MultiByteCopiesNeverSplitACharacter) {
  lxhnd h = plain("UTF8");
  const bytes src = B("aé漢");  // 1 + 2 + 3 bytes
  struct {
    uint32_t size;
    bytes want;
  } cases[] = {
      {1, B("a")},
      {2, Z(B("a"))},
      {3, B("aé")},
      {4, Z(B("aé"))},
      {5, Z(B("aé"))},
      {6, B("aé漢")},
      {7, Z(B("aé漢"))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(copy(lxncop, src, 6, c.size, h), c.want) << "size " << c.size;
  }
  // A source length that cuts a character copies only whole ones.
  EXPECT_EQ(copy(lxncop, src, 5, 16, h), Z(B("aé")));
  EXPECT_EQ(ctx.lxglobrd, 3u);
}

TEST_F(CountedStrings, ShiftStateCopies) {
  lxhnd h = plain("JA16DBCS");
  // The room holds shift-out, the character and the closing shift-in, but
  // not the shift-in the A would need plus the A: no terminator.
  const bytes src = {SO, 0x42, 0xC1, SI, 0xC1, 0};
  EXPECT_EQ(copy(lxncop, src, 6, 4, h), (bytes{SO, 0x42, 0xC1, SI}));
  EXPECT_EQ(copy(lxncop, src, 6, 3, h), bytes{0}) << "no room for the closing shift-in";
  EXPECT_EQ(copy(lxncop, src, 6, 8, h), (bytes{SO, 0x42, 0xC1, SI, 0xC1, 0}));
  EXPECT_EQ(ctx.lxglobrd, 6u);
  // A character with a single-byte equivalent is written as that byte.
  EXPECT_EQ(copy(lxncps, src, 6, 8, h), (bytes{0xC1, 0xC1, 0}));
}

TEST_F(CountedStrings, Measuring) {
  lxhnd utf8 = plain("UTF8");
  const bytes s = B("aé漢");
  EXPECT_EQ(lxnchar(s.data(), 6, &utf8, &ctx), 3u);
  EXPECT_EQ(ctx.lxglobrd, 6u);
  EXPECT_EQ(lxnchar(s.data(), 5, &utf8, &ctx), 2u);
  EXPECT_EQ(ctx.lxglobrd, 3u);
  EXPECT_EQ(lxndisp(s.data(), 6, &utf8, &ctx), 4u);
  const bytes z = Z(B("ab"));
  EXPECT_EQ(lxndisp(z.data(), 3, &utf8, &ctx), 2u);
  EXPECT_EQ(ctx.lxglobrd, 3u) << "a NUL within the length counts as examined";
  const bytes zs = Z(B("aé漢"));
  EXPECT_EQ(lxnbyte(zs.data(), 2, &utf8, &ctx), 3u);
  EXPECT_EQ(lxnbyte(zs.data(), 9, &utf8, &ctx), 6u);

  lxhnd dbcs = plain("JA16DBCS");
  const bytes shifted = {SO, 0x42, 0xC1, 0x42, 0xC2, SI, 0};
  EXPECT_EQ(lxnbyte(shifted.data(), 1, &dbcs, &ctx), 3u) << "the leading shift-out counts";
  EXPECT_EQ(ctx.lxglobrd, 3u);
  EXPECT_EQ(lxnchar(shifted.data(), 6, &dbcs, &ctx), 2u);
  EXPECT_EQ(ctx.lxglobrd, 6u);
}

TEST_F(CountedStrings, TrailingPadCharacters) {
  lxhnd h = plain("WE8ISO8859P1");
  struct {
    bytes s;
    uint32_t len;
    uint32_t want;
  } cases[] = {{B("AB  "), 4, 2}, {B("    "), 4, 0}, {B("AB"), 2, 2}, {B("A B "), 4, 3}, {B("A\0  ", 4), 4, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(lxnrpc(c.s.data(), c.len, &h, &ctx), c.want);
    EXPECT_EQ(ctx.lxglobrd, c.len);
  }
  lxhnd dbcs = plain("JA16DBCS");
  const bytes s = {0xC1, SO, 0x42, 0xC1, SI, 0x40, 0x40};
  EXPECT_EQ(lxnrpc(s.data(), 7, &dbcs, &ctx), 5u) << "the closing shift-in stays";
}

TEST_F(CountedStrings, PadFill) {
  uint8_t buf[8];
  memset(buf, kGuard, sizeof buf);
  EXPECT_EQ(lxnpdp(buf, 5, set("WE8ISO8859P1")), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "     ");
  EXPECT_EQ(buf[5], kGuard);
  // A two-byte pad character (the ideographic space of a copy of the fixed
  // EUC set) is written whole only.
  const uint8_t* fixed = set("JA16EUCFIXED");
  bytes copy(fixed, fixed + lxobjsize(fixed));
  lxwr4(copy.data() + LXCS_OFF_PAD, 0xA1A1);
  memset(buf, kGuard, sizeof buf);
  EXPECT_EQ(lxnpdp(buf, 5, copy.data()), 4u);
  EXPECT_EQ(bytes(buf, buf + 5), (bytes{0xA1, 0xA1, 0xA1, 0xA1, kGuard}));
  EXPECT_EQ(lxnpdp(buf, 5, nullptr), 0u);
}

TEST_F(CountedStrings, WideCharacters) {
  lxhnd h = plain("UTF8");
  const bytes s = B("aé");
  lxwchar out[4] = {9, 9, 9, 9};
  EXPECT_EQ(lxnm2w(out, sizeof out, s.data(), 3, &h, &ctx), 12u);
  EXPECT_EQ(out[0], 0x61u);
  EXPECT_EQ(out[1], 0xC3A9u);
  EXPECT_EQ(out[2], 0u);
  out[2] = 9;
  EXPECT_EQ(lxnm2w(out, 8, s.data(), 3, &h, &ctx), 8u) << "no room for the terminator";
  EXPECT_EQ(out[2], 9u);
  EXPECT_EQ(lxnm2w(out, 4, s.data(), 0, &h, &ctx), 4u);
  EXPECT_EQ(out[0], 0u);
  out[0] = 9;
  EXPECT_EQ(lxnm2w(out, 3, s.data(), 0, &h, &ctx), 0u);
  EXPECT_EQ(out[0], 9u);
}

TEST_F(CountedStrings, Truncation) {
  lxhnd h = plain("WE8ISO8859P1");
  struct {
    uint32_t max;
    uint32_t want;
    bytes after;
  } cases[] = {
      {4, 4, Z(B("ABCDE"))},           // cut exactly at the maximum: no terminator
      {5, 5, Z(B("ABCDE"))},           // the old terminator lies beyond the maximum
      {6, 6, Z(B("ABCDE"))},           // fits with its terminator: unchanged
      {3, 3, Z(B("ABCDE"))},
  };
  for (const auto& c : cases) {
    bytes s = Z(B("ABCDE"));
    EXPECT_EQ(lxntrn(s.data(), c.max, &h, &ctx), c.want) << c.max;
    EXPECT_EQ(s, c.after) << c.max;
  }
  bytes utf8s = Z(B("aé漢"));
  lxhnd utf8 = plain("UTF8");
  EXPECT_EQ(lxntrn(utf8s.data(), 5, &utf8, &ctx), 4u) << "a cut character is dropped, the NUL fits";
  EXPECT_EQ(utf8s, (bytes{0x61, 0xC3, 0xA9, 0x00, 0xBC, 0xA2, 0x00}));
  EXPECT_EQ(ctx.lxglobrd, 3u);

  lxhnd dbcs = plain("JA16DBCS");
  bytes shifted = {SO, 0x42, 0xC1, 0x42, 0xC2, SI, 0};
  EXPECT_EQ(lxntrn(shifted.data(), 4, &dbcs, &ctx), 4u);
  EXPECT_EQ(shifted, (bytes{SO, 0x42, 0xC1, SI, 0xC2, SI, 0})) << "closed with a shift-in, no NUL";
}

TEST_F(CountedStrings, Concatenation) {
  lxhnd h = plain("WE8ISO8859P1");
  bytes s(12, kGuard);
  memcpy(s.data(), "ab", 3);
  EXPECT_EQ(lxncat(s.data(), reinterpret_cast<const uint8_t*>("cd"), 3, &h, &ctx), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s.data())), "abcd");
  EXPECT_EQ(ctx.lxglobwr, 4u);
  EXPECT_EQ(ctx.lxglobrd, 3u);
  // No room for the terminator: the source is appended, unterminated.
  EXPECT_EQ(lxncat(s.data(), reinterpret_cast<const uint8_t*>("ef"), 2, &h, &ctx), 2u);
  EXPECT_EQ(bytes(s.begin(), s.begin() + 7), (bytes{'a', 'b', 'c', 'd', 'e', 'f', kGuard}));
  s[6] = 0;
  EXPECT_EQ(lxncat(s.data(), reinterpret_cast<const uint8_t*>("gh"), 0, &h, &ctx), 0u);
  EXPECT_EQ(ctx.lxglobwr, 0u);
  EXPECT_EQ(lxncat(s.data(), reinterpret_cast<const uint8_t*>("gh"), 1, &h, &ctx), 1u);
  EXPECT_EQ(s[6], 'g');
  EXPECT_EQ(s[7], kGuard);
}

TEST_F(CountedStrings, ShiftStateConcatenationJoinsRuns) {
  lxhnd h = plain("JA16DBCS");
  bytes s = {SO, 0x42, 0xC1, SI, 0, kGuard, kGuard, kGuard, kGuard, kGuard};
  const bytes wide = {SO, 0x42, 0xC2, SI, 0};
  EXPECT_EQ(lxncat(s.data(), wide.data(), 5, &h, &ctx), 4u);
  EXPECT_EQ(bytes(s.begin(), s.begin() + 7), (bytes{SO, 0x42, 0xC1, 0x42, 0xC2, SI, 0}));
  EXPECT_EQ(ctx.lxglobwr, 6u);

  bytes t = {SO, 0x42, 0xC1, SI, 0, kGuard, kGuard, kGuard};
  const bytes narrow = {0xC2, 0};
  EXPECT_EQ(lxncat(t.data(), narrow.data(), 4, &h, &ctx), 3u);
  EXPECT_EQ(bytes(t.begin(), t.begin() + 6), (bytes{SO, 0x42, 0xC1, SI, 0xC2, 0}));

  // Nothing fits: the string is closed again as it was.
  bytes u = {SO, 0x42, 0xC1, SI, 0, kGuard};
  EXPECT_EQ(lxncat(u.data(), wide.data(), 1, &h, &ctx), 0u);
  EXPECT_EQ(u, (bytes{SO, 0x42, 0xC1, SI, 0, kGuard}));
  EXPECT_EQ(ctx.lxglobwr, 4u);
}

TEST_F(CountedStrings, Comparisons) {
  lxhnd h = plain("WE8ISO8859P1");
  const bytes a = B("abc"), b = B("ABC");
  EXPECT_GT(lxncmp(a.data(), 3, b.data(), 3, &h, &ctx), 0);
  EXPECT_EQ(lxncml(a.data(), 3, b.data(), 3, &h, &ctx), 0);
  EXPECT_LT(lxncmp(a.data(), 2, a.data(), 3, &h, &ctx), 0);

  lxhnd dbcs = plain("JA16DBCS");
  const bytes x = {SO, 0x42, 0xC1, SI}, y = {SO, SI, SO, 0x42, 0xC1, SI};
  EXPECT_EQ(lxncmp(x.data(), 4, y.data(), 6, &dbcs, &ctx), 0) << "leading shift bytes are not text";
}

}  // namespace
