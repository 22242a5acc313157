// Character-set objects: byte classes and case tables, code points of every
// character of the generated sets checked against the mapping sources (as
// the system iconv decoded them), replacements, classes, widths and case
// forms of multi-byte characters, and single-byte equivalents.
#include <gtest/gtest.h>
#include <string.h>

#include <sstream>

#include "nls/charsets/charset_object.h"
#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_builtin.h"
#include "nls/boot/nls_context.h"
#include "nls/boot/nls_loader.h"
#include "nls/boot/nls_objects.h"
#include "nls/nls_test_support.h"

namespace {

using namespace nlstest;
using bytes = std::vector<uint8_t>;

// Each test gets a fresh fixture: SetUp makes an object table and binds the context to it, and
// TearDown hands the table back to lxdunld. Sets are looked up through that context, so cs() works
// only between the two.
class Charset : public ::testing::Test {
 protected:
  void SetUp() override {
    // The odd starting value makes a load that never writes its status fail the check below.
    uint32_t status = 99;
    table = lxlinit(nullptr, 0, &status);
    ASSERT_EQ(status, static_cast<uint32_t>(LXE_OK));
    lxinitc(&ctx, table, nullptr, 0);
  }
  void TearDown() override { lxdunld(&lxldcbk, table); }

  // A missing set is reported here but does not end the test, and null is returned, so a test that
  // reads through the pointer checks it with an ASSERT first.
  const uint8_t* cs(uint16_t id) {
    const uint8_t* p = lxhci2h(id, &ctx);
    EXPECT_NE(p, nullptr) << "character set " << id;
    return p;
  }

  // Bytes written for a code point, with the warning it left.
  bytes to_bytes(const uint8_t* set, lxuchar u, uint8_t hint, uint16_t* warn = nullptr) {
    uint8_t out[4] = {};
    // The warning stays in the context after a call, so it is cleared first; otherwise the value
    // read below could come from an earlier conversion.
    ctx.lxglowarn = 0;
    unsigned n = lxcsu2m(set, out, u, hint, &ctx);
    if (warn) *warn = ctx.lxglowarn;
    return bytes(out, out + n);
  }

