// The image format's framing and null bitmap: null images byte for byte,
// and the frame reader over every image kind and over damaged framings.
#include <gtest/gtest.h>
#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "objects/pickler/image/image_format.h"
#include "objects/pickler/pickler_formats.h"
#include "objects/pickler/pickler_support.h"
#include "objects/pickler/tds/tds_generator.h"
#include "objects/pickler/tds/tds_goldens.h"

namespace {

using Bytes = std::vector<uint8_t>;

using picklertest::hex;

class ImageFormat : public picklertest::PicklerTest {
 protected:
};

// For each object type, compares the computed entry count and size with the table, writes the null
// image, unpacks it again and passes it to the frame reader. Entry 0 stands for the object itself,
// and -1 marks a null.
TEST_F(ImageFormat, NullImagesByteForByte) {
  struct Case {
    const char* what;
    Bytes tds;
    // Each entry takes two bits, the first in the lowest bits of the byte, with 01 for null. {0,
    // -1} gives 01 shifted by 2, which is 04. Four entries fill a byte, so the fifth of {0, -1, 0,
    // 0, -1} starts a second byte, 01.
    std::vector<int16_t> nulls;
    Bytes image;
  };
  // The embedded object adds an entry for itself and one for its attribute, making five in the
  // last case: 01 + 10 + 40 hex gives 51.
  const uint32_t inner = object({kopt8uint(ctx)});
  const Case cases[] = {
      {"one attribute, null", generate(object({kopt8uint(ctx)})), {0, -1}, hex("00 00 00 03 02 01 04")},
      {"no attributes", generate(object({})), {0}, hex("00 00 00 03 02 01 00")},
      {"five entries take two bytes", generate(object({kopt8uint(ctx), kopt8uint(ctx), kopt8uint(ctx),
                                                      kopt8uint(ctx)})),
       {0, -1, 0, 0, -1}, hex("00 00 00 04 02 01 04 01")},
      {"an embedded object counts its start", generate(object({kopt8uint(ctx), inner, kopt8uint(ctx)})),
       {-1, 0, -1, -1, 0}, hex("00 00 00 04 02 01 51 00")},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(kopinullcount(c.tds.data()), c.nulls.size()) << c.what;
    ASSERT_EQ(kopinullsize(c.tds.data()), c.image.size()) << c.what;
    // Four spare bytes of 0xEE catch a write past the computed size.
    Bytes out(c.image.size() + 4, 0xEE);
    EXPECT_EQ(kopinullimg(c.tds.data(), c.nulls.data(), out.data()), c.image.size()) << c.what;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + c.image.size()), c.image) << c.what;
    EXPECT_EQ(out[c.image.size()], 0xEE) << c.what;
    // Prefilled with 7, which is neither 0 nor -1, so an entry that the unpacking leaves out is
    // noticed.
    std::vector<int16_t> back(c.nulls.size(), 7);
    kopinbunpack(out.data() + KOPI_NULL_HEAD, static_cast<uint32_t>(back.size()), back.data());
    EXPECT_EQ(back, c.nulls) << c.what;
    kopifrm f;
    EXPECT_EQ(kopirdfrm(out.data(), c.image.size(), c.tds.data(), &f), KOPIFR_OK) << c.what;
    EXPECT_EQ(f.kind_kopifrm, KOPI_KIND_NULL) << c.what;
  }
}

