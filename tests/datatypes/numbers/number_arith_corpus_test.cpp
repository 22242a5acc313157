// Addition, subtraction, multiplication and division against the table and
// base-10000 routines they replaced (number_table_arith.cpp), byte for byte,
// on a large seeded corpus: random operands over the whole exponent range,
// results that round on the 21st digit or carry through nines, cancellation,
// operands 19 to 22 places apart, exact quotients, one- and two-digit
// divisors, the special values, both input and output forms, outputs that
// overlap an input, and damaged numbers (digit bytes outside the encoding,
// zero digits at either end, no digits, bad length bytes).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "datatypes/numbers/number_arith.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/number_test_util.h"
#include "number_table_arith.h"

using numtest::hex_of;

namespace {

using BinaryOp = void (*)(const lnxnum_t*, size_t, const lnxnum_t*, size_t, lnxnum_t*, uint32_t*);

// A number as stored: exponent byte and digit bytes (len 1..21).
struct Stored {
  lnxnum_t b[LNXQ_MAXLEN];
  size_t len;
};

class Corpus {
 public:
  explicit Corpus(uint64_t seed) : rng_(seed) {}

  int below(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }

  // Encodes plain digits d[0..n) (first and last not zero for a well-formed
  // number) at exponent e with a sign.
  static Stored encode(bool neg, int e, const int* d, int n) {
    const numtest::Num num = numtest::encode(neg, e, d, n);
    Stored s{};
    std::memcpy(s.b, num.b, num.len);
    s.len = num.len;
    return s;
  }

  int exponent() {
    switch (below(6)) {
      case 0: return LNXQ_MINEXP + below(4);
      case 1: return LNXQ_MAXEXP - below(4);
      default: return LNXQ_MINEXP + below(LNXQ_MAXEXP - LNXQ_MINEXP + 1);
    }
  }

  int count() {
    switch (below(4)) {
      case 0: return LNXQ_MAXDIGITS;
      case 1: return 1 + below(3);
      default: return 1 + below(LNXQ_MAXDIGITS);
    }
  }

  // A digit leaning towards the values that decide rounding and carries.
  int digit() {
    switch (below(8)) {
      case 0: return 99;
      case 1: return 50;
      case 2: return 49;
      case 3: return 0;
      default: return below(100);
    }
  }

  // A well-formed finite non-zero number.
  Stored finite(bool neg, int e, int n) {
    int d[LNXQ_MAXDIGITS];
    const int style = below(6);
    for (int i = 0; i < n; ++i) d[i] = style == 0 ? 99 : digit();
    if (d[0] == 0) d[0] = 1 + below(99);
    if (d[n - 1] == 0) d[n - 1] = 1 + below(99);
    return encode(neg, e, d, n);
  }

  Stored special() {
    static const char* const kinds[] = {"80",    "FF 65", "00",    "80 02", "7F 64 66", "C1 02",
                                        "3E 64 66", "FF 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64",
                                        "00 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02"};
    const numtest::Num n = numtest::hex(kinds[below(sizeof kinds / sizeof kinds[0])]);
    Stored s{};
    std::memcpy(s.b, n.b, n.len);
    s.len = n.len;
    return s;
  }

  // Digit bytes outside the encoding, zero digits at either end, no digits.
  Stored damaged() {
    Stored s{};
    s.b[0] = static_cast<lnxnum_t>(below(256));
    s.len = 1 + static_cast<size_t>(below(LNXQ_MAXLEN));
    for (size_t i = 1; i < s.len; ++i) {
      switch (below(5)) {
        case 0: s.b[i] = static_cast<lnxnum_t>(below(256)); break;
        case 1: s.b[i] = static_cast<lnxnum_t>(below(4)); break;
        case 2: s.b[i] = static_cast<lnxnum_t>(99 + below(5)); break;
        default: s.b[i] = static_cast<lnxnum_t>(1 + below(101)); break;
      }
    }
    return s;
  }

  Stored any() {
    const int kind = below(20);
    if (kind == 0) return special();
    if (kind == 1) return damaged();
    return finite(chance(50), exponent(), count());
  }

