// Reading text under a compiled number mask: the signs, currency texts,
// group separators and decimal character the mask places must stand where
// it places them; what they surround is rebuilt as plain numeric text and
// converted.
#include <string.h>

#include "datatypes/numbers/number_language.h"
#include "datatypes/numbers/number_mask_internal.h"
#include "datatypes/numbers/number_text.h"
#include "nls/handles/handle_items.h"
#include "nls/text/counted_strings.h"

namespace {

constexpr int kDollar = 15, kLess = 16, kGreater = 17, kOpen = 18, kClose = 19;
// Room for the rebuilt text: a sign, 64 digits, a decimal character and
// an exponent of a few digits; longer text cannot match a mask.
constexpr size_t kTextMax = 96;
constexpr size_t kCurrencyMax = LXHI_WORK_SIZE;

struct reader {
  const uint8_t* p;
  const uint8_t* end;
  const uint8_t* alpha;
  const lxhnd* h;
  lxglo* glo;

  size_t left() const { return static_cast<size_t>(end - p); }
  bool is(uint8_t b) const { return p < end && *p == b; }
  bool take(uint8_t b) {
    if (!is(b)) return false;
    ++p;
    return true;
  }
  bool take_char(int index) { return take(alpha[index]); }
  int digit() const {
    if (p >= end) return -1;
    for (int d = 0; d < 10; ++d) {
      if (*p == alpha[LNXQA_ZERO + d]) return d;
    }
    return -1;
  }
  // The currency text, compared without regard to case.
  bool take_text(const uint8_t* text, size_t len) {
    if (len == 0 || left() < len) return false;
    if (lxncml(p, static_cast<uint32_t>(len), text, static_cast<uint32_t>(len), h, glo) != 0) {
      return false;
    }
    p += len;
    return true;
  }
};

// The rebuilt numeric text.
struct rebuilt {
  uint8_t t[kTextMax];
  size_t n = 0;
  bool full = false;
  void push(uint8_t b) {
    if (n < sizeof t) {
      t[n++] = b;
    } else {
      full = true;
    }
  }
};

// The distances from the decimal position of the separators a mask prints
// in front of `integer` integer digits, in mask order.
size_t expected_separators(const lnxnf* nf, int integer, int* distance) {
  size_t n = 0;
  for (size_t i = 0; i < LNXNF_GROUPS && nf->lnxnfgps[i] != 0; ++i) {
    const int d = nf->lnxnflhd - (nf->lnxnfgps[i] & ~LNXNF_GROUP_G);
    if (d < integer) distance[n++] = d;
  }
  return n;
}

bool parse(reader& r, const lnxnf* nf, lnxnum_t* out, uint32_t* outl) {
  const uint32_t flags = nf->lnxnfflg;
  const uint8_t* alpha = r.alpha;
  // The currency text of the mask.
  uint8_t currency[kCurrencyMax] = {};
  size_t currency_len = 0;
  if (flags & (LNXNF_CUR_FIRST | LNXNF_CUR_LAST | LNXNF_CUR_MIDDLE)) {
    if (flags & LNXNF_ISO) {
      lxhlinfo(r.h, LXCRNCYSTR, reinterpret_cast<char*>(currency), sizeof currency, r.glo);
      if (r.glo->lxgloerr != 0) return false;
      currency_len = strlen(reinterpret_cast<char*>(currency));
    } else {
      currency_len = strnlen(reinterpret_cast<const char*>(r.h->lxhnducu), sizeof r.h->lxhnducu);
      memcpy(currency, r.h->lxhnducu, currency_len);
    }
  }
  while (r.take_char(LNXQA_BLANK)) {
  }
  rebuilt text;
  bool negative = false;
  bool opened = false;
  if (flags & LNXNF_S_FIRST) {
    if (r.take_char(LNXQA_MINUS)) {
      negative = true;
    } else if (!r.take_char(LNXQA_PLUS)) {
      return false;
    }
  } else if (flags & LNXNF_PR) {
    negative = opened = r.take_char(kLess);
  } else if (flags & LNXNF_PT) {
    negative = opened = r.take_char(kOpen);
  } else if (!(flags & (LNXNF_MI | LNXNF_S_LAST))) {
    negative = r.take_char(LNXQA_MINUS);
  }
  if ((flags & LNXNF_DOLLAR) && !r.take_char(kDollar)) return false;
  if ((flags & LNXNF_CUR_FIRST) && !r.take_text(currency, currency_len)) return false;

  // The digits, the separators among them and the decimal character.
  const bool has_groups = nf->lnxnfgps[0] != 0;
  const uint8_t group = (nf->lnxnfgps[0] & LNXNF_GROUP_G) ? r.h->lxhndgrp : alpha[LNXQA_COMMA];
  const bool printed_decimal = !(flags & LNXNF_NO_DECIMAL);
  const uint8_t decimal = (flags & LNXNF_PERIOD) ? alpha[LNXQA_PERIOD] : r.h->lxhnddec;
  const size_t digits_at = text.n;
  int integer = 0, fraction = 0, last = -1;
  int separators[LNXNF_GROUPS];
  size_t nseps = 0;
  bool point = false;
  for (;;) {
    const int d = r.digit();
    if (d >= 0) {
      text.push(alpha[LNXQA_ZERO + d]);
      ++(point ? fraction : integer);
      last = d;
      ++r.p;
    } else if (!point && has_groups && r.is(group)) {
      if (nseps == LNXNF_GROUPS) return false;
      separators[nseps++] = integer;
      ++r.p;
    } else if (!point && printed_decimal &&
               ((flags & LNXNF_CUR_MIDDLE) ? r.take_text(currency, currency_len)
                                           : r.take(decimal))) {
      text.push(lnxqLanguageDecimal(r.h, r.glo));
      point = true;
    } else {
      break;
    }
  }
  // Without a printed decimal character the last fraction positions of a
  // "V" mask hold the fraction.
  if (!printed_decimal && nf->lnxnfrhd > 0) {
    if (integer < nf->lnxnfrhd || text.n >= sizeof text.t) return false;
    integer -= nf->lnxnfrhd;
    fraction = nf->lnxnfrhd;
    // Separators count from the left, which has not moved.
    memmove(text.t + digits_at + integer + 1, text.t + digits_at + integer,
            static_cast<size_t>(fraction));
    text.t[digits_at + integer] = lnxqLanguageDecimal(r.h, r.glo);
    ++text.n;
  }
  if (integer + fraction == 0) return false;
  if (integer < nf->lnxnfzld || integer > nf->lnxnflhd) return false;
  if (fraction > nf->lnxnfrhd) return false;
  int expected[LNXNF_GROUPS];
  const size_t nexpected = expected_separators(nf, integer, expected);
  if (nexpected != nseps) return false;
  for (size_t i = 0; i < nseps; ++i) {
    if (integer - separators[i] != expected[i]) return false;
  }
  if ((flags & LNXNF_EEEE) && (r.is(alpha[LNXQA_UPPER_E]) || r.is(alpha[LNXQA_LOWER_E]))) {
    ++r.p;
    text.push(alpha[LNXQA_UPPER_E]);
    if (r.is(alpha[LNXQA_PLUS]) || r.is(alpha[LNXQA_MINUS])) text.push(*r.p++);
    if (r.digit() < 0) return false;
    while (r.digit() >= 0) text.push(*r.p++);
  }

  if ((flags & LNXNF_CUR_LAST) && !r.take_text(currency, currency_len)) return false;
  if (flags & LNXNF_S_LAST) {
    if (r.take_char(LNXQA_MINUS)) {
      negative = true;
    } else if (!r.take_char(LNXQA_PLUS)) {
      return false;
    }
  } else if (flags & LNXNF_MI) {
    if (r.p < r.end) negative = *r.p++ == alpha[LNXQA_MINUS];
  } else if (flags & (LNXNF_PR | LNXNF_PT)) {
    // The closing bracket, or the blank a padded positive number ends with.
    if (opened) {
      r.take_char((flags & LNXNF_PR) ? kGreater : kClose);
    } else if (flags & LNXNF_PAD) {
      r.take_char(LNXQA_BLANK);
    }
  }
  if (r.p != r.end) return false;
  if ((flags & LNXNF_FIVE) && (nf->lnxnfrhd == 0 || fraction == nf->lnxnfrhd) && last != 0 &&
      last != 5) {
    return false;
  }
  if (text.full) return false;
  // The sign goes in front of the rebuilt text.
  uint8_t plain[kTextMax + 1];
  size_t n = 0;
  if (negative) plain[n++] = alpha[LNXQA_MINUS];
  memcpy(plain + n, text.t, text.n);
  n += text.n;
  int32_t consumed = 0;
  lnxcpn(plain, n, out, outl, 0, 0, 0, 0, &consumed, r.h);
  return consumed == static_cast<int32_t>(n);
}

bool all_blank(const uint8_t* text, size_t length, const uint8_t* alpha) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] != alpha[LNXQA_BLANK]) return false;
  }
  return true;
}

