// Decimal host forms on the wire as database numbers: packed decimal (7),
// the display texts of the number library (152, 153, 154, 172) and the sign
// followed by decimal digits (91).
//
// Packed decimal and sign-and-digits text hold a pure fraction: their digits
// are the decimal digits after the point (the scale is applied elsewhere),
// so a received number of 1 or more is refused. The display texts go
// through the number library's display conversions with the connection's
// current language.
#include <string.h>

#include "datatypes/numbers/number_convert.h"
#include "nls/handles/language_environment.h"
#include "twotask/conversion/number_forms.h"

namespace {

// Largest packed value, and the most base-100 digits of a sign-and-digits
// text (one more counted for a negative value).
constexpr int32_t PACKED_MAX = 23;
constexpr uint32_t TEXT_DIGITS_MAX = 23;

bool display_type(uint8_t type) {
  return type == 152 || type == 153 || type == 154 || type == 172;
}

// The display descriptor of a display element type: its sign convention
// and scale.
LnxCobolDisp display_of(uint8_t *text, int32_t length, uint8_t type) {
  LnxCobolDisp d{};
  d.LnxCobolDispNumBuf = text;
  d.LnxCobolDispBufLen = static_cast<uint32_t>(length);
  d.LnxCobolDispScale = length;
  switch (type) {
    case 152:
      d.LnxCobolDispType = LNXQ_DISP_TRAILING_SEPARATE;
      d.LnxCobolDispScale = length - 1;
      break;
    case 153: d.LnxCobolDispType = LNXQ_DISP_UNSIGNED; break;
    case 154: d.LnxCobolDispType = LNXQ_DISP_TRAILING_OVERPUNCH; break;
    default: d.LnxCobolDispType = LNXQ_DISP_LEADING_OVERPUNCH; break;
  }
  return d;
}

// The connection's current language, or null (the library's common digits).
const lxhnd *current_language(hstdef *hst, lxhnd *h) {
  lxglo *glo = ttcglo(hst);
  return glo != nullptr ? lxhcurrlangid(h, glo) : nullptr;
}

// Builds the number of a packed value into the frame.
int32_t packed_build(const uint8_t *value, int32_t b, ttcdfrm *fr) {
  if (b > PACKED_MAX) return TTC_ERR_DIGITS;
  uint8_t bytes[PACKED_MAX];
  memcpy(bytes, value, static_cast<size_t>(b));
  const uint8_t sign = bytes[b - 1] & 0x0F;
  if (sign <= 9) return TTC_ERR_SIGN;
  bytes[b - 1] &= 0xF0;
  uint8_t digits[PACKED_MAX];
  for (int32_t i = 0; i < b; ++i) {
    const uint8_t hi = bytes[i] >> 4, lo = bytes[i] & 0x0F;
    if (hi > 9 || lo > 9) return TTC_ERR_PACKEDDIGIT;
    digits[i] = static_cast<uint8_t>(10 * hi + lo);
  }
  uint8_t num[TTC_NUM_BUILD];
  const uint32_t len =
      ttcnbuild(sign == 11 || sign == 13, 0, digits, static_cast<uint32_t>(b), num);
  // 23 digits of a negative value need 25 bytes: more than the work area.
  if (len > sizeof fr->work) return TTC_ERR_DIGITS;
  memcpy(fr->work, num, len);
  fr->len = static_cast<uint8_t>(len);
  return 0;
}

int32_t display_build(hstdef *hst, uint8_t *value, int32_t length, uint8_t type, ttcdfrm *fr) {
  const LnxCobolDisp d = display_of(value, length, type);
  lxhnd h;
  uint8_t num[LNXQ_BUFLEN + 10];
  uint32_t len = 0;
  if (lnxdisp2num(&d, num, &len, current_language(hst, &h), ttcglo(hst)) != 0 || len == 0 ||
      len > sizeof fr->work)
    return TTC_ERR_DISPIN;
  memcpy(fr->work, num, len);
  fr->len = static_cast<uint8_t>(len);
  return 0;
}

// Writes a received number as packed decimal of b bytes.
int32_t packed_store(const uint8_t *num, uint32_t len, uint8_t *value, int32_t b) {
  // Without a byte there is no place for the sign.
  if (b < 1) return TTC_ERR_SHORTHOST;
  ttcnparts n;
  ttcnsplit(num, len, &n);
  if (n.exponent > 0) return TTC_ERR_FRACTION;
  memset(value, 0, static_cast<size_t>(b));
  const int32_t k = -n.exponent;
  int32_t pos = k;
  for (uint32_t i = 0; i < n.count && pos < b; ++i, ++pos) {
    const uint8_t d = n.digits[i];
    value[pos] = static_cast<uint8_t>((d / 10) << 4 | (d % 10));
  }
  // The sign takes the low half of the last byte; a value left without a
  // digit is positive.
  value[b - 1] &= 0xF0;
  bool any = false;
  for (int32_t i = 0; i < b && !any; ++i) any = value[i] != 0;
  value[b - 1] |= n.negative && any ? 13 : 12;
  return 0;
}

int32_t display_store(hstdef *hst, const uint8_t *num, uint32_t len, uint8_t *value,
                      int32_t length, uint8_t type) {
  const LnxCobolDisp d = display_of(value, length, type);
  lxhnd h;
  switch (lnxn2disp(num, len, &d, current_language(hst, &h), ttcglo(hst))) {
    case 0: return 0;
    case -13: return TTC_ERR_DISPFIT;
    case -10: return TTC_ERR_DISPINF;
    case -4: return TTC_ERR_DISPSIGN;
    default: return TTC_ERR_DISPOUT;
  }
}

// Builds the number of a sign-and-digits text of a characters.
int32_t text_build(const uint8_t *text, int32_t a, uint8_t *num, uint32_t *len) {
  if (text[0] != '+' && text[0] != '-') return TTC_ERR_SIGN;
  const bool negative = text[0] == '-';
  const uint32_t pairs = static_cast<uint32_t>(a + 1) / 2;
  if (pairs + (negative ? 1 : 0) > TEXT_DIGITS_MAX) return TTC_ERR_DIGITS;
  // The sign's place reads as '0' and a '0' follows the text; pairs are
  // taken from the end, so an even count of host digits gains a leading 0.
  uint8_t chars[2 * TEXT_DIGITS_MAX + 2];
  chars[0] = '0';
  memcpy(chars + 1, text + 1, static_cast<size_t>(a - 1));
  chars[a] = '0';
  const uint32_t total = static_cast<uint32_t>(a) + 1;
  uint8_t digits[TEXT_DIGITS_MAX];
  for (uint32_t j = 0; j < pairs; ++j) {
    const uint32_t at = total - 2 * (pairs - j);
    const int v = 10 * (chars[at] - '0') + (chars[at + 1] - '0');
    digits[j] = static_cast<uint8_t>(v);
  }
  *len = ttcnbuild(negative, 0, digits, pairs, num);
  return 0;
}

int32_t text_store(const uint8_t *num, uint32_t len, uint8_t *text, int32_t a) {
  // Without a character there is no place for the sign.
  if (a < 1) return TTC_ERR_SHORTHOST;
  ttcnparts n;
  ttcnsplit(num, len, &n);
  if (n.exponent > 0) return TTC_ERR_FRACTION;
  text[0] = n.negative ? '-' : '+';
  int32_t o = 2 * -n.exponent - (a % 2 != 0 ? 1 : 0);
  int32_t pos = 1;
  if (o > 0) {
    const int32_t zeros = o < a - 1 ? o : a - 1;
    memset(text + pos, '0', static_cast<size_t>(zeros));
    pos += zeros;
  }
  // Decimal digit k of the number: tens first.
  uint32_t k = o < 0 ? static_cast<uint32_t>(-o) : 0;
  for (; pos < a; ++pos, ++k) {
    const uint32_t d = ttcndigit(n, k / 2);
    text[pos] = static_cast<uint8_t>('0' + (k % 2 == 0 ? d / 10 : d % 10));
  }
  return 0;
}

}  // namespace

