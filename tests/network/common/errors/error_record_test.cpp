/*
 * Checks the small error record that callers pass around as a plain struct: its stack of five
 * entries, the status byte that marks overflow and underflow, and the text buffer it borrows. Each
 * test starts from a zeroed record and reads the fields directly after a call. Tests that format
 * go through the fmt helper, so they exercise the va_list entry point.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "network/common/errors/error_record.h"

namespace {

// Formats through the va_list entry point.
int32_t fmt(nlepe *pe, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int32_t n = nlepevfmt(pe, format, args);
  va_end(args);
  return n;
}

// The code comes back whether or not it was stored, so a caller cannot tell a dropped push by the
// result. Only the overflow mark shows it: 306 is returned, while the slots still hold 301 to 305.
TEST(ErrorRecord, PushKeepsFiveOldestFirstAndMarksOverflow) {
  nlepe pe = {};
  for (int32_t code = 301; code <= 305; ++code) EXPECT_EQ(code, nlepepe(&pe, 1, code, NLEPE_KIND_PUSH));
  EXPECT_EQ(5, pe.nlepenerrs);
  EXPECT_EQ(0, pe.nlepesie);
  EXPECT_EQ(306, nlepepe(&pe, 1, 306, NLEPE_KIND_PUSH));  // a sixth push
  EXPECT_EQ(5, pe.nlepenerrs);
  EXPECT_EQ(NLEPE_SIE_OVERFLOW, pe.nlepesie);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(301 + i, pe.nlepestk[i].nlertcode);
    EXPECT_EQ(1, pe.nlepestk[i].nlertemfi);
    EXPECT_EQ(NLEPE_KIND_PUSH, pe.nlepestk[i].nlertflag);
  }
}

// A zero code leaves the count at 0 yet still sets the overflow mark, and a null record just gets
// its code back.
TEST(ErrorRecord, ZeroCodeStoresNothingAndNullRecordIsIgnored) {
  nlepe pe = {};
  EXPECT_EQ(0, nlepepe(&pe, 1, 0, NLEPE_KIND_PUSH));
  EXPECT_EQ(0, pe.nlepenerrs);
  EXPECT_EQ(NLEPE_SIE_OVERFLOW, pe.nlepesie);
  EXPECT_EQ(405, nlepepe(nullptr, 1, 405, NLEPE_KIND_PUSH));
  nlepe fresh = {};
  EXPECT_EQ(3, nlepepe(&fresh, 3, 3, NLEPE_KIND_MSGINI));
  EXPECT_EQ(3, fresh.nlepestk[0].nlertemfi);
  EXPECT_EQ(NLEPE_KIND_MSGINI, fresh.nlepestk[0].nlertflag);
}

// Popping more than is held empties the record without a mark. A held count of 7, beyond the five
// slots, is left as it was and marked as underflow.
TEST(ErrorRecord, PopCapsAtCountAndMarksUnderflowOnEmptyOrInvalid) {
  struct Case {
    const char *label;
    uint8_t held;
    uint32_t n;
    uint8_t left;
    uint8_t sie;
  } cases[] = {
      {"three of two", 2, 3, 0, 0},
      {"one of four", 4, 1, 3, 0},
      {"one of empty", 0, 1, 0, NLEPE_SIE_UNDERFLOW},
      {"count above five", 7, 1, 7, NLEPE_SIE_UNDERFLOW},
  };
  for (const Case &c : cases) {
    nlepe pe = {};
    pe.nlepenerrs = c.held;
    nlepeje(&pe, c.n);
    EXPECT_EQ(c.left, pe.nlepenerrs) << c.label;
    EXPECT_EQ(c.sie, pe.nlepesie) << c.label;
  }
  nlepeje(nullptr, 1);  // no record: nothing to do, no crash
}

TEST(ErrorRecord, FormatsWithinTheBufferCapacity) {
  char area[24];
  memset(area, '#', sizeof area);
  nlepe pe = {};
  pe.nlepe_buf = area;
  pe.nlepe_bsize = 8;  // the buffer is the first 8 bytes; the rest must stay untouched
  // The full text would be 14 characters. The result is the length stored, 7 plus a terminator in
  // 8 bytes, not the length wanted as snprintf reports it.
  EXPECT_EQ(7, fmt(&pe, "%s-%d", "abcdefgh", 12345));
  EXPECT_STREQ("abcdefg", area);
  EXPECT_EQ(7, pe.nlepe_blen);
  for (size_t i = 8; i < sizeof area; ++i) EXPECT_EQ('#', area[i]) << i;

  // Each call starts again at the front of the buffer.
  EXPECT_EQ(4, fmt(&pe, "x=%d", 42));
  EXPECT_STREQ("x=42", area);
  EXPECT_EQ(4, pe.nlepe_blen);
}

// The buffer has room for all 600 characters, but 600 in an eight-bit length would wrap to 88, so
// the text itself is cut at 255.
TEST(ErrorRecord, FormattedLengthStaysWithinItsEightBitField) {
  std::string big(1000, '\0');
  nlepe pe = {};
  pe.nlepe_buf = big.data();
  pe.nlepe_bsize = static_cast<uint32_t>(big.size());
  std::string text(600, 'z');
  EXPECT_EQ(255, fmt(&pe, "%s", text.c_str()));
  EXPECT_EQ(255, pe.nlepe_blen);
  EXPECT_EQ(255u, strlen(big.c_str()));
}

TEST(ErrorRecord, FormatWithoutBufferFails) {
  nlepe pe = {};
  EXPECT_EQ(-1, fmt(&pe, "%d", 1));
  char area[4];
  pe.nlepe_buf = area;  // a buffer whose capacity was never given is not written
  EXPECT_EQ(-1, fmt(&pe, "%d", 1));
  EXPECT_EQ(-1, fmt(nullptr, "%d", 1));
}

}  // namespace
