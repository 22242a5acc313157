// Spelled numbers in English. The words come from tables indexed by a
// language (English is language 0 and the only one); a group of three
// digits is spelled by running the language's group program, one code per
// step (lxsplndo), and the two-digit part of a group by the pattern for its
// value. The ordinal form then replaces the ending of the last word.
#include <string.h>

#include "core/utils/small_utils.h"
#include "nls/charsets/charset_conversion.h"
#include "nls/boot/nls_objects.h"
#include "nls/text/spelled_numbers.h"

namespace {

// A word: its length, the characters it removes from the end of the text
// before it is appended, and its text.
struct lxsplw {
  uint8_t len;
  uint8_t back;
  const char* text;
};

constexpr lxsplw w(const char* text, uint8_t back = 0) {
  uint8_t n = 0;
  while (text[n]) ++n;
  return lxsplw{n, back, text};
}

// The language's rule record.
struct lxsplrule {
  uint32_t flags;       // 1: plural variant after "hundred" when the digit is not 1
  const char* program;  // the group program
  const char* sep;      // the group separator
  uint8_t seplen;
};

constexpr int kLanguages = 1;  // English

constexpr lxsplw lxsplq[kLanguages][19] = {{
    w("one"), w("two"), w("three"), w("four"), w("five"), w("six"), w("seven"), w("eight"),
    w("nine"), w("ten"), w("eleven"), w("twelve"), w("thirteen"), w("fourteen"), w("fifteen"),
    w("sixteen"), w("seventeen"), w("eighteen"), w("nineteen")}};
constexpr lxsplw lxsplp[kLanguages][8] = {{w("twenty"), w("thirty"), w("forty"), w("fifty"),
                                           w("sixty"), w("seventy"), w("eighty"), w("ninety")}};
constexpr lxsplw lxsplh[kLanguages] = {w("hundred")};
constexpr lxsplw lxsplg[kLanguages][2] = {{w("thousand"), w("million")}};
constexpr lxsplw lxsplz[kLanguages] = {w("and")};
// Plural variant of "hundred": English has none (nor singular variants of
// the group words, so no table is kept for them).
constexpr lxsplw lxsplx[kLanguages] = {w("")};
constexpr lxsplw lxspl1[kLanguages] = {w("first")};
// Ordinal replacements of the words for 1..19 (index 0 unused).
constexpr lxsplw lxsplod[kLanguages][20] = {{
    w(""), w("first", 3), w("second", 3), w("ird", 3), w("th"), w("fth", 2), w("th"), w("th"),
    w("h"), w("th", 1), w("th"), w("th"), w("fth", 2), w("th"), w("th"), w("th"), w("th"),
    w("th"), w("th"), w("th")}};
constexpr lxsplw lxsplop[kLanguages] = {w("ieth", 1)};
constexpr lxsplw lxsplog[kLanguages][3] = {{w("th"), w("th"), w("th")}};
constexpr lxsplw lxsple2[kLanguages][20] = {{
    w("th"), w("st"), w("nd"), w("rd"), w("th"), w("th"), w("th"), w("th"), w("th"), w("th"),
    w("th"), w("th"), w("th"), w("th"), w("th"), w("th"), w("th"), w("th"), w("th"), w("th")}};
constexpr int lxsplbr[kLanguages][4] = {{0, 3, 6, 9}};
constexpr lxsplrule lxsplrl[kLanguages] = {{0, "A H N", " ", 1}};
// Two-digit patterns for 20..99: units digit 0, and any other.
constexpr const char* lxsplr2[kLanguages][2] = {{"P", "P-A"}};

constexpr char kZero[] = "zero";
constexpr char kZeroth[] = "zeroeth";
constexpr size_t kTextMax = 256;
constexpr int kEnglish = 0;

// What was written last, for the ordinal ending.
enum class word_kind { none, units_digit, small, tens, hundred, group };
struct last_word {
  word_kind kind;
  int value;  // the number a units or teens word names (1..19)
};

// The text being built (US7ASCII).
struct spell_text {
  char buf[kTextMax];
  size_t len;
  bool overflow;
};

void put(spell_text* t, const char* s, size_t n) {
  if (t->len + n > sizeof t->buf) {
    t->overflow = true;
    return;
  }
  memcpy(t->buf + t->len, s, n);
  t->len += n;
}

void put_word(spell_text* t, const lxsplw& word) {
  size_t back = word.back < t->len ? word.back : t->len;
  t->len -= back;
  put(t, word.text, word.len);
}

// A blank, unless the text is empty or already ends in one.
void put_blank(spell_text* t) {
  if (t->len > 0 && t->buf[t->len - 1] != ' ') put(t, " ", 1);
}

// The digit before the position; the digit buffer starts with a "0" so that
// there always is one.
char previous(const char* pos) { return pos[-1]; }

// One step of a program. value < 0: the words come from the digits at the
// position, which the step advances; otherwise from the given two-digit
// value. Returns 0, or 1 for an unknown code.
int lxsplndo(char code, spell_text* out, const char** pos, int lang, int value, last_word* last) {
  const bool digits = value < 0;
  const int digit = **pos - '0';
  const int pair = digits ? digit * 10 + ((*pos)[1] - '0') : value;
  switch (code) {
    case 'B':
      if (digits && digit == 1) {
        ++*pos;
        return 0;
      }
      [[fallthrough]];
    case 'A': {
      const int units = digits ? digit : value % 10;
      if (units != 0) {
        put_word(out, lxsplq[lang][units - 1]);
        *last = {digits ? word_kind::units_digit : word_kind::small, units};
      }
      if (digits) ++*pos;
      return 0;
    }
    case 'D': {
      const int teen = pair % 20;
      if (teen != 0) {
        put_word(out, lxsplq[lang][teen - 1]);
        *last = {word_kind::small, teen};
      }
      if (digits) *pos += 2;
      return 0;
    }
    case 'P':
    case 'O': {
      const int tens = (code == 'P' ? pair : pair - 10) / 10;
      if (tens >= 2 && tens <= 9) {
        put_word(out, lxsplp[lang][tens - 2]);
        *last = {word_kind::tens, 0};
      }
      if (digits) *pos += 2;
      return 0;
    }
    case 'H':
      if (previous(*pos) != '0') {
        put_word(out, lxsplh[lang]);
        if ((lxsplrl[lang].flags & 1) && previous(*pos) != '1') put_word(out, lxsplx[lang]);
        *last = {word_kind::hundred, 0};
      }
      return 0;
    case 'N': {
      if (pair >= 1 && pair <= 19) {
        lxsplndo('D', out, pos, lang, pair, last);
      } else if (pair >= 20) {
        const char* step = *pos;
        for (const char* p = lxsplr2[lang][pair % 10 == 0 ? 0 : 1]; *p; ++p) {
          if (lxsplndo(*p, out, &step, lang, pair, last)) return 1;
        }
      }
      *pos += 2;
      return 0;
    }
    case '-':
      put(out, "-", 1);
      return 0;
    case '&':
      put_word(out, lxsplz[lang]);
      return 0;
    case ' ':
      if (previous(*pos) != '0') put_blank(out);
      return 0;
    case '_':
      if (previous(*pos) != '0' && previous(*pos) != '1') put_blank(out);
      return 0;
    default:
      return 1;
  }
}

// Spells a non-negative number in US7ASCII; false when it cannot be.
bool spell(int32_t number, bool ordinal, spell_text* t) {
  const int lang = kEnglish;
  t->len = 0;
  t->overflow = false;
  if (number < 0) return false;
  if (number == 0) {
    put(t, ordinal ? kZeroth : kZero, ordinal ? sizeof kZeroth - 1 : sizeof kZero - 1);
    return true;
  }
  if (number == 1 && ordinal) {
    put_word(t, lxspl1[lang]);
    return true;
  }
  char figures[16];
  size_t n = lmx42b(figures, number, 10);
  if (n > 9) n = 9;  // more than nine digits: the first nine
  size_t width = 9;
  for (int b : lxsplbr[lang]) {
    if (static_cast<size_t>(b) >= n) {
      width = static_cast<size_t>(b);
      break;
    }
  }
  char digits[1 + 9 + 1];
  digits[0] = '0';
  memset(digits + 1, '0', width - n);
  memcpy(digits + 1 + width - n, figures, n);
  digits[1 + width] = '\0';

  last_word last = {word_kind::none, 0};
  const size_t groups = width / 3;
  for (size_t g = 0; g < groups; ++g) {
    const char* group = digits + 1 + 3 * g;
    if (memcmp(group, "000", 3) == 0) continue;
    const char* pos = group;
    for (const char* p = lxsplrl[lang].program; *p; ++p) {
      if (lxsplndo(*p, t, &pos, lang, -1, &last)) return false;
    }
    if (g + 1 < groups) {
      put_blank(t);
      put_word(t, lxsplg[lang][groups - 2 - g]);
      put(t, lxsplrl[lang].sep, lxsplrl[lang].seplen);
      last = {word_kind::group, 0};
    }
  }
  while (t->len > 0 && t->buf[t->len - 1] == ' ') --t->len;
  if (ordinal) {
    switch (last.kind) {
      case word_kind::hundred:
      case word_kind::group:
        put_word(t, lxsplog[lang][0]);
        break;
      case word_kind::units_digit:
      case word_kind::small:
        put_word(t, lxsplod[lang][last.value]);
        break;
      case word_kind::tens:
        put_word(t, lxsplop[lang]);
        break;
      case word_kind::none:
        break;
    }
  }
  return !t->overflow;
}

// Writes US7ASCII text into dst in the handle's character set (or as it
// is); null when it does not fit in size bytes.
uint8_t* deliver(const lxhnd* h, const char* text, size_t len, uint8_t* dst, size_t size,
                 bool ascii, lxglo* ctx) {
  if (len > size) return nullptr;
  const auto* src = reinterpret_cast<const uint8_t*>(text);
  if (!ascii) {
    const uint8_t* to = lxdgetobj(h->lxhndchi, LXOT_CHARSET, ctx);
    const uint8_t* from = lxhci2h(1, ctx);  // US7ASCII
    if (!to || !from) return nullptr;
    if (lxhh2ci(to) != lxhh2ci(from)) {
      size_t n = lxgcnv(dst, to, size, src, from, len, ctx);
      return dst + n;
    }
  }
  memcpy(dst, src, len);
  return dst + len;
}

}  // namespace

