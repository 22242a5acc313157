// Host numeric forms on the wire as database numbers: integers, floating
// point, numbers with a length byte, packed decimal, display text and sign
// and digits. The numbers are written out by hand from their format (an
// exponent byte 0x80 | (64 + e) and base-100 digits stored as d + 1; for a
// negative value the complemented exponent byte, digits as 101 - d and a
// final 102), each as a short byte-string value: its length byte first.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>

#include "twotask/conversion/byte_moves.h"
#include "twotask_pair.h"

namespace {

const uint32_t kBuffers[] = {4096, 1, 7};

// Sends a host value through the routine of its type with a word of 0:
// the bytes it put on the wire.
std::vector<uint8_t> Send(TwoTaskPair &p, const void *host, int32_t length, uint8_t type,
                          int32_t *err = nullptr) {
  std::vector<uint8_t> copy(static_cast<const uint8_t *>(host),
                            static_cast<const uint8_t *>(host) + length);
  const size_t before = p.wire().size();
  int32_t word = 0;
  const int32_t e = ttcmove(p.A(), copy.data(), length, type, TTC_SEND, &word);
  if (err != nullptr) *err = e;
  else EXPECT_EQ(0, e);
  return Slice(p.wire(), before, SIZE_MAX);
}

// Puts a number on the wire from side b as a short value and receives it on
// side a into a host value of the type: the routine's result.
int32_t Receive(TwoTaskPair &p, const std::vector<uint8_t> &number, void *host, int32_t length,
                uint8_t type, int32_t *word) {
  std::vector<uint8_t> v = Cat({B({static_cast<int>(number.size())}), number});
  EXPECT_EQ(0, ttcsndb(p.B(), v.data(), static_cast<uint32_t>(v.size())));
  ttcpeer_flush(p.B());
  *word = 0;
  return ttcmove(p.A(), host, length, type, TTC_RECEIVE, word);
}

std::vector<uint8_t> Short(const std::vector<uint8_t> &number) {
  return Cat({B({static_cast<int>(number.size())}), number});
}

}  // namespace

TEST(NumericForms, IntegersGoAsBaseHundredDigits) {
  const struct {
    uint8_t type;
    int64_t value;
    int32_t width;
    std::vector<uint8_t> number;
  } cases[] = {
      {3, 0, 4, B({0x80})},
      {3, 100, 4, B({0xC2, 0x02})},
      {3, -1, 4, B({0x3E, 0x64, 0x66})},
      {3, 12345, 2, B({0xC3, 0x02, 0x18, 0x2E})},
      {3, -128, 1, B({0x3D, 0x64, 0x49, 0x66})},
      {3, -2147483647LL - 1, 4, B({0x3A, 0x50, 0x36, 0x35, 0x41, 0x35, 0x66})},
      {68, 4294967295LL, 4, B({0xC5, 0x2B, 0x5F, 0x61, 0x49, 0x60})},
      {68, 200, 1, B({0xC2, 0x03})},
      {3, INT64_MAX, 8, B({0xCA, 0x0A, 0x17, 0x22, 0x49, 0x04, 0x45, 0x37, 0x4E, 0x3B, 0x08})},
      {3, INT64_MIN, 8, B({0x35, 0x5C, 0x4F, 0x44, 0x1D, 0x62, 0x21, 0x2F, 0x18, 0x2B, 0x5D, 0x66})},
      {68, -1, 8, B({0xCA, 0x13, 0x2D, 0x44, 0x2D, 0x08, 0x26, 0x0A, 0x38, 0x11, 0x10})},  // 2^64 - 1
  };
  for (uint32_t buf : kBuffers) {
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << buf << " " << c.value);
      TwoTaskPair p(buf, buf, 4);
      uint8_t host[8] = {};
      memcpy(host, &c.value, static_cast<size_t>(c.width));
      EXPECT_EQ(Short(c.number), Send(p, host, c.width, c.type));
      uint8_t back[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
      int32_t word = 0;
      ASSERT_EQ(0, ttcmove(p.B(), back, c.width, c.type, TTC_RECEIVE, &word));
      EXPECT_EQ(c.width, word);
      EXPECT_EQ(0, memcmp(host, back, static_cast<size_t>(c.width)));
    }
  }
}

