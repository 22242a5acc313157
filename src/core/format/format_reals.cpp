// The real conversions of the format engine ("f", "e", "g"): the double is
// made a database number of 15 significant digits and printed through a
// number format the engine fills from the directive, so that the decimal
// character is the handle's.
#include <cstring>

#include "core/format/formatter.h"
#include "core/format/formatter_internal.h"
#include "datatypes/numbers/number_convert.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_mask.h"
#include "nls/text/handle_text.h"

namespace {

// What the conversion reads from the number: its decimal exponent and how
// many decimal digits stand before and after the point.
struct lsfshape {
  int intdigits;  // may be 0 or negative for a magnitude below 1
  int exponent;   // decimal exponent of the first digit
  int fraction;   // significant digits after the point
};

lsfshape lsfshapeof(const lnxnum_t *num, uint32_t len) {
  uint8_t un[24];
  lnxqgnm(un, sizeof un, num, len);
  int count = un[0];
  int e = un[1] - 65 + 1;  // base-100 digits before the point
  int first = un[2];
  int last = count > 0 ? un[1 + count] : 0;
  if (count == 0) {  // zero: one digit, one base-100 digit before the point
    count = 1;
    e = 1;
    first = last = 0;
  }
  lsfshape s{};
  s.intdigits = 2 * e - (first < 10 ? 1 : 0);
  s.exponent = s.intdigits - 1;
  s.fraction = 2 * (count - e) - (last % 10 == 0 ? 1 : 0);
  return s;
}

}  // namespace

int32_t lsf3pcon(lsfout *o, double value, const lsfdir &d, uint8_t letter, uint32_t *written) {
  *written = 0;
  lnxnum_t num[LNXQ_BUFLEN];
  uint32_t len = 0;
  lnxren(&value, sizeof value, num, &len);
  const bool negative = lnxsgn(num, len) < 0 || (len == 1 && num[0] == 0);
  const lsfshape s = lsfshapeof(num, len);

  int width = d.has_width() ? static_cast<int>(d.width()) : 0;
  int prec = d.has_prec() ? static_cast<int>(d.prec()) : 6;
  bool sci = letter == 'e';
  if (letter == 'g') {
    if (s.fraction <= 0) prec = 0;
    const int p = prec + (s.exponent > 0 ? s.exponent : 0) + 2;
    sci = !((s.exponent < p && s.fraction + 2 <= p) || s.exponent >= -4);
  }
  if ((d.flags & LSFF_ALT) != 0 && prec == 0) prec = 1;
  const bool signchar = (d.flags & (LSFF_PLUS | LSFF_BLANK)) != 0;
  int other = (negative || signchar) ? 1 : 0;
  if (sci) other += (s.exponent >= 100 || s.exponent <= -100) ? 5 : 4;
  if (prec > 0) other += 1 + prec;
  const int needed = sci || s.intdigits < 1 ? other + 1 : other + s.intdigits;
  if (width < needed) width = needed;
  // The number format's counts are bytes: a field wider than that cannot
  // be made.
  if (width > 255) return LSFEBFOV;

  lnxnf nf{};
  nf.lnxnfflg = LNXNF_VALID | (sci ? LNXNF_EEEE : 0) | (prec == 0 ? LNXNF_NO_DECIMAL : 0);
  nf.lnxnflhd = static_cast<uint8_t>(sci ? 1 : width - other);
  nf.lnxnfrhd = static_cast<uint8_t>(prec);
  nf.lnxnfztr = static_cast<uint8_t>(prec);
  nf.lnxnfsiz = static_cast<uint8_t>(width);
  int zld = (d.flags & LSFF_ZERO) != 0 && d.has_width() ? width - other : 1;
  nf.lnxnfzld = static_cast<uint8_t>(zld < 1 ? 1 : zld);

  uint8_t text[260];
  const int n = lnxnft(num, len, &nf, text, o->hnd);
  text[n > 0 ? n : 0] = '\0';
  if ((d.flags & LSFF_UPPER) == 0) lxhslwr(text, text, o->hnd, o->glo);
  const size_t tlen = std::strlen(reinterpret_cast<const char *>(text));

  const char *sign = !negative && (d.flags & LSFF_PLUS) != 0    ? "+"
                     : !negative && (d.flags & LSFF_BLANK) != 0 ? " "
                                                                : "";
  const int used = static_cast<int>(tlen) + (*sign != '\0' ? 1 : 0);
  const uint32_t pad = width > used ? static_cast<uint32_t>(width - used) : 0;
  const uint8_t blank = o->codes[LSFC_BLANK];
  if ((d.flags & LSFF_MINUS) == 0) lsf3pcpad(o, blank, pad, written);
  if (*sign != '\0' && !lsfputpart(o, sign, 1, written)) return LSFEBFOV;
  // The number's own text is already in the handle's character set.
  if (o->room < static_cast<int64_t>(tlen)) return LSFEBFOV;
  for (size_t i = 0; i < tlen; i++) {
    const uint32_t w = lxmpuc(&o->cur, text[i], o->glo);
    if (w == 0) return LSFEBFOV;
    o->room -= w;
    *written += w;
  }
  if ((d.flags & LSFF_MINUS) != 0) lsf3pcpad(o, blank, pad, written);
  return 0;
}
