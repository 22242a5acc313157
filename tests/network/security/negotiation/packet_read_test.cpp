// Reading a received packet: values in order through a real socket pair,
// type and length checks, and arrays checked against their sub-packet.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "network/security/negotiation/negotiation_fixture.h"

namespace {

using namespace natest;

// Transport over one end of a socket pair; every wait is bounded.
int32_t fd_send(void *h, const void *buf, size_t len) {
  // A partial write comes back as -1, just like a failed one, so the result is either the whole
  // length or an error.
  ssize_t n = write(*static_cast<int *>(h), buf, len);
  return n == static_cast<ssize_t>(len) ? static_cast<int32_t>(n) : -1;
}

int32_t fd_receive(void *h, void *buf, size_t max) {
  pollfd p = {*static_cast<int *>(h), POLLIN, 0};
  // poll returns 0 when 5000 ms pass without data and -1 on an error; both become a failed
  // receive, so a packet that never comes fails the test instead of hanging it.
  if (poll(&p, 1, 5000) != 1) return -1;
  ssize_t n = read(*static_cast<int *>(h), buf, max);
  // A closed peer makes read return 0, which is passed on as a receive of no bytes and not as a
  // failure.
  return n < 0 ? -1 : static_cast<int32_t>(n);
}

TEST(NegotiationPair, EveryValueIsReadBackInOrderThenNoData) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  nactx client{}, server{};
  nacomctx *a = nullptr, *b = nullptr;
  ASSERT_EQ(nacomin(&client, &fds[0], fd_send, fd_receive, &a), 0);
  ASSERT_EQ(nacomin(&server, &fds[1], fd_send, fd_receive, &b), 0);

  const std::string longtext(3000, 'q');  // the packet needs two receives
  // The set top bit and the four different bytes of the last element would expose a sign extension
  // or a byte-order slip.
  const uint32_t elements[3] = {1, 0x80000000u, 0xDEADBEEFu};
  // Values for one service are added one after another, so the seven values end up in three
  // service blocks.
  ASSERT_EQ(nacomsu(a, NA_SVC_SUPERVISOR, NACOM_VERSION_STAMP, NA_RELEASE), 0);
  ASSERT_EQ(nacomsu(a, NA_SVC_AUTHENTICATION, NACOM_UB1, 0xFE), 0);
  ASSERT_EQ(nacomsu(a, NA_SVC_AUTHENTICATION, NACOM_UB2, 0xFEDC), 0);
  ASSERT_EQ(nacomsu(a, NA_SVC_AUTHENTICATION, NACOM_STATUS, 0x1234), 0);
  ASSERT_EQ(nacomsd(a, NA_SVC_AUTHENTICATION, 0, NACOM_STRING, longtext.data(), longtext.size()), 0);
  ASSERT_EQ(nacomsa(a, NA_SVC_ENCRYPTION, NACOM_UB4, 3, elements), 0);
  ASSERT_EQ(nacomsu(a, NA_SVC_ENCRYPTION, NACOM_UB4, 0xCAFEF00D), 0);
  ASSERT_EQ(nacomsn(a), 0);
  ASSERT_EQ(nacomrc(b), 0);
  // The terms are the 13-byte packet header, three 8-byte block headers, seven 4-byte sub-packet
  // headers and then the data. The array takes 22 bytes: 4 of magic, 2 of type, 4 of count and 3 *
  // 4 of elements. The sum is 3100, so the second receive asks for 3100 - 2048 = 1052 bytes.
  EXPECT_EQ(b->in_nacomctx.total_nacompkt, 13 + 3 * 8 + 7 * 4 + 4 + 1 + 2 + 2 + 3000 + 22 + 4);