TEST(NumericForms, ReceivedIntegersTruncateAndMustFit) {
  const struct {
    uint8_t type;
    int32_t width;
    std::vector<uint8_t> number;
    int32_t error;
    int64_t value;
  } cases[] = {
      {68, 4, B({0xC5, 0x2B, 0x5F, 0x61, 0x49, 0x60}), 0, 4294967295LL},   // 4294967295
      {68, 4, B({0xC5, 0x2B, 0x5F, 0x61, 0x49, 0x61}), 1455, 0},           // 4294967296
      {3, 4, B({0xC1, 0x03, 0x5B}), 0, 2},                                 // 2.9
      {3, 4, B({0x3E, 0x63, 0x0B, 0x66}), 0, -2},                          // -2.9
      {3, 4, B({0xC0, 0x33}), 0, 0},                                       // 0.5
      {3, 4, B({0xC5, 0x16, 0x30, 0x31, 0x25, 0x31}), 1455, 0},            // 2147483648
      {3, 4, B({0x3A, 0x50, 0x36, 0x35, 0x41, 0x35, 0x66}), 0, -2147483648LL},
      {3, 1, B({0xC2, 0x02, 0x1D}), 1455, 0},                              // 128
      {3, 2, B({0x3C, 0x5E, 0x45, 0x22, 0x66}), 1455, 0},                  // -73267
      {68, 4, B({0x3E, 0x64, 0x66}), 1455, 0},                             // -1 unsigned
      {3, 3, B({0xC1, 0x02}), 1460, 0},                                    // a 3-byte integer
      {3, 8, B({0xCA, 0x0A, 0x17, 0x22, 0x49, 0x04, 0x45, 0x37, 0x4E, 0x3B, 0x09}), 1455, 0},  // 2^63
      {68, 8, B({0xCB, 0x02}), 1455, 0},                                   // 10^20
      {3, 8, B({0xD5, 0x02}), 1455, 0},                                    // 10^40
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.value << " " << c.error);
    TwoTaskPair p(64, 64, 4);
    int64_t host = 0;
    int32_t word = 0;
    EXPECT_EQ(c.error, Receive(p, c.number, &host, c.width, c.type, &word));
    if (c.error == 0) {
      EXPECT_EQ(c.width, word);
      int64_t expect = 0;
      memcpy(&expect, &c.value, static_cast<size_t>(c.width));
      EXPECT_EQ(expect, host);
    }
    // Refused or not, the value is off the wire and the frame released.
    EXPECT_EQ(reinterpret_cast<ttsdef *>(p.a->stack), p.A()->hsttts);
    EXPECT_EQ(0u, ttcrcvready(p.A()));
  }
}

TEST(NumericForms, FloatingPointThroughTheNumberLibrary) {
  TwoTaskPair p(64, 64, 4);
  // 1e39 fits a double but not a float.
  const std::vector<uint8_t> big = B({0xD4, 0x0B});
  float f = 1;
  int32_t word = 0;
  EXPECT_EQ(1426, Receive(p, big, &f, 4, 4, &word));
  double d = 0;
  ASSERT_EQ(0, Receive(p, big, &d, 8, 4, &word));
  EXPECT_EQ(8, word);
  EXPECT_DOUBLE_EQ(1e39, d);
  // Both widths travel as numbers and come back.
  const double dv = -1234.5;
  EXPECT_EQ(Short(B({0x3D, 0x59, 0x43, 0x33, 0x66})), Send(p, &dv, 8, 4));
  ASSERT_EQ(0, ttcmove(p.B(), &d, 8, 4, TTC_RECEIVE, &word));
  EXPECT_DOUBLE_EQ(dv, d);
  const float fv = 0.25f;
  EXPECT_EQ(Short(B({0xC0, 0x1A})), Send(p, &fv, 4, 4));
  ASSERT_EQ(0, ttcmove(p.B(), &f, 4, 4, TTC_RECEIVE, &word));
  EXPECT_EQ(4, word);
  EXPECT_FLOAT_EQ(fv, f);
  // An infinite double is no number; other widths are unknown.
  const double inf = 1.0 / 0.0;
  int32_t e = 0;
  EXPECT_TRUE(Send(p, &inf, 8, 4, &e).empty());
  EXPECT_EQ(1426, e);
  EXPECT_TRUE(Send(p, &inf, 6, 4, &e).empty());
  EXPECT_EQ(1460, e);
}