void no_number(lnxnum_t* out, uint32_t* outl) {
  if (outl) {
    *outl = 0;
  } else {
    out[0] = 0;
  }
}

}  // namespace

extern "C" int lnxfcn(const uint8_t* text, size_t length, const lnxnf* nf, lnxnum_t* out,
                      uint32_t* outl, const lxhnd* h) {
  const uint32_t flags = nf->lnxnfflg;
  if (!h || !(flags & LNXNF_VALID) || (flags & (LNXNF_DATE | LNXNF_RN))) {
    no_number(out, outl);
    return 0;
  }
  lnxmenv env;
  if (!lnxm_open(&env, h)) {
    no_number(out, outl);
    return 0;
  }
  const uint8_t* alpha = lnxqLanguageAlphabet(h, &env.glo);
  bool ok = false;
  if ((flags & LNXNF_BLANK_ZERO) && length == nf->lnxnfsiz && all_blank(text, length, alpha)) {
    lnxcpn(&alpha[LNXQA_ZERO], 1, out, outl, 0, 0, 0, 0, nullptr, h);
    ok = true;
  } else {
    reader r{text, text + length, alpha, h, &env.glo};
    ok = parse(r, nf, out, outl);
  }
  lnxm_close(&env);
  if (!ok) {
    no_number(out, outl);
    return 0;
  }
  return static_cast<int>(length);
}
