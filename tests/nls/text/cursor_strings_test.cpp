// Whole-string cursor operations: copies that never split a character nor
// pass their room, measuring, skipping, searching, prefix matching, padding
// and writing integers.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include "nls/language_data_fixture.h"
#include "nls/text/cursor_strings.h"

namespace {

using namespace nlsdata;

// None of the texts copied in these tests contains this value, so a guard byte that has been
// written over cannot pass for an untouched one.
constexpr uint8_t kCursorGuard = 0xA5;

// The handles for the character sets, the context and the pos helper come from the base fixture;
// this class adds only the shorthand for opening a read cursor.
class CursorStrings : public CursorSets {
 protected:
  // The cursor points into the storage of b, so b must outlive it and must not be resized while
  // the cursor is in use.
  static void open(lxstp* c, const bytes& b, const lxhnd& h, lxglo* ctx) {
    lxmcpen(b.data(), static_cast<uint32_t>(b.size()), c, &h, ctx);
  }
};

TEST_F(CursorStrings, CopyStopsAtTheTerminatorOrTheRoom) {
  bytes src = B("ab\0", 3);
  // Room 2 ends the copy just before the NUL and room 3 takes the NUL as well, so the terminator
  // is copied and counted like any other byte.
  for (uint32_t room : {2u, 3u}) {
    bytes dst(8, kCursorGuard);
    lxstp s, d;
    open(&s, src, ascii, &ctx);
    lxmopen(dst.data(), 8, &d, &ascii, &ctx, LXSTP_WRITE);
    EXPECT_EQ(lxicop(&d, room, &s, 3, &ctx), room);
    EXPECT_EQ(ctx.lxglobrd, room);
    EXPECT_EQ(bytes(dst.begin(), dst.begin() + room), bytes(src.begin(), src.begin() + room));
    EXPECT_EQ(dst[room], kCursorGuard);
  }
  lxstp s, d;
  bytes dst(4);
  open(&s, src, ascii, &ctx);
  lxmopen(dst.data(), 4, &d, &ascii, &ctx, LXSTP_WRITE);
  // With no room nothing is read either: the read count must come back as 0 although three source
  // bytes are waiting.
  EXPECT_EQ(lxicop(&d, 0, &s, 3, &ctx), 0u);
  EXPECT_EQ(ctx.lxglobrd, 0u);
}

TEST_F(CursorStrings, CopyWritesShiftBytesWithinTheRoom) {
  // The two-byte character needs three bytes of room because its shift-out is written with it.
  // With room 4 the shift-in is read, making 4 bytes consumed, but 0xC1 would need the shift-in
  // plus itself, two bytes where one is left. Neither is written until the room is 5.
  bytes src = {SO, 0x44, 0x81, SI, 0xC1};
  struct {
    uint32_t room;
    bytes expected;
    uint32_t consumed;
  } cases[] = {
      {2, {}, 1},  // the shift-out is taken, the character does not fit
      {3, {SO, 0x44, 0x81}, 4},
      {4, {SO, 0x44, 0x81}, 4},
      {5, {SO, 0x44, 0x81, SI, 0xC1}, 5},
  };
  for (const auto& c : cases) {
    bytes dst(8, kCursorGuard);
    lxstp s, d;
    // Opening for reading would already step over the leading shift-out. Opening for writing
    // leaves the cursor on it, so the copy itself has to read it and it shows in the consumed
    // count.
    lxmopen(const_cast<uint8_t*>(src.data()), 5, &s, &dbcs, &ctx, LXSTP_WRITE);  // starts on the shift-out
    // The cursor is only a source from here on, so its mode is set back to reading before the
    // copy.
    s.lxstpmod = LXSTP_READ;
    lxmopen(dst.data(), 8, &d, &dbcs, &ctx, LXSTP_WRITE);
    uint32_t n = lxicop(&d, c.room, &s, 5, &ctx);
    EXPECT_EQ(bytes(dst.begin(), dst.begin() + n), c.expected) << "room " << c.room;
    EXPECT_EQ(ctx.lxglobrd, c.consumed) << "room " << c.room;
    EXPECT_EQ(dst[c.room], kCursorGuard);
  }
}

TEST_F(CursorStrings, CopyFromABufferIntoAShiftStateCursor) {
  bytes src = {SO, 0x44, 0x81, SI, 0xC1};
  bytes dst(8, kCursorGuard);
  lxstp d;
  lxmopen(dst.data(), 8, &d, &dbcs, &ctx, LXSTP_WRITE);
  // The shift-out and the two-byte character fill the room of 3 exactly, so the destination cursor
  // is left in multi-byte state. Whoever continues writing through it must start from that state.
  EXPECT_EQ(lxicps(&d, 3, src.data(), 5, &ctx), 3u);
  EXPECT_EQ(bytes(dst.begin(), dst.begin() + 4), (bytes{SO, 0x44, 0x81, kCursorGuard}));
  EXPECT_EQ(d.lxstpsts, 1) << "no closing shift-in is written";

  // Unlike the cursor-to-cursor copy, this one consumes a NUL without writing it: "abc" gives 3
  // bytes written but 4 consumed, and the d behind the NUL is not reached. In the UTF-8 case with
  // room 2, one byte is left after the a, so the two-byte character is neither written nor counted
  // as read.
  struct {
    const lxhnd* h;
    bytes src;
    uint32_t room;
    bytes expected;
    uint32_t consumed;
  } cases[] = {
      {&ascii, B("abc\0d", 5), 10, B("abc"), 4},
      {&ascii, B("abc"), 2, B("ab"), 2},
      {&utf8, B("a\xC3\xA9" "b"), 2, B("a"), 1},
      {&utf8, B("a\xC3\xA9\0", 4), 10, B("a\xC3\xA9"), 4},
      {&dbcs, {0xC1, SO, 0x44, 0x81, SI, 0xC2}, 10, {0xC1, SO, 0x44, 0x81, SI, 0xC2}, 6},
  };
  for (const auto& c : cases) {
    bytes out(16, kCursorGuard);
    lxmopen(out.data(), 16, &d, c.h, &ctx, LXSTP_WRITE);
    uint32_t n = lxicps(&d, c.room, c.src.data(), static_cast<uint32_t>(c.src.size()), &ctx);
    EXPECT_EQ(bytes(out.begin(), out.begin() + n), c.expected);
    EXPECT_EQ(ctx.lxglobrd, c.consumed);
    EXPECT_EQ(out[c.room], kCursorGuard);
  }
}

TEST_F(CursorStrings, CopyByDisplayColumns) {
  bytes src = {0xA4, 0xA2, 0xA4, 0xA4, 0x00};  // two double-width characters and a NUL
  // Each character takes two columns. Three columns hold one character and leave a column that
  // cannot be used; four hold both, and the NUL then follows because it takes no column.
  struct {
    uint32_t columns;
    bytes expected;
  } cases[] = {
      {1, {}},
      {3, {0xA4, 0xA2}},
      {4, {0xA4, 0xA2, 0xA4, 0xA4, 0x00}},  // the terminator follows though no column is left
  };
  for (const auto& c : cases) {
    bytes dst(8, kCursorGuard);
    lxstp s, d;
    open(&s, src, euc, &ctx);
    lxmopen(dst.data(), 8, &d, &euc, &ctx, LXSTP_WRITE);
    // The byte room of 8 exceeds the five source bytes, so only the column limit can end this copy
    // early.
    uint32_t n = lxicdp(&d, 8, &s, 5, c.columns, &ctx);
    EXPECT_EQ(bytes(dst.begin(), dst.begin() + n), c.expected) << c.columns << " columns";
  }
}

// The bytes of a text are whole characters of the handle's set.
bool whole(const lxhnd& h, const uint8_t* p, size_t n, lxglo* ctx) {
  lxstp c;
  lxmcpen(p, static_cast<uint32_t>(n), &c, &h, ctx);
  while (c.lxstpcur.lxstpvar < p + n) {
    // An advance of 0 means that no whole character could be read. Returning here also keeps the
    // loop from running forever on a cursor that no longer moves.
    if (lxmfwdx(&c, ctx) == 0) return false;
  }
  return true;
}

TEST_F(CursorStrings, NoCopyPassesItsRoomOrSplitsACharacter) {
  // A fixed seed repeats the same texts and rooms on every run with the same C library, so a
  // failing round can be reproduced.
  srand(77);
  const lxhnd* handles[] = {&utf8, &euc, &dbcs};
  for (const lxhnd* h : handles) {
    for (int round = 0; round < 300; ++round) {
      // Text made of whole characters of the set, built by writing them.
      bytes text(64);
      lxstp w;
      lxmopen(text.data(), 64, &w, h, &ctx, LXSTP_WRITE);
      // Each value packs a character's bytes with the first one highest, so 0xC3A9 is written as
      // C3 A9. The rows must stay in the order that the index expression below picks: UTF-8, EUC,
      // then the shift-state set.
      static const lxwchar chars[3][4] = {{'a', 0xC3A9, 0xE38182, 'z'},
                                          {'a', 0xA4A2, 0x8FB0A1, 0x8EB1},
                                          {0xC1, 0x4481, 0x4482, 0xC2}};
      const lxwchar* set = chars[h == &utf8 ? 0 : h == &euc ? 1 : 2];
      // Ten characters take at most 30 bytes in the first two sets and, counting shift bytes, 25
      // in the third, so the 64-byte buffer cannot cut the text short.
      for (int i = 0; i < 10; ++i) lxwc2mx(set[rand() % 4], &w, &ctx);
      const uint32_t len = static_cast<uint32_t>(w.lxstpcur.lxstpvar - text.data());
      // Rooms run from 0 to 19 while texts can reach 30 bytes, so the rounds cover both texts that
      // fit and texts that must be cut.
      const uint32_t room = static_cast<uint32_t>(rand() % 20);

      // The destination cursor is opened over eight bytes more than the room. The end of its
      // buffer therefore cannot stop the copy, and only the room argument can.
      bytes dst(room + 8, kCursorGuard);
      lxstp s, d;
      lxmcpen(text.data(), len, &s, h, &ctx);
      lxmopen(dst.data(), room + 8, &d, h, &ctx, LXSTP_WRITE);
      uint32_t n = lxicop(&d, room, &s, len, &ctx);
      ASSERT_LE(n, room);
      for (size_t i = room; i < dst.size(); ++i) ASSERT_EQ(dst[i], kCursorGuard);
      EXPECT_TRUE(whole(*h, dst.data(), n, &ctx));

      bytes dst2(room + 8, kCursorGuard);
      lxmopen(dst2.data(), room + 8, &d, h, &ctx, LXSTP_WRITE);
      // The same text is copied again from its plain buffer, since the cursor s was moved by the
      // first copy.
      n = lxicps(&d, room, text.data(), len, &ctx);
      ASSERT_LE(n, room);
      for (size_t i = room; i < dst2.size(); ++i) ASSERT_EQ(dst2[i], kCursorGuard);
      EXPECT_TRUE(whole(*h, dst2.data(), n, &ctx));
    }
  }
}

TEST_F(CursorStrings, MeasuringAndSkipping) {
  // The literal is split because b is a hex digit and would otherwise be read as part of the \xA9
  // escape.
  bytes u = B("a\xC3\xA9" "b");
  lxstp c;
  open(&c, u, utf8, &ctx);
  // The limit here is a count of characters, while the result is in bytes: one for the a and two
  // for the next character. Measuring does not move the cursor, so the skips further down still
  // start at 0.
  EXPECT_EQ(lxibyte(&c, 2, &ctx), 3u);
  EXPECT_EQ(ctx.lxglobrd, 3u);
  EXPECT_EQ(lxibyte(&c, 10, &ctx), 4u) << "stops at the end of the buffer";
  EXPECT_EQ(pos(c), 0u);
  EXPECT_EQ(lxiskip(&c, 2, &ctx), 1u) << "the two-byte character does not fit in 2 - 1 bytes";
  EXPECT_EQ(pos(c), 1u);
  EXPECT_EQ(lxiskip(&c, 10, &ctx), 3u);
  EXPECT_EQ(pos(c), 4u);

  const char* z = "ab\0cd";
  lxmcpen(z, 5, &c, &ascii, &ctx);
  // A NUL ends both the measuring and the skipping and is not counted, even though the cursor was
  // opened over five bytes.
  EXPECT_EQ(lxibyte(&c, 4, &ctx), 2u);
  EXPECT_EQ(lxiskip(&c, 4, &ctx), 2u);

  bytes d = {SO, 0x44, 0x81, SI, 0xC1};
  open(&c, d, dbcs, &ctx);
  EXPECT_EQ(lxibyte(&c, 1, &ctx), 3u) << "the character and the shift-in after it";

  bytes two = B("a\xC3\xA9");
  open(&c, two, utf8, &ctx);
  // This skip counts characters and is all or nothing: asking for three of two characters moves
  // nothing and sets an error.
  EXPECT_EQ(lxiskcx(&c, 3, &ctx), 0u);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXSTR_E_SHORT));
  EXPECT_EQ(pos(c), 0u);
  // Skipping zero characters also returns 0, so the return value alone does not tell a failure;
  // the error field does.
  EXPECT_EQ(lxiskcx(&c, 0, &ctx), 0u);
  EXPECT_EQ(lxiskcx(&c, 2, &ctx), 3u);
  EXPECT_EQ(ctx.lxgloerr, 0u);
  EXPECT_EQ(pos(c), 3u);

  open(&c, d, dbcs, &ctx);
  EXPECT_EQ(lxiskcx(&c, 1, &ctx), 3u);
  // The shift-in after the character was skipped with it, which brings the cursor back to
  // single-byte state.
  EXPECT_EQ(c.lxstpsts, 0);
}

