// Receiving a packet: how many bytes each receive asks for, and every
// malformed or short packet refused without reading past the bytes that
// arrived. A refused packet leaves no block to read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/os/os_alloc.h"
#include "network/security/negotiation/negotiation_fixture.h"

namespace {

using namespace natest;

// One raw value of n bytes in the block of service 1.
bytes raw_block(size_t n) {
  // The 8-byte block header and the 4-byte sub-packet header make 12 bytes before the data. The
  // length field has 16 bits, so n must stay below 65536.
  bytes b = {0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
             static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0x00, 0x01};
  for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i));
  return b;
}

TEST_F(Negotiation, ATotalOf2048TakesOneReceiveAnd2049ASecondForOneByte) {
  // 2048 less the 13-byte packet header and the 12 bytes that raw_block puts first leaves 2023
  // bytes of data.
  bytes p2048 = packet(1, 0, raw_block(2048 - 13 - 12));
  ASSERT_EQ(p2048.size(), 2048u);
  ASSERT_EQ(receive(p2048), 0);
  // The first receive asks for 2048 bytes before the total is known, and a packet of exactly that
  // size needs no other.
  EXPECT_EQ(script.asked, (std::vector<size_t>{2048}));
  EXPECT_EQ(script.progress, (std::vector<uint32_t>{NACTX_PROGRESS_RECEIVING}));
  EXPECT_EQ(sec.progress_nactx, NACTX_PROGRESS_RECEIVED);

  script.asked.clear();
  bytes p2049 = packet(1, 0, raw_block(2049 - 13 - 12));
  ASSERT_EQ(p2049.size(), 2049u);
  // Each chunk answers one receive, so the packet is cut where the first request ends and its last
  // byte is left for the second.
  script.chunks.push_back(bytes(p2049.begin(), p2049.begin() + 2048));
  script.chunks.push_back(bytes(p2049.begin() + 2048, p2049.end()));
  ASSERT_EQ(nacomrc(cx), 0);
  EXPECT_EQ(script.asked, (std::vector<size_t>{2048, 1}));
  const uint8_t *data = nullptr;
  uint16_t len = 0;
  ASSERT_EQ(nacomrp(cx, NA_SVC_AUTHENTICATION, NACOM_RAW, &data, &len), 0);
  ASSERT_EQ(len, 2049 - 13 - 12);
  // The last data byte, number 2023 with the value 2023 % 256 = 231, is the one that came with the
  // second receive. It proves that the byte was placed directly behind the first 2048.
  EXPECT_EQ(data[len - 1], static_cast<uint8_t>(len - 1));
}

TEST_F(Negotiation, MalformedPacketsAreRefused) {
  const bytes ub1 = {0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x07};
  // This packet is 13 + 12 + 3000 = 3025 bytes, so its second receive wants 977 bytes; the case
  // that uses it delivers 10.
  const bytes long_packet = packet(1, 0, raw_block(3000));
  // Each entry of chunks answers one receive. An empty chunk is a receive of 0 bytes and gives
  // NAE_INTERNAL, while an empty list leaves nothing to answer with and gives NAE_RECEIVE_FAILED.
  // Several rows miss by a single byte: the block header past the total has 7 of its 8 bytes.
  struct Case {
    std::string what;
    std::vector<bytes> chunks;
    int32_t error;
  } cases[] = {
      {"bad magic", {{0xDE, 0xAD, 0xBE, 0xEE, 0, 13, 8, 0, 0x50, 0, 0, 0, 0}}, NAE_BAD_MAGIC},
      {"fewer than 4 bytes", {{0xDE, 0xAD, 0xBE}}, NAE_INTERNAL},
      {"fewer than a header", {{0xDE, 0xAD, 0xBE, 0xEF, 0, 13, 8, 0, 0x50, 0, 0, 0}}, NAE_INTERNAL},
      {"nothing", {bytes{}}, NAE_INTERNAL},
      {"total below 13", {packet(0, 0, {}, 12)}, NAE_INTERNAL},
      {"total of 0", {packet(0, 0, {}, 0)}, NAE_INTERNAL},
      {"first receive short of the total", {packet(1, 0, ub1, 27)}, NAE_INTERNAL},
      {"second receive short", {bytes(long_packet.begin(), long_packet.begin() + 2048), bytes(10, 0)},
       NAE_INTERNAL},
      {"type above 7", {packet(1, 0, {0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 8, 7})}, NAE_BAD_TYPE},
      {"block header past the total", {packet(2, 0, cat({ub1, {0, 2, 0, 0, 0, 0, 0}}))}, NAE_INTERNAL},
      {"more blocks than the total holds", {packet(3, 0, ub1)}, NAE_INTERNAL},
      {"sub-packet header past the total", {packet(1, 0, {0, 1, 0, 2, 0, 0, 0, 0, 0, 1, 0, 2, 7, 0, 1})},
       NAE_INTERNAL},
      {"more sub-packets than the total holds", {packet(1, 0, {0, 1, 0, 9, 0, 0, 0, 0, 0, 1, 0, 2, 7})},
       NAE_INTERNAL},
      {"data past the total", {packet(1, 0, {0, 1, 0, 1, 0, 0, 0, 0, 0, 2, 0, 1, 7})}, NAE_INTERNAL},
      {"data length 0xFFFF", {packet(1, 0, {0, 1, 0, 1, 0, 0, 0, 0, 0xFF, 0xFF, 0, 1, 7})}, NAE_INTERNAL},
      {"receive failed", {}, NAE_RECEIVE_FAILED},
  };
  for (const Case &c : cases) {
    // assign also drops chunks that an earlier case left unread.
    script.chunks.assign(c.chunks.begin(), c.chunks.end());
    // A good packet first, so that a refusal must also drop what was there.
    script.chunks.push_front(packet(1, 0, ub1));
    ASSERT_EQ(nacomrc(cx), 0) << c.what;
    EXPECT_EQ(nacomrc(cx), c.error) << c.what;
    uint16_t type = 99;
    // The good packet had a value for this service, so NAE_NO_DATA shows that the refusal dropped
    // the old blocks as well as the new ones.
    EXPECT_EQ(nacomtd(cx, NA_SVC_AUTHENTICATION, &type), NAE_NO_DATA) << c.what;
    EXPECT_EQ(cx->in_nacomctx.first_nacompkt, nullptr) << c.what;
    EXPECT_EQ(cx->in_nacomctx.buf_nacompkt, nullptr) << c.what;
  }
}

