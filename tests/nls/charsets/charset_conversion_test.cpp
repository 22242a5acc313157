// Whole-buffer conversion between single-byte, UTF-8, EUC and shift-state
// sets and the interchange set, copying whole characters, normalising for
// the password verifier, expansion ratios and the conversion switch.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "nls/language_data_fixture.h"
#include "nls/charsets/charset_codepoints.h"
#include "nls/charsets/charset_conversion.h"
#include "nls/charsets/charset_ids.h"

namespace {

using namespace nlsdata;

using namespace charsetids;

// Guard bytes after the destination size catch any write past it.
constexpr uint8_t kTailGuard = 0xA5;
constexpr size_t kTailGuardBytes = 16;

// The fixture's inherited ctx serves both to look up sets and to receive each call's results:
// lxgloerr for the status, lxglowarn for the warning and lxglobrd for the amount consumed.
class CharsetConversion : public LanguageData {
 protected:
  // NONE becomes a null set pointer, which is how a case asks the converter to work without a
  // source or destination set.
  const uint8_t* cs(uint16_t id) { return id == NONE ? nullptr : lxhci2h(id, &ctx); }

  // Runs lxgcnv into a guarded buffer of `size` bytes.
  bytes convert(uint16_t to, size_t size, const bytes& src, uint16_t from) {
    // The vector is larger than the size passed to lxgcnv, so a write just past that size lands in
    // memory the test owns and shows up as a changed guard byte.
    bytes out(size + kTailGuardBytes, kTailGuard);
    size_t n = lxgcnv(out.data(), cs(to), size, src.data(), cs(from), src.size(), &ctx);
    // The guard is checked before the resize below discards it.
    for (size_t i = size; i < out.size(); ++i) EXPECT_EQ(out[i], kTailGuard) << "written past the size";
    EXPECT_LE(n, size);
    out.resize(n);
    return out;
  }
};

// Each row is one lxgcnv call, checked for its bytes, status and warning. Shift-state rows count
// the shift bytes against the size: two double-byte characters need SO, four bytes and SI, six in
// all, so with room for 5 only the first is written, as SO 0x44 0x81 SI.
TEST_F(CharsetConversion, WholeBufferConversions) {
  struct {
    const char* what;
    uint16_t from, to;
    bytes src;
    // Room offered to the converter, in bytes; the guard comes on top of it.
    size_t size;
    bytes expected;
    // In these rows 6 means the destination filled before the source was used up, and 8 that the
    // bytes were copied without conversion, even if cut short by the size. An incomplete last
    // character is dropped with status 0.
    uint32_t status;
    // The rows expect 1000 where a character became '?'. An accented letter reduced to its base
    // letter, or an unassigned EUC-TW code turned into U+FFFD, leaves it at 0.
    uint16_t warning;
  } cases[] = {
      {"same single-byte set, short destination", US7ASCII, US7ASCII, B("abcde"), 3, B("abc"), 6, 0},
      {"no source set: copied unchanged", NONE, US7ASCII, B("hello"), 3, B("hel"), 8, 0},
      {"no destination set", US7ASCII, NONE, B("hi"), 5, B("hi"), 8, 0},
      {"Latin-1 to UTF-8", WE8, UTF8, B("caf\xE9"), 10, B("caf\xC3\xA9"), 0, 0},
      {"UTF-8 to Latin-1", UTF8, WE8, B("caf\xC3\xA9"), 10, B("caf\xE9"), 0, 0},
      {"unmapped three-byte character", UTF8, WE8, B("\xE4\xB8\x80"), 10, B("?"), 0, 1000},
      {"accent dropped by ASCII", WE8, US7ASCII, B("\xE9t\xE9"), 10, B("ete"), 0, 0},
      {"ASCII to EBCDIC shift-state set", US7ASCII, JA16DBCS, B("AB$"), 10, {0xC1, 0xC2, 0x5B}, 0, 0},
      {"UTF-8 into a shift-state set", UTF8, JA16DBCS, B("A\xE3\x81\x82" "B"), 10,
       {0xC1, SO, 0x44, 0x81, SI, 0xC2}, 0, 0},
      {"a shift-state set into UTF-8", JA16DBCS, UTF8, {0xC1, SO, 0x44, 0x81, 0x44, 0x82, SI, 0xC2}, 20,
       B("A\xE3\x81\x82\xE3\x81\x84" "B"), 0, 0},
      {"closing shift-in always fits", UTF8, JA16DBCS, B("\xE3\x81\x82\xE3\x81\x84"), 5,
       {SO, 0x44, 0x81, SI}, 6, 0},
      {"no room for shift-out, character and shift-in", UTF8, JA16DBCS, B("\xE3\x81\x82"), 3, {}, 6, 0},
      {"EUC-JP two and three bytes and half-width kana", JA16EUC, UTF8,
       {0xA4, 0xA2, 0x8F, 0xB0, 0xA1, 0x8E, 0xB1}, 20, B("\xE3\x81\x82\xE4\xB8\x82\xEF\xBD\xB1"), 0, 0},
      {"EUC-TW four bytes", ZHT32EUC, UTF8, {0x8E, 0xA2, 0xA1, 0xA1, 'z'}, 20, B("\xE4\xB9\x82z"), 0, 0},
      {"unassigned EUC-TW row", ZHT32EUC, UTF8, {0x8E, 0xA1, 0xFE, 0xA1}, 20, B("\xEF\xBF\xBD"), 0, 0},
      {"UTF-8 into EUC-JP", UTF8, JA16EUC, B("x\xE3\x81\x82"), 20, {'x', 0xA4, 0xA2}, 0, 0},
      {"incomplete last character dropped", UTF8, WE8, B("a\xC3"), 10, B("a"), 0, 0},
      {"character that does not fit", UTF8, JA16EUC, B("x\xE3\x81\x82"), 2, B("x"), 6, 0},
      {"same multi-byte set copies whole characters", UTF8, UTF8, B("a\xC3\xA9"), 2, B("a"), 6, 0},
      {"same shift-state set", JA16DBCS, JA16DBCS, {SO, 0x44, 0x81, SI}, 3, {SO, 0x44, 0x81}, 6, 0},
      {"fixed two-byte set", JA16EUCFIXED, UTF8, {0xA4, 0xA2}, 10, B("\xE3\x81\x82"), 0, 0},
      {"Latin-1 to interchange codes", WE8, INTERCHANGE, B("A\xE9"), 10, {0x00, 0x41, 0x00, 0xE9}, 0, 0},
      {"interchange codes to Latin-1", INTERCHANGE, WE8, {0x00, 0xE9, 0x00, 0x41}, 10, B("\xE9" "A"), 0, 0},
      {"interchange code above 1998 reads as none", INTERCHANGE, WE8, {0x0F, 0xFF}, 10, B("?"), 0, 1000},
      {"interchange to a multi-byte set is copied", INTERCHANGE, UTF8, {0x00, 0x41}, 10, {0x00, 0x41}, 8, 0},
      {"multi-byte set to interchange is copied", UTF8, INTERCHANGE, B("ab"), 10, B("ab"), 8, 0},
      {"interchange to itself is copied", INTERCHANGE, INTERCHANGE, {0x00, 0x41}, 10, {0x00, 0x41}, 8, 0},
      {"no destination room", US7ASCII, WE8, B("a"), 0, {}, 6, 0},
      {"no source", US7ASCII, WE8, {}, 4, {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // No row expects 99, so a call that left either field untouched would fail instead of passing
    // on the previous row's value.
    ctx.lxgloerr = 99;
    ctx.lxglowarn = 99;
    EXPECT_EQ(convert(c.to, c.size, c.src, c.from), c.expected);
    EXPECT_EQ(ctx.lxgloerr, c.status);
    EXPECT_EQ(ctx.lxglowarn, c.warning);
  }
}

// A converted text consists of whole characters of its set and, for a
// shift-state set, ends in single-byte mode.
bool whole_characters(const uint8_t* cs, const bytes& text, bool must_close, bool copied = false) {
  const bool shift = (lxcsflags(cs) & LXCSF_SHIFT) != 0;
  // Sets with ids below 800 are walked one byte per character; the others take their length from
  // the class table or the shift mode.
  const bool single = lxcsid(cs) < 800;
  int mode = 0;
  size_t i = 0;
  while (i < text.size()) {
    uint8_t b = text[i];
    // Shift bytes are taken out before any length is computed, since they change the mode without
    // being part of a character.
    if (shift && (b == cs[LXCS_OFF_SHIFTIN] || b == cs[LXCS_OFF_SHIFTOUT])) {
      mode = b == cs[LXCS_OFF_SHIFTOUT];
      ++i;
      continue;
    }
    // UTF-8 text (whose reading the malformed-UTF-8 test holds against
    // iconv) splits a character only where its bytes end inside a form.
    // A copy within the set keeps an ill-formed sequence's maximal subpart
    // as it stands, and such a subpart at the end looks like a cut form.
    if (lxcsflags(cs) & (LXCSF_UTF8 | LXCSF_UTF8X)) {
      const lxcsu8 r = lxcsutf8scan(text.data() + i, text.size() - i);
      // A cut form at the end passes only for a copy within one set; a real conversion must not
      // leave one.
      if (r.state == LXCSU8_SHORT) return copied;
      i += r.len;
      continue;
    }
    // In a shift-state set a character is one byte until shift-out and the set's maximum width
    // after it. In other multi-byte sets the low two bits of the lead byte's class hold the length
    // less one, so a value of 1 means two bytes.
    size_t len = shift ? (mode ? lxcsmaxw(cs) : 1) : single ? 1 : (lxcsclass(cs, b) & 3) + 1;
    if (i + len > text.size()) return false;
    i += len;
  }
  // A same-set copy may stop in double-byte mode, as the table's SO 0x44 0x81 row does, so callers
  // choose whether the closing shift-in is required.
  return !must_close || mode == 0;
}

// Random bytes run through every pairing of the listed sets, a set with itself included. No
// expected text exists for such input, so only the rules that hold for any input are checked:
// nothing past the size, no split character, and single-byte mode at the end.
TEST_F(CharsetConversion, NoInputMakesAWritePastTheSizeOrASplitCharacter) {
  const uint16_t sets[] = {US7ASCII, WE8, UTF8, JA16DBCS, JA16EUC, ZHT32EUC, JA16EUCFIXED};
  // A fixed seed repeats the same inputs on each run with the same C library, so a failing pair
  // can be reproduced.
  srand(1234);
  for (uint16_t from : sets) {
    for (uint16_t to : sets) {
      for (int round = 0; round < 60; ++round) {
        bytes src(static_cast<size_t>(rand() % 24));
        for (uint8_t& b : src) b = static_cast<uint8_t>(rand());
        // Shift bytes now and then, so shift-state sources change mode.
        if (!src.empty() && rand() % 2) src[rand() % src.size()] = rand() % 2 ? SO : SI;
        // Sizes run from 0 to 19 and sources from 0 to 23 bytes, so empty buffers on either side
        // and destinations too small for the text both occur.
        size_t size = static_cast<size_t>(rand() % 20);
        SCOPED_TRACE(testing::Message() << from << " -> " << to << " size " << size);
        bytes out = convert(to, size, src, from);
        EXPECT_TRUE(whole_characters(cs(to), out, from != to, from == to));

        // The last piece of the resumable form obeys the same rules.
        ctx.lxglonst = lxgst{};
        bytes piece(size + kTailGuardBytes, kTailGuard);
        // The resumable form takes the source position and remaining length by address, so it gets
        // copies and src stays as it was.
        const uint8_t* p = src.data();
        size_t left = src.size();
        ptrdiff_t n = lxgcvp(piece.data(), cs(to), size, &p, cs(from), &left, LXCV_LAST, &ctx);
        // The result is signed. This has to stop the test, because the cast in the resize below
        // would turn a negative value into a huge size.
        ASSERT_GE(n, 0);
        for (size_t i = size; i < piece.size(); ++i) EXPECT_EQ(piece[i], kTailGuard);
        piece.resize(static_cast<size_t>(n));
        // Here the closing shift-in is required even when both sets are the same, unlike the
        // whole-buffer copy above.
        EXPECT_TRUE(whole_characters(cs(to), piece, true, from == to));
        EXPECT_EQ(ctx.lxglonst.lxgstbfs[1], 0) << "nothing left pending after the last piece";
      }
    }
  }
}

TEST_F(CharsetConversion, CopyWholeCharactersOfAHandlesSet) {
  lxhnd h = handle(".UTF8");
  struct {
    bytes src;
    size_t size;
    bytes expected;
    // Source bytes taken, counting whole characters only: with room for 2, "a" fits and the
    // two-byte character does not, so 1 is consumed. The incomplete tail in the last row is left
    // uncounted too, yet the status stays 0.
    uint32_t consumed, status;
  } cases[] = {
      {B("a\xC3\xA9" "b"), 2, B("a"), 1, 6},
      {B("a\xC3\xA9" "b"), 3, B("a\xC3\xA9"), 3, 6},
      {B("a\xC3\xA9" "b"), 10, B("a\xC3\xA9" "b"), 4, 0},
      {B("a\0b", 3), 10, B("a\0b", 3), 3, 0},
      {B("a\xE3\x81"), 10, B("a"), 1, 0},
  };
  for (const auto& c : cases) {
    bytes out(c.size + kTailGuardBytes, kTailGuard);
    size_t n = lxrcop(out.data(), c.size, c.src.data(), c.src.size(), &h, &ctx);
    for (size_t i = c.size; i < out.size(); ++i) EXPECT_EQ(out[i], kTailGuard);
    out.resize(n);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(ctx.lxglobrd, c.consumed);
    EXPECT_EQ(ctx.lxgloerr, c.status);
  }
}

// Both shift bytes have to fit along with the character: 0x41 and 0x3042 need 1 + 1 + 2 + 1 = 5
// bytes, so with room for 4 only 0xC1 is written and no shift-out is left behind.
TEST_F(CharsetConversion, CodePointsIntoASet) {
  struct {
    uint16_t to;
    std::vector<lxuchar> ucs;
    size_t size;
    bytes expected;
    // The consumed count is in code points here, not bytes: U+3042 takes three bytes of UTF-8 but
    // counts as one.
    uint32_t consumed, status;
  } cases[] = {
      {WE8, {0x63, 0xE9}, 5, B("c\xE9"), 2, 0},
      {WE8, {0x63, 0xE9}, 1, B("c"), 1, 6},
      {JA16DBCS, {0x41, 0x3042}, 4, {0xC1}, 1, 6},
      {JA16DBCS, {0x41, 0x3042}, 5, {0xC1, SO, 0x44, 0x81, SI}, 2, 0},
      {UTF8, {0x3042}, 2, {}, 0, 6},
      {UTF8, {0x41, 0x3042}, 4, B("A\xE3\x81\x82"), 2, 0},
  };
  for (const auto& c : cases) {
    bytes out(c.size + kTailGuardBytes, kTailGuard);
    size_t n = lxgu2t(out.data(), cs(c.to), c.size, c.ucs.data(), c.ucs.size(), 0, &ctx);
    for (size_t i = c.size; i < out.size(); ++i) EXPECT_EQ(out[i], kTailGuard);
    out.resize(n);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(ctx.lxglobrd, c.consumed);
    EXPECT_EQ(ctx.lxgloerr, c.status);
  }
  lxuchar u = 0x41;
  uint8_t out[4];
  // Without a destination set nothing is written, and the status tells this apart from an empty
  // result.
  EXPECT_EQ(lxgu2t(out, nullptr, sizeof out, &u, 1, 0, &ctx), 0u);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXCV_NOSET));
}

// The result is upper case, two bytes per character with the high byte first. The accent survives
// from the single-byte set (0x00C9) but is dropped from UTF-8 ('E').
TEST_F(CharsetConversion, NormalisedPasswordBytes) {
  struct {
    uint16_t set;
    bytes src;
    // Only whole pairs are written: an outsize of 3 holds one character and leaves the third byte
    // unused.
    size_t outsize;
    bytes expected;
  } cases[] = {
      {NONE, B("ab"), 10, {0x00, 'A', 0x00, 'B'}},
      {WE8, B("a\xE9"), 10, {0x00, 'A', 0x00, 0xC9}},
      {UTF8, B("\xC3\xA9z"), 10, {0x00, 'E', 0x00, 'Z'}},
      {US7ASCII, B("abc"), 3, {0x00, 'A'}},
  };
  for (const auto& c : cases) {
    bytes out(c.outsize + kTailGuardBytes, kTailGuard);
    size_t n = lxrnorm(out.data(), c.outsize, c.src.data(), c.src.size(), cs(c.set), &ctx);
    for (size_t i = c.outsize; i < out.size(); ++i) EXPECT_EQ(out[i], kTailGuard);
    out.resize(n);
    EXPECT_EQ(out, c.expected);
  }
}

TEST_F(CharsetConversion, ExpansionRatios) {
  struct {
    uint16_t to, from;
    // Destination bytes to allow for each source byte, as a whole number: three bytes for every
    // two is 1.5 and is rounded up to 2.
    unsigned ratio;
  } cases[] = {
      {UTF8, US7ASCII, 3},      // single-byte into a three-byte variable-width set
      {JA16DBCS, US7ASCII, 3},  // two bytes plus a shift byte
      {WE8, UTF8, 1},           // a single-byte destination
      {UTF8, UTF8, 1},          // the same set
      {UTF8, JA16EUCFIXED, 2},  // three bytes for every two of a fixed two-byte set
      {ZHT32EUC, JA16EUC, 4},   // a variable-width source counts one byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lxgratio(cs(c.to), cs(c.from), &ctx), c.ratio) << c.to << " <- " << c.from;
    EXPECT_EQ(ctx.lxgloerr, 0u);
  }
  EXPECT_EQ(lxgratio(nullptr, cs(UTF8), &ctx), 0u);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXCV_NOSET));
}

