// Handle-based byte operations: case tables, comparisons, mapping between
// single-byte sets, fixed widths and padding to a display width.
#include <gtest/gtest.h>

#include "nls/text/handle_text.h"
#include "nls/text_services_fixture.h"

namespace {

using nlstext::B;
using nlstext::bytes;
using nlstext::latin1;
using nlstext::Z;

using nlstext::U;

// The base fixture supplies the context and the helpers: plain makes a handle for a named set,
// sorted adds a linguistic sort to it, and set gives the set's own data.
class HandleText : public nlstext::TextServices {};

TEST_F(HandleText, CaseTables) {
  lxhnd h = plain("US7ASCII");
  uint8_t buf[8] = "abc";
  uint8_t out[8] = {0};
  EXPECT_EQ(lxhmupr(out, buf, 3, &h, &ctx), out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "ABC");
  // The destination one byte after the source.
  EXPECT_EQ(lxhmupr(buf + 1, buf, 3, &h, &ctx), buf + 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 1), 3), "ABC");
  uint8_t lower[8] = {0};
  // This variant takes no length and ends at the source's NUL.
  lxhslwr(lower, U("MiXeD"), &h, &ctx);
  EXPECT_STREQ(reinterpret_cast<char*>(lower), "mixed");
  lxhnd latin = plain("WE8ISO8859P1");
  bytes s = latin1("ÉCOLE");
  // Source and destination may be the same area. In Latin-1 each letter is one byte, so the
  // mapping cannot change the length.
  lxhmlwr(s.data(), s.data(), s.size(), &latin, &ctx);
  EXPECT_EQ(s, latin1("école"));
}