  void** table = nullptr;
  lxglo ctx{};
};

TEST_F(Charset, ByteClassesOfAsciiBasedSets) {
  // Each row names bits that must all be set and bits that must all be clear. Z, for example, is
  // an upper-case letter but no hex digit, which tells it from A.
  struct {
    uint8_t byte;
    uint16_t has, lacks;
  } cases[] = {
      {'A', LXCC_UPPER | LXCC_LETTER | LXCC_HEX, LXCC_LOWER | LXCC_PUNCT},
      {'Z', LXCC_UPPER | LXCC_LETTER, LXCC_HEX},
      {'a', LXCC_LOWER | LXCC_LETTER | LXCC_HEX, LXCC_UPPER},
      {'5', LXCC_DIGIT | LXCC_HEX, LXCC_LETTER},
      {' ', LXCC_SPACE | LXCC_OTHER, LXCC_CONTROL},
      {'\t', LXCC_SPACE | LXCC_CONTROL, LXCC_OTHER},
      {'!', LXCC_PUNCT, LXCC_LETTER},
      {0x7F, LXCC_CONTROL, LXCC_PUNCT},
  };
  // Set 835 is not in this list because it is EBCDIC: its A is byte 0xC1, so rows keyed by ASCII
  // bytes do not describe it.
  for (uint16_t id : {1, 31, 36, 41, 500, 830, 860, 870}) {
    const uint8_t* set = cs(id);
    ASSERT_NE(set, nullptr);
    for (const auto& c : cases) {
      uint16_t cls = lxcsclass(set, c.byte);
      // Comparing the masked class with the whole mask demands every bit of it; a plain test for
      // non-zero would pass with just one of them.
      EXPECT_EQ(cls & c.has, c.has) << "set " << id << " byte " << int(c.byte);
      EXPECT_EQ(cls & c.lacks, 0) << "set " << id << " byte " << int(c.byte);
    }
    EXPECT_EQ(lxcsupper(set, 'q'), 'Q');
    EXPECT_EQ(lxcslower(set, 'Q'), 'q');
    EXPECT_EQ(lxcsupper(set, '1'), '1');
  }
  // The built-in set reads bytes 0x80-0xFF like 0x00-0x7F, but they are
  // no characters of it: converted, they become its replacement, the
  // question mark (in the set the data files make as well).
  EXPECT_EQ(lxcsclass(lxbichar, 0xC1), lxcsclass(lxbichar, 'A'));
  // 0xE1 is read like 0x61, the letter a, and the result is the plain capital 0x41, without the
  // high bit.
  EXPECT_EQ(lxcsupper(lxbichar, 0xE1), 'A');
  for (const uint8_t* set : {lxbichar, cs(1)}) {
    ASSERT_NE(set, nullptr);
    // Class and code point part ways here: 0xC1 has the class of A, yet its code point is the
    // question mark and not A.
    for (unsigned b : {0x80u, 0xC1u, 0xFFu}) EXPECT_EQ(lxcsucs2(set, static_cast<uint8_t>(b)), '?') << b;
    EXPECT_EQ(lxcsucs2(set, 'A'), 'A');
  }
}

TEST_F(Charset, Latin1CaseFollowsTheSet) {
  const uint8_t* set = cs(31);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(lxcsupper(set, 0xE9), 0xC9);  // e acute
  EXPECT_EQ(lxcslower(set, 0xC0), 0xE0);
  EXPECT_EQ(lxcsupper(set, 0xDF), 0xDF);  // sharp s has no one-letter capital
  EXPECT_EQ(lxcsupper(set, 0xFF), 0xFF);  // y diaeresis: its capital is not in the set
  EXPECT_TRUE(lxcsclass(set, 0xB5) & LXCC_LOWER);
  // The no-break space counts as OTHER but not as SPACE, unlike the ordinary blank, which has both
  // bits.
  EXPECT_TRUE(lxcsclass(set, 0xA0) & LXCC_OTHER);
  EXPECT_FALSE(lxcsclass(set, 0xA0) & LXCC_SPACE);
  EXPECT_EQ(lxcsinterchange(set, 0xE9), 0xE9);
  // EBCDIC: letters where EBCDIC has them, digits at 0xF0.
  const uint8_t* ebcdic = cs(835);
  ASSERT_NE(ebcdic, nullptr);
  EXPECT_EQ(lxcsucs2(ebcdic, 0xC1), 'A');
  EXPECT_TRUE(lxcsclass(ebcdic, 0xC1) & LXCC_UPPER);
  EXPECT_TRUE(lxcsclass(ebcdic, 0xF0) & LXCC_DIGIT);
  // The two cases lie 0x40 apart in EBCDIC and not 0x20 as in ASCII, so a case change by ASCII
  // arithmetic would fail here.
  EXPECT_EQ(lxcsupper(ebcdic, 0x81), 0xC1);
}

// Every character of the mapping sources, in both directions.
struct mapped_set {
  uint16_t id;
  const char* map;
};

// Each map line gives a byte sequence, a code point and perhaps a direction. The bytes are read
// with lxcsm2u and the code point is written with to_bytes, and each result is compared with the
// other column.
TEST_F(Charset, EveryCharacterOfTheMapsConverts) {
  const mapped_set sets[] = {{1, "us7ascii.map"},   {31, "iso8859-1.map"},    {36, "iso8859-6.map"},
                             {41, "tis-620.map"},   {500, "isiri-3342.map"},  {830, "euc-jp.map"},
                             {835, "ibm939.map"},   {860, "euc-tw.map"},      {1830, "euc-jp-fixed.map"}};
  for (const mapped_set& s : sets) {
    const uint8_t* set = cs(s.id);
    ASSERT_NE(set, nullptr);
    std::ifstream in(repo_dir() / "data/nls/maps" / s.map);
    ASSERT_TRUE(in) << s.map;
    size_t checked = 0, failures = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      // A line of two words leaves dir empty, and such a pair is checked both ways.
      std::string seq, ucs, dir;
      words >> seq >> ucs >> dir;
      bytes chr;
      // The first two characters are the 0x prefix, and each further pair of digits is one byte:
      // 0x8FB0A1 gives 8F, B0, A1.
      for (size_t i = 2; i < seq.size(); i += 2) chr.push_back(static_cast<uint8_t>(std::stoul(seq.substr(i, 2), nullptr, 16)));
      auto u = static_cast<lxuchar>(std::stoul(ucs, nullptr, 16));
      // A u2m line holds for writing only, so reading its bytes need not give this code point; m2u
      // below is the reverse case.
      if (dir != "u2m") {
        lxuchar got = lxcsm2u(set, chr.data(), static_cast<uint16_t>(chr.size()));
        // Every mismatch is counted, but only the first five of a map are printed, so a broken
        // table does not flood the log.
        if (got != u && failures++ < 5) { ADD_FAILURE() << s.map << ": " << seq << " reads as " << std::hex << got; }
      }
      if (dir != "m2u") {
        uint16_t warn = 0;
        // The hint follows the length of the expected character: 2 for a multi-byte one, 1 for a
        // single byte.
        bytes got = to_bytes(set, u, static_cast<uint8_t>(chr.size() > 1 ? 2 : 1), &warn);
        // A warning fails the pair even when the bytes match, because a replacement can be a
        // character of the set itself, such as A2 AE in set 830.
        if ((got != chr || warn) && failures++ < 5) { ADD_FAILURE() << s.map << ": " << ucs << " is not written as " << seq; }
      }
      ++checked;
    }
    // A map that is empty or holds only comments would otherwise pass without a single comparison.
    EXPECT_GT(checked, 100u) << s.map;
    EXPECT_EQ(failures, 0u) << s.map;
  }
}