TEST_F(ImageFormat, TheFrameReaderKnowsEveryKindAndRefusesDamage) {
  const Bytes obj = generate(object({kopt8uint(ctx)}));
  const Bytes& coll = tdsgolden::kCollection;
  struct Case {
    const char* what;
    const Bytes* tds;
    Bytes image;
    uint8_t status;
    uint8_t kind;
    // The expected `size` is the length word plus 4, and it is reported for refused images as
    // well. A length of ffffffff stays at ffffffff instead of wrapping round to 3, and with three
    // bytes there is no length word to read, so the size is 0.
    uint32_t plen, dlen, size;
  };
  const Case cases[] = {
      {"full", &obj, hex("00 00 00 0d 02 00 00 00 00 02 aa bb 00 00 00 01 07"), KOPIFR_OK, KOPI_KIND_FULL,
       2, 1, 17},
      {"prefix only", &coll, hex("00 00 00 08 02 00 00 00 00 02 aa bb"), KOPIFR_OK, KOPI_KIND_PREFIX, 2, 0,
       12},
      {"atomically null", &obj, hex("00 00 00 00"), KOPIFR_OK, KOPI_KIND_ATOMIC, 0, 0, 4},
      {"version 1 object", &obj, hex("00 00 00 0b 01 00 00 00 00 00 00 00 00 01 07"), KOPIFR_OK,
       KOPI_KIND_FULL, 0, 1, 15},
      {"version 3", &obj, hex("00 00 00 0b 03 00 00 00 00 00 00 00 00 01 07"), KOPIFR_VERSION, 0, 0, 0, 15},
      {"version 1 collection", &coll, hex("00 00 00 0b 01 00 00 00 00 00 00 00 00 01 07"), KOPIFR_V1COLL, 0,
       0, 0, 15},
      {"shorter than its length", &obj, hex("00 00 00 0f 02 00 00 00"), KOPIFR_SHORT, 0, 0, 0, 19},
      {"three bytes", &obj, hex("00 00 00"), KOPIFR_SHORT, 0, 0, 0, 0},
      {"length 4 GiB", &obj, hex("ff ff ff ff 02 00"), KOPIFR_SHORT, 0, 0, 0, 0xFFFFFFFFu},
      {"data length past the end", &obj, hex("00 00 00 0b 02 00 00 00 00 00 00 00 00 09 07"), KOPIFR_LENGTH,
       0, 0, 9, 15},
      {"prefix length past the end", &obj, hex("00 00 00 0b 02 00 7f ff ff ff 00 00 00 01 07"),
       KOPIFR_LENGTH, 0, 0x7fffffff, 0, 15},
      {"length 1", &obj, hex("00 00 00 01 02"), KOPIFR_LENGTH, 0, 0, 0, 5},
  };
  for (const Case& c : cases) {
    kopifrm f;
    EXPECT_EQ(kopirdfrm(c.image.data(), c.image.size(), c.tds->data(), &f), c.status) << c.what;
    EXPECT_EQ(f.size_kopifrm, c.size) << c.what;
    // After a refusal only the status and the size are compared; the kind and the two lengths in
    // those rows go unchecked.
    if (c.status != KOPIFR_OK) continue;
    EXPECT_EQ(f.kind_kopifrm, c.kind) << c.what;
    EXPECT_EQ(f.plen_kopifrm, c.plen) << c.what;
    EXPECT_EQ(f.dlen_kopifrm, c.dlen) << c.what;
  }
  // The version check depends on the type: the table takes version 1 for an object but refuses it
  // for a collection, while version 2 suits both.
  EXPECT_EQ(kopichkver(2, coll.data()), KOPIFR_OK);
  EXPECT_EQ(kopichkver(0, obj.data()), KOPIFR_VERSION);
}

TEST(ImageFormatValues, DatesBecomeTheDescriptorsDateRecord) {
  const uint8_t ext[7] = {119, 199, 12, 31, 24, 60, 60};
  uint8_t out[8];
  const picklertest::Fdo little = picklertest::i386_fdo();
  ASSERT_EQ(kopidxtoi(ext, little.data(), out), 0);
  EXPECT_EQ(Bytes(out, out + 8), hex("cf 07 0c 1f 17 3b 3b 00"));
  // A copy of the descriptor with one byte changed, which makes the year come out high byte first,
  // 07 cf instead of cf 07. The remaining fields are single bytes and stay the same.
  std::vector<uint8_t> rep = picklertest::kI386Rep;
  rep[13] = 0x01;
  const picklertest::Fdo big = picklertest::make_fdo(rep);
  ASSERT_EQ(kopidxtoi(ext, big.data(), out), 0);
  EXPECT_EQ(Bytes(out, out + 8), hex("07 cf 0c 1f 17 3b 3b 00"));
  // Before the common era: year -4712 from century 53, year 88.
  const uint8_t old[7] = {53, 88, 1, 1, 1, 1, 1};
  ASSERT_EQ(kopidxtoi(old, little.data(), out), 0);
  EXPECT_EQ(Bytes(out, out + 4), hex("98 ed 01 01"));
  EXPECT_EQ(kopilobsize(KOPM_OTS_CLOB), 86u);
  EXPECT_EQ(kopilobsize(KOPM_OTS_BFILE), 530u);
  // A REF has no fixed locator area, so the answer is 0.
  EXPECT_EQ(kopilobsize(KOPM_OTS_REF), 0u);
}

}  // namespace