TEST_F(CursorStrings, Padding) {
  bytes buf(8, 0);
  lxstp c;
  lxmopen(buf.data(), 8, &c, &ascii, &ctx, LXSTP_WRITE);
  c.lxstpcur.lxstpvar += 2;
  // The width is a target position counted from the start of the buffer, not a number of pad
  // characters: from offset 2 to 6 makes four.
  EXPECT_EQ(lxipdc(&c, 6, '*', &ctx), 4u);
  EXPECT_EQ(ctx.lxglobwr, 4u);
  // The cursor already stands at 6, beyond the target of 4, so the call fails and writes nothing.
  EXPECT_EQ(lxipdc(&c, 4, '*', &ctx), 0u);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXSTR_E_ROOM));
  EXPECT_EQ(lxipdc(&c, 100, '#', &ctx), 2u) << "padding ends with the buffer";
  EXPECT_EQ(buf, B("\0\0****##", 8));

  lxmopen(buf.data(), 8, &c, &dbcs, &ctx, LXSTP_WRITE);
  c.lxstpsts = 1;
  // One byte cannot hold the shift-in and a pad character. The call changes no state, so the next
  // one still writes the shift-in, followed by two pads.
  EXPECT_EQ(lxipdc(&c, 1, 0x40, &ctx), 0u);
  EXPECT_EQ(lxipdc(&c, 3, 0x40, &ctx), 3u);
  EXPECT_EQ(c.lxstpsts, 0);
  EXPECT_EQ(bytes(buf.begin(), buf.begin() + 3), (bytes{SI, 0x40, 0x40}));
}