  uint32_t u4 = 0;
  uint16_t u2 = 0, len = 0, type = 0;
  uint8_t u1 = 0;
  const uint8_t *text = nullptr;
  // nacomtd only looks at the type of the next unread value; the nacomrp below still gets that
  // same value.
  ASSERT_EQ(nacomtd(b, NA_SVC_SUPERVISOR, &type), 0);
  EXPECT_EQ(type, NACOM_VERSION_STAMP);
  ASSERT_EQ(nacomrp(b, NA_SVC_SUPERVISOR, NACOM_VERSION_STAMP, &u4, &len), 0);
  EXPECT_EQ(u4, NA_RELEASE);
  EXPECT_EQ(len, 4);
  // Each service block is read through its own cursor: the supervisor's single value is used up
  // here while the other blocks are still unread.
  EXPECT_EQ(nacomrp(b, NA_SVC_SUPERVISOR, NACOM_VERSION_STAMP, &u4, nullptr), NAE_NO_DATA);
  ASSERT_EQ(nacomrp(b, NA_SVC_AUTHENTICATION, NACOM_UB1, &u1, nullptr), 0);
  EXPECT_EQ(u1, 0xFE);
  // A value of another type is not consumed.
  EXPECT_EQ(nacomrp(b, NA_SVC_AUTHENTICATION, NACOM_UB4, &u4, nullptr), NAE_TYPE_MISMATCH);
  ASSERT_EQ(nacomrp(b, NA_SVC_AUTHENTICATION, NACOM_UB2, &u2, nullptr), 0);
  EXPECT_EQ(u2, 0xFEDC);
  ASSERT_EQ(nacomrp(b, NA_SVC_AUTHENTICATION, NACOM_STATUS, &u2, nullptr), 0);
  EXPECT_EQ(u2, 0x1234);
  ASSERT_EQ(nacomrp(b, NA_SVC_AUTHENTICATION, NACOM_STRING, &text, &len), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(text), len), longtext);
  EXPECT_EQ(nacomtd(b, NA_SVC_AUTHENTICATION, &type), NAE_NO_DATA);
  uint32_t count = 0;
  void *array = nullptr;
  // The array counts as one value of its block, so the plain UB4 sent after it is still there to
  // be read next.
  ASSERT_EQ(nacomra(b, NA_SVC_ENCRYPTION, NACOM_UB4, &count, &array), 0);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(memcmp(array, elements, sizeof elements), 0);
  // The elements come in a heap block that belongs to the caller, unlike the string above, which
  // is not freed.
  free(array);
  ASSERT_EQ(nacomrp(b, NA_SVC_ENCRYPTION, NACOM_UB4, &u4, nullptr), 0);
  EXPECT_EQ(u4, 0xCAFEF00Du);
  EXPECT_EQ(nacomrp(b, NA_SVC_ENCRYPTION, NACOM_UB4, &u4, nullptr), NAE_NO_DATA);
  // No block was sent for this service, and the answer is the same as for a block that has been
  // read to its end.
  EXPECT_EQ(nacomrp(b, NA_SVC_CHECKSUM, NACOM_UB4, &u4, nullptr), NAE_NO_DATA);

  // And back the other way, the reply on the same pair.
  ASSERT_EQ(nacomsu(b, NA_SVC_CHECKSUM, NACOM_UB2, 7), 0);
  ASSERT_EQ(nacomsn(b), 0);
  ASSERT_EQ(nacomrc(a), 0);
  ASSERT_EQ(nacomrp(a, NA_SVC_CHECKSUM, NACOM_UB2, &u2, nullptr), 0);
  EXPECT_EQ(u2, 7);
  EXPECT_EQ(nacomrp(a, NA_SVC_CHECKSUM, NACOM_UB2, &u2, nullptr), NAE_NO_DATA);

  EXPECT_EQ(nacomtm(a), 0);
  EXPECT_EQ(nacomtm(b), 0);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(Negotiation, AFixedSizeValueOfAnotherLengthIsRefused) {
  // The block announces two values: one of type 4 with only 3 bytes, and an empty one. Both lie
  // inside the packet's total, so receiving succeeds; the wrong length is found only when the
  // value is read as a UB4.
  ASSERT_EQ(receive(packet(1, 0, {0, 1, 0, 2, 0, 0, 0, 0, 0, 3, 0, 4, 1, 2, 3, 0, 0, 0, 5})), 0);
  uint32_t u4 = 0;
  EXPECT_EQ(nacomrp(cx, NA_SVC_AUTHENTICATION, NACOM_UB4, &u4, nullptr), NAE_INTERNAL);
  // The unnamed variable type reads like raw data.
  ASSERT_EQ(receive(packet(1, 0, {0, 1, 0, 1, 0, 0, 0, 0, 0, 2, 0, 7, 'o', 'k'})), 0);
  const uint8_t *p = nullptr;
  uint16_t len = 0;
  ASSERT_EQ(nacomrp(cx, NA_SVC_AUTHENTICATION, NACOM_UNNAMED, &p, &len), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(p), len), "ok");
}

