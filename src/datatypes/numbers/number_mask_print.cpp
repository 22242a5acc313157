// Formatting a number under a compiled mask: fixed and scientific notation
// with signs, currency texts, group separators and the "5" rounding, Roman
// numerals, and day numbers shown as dates. Whatever does not fit is shown
// as the mask's width of "#" characters.
#include <setjmp.h>
#include <string.h>

#include "datatypes/dates/date_format.h"
#include "datatypes/numbers/number_convert.h"
#include "datatypes/numbers/number_internal.h"
#include "datatypes/numbers/number_language.h"
#include "datatypes/numbers/number_mask_internal.h"
#include "datatypes/numbers/number_text.h"
#include "nls/boot/nls_objects.h"
#include "nls/charsets/charset_conversion.h"
#include "nls/handles/handle_items.h"
#include "nls/sorts/linguistic_compare.h"
#include "nls/text/numeric_text.h"

namespace {

// Turns a number into text under a compiled mask. lnxnft is the entry: it opens the globalization
// environment, picks the date, Roman or plain numeric path from the mask's flags, and closes the
// environment again. The numeric path rounds first, reads the result back as decimal digits, then
// streams sign, currency, digits and separators through a writer that remembers a failure until
// the end. Results are byte counts with no terminator, and out must hold lnxnfsiz bytes, since a
// failure at any stage overwrites it with the fill.
constexpr uint32_t kRomanWidth = 15;
// Characters of the alphabets (number_language.h) the masks write beyond
// the named ones.
constexpr int kDollar = 15, kLess = 16, kGreater = 17, kOpen = 18, kClose = 19;

int fill(const lnxnf* nf, uint8_t* out, const uint8_t* alpha) {
  memset(out, alpha[LNXQA_NUMBER], nf->lnxnfsiz);
  return nf->lnxnfsiz;
}

// Right-justifies len bytes at out in the mask's width.
int justify(const lnxnf* nf, uint8_t* out, uint32_t len, const uint8_t* alpha) {
  const uint32_t width = nf->lnxnfsiz;
  if (len >= width) return static_cast<int>(len);
  // The two ranges can overlap, hence memmove: 5 bytes in a width of 8 move up by 3, and the first
  // 3 bytes become blanks.
  memmove(out + (width - len), out, len);
  memset(out, alpha[LNXQA_BLANK], width - len);
  return static_cast<int>(width);
}

// The output stream of one formatting: characters of the alphabet and
// texts of the handle, never beyond the mask's width.
struct writer {
  lnxmenv& env;
  const uint8_t* alpha;
  lxstp c;
  // Goes false on the first failed write and stays false, which turns later writes into no-ops, so
  // format_number needs to test it just once.
  bool ok = true;