TEST_F(CursorStrings, Searching) {
  bytes u = B("a\xC3\xA9" "b\0", 5);
  bytes chars = B("b\xC3\xA9x\0", 5);
  lxstp c, ch;
  // Offsets and read counts are in bytes. A match counts the bytes up to and including the
  // character found: b sits at offset 3 and gives 4. When x is not found, the terminator that ends
  // the walk is not counted.
  struct {
    size_t at;  // position of the character searched for in `chars`
    uint32_t n;
    int32_t found;
    uint32_t read;
  } cases[] = {
      {0, 5, 3, 4},   // b
      {1, 5, 1, 3},   // é
      {3, 5, -1, 4},  // x is absent; the walk ends at the terminator
      {0, 3, -1, 3},  // b lies beyond the first three bytes
      {4, 5, 4, 5},   // the terminator itself
  };
  for (const auto& k : cases) {
    open(&c, u, utf8, &ctx);
    lxmcpen(chars.data() + k.at, static_cast<uint32_t>(chars.size() - k.at), &ch, &utf8, &ctx);
    // The entire cursor is kept for comparison, so a failed search must restore its state as well
    // as its position.
    const lxstp before = c;
    EXPECT_EQ(lxisch(&c, k.n, &ch, &ctx), k.found) << k.at;
    EXPECT_EQ(ctx.lxglobrd, k.read) << k.at;
    if (k.found < 0) {
      EXPECT_EQ(memcmp(&c, &before, sizeof c), 0) << "cursor restored";
    } else {
      // After a hit the cursor stands on the character found, not behind it.
      EXPECT_EQ(pos(c), static_cast<uint32_t>(k.found));
    }
  }
}

