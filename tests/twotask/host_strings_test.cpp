// Host string forms: the length fields, terminators and padding that the
// routines strip on send and add on receive, over values of the plain
// character and raw types (carried raw here: no conversion).
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "twotask/conversion/byte_moves.h"
#include "twotask_pair.h"

namespace {

// A short value of the given bytes on the wire, as the byte string sends it.
std::vector<uint8_t> Short(const std::string &s) {
  return Cat({B({static_cast<int>(s.size())}), std::vector<uint8_t>(s.begin(), s.end())});
}

// b sends text as a whole character value for a to receive.
void FeedShort(TwoTaskPair &p, const std::string &s) {
  std::vector<uint8_t> v = Short(s);
  ASSERT_EQ(0, ttcsndb(p.B(), v.data(), static_cast<uint32_t>(v.size())));
  ttcpeer_flush(p.B());
}

int32_t SendHost(TwoTaskPair &p, const void *host, int32_t length, uint8_t type,
                 int32_t word = 0) {
  std::vector<uint8_t> copy(static_cast<const uint8_t *>(host),
                            static_cast<const uint8_t *>(host) + length);
  return ttcmove(p.A(), copy.data(), length, type, TTC_SEND, &word);
}

template <class Field>
std::vector<uint8_t> WithField(Field n, const std::string &bytes, size_t room) {
  std::vector<uint8_t> v(sizeof(Field) + room, 0xEE);
  memcpy(v.data(), &n, sizeof n);
  memcpy(v.data() + sizeof n, bytes.data(), bytes.size());
  return v;
}

}  // namespace

TEST(HostStrings, ZeroTerminatedAndFixedWidthText) {
  TwoTaskPair p(64, 64, 4);
  // Three letters and a zero byte in a 10-byte buffer: 3 bytes go.
  const char buf[10] = {'a', 'b', 'c', 0, 'x', 'x', 'x', 'x', 'x', 'x'};
  ASSERT_EQ(0, SendHost(p, buf, 10, 5));
  ASSERT_EQ(0, SendHost(p, buf, 10, 97));
  EXPECT_EQ(Cat({Short("abc"), Short("abc")}), p.wire());
  // Without a zero byte in the buffer; fixed-width text in pieces.
  EXPECT_EQ(1480, SendHost(p, "abcd", 4, 5));
  EXPECT_EQ(1412, SendHost(p, buf, 10, 97, -1));
  EXPECT_EQ(1412, SendHost(p, buf, 0, 97));
  // Type 5 in pieces, or of length 0, goes whole.
  ASSERT_EQ(0, SendHost(p, "ab", 2, 5, -2));
  EXPECT_EQ(B({2, 'a', 'b'}), Slice(p.wire(), 8, 3));

  // 3 bytes into an 8-byte type 97 buffer: blanks, a zero byte, the word 8.
  FeedShort(p, "abc");
  char got[8];
  memset(got, '?', sizeof got);
  int32_t word = 0;
  ASSERT_EQ(0, ttcmove(p.A(), got, 8, 97, TTC_RECEIVE, &word));
  EXPECT_EQ(8, word);
  EXPECT_EQ(std::string("abc    \0", 8), std::string(got, 8));
  // 8 bytes into an 8-byte type 5 buffer: no terminator, the word 8.
  FeedShort(p, "abcdefgh");
  word = 0;
  ASSERT_EQ(0, ttcmove(p.A(), got, 8, 5, TTC_RECEIVE, &word));
  EXPECT_EQ(8, word);
  EXPECT_EQ(std::string("abcdefgh"), std::string(got, 8));
  // A shorter text is terminated; its word stays its length.
  FeedShort(p, "xy");
  memset(got, '?', sizeof got);
  word = 0;
  ASSERT_EQ(0, ttcmove(p.A(), got, 8, 5, TTC_RECEIVE, &word));
  EXPECT_EQ(2, word);
  EXPECT_EQ(std::string("xy\0", 3), std::string(got, 3));
}

