// Host integers, floating-point values and numbers with a length byte, on
// the wire as database numbers (element 2, carried by the routine
// negotiation chose for it, normally the byte string).
//
// ttci2n: signed (3) or unsigned (68) integers of 1, 2 or 4 bytes, turned
// into base-100 digits here; received numbers are truncated toward zero.
// ttcf2n: floats and doubles through the number library (lnxren, lnxnur).
// ttcv2n: a length byte followed by the number's bytes, as they are.
#include <string.h>

#include "datatypes/numbers/number_convert.h"
#include "twotask/conversion/number_forms.h"

namespace {

// Smallest normal float and largest float, as doubles.
constexpr double FLOAT_MIN = 1.1754943508222875e-38;
constexpr double FLOAT_MAX = 3.4028234663852886e+38;

bool integer_type(uint8_t type) { return type == 3 || type == 68; }

// Reads a host integer of 1, 2 or 4 bytes; false for another length.
bool load_integer(const uint8_t *p, int32_t length, bool is_signed, int64_t *v) {
  switch (length) {
    case 1: {
      uint8_t u;
      memcpy(&u, p, 1);
      *v = is_signed ? static_cast<int8_t>(u) : u;
      return true;
    }
    case 2: {
      uint16_t u;
      memcpy(&u, p, 2);
      *v = is_signed ? static_cast<int16_t>(u) : u;
      return true;
    }
    case 4: {
      uint32_t u;
      memcpy(&u, p, 4);
      *v = is_signed ? static_cast<int32_t>(u) : static_cast<int64_t>(u);
      return true;
    }
    default:
      return false;
  }
}

// Stores v in 1, 2 or 4 bytes: 0, 1455 when it does not fit, 1460 for
// another length.
int32_t store_integer(uint8_t *p, int32_t length, bool is_signed, int64_t v) {
  int64_t lo = 0, hi = 0;
  switch (length) {
    case 1: lo = is_signed ? INT8_MIN : 0; hi = is_signed ? INT8_MAX : UINT8_MAX; break;
    case 2: lo = is_signed ? INT16_MIN : 0; hi = is_signed ? INT16_MAX : UINT16_MAX; break;
    case 4: lo = is_signed ? INT32_MIN : 0; hi = is_signed ? INT32_MAX : UINT32_MAX; break;
    default: return TTC_ERR_HOSTLEN;
  }
  if (v < lo || v > hi) return TTC_ERR_INTFIT;
  const uint32_t u = static_cast<uint32_t>(v);
  if (length == 1) {
    const uint8_t b = static_cast<uint8_t>(u);
    memcpy(p, &b, 1);
  } else if (length == 2) {
    const uint16_t h = static_cast<uint16_t>(u);
    memcpy(p, &h, 2);
  } else {
    memcpy(p, &u, 4);
  }
  return 0;
}

// The integer part of a received number, by the rule that keeps every step
// within 32 bits unsigned: 0, or 1455 when it does not fit.
int32_t integer_part(const ttcnparts &n, uint64_t *out) {
  uint64_t v = 0;
  const int32_t e = n.exponent;
  int32_t i = 0;
  for (; i < e && i < 4; ++i) v = v * 100 + ttcndigit(n, static_cast<uint32_t>(i));
  for (; i < e; ++i) {
    if (v > 42949672u) return TTC_ERR_INTFIT;
    v *= 100;
    const uint32_t d = ttcndigit(n, static_cast<uint32_t>(i));
    if (v == 4294967200u && d > 95) return TTC_ERR_INTFIT;
    v += d;
  }
  *out = v;
  return 0;
}

int32_t i2n_send(hstdef *hst, uint8_t *value, int32_t length, uint8_t type, int32_t *lind) {
  int64_t v = 0;
  if (!load_integer(value, length, type == 3, &v)) return TTC_ERR_HOSTLEN;
  const bool negative = v < 0;
  uint64_t m = negative ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
  // Base-100 digits from the least significant end.
  uint8_t rev[8];
  uint32_t n = 0;
  while (m != 0) {
    rev[n++] = static_cast<uint8_t>(m % 100);
    m /= 100;
  }
  uint8_t digits[8];
  for (uint32_t i = 0; i < n; ++i) digits[i] = rev[n - 1 - i];
  uint8_t num[TTC_NUM_BUILD];
  const uint32_t len = ttcnbuild(negative, static_cast<int32_t>(n), digits, n, num);
  return ttcmove(hst, num, static_cast<int32_t>(len), TTC_T_NUM, TTC_SEND, lind);
}

int32_t i2n_store(const uint8_t *num, uint32_t len, uint8_t *value, int32_t length, uint8_t type) {
  if (length != 1 && length != 2 && length != 4) return TTC_ERR_HOSTLEN;
  ttcnparts n;
  ttcnsplit(num, len, &n);
  if (n.negative && type == 68) return TTC_ERR_INTFIT;
  uint64_t v = 0;
  if (const int32_t e = integer_part(n, &v)) return e;
  if (type == 3) {
    if (v > 2147483647u && !(v == 2147483648u && n.negative)) return TTC_ERR_INTFIT;
    const int64_t s = n.negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return store_integer(value, length, true, s);
  }
  return store_integer(value, length, false, static_cast<int64_t>(v));
}

int32_t f2n_store(const uint8_t *num, uint32_t len, uint8_t *value, int32_t length) {
  double d = 0;
  lnxnur(num, len, &d, sizeof d);
  if (length == 4) {
    const double a = d < 0 ? -d : d;
    if (d != 0 && !(a >= FLOAT_MIN && a <= FLOAT_MAX)) return TTC_ERR_FLOAT;
    const float f = static_cast<float>(d);
    memcpy(value, &f, sizeof f);
    return 0;
  }
  if (length == 8) {
    memcpy(value, &d, sizeof d);
    return 0;
  }
  return TTC_ERR_HOSTLEN;
}

// The number of a double into the frame: 0, 1426 for an infinite one.
int32_t f2n_build(const uint8_t *value, int32_t length, ttcnfrm *fr) {
  double d = 0;
  if (length == 4) {
    float f;
    memcpy(&f, value, sizeof f);
    d = f;
  } else if (length == 8) {
    memcpy(&d, value, sizeof d);
  } else {
    return TTC_ERR_HOSTLEN;
  }
  uint8_t num[LNXQ_BUFLEN + 10];
  uint32_t len = 0;
  lnxren(&d, sizeof d, num, &len);
  if (len == 0 || len > sizeof fr->work) return TTC_ERR_FLOAT;
  if ((len == 2 && num[0] == 0xFF && num[1] == 0x65) || (len == 1 && num[0] == 0x00))
    return TTC_ERR_FLOAT;
  memcpy(fr->work, num, len);
  fr->len = static_cast<uint8_t>(len);
  return 0;
}

}  // namespace