  // A second operand close to x: the same digits changed from some place
  // on, shifted by up to 22 places, its negation, or x itself.
  Stored near(const Stored& x) {
    if (x.len < 2 || x.b[0] == 0x80 || (x.b[0] == 0xFF && x.b[1] == 101)) return any();
    const bool neg = (x.b[0] & 0x80) == 0;
    int d[LNXQ_MAXDIGITS];
    int n = 0;
    for (size_t i = 1; i < x.len && n < LNXQ_MAXDIGITS; ++i) {
      if (neg && x.b[i] == LNXQ_TERMINATOR) break;
      d[n++] = neg ? 101 - x.b[i] : x.b[i] - 1;
    }
    if (n == 0) return any();
    int e = neg ? 62 - x.b[0] : x.b[0] - 193;
    bool sign = neg;
    switch (below(5)) {
      case 0: {  // change the tail
        const int from = below(n);
        const int len = from + 1 + below(LNXQ_MAXDIGITS - from);
        for (int i = from; i < len; ++i) d[i] = digit();
        n = len;
        break;
      }
      case 1: e -= below(23); break;
      case 2: e += below(23); break;
      case 3: sign = !sign; break;
      default: break;
    }
    if (e > LNXQ_MAXEXP || e < LNXQ_MINEXP) return any();
    for (int i = 0; i < n; ++i) d[i] = d[i] < 0 ? 0 : (d[i] > 99 ? 99 : d[i]);
    if (d[0] == 0) d[0] = 1;
    while (n > 1 && d[n - 1] == 0) --n;
    if (chance(50)) sign = !sign;
    return encode(sign, e, d, n);
  }

  // One- and two-digit numbers, which the division treats apart.
  Stored short_number() {
    int d[2] = {1 + below(99), 1 + below(99)};
    return encode(chance(50), exponent(), d, 1 + below(2));
  }

