/*
 * Checks the gateway's printf-style formatter, first against expected texts written out by hand,
 * then against the C library's snprintf. Most calls go through fmt, which packs its arguments into
 * the va_list that the entry point takes; the last test calls the variadic entry point itself.
 * Text and result are checked together, because the formatter returns the length without the
 * terminator when the text fits and -1 when it was cut.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "gateway/sosd/sosd.h"

namespace {

// Formats through the va_list entry point into size bytes.
int fmt(char *buf, size_t size, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = swwwuivsnp_InternalVSNPrintf(buf, size, format, ap);
  va_end(ap);
  return n;
}

struct IntCase {
  const char *format;
  long value;
  // Selects the type passed through the variadic call, which has to match what the directive
  // reads: a long for %ld and %lu, an int for the rest.
  bool is_long;
  const char *expected;
};

TEST(GatewayFormatter, IntegerDirectives) {
  const IntCase cases[] = {
      {"%5d", 42, false, "   42"},
      {"%-5d|", 42, false, "42   |"},
      {"%05d", 42, false, "00042"},
      {"%.3d", 7, false, "007"},
      {"%x", 255, false, "ff"},
      {"%#X", 255, false, "0XFF"},
      {"%#x", 0, false, "0"},
      {"%+d", 5, false, "+5"},
      {"% d", 5, false, " 5"},
      {"%hd", 65535, false, "-1"},
      {"%d", -42, false, "-42"},
      {"%05d", -42, false, "-0042"},
      {"%08.3d", 7, false, "     007"},  // a precision switches zero padding off
      {"%o", 8, false, "10"},
      {"%#o", 8, false, "010"},
      {"%u", -1, false, "4294967295"},
      {"%i", INT_MIN, false, "-2147483648"},
      {"%ld", LONG_MIN, true, "-9223372036854775808"},
      {"%lu", -1, true, "18446744073709551615"},
      {"%hu", 65537, false, "1"},
  };
  for (const IntCase &c : cases) {
    char buf[64];
    // The narrowing to int gives the unsigned and short cases their meaning: -1 read by %u is
    // 4294967295, and 65535 read by %hd keeps 16 bits, which is -1.
    int n = c.is_long ? fmt(buf, sizeof buf, c.format, c.value)
                      : fmt(buf, sizeof buf, c.format, static_cast<int>(c.value));
    EXPECT_STREQ(buf, c.expected) << c.format;
    EXPECT_EQ(n, static_cast<int>(strlen(c.expected))) << c.format;
  }
}

TEST(GatewayFormatter, TextsCharactersAndStars) {
  char buf[64];
  EXPECT_EQ(fmt(buf, sizeof buf, "%.2s", "pea"), 2);
  EXPECT_STREQ(buf, "pe");
  fmt(buf, sizeof buf, "%s", static_cast<const char *>(nullptr));
  EXPECT_STREQ(buf, "(null)");
  fmt(buf, sizeof buf, "[%6s][%-6s]", "ab", "cd");
  EXPECT_STREQ(buf, "[    ab][cd    ]");
  // Each star takes an int ahead of the value it applies to. The width -4 means left-justified in
  // 4 columns, and the 3 is a precision that cuts "banana" to "ban".
  fmt(buf, sizeof buf, "[%*d][%*d][%.*s]", 4, 7, -4, 7, 3, "banana");
  EXPECT_STREQ(buf, "[   7][7   ][ban]");
  fmt(buf, sizeof buf, "%5c|%c", 'x', 'y');  // the width of %c is ignored
  EXPECT_STREQ(buf, "x|y");
  fmt(buf, sizeof buf, "100%% %q %d", 3);  // unknown conversions are copied
  EXPECT_STREQ(buf, "100% q 3");
  // The first byte is a count, here 3, and %#s writes that many of the characters after it. An
  // octal escape ends after three digits, so the 'a' is already text.
  const char counted[] = "\003abcdef";
  fmt(buf, sizeof buf, "<%#s>", counted);
  EXPECT_STREQ(buf, "<abc>");
  // Starts at a value %n cannot store, so an untouched variable fails the check. The count is
  // taken where the directive stands: 3 after "abc", without "de".
  int seen = -1;
  fmt(buf, sizeof buf, "abc%nde", &seen);
  EXPECT_EQ(seen, 3);
  fmt(buf, sizeof buf, "%p", reinterpret_cast<void *>(0x1f));
  EXPECT_STREQ(buf, "0x1f");
}

TEST(GatewayFormatter, CutsAtTheBufferAndSaysSo) {
  char buf[16];
  memset(buf, 'Z', sizeof buf);
  // Size includes the terminator, so 4 leaves room for three letters. The result is -1, where
  // snprintf would return 6.
  EXPECT_EQ(fmt(buf, 4, "%s", "banana"), -1);
  EXPECT_STREQ(buf, "ban");
  EXPECT_EQ(buf[4], 'Z');  // nothing written past size
  // "banana" needs 7 bytes, so this is the smallest size that holds it; one byte less cuts it to
  // five letters.
  EXPECT_EQ(fmt(buf, 7, "%s", "banana"), 6);
  EXPECT_STREQ(buf, "banana");
  EXPECT_EQ(fmt(buf, 6, "%s", "banana"), -1);
  EXPECT_STREQ(buf, "banan");
  // A null buffer or size 0 stores nothing but still reports.
  EXPECT_EQ(fmt(nullptr, 0, "%s", "x"), -1);
  buf[0] = 'Q';
  EXPECT_EQ(fmt(buf, 0, "%d", 1), -1);
  EXPECT_EQ(buf[0], 'Q');
  // A directive cut off by the end of the format ends the text.
  EXPECT_EQ(fmt(buf, sizeof buf, "ab%5"), 2);
  EXPECT_STREQ(buf, "ab");
}

// Where the C library's rules and the formatter's agree (texts, widths,
// precisions, numbers, literal runs), the formatter writes what vsnprintf
// writes into every buffer size, cut or not, and nothing past it; its
// result is the length, or -1 when cut.
TEST(GatewayFormatter, CopiesAsTheLibraryDoesIntoEverySize) {
  // Every format gets a, b and n in this order. A format may use fewer, since surplus arguments
  // are ignored, but it cannot take them in another order.
  struct Case {
    const char *format;
    const char *a;
    const char *b;
    int n;
  };
  const Case cases[] = {
      {"plain text with no directive at all", "", "", 0},
      {"%s", "", "", 0},
      {"%s%s", "abc", "defgh", 0},
      {"begin    kly.init(:n__); %s; %s;   if (hpz.is) then :rc := %d; end if; end;", "before",
       "proc(a=>:a)", 3},
      {"[%10s][%-.2s]%%[%.2d]", "left", "right", 7},
      {"%s=%s, %5d|", "n", "v", -12},
      {"%s%s|%-5d|", "", "", 42},
      {"%s%s%05d", "", "", -42},
      {"%s%%%s", "a", "b", 0},
      {"%20s.", "x", "", 0},
      {"%-20s.", "x", "", 0},
      {"/%s", "demo.rows", "", 0},
      {":%s", "n", "", 0},
  };
  for (const Case &c : cases) {
    char want[256], got[256];
    // This run into the large buffer gives the uncut length, which sets both the loop's range and
    // the expected results.
    int full = snprintf(want, sizeof want, c.format, c.a, c.b, c.n);
    ASSERT_GT(full, -1);
    // Covers size 0, every cut, the exact fit at full + 1 and one byte to spare.
    for (size_t size = 0; size <= static_cast<size_t>(full) + 2; ++size) {
      // Equal filling lets the comparison span all 256 bytes, so a write past size shows up as a
      // difference too.
      memset(want, 'Z', sizeof want);
      memset(got, 'Z', sizeof got);
      snprintf(want, size, c.format, c.a, c.b, c.n);
      int n = fmt(got, size, c.format, c.a, c.b, c.n);
      EXPECT_EQ(memcmp(got, want, sizeof got), 0) << c.format << " into " << size;
      // The library returns the full length even when it cuts, so its result is not compared
      // directly. A length of 6 fits size 7 but not size 6.
      EXPECT_EQ(n, static_cast<size_t>(full) < size ? full : -1) << c.format << " into " << size;
    }
  }
}

TEST(GatewayFormatter, LibraryRulesWithinASize) {
  char buf[8];
  EXPECT_EQ(swwwuisnp_InternalSNPrintf(buf, sizeof buf, "%02hX%02hX",
                                       static_cast<unsigned short>(0x0A),
                                       static_cast<unsigned short>(0xFF)), 4);
  EXPECT_STREQ(buf, "0AFF");
  // Width 13 and two parentheses make 15 characters, of which 8 bytes hold seven and the
  // terminator.
  EXPECT_EQ(swwwuisnp_InternalSNPrintf(buf, sizeof buf, "(%13s)", "x"), -1);
  EXPECT_EQ(strlen(buf), 7u);
}

}  // namespace