extern "C" {

uint8_t* lxspln(const lxhnd* h, int32_t number, uint8_t* dst, size_t size, uint32_t flags,
                lxglo* ctx) {
  spell_text t;
  if (!spell(number, (flags & LXSPL_ORDINAL) != 0, &t)) return nullptr;
  return deliver(h, t.buf, t.len, dst, size, (flags & LXSPL_ASCII) != 0, ctx);
}

uint8_t* lxsply(const lxhnd* h, int32_t year, uint8_t* dst, size_t size, lxglo* ctx) {
  if (year < 0) return nullptr;
  if (year % 100 < 10) return lxspln(h, year, dst, size, 0, ctx);
  spell_text whole;
  whole.len = 0;
  whole.overflow = false;
  spell_text part;
  if (year / 100 != 0) {
    if (!spell(year / 100, false, &part)) return nullptr;
    put(&whole, part.buf, part.len);
    put(&whole, lxsplrl[kEnglish].sep, lxsplrl[kEnglish].seplen);
  }
  if (!spell(year % 100, false, &part)) return nullptr;
  put(&whole, part.buf, part.len);
  if (whole.overflow) return nullptr;
  return deliver(h, whole.buf, whole.len, dst, size, false, ctx);
}

uint8_t* lxsplth(const lxhnd* h, int32_t number, uint8_t* dst, size_t size, lxglo* ctx) {
  if (number == 0) return nullptr;
  const uint32_t magnitude = number < 0 ? 0u - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
  const uint32_t r = magnitude % 100 < 20 ? magnitude % 100 : magnitude % 10;
  const lxsplw& suffix = lxsple2[kEnglish][r];
  if (suffix.len >= size) return nullptr;
  return deliver(h, suffix.text, suffix.len, dst, size, false, ctx);
}

}  // extern "C"