  uint32_t used() const {
    return static_cast<uint32_t>(c.lxstpcur.lxstpvar - c.lxstpbeg.lxstpvar);
  }
  void byte(uint8_t b) {
    if (ok && lxmpuc(&c, b, &env.glo) == 0) ok = false;
  }
  void put(int index) { byte(alpha[index]); }
  void digit(int d) { put(LNXQA_ZERO + d); }
  void item(int item) {
    if (!ok) return;
    // Passes the room still left of the mask's width; an error reported in env.glo counts as a
    // failed write.
    lxlinfo(&c, c.lxstpsiz - used(), item, &env.glo);
    if (env.glo.lxgloerr != 0) ok = false;
  }
  void currency(uint32_t flags) { item((flags & LNXNF_ISO) ? LXCRNCYSTR : LXCCURRENCY); }
  void close_shift() {
    if (ok && c.lxstpshf && c.lxstpsts) byte(env.h->lxhndshi);
  }
};

// Shows only 0 or 5 in the last place: the last digit below 3 becomes 0,
// below 8 becomes 5, and 8 or 9 rounds up to the next ten. False when the
// rounding carries past the integer positions.
bool round_to_five(lnxmdec& dec, int* intdigits, int lhd) {
  // Needs dec.n > 0, which the caller's test for zero ensures.
  uint8_t& last = dec.d[dec.n - 1];
  if (last < 3) {
    last = 0;
    return true;
  }
  if (last < 8) {
    last = 5;
    return true;
  }
  last = 0;
  // The carry runs left through nines. 99.8 holds 9 9 8 and becomes 0 0 0, then 1 0 0 0 with
  // intdigits raised from 2 to 3, which no longer fits a mask with two integer positions.
  int i = dec.n - 2;
  while (i >= 0 && dec.d[i] == 9) dec.d[i--] = 0;
  if (i >= 0) {
    ++dec.d[i];
  } else {
    memmove(dec.d + 1, dec.d, static_cast<size_t>(dec.n));
    dec.d[0] = 1;
    ++dec.n;
    ++*intdigits;
  }
  return *intdigits <= lhd;
}

// The layout hangs on intdigits: that many digits of dec go before the decimal character and the
// rest after it. A negative value means no integer digits and that many zeros at the start of the
// fraction.
int format_number(const lnxnum_t* x, size_t xl, const lnxnf* nf, uint8_t* out, lnxmenv& env,
                  const uint8_t* alpha) {
  const uint32_t flags = nf->lnxnfflg;
  const bool eeee = (flags & LNXNF_EEEE) != 0;
  const bool pad = (flags & LNXNF_PAD) != 0;
  const int lhd = nf->lnxnflhd, rhd = nf->lnxnfrhd, zld = nf->lnxnfzld, ztr = nf->lnxnfztr;
  if (lnxint(x, xl) >= 3) return fill(nf, out, alpha);  // an infinity
  lnxmdec original;
  lnxm_decimal(x, xl, &original);
  // The sign comes from x, not from the rounded result, so a negative number that rounds to zero
  // keeps its sign, while a true zero has none.
  const bool negative = original.negative && original.n > 0;

  lnxqres r;
  if (eeee) {
    lnxfpr(x, xl, r.b, &r.len, lhd + rhd);
  } else {
    int overflow = 0;
    lnxsca(x, xl, r.b, &r.len, lhd, rhd, &overflow);
    if (overflow) return fill(nf, out, alpha);
  }
  lnxmdec dec;
  if (!lnxm_decimal(r.b, r.len, &dec)) return fill(nf, out, alpha);
  const bool zero = dec.n == 0;
  // Zero is judged after rounding. Without padding nothing is written and the length is 0.
  if (zero && (flags & LNXNF_BLANK_ZERO)) {
    if (!pad) return 0;
    memset(out, alpha[LNXQA_BLANK], nf->lnxnfsiz);
    return nf->lnxnfsiz;
  }
  int intdigits = 0;
  int exponent = 0;
  if (zero) {
    // A zero gets an integer digit just when the mask has integer positions and forces no fraction
    // zeros; otherwise any integer zeros come from zld alone.
    intdigits = lhd != 0 && ztr == 0 ? 1 : 0;
  } else if (eeee) {
    intdigits = 1;
    exponent = dec.point - 1;
  } else {
    intdigits = dec.point;
  }
  if ((flags & LNXNF_FIVE) && !zero) {
    // Trailing zeros are already stripped from dec, so fewer digits than the mask's last place
    // means that place shows 0 and needs no rounding: 12.3 with rhd 2 has fraction 1 and is left
    // alone.
    const int fraction = dec.n - intdigits;
    const bool applies = rhd > 0 ? fraction == rhd : fraction == 0;
    if (applies && !round_to_five(dec, &intdigits, lhd)) return fill(nf, out, alpha);
  }

  writer w{env, alpha, {}};
  lxmopen(out, nf->lnxnfsiz, &w.c, env.h, &env.glo, LXSTP_WRITE);
  const int magnitude = exponent < 0 ? -exponent : exponent;
  // Stands in for the third exponent digit, so padded output is equally wide for E+05 and E+105.
  if (eeee && pad && magnitude < 100) w.put(LNXQA_BLANK);
  const int shown = intdigits > 0 ? intdigits : 0;
  const int printed = zld > shown ? zld : shown;
  if (pad) {
    // Blanks cover the unused digit positions; the width of separators left out among them is made
    // up by justify.
    for (int i = printed; i < lhd; ++i) w.put(LNXQA_BLANK);
  }
  if (!(flags & (LNXNF_MI | LNXNF_S_LAST))) {
    if (!negative) {
      if (flags & LNXNF_S_FIRST) {
        w.put(LNXQA_PLUS);
      } else if (pad) {
        w.put(LNXQA_BLANK);
      }
    } else {
      w.put((flags & LNXNF_PR) ? kLess : (flags & LNXNF_PT) ? kOpen : LNXQA_MINUS);
    }
  }
  if (flags & LNXNF_DOLLAR) {
    w.put(kDollar);
  } else if (flags & LNXNF_CUR_FIRST) {
    w.currency(flags);
  }
  // The integer positions, with the group separators that fall among them.
  const int zeros = printed - shown;
  int position = lhd - printed;
  size_t group = 0;
  // Skips separators that would stand before the first printed digit. With lhd 6 and a group at 3,
  // 123 starts at position 3 and gets none, while 1234 starts at 2 and prints 1,234.
  while (group < LNXNF_GROUPS && nf->lnxnfgps[group] != 0 &&
         (nf->lnxnfgps[group] & ~LNXNF_GROUP_G) <= position) {
    ++group;
  }
  for (int k = 0; k < printed; ++k) {
    const int idx = k - zeros;
    // Indexes below 0 are the leading zeros zld asks for; those from dec.n on are stripped
    // trailing zeros, as in 1200, held as 1 2.
    w.digit(idx >= 0 && idx < dec.n ? dec.d[idx] : 0);
    ++position;
    while (group < LNXNF_GROUPS && nf->lnxnfgps[group] != 0 &&
           (nf->lnxnfgps[group] & ~LNXNF_GROUP_G) == position) {
      w.byte((nf->lnxnfgps[group] & LNXNF_GROUP_G) ? env.h->lxhndgrp : alpha[LNXQA_COMMA]);
      ++group;
    }
  }
  if (!(flags & LNXNF_NO_DECIMAL)) {
    if (flags & LNXNF_PERIOD) {
      w.put(LNXQA_PERIOD);
    } else if (flags & LNXNF_CUR_MIDDLE) {
      w.currency(flags);
    } else {
      w.byte(env.h->lxhnddec);
    }
  }
  int written = 0;
  if (!zero) {
    // 0.0012 is held as 1 2 with intdigits -2, so two zeros go out before the digits.
    for (int i = intdigits; i < 0 && written < rhd; ++i, ++written) w.digit(0);
    for (int idx = shown; idx < dec.n && written < rhd; ++idx, ++written) w.digit(dec.d[idx]);
  }
  for (; written < ztr; ++written) w.digit(0);
  if (eeee) {
    w.put(LNXQA_UPPER_E);
    w.put(exponent < 0 ? LNXQA_MINUS : LNXQA_PLUS);
    int e = magnitude;
    // A hundreds digit appears only when needed and is taken to be 1: 105 gives 105, 5 gives 05.
    if (e >= 100) {
      w.digit(1);
      e -= 100;
    }
    w.digit(e / 10);
    w.digit(e % 10);
  }
  if (flags & LNXNF_CUR_LAST) w.currency(flags);
  if (!negative) {
    if (flags & LNXNF_S_LAST) {
      w.put(LNXQA_PLUS);
    } else if ((flags & (LNXNF_MI | LNXNF_PR | LNXNF_PT)) && pad) {
      // Keeps the place a negative number's closing sign or bracket takes, so padded columns line
      // up.
      w.put(LNXQA_BLANK);
    }
  } else if (flags & LNXNF_PR) {
    w.put(kGreater);
  } else if (flags & LNXNF_PT) {
    w.put(kClose);
  } else if (flags & (LNXNF_MI | LNXNF_S_LAST)) {
    w.put(LNXQA_MINUS);
  }
  w.close_shift();
  // Replaces whatever was partly written, including when the closing shift byte found no room.
  if (!w.ok) return fill(nf, out, alpha);
  return pad ? justify(nf, out, w.used(), alpha) : static_cast<int>(w.used());
}

int format_roman(const lnxnum_t* x, size_t xl, const lnxnf* nf, uint8_t* out, lnxmenv& env,
                 const uint8_t* alpha) {
  lnxqres r;
  lnxrou(x, xl, r.b, &r.len, 0);
  int32_t value = 0;
  if (lnxsni(r.b, r.len, &value, sizeof value, LNXQ_SIGNED) != 0) return fill(nf, out, alpha);
  // Fifteen letters hold the longest numeral below 4000, MMMDCCCLXXXVIII for 3888.
  uint8_t lower[kRomanWidth];
  const uint32_t n = lxtnum(value, lower, sizeof lower, LXNT_STYLE_ROMAN, env.h, &env.glo);
  if (n == 0) return fill(nf, out, alpha);
  if (nf->lnxnfflg & LNXNF_RN_LOWER) {
    memcpy(out, lower, n);
  } else if (lxrcpu(out, nf->lnxnfsiz, lower, n, env.h, &env.glo) != n) {
    return fill(nf, out, alpha);
  }
  return (nf->lnxnfflg & LNXNF_PAD) ? justify(nf, out, n, alpha) : static_cast<int>(n);
}

// Prints a day number under a date format text of the handle's set. Any
// error of the date services unwinds here and gives the fill.
int print_date(const lnxnum_t* x, size_t xl, const lnxnf* nf, uint8_t* out, const lxhnd* h,
               const uint8_t* alpha, const uint8_t* format, size_t length) {
  // Must live in this frame, which stays active during every date call below; lnxnfterf finds it
  // through the context and jumps back to the setjmp.
  jmp_buf jump;
  ldxx dctx;
  if (setjmp(jump)) return fill(nf, out, alpha);
  ldxini(&dctx, h, lnxnfterf, &jump);
  uint8_t compiled[LDX_COMPILED_FORMAT_SIZE];
  ldxsto(&dctx, format, length, compiled, sizeof compiled);
  ldxj days;
  ldxftd(&dctx, x, xl, &days);
  ldxg date;
  ldxdfd(&dctx, &days, &date);
  ldxdts(&dctx, out, nf->lnxnfsiz, &date, compiled);
  return nf->lnxnfsiz;
}

// A day number shown as MM/DD/YY ("date") or DD/MM/YY ("edate"), the
// format converted into the handle's set when that is not ASCII-based.
int format_date(const lnxnum_t* x, size_t xl, const lnxnf* nf, uint8_t* out, lnxmenv& env,
                const uint8_t* alpha) {
  static constexpr char kDate[] = "MM/DD/YY", kEdate[] = "DD/MM/YY";
  const char* text = (nf->lnxnfflg & LNXNF_EDATE) ? kEdate : kDate;
  // Both format texts are 8 characters long, so one length serves; the extra room is for
  // characters that grow in conversion.
  uint8_t format[4 * sizeof kDate];
  size_t length = sizeof kDate - 1;
  memcpy(format, text, length);
  if (!lxhasc(env.h, &env.glo)) {
    const uint8_t* ascii = lxhchtoid("US7ASCII", 8, &env.glo);
    const uint8_t* own = lxdgetobj(env.h->lxhndchi, LXOT_CHARSET, &env.glo);
    if (!ascii || !own) return fill(nf, out, alpha);
    length = lxgcnv(format, own, sizeof format, reinterpret_cast<const uint8_t*>(text), ascii,
                    length, &env.glo);
  }
  return print_date(x, xl, nf, out, env.h, alpha, format, length);
}

}  // namespace

