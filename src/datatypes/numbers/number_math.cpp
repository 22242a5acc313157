// Square root, logarithms, general powers and the random-number helper.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "datatypes/numbers/number_arith.h"
#include "datatypes/numbers/number_convert.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"

namespace {

constexpr int kRootPositions = 22;  // root digits computed before rounding

// Integer square root, truncated, of a value below 10^8.
int64_t isqrt(int64_t g) {
  int64_t r = static_cast<int64_t>(sqrt(static_cast<double>(g)));
  while (r * r > g) --r;
  while ((r + 1) * (r + 1) <= g) ++r;
  return r;
}

void put_special(bool zero, bool neg, lnxnum_t* out, uint32_t* outl) {
  lnxnum_t res[2];
  const size_t len = zero ? lnxqSetZero(res) : lnxqSetInf(res, neg);
  lnxqPut(res, len, out, outl);
}

}  // namespace

extern "C" {

void lnxsqr(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl) {
  const lnxqin in = lnxqInput(x, xl);
  if (lnxqIsNeg(in)) return put_special(false, true, out, outl);
  if (lnxqIsZero(in)) return put_special(true, false, out, outl);
  if (lnxqIsPosInf(in)) return put_special(false, false, out, outl);

  // The operand's digits, padded with zeros.
  int32_t words[LNXQ_WORDS];
  int32_t exponent;
  int32_t* first;
  int32_t* end;
  lnxqosb(in.p, in.len, words, &exponent, &first, &end);
  const int n = static_cast<int>(end - first);
  if (n == 0) return put_special(true, false, out, outl);  // only zero digits
  int64_t digit[2 * kRootPositions + 8] = {};
  for (int i = 0; i < n; ++i) digit[i] = first[i];

  // Leading group: the first digit (even exponent) or the first two (odd),
  // followed by two more; its truncated root gives the first two root digits.
  const bool odd = (exponent % 2) != 0;
  const int head = odd ? 4 : 3;
  int64_t group = 0;
  for (int i = 0; i < head; ++i) group = group * 100 + digit[i];
  const int64_t lead = isqrt(group);
  const int64_t divisor = 2 * lead;
  int64_t rem = group - lead * lead;

  // Later digits of the operand by position after the group; the products of
  // root digits are subtracted from them as the digits appear.
  int64_t pos[2 * kRootPositions + 2] = {};
  for (int j = 1; j + head - 1 < n; ++j) pos[j] = digit[j + head - 1];
  int64_t root[kRootPositions + 2] = {};
  root[1] = lead / 100;
  root[2] = lead % 100;
  int count = 2;
  for (int j = 1; count < kRootPositions; ++j) {
    bool rest_zero = rem == 0;
    for (int k = j; k <= 2 * kRootPositions && rest_zero; ++k) rest_zero = pos[k] == 0;
    if (rest_zero) break;
    rem = rem * 100 + pos[j];
    const int64_t r = rem / divisor;
    rem -= r * divisor;
    for (int a = 1; a < j; ++a) pos[a + j] -= 2 * root[2 + a] * r;
    pos[2 * j] -= r * r;
    root[2 + j] = r;
    ++count;
  }
  // Normalise from the end: digits above 99 carry, negative ones borrow.
  for (int k = count; k >= 1; --k) {
    int64_t c = root[k] >= 0 ? root[k] / 100 : -((99 - root[k]) / 100);
    root[k] -= c * 100;
    root[k - 1] += c;
  }
  int32_t packed[kRootPositions + 3];
  for (int k = 0; k <= count; ++k) packed[k + 1] = static_cast<int32_t>(root[k]);
  const int32_t root_exp = exponent >= 0 ? exponent / 2 : -((1 - exponent) / 2);
  lnxqsbo(out, outl, 1, root_exp + 1, packed + 1, packed + count + 2);
}

void lnxln(const lnxnum_t* x, size_t xl, lnxnum_t* out, uint32_t* outl) {
  const lnxqin in = lnxqInput(x, xl);
  if (lnxqIsPosInf(in)) return put_special(false, false, out, outl);
  if (lnxqIsZero(in) || lnxqIsNeg(in)) return put_special(false, true, out, outl);

  // x = m * 100^E with m in [1, 100).
  const int e = lnxqExponent(in);
  lnxqres m;
  memcpy(m.b, in.p, in.len);
  m.len = static_cast<uint32_t>(in.len);
  m.b[0] = 0xC1;

  // A first guess y0 = ln m in double precision, and z = m / e^y0 - 1.
  double md = 0;
  lnxnur(m.b, m.len, &md, 8);
  const double y0d = log(md);
  lnxqres y0;
  lnxren(&y0d, 8, y0.b, &y0.len);
  lnxqres z;
  lnxqtra(y0.b, y0.len, z.b, &z.len, LNXQEXP);
  lnxdiv(m.b, m.len, z.b, z.len, z.b, &z.len);
  lnxsub(z.b, z.len, lnxqpos1, 0, z.b, &z.len);

  // ln(1 + z) = z - z^2/2 + z^3/3 - ..., two terms per step.
  lnxqres sum = z;
  lnxqres p;
  lnxmul(z.b, z.len, z.b, z.len, p.b, &p.len);
  lnxqres t;
  for (int32_t k = 2; p.b[0] > 172; k += 2) {
    lnxqIDiv(p.b, p.len, k, t.b, &t.len);
    lnxsub(sum.b, sum.len, t.b, t.len, sum.b, &sum.len);
    lnxmul(p.b, p.len, z.b, z.len, p.b, &p.len);
    lnxqIDiv(p.b, p.len, k + 1, t.b, &t.len);
    lnxadd(sum.b, sum.len, t.b, t.len, sum.b, &sum.len);
    lnxmul(p.b, p.len, z.b, z.len, p.b, &p.len);
  }

  // 2E ln 10 + y0 + ln(1 + z).
  const int32_t twice_e = 2 * e;
  lnxmin(&twice_e, 4, LNXQ_SIGNED, t.b, &t.len);
  lnxmul(t.b, t.len, lnxqln10, 0, t.b, &t.len);
  lnxadd(t.b, t.len, y0.b, y0.len, t.b, &t.len);
  lnxadd(t.b, t.len, sum.b, sum.len, out, outl);
}

void lnxlog(const lnxnum_t* base, size_t basel, const lnxnum_t* x, size_t xl, lnxnum_t* out,
            uint32_t* outl) {
  const lnxqin b = lnxqInput(base, basel);
  const lnxqin a = lnxqInput(x, xl);
  double bd = 0;
  lnxnur(b.p, b.len, &bd, 8);
  if (!(bd > 0.0)) return put_special(false, true, out, outl);
  lnxqres lx;
  lnxln(a.p, a.len, lx.b, &lx.len);
  if (bd == 10.0) {
    lnxdiv(lx.b, lx.len, lnxqln10, 0, out, outl);
    return;
  }
  lnxqres lb;
  lnxln(b.p, b.len, lb.b, &lb.len);
  lnxdiv(lx.b, lx.len, lb.b, lb.len, out, outl);
}

void lnxbex(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
            uint32_t* outl) {
  const lnxqin a = lnxqInput(x, xl);
  const lnxqin b = lnxqInput(y, yl);
  if (lnxqIsZero(a)) {
    if (lnxqIsZero(b)) return lnxqPut(lnxqpos1 + 1, 2, out, outl);
    return put_special(true, false, out, outl);
  }
  lnxqres r;
  bool negate = false;
  if (lnxqIsNeg(a)) {
    if (lnxint(b.p, b.len) != 1) return put_special(false, true, out, outl);
    lnxqres rem;
    lnxmod(b.p, b.len, lnxqtwo, 0, rem.b, &rem.len);
    negate = !lnxqIsZero(lnxqView(rem));
    lnxabs(a.p, a.len, r.b, &r.len);
  } else {
    memcpy(r.b, a.p, a.len);
    r.len = static_cast<uint32_t>(a.len);
  }
  lnxln(r.b, r.len, r.b, &r.len);
  lnxmul(b.p, b.len, r.b, r.len, r.b, &r.len);
  lnxqtra(r.b, r.len, r.b, &r.len, LNXQEXP);
  if (negate) lnxneg(r.b, r.len, r.b, &r.len);
  lnxqPut(r.b, r.len, out, outl);
}

int slrandom(int32_t* seed) {
  static int32_t last_seed = 0;
  if (*seed != last_seed) {
    srand(static_cast<unsigned>(*seed));
    last_seed = *seed;
  }
  return rand();
}

}  // extern "C"
