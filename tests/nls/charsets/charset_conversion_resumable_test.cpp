// Resumable conversion: piecewise (lxgcvp) and between byte callbacks
// (lxgstm). Characters and shift states that span two calls come out whole,
// and output that did not fit is delivered by the next call.
#include <gtest/gtest.h>

#include <deque>

#include "nls/language_data_fixture.h"
#include "nls/charsets/charset_conversion.h"
#include "nls/charsets/charset_ids.h"

namespace {

using namespace nlsdata;

using namespace charsetids;

class ResumableConversion : public LanguageData {
 protected:
  const uint8_t* cs(uint16_t id) { return lxhci2h(id, &ctx); }

  // One lxgcvp call; appends what it wrote to out and returns its result.
  ptrdiff_t piece(bytes& out, uint16_t to, size_t size, const bytes& src, size_t* consumed,
                  uint16_t from, int mode) {
    bytes buf(size + 8, 0xA5);
    const uint8_t* p = src.data();
    size_t left = src.size();
    ptrdiff_t n = lxgcvp(buf.data(), cs(to), size, &p, cs(from), &left, mode, &ctx);
    for (size_t i = size; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xA5) << "written past the size";
    EXPECT_EQ(static_cast<size_t>(p - src.data()), src.size() - left);
    if (consumed) *consumed = src.size() - left;
    if (n > 0) out.insert(out.end(), buf.begin(), buf.begin() + n);
    return n;
  }

  bytes whole(uint16_t to, const bytes& src, uint16_t from) {
    bytes out(256);
    out.resize(lxgcnv(out.data(), cs(to), out.size(), src.data(), cs(from), src.size(), &ctx));
    return out;
  }
};

TEST_F(ResumableConversion, CharacterSplitAcrossTwoCallsComesOutWhole) {
  bytes out;
  size_t consumed = 0;
  bytes first = B("x\xE3\x81"), second = B("\x82y");
  EXPECT_EQ(piece(out, JA16EUC, 16, first, &consumed, UTF8, LXCV_MORE), 1);
  EXPECT_EQ(consumed, 3u) << "the incomplete character is taken and kept";
  EXPECT_EQ(ctx.lxgloerr, 0u);
  EXPECT_EQ(ctx.lxglonst.lxgstbfs[0], 2);
  EXPECT_EQ(piece(out, JA16EUC, 16, second, &consumed, UTF8, LXCV_LAST), 3);
  EXPECT_EQ(out, (bytes{'x', 0xA4, 0xA2, 'y'}));
  EXPECT_EQ(ctx.lxglonst.lxgstbfs[0], 0);
}

TEST_F(ResumableConversion, EverySplitGivesTheWholeConversion) {
  struct {
    uint16_t from, to;
    bytes src;
  } cases[] = {
      {UTF8, JA16DBCS, B("A\xE3\x81\x82\xE3\x81\x84" "B\xE3\x81\x82")},
      {JA16DBCS, UTF8, {0xC1, SO, 0x44, 0x81, 0x44, 0x82, SI, 0xC2, SO, 0x44, 0x81, SI}},
      {JA16EUC, UTF8, {'a', 0xA4, 0xA2, 0x8F, 0xB0, 0xA1, 0x8E, 0xB1, 'b'}},
      {ZHT32EUC, JA16EUC, {0x8E, 0xA2, 0xA1, 0xA1, 'q', 0x8E, 0xA1, 0xA4, 0xA1}},
      {WE8, UTF8, B("caf\xE9s")},
      {UTF8, WE8, B("\xC3\xA9t\xC3\xA9")},
      {INTERCHANGE, WE8, {0x00, 0x41, 0x00, 0xE9, 0x00, 0x42}},
      {WE8, INTERCHANGE, B("A\xE9" "B")},
  };
  for (const auto& c : cases) {
    const bytes expected = whole(c.to, c.src, c.from);
    for (size_t split = 0; split <= c.src.size(); ++split) {
      SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " split at " << split);
      ctx.lxglonst = lxgst{};
      bytes out;
      bytes head(c.src.begin(), c.src.begin() + static_cast<ptrdiff_t>(split));
      bytes tail(c.src.begin() + static_cast<ptrdiff_t>(split), c.src.end());
      size_t consumed = 0;
      ASSERT_GE(piece(out, c.to, 64, head, &consumed, c.from, LXCV_MORE), 0);
      EXPECT_EQ(consumed, head.size());
      ASSERT_GE(piece(out, c.to, 64, tail, &consumed, c.from, LXCV_LAST), 0);
      EXPECT_EQ(consumed, tail.size());
      EXPECT_EQ(out, expected);
    }
  }
}