TEST(HostStrings, TwoByteLengthFields) {
  TwoTaskPair p(64, 64, 4);
  const std::vector<uint8_t> host = WithField<uint16_t>(3, "abc", 5);
  ASSERT_EQ(0, SendHost(p, host.data(), 7, 9));
  ASSERT_EQ(0, SendHost(p, host.data(), 7, 15));
  EXPECT_EQ(Cat({Short("abc"), Short("abc")}), p.wire());
  // A length field of 5 with 3 bytes of room; a buffer with no room.
  const std::vector<uint8_t> over = WithField<uint16_t>(5, "abc", 3);
  EXPECT_EQ(1458, SendHost(p, over.data(), 5, 9));
  EXPECT_EQ(1459, SendHost(p, over.data(), 2, 9));
  // Received: the field takes the length.
  FeedShort(p, "hello");
  std::vector<uint8_t> got(12, 0xEE);
  int32_t word = 0;
  ASSERT_EQ(0, ttcmove(p.A(), got.data(), 12, 9, TTC_RECEIVE, &word));
  EXPECT_EQ(5, word);
  EXPECT_EQ(WithField<uint16_t>(5, "hello", 10), got);
  // A 2-byte buffer receives nothing and holds 0; a 1-byte one is refused.
  word = 0;
  ASSERT_EQ(0, ttcmove(p.A(), got.data(), 2, 15, TTC_RECEIVE, &word));
  EXPECT_EQ(0, got[0] | got[1]);
  EXPECT_EQ(1459, ttcmove(p.A(), got.data(), 1, 15, TTC_RECEIVE, &word));
  word = -1;
  EXPECT_EQ(3116, ttcmove(p.A(), got.data(), 12, 15, TTC_RECEIVE, &word));
}

TEST(HostStrings, LengthsCountCharactersOfAFixedWidthSet) {
  TwoTaskPair p(64, 64, 4);
  // The built-in interchange set is two bytes wide.
  p.A()->hstncflg = 0x03;
  p.A()->hstucsid = 799;
  const std::vector<uint8_t> host = WithField<uint16_t>(3, "aabbcc", 6);
  ASSERT_EQ(0, SendHost(p, host.data(), 8, 9));
  EXPECT_EQ(Short("aabbcc"), p.wire());
  // Received back: six bytes are three characters.
  p.B()->hstncflg = 0x03;
  p.B()->hstucsid = 799;
  std::vector<uint8_t> got(8, 0);
  int32_t word = 0;
  ASSERT_EQ(0, ttcmove(p.B(), got.data(), 8, 9, TTC_RECEIVE, &word));
  EXPECT_EQ(6, word);
  EXPECT_EQ(host, got);
  // Without both flags the field counts bytes.
  p.A()->hstncflg = 0x01;
  EXPECT_EQ(0, SendHost(p, host.data(), 8, 9));
  EXPECT_EQ(Short("aab"), Slice(p.wire(), 7, 4));
}

TEST(HostStrings, FourByteLengthFieldsAndPlatformLaidOnes) {
  TwoTaskPair p(64, 64, 4);
  const std::vector<uint8_t> l = WithField<int32_t>(4, "wxyz", 6);
  ASSERT_EQ(0, SendHost(p, l.data(), 10, 94));
  // Elements 100 and 101 are laid out here as a 16-bit length and the bytes.
  const std::vector<uint8_t> a = WithField<uint16_t>(2, "ok", 4);
  ASSERT_EQ(0, SendHost(p, a.data(), 6, 101));
  EXPECT_EQ(Cat({Short("wxyz"), Short("ok")}), p.wire());
  EXPECT_EQ(1459, SendHost(p, l.data(), 4, 95, -4));
  const std::vector<uint8_t> negative = WithField<int32_t>(-1, "", 4);
  EXPECT_EQ(1458, SendHost(p, negative.data(), 8, 95));
  FeedShort(p, "four");
  FeedShort(p, "ab");
  std::vector<uint8_t> got(10, 0xEE);
  int32_t word = 0;
  ASSERT_EQ(0, ttcmove(p.A(), got.data(), 10, 95, TTC_RECEIVE, &word));
  EXPECT_EQ(WithField<int32_t>(4, "four", 6), got);
  std::vector<uint8_t> got2(6, 0xEE);
  word = 0;
  ASSERT_EQ(0, ttcmove(p.A(), got2.data(), 6, 100, TTC_RECEIVE, &word));
  EXPECT_EQ(WithField<uint16_t>(2, "ab", 4), got2);
  word = 0;
  EXPECT_EQ(1459, ttcmove(p.A(), got.data(), 3, 94, TTC_RECEIVE, &word));
  ASSERT_EQ(0, ttcmove(p.A(), got.data(), 4, 94, TTC_RECEIVE, &word));
  EXPECT_EQ(0, got[0] | got[1] | got[2] | got[3]);
}