extern "C" {

// Error callback of the date context; it does not return to the service that raised the error, and
// passes a nonzero value to setjmp.
void lnxnfterf(ldxx* ctx, int32_t status) {
  longjmp(*static_cast<jmp_buf*>(ctx->ldxxecx), status != 0 ? status : 1);
}

int lnxnft(const lnxnum_t* x, size_t xl, const lnxnf* nf, uint8_t* out, const lxhnd* h) {
  lnxmenv env;
  if (!lnxm_open(&env, h)) return fill(nf, out, lnxqLanguageAlphabet(nullptr, nullptr));
  const uint8_t* alpha = lnxqLanguageAlphabet(env.h, &env.glo);
  int written = 0;
  if (!(nf->lnxnfflg & LNXNF_VALID)) {
    written = fill(nf, out, alpha);
  } else if (nf->lnxnfflg & LNXNF_DATE) {
    written = format_date(x, xl, nf, out, env, alpha);
  } else if (nf->lnxnfflg & LNXNF_RN) {
    written = format_roman(x, xl, nf, out, env, alpha);
  } else {
    written = format_number(x, xl, nf, out, env, alpha);
  }
  // Reached after date errors too, because their jump lands in print_date, which then returns
  // normally.
  lnxm_close(&env);
  return written;
}

}  // extern "C"
