// The built-in language data: its boot image, the generated files of the
// same three objects (byte for byte), and the interchange set.
#include <gtest/gtest.h>
#include <string.h>

#include "nls/charsets/charset_object.h"
#include "nls/charsets/interchange_code.h"
#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_builtin.h"
#include "nls/boot/nls_context.h"
#include "nls/boot/nls_loader.h"
#include "nls/boot/nls_objects.h"
#include "nls/nls_test_support.h"

namespace {

using namespace nlstest;

TEST(NlsBuiltIn, BootImage) {
  const uint8_t* b = lxbiboot;
  EXPECT_EQ(lxrd2(b + LXBOOT_OFF_MAGIC), LXBOOT_MAGIC);
  EXPECT_EQ(lxrd4(b + LXBOOT_OFF_VERSION), LXBI_VERSION);
  // The image stores its size twice, in a two-byte and a four-byte field, and both must agree.
  EXPECT_EQ(lxrd2(b + LXBOOT_OFF_SIZE), 200);
  EXPECT_EQ(lxrd4(b + LXBOOT_OFF_SIZE4), 200u);
  EXPECT_EQ(b[LXBOOT_OFF_ORIGIN], 0xFF);
  // First entry number of each type. Types 0 to 2 have one entry each, at 1, 2 and 3; types 3 to 6
  // are empty and start at 4, the entry count. A type ends where the next begins.
  const uint16_t first[7] = {1, 2, 3, 4, 4, 4, 4};
  for (unsigned t = 0; t < 7; ++t) EXPECT_EQ(lxbfirst(b, t), first[t]);
  EXPECT_EQ(lxbcount(b), 4);
  struct {
    // namelen includes the terminating NUL: "AMERICAN" has 8 letters and is stored as 9.
    unsigned type, size, namelen;
    const char* name;
  } entries[] = {{0, 724, 9, "AMERICAN"}, {1, 360, 8, "AMERICA"}, {2, 4288, 9, "US7ASCII"}};
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(lxbetype(b, i + 1), entries[i].type);
    EXPECT_EQ(lxbeid(b, i + 1), 1);
    EXPECT_EQ(lxbesize(b, i + 1), entries[i].size);
    EXPECT_EQ(lxbenamelen(b, i + 1), entries[i].namelen);
    EXPECT_STREQ(lxbename(b, i + 1), entries[i].name);
  }
  // Entry 0 describes no object and must be all zero, which is why the loop above reads from i +
  // 1.
  for (unsigned k = 0; k < LXBOOT_ENTRY_SIZE; ++k) EXPECT_EQ(lxbentry(b, 0)[k], 0);
}

TEST(NlsBuiltIn, GeneratedFilesEqualTheBuiltInObjects) {
  struct {
    const char* file;
    const uint8_t* data;
    size_t size;
  } objects[] = {{"lx00001.nlb", lxbilang, LXBI_LANGUAGE_SIZE},
                 {"lx10001.nlb", lxbiterr, LXBI_TERRITORY_SIZE},
                 {"lx20001.nlb", lxbichar, LXBI_CHARSET_SIZE}};
  for (const auto& o : objects) {
    std::vector<uint8_t> file = read_file(data_dir(build_home()) / o.file);
    // The size is asserted first so that the byte loop cannot read past the end of the file's
    // data.
    ASSERT_EQ(file.size(), o.size) << o.file;
    for (size_t i = 0; i < o.size; ++i) {
      ASSERT_EQ(file[i], o.data[i]) << o.file << " differs at offset " << i;
    }
  }
}

TEST(NlsBuiltIn, AmericanTexts) {
  // Month 9 of the language object: a UCS-2 text at its offset.
  const uint8_t* l = lxbilang;
  // Offsets are two bytes each, starting at 0xb8, so month 9 has index 8 and sits at 0xc8. The
  // following offset marks where its text ends.
  unsigned off = lxrd2(l + 0xb8 + 2 * 8), next = lxrd2(l + 0xb8 + 2 * 9);
  std::string text;
  // Stopping at p + 2 < next leaves out the two-byte terminator: 20 bytes between the offsets give
  // 9 characters.
  for (unsigned p = off; p + 2 < next; p += 2) text += char(lxrd2(l + 0xe0 + p));
  EXPECT_EQ(text, "september");
  EXPECT_EQ(next - off - 2, 18u);  // 9 characters of two bytes
  EXPECT_STREQ(reinterpret_cast<const char*>(l + 0xe0 + lxrd2(l + 0xdc)), "AMERICAN");
  EXPECT_STREQ(reinterpret_cast<const char*>(lxbiterr + 0xaa + lxrd2(lxbiterr + 0xa6)), "AMERICA");
  EXPECT_EQ(lxrd2(l + 0x72), 9);
  EXPECT_EQ(lxrd2(lxbiterr + 0x6e), 5);  // LXRND
}

TEST(NlsBuiltIn, InterchangeSet) {
  EXPECT_EQ(lxhh2ci(lxdlwkb), 799);
  EXPECT_EQ(lxcsflags(lxdlwkb), LXCSF_FIXED);
  EXPECT_EQ(lxcsmaxw(lxdlwkb), 2);
  EXPECT_EQ(lxobjsize(lxdlwkb), LXBI_INTERCHANGE_SIZE);
  // Reads the Unicode value of an interchange code from a table of two-byte entries. Codes without
  // a character, such as LXIC_NOCHAR and 1999, give the replacement character U+FFFD.
  auto ucs_of = [](unsigned code) { return lxrd2(lxdlwkb + LXCS_OFF_CLASS + 2 * code); };
  EXPECT_EQ(ucs_of('A'), 'A');
  EXPECT_EQ(ucs_of(0xE9), 0xE9);
  EXPECT_EQ(ucs_of(LXIC_NOCHAR), 0xFFFD);
  EXPECT_EQ(ucs_of(256), 0x0100);
  EXPECT_EQ(ucs_of(1998), 0x21B9);
  EXPECT_EQ(ucs_of(1999), 0xFFFD);
}

TEST(NlsBuiltIn, SingleByteSetsReachTheInterchangeCodeOfTheirCharacters) {
  uint32_t status = 0;
  // The boot tests pass 1 to join the shared table; this call passes 0, and the table is given
  // back through lxdunld instead of lxlterm.
  void** table = lxlinit(nullptr, 0, &status);
  ASSERT_EQ(status, static_cast<uint32_t>(LXE_OK));
  lxglo ctx;
  lxinitc(&ctx, table, nullptr, 0);
  for (uint16_t id : {1, 31, 36, 41, 500}) {
    const uint8_t* cs = lxhci2h(id, &ctx);
    ASSERT_NE(cs, nullptr);
    for (unsigned b = 0; b < 256; ++b) {
      uint16_t code = lxcsinterchange(cs, static_cast<uint8_t>(b));
      lxuchar u = lxcsucs2(cs, static_cast<uint8_t>(b));
      // Checked before the code is used as an index into the interchange table.
      ASSERT_LT(code, LXIC_CODES);
      // LXIC_NOCHAR is skipped because its entry is U+FFFD whatever the byte stands for. Any other
      // code must lead to the same character as the direct conversion: code 0xE9 requires U+00E9.
      if (code != LXIC_NOCHAR) {
        EXPECT_EQ(lxrd2(lxdlwkb + LXCS_OFF_CLASS + 2 * code), u) << "set " << id << " byte " << b;
      }
    }
  }
  lxdunld(&lxldcbk, table);
}

}  // namespace