TEST_F(Negotiation, AFailedSecondReceiveIsAReceiveFailure) {
  bytes p = packet(1, 0, raw_block(3000));
  script.chunks.push_back(bytes(p.begin(), p.begin() + 2048));
  // The entries go with the receives in order: the first succeeds and the second fails. Contrast
  // this with a second receive that is merely short, which gives NAE_INTERNAL.
  script.failures = {0, -1};
  EXPECT_EQ(nacomrc(cx), NAE_RECEIVE_FAILED);
  EXPECT_EQ(script.asked, (std::vector<size_t>{2048, p.size() - 2048}));
}

TEST_F(Negotiation, OutOfMemoryWhileParsingLeavesNothing) {
  bytes p = packet(2, 0, {0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 2, 7, 0, 2, 0, 0, 0, 0, 0, 0});
  // Failing each allocation in turn covers every point where parsing can stop. This packet takes
  // four, so in the fifth round the armed failure is not reached and the receive succeeds.
  for (uint32_t nth = 1; nth <= 5; ++nth) {
    script.chunks.push_back(p);
    slallocfailnth(nth);
    int32_t err = nacomrc(cx);
    // Disarming matters most after the last round, where the failure is still pending and would
    // hit a later allocation.
    slallocfailnth(0);
    if (nth <= 4) {
      EXPECT_EQ(err, NAE_NO_MEMORY) << nth;
      EXPECT_EQ(cx->in_nacomctx.first_nacompkt, nullptr) << nth;
    } else {
      EXPECT_EQ(err, 0);
    }
  }
}

TEST_F(Negotiation, TheReceivedHeaderIsKept) {
  bytes p = packet(0, 0, {});
  p[6] = 0x07;  // another release: kept, not checked
  ASSERT_EQ(receive(p), 0);
  // The release is read high byte first: 07 00 50 00.
  EXPECT_EQ(cx->in_nacomctx.release_nacompkt, 0x07005000u);
  EXPECT_EQ(cx->in_nacomctx.total_nacompkt, 13);
  EXPECT_EQ(cx->in_nacomctx.svccount_nacompkt, 0);
}

TEST_F(Negotiation, ErrorsOfTheReceivedPacketAreReportedAndPushed) {
  // The first non-zero status in block order is the one reported, whatever follows it. The codes
  // 2510 and 3500 are replaced by NAE_INTERNAL, while 2500 and 3501, just outside, are reported as
  // they are.
  struct Case {
    uint32_t first, second;
    int32_t reported;
  } cases[] = {
      {2510, 12650, NAE_INTERNAL},
      {12650, 2510, 12650},
      {3500, 0, NAE_INTERNAL},
      {3501, 0, 3501},
      {2500, 0, 2500},
  };
  for (const Case &c : cases) {
    // The error stack is emptied for each case because the count checked below would otherwise
    // include the errors of the case before.
    pe = nlepe{};
    // A block header alone, with no values: the id must fit one byte, and the status is written
    // high byte first.
    auto block = [](uint16_t id, uint32_t st) {
      return bytes{0, static_cast<uint8_t>(id), 0, 0, static_cast<uint8_t>(st >> 24),
                   static_cast<uint8_t>(st >> 16), static_cast<uint8_t>(st >> 8),
                   static_cast<uint8_t>(st)};
    };
    uint8_t errors = c.second ? 2 : 1;
    ASSERT_EQ(receive(packet(3, errors, cat({block(4, c.first), block(1, 0), block(2, c.second)}))), 0);
    EXPECT_EQ(nacomer(cx, NACOM_RECEIVED), c.reported) << c.first;
    ASSERT_EQ(pe.nlepenerrs, errors) << c.first;
    // The stack gets the code as it was received, even where the returned one was replaced: 2510
    // is pushed while NAE_INTERNAL is reported.
    EXPECT_EQ(pe.nlepestk[0].nlertcode, c.first);
    EXPECT_EQ(pe.nlepestk[0].nlertemfi, 4);
    EXPECT_EQ(pe.nlepestk[0].nlertflag, 4);
    if (c.second) {
      EXPECT_EQ(pe.nlepestk[1].nlertcode, c.second);
    }
  }
  // A packet whose header counts no error reports none.
  pe = nlepe{};
  // The block carries status 0x316A, or 12650, but the error count in the packet header is 0, and
  // that count decides.
  ASSERT_EQ(receive(packet(1, 0, {0, 4, 0, 0, 0, 0, 0x31, 0x6A})), 0);
  EXPECT_EQ(nacomer(cx, NACOM_RECEIVED), 0);
  EXPECT_EQ(pe.nlepenerrs, 0);
}

}  // namespace