extern "C" int32_t ttcp2n(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  if (type != 7 && !display_type(type)) return TTC_ERR_UNSUPPORTED;
  uint8_t *bytes = static_cast<uint8_t *>(value);
  switch (mode) {
    case TTC_DESCRIBE:
      if (lind != nullptr && length > 0) length = 22;
      return ttcndesc(hst, value, length, lind);
    case TTC_SEND: {
      int32_t e = 0;
      if (ttcnsendfirst(hst, value, length, lind, &e)) return e;
      return ttcnsend<ttcdfrm>(hst, lind, [&](ttcdfrm *fr) {
        return type == 7 ? packed_build(bytes, length, fr)
                         : display_build(hst, bytes, length, type, fr);
      });
    }
    case TTC_RECEIVE:
      if (type == 7 && length > PACKED_MAX) return TTC_ERR_DIGITS;
      return ttcnreceive<ttcdfrm>(hst, length, lind, [&](const uint8_t *num, uint32_t len) {
        return type == 7 ? packed_store(num, len, bytes, length)
                         : display_store(hst, num, len, bytes, length, type);
      });
    default:
      return TTC_ERR_MODE;
  }
}

extern "C" int32_t ttcd2n(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  if (type != 91) return TTC_ERR_UNSUPPORTED;
  uint8_t *text = static_cast<uint8_t *>(value);
  switch (mode) {
    case TTC_DESCRIBE:
      if (lind != nullptr && length > 0) length = 22;
      return ttcndesc(hst, value, length, lind);
    case TTC_SEND: {
      int32_t e = 0;
      if (ttcnsendfirst(hst, value, length, lind, &e)) return e;
      uint8_t num[TTC_NUM_BUILD];
      uint32_t len = 0;
      if ((e = text_build(text, length, num, &len)) != 0) return e;
      return ttcmove(hst, num, static_cast<int32_t>(len), TTC_T_NUM, TTC_SEND, lind);
    }
    case TTC_RECEIVE:
      return ttcnreceive<ttcdfrm>(hst, length, lind, [&](const uint8_t *num, uint32_t len) {
        return text_store(num, len, text, length);
      });
    default:
      return TTC_ERR_MODE;
  }
}
