// Host integers, floating-point values and numbers with a length byte, on
// the wire as database numbers (element 2, carried by the routine
// negotiation chose for it, normally the byte string).
//
// ttci2n: signed (3) or unsigned (68) integers of 1, 2, 4 or 8 bytes, turned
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

// A host integer as a sign and a magnitude, so that every value of 8
// bytes, signed or not, has one.
struct host_integer {
  bool negative;
  uint64_t magnitude;
};

// Reads a host integer of 1, 2, 4 or 8 bytes (a program's int64_t binds
// as an integer of its length); false for another length.
bool load_integer(const uint8_t *p, int32_t length, bool is_signed, host_integer *v) {
  int64_t s = 0;
  uint64_t u = 0;
  switch (length) {
    case 1: {
      uint8_t b;
      memcpy(&b, p, 1);
      s = static_cast<int8_t>(b);
      u = b;
      break;
    }
    case 2: {
      uint16_t h;
      memcpy(&h, p, 2);
      s = static_cast<int16_t>(h);
      u = h;
      break;
    }
    case 4: {
      uint32_t w;
      memcpy(&w, p, 4);
      s = static_cast<int32_t>(w);
      u = w;
      break;
    }
    case 8:
      memcpy(&u, p, 8);
      s = static_cast<int64_t>(u);
      break;
    default:
      return false;
  }
  v->negative = is_signed && s < 0;
  // The magnitude of a negative value, INT64_MIN's included, in unsigned
  // arithmetic.
  v->magnitude = !is_signed ? u : v->negative ? 0 - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
  return true;
}

// Stores v in 1, 2, 4 or 8 bytes: 0, 1455 when it does not fit, 1460 for
// another length.
int32_t store_integer(uint8_t *p, int32_t length, bool is_signed, host_integer v) {
  if (length != 1 && length != 2 && length != 4 && length != 8) return TTC_ERR_HOSTLEN;
  const unsigned bits = static_cast<unsigned>(length) * 8;
  const uint64_t umax = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  const uint64_t pos_max = is_signed ? umax >> 1 : umax;
  const uint64_t neg_max = is_signed ? (umax >> 1) + 1 : 0;
  if (v.negative ? v.magnitude > neg_max : v.magnitude > pos_max) return TTC_ERR_INTFIT;
  const uint64_t u = v.negative ? 0 - v.magnitude : v.magnitude;
  if (length == 1) {
    const uint8_t b = static_cast<uint8_t>(u);
    memcpy(p, &b, 1);
  } else if (length == 2) {
    const uint16_t h = static_cast<uint16_t>(u);
    memcpy(p, &h, 2);
  } else if (length == 4) {
    const uint32_t w = static_cast<uint32_t>(u);
    memcpy(p, &w, 4);
  } else {
    memcpy(p, &u, 8);
  }
  return 0;
}

// The integer part of a received number: 0, or 1455 when it passes 64
// bits unsigned (the widths below that are checked when it is stored).
int32_t integer_part(const ttcnparts &n, uint64_t *out) {
  uint64_t v = 0;
  for (int32_t i = 0; i < n.exponent; ++i) {
    const uint32_t d = ttcndigit(n, static_cast<uint32_t>(i));
    if (v > UINT64_MAX / 100 || v * 100 > UINT64_MAX - d) return TTC_ERR_INTFIT;
    v = v * 100 + d;
  }
  *out = v;
  return 0;
}

int32_t i2n_send(hstdef *hst, uint8_t *value, int32_t length, uint8_t type, int32_t *lind) {
  host_integer v{};
  if (!load_integer(value, length, type == 3, &v)) return TTC_ERR_HOSTLEN;
  uint64_t m = v.magnitude;
  // Base-100 digits from the least significant end (ten for 64 bits).
  uint8_t rev[10];
  uint32_t n = 0;
  while (m != 0) {
    rev[n++] = static_cast<uint8_t>(m % 100);
    m /= 100;
  }
  uint8_t digits[10];
  for (uint32_t i = 0; i < n; ++i) digits[i] = rev[n - 1 - i];
  uint8_t num[TTC_NUM_BUILD];
  const uint32_t len = ttcnbuild(v.negative, static_cast<int32_t>(n), digits, n, num);
  return ttcmove(hst, num, static_cast<int32_t>(len), TTC_T_NUM, TTC_SEND, lind);
}

int32_t i2n_store(const uint8_t *num, uint32_t len, uint8_t *value, int32_t length, uint8_t type) {
  if (length != 1 && length != 2 && length != 4 && length != 8) return TTC_ERR_HOSTLEN;
  ttcnparts n;
  ttcnsplit(num, len, &n);
  if (n.negative && type == 68) return TTC_ERR_INTFIT;
  uint64_t v = 0;
  if (const int32_t e = integer_part(n, &v)) return e;
  // Truncated toward zero: a negative fraction is 0.
  return store_integer(value, length, type == 3, host_integer{n.negative && v != 0, v});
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