// A long UTF-8 text into a multi-byte set keeps each code point's form
// once met and writes it from there: every code point of UCS-2, twice over
// (the second time from the kept forms), converts in one call as each does
// alone, replacements and the warning included.
TEST_F(CharsetConversion, LongTextIntoAMultiByteSetAsCharacterByCharacter) {
  // Each pass adds 63,360 code points, 1,920 of two bytes and 61,440 of three, so the text handed
  // to the single long call is 376,320 bytes.
  const uint8_t* utf8 = cs(UTF8);
  for (const char* name : {"JA16SJIS", "ZHS16GBK", "ZHT16BIG5", "ZHT32EUC", "JA16EUC", "KO16KSC5601"}) {
    const uint8_t* to = set(name);
    ASSERT_NE(to, nullptr) << name;
    bytes text, expected;
    bool replaced = false;
    for (int pass = 0; pass < 2; ++pass) {
      for (unsigned cp = 0x80; cp < 0x10000; ++cp) {
        // Surrogates are not characters and have no well-formed UTF-8 form.
        if (cp >= 0xD800 && cp < 0xE000) continue;
        uint8_t u[3];
        const unsigned un = lxcsutf8enc(static_cast<lxuchar>(cp), u);
        text.insert(text.end(), u, u + un);
        uint8_t one[8];
        ctx.lxglowarn = 0;
        const size_t n = lxgcnv(one, to, sizeof one, u, utf8, un, &ctx);
        ASSERT_EQ(ctx.lxgloerr, 0u) << name << " U+" << std::hex << cp;
        // Gathered over all the single conversions, because the long call reports one warning for
        // the whole text.
        replaced |= ctx.lxglowarn == LXCS_WARN_REPLACED;
        expected.insert(expected.end(), one, one + n);
      }
    }
    ctx.lxglowarn = 0;
    // The room is exactly the expected length, so a long conversion needing even one byte more
    // would end with a non-zero status.
    bytes got(expected.size() + kTailGuardBytes, kTailGuard);
    got.resize(lxgcnv(got.data(), to, expected.size(), text.data(), utf8, text.size(), &ctx));
    EXPECT_EQ(ctx.lxgloerr, 0u) << name;
    EXPECT_TRUE(got == expected) << name << ": the long conversion differs";
    // Each of these sets must lack some code point; otherwise the warning check below would never
    // see a replacement.
    EXPECT_TRUE(replaced) << name;
    EXPECT_EQ(ctx.lxglowarn, replaced ? LXCS_WARN_REPLACED : 0) << name;
  }
}