TEST_F(CursorStrings, PrefixIgnoringCase) {
  // The result counts characters, not bytes: the UTF-8 prefix is three bytes long but matches 2.
  // An empty prefix gives 0, the same as a mismatch or a text shorter than the prefix.
  struct {
    const lxhnd* h;
    const char* text;
    const char* prefix;
    uint32_t matched;
  } cases[] = {
      {&ascii, "Abc", "aB", 2},
      {&ascii, "Abc", "abd", 0},
      {&ascii, "Ab", "abc", 0},
      {&ascii, "Abc", "", 0},
      {&utf8, "\xC3\x89t\xC3\xA9", "\xC3\xA9T", 2},
      {&utf8, "\xC3\x89t\xC3\xA9", "\xC3\xA9X", 0},
  };
  for (const auto& k : cases) {
    lxstp c, p;
    lxmcpen(k.text, static_cast<uint32_t>(strlen(k.text)), &c, k.h, &ctx);
    lxmcpen(k.prefix, static_cast<uint32_t>(strlen(k.prefix)), &p, k.h, &ctx);
    EXPECT_EQ(lxipfx(&c, &p, nullptr, &ctx), k.matched) << k.text << " / " << k.prefix;
    EXPECT_EQ(pos(c), 0u);
  }
}

TEST_F(CursorStrings, Integers) {
  // The width covers the sign and the separators: -1234 in width 8 is a sign, six digits and one
  // comma. Filled zeros go after the sign and get no separators of their own, hence "0001,234". A
  // width shorter than the number fails rather than cutting it, and so does a width larger than
  // the room. INT_MIN is included because its magnitude does not fit in an int32_t.
  struct {
    int32_t value;
    uint32_t width;
    int group;
    uint32_t room;
    const char* expected;  // null: fails with status 6
  } cases[] = {
      {-1234, 0, 1, 20, "-1,234"},
      {-1234, 8, 1, 20, "-001,234"},
      {-1234, 5, 1, 20, nullptr},
      {1234, 8, 1, 20, "0001,234"},
      {1234, 0, 0, 20, "1234"},
      {0, 0, 1, 20, "0"},
      {42, 5, 0, 20, "00042"},
      {1234, 0, 0, 3, nullptr},
      {1234, 6, 0, 5, nullptr},
      {INT_MIN, 0, 1, 20, "-2,147,483,648"},
      {INT_MAX, 0, 0, 20, "2147483647"},
  };
  for (const auto& k : cases) {
    bytes buf(24, kCursorGuard);
    lxstp c;
    lxmopen(buf.data(), 24, &c, &ascii, &ctx, LXSTP_WRITE);
    uint32_t n = lxi42b(&c, k.room, k.value, k.width, k.group, &ctx);
    if (k.expected) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), n), k.expected);
      EXPECT_EQ(ctx.lxgloerr, 0u);
      EXPECT_EQ(pos(c), n);
    } else {
      EXPECT_EQ(n, 0u) << k.value;
      EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXSTR_E_ROOM));
      EXPECT_EQ(buf[0], kCursorGuard);
    }
  }
  // Room is also limited by the cursor's buffer.
  bytes small(3, kCursorGuard);
  lxstp c;
  lxmopen(small.data(), 3, &c, &ascii, &ctx, LXSTP_WRITE);
  // The room of 100 does not help: four digits do not fit in the three bytes of the buffer.
  EXPECT_EQ(lxi42b(&c, 100, 1234, 0, 0, &ctx), 0u);

  // EBCDIC digits, and a shift-in first from multi-byte mode.
  bytes buf(8, kCursorGuard);
  lxmopen(buf.data(), 8, &c, &dbcs, &ctx, LXSTP_WRITE);
  c.lxstpsts = 1;
  // The four bytes are the shift-in, the minus sign and two digits, so the shift-in counts in the
  // result.
  EXPECT_EQ(lxi42b(&c, 8, -12, 0, 0, &ctx), 4u);
  EXPECT_EQ(bytes(buf.begin(), buf.begin() + 4), (bytes{SI, 0x60, 0xF1, 0xF2}));
  EXPECT_EQ(c.lxstpsts, 0);
}

}  // namespace