TEST_F(ResumableConversion, OutputThatDidNotFitComesFirstNextTime) {
  // A three-byte character into one byte of room: one byte now, the rest
  // on the next call.
  bytes out;
  bytes src = B("\xE3\x81\x82z");
  size_t consumed = 0;
  EXPECT_EQ(piece(out, JA16EUC, 1, src, &consumed, UTF8, LXCV_MORE), 1);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXCV_FULL));
  EXPECT_EQ(consumed, 3u);
  bytes rest(src.begin() + 3, src.end());
  EXPECT_EQ(piece(out, JA16EUC, 8, rest, &consumed, UTF8, LXCV_LAST), 2);
  EXPECT_EQ(out, (bytes{0xA4, 0xA2, 'z'}));

  // In the last piece, pending bytes that do not fit are an error.
  ctx.lxglonst = lxgst{};
  out.clear();
  EXPECT_EQ(piece(out, JA16EUC, 1, src, &consumed, UTF8, LXCV_MORE), 1);
  bytes none;
  EXPECT_EQ(piece(out, JA16EUC, 0, none, &consumed, UTF8, LXCV_LAST), -1);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXCV_FULL));
  EXPECT_EQ(piece(out, JA16EUC, 4, none, &consumed, UTF8, LXCV_LAST), 1);
  EXPECT_EQ(out, (bytes{0xA4, 0xA2}));
}

TEST_F(ResumableConversion, ShiftStateDestinationClosesOnTheLastPiece) {
  bytes out;
  size_t consumed = 0;
  bytes a = B("\xE3\x81\x82");
  EXPECT_EQ(piece(out, JA16DBCS, 8, a, &consumed, UTF8, LXCV_LAST), 4);
  EXPECT_EQ(out, (bytes{SO, 0x44, 0x81, SI}));
  EXPECT_EQ(ctx.lxglonst.lxgstdss, 0);

  // More pieces follow: the run stays open, then a single-byte character
  // closes it, and an empty last piece closes an open run.
  out.clear();
  EXPECT_EQ(piece(out, JA16DBCS, 8, a, &consumed, UTF8, LXCV_MORE), 3);
  EXPECT_EQ(ctx.lxglonst.lxgstdss, 1);
  EXPECT_EQ(piece(out, JA16DBCS, 8, B("A"), &consumed, UTF8, LXCV_MORE), 2);
  EXPECT_EQ(piece(out, JA16DBCS, 8, a, &consumed, UTF8, LXCV_MORE), 3);
  EXPECT_EQ(piece(out, JA16DBCS, 8, bytes{}, &consumed, UTF8, LXCV_LAST), 1);
  EXPECT_EQ(out, (bytes{SO, 0x44, 0x81, SI, 0xC1, SO, 0x44, 0x81, SI}));
}

TEST_F(ResumableConversion, ModesAndErrors) {
  bytes out;
  size_t consumed = 0;
  // "This may be the last piece": an incomplete character at its end is dropped.
  EXPECT_EQ(piece(out, WE8, 8, B("x\xE3"), &consumed, UTF8, LXCV_MAYEND), 1);
  EXPECT_EQ(consumed, 2u);
  EXPECT_EQ(ctx.lxglonst.lxgstbfs[0], 0);

  const uint8_t* p = out.data();
  size_t left = 0;
  uint8_t buf[4];
  EXPECT_EQ(lxgcvp(buf, nullptr, sizeof buf, &p, cs(UTF8), &left, LXCV_LAST, &ctx), -1);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXCV_NOSET));
  bytes src = B("ab");
  p = src.data();
  left = src.size();
  EXPECT_EQ(lxgcvp(buf, cs(INTERCHANGE), sizeof buf, &p, cs(UTF8), &left, LXCV_LAST, &ctx), -1);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXCV_NOSET));
  EXPECT_EQ(left, 2u);

  // Input left over for want of room is reported and not consumed; the
  // character that did not fit waits for the next call.
  ctx.lxglonst = lxgst{};
  out.clear();
  EXPECT_EQ(piece(out, WE8, 2, B("abcd"), &consumed, UTF8, LXCV_MORE), 2);
  EXPECT_EQ(consumed, 3u);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXCV_FULL));
  EXPECT_EQ(piece(out, WE8, 8, B("d"), &consumed, UTF8, LXCV_LAST), 2);
  EXPECT_EQ(out, B("abcd"));
}

// A byte source that hands out its queue and then reports "no more now";
// -1 once when told to fail.
struct source {
  std::deque<uint8_t> queue;
  bool fail = false;
};
// A sink with a given room; -1 once when told to fail.
struct sink {
  bytes got;
  int room = 1000;
  bool fail = false;
};
struct streams {
  source in;
  sink out;
};

int take_byte(void* p, uint8_t* b) {
  auto* s = static_cast<streams*>(p);
  if (s->in.fail) {
    s->in.fail = false;
    return -1;
  }
  if (s->in.queue.empty()) return 0;
  *b = s->in.queue.front();
  s->in.queue.pop_front();
  return 1;
}