// A refused fixed-size value is not consumed: the block's cursor stays on
// it, so the block never answers "no data" past it (the fuzzer's packet: a
// 4-byte value of length 0 in service 4's block, then a second block of
// service 4 that the first hides, and two empty blocks).
TEST_F(Negotiation, ARefusedFixedSizeValueStaysUnread) {
  const char hex[] =
      "deadbeef008908005000000400000400010000000100000004000400000400000400780000000100"
      "00f8000000000900030001000000020000000000160001deadbeef000400000003ffffffffffffff"
      "ff4001ffffffffffffffff00090003000100000000f7fffd0000000000020000000000160001dead"
      "beef000400000003cfcfcfefefefefefefefefefef6240000040600000efefedefefefffffff12";
  bytes pkt;
  // Two hex digits make one byte, so the string must hold an even number of digits.
  for (size_t i = 0; hex[i] != '\0'; i += 2)
    pkt.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  ASSERT_EQ(pkt.size(), 159u);
  ASSERT_EQ(receive(pkt), 0);
  // The header's total is 0x0089, or 137, while 159 bytes arrived. The 22 bytes past the total do
  // not make the packet invalid.
  EXPECT_EQ(cx->in_nacomctx.total_nacompkt, 137);
  uint32_t u4 = 0;
  uint16_t u2 = 0, type = 0;
  // The second round gets the same two answers only if the first refusal left the cursor where it
  // was.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(nacomrp(cx, 4, NACOM_UB4, &u4, nullptr), NAE_INTERNAL) << i;
    ASSERT_EQ(nacomtd(cx, 4, &type), 0) << i;
    EXPECT_EQ(type, NACOM_UB4) << i;
  }
  // The value has length 0, which is wrong for a UB2 as well, yet the answer is a type mismatch:
  // the type is compared before the length.
  EXPECT_EQ(nacomrp(cx, 4, NACOM_UB2, &u2, nullptr), NAE_TYPE_MISMATCH);
  EXPECT_EQ(nacomrp(cx, 0x78, NACOM_UB2, &u2, nullptr), NAE_NO_DATA);
  EXPECT_EQ(nacomrp(cx, 0xF800, NACOM_UB2, &u2, nullptr), NAE_NO_DATA);
}

// An array sub-packet of service 2 with the given header fields and body.
bytes array_packet(bytes magic, uint16_t type, uint32_t count, const bytes &body) {
  // The array header is 10 bytes, high byte first: magic, element type and element count. The
  // count is written as given, whether or not the body holds that many elements.
  bytes value = cat({magic, {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
                             static_cast<uint8_t>(count >> 24), static_cast<uint8_t>(count >> 16),
                             static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)},
                     body});
  // The sub-packet header holds a 16-bit length and type 1, raw, so an array looks like raw data
  // to the code that receives the packet.
  bytes sub = {static_cast<uint8_t>(value.size() >> 8), static_cast<uint8_t>(value.size()), 0, 1};
  return packet(1, 0, cat({{0, 2, 0, 1, 0, 0, 0, 0}, sub, value}));
}

