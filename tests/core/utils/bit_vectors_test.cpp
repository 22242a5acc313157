#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "core/utils/small_utils.h"

namespace {

TEST(BitVectorTest, UnpackSetsAndClearsMaskBitsOnly) {
  const uint8_t bits[] = {0x05, 0x01};  // bits 0, 2 and 8 set
  uint8_t bytes[10];
  memset(bytes, 0x30, sizeof bytes);
  bytes[1] = 0xff;
  lcbvu(bytes, bits, 9, 0x81);
  const uint8_t expected[10] = {0xb1, 0x7e, 0xb1, 0x30, 0x30, 0x30, 0x30, 0x30, 0xb1, 0x30};
  EXPECT_EQ(memcmp(bytes, expected, sizeof bytes), 0);
}

TEST(BitVectorTest, PackKeepsBitsAboveAPartialByte) {
  uint8_t bytes[11] = {1, 0, 2, 0, 0, 0, 0, 4, 0, 8, 0};
  uint8_t bits[2] = {0xaa, 0xf0};
  lcbvpk(bits, bytes, 11, 0x0f);
  EXPECT_EQ(bits[0], 0x85);  // bits 0, 2 and 7; the whole byte rewritten
  EXPECT_EQ(bits[1], 0xf2);  // bit 9 packed, bits 8 and 10 cleared, 11-15 kept
  uint8_t one = 0xff;
  const uint8_t zero_byte = 0;
  lcbvpk(&one, &zero_byte, 1, 0xff);
  EXPECT_EQ(one, 0xfe);
}

TEST(BitVectorTest, UnpackThenPackRoundTrips) {
  const uint8_t bits[3] = {0x5a, 0xc3, 0x1f};
  uint8_t bytes[21] = {};
  lcbvu(bytes, bits, 21, 0x10);
  uint8_t back[3] = {0, 0, 0};
  lcbvpk(back, bytes, 21, 0x10);
  EXPECT_EQ(back[0], 0x5a);
  EXPECT_EQ(back[1], 0xc3);
  EXPECT_EQ(back[2], 0x1f);
}

TEST(BitVectorTest, CopyFromABitOffset) {
  const uint8_t src[3] = {0xb4, 0x6d, 0x3c};  // bits from the low end
  struct Case {
    size_t offset;
    size_t nbits;
    std::vector<uint8_t> out;
  } cases[] = {
      {0, 16, {0xb4, 0x6d}},
      {4, 8, {0xdb}},          // high nibble of 0xb4, low nibble of 0x6d
      {3, 13, {0xb6, 0x0d}},   // the last byte reads only what the range covers
      {9, 7, {0x36}},
      {20, 4, {0x03}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> dst(c.out.size() + 1, 0xee);
    lcbvcp(dst.data(), src, c.offset, c.nbits);
    for (size_t i = 0; i < c.out.size(); ++i) EXPECT_EQ(dst[i], c.out[i]) << c.offset << " byte " << i;
    EXPECT_EQ(dst.back(), 0xee);
  }
}

TEST(BitVectorTest, CopyReadsNoByteBeyondTheRange) {
  // A source exactly as long as the copied bits: the copy must not read past it
  // (the address sanitizer would report it).
  std::vector<uint8_t> src = {0xff, 0x0f};
  uint8_t dst[2];
  lcbvcp(dst, src.data(), 4, 12);
  EXPECT_EQ(dst[0], 0xff);
  EXPECT_EQ(dst[1] & 0x0f, 0x00);
}

TEST(BitVectorTest, OrAndXorWholeBytes) {
  const uint8_t a[2] = {0xf0, 0x55};
  const uint8_t b[2] = {0x3c, 0xff};
  uint8_t dst[3] = {0, 0, 0xee};
  lcbvo(dst, a, b, 9);
  EXPECT_EQ(dst[0], 0xfc);
  EXPECT_EQ(dst[1], 0xff);
  EXPECT_EQ(dst[2], 0xee);
  lcbvx(dst, a, b, 16);
  EXPECT_EQ(dst[0], 0xcc);
  EXPECT_EQ(dst[1], 0xaa);
  lcbvx(dst, a, b, 0);
  EXPECT_EQ(dst[0], 0xcc);
}

}  // namespace