TEST(NumericForms, NumbersWithALengthByte) {
  TwoTaskPair p(64, 64, 4);
  const uint8_t host[6] = {2, 0xC2, 0x02, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(Short(B({0xC2, 0x02})), Send(p, host, 6, 6));
  uint8_t back[6] = {};
  int32_t word = 0;
  ASSERT_EQ(0, ttcmove(p.B(), back, 6, 6, TTC_RECEIVE, &word));
  EXPECT_EQ(2, word);
  EXPECT_EQ(0, memcmp(host, back, 3));
  int32_t e = 0;
  const uint8_t over[3] = {3, 0xC2, 0x02};
  EXPECT_TRUE(Send(p, over, 3, 6, &e).empty());
  EXPECT_EQ(1458, e);
  EXPECT_TRUE(Send(p, over, 1, 6, &e).empty());
  EXPECT_EQ(1459, e);
}

TEST(NumericForms, PackedDecimalIsAFraction) {
  const struct {
    std::vector<uint8_t> packed;
    std::vector<uint8_t> number;
  } cases[] = {
      {B({0x12, 0x3C}), B({0xC0, 0x0D, 0x1F})},                   // 0.1230
      {B({0x00, 0x12, 0x3D}), B({0x40, 0x59, 0x47, 0x66})},       // -0.001230
      {B({0x00, 0x0C}), B({0x80})},                               // 0
      {B({0x98, 0x76, 0x54, 0x3F}), B({0xC0, 0x63, 0x4D, 0x37, 0x1F})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.packed));
    TwoTaskPair p(64, 64, 4);
    EXPECT_EQ(Short(c.number), Send(p, c.packed.data(), static_cast<int32_t>(c.packed.size()), 7));
    std::vector<uint8_t> back(c.packed.size(), 0xEE);
    int32_t word = 0;
    ASSERT_EQ(0, ttcmove(p.B(), back.data(), static_cast<int32_t>(back.size()), 7, TTC_RECEIVE,
                         &word));
    EXPECT_EQ(static_cast<int32_t>(back.size()), word);
    std::vector<uint8_t> expect = c.packed;
    expect.back() = static_cast<uint8_t>((expect.back() & 0xF0) |
                                         ((expect.back() & 0x0F) == 0x0D ? 0x0D : 0x0C));
    EXPECT_EQ(expect, back);
  }
}

TEST(NumericForms, PackedDecimalRefusals) {
  TwoTaskPair p(64, 64, 4);
  int32_t e = 0;
  const struct {
    std::vector<uint8_t> packed;
    int32_t error;
  } sends[] = {
      {B({0x12, 0x39}), 1488},                 // sign half 9
      {B({0x1A, 0x3C}), 1413},                 // a half above 9
      {std::vector<uint8_t>(24, 0x11), 1487},  // longer than 23 bytes
  };
  for (const auto &c : sends) {
    EXPECT_TRUE(Send(p, c.packed.data(), static_cast<int32_t>(c.packed.size()), 7, &e).empty());
    EXPECT_EQ(c.error, e);
  }
  // 23 digits of a negative value make 25 bytes: more than a number's work
  // area holds, so it is refused rather than overrunning it.
  std::vector<uint8_t> long_negative(23, 0x11);
  long_negative.back() = 0x1D;
  EXPECT_TRUE(Send(p, long_negative.data(), 23, 7, &e).empty());
  EXPECT_EQ(1487, e);
  // 5 is not a fraction.
  uint8_t back[2];
  int32_t word = 0;
  EXPECT_EQ(1457, Receive(p, B({0xC1, 0x06}), back, 2, 7, &word));
  // A field of no bytes has no place for the sign: refused, the number read.
  EXPECT_EQ(1459, Receive(p, B({0xC0, 0x33}), back, 0, 7, &word));
  EXPECT_EQ(1459, Receive(p, B({0xC0, 0x33}), back, 0, 91, &word));
  EXPECT_EQ(0u, ttcrcvready(p.A()));
  // A tiny value keeps no digit: all zero with the positive sign.
  ASSERT_EQ(0, Receive(p, B({0x41, 0x64, 0x66}), back, 2, 7, &word));  // -0.000001
  EXPECT_EQ(B({0x00, 0x0C}), std::vector<uint8_t>(back, back + 2));
}