TEST_F(Charset, BuiltInAsciiWritesBaseLettersAndQuestionMarks) {
  // The warning tells two question marks apart: U+4E00 has one as its table entry and leaves no
  // warning, while U+E000 has no entry and is replaced with one.
  struct {
    lxuchar u;
    bytes out;
    uint16_t warn;
  } cases[] = {
      {0x00E9, {'e'}, 0},
      {0x00C7, {'C'}, 0},
      {0x4E00, {'?'}, 0},   // a real entry of its page
      {0x00D8, {'?'}, 0},
      {0x0000, {0x00}, 0},  // an all-zero entry gives one zero byte
      {0xE000, {'?'}, LXCS_WARN_REPLACED},  // a page without entries
  };
  // The built-in object and the set loaded under id 1 must give the same results.
  for (const uint8_t* set : {lxbichar, cs(1)}) {
    for (const auto& c : cases) {
      uint16_t warn = 99;
      EXPECT_EQ(to_bytes(set, c.u, 1, &warn), c.out) << std::hex << c.u;
      EXPECT_EQ(warn, c.warn) << std::hex << c.u;
    }
  }
}

TEST_F(Charset, ReplacementDependsOnTheHint) {
  const uint8_t* euc = cs(830);
  const uint8_t* latin1 = cs(31);
  const uint8_t* fixed = cs(1830);
  ASSERT_TRUE(euc && latin1 && fixed);
  const bytes question = {'?'}, geta = {0xA2, 0xAE};
  // Hint 1 asks for the single-byte replacement and 2 for the multi-byte one; with 0 the code
  // point decides, so in set 830 U+0E01 gives the question mark and U+AC00 the geta mark. A set
  // with one replacement uses it whatever the hint: Latin-1 writes the question mark even for 2,
  // and set 1830 the geta mark even for 1.
  struct {
    const uint8_t* set;
    lxuchar u;
    uint8_t hint;
    bytes out;
  } cases[] = {
      {euc, 0x0E01, 1, question},  {euc, 0x0E01, 2, geta},     {euc, 0x0E01, 0, question},
      {euc, 0xAC00, 0, geta},      {euc, 0xAC00, 1, question}, {latin1, 0x4E00, 2, question},
      {latin1, 0x4E00, 0, question}, {fixed, 0x0041, 1, geta},
  };
  for (const auto& c : cases) {
    uint16_t warn = 0;
    EXPECT_EQ(to_bytes(c.set, c.u, c.hint, &warn), c.out) << std::hex << c.u << " hint " << int(c.hint);
    EXPECT_EQ(warn, LXCS_WARN_REPLACED);
  }
}

