// Multi-byte string cursors: opening and stepping through shift-state,
// UTF-8 and EUC text, reading, writing and copying single characters,
// classes and comparisons, and reading a character from a byte source.
#include <gtest/gtest.h>

#include <deque>

#include "nls/language_data_fixture.h"
#include "nls/text/string_cursor.h"

namespace {

using namespace nlsdata;

using StringCursor = CursorSets;

// Opens cursors over short byte strings and follows them step by step, checking result, position,
// shift state and bytes after the calls. A cursor carries its position, its shift state (1 inside
// a multi-byte run) and the address of its handle, so the order of calls in a test matters: reads
// leave the cursor where it is, while steps, copies and writes carry on from the previous one. The
// handles dbcs, utf8, euc and ascii bring in shift-state, UTF-8, EUC and single-byte text. Counts
// of bytes read or written are also left in the shared ctx.
TEST_F(StringCursor, OpeningSkipsLeadingShiftBytesOfAReadingCursor) {
  bytes text = {SO, SI, SO, 0x44, 0x81};
  lxstp c;
  // The three leading shift bytes are skipped and the last one, SO, decides the mode, so the state
  // is 1.
  EXPECT_EQ(lxmopen(text.data(), static_cast<uint32_t>(text.size()), &c, &dbcs, &ctx, LXSTP_READ), 3u);
  EXPECT_EQ(pos(c), 3u);
  EXPECT_EQ(c.lxstpsts, 1);
  EXPECT_EQ(c.lxstpshf, 1);
  EXPECT_EQ(c.lxstpsin, 0);
  EXPECT_EQ(lxmopen(text.data(), static_cast<uint32_t>(text.size()), &c, &dbcs, &ctx, LXSTP_WRITE), 0u);
  EXPECT_EQ(pos(c), 0u);
  EXPECT_EQ(c.lxstpsts, 0);
  EXPECT_EQ(c.lxstpmod, LXSTP_WRITE);
  EXPECT_EQ(lxmcpen("abc", 3, &c, &ascii, &ctx), 0u);
  EXPECT_EQ(c.lxstpsin, 1);
}

TEST_F(StringCursor, StepsTakeWholeCharactersAndTheShiftBytesAfterThem) {
  bytes text = {SO, 0x44, 0x81, SI, 0xC1};
  lxstp c;
  lxmcpen(text.data(), static_cast<uint32_t>(text.size()), &c, &dbcs, &ctx);
  // Opening already passed SO, so this step covers the two-byte character and the SI behind it;
  // the position goes from 1 to 4.
  EXPECT_EQ(lxmfwdx(&c, &ctx), 3u);
  EXPECT_EQ(c.lxstpsts, 0);
  EXPECT_EQ(lxmfwdx(&c, &ctx), 1u);
  EXPECT_EQ(pos(c), 5u);
  EXPECT_EQ(lxmfwdx(&c, &ctx), 0u);
  EXPECT_EQ(pos(c), 5u) << "never past the end";

  // A lead byte whose character does not fit: one byte, result 0.
  bytes u = B("a\xC3");
  lxmcpen(u.data(), static_cast<uint32_t>(u.size()), &c, &utf8, &ctx);
  EXPECT_EQ(lxmfwdx(&c, &ctx), 1u);
  EXPECT_EQ(lxmfwdx(&c, &ctx), 0u);
  EXPECT_EQ(pos(c), 2u);
  EXPECT_EQ(lxmfwdx(&c, &ctx), 0u);
  EXPECT_EQ(pos(c), 2u);

  bytes e = {0x8F, 0xB0, 0xA1, 0xA4, 0xA2, 'z'};
  lxmcpen(e.data(), static_cast<uint32_t>(e.size()), &c, &euc, &ctx);
  // 0x8F leads a three-byte character in this set; a two-byte one and z follow, 3 + 2 + 1 bytes.
  EXPECT_EQ(lxmfwdx(&c, &ctx), 3u);
  EXPECT_EQ(lxmfwdx(&c, &ctx), 2u);
  EXPECT_EQ(lxmfwdx(&c, &ctx), 1u);
}

TEST_F(StringCursor, CopyingEntersTheSourcesMode) {
  bytes src = {SO, 0x44, 0x81, SI, 0xC1};
  bytes dst(8, 0);
  lxstp s, d;
  lxmcpen(src.data(), static_cast<uint32_t>(src.size()), &s, &dbcs, &ctx);
  lxmopen(dst.data(), 8, &d, &dbcs, &ctx, LXSTP_WRITE);
  // The result counts bytes written, shift-out plus character, while lxglobrd counts bytes read.
  EXPECT_EQ(lxmcpcx(&d, &s, &ctx), 3u);
  EXPECT_EQ(ctx.lxglobrd, 3u) << "the character and the shift-in after it";
  EXPECT_EQ(s.lxstpsts, 0);
  EXPECT_EQ(d.lxstpsts, 1);
  // The destination was still in multi-byte mode, as the shift-in is written just before the next
  // single-byte character; SI and 0xC1 make 2.
  EXPECT_EQ(lxmcpcx(&d, &s, &ctx), 2u);
  EXPECT_EQ(bytes(dst.begin(), dst.begin() + 5), (bytes{SO, 0x44, 0x81, SI, 0xC1}));

  // Without room for the shift byte and the character nothing is written.
  lxmcpen(src.data(), static_cast<uint32_t>(src.size()), &s, &dbcs, &ctx);
  bytes small(2, 0x55);
  lxmopen(small.data(), 2, &d, &dbcs, &ctx, LXSTP_WRITE);
  EXPECT_EQ(lxmcpcx(&d, &s, &ctx), 0u);
  EXPECT_EQ(small, (bytes{0x55, 0x55}));
  // A refused copy leaves the source where opening put it, behind its SO.
  EXPECT_EQ(pos(s), 1u);
  EXPECT_EQ(lxmcpnx(&d, &s, &ctx), 0u);

  // A character cut off by the end of its source is not copied.
  bytes cut = B("\xE3\x81");
  lxmcpen(cut.data(), 2, &s, &utf8, &ctx);
  lxmopen(dst.data(), 8, &d, &utf8, &ctx, LXSTP_WRITE);
  EXPECT_EQ(lxmcpcx(&d, &s, &ctx), 0u);
  EXPECT_EQ(lxmcpnx(&d, &s, &ctx), 0u);

  // Copy without moving the source, and copy upper-cased.
  bytes e = B("\xC3\xA9x");
  lxmcpen(e.data(), 3, &s, &utf8, &ctx);
  // The refused copies moved nothing, so d still stands at the start of dst. The three copies from
  // here on fill 2 + 2 + 1 bytes: é, É and X.
  EXPECT_EQ(lxmcpnx(&d, &s, &ctx), 2u);
  EXPECT_EQ(pos(s), 0u);
  EXPECT_EQ(lxmcpu(&d, &s, &ctx), 2u);
  EXPECT_EQ(ctx.lxglobrd, 2u);
  EXPECT_EQ(lxmcpu(&d, &s, &ctx), 1u);
  EXPECT_EQ(bytes(dst.begin(), dst.begin() + 5), B("\xC3\xA9\xC3\x89X"));
}

TEST_F(StringCursor, WritesNeverPassTheBuffer) {
  bytes buf(3, 0x55);
  lxstp c;
  lxmopen(buf.data(), 3, &c, &dbcs, &ctx, LXSTP_WRITE);
  EXPECT_EQ(lxwc2mx(0x4481, &c, &ctx), 3u);  // shift-out and the character
  EXPECT_EQ(lxmpuc(&c, 0xC1, &ctx), 0u) << "no room for shift-in and byte";
  EXPECT_EQ(buf, (bytes{SO, 0x44, 0x81}));
  lxmopen(buf.data(), 2, &c, &dbcs, &ctx, LXSTP_WRITE);
  // Shift-out and character need 3 bytes and 2 are there. The refusal leaves the cursor in
  // single-byte mode, so the next byte goes in without a shift byte.
  EXPECT_EQ(lxwc2mx(0x4481, &c, &ctx), 0u);
  EXPECT_EQ(lxmpuc(&c, 0xC1, &ctx), 1u);
  // Forcing multi-byte mode makes the next single byte need a shift-in first, 2 bytes where 1 is
  // left.
  c.lxstpsts = 1;
  EXPECT_EQ(lxmpuc(&c, 0xC2, &ctx), 0u);
  lxmopen(buf.data(), 3, &c, &dbcs, &ctx, LXSTP_WRITE);
  c.lxstpsts = 1;
  EXPECT_EQ(lxmpuc(&c, 0xC2, &ctx), 2u);
  EXPECT_EQ(c.lxstpsts, 0);
  EXPECT_EQ(bytes(buf.begin(), buf.begin() + 2), (bytes{SI, 0xC2}));
  lxmopen(buf.data(), 3, &c, &utf8, &ctx, LXSTP_WRITE);
  EXPECT_EQ(lxwc2mx(0xE38182, &c, &ctx), 3u);
  EXPECT_EQ(buf, B("\xE3\x81\x82"));
}

TEST_F(StringCursor, TurningAReadingCursorIntoAWritingOne) {
  bytes text = {SO, 0x44, 0x81};
  lxstp c;
  lxmcpen(text.data(), 3, &c, &dbcs, &ctx);
  ASSERT_EQ(pos(c), 1u);
  // The cursor goes back over the leading shift byte, from 1 to 0, and the result is that move;
  // the state stays 1. After a whole character, as below, there is no such move and the result is
  // 0.
  EXPECT_EQ(lxmr2w(&c, &ctx), -1);
  EXPECT_EQ(pos(c), 0u);
  EXPECT_EQ(c.lxstpsts, 1);
  EXPECT_EQ(c.lxstpmod, LXSTP_WRITE);
  lxmcpen(text.data(), 3, &c, &dbcs, &ctx);
  lxmfwdx(&c, &ctx);
  EXPECT_EQ(lxmr2w(&c, &ctx), 0);
  EXPECT_EQ(pos(c), 3u);

  // Re-pointing keeps the state and the handle.
  bytes other = {0x44, 0x82, SI};
  lxmral(&c, other.data(), 3, 2, &ctx);
  EXPECT_EQ(c.lxstpbeg.lxstpvar, other.data());
  EXPECT_EQ(pos(c), 2u);
  EXPECT_EQ(c.lxstpsiz, 3u);
  EXPECT_EQ(c.lxstpsts, 1);
  EXPECT_EQ(c.lxstplid, &dbcs);
}

TEST_F(StringCursor, ReadingCharacters) {
  lxstp c;
  bytes e = {0xA3, 0xC1, 'b', 0xA3, 0xB0};
  lxmcpen(e.data(), 5, &c, &euc, &ctx);
  EXPECT_EQ(lxmc2wx(&c, &ctx), 0xA3C1u);
  EXPECT_EQ(lxmtos(&c, &ctx), 'A') << "single-byte equivalent of the full-width A";
  // The character's length is reported although the cursor does not move; lxmfwdx does the
  // stepping.
  EXPECT_EQ(ctx.lxglobrd, 2u);
  EXPECT_EQ(lxmctex(&c, 'A', &ctx), 1);
  EXPECT_EQ(lxmctex(&c, 'B', &ctx), 0);
  lxmfwdx(&c, &ctx);
  EXPECT_EQ(lxmtos(&c, &ctx), 'b');
  EXPECT_EQ(ctx.lxglobrd, 1u);
  lxmfwdx(&c, &ctx);
  EXPECT_EQ(lxmdspx(&c, &ctx), 2u);
  EXPECT_EQ(lxwctex(lxmc2wx(&c, &ctx), '0', &euc, &ctx), 1);
  EXPECT_EQ(lxwctex(0xA3B0, '0', &ascii, &ctx), 0) << "ASCII holds no equivalents";
  EXPECT_EQ(lxwctex('0', '0', &ascii, &ctx), 1);

  // The literal is split because A is a hex digit and would otherwise be taken into the escape
  // before it.
  bytes u = B("\xC3\xA9" "A");
  lxmcpen(u.data(), 3, &c, &utf8, &ctx);
  EXPECT_EQ(lxm2wux(&c, &ctx), 0xC389u);
  EXPECT_EQ(lxm2wlx(&c, &ctx), 0xC3A9u);
  lxmfwdx(&c, &ctx);
  EXPECT_EQ(lxm2wlx(&c, &ctx), static_cast<lxwchar>('a'));
  EXPECT_EQ(lxmdspx(&c, &ctx), 1u);

  // A character cut by the end of the buffer packs only its bytes inside.
  lxmcpen(u.data(), 1, &c, &utf8, &ctx);
  EXPECT_EQ(lxmc2wx(&c, &ctx), 0xC3u);

  bytes d = {SO, 0x44, 0x81};
  lxmcpen(d.data(), 3, &c, &dbcs, &ctx);
  EXPECT_EQ(lxmc2wx(&c, &ctx), 0x4481u);
  EXPECT_EQ(lxmdspx(&c, &ctx), 2u);
}

TEST_F(StringCursor, Classes) {
  struct {
    const char* text;
    uint32_t alpha, digit, space, lower, upper, alnum, print, blank;
  } cases[] = {
      {"A", 1, 0, 0, 0, 1, 1, 1, 0},
      {"z", 1, 0, 0, 1, 0, 1, 1, 0},
      {"5", 0, 1, 0, 0, 0, 1, 1, 0},
      {" ", 0, 0, 1, 0, 0, 0, 1, 1},
      {"\t", 0, 0, 1, 0, 0, 0, 0, 0},
      {"!", 0, 0, 0, 0, 0, 0, 1, 0},
      {"\xC3\xA9", 1, 0, 0, 1, 0, 1, 1, 0},
      {"\xC3\x89", 1, 0, 0, 0, 1, 1, 1, 0},
  };
  for (const auto& c : cases) {
    lxstp cur;
    lxmcpen(c.text, static_cast<uint32_t>(strlen(c.text)), &cur, &utf8, &ctx);
    SCOPED_TRACE(c.text);
    // The class calls are judged by zero or non-zero, so both sides are reduced to a truth value;
    // lxmblax is compared as the number 0 or 1.
    EXPECT_EQ(lxmalpx(&cur, &ctx) != 0, c.alpha != 0);
    EXPECT_EQ(lxmdigx(&cur, &ctx) != 0, c.digit != 0);
    EXPECT_EQ(lxmspax(&cur, &ctx) != 0, c.space != 0);
    EXPECT_EQ(lxmlowx(&cur, &ctx) != 0, c.lower != 0);
    EXPECT_EQ(lxmuppx(&cur, &ctx) != 0, c.upper != 0);
    EXPECT_EQ(lxmalnx(&cur, &ctx) != 0, c.alnum != 0);
    EXPECT_EQ(lxmprix(&cur, &ctx) != 0, c.print != 0);
    EXPECT_EQ(lxmblax(&cur, &ctx), c.blank);
  }
  EXPECT_NE(lxwalpx(0x41, &ascii, &ctx), 0u);
  EXPECT_EQ(lxwdigx(0x41, &ascii, &ctx), 0u);
  EXPECT_NE(lxwdigx('7', &ascii, &ctx), 0u);
  EXPECT_NE(lxwspax(' ', &ascii, &ctx), 0u);
  EXPECT_NE(lxwlowx(0xC3A9, &utf8, &ctx), 0u);
  EXPECT_NE(lxwuppx(0xC389, &utf8, &ctx), 0u);
  EXPECT_EQ(lxwc2ux(0xC3A9, &utf8, &ctx), 0xC389u);
  EXPECT_EQ(lxwc2lx('Q', &ascii, &ctx), static_cast<lxwchar>('q'));
  EXPECT_EQ(lxwcicx('a', 'A', &ascii, &ctx), 0);
  EXPECT_EQ(lxwcicx('a', 'B', &ascii, &ctx), -1);
  EXPECT_EQ(lxwcicx(0xC3A9, 0xC389, &utf8, &ctx), 0);
}

TEST_F(StringCursor, ComparingCharacters) {
  bytes a = B("a\xC3\xA9" "b");
  lxstp x, y;
  lxmcpen(a.data(), 4, &x, &utf8, &ctx);
  lxmcpen(a.data(), 4, &y, &utf8, &ctx);
  EXPECT_EQ(lxmcmp(&x, &y, &ctx), 0);
  EXPECT_EQ(lxmbeqx(&x, &y, &ctx), 1);
  lxmfwdx(&y, &ctx);
  // Length decides here: a has 1 byte and é has 2. For a and b, of equal length, the result is
  // their difference, 1.
  EXPECT_EQ(lxmcmp(&x, &y, &ctx), -1) << "the longer character is greater";
  EXPECT_EQ(lxmcmp(&y, &x, &ctx), 1);
  lxmfwdx(&y, &ctx);
  EXPECT_EQ(lxmcmp(&y, &x, &ctx), 1) << "b - a";
  EXPECT_EQ(lxmbeqx(&x, &y, &ctx), 0);

  bytes s = {0xC1};
  lxmcpen(s.data(), 1, &x, &dbcs, &ctx);
  lxmcpen(s.data(), 1, &y, &dbcs, &ctx);
  EXPECT_EQ(lxmbeqx(&x, &y, &ctx), 1);
}

TEST_F(StringCursor, CharacterAfterNCharacters) {
  const char* text = "ab";
  lxstp c;
  // The length reaches far past the literal, so the NUL has to end the walk; asking for 5
  // characters passes a, b and the NUL, 3 bytes.
  lxmcpen(text, 0xFFFF, &c, &ascii, &ctx);
  EXPECT_EQ(lxmnceq(&c, 1, 'b', &ctx), 1);
  EXPECT_EQ(ctx.lxglobrd, 1u);
  EXPECT_EQ(lxmnceq(&c, 5, 'b', &ctx), 0);
  EXPECT_EQ(ctx.lxglobrd, 3u) << "bytes passed and the NUL";
  EXPECT_EQ(pos(c), 0u);
  // Text that is not NUL-terminated ends at its length.
  bytes u = B("\xC3\xA9z");
  lxmcpen(u.data(), 3, &c, &utf8, &ctx);
  EXPECT_EQ(lxmnceq(&c, 1, 'z', &ctx), 1);
  EXPECT_EQ(ctx.lxglobrd, 2u);
  EXPECT_EQ(lxmnceq(&c, 3, 'z', &ctx), 0);
  EXPECT_EQ(ctx.lxglobrd, 3u);
}

struct byte_queue {
  std::deque<int> bytes;
};
// Hands out one byte per call and -1 once the queue is empty; holding the bytes as int keeps 0xFF
// apart from -1. p must point to a byte_queue.
int next_byte(void* p) {
  auto* q = static_cast<byte_queue*>(p);
  if (q->bytes.empty()) return -1;
  int b = q->bytes.front();
  q->bytes.pop_front();
  return b;
}

TEST_F(StringCursor, CharactersFromAByteSource) {
  byte_queue q{{SO, 0x44, 0x81, SI, 0xC1}};
  bytes buf(10, 0);
  lxstp c;
  lxmopen(buf.data(), 10, &c, &dbcs, &ctx, LXSTP_WRITE);
  // A start value other than 0 or 1 shows that the call sets end itself.
  int end = 9;
  // lxglonss sits in the shared ctx and outlives a call, so it is cleared before the sequence and
  // again before the UTF-8 sources.
  ctx.lxglonss = 0;
  // One character is taken with the shift byte before it: SO and two bytes are read and written,
  // and SI stays queued for the next call, which delivers 0xC1.
  EXPECT_EQ(lxmnsg(next_byte, &q, &c, 10, &ctx, &end), 0x4481u);
  EXPECT_EQ(end, 0);
  EXPECT_EQ(ctx.lxglobwr, 3u);
  EXPECT_EQ(ctx.lxglobrd, 3u);
  EXPECT_EQ(lxmnsg(next_byte, &q, &c, 10, &ctx, &end), 0xC1u);
  // An empty source gives 0, as the failures below do, so end and lxgloerr have to be looked at as
  // well.
  EXPECT_EQ(lxmnsg(next_byte, &q, &c, 10, &ctx, &end), 0u);
  EXPECT_EQ(end, 1);
  EXPECT_EQ(bytes(buf.begin(), buf.begin() + 5), (bytes{SO, 0x44, 0x81, SI, 0xC1}));

  // Input ending inside a multi-byte run, and too little room.
  byte_queue q2{{SO}};
  lxmopen(buf.data(), 10, &c, &dbcs, &ctx, LXSTP_WRITE);
  EXPECT_EQ(lxmnsg(next_byte, &q2, &c, 10, &ctx, &end), 0u);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXSTP_E_INCOMPLETE));
  EXPECT_EQ(end, 1);
  byte_queue q3{{0x44, 0x81}};
  EXPECT_EQ(lxmnsg(next_byte, &q3, &c, 2, &ctx, &end), 0u);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXSTP_E_ROOM));
  ctx.lxglonss = 0;

  byte_queue q4{{0xE3, 0x81}};
  lxmopen(buf.data(), 10, &c, &utf8, &ctx, LXSTP_WRITE);
  EXPECT_EQ(lxmnsg(next_byte, &q4, &c, 10, &ctx, &end), 0u);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXSTP_E_INCOMPLETE));
  byte_queue q5{{0xE3, 0x81, 0x82}};
  lxmopen(buf.data(), 10, &c, &utf8, &ctx, LXSTP_WRITE);
  EXPECT_EQ(lxmnsg(next_byte, &q5, &c, 10, &ctx, &end), 0xE38182u);
  EXPECT_EQ(ctx.lxglobwr, 3u);
  byte_queue q6{{'k'}};
  lxmopen(buf.data(), 1, &c, &ascii, &ctx, LXSTP_WRITE);
  EXPECT_EQ(lxmnsg(next_byte, &q6, &c, 10, &ctx, &end), static_cast<lxwchar>('k'));
}

}  // namespace