TEST(NumericForms, SignAndDigits) {
  const struct {
    std::string text;
    std::vector<uint8_t> number;
  } cases[] = {
      {"+123", B({0xC0, 0x0D, 0x1F})},                 // 0.1230
      {"+1234", B({0xC0, 0x02, 0x18, 0x29})},          // 0.012340
      {"-05", B({0x40, 0x33, 0x66})},                  // -0.0050
      {"+000", B({0x80})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    TwoTaskPair p(64, 64, 4);
    const int32_t a = static_cast<int32_t>(c.text.size());
    EXPECT_EQ(Short(c.number), Send(p, c.text.data(), a, 91));
    std::string back(c.text.size(), '?');
    int32_t word = 0;
    ASSERT_EQ(0, ttcmove(p.B(), back.data(), a, 91, TTC_RECEIVE, &word));
    EXPECT_EQ(a, word);
    EXPECT_EQ(c.text, back);
  }
  TwoTaskPair p(64, 64, 4);
  int32_t e = 0;
  EXPECT_TRUE(Send(p, "123", 3, 91, &e).empty());
  EXPECT_EQ(1488, e);
  const std::string long_text = "-" + std::string(45, '1');
  EXPECT_TRUE(Send(p, long_text.data(), static_cast<int32_t>(long_text.size()), 91, &e).empty());
  EXPECT_EQ(1487, e);
  char back[4];
  int32_t word = 0;
  EXPECT_EQ(1457, Receive(p, B({0xC1, 0x06}), back, 4, 91, &word));
}

TEST(NumericForms, DisplayTextThroughTheNumberLibrary) {
  TwoTaskPair p(64, 64, 4);
  // Unsigned digits, all after the point: "123" is 0.123.
  EXPECT_EQ(Short(B({0xC0, 0x0D, 0x1F})), Send(p, "123", 3, 153));
  char back[4] = {};
  int32_t word = 0;
  ASSERT_EQ(0, ttcmove(p.B(), back, 3, 153, TTC_RECEIVE, &word));
  EXPECT_EQ(3, word);
  EXPECT_EQ(std::string("123"), std::string(back, 3));
  // A trailing separate sign: "12-" is -0.12.
  EXPECT_EQ(Short(B({0x3F, 0x59, 0x66})), Send(p, "12-", 3, 152));
  ASSERT_EQ(0, ttcmove(p.B(), back, 3, 152, TTC_RECEIVE, &word));
  EXPECT_EQ(std::string("12-"), std::string(back, 3));
  // The number library's refusals, mapped.
  EXPECT_EQ(24353, Receive(p, B({0xC1, 0x06}), back, 3, 153, &word));  // 5: no room
  EXPECT_EQ(24355, Receive(p, B({0x3F, 0x59, 0x66}), back, 3, 153, &word));  // negative
  EXPECT_EQ(24354, Receive(p, B({0xFF, 0x65}), back, 3, 153, &word));  // infinity
}

TEST(NumericForms, WordsNullsAndDescribe) {
  TwoTaskPair p(64, 64, 4);
  int32_t value = 7;
  // A receive needs a word that is not negative; a send takes only -4 of
  // the negative ones, which sends the null escape.
  EXPECT_EQ(3116, ttci2n(p.B(), &value, 4, 3, TTC_RECEIVE, nullptr));
  int32_t word = -1;
  EXPECT_EQ(3116, ttci2n(p.B(), &value, 4, 3, TTC_RECEIVE, &word));
  EXPECT_EQ(3116, ttci2n(p.A(), &value, 4, 3, TTC_SEND, &word));
  word = -4;
  ASSERT_EQ(0, ttci2n(p.A(), &value, 4, 3, TTC_SEND, &word));
  EXPECT_EQ(B({253, 1}), p.wire());
  word = 0;
  EXPECT_EQ(TTC_ERR_NULL, ttcmove(p.B(), &value, 4, 3, TTC_RECEIVE, &word));
  EXPECT_EQ(0, word);
  // An empty value is a null number: the host value is left alone.
  ASSERT_EQ(0, ttcmove(p.A(), &value, 0, 3, TTC_SEND, &word));
  EXPECT_EQ(B({0}), Slice(p.wire(), 2, 1));
  word = 0;
  ASSERT_EQ(0, ttcmove(p.B(), &value, 4, 3, TTC_RECEIVE, &word));
  EXPECT_EQ(0, word);
  EXPECT_EQ(7, value);
  // Describe: the number's announcement; lengths by routine.
  uint8_t area[2];
  for (uint8_t type : {3, 4, 6, 7, 68, 91, 152, 153, 154, 172}) {
    ASSERT_EQ(0, ttcmove(p.A(), area, 0, type, TTC_DESCRIBE, nullptr)) << int(type);
    EXPECT_EQ(B({2, 10}), std::vector<uint8_t>(area, area + 2)) << int(type);
  }
  const struct {
    uint8_t type;
    int32_t length, error, answer;
  } lengths[] = {
      {3, 4, 0, 22},  {3, -3, 0, -4},   {4, 8, 0, 22},   {4, 5, 3115, 0}, {4, -1, 0, -8},
      {6, 5, 0, 4},   {6, 1, 1459, 0},  {7, 3, 0, 22},   {91, 9, 0, 22},  {153, -2, 0, -2},
  };
  for (const auto &c : lengths) {
    int32_t answer = 0;
    EXPECT_EQ(c.error, ttcdescl(p.A(), c.type, c.length, &answer)) << int(c.type) << " " << c.length;
    if (c.error == 0) {
      EXPECT_EQ(c.answer, answer) << int(c.type) << " " << c.length;
    }
  }
  EXPECT_EQ(3115, ttci2n(p.A(), area, 0, 4, TTC_DESCRIBE, nullptr));
}

TEST(NumericForms, AnOverlongNumberIsReadToItsEndAndRefused) {
  TwoTaskPair p(64, 64, 4);
  // 30 bytes where a number is due, then a number.
  std::vector<uint8_t> v = Cat({B({30}), Seq(30, 0xC1), Short(B({0xC2, 0x02}))});
  ASSERT_EQ(0, ttcsndb(p.B(), v.data(), static_cast<uint32_t>(v.size())));
  ttcpeer_flush(p.B());
  int32_t value = 0, word = 0;
  EXPECT_EQ(1483, ttcmove(p.A(), &value, 4, 3, TTC_RECEIVE, &word));
  word = 0;
  ASSERT_EQ(0, ttcmove(p.A(), &value, 4, 3, TTC_RECEIVE, &word));
  EXPECT_EQ(100, value);
}

TEST(NumericForms, AReceiveStoppedByTheTransportGoesOn) {
  for (uint8_t type : {3, 7, 91}) {
    TwoTaskPair p(1, 64, 4);
    const std::vector<uint8_t> number = B({0x40, 0x59, 0x47, 0x66});  // -0.001230
    std::vector<uint8_t> v = Short(number);
    ASSERT_EQ(0, ttcsndb(p.B(), v.data(), static_cast<uint32_t>(v.size())));
    ttcpeer_flush(p.B());
    uint8_t host[8] = {};
    int32_t word = 0;
    int stops = 0;
    ASSERT_EQ(0, RunStopping(p, &stops, [&] {
      return ttcmove(p.A(), host, type == 3 ? 4 : 3, type, TTC_RECEIVE, &word);
    })) << int(type);
    EXPECT_GT(stops, 0);
    if (type == 7) {
      EXPECT_EQ(B({0x00, 0x12, 0x3D}), std::vector<uint8_t>(host, host + 3));
    }
    if (type == 91) {
      EXPECT_EQ(std::string("-01"), std::string(host, host + 3));
    }
    EXPECT_EQ(reinterpret_cast<ttsdef *>(p.a->stack), p.A()->hsttts);
  }
}
