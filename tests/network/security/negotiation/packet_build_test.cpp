// The outgoing packet on the wire: golden bytes of an empty packet and of a
// packet with every kind of block and value, the encodings of the numeric
// types, and the refusals that keep a packet within its 16-bit lengths.
#include <gtest/gtest.h>

#include <vector>

#include "core/os/os_alloc.h"
#include "network/security/negotiation/negotiation_fixture.h"

namespace {

using namespace natest;

TEST_F(Negotiation, AnEmptyPacketIsThirteenBytes) {
  EXPECT_EQ(send(), (bytes{0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x0D, 0x08, 0x00, 0x50, 0x00, 0x00,
                           0x00, 0x00}));
}

TEST_F(Negotiation, APacketOfEveryKindOfBlockMatchesItsGoldenBytes) {
  // A block carrying only a status, an 8-byte value (kept inline), a 9-byte
  // value (copied to the heap and freed after assembly, which the leak
  // checker sees) and an array of two 2-byte elements.
  ASSERT_EQ(nacomsd(cx, NA_SVC_SUPERVISOR, 12650, NACOM_RAW, nullptr, 0), 0);
  ASSERT_EQ(nacomsd(cx, NA_SVC_ENCRYPTION, 0, NACOM_RAW, "ABCDEFGH", 8), 0);
  ASSERT_EQ(nacomsd(cx, NA_SVC_ENCRYPTION, 0, NACOM_STRING, "abcdefghi", 9), 0);
  const uint16_t elements[2] = {0x0102, 0xA0B0};
  ASSERT_EQ(nacomsa(cx, NA_SVC_CHECKSUM, NACOM_UB2, 2, elements), 0);
  const bytes golden = {
      0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x50, 0x08, 0x00, 0x50, 0x00, 0x00, 0x03, 0x01,  // header
      0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x31, 0x6A,                              // supervisor: status 12650
      0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,                              // encryption: 2 values
      0x00, 0x08, 0x00, 0x01, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H',              // raw, 8 bytes
      0x00, 0x09, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i',         // string, 9 bytes
      0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,                              // checksumming: 1 value
      0x00, 0x0E, 0x00, 0x01,                                                      // raw, 14 bytes:
      0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x01, 0x02, 0xA0, 0xB0};
  ASSERT_EQ(golden.size(), 0x50u);
  EXPECT_EQ(send(), golden);
  // The packet is gone once sent: the next one starts empty.
  EXPECT_EQ(send().size(), 13u);
}

TEST_F(Negotiation, FixedSizeValuesAreBigEndian) {
  struct Case {
    uint16_t type;
    uint32_t value;
    bytes data;
  } cases[] = {
      {NACOM_UB1, 0x1234567A, {0x7A}},
      {NACOM_UB2, 0x1234ABCD, {0xAB, 0xCD}},
      {NACOM_UB4, 0x01020304, {0x01, 0x02, 0x03, 0x04}},
      {NACOM_VERSION_STAMP, NA_RELEASE, {0x08, 0x00, 0x50, 0x00}},
      {NACOM_STATUS, 0xFFFF0102, {0x01, 0x02}},
      {NACOM_STRING, 99, {}},
      {NACOM_RAW, 99, {}},
      {NACOM_UNNAMED, 99, {}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(nacomsu(cx, NA_SVC_AUTHENTICATION, c.type, c.value), 0) << c.type;
    bytes sub = {0x00, static_cast<uint8_t>(c.data.size()), 0x00, static_cast<uint8_t>(c.type)};
    sub.insert(sub.end(), c.data.begin(), c.data.end());
    bytes block = {0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(send(), packet(1, 0, cat({block, sub}))) << c.type;
  }
}

TEST_F(Negotiation, AnInvalidTypeAddsNothing) {
  EXPECT_EQ(nacomsu(cx, NA_SVC_AUTHENTICATION, 8, 1), NAE_BAD_TYPE);
  EXPECT_EQ(nacomsd(cx, NA_SVC_AUTHENTICATION, 0, 8, "x", 1), NAE_BAD_TYPE);
  // Arrays are built of 2- and 4-byte elements only.
  const uint8_t one[2] = {1, 2};
  for (uint16_t t : {0, 1, 2, 7, 8})
    EXPECT_EQ(nacomsa(cx, NA_SVC_AUTHENTICATION, t, 2, one), NAE_BAD_TYPE) << t;
  EXPECT_EQ(send().size(), 13u);
}

TEST_F(Negotiation, AStatusMarksItsBlockOnce) {
  ASSERT_EQ(nacomsd(cx, NA_SVC_AUTHENTICATION, 2510, 0, nullptr, 0), 0);
  ASSERT_EQ(nacomsd(cx, NA_SVC_AUTHENTICATION, 2511, 0, nullptr, 0), 0);
  ASSERT_EQ(nacomsu(cx, NA_SVC_ENCRYPTION, NACOM_UB1, 5), 0);
  EXPECT_EQ(nacomer(cx, NACOM_OUTGOING), 2511);
  // The header counts one block with an error, whatever its history.
  EXPECT_EQ(send(), packet(2, 1, {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x09, 0xCF,
                                  0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                                  0x00, 0x01, 0x00, 0x02, 0x05}));
}

TEST_F(Negotiation, AValuePastTheSixteenBitLengthsIsRefusedAsTheBlocksStatus) {
  std::vector<uint8_t> big(65535 - 13 - 8 - 4, 0x5A);
  // One byte too many for the packet.
  EXPECT_EQ(nacomsd(cx, NA_SVC_ENCRYPTION, 0, NACOM_RAW, big.data(), big.size() + 1), NAE_INTERNAL);
  // An array whose payload does not fit a sub-packet.
  std::vector<uint32_t> many(20000, 7);
  EXPECT_EQ(nacomsa(cx, NA_SVC_CHECKSUM, NACOM_UB4, static_cast<uint32_t>(many.size()), many.data()),
            NAE_INTERNAL);
  bytes wire = send();
  EXPECT_EQ(wire, packet(2, 2, {0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x31, 0x9B,
                                0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x31, 0x9B}));
}

TEST_F(Negotiation, AValueThatFillsThePacketExactlyIsKept) {
  std::vector<uint8_t> big(65535 - 13 - 8 - 4, 0x5A);
  ASSERT_EQ(nacomsd(cx, NA_SVC_ENCRYPTION, 0, NACOM_RAW, big.data(), big.size()), 0);
  // Nothing more fits, not even an empty value.
  EXPECT_EQ(nacomsu(cx, NA_SVC_ENCRYPTION, NACOM_RAW, 0), NAE_INTERNAL);
  bytes wire = send();
  ASSERT_EQ(wire.size(), 65535u);
  EXPECT_EQ(wire[4], 0xFF);
  EXPECT_EQ(wire[5], 0xFF);
}

TEST_F(Negotiation, SendingWritesTheProgressWordsAndAFailedSendStillDiscards) {
  ASSERT_EQ(nacomsu(cx, NA_SVC_AUTHENTICATION, NACOM_UB4, 1), 0);
  script.send_result = -1;
  EXPECT_EQ(nacomsn(cx), NAE_SEND_FAILED);
  EXPECT_EQ(script.progress, (std::vector<uint32_t>{NACTX_PROGRESS_SENDING}));
  EXPECT_EQ(sec.progress_nactx, NACTX_PROGRESS_SENT);
  script.send_result = 0;
  EXPECT_EQ(send().size(), 13u);
}

TEST_F(Negotiation, OutOfMemoryWhileAddingBecomesTheBlocksStatus) {
  ASSERT_EQ(nacomsu(cx, NA_SVC_AUTHENTICATION, NACOM_UB1, 1), 0);
  slallocfailnth(1);  // the sub-packet record
  EXPECT_EQ(nacomsu(cx, NA_SVC_AUTHENTICATION, NACOM_UB1, 2), NAE_NO_MEMORY);
  slallocfailnth(2);  // the heap copy of a long value
  EXPECT_EQ(nacomsd(cx, NA_SVC_AUTHENTICATION, 0, NACOM_RAW, "0123456789", 10), NAE_NO_MEMORY);
  slallocfailnth(1);  // a new block: nothing to mark
  EXPECT_EQ(nacomsu(cx, NA_SVC_ENCRYPTION, NACOM_UB1, 3), NAE_NO_MEMORY);
  slallocfailnth(0);
  EXPECT_EQ(send(), packet(1, 1, {0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x31, 0x5A,
                                  0x00, 0x01, 0x00, 0x02, 0x01}));
  ASSERT_EQ(nacomsu(cx, NA_SVC_AUTHENTICATION, NACOM_UB1, 1), 0);
  slallocfailnth(1);  // the assembly buffer
  EXPECT_EQ(nacomsn(cx), NAE_NO_MEMORY);
  slallocfailnth(0);
}

}  // namespace
