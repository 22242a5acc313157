// Roman numerals: writing a number (lxtnum) and recognising a Roman month
// number at a cursor (lxtrmm, lxtrmmc).
#include <string.h>

#include <array>

#include "nls/text/cursor_internal.h"
#include "nls/text/numeric_text.h"

namespace {

// One numeral piece: up to four lower-case letters.
struct roman_piece {
  // Zero for digit 0, so lxtnum copies nothing for that position.
  uint8_t len;
  uint8_t text[4];
};

// Letters in ASCII and EBCDIC.
struct roman_letters {
  uint8_t i, v, x, l, c, d, m;
};
// The initialisers follow the field order i, v, x, l, c, d, m; all four sets must keep it.
constexpr roman_letters kAsciiLower = {'i', 'v', 'x', 'l', 'c', 'd', 'm'};
constexpr roman_letters kEbcdicLower = {0x89, 0xA5, 0xA7, 0x93, 0x83, 0x84, 0x94};
constexpr roman_letters kAsciiUpper = {'I', 'V', 'X', 'L', 'C', 'D', 'M'};
constexpr roman_letters kEbcdicUpper = {0xC9, 0xE5, 0xE7, 0xD3, 0xC3, 0xC4, 0xD4};

// The digit 0..9 as a pattern over (one, five, ten): 1, 5 and X.
constexpr const char* kDigitPatterns[10] = {"", "1", "11", "111", "15", "5", "51", "511", "5111", "1X"};

// The zeroed len serves as both write index and final length. Pattern "51" with x, l, c gives
// "lx", the tens digit 6. Patterns may not exceed the four bytes of text.
constexpr roman_piece piece(const char* pattern, uint8_t one, uint8_t five, uint8_t ten) {
  roman_piece p{};
  for (; pattern[p.len]; ++p.len) {
    const char k = pattern[p.len];
    p.text[p.len] = k == '1' ? one : k == '5' ? five : ten;
  }
  return p;
}

// lxppnra: entry digit x 4 + position (units, tens, hundreds, thousands).
constexpr std::array<roman_piece, 40> roman_table(const roman_letters& r) {
  std::array<roman_piece, 40> t{};
  for (unsigned d = 0; d < 10; ++d) {
    t[d * 4 + 0] = piece(kDigitPatterns[d], r.i, r.v, r.x);
    t[d * 4 + 1] = piece(kDigitPatterns[d], r.x, r.l, r.c);
    t[d * 4 + 2] = piece(kDigitPatterns[d], r.c, r.d, r.m);
    // Thousands have only the one-letter, so digits above 3 get an empty piece; lxtnum's range
    // check keeps them from being looked up.
    t[d * 4 + 3] = d <= 3 ? piece(kDigitPatterns[d], r.m, r.m, r.m) : roman_piece{};
  }
  return t;
}
// Index 0 is ASCII and 1 is EBCDIC, the order lxtnum selects by.
constexpr std::array<std::array<roman_piece, 40>, 2> lxppnra = {roman_table(kAsciiLower),
                                                               roman_table(kEbcdicLower)};

// Roman month entries: tried in this order, so that longer numerals are
// preferred to their prefixes; an entry of length 0 ends the table.
struct month_entry {
  uint8_t len;
  uint8_t value;
  uint8_t lower[5];
  uint8_t upper[5];
};
struct month_numeral {
  const char* text;
  uint8_t value;
};
// The first match wins in lxtrmm, so "viii" must precede "vii", "vi" and "v", and "i", "v" and "x"
// must come after every longer numeral they begin.
constexpr month_numeral kMonthOrder[] = {{"viii", 8}, {"iii", 3}, {"vii", 7}, {"xii", 12},
                                         {"ii", 2},   {"iv", 4},  {"vi", 6},  {"ix", 9},
                                         {"xi", 11},  {"i", 1},   {"v", 5},   {"x", 10}};

// Any character other than 'i' or 'v' maps to x, which suffices because kMonthOrder uses just
// these three.
constexpr uint8_t letter(const roman_letters& r, char k) { return k == 'i' ? r.i : k == 'v' ? r.v : r.x; }

constexpr std::array<month_entry, 13> month_table(const roman_letters& lower, const roman_letters& upper) {
  // Twelve of the thirteen entries are filled; the last stays zeroed and its len of 0 ends the
  // search in lxtrmm.
  std::array<month_entry, 13> t{};
  for (unsigned e = 0; e < 12; ++e) {
    const month_numeral& m = kMonthOrder[e];
    t[e].value = m.value;
    for (; m.text[t[e].len]; ++t[e].len) {
      t[e].lower[t[e].len] = letter(lower, m.text[t[e].len]);
      t[e].upper[t[e].len] = letter(upper, m.text[t[e].len]);
    }
  }
  return t;
}
constexpr std::array<month_entry, 13> lxtrmma = month_table(kAsciiLower, kAsciiUpper);
constexpr std::array<month_entry, 13> lxtrmme = month_table(kEbcdicLower, kEbcdicUpper);

}  // namespace