extern "C" int32_t ttci2n(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  if (!integer_type(type)) return TTC_ERR_UNSUPPORTED;
  uint8_t *bytes = static_cast<uint8_t *>(value);
  switch (mode) {
    case TTC_DESCRIBE: {
      if (lind != nullptr && length > 0) length = 22;
      const int32_t e = ttcndesc(hst, value, length, lind);
      if (e == 0 && lind != nullptr && *lind < 0) *lind = -4;
      return e;
    }
    case TTC_SEND: {
      int32_t e = 0;
      if (ttcnsendfirst(hst, value, length, lind, &e)) return e;
      return i2n_send(hst, bytes, length, type, lind);
    }
    case TTC_RECEIVE:
      return ttcnreceive<ttcnfrm>(hst, length, lind, [&](const uint8_t *num, uint32_t len) {
        return i2n_store(num, len, bytes, length, type);
      });
    default:
      return TTC_ERR_MODE;
  }
}

extern "C" int32_t ttcf2n(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  if (type != 4) return TTC_ERR_UNSUPPORTED;
  uint8_t *bytes = static_cast<uint8_t *>(value);
  switch (mode) {
    case TTC_DESCRIBE:
      if (lind != nullptr && length < 0) {
        *lind = -8;
        return 0;
      }
      if (lind != nullptr && length > 0) {
        if (length != 4 && length != 8) return TTC_ERR_UNSUPPORTED;
        length = 22;
      }
      return ttcndesc(hst, value, length, lind);
    case TTC_SEND: {
      int32_t e = 0;
      if (ttcnsendfirst(hst, value, length, lind, &e)) return e;
      // The number goes as a whole value.
      return ttcnsend<ttcnfrm>(hst, lind, [&](ttcnfrm *fr) {
        const int32_t b = f2n_build(bytes, length, fr);
        if (b == 0 && lind != nullptr) *lind = 0;
        return b;
      });
    }
    case TTC_RECEIVE:
      return ttcnreceive<ttcnfrm>(hst, length, lind, [&](const uint8_t *num, uint32_t len) {
        return f2n_store(num, len, bytes, length);
      });
    default:
      return TTC_ERR_MODE;
  }
}

extern "C" int32_t ttcv2n(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  if (type != 6) return TTC_ERR_UNSUPPORTED;
  uint8_t *bytes = static_cast<uint8_t *>(value);
  switch (mode) {
    case TTC_DESCRIBE:
      if (lind != nullptr && length > 0) {
        if (length == 1) return TTC_ERR_SHORTHOST;
        length -= 1;
      }
      return ttcndesc(hst, value, length, lind);
    case TTC_SEND: {
      if (length < 2) return TTC_ERR_SHORTHOST;
      int32_t e = 0;
      if (ttcnsendfirst(hst, value, length, lind, &e)) return e;
      if (bytes[0] > length - 1) return TTC_ERR_LENFIELD;
      return ttcmove(hst, bytes + 1, bytes[0], TTC_T_NUM, TTC_SEND, lind);
    }
    case TTC_RECEIVE: {
      if (lind == nullptr || *lind < 0) return TTC_ERR_WORD;
      if (length == 1) return TTC_ERR_SHORTHOST;
      if (length == 0) return ttcmove(hst, bytes, 0, TTC_T_NUM, TTC_RECEIVE, lind);
      const int32_t room = length - 1 > 255 ? 255 : length - 1;
      const int32_t e = ttcmove(hst, bytes + 1, room, TTC_T_NUM, TTC_RECEIVE, lind);
      if (e == TTC_ERR_NULL) *lind = 0;
      if (e != 0) return e;
      bytes[0] = static_cast<uint8_t>(*lind >= 0 ? *lind : room);
      return 0;
    }
    default:
      return TTC_ERR_MODE;
  }
}