TEST_F(Charset, Utf8IsComputed) {
  const uint8_t* utf8 = cs(870);
  ASSERT_NE(utf8, nullptr);
  // U+00E9 shows the arithmetic: its top bits, 3, go into C0 to give C3, and its low six bits,
  // 0x29, go into 80 to give A9. The checks at the end of the test pick rows 2 and 3 by index, so
  // the order of the rows matters.
  struct {
    lxuchar u;
    bytes b;
  } cases[] = {{0x41, {0x41}}, {0xE9, {0xC3, 0xA9}}, {0x4E00, {0xE4, 0xB8, 0x80}}, {0xAC00, {0xEA, 0xB0, 0x80}},
               {0xFFFD, {0xEF, 0xBF, 0xBD}}};
  for (const auto& c : cases) {
    EXPECT_EQ(to_bytes(utf8, c.u, 0), c.b);
    EXPECT_EQ(lxcsm2u(utf8, c.b.data(), static_cast<uint16_t>(c.b.size())), c.u);
  }
  // With flag 0x8000 alone, Hangul goes through the tables (none here).
  bytes copy(utf8, utf8 + lxobjsize(utf8));
  // The flags are changed in a private copy of the object, which leaves the loaded set as it was
  // for the checks above. The write replaces the whole flag word, so a flag not named here is
  // cleared.
  lxwr2(copy.data() + LXCS_OFF_FLAGS, LXCSF_UTF8X | LXCSF_ASCII);
  uint16_t warn = 0;
  EXPECT_EQ(to_bytes(copy.data(), 0x4E00, 0), (bytes{0xE4, 0xB8, 0x80}));
  EXPECT_EQ(to_bytes(copy.data(), 0xAC00, 0, &warn), (bytes{0xEF, 0xBF, 0xBD}));
  EXPECT_EQ(warn, LXCS_WARN_REPLACED);
  // The two directions fail differently: writing Hangul gives the bytes of U+FFFD and a warning,
  // while reading it gives LXUCHAR_NONE.
  EXPECT_EQ(lxcsm2u(copy.data(), cases[3].b.data(), 3), LXUCHAR_NONE);
  EXPECT_EQ(lxcsm2u(copy.data(), cases[2].b.data(), 3), 0x4E00);
}