int put_byte(void* p, uint8_t b) {
  auto* s = static_cast<streams*>(p);
  if (s->out.fail) {
    s->out.fail = false;
    return -1;
  }
  if (s->out.room <= 0) return -1;
  s->out.got.push_back(b);
  return --s->out.room;
}

TEST_F(ResumableConversion, StreamCarriesCharactersAndOutputAcrossCalls) {
  const bytes text = B("A\xE3\x81\x82\xE3\x81\x84" "B");
  const bytes expected = whole(JA16DBCS, text, UTF8);
  ASSERT_EQ(expected, (bytes{0xC1, SO, 0x44, 0x81, 0x44, 0x82, SI, 0xC2}));
  streams s;
  // The source runs dry inside the first multi-byte character.
  s.in.queue.assign(text.begin(), text.begin() + 3);
  EXPECT_EQ(lxgstm(put_byte, JA16DBCS, take_byte, UTF8, &ctx, &s, LXCV_MORE), 1u);
  EXPECT_EQ(ctx.lxglonst.lxgstbfs[0], 2);
  // The sink fills up inside a character.
  s.in.queue.assign(text.begin() + 3, text.end());
  s.out.room = 2;
  EXPECT_EQ(lxgstm(put_byte, JA16DBCS, take_byte, UTF8, &ctx, &s, LXCV_MORE), 2u);
  EXPECT_GT(ctx.lxglonst.lxgstbfs[1], 0);
  // A refused byte stays pending with status 15.
  s.out.room = 1000;
  s.out.fail = true;
  EXPECT_EQ(lxgstm(put_byte, JA16DBCS, take_byte, UTF8, &ctx, &s, LXCV_MORE), 0u);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXCV_CALLBACK));
  lxgstm(put_byte, JA16DBCS, take_byte, UTF8, &ctx, &s, LXCV_LAST);
  EXPECT_EQ(ctx.lxgloerr, 0u);
  EXPECT_EQ(s.out.got, expected);
  EXPECT_EQ(ctx.lxglonst.lxgstdss, 0);
}

TEST_F(ResumableConversion, StreamLastPieceKeepsACharacterTheSinkCannotHold) {
  streams s;
  s.in.queue = {0xE3, 0x81, 0x82};
  s.out.room = 2;  // room for the shift-out and one more byte, not for the rest
  EXPECT_EQ(lxgstm(put_byte, JA16DBCS, take_byte, UTF8, &ctx, &s, LXCV_LAST), 1u);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXCV_FULL));
  EXPECT_EQ(s.out.got, (bytes{SO}));
  s.out.room = 10;
  lxgstm(put_byte, JA16DBCS, take_byte, UTF8, &ctx, &s, LXCV_LAST);
  EXPECT_EQ(s.out.got, (bytes{SO, 0x44, 0x81, SI}));
}

TEST_F(ResumableConversion, SingleByteStreams) {
  struct {
    uint16_t from, to;
    bytes first, second, expected;
  } cases[] = {
      {WE8, WE8, B("ab"), B("c"), B("abc")},
      {WE8, US7ASCII, B("\xE9"), B(""), B("e")},
      {WE8, INTERCHANGE, B("A"), B("\xE9"), {0x00, 'A', 0x00, 0xE9}},
      {INTERCHANGE, WE8, {0x00, 'A', 0x00}, {0xE9}, B("A\xE9")},
      {INTERCHANGE, INTERCHANGE, {0x00}, {'A'}, {0x00, 'A'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    ctx.lxglonst = lxgst{};
    streams s;
    s.in.queue.assign(c.first.begin(), c.first.end());
    lxgstm(put_byte, c.to, take_byte, c.from, &ctx, &s, LXCV_MORE);
    s.in.queue.assign(c.second.begin(), c.second.end());
    lxgstm(put_byte, c.to, take_byte, c.from, &ctx, &s, LXCV_LAST);
    EXPECT_EQ(ctx.lxgloerr, 0u);
    EXPECT_EQ(s.out.got, c.expected);
  }
}

TEST_F(ResumableConversion, StreamErrors) {
  streams s;
  s.in.queue = {'a'};
  EXPECT_EQ(lxgstm(put_byte, 900, take_byte, UTF8, &ctx, &s, LXCV_LAST), 0u);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXCV_NOSET));
  s.in.fail = true;
  EXPECT_EQ(lxgstm(put_byte, JA16EUC, take_byte, UTF8, &ctx, &s, LXCV_LAST), 0u);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXCV_CALLBACK));
  EXPECT_EQ(lxgstm(nullptr, JA16EUC, take_byte, UTF8, &ctx, &s, LXCV_LAST), 0u);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXCV_CALLBACK));
}

}  // namespace