extern "C" {

uint32_t lxtnum(int32_t number, uint8_t* buf, size_t size, int style, const lxhnd* h, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  if (style != LXNT_STYLE_ROMAN) {
    ctx->lxgloerr = LXNT_E_STYLE;
    return 0;
  }
  // This limit also keeps the table index valid: no digit is negative and the thousands digit is
  // at most 3.
  if (number < 1 || number > 3999) {
    ctx->lxgloerr = LXNT_E_RANGE;
    return 0;
  }
  const auto& table = lxppnra[lxhasc(h, ctx) ? 0 : 1];
  const int32_t digits[4] = {number / 1000, number / 100 % 10, number / 10 % 10, number % 10};
  size_t w = 0;
  for (unsigned k = 0; k < 4; ++k) {
    // Digits run from thousands to units while table positions run the other way, hence 3 - k. For
    // 1994 the entries 7, 38, 37 and 16 give "m", "cm", "xc" and "iv", 7 bytes in all.
    const roman_piece& p = table[static_cast<size_t>(digits[k]) * 4 + (3 - k)];
    // Room is checked piece by piece, so on LXNT_E_ROOM the earlier pieces are already in buf
    // although 0 is returned.
    if (w + p.len > size) {
      ctx->lxgloerr = LXNT_E_ROOM;
      return 0;
    }
    memcpy(buf + w, p.text, p.len);
    w += p.len;
  }
  return static_cast<uint32_t>(w);
}

uint32_t lxtrmm(lxstp* c, uint32_t avail, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = 0;
  const uint32_t left = lxmleft(c);
  // Clamping to the buffer lets the length test below guard every read made by lxtrmmc.
  if (avail > left) avail = left;
  const auto& table = lxhasc(c->lxstplid, ctx) ? lxtrmma : lxtrmme;
  for (const month_entry& e : table) {
    if (e.len == 0) break;
    // Only the entry's own letters are compared, not what follows them: "xiii" matches "xii",
    // returns 12 and leaves the last "i" at the cursor.
    if (avail >= e.len && lxtrmmc(lxmat(c), e.lower, e.upper, e.len) == 0) {
      c->lxstpcur.lxstpvar += e.len;
      ctx->lxglobrd = e.len;
      return e.value;
    }
  }
  ctx->lxgloerr = LXNT_E_NOMONTH;
  return 0;
}

int lxtrmmc(const uint8_t* text, const uint8_t* lower, const uint8_t* upper, size_t len) {
  for (size_t k = 0; k < len; ++k) {
    // Case is decided separately at each position, so mixed forms such as "ViI" match. The caller
    // must ensure that text holds len bytes.
    if (text[k] != lower[k] && text[k] != upper[k]) return 1;
  }
  return 0;
}

}  // extern "C"