TEST_F(Charset, MultiByteClassesWidthsAndCase) {
  const uint8_t* euc = cs(830);
  const uint8_t* utf8 = cs(870);
  ASSERT_TRUE(euc && utf8);
  // Display width is separate from byte count: the kana takes two bytes but one column, the kanji
  // two bytes and two columns, and the UTF-8 ideograph further down three bytes and two columns.
  const uint8_t kanji[] = {0xB0, 0xA1}, kana[] = {0x8E, 0xB1}, fw_a[] = {0xA3, 0xC1}, fw_la[] = {0xA3, 0xE1};
  EXPECT_EQ(lxcsgmc(euc, kanji) & (LXCC_LETTER | LXCC_WIDE), LXCC_LETTER | LXCC_WIDE);
  EXPECT_EQ(lxcsgmw(euc, kanji), 2u);
  EXPECT_EQ(lxcsgmw(euc, kana), 1u);
  EXPECT_TRUE(lxcsgmc(euc, fw_a) & LXCC_UPPER);
  uint8_t out[4];
  EXPECT_EQ(lxcsmlo(euc, out, fw_a, 2), 2u);
  EXPECT_EQ(memcmp(out, fw_la, 2), 0);
  EXPECT_EQ(lxcsmup(euc, out, fw_la, 2), 2u);
  EXPECT_EQ(memcmp(out, fw_a, 2), 0);
  EXPECT_EQ(lxcsmlo(euc, out, kanji, 2), 2u);  // no case: copied
  EXPECT_EQ(memcmp(out, kanji, 2), 0);
  // lxcswlo and lxcswup take a character packed into one number with its lead byte highest, so the
  // bytes A6 A1 are passed as 0xA6A1.
  EXPECT_EQ(lxcswlo(euc, 0xA6A1), 0xA6C1u);  // Greek capital alpha
  EXPECT_EQ(lxcswlo(euc, 0xB0A1), 0xB0A1u);
  EXPECT_EQ(lxcswlo(euc, 'A'), lxwchar('a'));
  EXPECT_EQ(lxcswlo(lxbichar, 0x41), 0x61u);
  const uint8_t jisx0212[] = {0x8F, 0xB0, 0xA1};
  EXPECT_TRUE(lxcsgmc(euc, jisx0212) & LXCC_LETTER);
  EXPECT_EQ(lxcsm2u(euc, jisx0212, 3), 0x4E02);
  // UTF-8: classes and case pairs of two-byte characters.
  const uint8_t e_acute_cap[] = {0xC3, 0x89}, cjk[] = {0xE4, 0xB8, 0x80};
  EXPECT_TRUE(lxcsgmc(utf8, e_acute_cap) & LXCC_UPPER);
  EXPECT_EQ(lxcsgmw(utf8, cjk), 2u);
  EXPECT_EQ(lxcsgmw(utf8, e_acute_cap), 1u);
  EXPECT_EQ(lxcswlo(utf8, 0xC389), 0xC3A9u);
  EXPECT_EQ(lxcswup(utf8, 0xC3A9), 0xC389u);
  EXPECT_EQ(lxcswup(utf8, 0xD0B0), 0xD090u);  // Cyrillic a
  // A single-byte set has no class tree.
  EXPECT_EQ(lxcsgmc(cs(31), kanji), 0);
}

TEST_F(Charset, BytesOutsideTheTablesAreUnmapped) {
  const uint8_t* euc = cs(830);
  const uint8_t* dbcs = cs(835);
  ASSERT_TRUE(euc && dbcs);
  // The rows cover different gaps: a second byte below the table's range, a row with no characters
  // in it, and a three-byte form whose last byte is too low.
  const bytes cases_euc[] = {{0xA4, 0x21}, {0xA9, 0xA1}, {0x8F, 0xA1, 0x21}, {0xA4}};
  for (const bytes& b : cases_euc) {
    if (b.size() > 1) {
      EXPECT_EQ(lxcsm2u(euc, b.data(), static_cast<uint16_t>(b.size())), LXUCHAR_NONE);
    }
  }
  const uint8_t fw_a[] = {0x42, 0xC1}, low_lead[] = {0x30, 0x41}, low_trail[] = {0x42, 0x20};
  // A good character comes first, so that the failures after it are due to the low lead or trail
  // byte and not to the set as a whole.
  EXPECT_EQ(lxcsm2u(dbcs, fw_a, 2), 0xFF21);
  EXPECT_EQ(lxcsm2u(dbcs, low_lead, 2), LXUCHAR_NONE);
  EXPECT_EQ(lxcsm2u(dbcs, low_trail, 2), LXUCHAR_NONE);
  EXPECT_EQ(lxcsm2u(dbcs, fw_a, 3), LXUCHAR_NONE);
}