TEST_F(HandleText, ByteComparisons) {
  // The first differing bytes give their difference. If one text is a prefix of the other, the
  // lengths decide with -1 or 1. A NUL in both texts ends the comparison, so the x and y behind it
  // do not matter.
  struct {
    const char* a;
    const char* b;
    size_t la, lb;
    int want;
  } cases[] = {{"abc", "abcd", 3, 4, -1}, {"abc", "abc", 2, 2, 0}, {"ab", "b", 2, 1, 'a' - 'b'},
               {"abcd", "abc", 4, 3, 1},  {"ab\0x", "ab\0y", 4, 4, 0}, {"", "", 0, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(lxhncmp(U(c.a), U(c.b), c.la, c.lb, nullptr), c.want) << c.a;
  lxhnd h = plain("US7ASCII");
  // Bytes are lowered before they are subtracted: the result is 'c' - 'd', which is -1, where the
  // raw bytes 'C' - 'd' would give -33.
  EXPECT_EQ(lxhlncm(U("ABC"), U("abd"), 3, 3, &h, &ctx), 'c' - 'd');
  EXPECT_EQ(lxhlncm(U("ABC"), U("abc"), 3, 3, &h, &ctx), 0);
}

TEST_F(HandleText, LinguisticComparisonIgnoringCase) {
  lxhnd none = plain("WE8ISO8859P1");
  // Without a sort in the handle the comparison falls back to the difference of the lowered bytes.
  EXPECT_EQ(lxhslncmp(U("ABC"), U("abd"), 3, &none, &ctx), 'c' - 'd');
  lxhnd german = sorted("WE8ISO8859P1", "GERMAN");
  bytes apfel = latin1("Äpfel"), coop = latin1("co-op");
  EXPECT_EQ(lxhslncmp(apfel.data(), U("apfel"), 5, &german, &ctx), 0);
  // The hyphen carries no weight in this sort. The explicit NUL brings the four-letter text up to
  // the common length of 5.
  EXPECT_EQ(lxhslncmp(coop.data(), U("COOP\0"), 5, &german, &ctx), 0);
  EXPECT_LT(lxhslncmp(U("apfel"), U("birne"), 5, &german, &ctx), 0);
  EXPECT_GT(lxhslncmp(U("apfelx"), U("apfel\0"), 6, &german, &ctx), 0) << "the longer string follows";
  lxhnd west = sorted("WE8ISO8859P1", "WEST_EUROPEAN");
  bytes cote = latin1("côte");
  EXPECT_GT(lxhslncmp(cote.data(), U("COTE"), 4, &west, &ctx), 0) << "the accent decides in the second pass";
  lxhnd french = sorted("WE8ISO8859P1", "CANADIAN_FRENCH");
  bytes cote2 = latin1("COTÉ");
  // Accents are weighed from the end of the word here. Read from the front, the circumflex in the
  // second letter would put côte last; instead the final É decides, and COTÉ follows.
  EXPECT_GT(lxhslncmp(cote2.data(), cote.data(), 4, &french, &ctx), 0) << "through the sort function";
}

TEST_F(HandleText, MapsBytesBetweenSingleByteSets) {
  const uint8_t* latin = set("WE8ISO8859P1");
  const uint8_t* thai = set("TH8TISASCII");
  const uint8_t* ascii = set("US7ASCII");
  uint8_t out[4] = {0};
  const uint8_t thai_ko[] = {'A', 0xA1, 'z'};
  // The destination set comes before the source set in the arguments.
  lxhmcnv(out, thai_ko, 3, latin, thai, &ctx);
  EXPECT_EQ(bytes(out, out + 3), (bytes{'A', '?', 'z'})) << "a character Latin-1 lacks is replaced";
  uint8_t same[3] = {0xE9, 0xA1, 0x00};
  // Between equal sets the bytes pass unchanged, including the NUL: the length alone ends the
  // mapping.
  lxhmcnv(out, same, 3, latin, latin, &ctx);
  EXPECT_EQ(bytes(out, out + 3), bytes(same, same + 3));
  // Overlapping areas.
  uint8_t buf[5] = {'a', 'b', 'c', 0, 0};
  // As the destination starts one byte into the source, a forward byte loop would yield "aaa".
  lxhmcnv(buf + 1, buf, 3, ascii, latin, &ctx);
  EXPECT_EQ(bytes(buf + 1, buf + 4), B("abc"));
}

TEST_F(HandleText, FixedWidths) {
  // The result is the number of bytes per character for a set of fixed width. A set of varying
  // width gives 0, and so does a null pointer.
  EXPECT_EQ(lxhnsize(set("US7ASCII")), 1u);
  EXPECT_EQ(lxhnsize(lxhci2h(LXCS_INTERCHANGE_ID, &ctx)), 2u);
  EXPECT_EQ(lxhnsize(set("JA16EUCFIXED")), 2u);
  EXPECT_EQ(lxhnsize(set("UTF8")), 0u);
  EXPECT_EQ(lxhnsize(nullptr), 0u);
}

TEST_F(HandleText, PaddingSingleByte) {
  lxhnd h = plain("US7ASCII");
  uint8_t dst[8];
  memset(dst, 0xEE, sizeof dst);
  // With 1 as the sixth argument the text comes first and the padding after it, and the result
  // points to where the padding starts. The destination needs one byte beyond the padded text for
  // the NUL.
  EXPECT_EQ(lxdprl(U("AB"), 2, dst, 5, nullptr, 1, &h, &ctx), dst + 2);
  EXPECT_EQ(bytes(dst, dst + 7), (bytes{'A', 'B', ' ', ' ', ' ', 0, 0xEE}));
  memset(dst, 0xEE, sizeof dst);
  // With 0 the padding goes in front. The pad text is repeated and cut to fit: three columns from
  // "xy" give "xyx".
  EXPECT_EQ(lxdprl(U("AB"), 2, dst, 5, U("xy"), 0, &h, &ctx), dst);
  EXPECT_EQ(bytes(dst, dst + 6), Z(B("xyxAB")));
  memset(dst, 0xEE, sizeof dst);
  // A null result means that no padding was written, not that the call failed: the text is cut to
  // three columns, terminated, and the error stays 0.
  EXPECT_EQ(lxdprl(U("ABCDEF"), 6, dst, 3, nullptr, 1, &h, &ctx), nullptr);
  EXPECT_EQ(bytes(dst, dst + 5), (bytes{'A', 'B', 'C', 0, 0xEE}));
  EXPECT_EQ(ctx.lxgloerr, 0u);
}

TEST_F(HandleText, PaddingDisplayColumns) {
  lxhnd h = plain("UTF8");
  bytes dst(32, 0xEE);
  const bytes wide = B("漢");  // two columns
  // The width is in columns, the result in bytes: the character takes three bytes but two columns,
  // so three spaces follow from offset 3, making seven bytes with the NUL.
  uint8_t* end = lxdprl(wide.data(), wide.size(), dst.data(), 5, nullptr, 1, &h, &ctx);
  EXPECT_EQ(end, dst.data() + 3);
  EXPECT_EQ(bytes(dst.begin(), dst.begin() + 7), Z(B("漢   ")));
  EXPECT_EQ(ctx.lxgloerr, 0u);

  dst.assign(32, 0xEE);
  EXPECT_EQ(lxdprl(wide.data(), wide.size(), dst.data(), 4, U("-"), 0, &h, &ctx), dst.data());
  EXPECT_EQ(bytes(dst.begin(), dst.begin() + 6), Z(B("--漢")));

  // A text wider than the width is cut at a character; the column left is
  // padded with the one-byte pad character.
  dst.assign(32, 0xEE);
  const bytes two = B("漢字");
  // The second character would need columns 3 and 4, so it is dropped whole and one column remains
  // for a space.
  lxdprl(two.data(), two.size(), dst.data(), 3, nullptr, 1, &h, &ctx);
  EXPECT_EQ(bytes(dst.begin(), dst.begin() + 5), Z(B("漢 ")));

  // A two-column pad text cannot fill one column: status 28.
  dst.assign(32, 0xEE);
  // Of the five columns, the text takes two and one pad character two more. The last column gets a
  // space, giving 3 + 3 + 1 bytes and the NUL.
  lxdprl(wide.data(), wide.size(), dst.data(), 5, U("字"), 1, &h, &ctx);
  EXPECT_EQ(ctx.lxgloerr, 0u) << "the default pad character fills the last column";
  EXPECT_EQ(bytes(dst.begin(), dst.begin() + 8), Z(B("漢字 ")));

  // The fixed EUC set pads with its ideographic space (two bytes, two
  // columns): an odd column cannot be filled.
  lxhnd fixed = plain("JA16EUCFIXED");
  dst.assign(32, 0xEE);
  const bytes kanji = {0xB4, 0xC1};
  // One column is left after the two-column character and this set has no narrower pad, so the
  // text is still written and terminated, but with an error status.
  lxdprl(kanji.data(), kanji.size(), dst.data(), 3, nullptr, 1, &fixed, &ctx);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXDP_E_PAD));
  EXPECT_EQ(bytes(dst.begin(), dst.begin() + 3), (bytes{0xB4, 0xC1, 0}));
  dst.assign(32, 0xEE);
  // Width 4 leaves exactly two columns, which one ideographic space fills in front of the text.
  lxdprl(kanji.data(), kanji.size(), dst.data(), 4, nullptr, 0, &fixed, &ctx);
  EXPECT_EQ(ctx.lxgloerr, 0u);
  EXPECT_EQ(bytes(dst.begin(), dst.begin() + 5), (bytes{0xA1, 0xA1, 0xB4, 0xC1, 0}));
}

}  // namespace
