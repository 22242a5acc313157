// The formatter: directives, flags, widths and precisions over typed
// argument lists, each class of argument, the failures and what they
// record, the list operations, and the handle in both locking builds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/child_check.h"
#include "formatter_fixture.h"
#include "nls/boot/nls_loader.h"

namespace {

TEST_F(Formatter, EdgeCasesOfTheDirectives) {
  // The types ending in b1, b4 and b8 take the address of a value, while lwsftiva takes the value
  // itself. This byte is widened with its sign to 32 bits and then printed as unsigned, giving
  // 4294967295.
  int8_t m1 = -1;
  int32_t sm1 = -1;
  // Its magnitude, 9223372036854775808, does not fit in int64_t, so a conversion that simply
  // negates the value would overflow. The last row prints the same bits as unsigned hexadecimal.
  int64_t most_negative = INT64_MIN;
  // Several rows differ from C's printf, so expectations must not be taken from there: precision 0
  // of zero still prints 0, %#x of zero keeps its 0x, and l and h do not change the size of the
  // argument.
  const struct {
    // Widths, precisions and positions keep only their low byte. Width 300 becomes 300 - 256 = 44,
    // and position 257 becomes 1. Two values mean that nothing was given: 255 for a width or
    // precision and 0 for a position, which is what 256 turns into.
    const char *label;
    // The format calls run while the table is being built, so their results are complete before
    // the loop looks at the first one.
    out got;
    int32_t rc;
    // Null where the text is mostly padding; such a row is checked by its return value and length
    // alone.
    const char *text;
  } cases[] = {
      {"zero padding clears left justification", fmt("%-05d", T(lwsftiva), 42), 5, "00042"},
      {"plus wins over blank", fmt("%+ d", T(lwsftiva), 42), 3, "+42"},
      {"arguments by position", fmt("%(2)s %(1)s", T(lwsfttxp), "a", T(lwsfttxp), "b"), 3, "b a"},
      {"width from the indexed argument",
       fmt("%(2)*d", T(lwsftiva), 5, T(lwsftiva), 7, T(lwsftiva), 3), 7, "      3"},
      {"precision 0 of zero", fmt("%.0d", T(lwsftiva), 0), 1, "0"},
      {"precision cuts a text", fmt("%5.3s", T(lwsfttxp), "formats"), 5, "  for"},
      {"width below the text", fmt("%3s", T(lwsfttxp), "four"), 4, "four"},
      {"alternate hexadecimal", fmt("%#x", T(lwsftiva), 255), 4, "0xff"},
      {"alternate upper hexadecimal", fmt("%#X", T(lwsftiva), 255), 4, "0XFF"},
      {"alternate octal", fmt("%#o", T(lwsftiva), 8), 3, "010"},
      {"alternate hexadecimal of zero", fmt("%#x", T(lwsftiva), 0), 3, "0x0"},
      {"unsigned of a signed -1", fmt("%u", T(lwsftsb4), &sm1), 10, "4294967295"},
      {"decimal of a sign-extended byte", fmt("%d", T(lwsfteb1), &m1), 10, "4294967295"},
      {"most negative 64-bit value", fmt("%d", T(lwsftsb8), &most_negative), 20,
       "-9223372036854775808"},
      {"real", fmt("%f", T(lwsftfva), 2.5), 8, "2.500000"},
      {"g of an integral real", fmt("%g", T(lwsftfva), 3.0), 1, "3"},
      {"G of a small real", fmt("%G", T(lwsftfva), 1.5e-7), 12, "1.500000E-07"},
      {"percent", fmt("100%%"), 4, "100%"},
      {"h and l are ignored", fmt("%ld %hd", T(lwsftiva), 1, T(lwsftiva), 2), 3, "1 2"},
      {"index 257 wraps to 1", fmt("%(257)d", T(lwsftiva), 9), 1, "9"},
      {"index 256 reads as none", fmt("%(256)d", T(lwsftiva), 8), 1, "8"},
      {"width 254 is kept", fmt("%254d", T(lwsftiva), 1), 254, nullptr},
      {"width 255 reads as none", fmt("%255d", T(lwsftiva), 5), 1, "5"},
      {"width 300 wraps to 44", fmt("%300d", T(lwsftiva), 5), 44, nullptr},
      {"precision 255 reads as none", fmt("%.255d", T(lwsftiva), 5), 1, "5"},
      {"negative star width justifies left", fmt("%*d|", T(lwsftiva), -4, T(lwsftiva), 7), 5,
       "7   |"},
      {"star precision", fmt("%.*d", T(lwsftiva), 3, T(lwsftiva), 7), 3, "007"},
      {"blank sign", fmt("% d", T(lwsftiva), 7), 2, " 7"},
      {"left justified", fmt("%-4d|", T(lwsftiva), 7), 5, "7   |"},
      {"character", fmt("%c%c", T(lwsfttxt), "a", T(lwsftiva), 0x142), 2, "aB"},
      {"upper-case character", fmt("%C", T(lwsfttxt), "q"), 1, "Q"},
      {"character through s", fmt("%s", T(lwsfttxt), "z"), 1, "z"},
      {"number through s", fmt("%s", T(lwsftiva), -12), 3, "-12"},
      {"decimal of a character", fmt("%d", T(lwsfttxt), "A"), 2, "65"},
      {"unsigned 64", fmt("%x", T(lwsftub8), &most_negative), 16, "8000000000000000"},
  };
  for (const auto &c : cases) {
    // The return value is the number of characters written, without the terminating NUL.
    EXPECT_EQ(c.got.rc, c.rc) << c.label;
    if (c.text != nullptr) {
      EXPECT_EQ(c.got.text, c.text) << c.label;
    }
    if (c.rc > 0) {
      // fmt fills its buffer with Z beforehand, so a NUL that is missing or in the wrong place
      // shows up as a wrong length.
      EXPECT_EQ(c.got.text.size(), static_cast<size_t>(c.rc)) << c.label;
    }
  }
}

TEST_F(Formatter, RealsThroughTheNumberType) {
  // Here too the results differ from C's printf: %.0f of 2.5 rounds the half up to 3, %#.0f writes
  // a digit after the point, and %g keeps six decimals, so 2.5 gives 2.500000.
  const struct {
    const char *format;
    double value;
    const char *text;
  } cases[] = {
      {"%f", -2.5, "-2.500000"},
      {"%.2f", 3.14159, "3.14"},
      {"%8.2f|", 3.14159, "    3.14|"},
      {"%-8.2f|", 3.14159, "3.14    |"},
      {"%08.2f", -3.14159, "-0003.14"},
      {"%+.1f", 2.0, "+2.0"},
      {"% .1f", 2.0, " 2.0"},
      {"%.0f", 2.5, "3"},
      {"%#.0f", 2.0, "2.0"},
      {"%.3e", 12345.678, "1.235e+04"},
      {"%E", 0.5, "5.000000E-01"},
      {"%e", 0.0, "0.000000e+00"},
      {"%f", 0.05, "0.050000"},
      {"%g", 100000.0, "100000"},
      {"%g", 2.5, "2.500000"},
      {"%g", 0.00001, "0.000010"},  // every magnitude from 1e-5 up prints as f
      {"%g", 1e-9, "1.000000e-09"},
      {"%s", 2.5, "2.500000"},
      {"%f", 1e20, "100000000000000000000.000000"},
  };
  for (const auto &c : cases) {
    const out got = fmt(c.format, T(lwsftfva), c.value);
    EXPECT_EQ(got.text, c.text) << c.format << " " << c.value;
    // Comparing the count as well catches a call that writes the right text but reports the wrong
    // length.
    EXPECT_EQ(got.rc, static_cast<int32_t>(strlen(c.text))) << c.format;
  }
  // A float argument and a double given by address read the same way.
  float fl = 1.5f;
  double db = -0.25;
  // Both values go in by address. A float handed by value through variadic arguments would arrive
  // as a double, so lwsftftp could not find a float there.
  EXPECT_EQ(fmt("%.1f %.2f", T(lwsftftp), &fl, T(lwsftdbp), &db).text, "1.5 -0.25");
  // The decimal character is the handle's.
  lsf3sli(h_, &de_);
  // The format stays the same; only the language set on the handle turns the point into a comma.
  EXPECT_EQ(fmt("%f", T(lwsftfva), 2.5).text, "2,500000");
}

TEST_F(Formatter, DumpsPointersAndTexts) {
  const uint8_t bytes[] = {0x01, 0xAB};
  const uint32_t two = 2;
  // A buffer argument is two values after its type code, the address and the address of its
  // length. Bytes are printed without leading zeros and with a blank between them.
  EXPECT_EQ(fmt("%m", T(lwsftbfl), bytes, &two).text, "1 ab");
  // The width applies to each byte, not to the dump as a whole, so 02 gives two digits per byte.
  EXPECT_EQ(fmt("%02M", T(lwsftbfl), bytes, &two).text, "01 AB");
  // A buffer given to %s is dumped just as %m would dump it.
  EXPECT_EQ(fmt("%s", T(lwsftbfl), bytes, &two).text, "1 ab");
  void *p = reinterpret_cast<void *>(static_cast<uintptr_t>(0xABCDEF12u));
  EXPECT_EQ(fmt("%p", T(lwsftdvo), p).text, "0xabcdef12");
  EXPECT_EQ(fmt("%P", T(lwsftdvo), p).text, "0XABCDEF12");
  // Addresses are printed whole.
  void *high = reinterpret_cast<void *>(static_cast<uintptr_t>(0x123456789AULL));
  // This address needs ten hexadecimal digits. Cut to 32 bits it would print as 0x3456789a.
  EXPECT_EQ(fmt("%p", T(lwsftdvo), high).text, "0x123456789a");
  // Texts with a byte length or a display length; empty ones print nothing
  // at all, not even padding.
  const uint32_t three = 3;
  const uint32_t none = 0;
  // The length picks 3 of the 6 bytes, and the width then pads those 3 to 5.
  EXPECT_EQ(fmt("[%5s]", T(lwsfttxl), "abcdef", &three).text, "[  abc]");
  EXPECT_EQ(fmt("[%5s]", T(lwsfttdp), "abcdef", &three).text, "[  abc]");
  EXPECT_EQ(fmt("[%5s]", T(lwsfttxl), "abcdef", &none).text, "[]");
  // A text ended by a NUL is padded to the width even when it is empty. Only the counted text of
  // length 0 above drops its padding.
  EXPECT_EQ(fmt("[%5s]", T(lwsfttxp), "").text, "[     ]");
  EXPECT_EQ(fmt("[%-5s]", T(lwsfttxp), "ab").text, "[ab   ]");
  size_t sz = SIZE_MAX;
  // SIZE_MAX is 2^64 - 1 where size_t has 64 bits; a conversion through 32 bits would print
  // 4294967295.
  EXPECT_EQ(fmt("%u", T(lwsftszt), &sz).text, "18446744073709551615");
}

// Each failure returns its code and records one marked entry naming it.
TEST_F(Formatter, FailuresReturnTheirCodeAndRecordOneEntry) {
  const uint32_t two = 2;
  // Each row makes its failing call while the table is initialised, so after it the stack holds
  // the entries of the rows in order.
  const struct {
    const char *label;
    out got;
    // Return codes are coarser than error numbers. %()d and %(0)d both return LSFEPAIX, but one
    // records LSFXPARGINDEX and the other LSFXIARGINDEX; likewise LSFEAIBG covers both a missing
    // argument and an index past the list.
    int32_t rc;
    int32_t number;
    // What the parameter holds depends on the error: the repeated flag, the unknown letter (a
    // blank when the format ends after the percent sign) or the name of the argument's type. In
    // %.40000d reading stops at 4000, since one more digit would pass 32767, and the last 0 is
    // then taken for the letter.
    const char *param;  // first text parameter, when there is one
  } cases[] = {
      {"flag twice", fmt("%--d", T(lwsftiva), 1), LSFEDPFF, LSFXDUPFLAG, "-"},
      {"precision without digits", fmt("%.d", T(lwsftiva), 1), LSFEPPRE, LSFXPPREC, nullptr},
      {"negative star precision", fmt("%.*d", T(lwsftiva), -1, T(lwsftiva), 1), LSFEPPRE,
       LSFXPPREC, nullptr},
      {"index without digits", fmt("%()d", T(lwsftiva), 1), LSFEPAIX, LSFXPARGINDEX, nullptr},
      {"index above 32767", fmt("%(32768)d", T(lwsftiva), 1), LSFEPAIX, LSFXPARGINDEX, nullptr},
      {"index below 1", fmt("%(0)d", T(lwsftiva), 1), LSFEPAIX, LSFXIARGINDEX, nullptr},
      {"index without )", fmt("%(1d", T(lwsftiva), 1), LSFEMAIC, LSFXNOCPAREN, nullptr},
      {"width above 32767", fmt("%40000d", T(lwsftiva), 1), LSFEPFW, LSFXPFWIDTH, nullptr},
      {"unknown letter", fmt("%q", T(lwsftiva), 1), LSFEUNFC, LSFXFMTCODE, "q"},
      {"percent at the end", fmt("abc%"), LSFEUNFC, LSFXFMTCODE, " "},
      {"precision overflow ends in a digit letter", fmt("%.40000d", T(lwsftiva), 1), LSFEUNFC,
       LSFXFMTCODE, "0"},
      {"empty list", fmt("%d"), LSFEAIBG, LSFXCOUNTARG, nullptr},
      {"index beyond the list", fmt("%(3)d", T(lwsftiva), 1), LSFEAIBG, LSFXBINDEX, nullptr},
      {"star beyond the list", fmt("%*d", T(lwsftiva), 1), LSFEAIBG, LSFXCOUNTARG, nullptr},
      {"indexed star beyond the list", fmt("%(2)*d", T(lwsftiva), 1), LSFEAIBG, LSFXBINDEX,
       nullptr},
      {"text to d", fmt("%d", T(lwsfttxp), "x"), LSFEBTFC, LSFXBTYPE, "LSFTXTP"},
      {"number to m", fmt("%m", T(lwsftiva), 1), LSFEBTFC, LSFXBTYPE, "LSFIVALUE"},
      {"counted text to p", fmt("%p", T(lwsfttxl), "ab", &two), LSFEBTFC, LSFXBTYPE,
       "LSFTXTLN"},
      {"null pointer to f", fmt("%f", T(lwsftdvo), nullptr), LSFEBTFC, LSFXBTYPE, "LSFDVOID"},
      {"type of no class", fmt("%s", T(lwsftbbl), "ab", &two), LSFEUNTY, LSFXBTYPE,
       "LSFBIGBUFLN"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.got.rc, c.rc) << c.label;
  }
  // The entries of the calls, newest last: one marked entry each.
  const uint32_t n = sizeof cases / sizeof cases[0];
  // The rows are matched to entries by counting back from n, so one entry too many or too few
  // would shift every comparison below.
  ASSERT_EQ(depth(), n);
  EXPECT_EQ(marks(n), static_cast<int>(n));
  for (uint32_t i = 0; i < n; i++) {
    const auto &c = cases[i];
    // Entry 1 is the newest, so row 0 is found at n and the last row at 1.
    const uint32_t at = n - i;
    EXPECT_EQ(errnum(at), c.number) << c.label;
    EXPECT_EQ(facility(at), "LSF") << c.label;
    if (c.param != nullptr) {
      EXPECT_EQ(text(at, 1), c.param) << c.label;
    }
  }
}

// Each buffer is filled with Z first, so the byte just past the given size shows whether a call
// wrote beyond it or added a terminator.
TEST_F(Formatter, FullBuffersKeepWhatFitted) {
  char buf[8];
  memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(lsf3p(h_, buf, 4, "abcdef", 0), LSFEBFOV);
  // Four characters fill the size of 4 and no NUL follows, so the string is built from a fixed
  // count of bytes. After LSFEBFOV a caller must not treat the buffer as a terminated text.
  EXPECT_EQ(std::string(buf, 5), "abcdZ");
  EXPECT_EQ(errnum(), LSFXBUFOFLOW);
  EXPECT_EQ(text(1, 1), "lsf3pd()");
  void *val = nullptr;
  ASSERT_EQ(lwemgnp(stk(), 1, 2, &val), static_cast<lwsfty>(lwsftubg));
  // The second parameter of the entry is the buffer size the caller gave, held as an unsigned
  // 32-bit number.
  EXPECT_EQ(*static_cast<uint32_t *>(val), 4u);

  memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(lsf3p(h_, buf, 5, "x%s", T(lwsfttxp), "hello", 0), LSFEBFOV);
  EXPECT_EQ(std::string(buf, 6), "xhellZ");
  // The entry also names the inner routine that ran out of room: lsf3pcst for this text and
  // lsf3pcbg for the number below. Plain format text names lsf3pd alone.
  EXPECT_EQ(text(1, 1), "lsf3pd() when calling lsf3pcst()");
  ASSERT_EQ(lwemgnp(stk(), 1, 2, &val), static_cast<lwsfty>(lwsftubg));
  EXPECT_EQ(*static_cast<uint32_t *>(val), 5u);

  EXPECT_EQ(lsf3p(h_, buf, 3, "%d", T(lwsftiva), 12345, 0), LSFEBFOV);
  EXPECT_EQ(text(1, 1), "lsf3pd() when calling lsf3pcbg()");
  // A size of 0 with text to write; a negative size writes without limit
  // and without a terminator.
  EXPECT_EQ(lsf3p(h_, buf, 0, "a", 0), LSFEBFOV);
  memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(lsf3p(h_, buf, -1, "%d", T(lwsftiva), 42, 0), 2);
  // The Z after 42 is untouched. With a negative size the caller has to provide enough room and
  // end the text from the returned count.
  EXPECT_EQ(std::string(buf, 3), "42Z");
  // The dump stops after a separator that fills the room.
  const uint8_t bytes[] = {1, 2, 3};
  const uint32_t three = 3;
  memset(buf, 'Z', sizeof buf);
  // The whole dump, 1 2 3, takes 5 characters. With 4 the second blank just fits and the call
  // succeeds with 4, without the third byte. With 3 that blank no longer fits and the call fails.
  // A return value above 0 therefore does not prove that the dump is complete.
  EXPECT_EQ(lsf3p(h_, buf, 4, "%m", T(lwsftbfl), bytes, &three, 0), 4);
  EXPECT_EQ(std::string(buf, 5), "1 2 Z");
  EXPECT_EQ(lsf3p(h_, buf, 3, "%m", T(lwsftbfl), bytes, &three, 0), LSFEBFOV);
  EXPECT_EQ(lsf3p(h_, buf, 5, "%m", T(lwsftbfl), bytes, &three, 0), 5);
}

// Formats come from message files: a directive beyond the 1000-byte copy
// the numbers are read from fails with its own error instead of reading
// past the copy, while text and directives without numbers go on.
TEST_F(Formatter, FormatsLongerThanTheCopy) {
  std::string format(1005, 'a');
  format += "%d";
  // Larger than the results that are expected, so a failure here comes from the format and not
  // from a full buffer.
  std::vector<char> buf(1100);
  // A directive without numbers works even beyond the copy: 1005 letters and one digit make 1006.
  EXPECT_EQ(lsf3p(h_, buf.data(), 1100, format.c_str(), T(lwsftiva), 7, 0), 1006);
  EXPECT_EQ(buf[1005], '7');
  format = std::string(1005, 'a') + "%5d";
  // The same place in the format fails once a width has to be read, with the code of a bad width.
  EXPECT_EQ(lsf3p(h_, buf.data(), 1100, format.c_str(), T(lwsftiva), 7, 0), LSFEPFW);
  format = std::string(998, 'a') + "%(1)d";  // the index runs past the copy
  // The percent sign is at offset 998 and the parenthesis at 999, so the digit would be at 1000,
  // one past the last byte of the copy.
  EXPECT_EQ(lsf3p(h_, buf.data(), 1100, format.c_str(), T(lwsftiva), 7, 0), LSFEPAIX);
  format = std::string(996, 'a') + "%(1)d";
  // Two letters fewer put the digit at 998 and the closing parenthesis at 999, just inside. Only
  // the d lies outside, and it is not a number, so the result is 996 + 1 = 997.
  EXPECT_EQ(lsf3p(h_, buf.data(), 1100, format.c_str(), T(lwsftiva), 7, 0), 997);
}

TEST_F(Formatter, ANullBufferForTheDumpIsRecordedAsInternal) {
  // A list whose buffer entry has no address (lists built from arguments
  // refuse one).
  lwsfdent ents[2] = {};
  // The entry is filled in by hand to give a length of 2 with no address, so the dump has
  // something to read but nowhere to read it from.
  ents[0].typ_lwsfdent = lwsftbfl;
  ents[0].val_lwsfdent.ptr = nullptr;
  ents[0].len_lwsfdent = 2;
  lwsfdsc list{};
  list.ele_lwsfdsc = ents;
  // lsf3pd takes the list through this outer structure, which here only points to the list on the
  // stack.
  lsfdsc d{&list};
  char buf[16];
  EXPECT_EQ(lsf3pd(h_, buf, sizeof buf, "%m", &d), LSFEBVNP);
  EXPECT_EQ(errnum(), LSFERR_INTERNAL);
  // The error number just says internal; the separate internal code is what names the null
  // argument.
  EXPECT_EQ(icode(), LSFIXARGNULL);
  EXPECT_EQ(text(1, 2), "In lsf3pd(), failure occurs.");
}

TEST_F(Formatter, WithoutRecordingTheStackIsLeftAsItWas) {
  // The last argument is 0 here and 1 in the fixture: it decides whether failures are recorded.
  lsfctx *quiet = lsf3xtsi(pd_, &us_, 1, 0);
  ASSERT_NE(quiet, nullptr);
  char buf[8];
  // The overflow at %d ends the call, so the bad %q behind it is never reached and the code is
  // LSFEBFOV, not LSFEUNFC.
  EXPECT_EQ(lsf3p(quiet, buf, 3, "%d %q", T(lwsftiva), 12345, 0), LSFEBFOV);
  EXPECT_EQ(lsf3p(quiet, buf, sizeof buf, "%--d", T(lwsftiva), 1, 0), LSFEDPFF);
  EXPECT_EQ(lsf3drm(quiet, nullptr), LSFEARGE);
  // Return codes are then the caller's only sign of a failure.
  EXPECT_EQ(depth(), 0u);
  // The fixture cleans up h_ only, so a handle made in a test has to be released there.
  lsf3cln(quiet);
}

TEST_F(Formatter, NoListAtAllAndNullLists) {
  char buf[8];
  // A missing list is an error only when a directive asks for an argument; plain text below
  // formats without one.
  EXPECT_EQ(lsf3pd(h_, buf, sizeof buf, "%d", nullptr), LSFEARGE);
  EXPECT_EQ(errnum(), LSFXMIARG);
  EXPECT_EQ(lsf3pd(h_, buf, sizeof buf, "plain", nullptr), 5);
  // Drops the entry of the failed format call, so that the depth of 3 below counts the list
  // operations alone.
  lwemces(stk());
  EXPECT_EQ(lsf3drm(h_, nullptr), LSFEARGE);
  // A count has no error code of its own, so -1 stands for no list, while 0 stays free for an
  // empty one.
  EXPECT_EQ(lsf3dcnt(h_, nullptr), -1);
  EXPECT_EQ(lsf3di(h_, nullptr, 1, T(lwsftiva), 1, 0), nullptr);
  ASSERT_EQ(depth(), 3u);
  for (uint32_t n = 1; n <= 3; n++) EXPECT_EQ(errnum(n), LSFXNULLDSC);
  lwemces(stk());
  // lsf3old returns the same code as lsf3pd for a missing list but records nothing, even on a
  // handle that records.
  EXPECT_EQ(lsf3old(h_, buf, sizeof buf, "%d", nullptr), LSFEARGE);
  EXPECT_EQ(depth(), 0u);
}

TEST_F(Formatter, ListsAreMadeExtendedAndRemoved) {
  lsfdsc *d = lsf3dl(h_, T(lwsftiva), 1, T(lwsfttxp), "two", 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(lsf3dcnt(h_, d), 2);
  // Position -1 adds the value after the last one.
  EXPECT_EQ(lsf3di(h_, d, -1, T(lwsftiva), 3, 0), d);
  // Position 1 puts the value before the current first one, so the list now reads zero, 1, two, 3,
  // and the positions of the older values have moved up by one.
  EXPECT_EQ(lsf3di(h_, d, 1, T(lwsfttxp), "zero", 0), d);
  char buf[32];
  EXPECT_EQ(lsf3pd(h_, buf, sizeof buf, "%s %d %s %d", d), 12);
  EXPECT_STREQ(buf, "zero 1 two 3");
  EXPECT_EQ(lsf3olp(h_, buf, sizeof buf, "<%s>", T(lwsfttxp), "x", 0), 3);
  // The fourth value is the 3 that was added at the end, so a single character is written.
  EXPECT_EQ(lsf3old(h_, buf, sizeof buf, "%(4)d", d), 1);
  // Takes the lock that sits inside the list and returns its address. It stays held until lsf3drl,
  // so the two calls have to be paired.
  EXPECT_EQ(lsf3dal(h_, d), &d->dsc_lsfdsc->mx_lwsfdsc);
  EXPECT_EQ(d->dsc_lsfdsc->mx_lwsfdsc.mutex_sltsmx, static_cast<uint32_t>(sltsimAcq));
  lsf3drl(h_, d);
  EXPECT_EQ(d->dsc_lsfdsc->mx_lwsfdsc.mutex_sltsmx, static_cast<uint32_t>(sltsimFree));
  // An insert at a position below -1 records the position.
  EXPECT_EQ(lsf3di(h_, d, -2, T(lwsftiva), 3, 0), nullptr);
  // The refused insert returns null but leaves the list itself in place, so it still has to be
  // removed by the caller.
  EXPECT_EQ(errnum(), LSFXPOS);
  EXPECT_EQ(lsf3drm(h_, d), 0);
  // More than 30 values.
  std::vector<int> many(31, 1);
  lwemces(stk());
  // There are 31 pairs, one too many. The call returns null and not a list of the first 30.
  EXPECT_EQ(lsf3dl(h_, T(lwsftiva), 1, T(lwsftiva), 1, T(lwsftiva), 1, T(lwsftiva), 1, T(lwsftiva),
                   1, T(lwsftiva), 1, T(lwsftiva), 1, T(lwsftiva), 1, T(lwsftiva), 1, T(lwsftiva),
                   1, T(lwsftiva), 1, T(lwsftiva), 1, T(lwsftiva), 1, T(lwsftiva), 1, T(lwsftiva),
                   1, T(lwsftiva), 1, T(lwsftiva), 1, T(lwsftiva), 1, T(lwsftiva), 1, T(lwsftiva),
                   1, T(lwsftiva), 1, T(lwsftiva), 1, T(lwsftiva), 1, T(lwsftiva), 1, T(lwsftiva),
                   1, T(lwsftiva), 1, T(lwsftiva), 1, T(lwsftiva), 1, T(lwsftiva), 1, T(lwsftiva),
                   1, T(lwsftiva), 1, 0),
            nullptr);
  EXPECT_EQ(errnum(), LSFXDSCOFLOW);
  // A value of a type no list accepts.
  EXPECT_EQ(lsf3p(h_, buf, sizeof buf, "%d", 18, 1.0, 0), LSFEARGE);
  // The type is refused while the list is being built, before the directive is looked at. That is
  // why the code is LSFEARGE, and not LSFEBTFC as for a known type that does not suit its
  // directive.
  EXPECT_EQ(errnum(), LSFXUTYPE);
}

TEST_F(Formatter, PackageEntryAndLanguage) {
  EXPECT_EQ(lsfmai(meta_, nullptr, 2, 0, nullptr), 0);
  // The package entry accepts request 2 but answers 3 with -1.
  EXPECT_EQ(lsfmai(meta_, nullptr, 3, 0, nullptr), -1);
  // Without a language the environment's current one is taken; a later
  // language replaces it.
  lsfctx *env = lsf3ini(pd_, nullptr);
  ASSERT_NE(env, nullptr);
  // Set before the first format call, so the comma below can only come from this language and not
  // from the environment's.
  lsf3sli(env, &de_);
  char buf[16];
  EXPECT_EQ(lsf3p(env, buf, sizeof buf, "%.1f", T(lwsftfva), 1.5, 0), 3);
  EXPECT_STREQ(buf, "1,5");
  // LSFINI records nothing.
  EXPECT_EQ(lsf3p(env, buf, sizeof buf, "%q", 0), LSFEUNFC);
  EXPECT_EQ(depth(), 0u);
  lsf3cln(env);
  // Cleaning up and setting a language both accept a null handle. Neither result is checked here;
  // the test is that the calls return.
  lsf3cln(nullptr);
  lsf3sli(nullptr, &de_);
}

// Nested use on one thread never waits on itself, in either build, also
// between the caller's own hold and its release.
TEST_F(Formatter, NestedUseOnOneThread) {
  // The same steps run on a handle from lsf3xtsi and on one from lsf3xtsit, as both have to allow
  // nested use.
  for (bool threaded : {false, true}) {
    lsfctx *x = threaded ? lsf3xtsit(pd_, &us_, 1, 1) : lsf3xtsi(pd_, &us_, 1, 1);
    ASSERT_NE(x, nullptr);
    char buf[16];
    // The caller takes the handle's lock itself, and the format call below then runs inside that
    // hold. If lsf3p waited for the lock to become free, the test would hang here.
    EXPECT_EQ(lsf3cal(x), 0);
    EXPECT_EQ(lsf3p(x, buf, sizeof buf, "%d", T(lwsftiva), 5, 0), 1);
    EXPECT_EQ(lsf3crl(x), 0);
    // Formatting again after the release shows that the nested call and lsf3crl left the handle
    // usable.
    EXPECT_EQ(lsf3p(x, buf, sizeof buf, "%d", T(lwsftiva), 6, 0), 1);
    EXPECT_STREQ(buf, "6");
    lsf3cln(x);
  }
}

}  // namespace

namespace {

// The language-data file names, made through a formatter handle as the
// formatting context, equal those the C library makes.
TEST_F(Formatter, LanguageDataFileNamesThroughAFormattingContext) {
  const struct {
    unsigned type, id;
  } objects[] = {{2, 1}, {6, 0x33e}, {0, 0xffff}, {15, 0x10000}};
  char with[32], without[32];
  // The last number has two digits, so a name made for only one digit would differ.
  for (unsigned boot : {1u, 2u, 12u}) {
    lxfgnb(h_, boot, with, sizeof with);
    // Without a context the name is made by the C library, which gives the value to compare with.
    lxfgnb(nullptr, boot, without, sizeof without);
    EXPECT_STREQ(with, without) << boot;
  }
  lxfgnb(h_, 1, with, sizeof with);
  // Two equal names could both be wrong, so one of them is also checked against a fixed text.
  EXPECT_STREQ(with, "lx1boot");
  for (const auto &o : objects) {
    lxfgno(h_, o.type, o.id, with, sizeof with);
    lxfgno(nullptr, o.type, o.id, without, sizeof without);
    EXPECT_STREQ(with, without) << o.type << " " << o.id;
  }
  lxfgno(h_, 2, 1, with, sizeof with);
  // The type comes right after lx and is followed by the id, filled with zeros to four digits.
  EXPECT_STREQ(with, "lx20001");
  // Cut to a small buffer, and terminated inside it.
  lxfgno(h_, 2, 1, with, 4);
  // Three characters and the NUL fill the 4 bytes. The formatter alone leaves a full buffer
  // without a NUL, so the name function has to add it.
  EXPECT_STREQ(with, "lx2");
  // This one entry also shows that the calls before the cut one recorded nothing.
  EXPECT_EQ(depth(), 1u);  // the full buffer was recorded
  EXPECT_EQ(errnum(), LSFXBUFOFLOW);
}

}  // namespace