// Bytes that are no character of the set reach no other character's
// entries: no code point and no class.
TEST_F(Charset, UnassignedAndMalformedCharactersHaveNoEntries) {
  // lxcsgmc gets no length, so each row holds as many bytes as its lead byte calls for: four after
  // 8E in set 860, three after 8F in set 830.
  struct {
    uint16_t id;
    bytes b;
  } cases[] = {
      {860, {0x8E, 0xA1, 0xFE, 0xA1}}, {860, {0x8E, 0xA2, 0xF3, 0xA1}}, {830, {0x8F, 0x73, 0xA1}},
      {830, {0xA3, 0xA3}},             {860, {0xA3, 0xCF}},             {860, {0x8E, 0x13, 0xA1, 0xA1}},
      {870, {0xE1, 0x00, 0x80}},       {870, {0xC3, 0x41}},
  };
  for (const auto& c : cases) {
    const uint8_t* set = cs(c.id);
    ASSERT_NE(set, nullptr);
    std::ostringstream what;
    for (uint8_t x : c.b) what << std::hex << int(x) << ' ';
    if (c.id != 870) {  // UTF-8 code points are computed from any bytes
      EXPECT_EQ(lxcsm2u(set, c.b.data(), static_cast<uint16_t>(c.b.size())), LXUCHAR_NONE) << what.str();
    }
    EXPECT_EQ(lxcsgmc(set, c.b.data()), 0) << what.str();
  }
}

// lxcss2m writes the multi-byte counterpart of a single byte and returns its length, or 0 where
// there is none; lxcsm2s goes the other way and also returns 0 for none.
TEST_F(Charset, SingleByteEquivalents) {
  const uint8_t* euc = cs(830);
  const uint8_t* dbcs = cs(835);
  const uint8_t* fixed = cs(1830);
  ASSERT_TRUE(euc && dbcs && fixed);
  uint8_t out[4] = {};
  EXPECT_EQ(lxcss2m(euc, out, 'A'), 2u);
  EXPECT_EQ(out[0], 0xA3);
  EXPECT_EQ(out[1], 0xC1);
  // This reads back the bytes the call above left in out, so the two must stay in this order; the
  // pair for the space below works the same way.
  EXPECT_EQ(lxcsm2s(euc, out, 2), 'A');
  EXPECT_EQ(lxcss2m(euc, out, ' '), 2u);
  EXPECT_EQ(lxcsm2s(euc, out, 2), ' ');
  EXPECT_EQ(lxcss2m(euc, out, 0x7F), 0u);  // above the highest index
  EXPECT_EQ(lxcss2m(euc, out, 0x1F), 0u);
  const uint8_t kanji[] = {0xB0, 0xA1};
  EXPECT_EQ(lxcsm2s(euc, kanji, 2), 0);
  // The argument is a byte of the set itself, so A is passed as 0xC1 here and not as its ASCII
  // value.
  EXPECT_EQ(lxcss2m(dbcs, out, 0xC1), 2u);  // EBCDIC A
  EXPECT_EQ(out[0], 0x42);
  EXPECT_EQ(out[1], 0xC1);
  EXPECT_EQ(lxcss2m(fixed, out, 'A'), 2u);
  EXPECT_EQ(out[0], 0xA3);
  EXPECT_EQ(lxcss2m(cs(31), out, 'A'), 0u);  // no table
}

// Packing needs no character set or context, so this test does without the fixture.
TEST(CharsetWide, PackedForms) {
  struct {
    lxwchar w;
    bytes b;
  } cases[] = {{0x41, {0x41}}, {0xFF, {0xFF}}, {0x100, {0x01, 0x00}}, {0xA4A2, {0xA4, 0xA2}},
               {0x8FB0A1, {0x8F, 0xB0, 0xA1}}, {0x8EA2A1A1, {0x8E, 0xA2, 0xA1, 0xA1}}};
  for (const auto& c : cases) {
    uint8_t out[4] = {};
    // The length is not stored but follows from the highest non-zero byte: 0xFF takes one byte,
    // 0x100 takes two, 01 and 00. Packing the bytes again must give back the same number.
    EXPECT_EQ(lxwclen(c.w), c.b.size());
    EXPECT_EQ(lxwcput(out, c.w), c.b.size());
    EXPECT_EQ(bytes(out, out + c.b.size()), c.b);
    EXPECT_EQ(lxwcpack(c.b.data(), static_cast<unsigned>(c.b.size())), c.w);
  }
}

}  // namespace