  std::mt19937_64 rng_;
};

// The product y * z as the old routine rounds it.
Stored times(const Stored& y, const Stored& z) {
  Stored p{};
  uint32_t len;
  table_arith::mul(y.b, y.len, z.b, z.len, p.b, &len);
  p.len = len;
  return p;
}

// An input in one of the two forms, inside a 22-byte container whose bytes
// after the number are noise (a damaged length byte reads them).
struct Input {
  lnxnum_t buf[LNXQ_BUFLEN + 1];
  const lnxnum_t* p;
  size_t len;
};

void place(Corpus& c, const Stored& s, Input& in) {
  for (lnxnum_t& b : in.buf) b = static_cast<lnxnum_t>(c.below(256));
  if (c.chance(50)) {
    std::memcpy(in.buf, s.b, s.len);
    in.p = in.buf;
    in.len = s.len;
  } else {
    std::memcpy(in.buf + 1, s.b, s.len);
    in.buf[0] = static_cast<lnxnum_t>(s.len);
    if (c.chance(2)) in.buf[0] = static_cast<lnxnum_t>(c.chance(50) ? 0 : 22 + c.below(200));
    in.p = in.buf;
    in.len = 0;
  }
}

struct Outcome {
  lnxnum_t buf[LNXQ_BUFLEN + 1];
  uint32_t len;
};

// Runs op on copies of the inputs with the output in the given place:
// 0 a fresh buffer with a length, 1 a fresh buffer with a length byte,
// 2 over x, 3 over y (in the form the input has).
Outcome run(BinaryOp op, const Input& x, const Input& y, int where) {
  Input a = x;
  Input b = y;
  a.p = a.buf;
  b.p = b.buf;
  Outcome o;
  std::memset(o.buf, 0xAB, sizeof o.buf);
  o.len = 0xFFFFFFFF;
  switch (where) {
    case 0: op(a.p, a.len, b.p, b.len, o.buf, &o.len); break;
    case 1: op(a.p, a.len, b.p, b.len, o.buf, nullptr); break;
    case 2:
      op(a.p, a.len, b.p, b.len, a.buf, a.len != 0 ? &o.len : nullptr);
      std::memcpy(o.buf, a.buf, sizeof o.buf);
      break;
    default:
      op(a.p, a.len, b.p, b.len, b.buf, b.len != 0 ? &o.len : nullptr);
      std::memcpy(o.buf, b.buf, sizeof o.buf);
      break;
  }
  return o;
}

std::string show(const Input& in) {
  return in.len != 0 ? hex_of(in.p, in.len) : "[" + hex_of(in.p, LNXQ_BUFLEN) + "]";
}

struct Pair {
  const char* name;
  BinaryOp fast;
  BinaryOp reference;
};

const Pair kOps[] = {{"add", lnxadd, table_arith::add},
                     {"sub", lnxsub, table_arith::sub},
                     {"mul", lnxmul, table_arith::mul},
                     {"div", lnxdiv, table_arith::div}};

// Compares every operation (or only the one given) on one pair; returns
// false after the first few differences have been reported.
bool compare(Corpus& c, const Stored& sx, const Stored& sy, int& failures,
             const Pair* only = nullptr) {
  Input x;
  Input y;
  place(c, sx, x);
  place(c, sy, y);
  const int where = c.below(4);
  for (const Pair& op : kOps) {
    if (only != nullptr && &op != only) continue;
    const Outcome want = run(op.reference, x, y, where);
    const Outcome got = run(op.fast, x, y, where);
    if (want.len != got.len || std::memcmp(want.buf, got.buf, sizeof want.buf) != 0) {
      ADD_FAILURE() << op.name << " " << show(x) << " , " << show(y) << " (output " << where
                    << "): want " << hex_of(want.buf, sizeof want.buf) << " len " << want.len
                    << ", got " << hex_of(got.buf, sizeof got.buf) << " len " << got.len;
      if (++failures >= 10) return false;
    }
  }
  return true;
}

TEST(NumberArithCorpus, MatchesTheTableRoutinesByteForByte) {
  Corpus c(0x6d6f72766578);
  int failures = 0;
  for (int i = 0; i < 60000; ++i) {
    Stored x;
    Stored y;
    switch (c.below(6)) {
      case 0: {  // an exact quotient: x = y * z
        y = c.any();
        x = times(y, c.chance(50) ? c.short_number() : c.any());
        break;
      }
      case 1:
        x = c.any();
        y = c.short_number();
        break;
      case 2:
      case 3:
        x = c.any();
        y = c.near(x);
        break;
      default:
        x = c.any();
        y = c.any();
        break;
    }
    if (c.chance(50)) std::swap(x, y);
    if (!compare(c, x, y, failures)) break;
  }
  EXPECT_EQ(failures, 0);
}

// The cases the routines single out, each in every operand order.
TEST(NumberArithCorpus, EdgeCasesMatch) {
  const char* const values[] = {
      "80", "FF 65", "00", "80 02", "7F 64 66", "C1 02", "3E 64 66", "C1 33", "3E 34 66",
      // twenty digits of 99, at the largest and the smallest exponent
      "FF 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64",
      "00 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02",
      "80 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64 64",
      "7F 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02",
      // 1.01e-130 and 1e-128, 1e62 and 1e-63 (as 100^31 and 100^-32)
      "80 02 02", "81 02", "E0 02", "A1 0B",
      // 0.5e-38 (the 21st digit of 1) and 0.49e-38
      "AD 33", "AD 32", "52 33 66", "52 34 66",
      // damaged: zero digits at the ends, out-of-range bytes, no digits
      "C1 01 05", "C1 05 01", "C1 00 C8 FF", "3E FF 00 66", "C1", "3E", "3E 66", "C1 66",
      "00 01", "FF 01 65", "7F", "7F 66", "81 05 01", "82 01 05"};
  int failures = 0;
  Corpus c(7);
  for (const char* a : values) {
    for (const char* b : values) {
      const numtest::Num na = numtest::hex(a);
      const numtest::Num nb = numtest::hex(b);
      Stored x{};
      Stored y{};
      std::memcpy(x.b, na.b, na.len);
      x.len = na.len;
      std::memcpy(y.b, nb.b, nb.len);
      y.len = nb.len;
      if (!compare(c, x, y, failures)) break;
    }
  }
  EXPECT_EQ(failures, 0);
}

// Division alone on many more operands, weighted towards the quotients that
// decide whether an estimated quotient is settled right: exact quotients
// (the remainder ends at zero), quotients whose 21st digit is exactly 50
// (a dividend of 20 digits over 2, 4, 5, 8, 20, 25, ...), dividends one
// unit of the last place either side of the divisor or of a multiple of
// it, divisors of nines, and divisors of a few digits.
TEST(NumberArithCorpus, DivisionMatchesTheOldRoutineOnManyOperands) {
  Corpus c(0x646976696465);
  const Pair* div = &kOps[3];
  int failures = 0;
  auto digits_of = [](const Stored& s, int* d) {
    const bool neg = (s.b[0] & 0x80) == 0;
    int n = 0;
    for (size_t i = 1; i < s.len && n < LNXQ_MAXDIGITS; ++i) {
      if (neg && s.b[i] == LNXQ_TERMINATOR) break;
      d[n++] = neg ? 101 - s.b[i] : s.b[i] - 1;
    }
    return n;
  };
  auto digits = [&](int n) {
    int d[LNXQ_MAXDIGITS];
    for (int i = 0; i < n; ++i) d[i] = c.digit();
    if (d[0] == 0) d[0] = 1 + c.below(99);
    if (d[n - 1] == 0) d[n - 1] = 1 + c.below(99);
    return Corpus::encode(c.chance(50), c.below(40) - 20, d, n);
  };
  for (int i = 0; i < 300000; ++i) {
    Stored x;
    Stored y;
    switch (c.below(6)) {
      case 0: {  // exact: x = y * z with at most 20 digits in all
        const int ny = 1 + c.below(LNXQ_MAXDIGITS - 1);
        y = digits(ny);
        x = times(y, digits(1 + c.below(LNXQ_MAXDIGITS - ny)));
        break;
      }
      case 1: {  // a 21st digit of exactly 50 and others that end short
        static const char* const kSmall[] = {"C1 03", "C1 05", "C1 06", "C1 09", "C1 15",
                                             "C1 1A", "C1 29", "C1 33", "C1 51", "C2 02 33",
                                             "C1 02 33", "C1 03 33"};
        x = digits(LNXQ_MAXDIGITS);
        const numtest::Num n = numtest::hex(kSmall[c.below(sizeof kSmall / sizeof kSmall[0])]);
        std::memcpy(y.b, n.b, n.len);
        y.len = n.len;
        break;
      }
      case 2: {  // x one unit of the last place from y, or from a multiple of y
        y = digits(1 + c.below(LNXQ_MAXDIGITS));
        x = c.chance(50) ? y : times(y, digits(1 + c.below(3)));
        int d[LNXQ_MAXDIGITS];
        const int n = digits_of(x, d);
        const bool neg = (x.b[0] & 0x80) == 0;
        const int e = neg ? 62 - x.b[0] : x.b[0] - 193;
        for (int k = n; k < LNXQ_MAXDIGITS; ++k) d[k] = 0;
        int last = LNXQ_MAXDIGITS - 1;
        if (c.chance(50)) {
          while (last >= 0 && d[last] == 99) d[last--] = 0;
          if (last >= 0) ++d[last];
        } else {
          while (last >= 0 && d[last] == 0) d[last--] = 99;
          if (last >= 0) --d[last];
        }
        int m = LNXQ_MAXDIGITS;
        while (m > 1 && d[m - 1] == 0) --m;
        if (last < 0 || d[0] == 0) continue;
        x = Corpus::encode(neg, e, d, m);
        break;
      }
      case 3: {  // divisors of nines
        int d[LNXQ_MAXDIGITS];
        const int n = 1 + c.below(LNXQ_MAXDIGITS);
        for (int k = 0; k < n; ++k) d[k] = 99;
        if (c.chance(50)) d[n - 1] = 1 + c.below(99);
        y = Corpus::encode(c.chance(50), c.below(10), d, n);
        x = c.chance(50) ? digits(1 + c.below(LNXQ_MAXDIGITS)) : c.near(y);
        break;
      }
      case 4:
        x = digits(1 + c.below(LNXQ_MAXDIGITS));
        y = c.short_number();
        break;
      default:
        x = c.any();
        y = c.chance(50) ? c.near(x) : c.any();
        break;
    }
    if (!compare(c, x, y, failures, div)) break;
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