TEST_F(Negotiation, MalformedArraysAreRefused) {
  const bytes magic = {0xDE, 0xAD, 0xBE, 0xEF};
  // In the first row 3 elements of 2 bytes need 6 bytes and the body has 4. In the huge count row,
  // 10 + 4 * 0xFFFFFFFF would wrap to 6 in 32 bits and seem to fit the 14-byte value, so the size
  // check must not wrap.
  struct Case {
    std::string what;
    bytes pkt;
    uint16_t asked;
    int32_t error;
  } cases[] = {
      {"count past the sub-packet", array_packet(magic, 3, 3, {0, 1, 0, 2}), 3, NAE_INTERNAL},
      {"huge count", array_packet(magic, 4, 0xFFFFFFFFu, {0, 0, 0, 1}), 4, NAE_INTERNAL},
      {"bad magic", array_packet({0xDE, 0xAD, 0xBE, 0xEE}, 3, 1, {0, 1}), 3, NAE_BAD_MAGIC},
      {"type above 7", array_packet(magic, 8, 1, {0, 1}), 8, NAE_BAD_TYPE},
      {"other type", array_packet(magic, 4, 1, {0, 0, 0, 1}), 3, NAE_TYPE_MISMATCH},
      {"1-byte elements", array_packet(magic, 2, 2, {1, 2}), 2, NAE_BAD_TYPE},
      {"variable elements", array_packet(magic, 1, 2, {1, 2}), 1, NAE_BAD_TYPE},
      {"shorter than its header", packet(1, 0, {0, 2, 0, 1, 0, 0, 0, 0, 0, 6, 0, 1, 0xDE, 0xAD,
                                                0xBE, 0xEF, 0, 3}),
       3, NAE_INTERNAL},
      {"not raw", packet(1, 0, {0, 2, 0, 1, 0, 0, 0, 0, 0, 2, 0, 3, 0, 1}), 3, NAE_TYPE_MISMATCH},
  };
  for (const Case &c : cases) {
    // Receiving does not look inside a raw value, so every one of these packets is accepted and
    // the refusal has to come from nacomra.
    ASSERT_EQ(receive(c.pkt), 0) << c.what;
    // The values 77 and 0x1 are markers: a refused array must leave both outputs untouched, so a
    // caller has nothing to free. The pointer is compared but never dereferenced.
    uint32_t count = 77;
    void *elements = reinterpret_cast<void *>(0x1);
    EXPECT_EQ(nacomra(cx, NA_SVC_ENCRYPTION, c.asked, &count, &elements), c.error) << c.what;
    EXPECT_EQ(count, 77u) << c.what;
    EXPECT_EQ(elements, reinterpret_cast<void *>(0x1)) << c.what;
  }
  // An empty array is a valid one.
  ASSERT_EQ(receive(array_packet(magic, 6, 0, {})), 0);
  uint32_t count = 77;
  void *elements = nullptr;
  ASSERT_EQ(nacomra(cx, NA_SVC_ENCRYPTION, NACOM_STATUS, &count, &elements), 0);
  EXPECT_EQ(count, 0u);
  // The pointer for an empty array is not checked; free accepts null as well as a real block.
  free(elements);
}

TEST_F(Negotiation, ServiceBlocksOfUnknownIdsAreKeptWithoutARow) {
  ASSERT_EQ(receive(packet(2, 0, {0, 9, 0, 1, 0, 0, 0, 0, 0, 1, 0, 2, 5, 0, 3, 0, 0, 0, 0, 0, 0})), 0);
  // The blocks are linked in the order they arrived: service 9 with one value, then service 3 with
  // none.
  const nacomsvc *first = cx->in_nacomctx.first_nacompkt;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->row_nacomsvc, nullptr);
  ASSERT_NE(first->next_nacomsvc, nullptr);
  ASSERT_NE(first->next_nacomsvc->row_nacomsvc, nullptr);
  EXPECT_STREQ(first->next_nacomsvc->row_nacomsvc->name_nasvc, "crypto-checksumming");
  uint8_t u1 = 0;
  // Reading finds the block by its id, so a missing table row does not stop its values from being
  // read.
  ASSERT_EQ(nacomrp(cx, 9, NACOM_UB1, &u1, nullptr), 0);
  EXPECT_EQ(u1, 5);
}

}  // namespace
