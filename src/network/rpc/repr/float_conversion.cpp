// Floating-point values between the five kinds a peer may use: IEEE, VAX
// F/D, VAX F/G, IBM hexadecimal and the 15-bit-exponent kind. A value is
// assembled from its bytes by the source's byte-order table, taken apart
// into sign, exponent and a 64-bit mantissa (the value 0.M x 2^E, M
// normalised so that its top bit is set), and put together again in the
// destination kind with that kind's rounding, overflow and underflow rules,
// then stored by the destination's byte-order table.
//
// A value of the same kind whose size or byte order differs only has its
// bytes moved.
#include <stdint.h>
#include <string.h>

#include "network/rpc/repr/representation.h"

namespace {

// A value taken apart.
struct parts {
  bool negative;
  bool nan;
  bool infinite;
  bool zero;
  int32_t e;    // the binary exponent E of 0.M x 2^E
  uint64_t m;   // the mantissa, top bit set unless zero
};

const uint8_t *order_of(const ncrfid *r, int dbl) { return dbl ? r->double_order : r->float_order; }
uint32_t size_of(const ncrfid *r, int dbl) { return dbl ? r->double_size : r->float_size; }

// The value's bits by significance: byte i of the result is the stored byte
// of significance i (positions outside the stored value read as 0).
uint64_t assemble(const ncrfid *r, int dbl, const uint8_t *in) {
  const uint32_t size = size_of(r, dbl);
  const uint8_t *order = order_of(r, dbl);
  const uint32_t n = size < (dbl ? 8u : 4u) ? size : (dbl ? 8u : 4u);
  uint64_t v = 0;
  for (uint32_t i = 0; i < n && order != nullptr; ++i)
    if (order[i] < size) v |= static_cast<uint64_t>(in[order[i]]) << (8 * i);
  return v;
}

void store(const ncrfid *r, int dbl, uint64_t v, uint8_t *out) {
  const uint32_t size = size_of(r, dbl);
  const uint8_t *order = order_of(r, dbl);
  memset(out, 0, size);
  const uint32_t n = size < (dbl ? 8u : 4u) ? size : (dbl ? 8u : 4u);
  for (uint32_t i = 0; i < n && order != nullptr; ++i)
    if (order[i] < size) out[order[i]] = static_cast<uint8_t>(v >> (8 * i));
}

void normalise(parts *p) {
  if (p->m == 0) {
    p->zero = true;
    return;
  }
  while ((p->m & (1ull << 63)) == 0) {
    p->m <<= 1;
    --p->e;
  }
}

// v holds a float in its low 32 bits, or a double as high word : low word.
parts decompose(uint32_t kind, int dbl, uint64_t v) {
  parts p{};
  const uint32_t hi = dbl ? static_cast<uint32_t>(v >> 32) : static_cast<uint32_t>(v);
  p.negative = (hi & 0x80000000u) != 0;
  switch (kind) {
    case NCRF_FLT_IEEE: {
      const uint32_t ebits = dbl ? 11 : 8, fbits = dbl ? 52 : 23;
      const int32_t bias = dbl ? 1023 : 127;
      const uint64_t bits = dbl ? v : (v & 0xffffffffu);
      const uint32_t e = static_cast<uint32_t>(bits >> fbits) & ((1u << ebits) - 1);
      const uint64_t f = bits & ((1ull << fbits) - 1);
      if (e == (1u << ebits) - 1) {
        (f != 0 ? p.nan : p.infinite) = true;
        return p;
      }
      if (e == 0) {
        p.m = f << (64 - fbits);
        p.e = 1 - bias;
      } else {
        p.m = (f | (1ull << fbits)) << (63 - fbits);
        p.e = static_cast<int32_t>(e) - bias + 1;
      }
      break;
    }
    case NCRF_FLT_VAXD:
    case NCRF_FLT_VAXG: {
      // A float of both kinds has the F layout; doubles are D or G.
      const bool g = dbl && kind == NCRF_FLT_VAXG;
      const uint32_t ebits = g ? 11 : 8, fbits = dbl ? (g ? 52 : 55) : 23;
      const int32_t bias = g ? 1024 : 128;
      const uint64_t bits = dbl ? v : (v & 0xffffffffu);
      const uint32_t e = static_cast<uint32_t>(bits >> fbits) & ((1u << ebits) - 1);
      const uint64_t f = bits & ((1ull << fbits) - 1);
      if (e == 0) {
        if (p.negative) {
          p.nan = true;  // the reserved operand
          p.negative = false;
        } else {
          p.zero = true;
        }
        return p;
      }
      p.m = (f | (1ull << fbits)) << (63 - fbits);
      p.e = static_cast<int32_t>(e) - bias;
      break;
    }
    case NCRF_FLT_IBM: {
      const uint32_t e = (hi >> 24) & 0x7f;
      const uint64_t f = dbl ? (v & 0x00ffffffffffffffull) : (v & 0x00ffffffu);
      p.m = f << (dbl ? 8 : 40);
      p.e = 4 * (static_cast<int32_t>(e) - 64);
      break;
    }
    default: {  // the 15-bit-exponent kind
      const uint32_t e = (hi >> 16) & 0x7fff;
      const uint64_t f = dbl ? (v & 0x0000ffffffffffffull) : (v & 0xffffu);
      p.m = f << (dbl ? 16 : 48);
      p.e = static_cast<int32_t>(e) - 16384;
      break;
    }
  }
  normalise(&p);
  return p;
}

// Rounds m >> shift half up at the first dropped bit (shift 1 to 63).
uint64_t round_shift(uint64_t m, uint32_t shift) {
  const uint64_t kept = m >> shift;
  return kept + ((m >> (shift - 1)) & 1);
}

uint64_t sign_of(const parts &p, int dbl) {
  return p.negative ? (dbl ? 0x8000000000000000ull : 0x80000000ull) : 0;
}

uint64_t compose_ieee(const parts &p, int dbl) {
  const uint64_t sign = sign_of(p, dbl);
  if (p.nan) return dbl ? 0x7ff7ffffffffffffull : 0xffcfffffull;
  const uint32_t fbits = dbl ? 52 : 23;
  const uint64_t inf = dbl ? 0x7ff0000000000000ull : 0x7f800000ull;
  const int32_t emax = dbl ? 1024 : 128, emin = dbl ? -1022 : -126, etiny = dbl ? -1074 : -149;
  if (p.infinite || (!p.zero && p.e > emax)) return sign | inf;
  if (p.zero || p.e <= etiny) return sign;
  if (p.e <= emin) {
    // Denormal: the fraction is M shifted to the denormal position; a
    // carry out of it gives the smallest normal number, as it should.
    const uint32_t shift = static_cast<uint32_t>(64 - (p.e - etiny));
    return sign | round_shift(p.m, shift);
  }
  // The mantissa with its hidden bit, rounded; a carry moves into the
  // exponent (and at the top becomes infinity).
  uint64_t mant = round_shift(p.m, 63 - fbits);
  int64_t biased = p.e + (dbl ? 1022 : 126);
  if ((mant >> (fbits + 1)) != 0) {
    mant >>= 1;
    ++biased;
  }
  return sign | (static_cast<uint64_t>(biased) << fbits) | (mant & ((1ull << fbits) - 1));
}

uint64_t compose_vax(const parts &p, int dbl, bool g) {
  if (p.nan) return dbl ? 0x8000000000000000ull : 0x80000000ull;
  // A VAX zero carries no sign: with the sign it would be the reserved
  // operand, which faults where it is used.
  if (p.zero) return 0;
  const uint64_t sign = sign_of(p, dbl);
  const uint64_t largest = dbl ? 0x7fffffffffffffffull : 0x7fffffffull;
  const int32_t emax = g ? 1023 : 127, bias = g ? 1024 : 128;
  const uint32_t fbits = dbl ? (g ? 52 : 55) : 23;
  if (p.infinite || p.e > emax) return sign | largest;
  if (p.e <= -bias) return 0;  // underflow: an unsigned zero, as above
  uint64_t mant = round_shift(p.m, 63 - fbits);
  int64_t e = p.e + bias;
  if ((mant >> (fbits + 1)) != 0) {
    mant >>= 1;
    ++e;
    if (e > emax + bias) return sign | largest;
  }
  return sign | (static_cast<uint64_t>(e) << fbits) | (mant & ((1ull << fbits) - 1));
}

uint64_t compose_ibm(const parts &p, int dbl) {
  if (p.nan) return dbl ? 0x7f00000000000000ull : 0x7f000000ull;
  const uint64_t sign = sign_of(p, dbl);
  const uint64_t largest = dbl ? 0x7fffffffffffffffull : 0x7fffffffull;
  if (p.infinite || (!p.zero && p.e > 255)) return sign | largest;
  if (p.zero || p.e <= -257) return sign;
  const uint32_t width = dbl ? 56 : 24;
  uint64_t f = p.m >> (64 - width);
  // The exponent of 16 is the next multiple of 4 at or above E; the
  // fraction shifts right to it, rounded at the shift unless every kept bit
  // is a one (a carry would need one more hexadecimal digit).
  int32_t e4 = p.e >= 0 ? (p.e + 3) / 4 : -((-p.e) / 4);
  const uint32_t shift = static_cast<uint32_t>(e4 * 4 - p.e);
  if (shift != 0) {
    const uint64_t kept = f >> shift;
    const uint64_t ones = (1ull << (width - shift)) - 1;
    f = kept + (kept != ones ? ((f >> (shift - 1)) & 1) : 0);
  }
  const int32_t e = e4 + 64;
  if (e > 127) return sign | largest;
  if (e < 0) return sign;
  return sign | (static_cast<uint64_t>(e) << (width)) | f;
}

uint64_t compose_exp15(const parts &p, int dbl) {
  if (p.nan) return dbl ? 0x7fff400000000000ull : 0x00000060ull;
  const uint64_t sign = 0x8000000000000000ull;
  uint64_t v;
  if (p.infinite || (!p.zero && p.e > 16383)) {
    v = 0x7fffffffffffffffull;
  } else if (p.zero || p.e <= -16385) {
    v = 0;
  } else {
    // Exponent and 48 fraction bits, rounded at the first dropped bit. A
    // fraction that rounds up past all ones becomes 0.1 with the next
    // exponent (the kind has no hidden bit), saturating at the top.
    uint64_t f = round_shift(p.m, 16);
    int64_t e = p.e + 16384;
    if ((f >> 48) != 0) {
      f = 1ull << 47;
      ++e;
    }
    v = e > 0x7fff ? 0x7fffffffffffffffull : (static_cast<uint64_t>(e) << 48) | f;
  }
  if (p.negative) v |= sign;
  return dbl ? v : (v >> 32);
}

uint64_t compose(uint32_t kind, const parts &p, int dbl) {
  switch (kind) {
    case NCRF_FLT_IEEE: return compose_ieee(p, dbl);
    case NCRF_FLT_VAXD: return compose_vax(p, dbl, false);
    case NCRF_FLT_VAXG: return compose_vax(p, dbl, dbl != 0);
    case NCRF_FLT_IBM: return compose_ibm(p, dbl);
    default: return compose_exp15(p, dbl);
  }
}

bool known_kind(uint32_t kind) { return kind >= NCRF_FLT_IEEE && kind <= NCRF_FLT_EXP15; }

}  // namespace

extern "C" {

uint32_t ncrf_convert_float(const ncrfid *from, const ncrfid *to, int dbl, const uint8_t *in,
                            uint8_t *out) {
  const uint32_t fk = from->flags & NCRF_FLOAT_KIND, tk = to->flags & NCRF_FLOAT_KIND;
  if (!known_kind(fk) || !known_kind(tk)) return NCRF_E_FLOATKIND;
  const uint64_t v = assemble(from, dbl, in);
  if (fk == tk) {
    // Same kind: the bytes move, as many as the smaller size holds.
    store(to, dbl, v, out);
    return 0;
  }
  store(to, dbl, compose(tk, decompose(fk, dbl, v), dbl), out);
  return 0;
}

}  // extern "C"