// The switch reads the environment: each case runs in a child process.
TEST(ConversionSwitch, EnvironmentTurnsConversionOff) {
  struct {
    const char* value;  // null: unset
    // 1 leaves conversion on, 0 turns it off. The value is matched whole and in either case, so
    // one extra letter at the end keeps conversion on.
    int result;
    uint32_t status;
  } cases[] = {
      {nullptr, 1, 0},
      {"no_character_set_conversion", 0, 0},
      {"NO_CHARACTER_SET_CONVERSION", 0, 0},
      {"NO_CHARACTER_SET_CONVERSIONS", 1, 0},
      {"yes", 1, 0},
      {"", 1, LXCV_ENVREAD},
  };
  for (const auto& c : cases) {
    // The environment is changed only in the child, so no case affects the next. The child reports
    // through its exit code: 0 if both result and status match.
    EXPECT_EXIT(
        {
          if (c.value) {
            setenv(LXCV_SWITCH_VAR, c.value, 1);
          } else {
            // The child inherits the parent's environment, where the variable may already be set.
            unsetenv(LXCV_SWITCH_VAR);
          }
          uint32_t status = 0;
          int on = lxgncc(&status);
          _exit(on == c.result && status == c.status ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << (c.value ? c.value : "(unset)");
  }
  // A 600-character value is reported with LXCV_ENVREAD, and conversion stays on.
  EXPECT_EXIT(
      {
        setenv(LXCV_SWITCH_VAR, std::string(600, 'x').c_str(), 1);
        uint32_t status = 0;
        _exit(lxgncc(&status) == 1 && status == LXCV_ENVREAD ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
