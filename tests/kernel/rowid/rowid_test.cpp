/*
 * Checks the conversions between a row address record and its outside forms: dotted hexadecimal
 * text, 18-character base-64 text, and a packed form of kind, length and text. Tables of cases
 * pair a record with its text and with the result and error position a parser must give. Output
 * variables hold marker values before a parser runs, so a result left unwritten shows. Formatters
 * write between guard bytes, parsers read from heap blocks of exact size, and random records
 * finally travel through the forms and back.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>

#include "kernel/rowid/rowid.h"

namespace {

// Clears the whole record first, so bytes outside the four fields have a known value too. The
// arguments run object, file, block, row, while the restricted text runs block, row, file.
kgrdrid make(uint32_t obj, uint16_t fil, uint32_t blk, uint16_t row) {
  kgrdrid r;
  memset(&r, 0, sizeof r);
  r.kgrdridobj = obj;
  r.kgrdridfil = fil;
  r.kgrdridblk = blk;
  r.kgrdridrow = row;
  return r;
}

// Compares the four fields and not the raw bytes, so padding cannot make two records differ.
bool same(const kgrdrid& a, const kgrdrid& b) {
  return a.kgrdridobj == b.kgrdridobj && a.kgrdridfil == b.kgrdridfil &&
         a.kgrdridblk == b.kgrdridblk && a.kgrdridrow == b.kgrdridrow;
}

// At the largest field values the text has 52 characters, so the buffer holds it with its
// terminator.
std::string show(const kgrdrid& r) {
  char buf[80];
  snprintf(buf, sizeof buf, "obj %u file %u block %u row %u", r.kgrdridobj, r.kgrdridfil,
           r.kgrdridblk, r.kgrdridrow);
  return buf;
}

// The text in a heap block of exactly its length, so that a read past the
// end is caught by the address sanitizer.
struct ExactText {
  // An empty string still gets a block of one byte, with len 0. The copy has no terminator, so a
  // parser has to go by len.
  explicit ExactText(const std::string& s) : len(s.size()), p(new char[s.size() ? s.size() : 1]) {
    memcpy(p.get(), s.data(), s.size());
  }
  size_t len;
  std::unique_ptr<char[]> p;
};

// A formatter's output between guard bytes: exactly 18 characters written.
template <typename Format>
std::string format18(const kgrdrid& r, Format fn) {
  // With 18 characters the guards are bytes 0 and 19. A terminating zero from the formatter would
  // overwrite the second guard, and for the same reason the result is built from an explicit
  // length.
  char buf[KGRD_TEXT_LEN + 2];
  memset(buf, '#', sizeof buf);
  fn(&r, buf + 1);
  EXPECT_EQ(buf[0], '#');
  EXPECT_EQ(buf[KGRD_TEXT_LEN + 1], '#');
  return std::string(buf + 1, KGRD_TEXT_LEN);
}

TEST(RowidAlphabet, IsTheStandardBase64AlphabetAndItsInverse) {
  EXPECT_EQ(std::string(kgrd_basis_64, 64),
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
  const std::string basis(kgrd_basis_64, 64);
  // The expected inverse is derived from the alphabet for the 7-bit characters: 'A' is found at 0
  // and '/' at 63, while '-' is not found and must map to 255.
  for (int c = 0; c < 128; ++c) {
    const size_t at = basis.find(static_cast<char>(c));
    const uint8_t want = at == std::string::npos ? 255 : static_cast<uint8_t>(at);
    EXPECT_EQ(kgrd_index_64[c], want) << "character " << c;
  }
}

TEST(RowidFormat, RestrictedAndExtendedTexts) {
  // The extended text gives object and block six characters each, file and row three, high bits
  // first. Row 0x0BAD is 2989, or 46 * 64 + 45, hence Aut. With all bits set, a 32-bit field
  // leaves two bits for its first character, D (3), and a 16-bit field leaves four, P (15).
  struct Case {
    kgrdrid rid;
    const char* restricted;
    const char* extended;
  } cases[] = {
      {make(0, 3, 1, 2), "00000001.0002.0003", "AAAAAAAADAAAAABAAC"},
      {make(1, 4, 5, 6), "00000005.0006.0004", "AAAAABAAEAAAAAFAAG"},
      {make(0, 0, 0, 0), "00000000.0000.0000", "AAAAAAAAAAAAAAAAAA"},
      {make(64, 63, 0xABCDEF01, 0x0BAD), "ABCDEF01.0BAD.003F", "AAAABAAA/Crze8BAut"},
      {make(0xFFFFFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFF), "FFFFFFFF.FFFF.FFFF", "D/////P//D/////P//"},
  };
  for (const auto& c : cases) {
    // The restricted text has no place for the object number, so objects 1 and 64 are lost here
    // and kept in the extended text.
    EXPECT_EQ(format18(c.rid, kgrdr2rc), c.restricted) << show(c.rid);
    EXPECT_EQ(format18(c.rid, kgrdr2ec), c.extended) << show(c.rid);
  }
}

TEST(RowidFormat, PackedFormCarriesKindLengthAndText) {
  uint8_t buf[KGRD_PACKED_LEN + 1];
  memset(buf, 0xEE, sizeof buf);
  kgrdrid restricted = make(0, 3, 1, 2);
  // Object 0 selects the restricted kind. The length follows as four bytes, high byte first; 23 is
  // the 5-byte head plus 18 characters.
  kgrdr2oc(&restricted, buf, KGRD_PACKED_LEN);
  const uint8_t head0[] = {0, 0, 0, 0, 23};
  EXPECT_EQ(memcmp(buf, head0, 5), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 5), 18), "00000001.0002.0003");
  EXPECT_EQ(buf[KGRD_PACKED_LEN], 0xEE);

  kgrdrid extended = make(1, 4, 5, 6);
  kgrdr2oc(&extended, buf, 0x01020304);  // the caller's length, as given
  // Kind 1 comes from the nonzero object, then 0x01020304 from its high byte down. The text keeps
  // its 18 characters whatever length was passed.
  const uint8_t head1[] = {1, 1, 2, 3, 4};
  EXPECT_EQ(memcmp(buf, head1, 5), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 5), 18), "AAAAABAAEAAAAAFAAG");
  EXPECT_EQ(buf[KGRD_PACKED_LEN], 0xEE);
}

TEST(RowidParse, RestrictedText) {
  // Missing fields count as 0. The digit limit counts significant digits only: in 123456789.1.1
  // the ninth stands at index 8, which is the position reported, while 000000001 passes.
  struct Case {
    const char* text;
    int ok;
    size_t position;
    uint32_t blk;
    uint16_t row;
    uint16_t fil;
  } cases[] = {
      {"00000001.0002.0003", 1, 0, 1, 2, 3},
      {"1.2", 1, 0, 1, 2, 0},  // file group missing
      {"1", 1, 0, 1, 0, 0},
      {"", 1, 0, 0, 0, 0},
      {"..3", 1, 0, 0, 0, 3},
      {"abcdef01.fFfF.0", 1, 0, 0xABCDEF01, 0xFFFF, 0},
      {"FFFFFFFF.FFFF.FFFF", 1, 0, 0xFFFFFFFF, 0xFFFF, 0xFFFF},
      {"000000001.2.3", 1, 0, 1, 2, 3},  // leading zeros are free
      {"0000000000000FFFFFFFF.00001.0", 1, 0, 0xFFFFFFFF, 1, 0},
      {"1.2.3.not read", 1, 0, 1, 2, 3},
      {"123456789.1.1", 0, 8, 0, 0, 0},  // ninth significant block digit
      {"100000000", 0, 8, 0, 0, 0},
      {"1.12345.1", 0, 6, 0, 0, 0},  // fifth significant row digit
      {"1.1.10000", 0, 8, 0, 0, 0},
      {"1.2.3x", 0, 5, 0, 0, 0},
      {"1g", 0, 1, 0, 0, 0},
      {"1 .2", 0, 1, 0, 0, 0},
      {"-1", 0, 0, 0, 0, 0},
      {"1.2.\xC1", 0, 4, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ExactText t(c.text);
    // The markers show that a refusal leaves the record untouched even when earlier fields were
    // good, as in 1.2.3x.
    kgrdrid rid = make(77, 0xEEEE, 0xEEEEEEEE, 0xEEEE);
    size_t position = 99;
    EXPECT_EQ(kgrdrc2r(t.p.get(), t.len, &rid, &position), c.ok) << c.text;
    EXPECT_EQ(rid.kgrdridobj, 77u) << c.text;  // never written
    if (c.ok) {
      EXPECT_EQ(position, 0u) << c.text;
      EXPECT_TRUE(same(rid, make(77, c.fil, c.blk, c.row))) << c.text << ": " << show(rid);
    } else {
      EXPECT_EQ(position, c.position) << c.text;
      EXPECT_TRUE(same(rid, make(77, 0xEEEE, 0xEEEEEEEE, 0xEEEE))) << c.text << ": " << show(rid);
    }
  }
}

TEST(RowidParse, ExtendedText) {
  // A wrong length is refused with position 0, before any character is blamed. In /AAAAB the value
  // 63 lands on bits 30 to 35 and a 32-bit field keeps two of them, giving 0xC0000001. In /AG, 63
  // << 12 is 0x3F000, cut to 0xF000, plus 6.
  struct Case {
    std::string text;
    int ok;
    size_t position;
    kgrdrid rid;
  } cases[] = {
      {"AAAAABAAEAAAAAFAAG", 1, 0, make(1, 4, 5, 6)},
      {"D/////P//D/////P//", 1, 0, make(0xFFFFFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFF)},
      {"AAAABAAA/Crze8BAut", 1, 0, make(64, 63, 0xABCDEF01, 0x0BAD)},
      // Bits above a field's width fall off the top.
      {"/AAAABAAE/AAAAF/AG", 1, 0, make(0xC0000001, 4, 0xC0000005, 0xF006)},
      {"AAAAABAAEAAAAAFAA", 0, 0, {}},    // 17 characters
      {"AAAAABAAEAAAAAFAAGA", 0, 0, {}},  // 19
      {"", 0, 0, {}},
      {"AAAAABA-EAAAAAFAAG", 0, 7, {}},
      {"AAAAABAAEAAAAAFAA=", 0, 17, {}},
      {"AAAAABAAE.AAAAFAAG", 0, 9, {}},
      {std::string("AAA\xC1" "ABAAEAAAAAFAAG"), 0, 3, {}},
      {std::string("AAAAABAAEAAAAAFA\0G", 18), 0, 16, {}},
  };
  for (const auto& c : cases) {
    ExactText t(c.text);
    kgrdrid rid = make(0xEEEEEEEE, 0xEEEE, 0xEEEEEEEE, 0xEEEE);
    size_t position = 99;
    EXPECT_EQ(kgrdec2r(t.p.get(), t.len, &rid, &position), c.ok) << c.text;
    EXPECT_EQ(position, c.position) << c.text;
    const kgrdrid want = c.ok ? c.rid : make(0xEEEEEEEE, 0xEEEE, 0xEEEEEEEE, 0xEEEE);
    EXPECT_TRUE(same(rid, want)) << c.text << ": " << show(rid);
  }
}

TEST(RowidParse, EitherTextByItsShape) {
  // A dot anywhere selects the restricted parser, and other texts go to the extended one, except
  // that an empty text or a single 0 is the zero record. The trailing dot in AAAAABAAEAAAAAFAAG.
  // therefore leads to a failure at index 8, the ninth hexadecimal digit. After a failure the
  // record is zeros, where kgrdrc2r and kgrdec2r leave it alone.
  struct Case {
    const char* text;
    int ok;
    int kind;  // -1: left unset
    size_t position;
    kgrdrid rid;
  } cases[] = {
      {"", 1, -1, 0, make(0, 0, 0, 0)},
      {"0", 1, -1, 0, make(0, 0, 0, 0)},
      {"1.2", 1, KGRD_KIND_RESTRICTED, 0, make(0, 0, 1, 2)},
      {"00000001.0002.0003", 1, KGRD_KIND_RESTRICTED, 0, make(0, 3, 1, 2)},
      {".", 1, KGRD_KIND_RESTRICTED, 0, make(0, 0, 0, 0)},
      {"AAAAABAAEAAAAAFAAG", 1, KGRD_KIND_EXTENDED, 0, make(1, 4, 5, 6)},
      {"AAAAABAAEAAAAAFAAG.", 0, KGRD_KIND_RESTRICTED, 8, make(0, 0, 0, 0)},
      {"1", 0, KGRD_KIND_EXTENDED, 0, make(0, 0, 0, 0)},
      {"00", 0, KGRD_KIND_EXTENDED, 0, make(0, 0, 0, 0)},
      {"x.y", 0, KGRD_KIND_RESTRICTED, 0, make(0, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    ExactText t(c.text);
    kgrdrid rid = make(0xEEEEEEEE, 0xEEEE, 0xEEEEEEEE, 0xEEEE);
    uint8_t kind = 9;
    size_t position = 99;
    EXPECT_EQ(kgrdc2r(t.p.get(), t.len, &rid, &kind, &position), c.ok) << c.text;
    EXPECT_EQ(kind, c.kind < 0 ? 9 : c.kind) << c.text;
    EXPECT_EQ(position, c.position) << c.text;
    EXPECT_TRUE(same(rid, c.rid)) << c.text << ": " << show(rid);
  }
  // An empty text need not point anywhere.
  kgrdrid rid = make(1, 1, 1, 1);
  uint8_t kind = 9;
  size_t position = 99;
  EXPECT_EQ(kgrdc2r(nullptr, 0, &rid, &kind, &position), 1);
  EXPECT_TRUE(same(rid, make(0, 0, 0, 0)));
}

// A packed form in a heap block of exactly size bytes.
std::unique_ptr<uint8_t[]> packed(uint8_t kind, uint32_t length, const char* text, size_t size) {
  uint8_t full[KGRD_PACKED_LEN];
  memset(full, 0, sizeof full);
  full[0] = kind;
  full[1] = static_cast<uint8_t>(length >> 24);
  full[2] = static_cast<uint8_t>(length >> 16);
  full[3] = static_cast<uint8_t>(length >> 8);
  full[4] = static_cast<uint8_t>(length);
  if (text) memcpy(full + 5, text, 18);
  std::unique_ptr<uint8_t[]> p(new uint8_t[size]);
  memcpy(p.get(), full, size);
  return p;
}

TEST(RowidParse, PackedForm) {
  // Positions count from the start of the packed form: 0 for a bad kind, 1 for a bad length, and 5
  // plus the text parser's index for bad text, so the dash at index 7 gives 12. 0x17000000 is 23
  // with its bytes reversed.
  struct Case {
    uint8_t kind;
    uint32_t length;
    const char* text;
    size_t size;  // bytes the parser may read
    int ok;
    size_t position;
    kgrdrid rid;
  } cases[] = {
      {0, 23, "00000001.0002.0003", 23, 1, 5, make(0, 3, 1, 2)},
      {1, 23, "AAAAABAAEAAAAAFAAG", 23, 1, 5, make(1, 4, 5, 6)},
      // A bad kind or length is refused before the text is read.
      {2, 23, nullptr, 1, 0, 0, make(0, 0, 0, 0)},
      {0xFF, 23, nullptr, 1, 0, 0, make(0, 0, 0, 0)},
      {0, 24, nullptr, 5, 0, 1, make(0, 0, 0, 0)},
      {1, 0x17000000, nullptr, 5, 0, 1, make(0, 0, 0, 0)},
      // The text is read as the kind says.
      {1, 23, "AAAAABA-EAAAAAFAAG", 23, 0, 12, make(0, 0, 0, 0)},
      {1, 23, "00000001.0002.0003", 23, 0, 13, make(0, 0, 0, 0)},
      {0, 23, "AAAAABAAEAAAAAFAAG", 23, 0, 13, make(0, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    auto p = packed(c.kind, c.length, c.text, c.size);
    kgrdrid rid = make(0xEEEEEEEE, 0xEEEE, 0xEEEEEEEE, 0xEEEE);
    uint32_t length = 99;
    uint8_t kind = 99;
    size_t position = 99;
    EXPECT_EQ(kgrdo2r(p.get(), &rid, &length, &kind, &position), c.ok) << int(c.kind) << " " << c.length;
    EXPECT_EQ(kind, c.kind);
    // For a bad kind the block is one byte long and holds no length, so none is expected.
    if (c.kind <= 1) {
      EXPECT_EQ(length, c.length);
    }
    EXPECT_EQ(position, c.position) << int(c.kind) << " " << c.length;
    EXPECT_TRUE(same(rid, c.rid)) << show(rid);
  }
}

TEST(RowidRoundTrip, RandomRecordsThroughEveryForm) {
  std::mt19937 rng(20240539);
  for (int i = 0; i < 5000; ++i) {
    // About a quarter of the objects are forced to 0 to reach the restricted kind. The random
    // shift mixes small and large values; a shift of 31 leaves 0 or 1.
    const uint32_t obj = rng() % 4 == 0 ? 0 : static_cast<uint32_t>(rng() >> (rng() % 32));
    const kgrdrid rid = make(obj, static_cast<uint16_t>(rng() >> (rng() % 32)),
                             static_cast<uint32_t>(rng() >> (rng() % 32)),
                             static_cast<uint16_t>(rng() >> (rng() % 32)));
    char text[KGRD_TEXT_LEN];
    size_t position = 99;
    kgrdrid back;

    kgrdr2ec(&rid, text);
    memset(&back, 0, sizeof back);
    ASSERT_EQ(kgrdec2r(text, sizeof text, &back, &position), 1) << show(rid);
    ASSERT_TRUE(same(back, rid)) << show(rid) << " came back as " << show(back);

    uint8_t pk[KGRD_PACKED_LEN];
    kgrdr2oc(&rid, pk, KGRD_PACKED_LEN);
    uint32_t length = 0;
    uint8_t kind = 99;
    ASSERT_EQ(kgrdo2r(pk, &back, &length, &kind, &position), 1) << show(rid);
    EXPECT_EQ(kind, obj ? KGRD_KIND_EXTENDED : KGRD_KIND_RESTRICTED);
    EXPECT_EQ(length, 23u);
    EXPECT_EQ(position, 5u);
    ASSERT_TRUE(same(back, rid)) << show(rid) << " came back as " << show(back);

    // Without an object number in the text, only a record whose object is 0 can come back equal.
    if (obj == 0) {
      kgrdr2rc(&rid, text);
      memset(&back, 0, sizeof back);
      ASSERT_EQ(kgrdrc2r(text, sizeof text, &back, &position), 1) << show(rid);
      ASSERT_TRUE(same(back, rid)) << show(rid) << " came back as " << show(back);
      ASSERT_EQ(kgrdc2r(text, sizeof text, &back, &kind, &position), 1);
      EXPECT_EQ(kind, KGRD_KIND_RESTRICTED);
      ASSERT_TRUE(same(back, rid)) << show(rid) << " came back as " << show(back);
    }
  }
}

}  // namespace
