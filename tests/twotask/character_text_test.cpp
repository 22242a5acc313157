// Character text converted while it travels: side a is a client whose own
// set is WE8ISO8859P1 (31) and whose text travels in UTF8 (870); side b
// keeps UTF8 and converts nothing. Both carry the character types through
// the character routine.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <string>

#include "twotask/conversion/byte_moves.h"
#include "twotask_pair.h"

namespace {

void CharacterRoutine(ttcpeer_side &s) {
  for (int t : {1, 8, 96, 146}) s.tti[t] = 3;
}

// a converts between 31 and 870.
void Converting(TwoTaskPair &p) {
  ttclx &lx = *hst_lx(p.A());
  lx.ttclcst = 31;
  lx.ttcricst = 870;
  lx.ttcrocst = 870;
  lx.ttcflags = TTCLX_CONVERT;
  CharacterRoutine(*p.a);
  CharacterRoutine(*p.b);
}

// The UTF-8 form of WE8ISO8859P1 text.
std::string Utf8(const std::string &latin1) {
  std::string out;
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Latin-1 text with an accented letter every third character.
std::string Accented(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += i % 3 == 2 ? '\xE9' : static_cast<char>('a' + i % 26);
  return s;
}

int32_t SendText(hstdef *hst, const std::string &s, int32_t word = 0, uint8_t type = 1) {
  std::string copy = s;
  return ttcmove(hst, copy.data(), static_cast<int32_t>(copy.size()), type, TTC_SEND, &word);
}

// b sends UTF-8 text as a whole character value (no conversion on b).
void Feed(TwoTaskPair &p, const std::string &s) {
  ASSERT_EQ(0, SendText(p.B(), s));
  ttcpeer_flush(p.B());
}

// The value b sent after the one under test ("!"): what a reads next.
void ExpectMarker(TwoTaskPair &p) {
  char buf[4] = {};
  int32_t word = 0;
  ASSERT_EQ(0, ttcmove(p.A(), buf, 4, 1, TTC_RECEIVE, &word));
  EXPECT_EQ(1, word);
  EXPECT_EQ('!', buf[0]);
}

// a receives a whole value into buffers of `room` bytes, call after call.
std::string ReceiveAll(TwoTaskPair &p, size_t room, int *calls) {
  std::string out;
  std::string buf(room, '?');
  int32_t word = 0;
  *calls = 0;
  do {
    ++*calls;
    EXPECT_EQ(0, ttcmove(p.A(), buf.data(), static_cast<int32_t>(room), 1, TTC_RECEIVE, &word));
    out += buf.substr(0, word >= 0 ? static_cast<size_t>(word) : room);
  } while (word < 0 && *calls < 1000);
  return out;
}

}  // namespace

TEST(CharacterText, SixtyFourConvertedBytesAreOneShortValue) {
  for (uint32_t buf : {4096u, 7u}) {
    TwoTaskPair p(buf, 4096, 4);
    Converting(p);
    const std::string t64(64, 'q'), t65(65, 'r');
    ASSERT_EQ(0, SendText(p.A(), t64));
    ASSERT_EQ(0, SendText(p.A(), t65));
    const std::vector<uint8_t> q(64, 'q'), r(64, 'r');
    EXPECT_EQ(Cat({B({64}), q, B({254, 64}), r, B({1, 'r', 0})}), p.wire()) << buf;
  }
}

// A caller's own pieces stay one value: a long first piece does not end it.
TEST(CharacterText, TheCallersPiecesMakeOneValue) {
  TwoTaskPair p(4096, 4096, 4);
  Converting(p);
  int32_t word = -1;
  std::string first(100, 'x'), last = "\xE9";
  ASSERT_EQ(0, ttcmove(p.A(), first.data(), 100, 1, TTC_SEND, &word));
  EXPECT_EQ(-2, word);
  word = -3;
  ASSERT_EQ(0, ttcmove(p.A(), last.data(), 1, 1, TTC_SEND, &word));
  EXPECT_EQ(0, word);
  const std::vector<uint8_t> x64(64, 'x'), x36(36, 'x');
  EXPECT_EQ(Cat({B({254, 64}), x64, B({36}), x36, B({2, 0xC3, 0xA9, 0})}), p.wire());
}

TEST(CharacterText, ARealConversionBothWaysInPieces) {
  TwoTaskPair p(4096, 4096, 4);
  Converting(p);
  const std::string latin1 = Accented(150);
  const std::string utf8 = Utf8(latin1);
  ASSERT_EQ(200u, utf8.size());
  // Out: UTF-8 on the wire in chunks of at most 64 bytes.
  ASSERT_EQ(0, SendText(p.A(), latin1));
  const std::vector<uint8_t> wire = p.wire();
  ASSERT_EQ(254, wire[0]);
  size_t at = 1;
  std::string carried;
  while (wire.at(at) != 0) {
    EXPECT_LE(wire[at], 64);
    carried.append(wire.begin() + static_cast<long>(at) + 1,
                   wire.begin() + static_cast<long>(at) + 1 + wire[at]);
    at += 1 + wire[at];
  }
  EXPECT_EQ(utf8, carried);
  EXPECT_EQ(wire.size(), at + 1);
  // b takes it as it is.
  std::string got(300, '?');
  int32_t word = 0;
  ASSERT_EQ(0, ttcmove(p.B(), got.data(), 300, 1, TTC_RECEIVE, &word));
  ASSERT_EQ(200, word);
  EXPECT_EQ(utf8, got.substr(0, 200));
  // Back: a receives in buffers of 50 bytes, converted.
  Feed(p, utf8);
  int calls = 0;
  EXPECT_EQ(latin1, ReceiveAll(p, 50, &calls));
  EXPECT_EQ(3, calls);
  EXPECT_EQ(reinterpret_cast<ttsdef *>(p.a->stack), p.A()->hsttts);
}

TEST(CharacterText, ACharacterCutByTheStagingAreaIsCompletedFromTheNextPiece) {
  TwoTaskPair p(4096, 4096, 4);
  Converting(p);
  // The accented letter's two bytes are the 64th and 65th of the value.
  Feed(p, std::string(63, 'a') + "\xC3\xA9" "bc");
  int calls = 0;
  EXPECT_EQ(std::string(63, 'a') + "\xE9" "bc", ReceiveAll(p, 100, &calls));
  EXPECT_EQ(1, calls);
}

TEST(CharacterText, ABufferShorterThanTheTextTakesItInParts) {
  TwoTaskPair p(4096, 4096, 4);
  Converting(p);
  const std::string text = "abcdefghij" "klmnopqrst" "uvwxyz0123";
  Feed(p, text);
  // Then a marker, which must be what follows the value.
  Feed(p, "!");
  char buf[10];
  int32_t word = 0;
  ASSERT_EQ(0, ttcmove(p.A(), buf, 10, 1, TTC_RECEIVE, &word));
  EXPECT_EQ(-1, word);
  EXPECT_EQ(text.substr(0, 10), std::string(buf, 10));
  ASSERT_EQ(0, ttcmove(p.A(), buf, 10, 1, TTC_RECEIVE, &word));
  EXPECT_EQ(-1, word);
  EXPECT_EQ(text.substr(10, 10), std::string(buf, 10));
  ASSERT_EQ(0, ttcmove(p.A(), buf, 10, 1, TTC_RECEIVE, &word));
  EXPECT_EQ(10, word);
  EXPECT_EQ(text.substr(20, 10), std::string(buf, 10));
  ExpectMarker(p);
}

TEST(CharacterText, AReceiveStoppedByTheTransportGoesOn) {
  TwoTaskPair p(1, 4096, 4);
  Converting(p);
  const std::string latin1 = Accented(120);
  Feed(p, Utf8(latin1));
  std::string got(200, '?');
  int32_t word = 0;
  int stops = 0;
  ASSERT_EQ(0, RunStopping(p, &stops, [&] {
    return ttcmove(p.A(), got.data(), 200, 1, TTC_RECEIVE, &word);
  }));
  EXPECT_GT(stops, 100);
  ASSERT_EQ(120, word);
  EXPECT_EQ(latin1, got.substr(0, 120));
}

TEST(CharacterText, TextEndingInsideACharacterIsRefused) {
  TwoTaskPair p(4096, 4096, 4);
  Converting(p);
  // a sends UTF-8 text of its own now, cut inside a character.
  ttclx &lx = *hst_lx(p.A());
  lx.ttclcst = 870;
  lx.ttcrocst = 31;
  EXPECT_EQ(24365, SendText(p.A(), "ab\xC3"));
  EXPECT_EQ(reinterpret_cast<ttsdef *>(p.a->stack), p.A()->hsttts);
  // Whole characters convert.
  ASSERT_EQ(0, SendText(p.A(), "\xC3\xA9t\xC3\xA9"));
  EXPECT_EQ(Slice(p.wire(), p.wire().size() - 4, 4), B({3, 0xE9, 't', 0xE9}));
}

TEST(CharacterText, ZeroTerminatedTextIsReadToAFixedLengthWhileConverting) {
  TwoTaskPair p(4096, 4096, 4);
  Converting(p);
  p.a->tti[5] = 8;
  // Without a word of its own the character routine frames the value with
  // its own, converts what fits and drops the rest.
  Feed(p, "h\xC3\xA9llo");
  Feed(p, "!");
  char buf[4];
  memset(buf, '?', sizeof buf);
  int32_t word = 0;
  ASSERT_EQ(0, ttcmove(p.A(), buf, 4, 5, TTC_RECEIVE, &word));
  EXPECT_EQ(3, word);
  EXPECT_EQ(std::string("h\xE9l\0", 4), std::string(buf, 4));
  ExpectMarker(p);
}

TEST(CharacterText, TheOldCodeOfProtocolLevelTwo) {
  TwoTaskPair p(4096, 4096, 2);
  CharacterRoutine(*p.a);
  CharacterRoutine(*p.b);
  ASSERT_EQ(0, SendText(p.A(), std::string("a\x01", 2)));
  EXPECT_EQ(B({2, 1, 99}), p.wire());
  char back[4];
  int32_t word = 0;
  ASSERT_EQ(0, ttcmove(p.B(), back, 4, 1, TTC_RECEIVE, &word));
  EXPECT_EQ(2, word);
  EXPECT_EQ(std::string("a\x01", 2), std::string(back, 2));
  // Every byte value, in pieces of 64, back unchanged.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  ASSERT_EQ(0, SendText(p.A(), all));
  std::vector<uint8_t> wire = p.wire();
  EXPECT_EQ(B({254, 64}), Slice(wire, 3, 2));
  EXPECT_EQ(98, wire[5]);        // the zero byte
  EXPECT_EQ(0, wire[5 + ' ']);   // the blank
  std::string got(256, '?');
  word = 0;
  ASSERT_EQ(0, ttcmove(p.B(), got.data(), 256, 1, TTC_RECEIVE, &word));
  EXPECT_EQ(256, word);
  EXPECT_EQ(all, got);
  // Without a word: the codes alone.
  ASSERT_EQ(0, ttcc2u(p.A(), const_cast<char *>("Z9"), 2, 1, TTC_SEND, nullptr));
  EXPECT_EQ(B({52, 62}), Slice(p.wire(), wire.size(), 2));
}

TEST(CharacterText, DescribeTranslatesLengthsByTheRatios) {
  TwoTaskPair p(64, 64, 4);
  Converting(p);
  ttclx &lx = *hst_lx(p.A());
  lx.ttcl2nrat = 3;
  lx.ttcn2lrat = 2;
  int32_t answer = 0;
  ASSERT_EQ(0, ttcdescl(p.A(), 1, 10, &answer));
  EXPECT_EQ(30, answer);
  ASSERT_EQ(0, ttcdescl(p.A(), 96, -10, &answer));
  EXPECT_EQ(-20, answer);
  // Without conversion in force the length stays.
  lx.ttcflags = 0;
  ASSERT_EQ(0, ttcdescl(p.A(), 1, 10, &answer));
  EXPECT_EQ(10, answer);
  uint8_t area[2];
  ASSERT_EQ(0, ttcc2u(p.A(), area, 0, 146, TTC_DESCRIBE, nullptr));
  EXPECT_EQ(B({146, 1}), std::vector<uint8_t>(area, area + 2));
  EXPECT_EQ(3115, ttcc2u(p.A(), area, 0, 23, TTC_DESCRIBE, nullptr));
}

// End to end: a client whose own set is WE8ISO8859P1 negotiates with the
// peer (UTF8) and receives the peer's error text, in UTF-8 on the wire,
// converted piece by piece into its own set.
TEST(CharacterText, ThePeersTextIsConvertedForTheClient) {
  ttcpeer_link *link = ttcpeer_link_new(64, 64);
  const std::string latin1 = Accented(90);
  std::string utf8 = Utf8(latin1);
  ttcpeer *peer = ttcpeer_start(
      link, 5, 1,
      [](ttcpeer_call *call, void *ctx) -> int32_t {
        const std::string *text = static_cast<const std::string *>(ctx);
        call->text = text->data();
        call->textlen = static_cast<uint32_t>(text->size());
        return 1476;
      },
      &utf8);
  std::unique_ptr<ttcpeer_client> client{new ttcpeer_client};
  ttcpeer_client_fresh(client.get(), link, 31);
  EXPECT_EQ(1476, ttcpeer_client_call(client.get(), 14, nullptr, nullptr));
  const hstdef &hst = client->hst;
  EXPECT_EQ(3, hst.hsttti[TTC_T_CHR]);
  EXPECT_EQ(870, hst_lx(&client->hst)->ttcricst);
  ASSERT_EQ(latin1.size(), hst.hstebfl);
  EXPECT_EQ(latin1, std::string(client->ebuf, hst.hstebfl));
  // The text crossed as UTF-8.
  const std::vector<uint8_t> sent = ttcpeer_sent(link, TTCPEER_SERVER);
  const std::vector<uint8_t> carried(utf8.begin(), utf8.end());
  EXPECT_NE(std::search(sent.begin(), sent.end(), carried.begin(), carried.end()), sent.end());
  ttcpeer_stop(peer);
  ttcpeer_client_fini(client.get());
  ttcpeer_link_free(link);
}