TEST(HostStrings, ObjectStringsAndLabels) {
  TwoTaskPair p(64, 64, 4);
  const std::vector<uint8_t> s = WithField<int32_t>(3, "obj", 3);
  ASSERT_EQ(0, SendHost(p, s.data(), 7, 155));
  int32_t word = 0;
  ASSERT_EQ(0, ttcosl(p.A(), const_cast<char *>("LBL"), 3, 106, TTC_SEND, &word));
  EXPECT_EQ(Cat({Short("obj"), Short("LBL")}), p.wire());
  // The room of a received object string comes from the object heap; a
  // connection with no object layer to ask refuses it and reads nothing.
  FeedShort(p, "obj");
  std::vector<uint8_t> got(8, 0xEE);
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttcmove(p.A(), got.data(), 8, 155, TTC_RECEIVE, &word));
  EXPECT_EQ(std::vector<uint8_t>(8, 0xEE), got);
  word = 0;
  ASSERT_EQ(0, ttcosl(p.A(), got.data(), 8, 106, TTC_RECEIVE, &word));
  EXPECT_EQ(3, word);
  EXPECT_EQ(std::string("obj"), std::string(got.begin(), got.begin() + 3));
  word = -1;
  EXPECT_EQ(3116, ttcosl(p.A(), got.data(), 8, 106, TTC_RECEIVE, &word));
  EXPECT_EQ(3116, ttcosl(p.A(), got.data(), 8, 106, TTC_SEND, nullptr));
}

TEST(HostStrings, Describe) {
  TwoTaskPair p(64, 64, 4);
  const struct {
    uint8_t type;
    int32_t length, error, answer;
  } cases[] = {
      {5, 10, 0, 9},     {97, 10, 0, 9},    {5, -4, 0, -4},   {9, 10, 0, 8},     {9, 0, 1084, 0},
      {15, 2, 1459, 0},  {100, 1, 1459, 0}, {94, 10, 0, 6},   {95, -2, 0, -6},   {94, 4, 1459, 0},
      {95, 0, 1084, 0},  {155, 0, 1084, 0}, {155, 7, 0, 7},
  };
  for (const auto &c : cases) {
    int32_t answer = 0;
    EXPECT_EQ(c.error, ttcdescl(p.A(), c.type, c.length, &answer)) << int(c.type) << " " << c.length;
    if (c.error == 0) {
      EXPECT_EQ(c.answer, answer) << int(c.type) << " " << c.length;
    }
  }
  const struct {
    uint8_t type;
    std::vector<uint8_t> announced;
  } announcements[] = {{5, B({1, 10})}, {9, B({1, 10})}, {15, B({23, 1})},
                       {95, B({23, 1})}, {155, B({1, 10})}};
  for (const auto &c : announcements) {
    uint8_t area[2] = {};
    ASSERT_EQ(0, ttcmove(p.A(), area, 0, c.type, TTC_DESCRIBE, nullptr)) << int(c.type);
    EXPECT_EQ(c.announced, std::vector<uint8_t>(area, area + 2)) << int(c.type);
  }
  // Labels answer for themselves.
  uint8_t area[2];
  ASSERT_EQ(0, ttcosl(p.A(), area, 0, 106, TTC_DESCRIBE, nullptr));
  EXPECT_EQ(B({106, 1}), std::vector<uint8_t>(area, area + 2));
  int32_t answer = 0;
  ASSERT_EQ(0, ttcosl(p.A(), area, 12, 106, TTC_DESCRIBE, &answer));
  EXPECT_EQ(12, answer);
  EXPECT_EQ(3115, ttcs2c(p.A(), area, 0, 9, TTC_DESCRIBE, nullptr));
}
