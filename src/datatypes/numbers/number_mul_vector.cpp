// Multiplication in 512-bit vector registers, on processors with AVX-512
// byte operations, byte permutes and 52-bit integer multiply-adds (BW, VL,
// VBMI and IFMA). Both operands' digit bytes are loaded under byte masks,
// interleaved four and four into one register by a byte permute and turned
// into base-10^8 limbs by two multiply-adds (digit pairs to 0..9999, pairs
// of pairs to 0..10^8 - 1): a limb of each operand in every 64-bit lane.
// The eight leading columns of the 5 x 5 limb product are made in the eight
// lanes, one multiply per limb of the second operand. Every column is split
// into its limb and its carry at once, the carries moved one lane up and
// added with half a unit of the 20th digit (the rounding), and that split
// made once more: the lanes then hold the rounded product's leading limbs,
// but for carries that run on through limbs of nines, which are taken lane
// by lane on a rare path. Divisions by 10^8 are multiplications by
// reciprocals in the multiply-add's 52-bit fixed point; so are the limbs'
// digits, all four at once, from the fractions of a limb over powers of
// 100. One byte permute lays the 20 digits kept behind the exponent byte
// (past a leading zero digit), and one masked store writes them.
//
// The word routine (number_muldiv.cpp) stays the routine of record: this
// path takes only clean operands (every digit byte inside its encoding, a
// non-zero first digit) and leaves every other case to it, and so the rare
// products whose rounding runs through twenty digits of 99 or whose leading
// limb grows a digit by its carries. Its results are the same byte for
// byte, which number_mul_vector_test.cpp checks against the word routine.
#include <stdint.h>

#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"
#include "datatypes/numbers/number_vector.h"
#include "datatypes/numbers/number_words.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#define LNXQ_MUL_VECTOR \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512ifma")))

namespace {

constexpr uint64_t kLimb = kLnxqLimb;

// ceil(2^78 / 10^8) = ceil(2^70 / 390625), below 2^52: for v below 2^51,
// the high half of the 52-bit product v * kReciprocal shifted right by 26
// is v / 10^8 (the rounding-up of the reciprocal adds less than v * 2^-78,
// which cannot reach the next integer).
constexpr uint64_t kReciprocal = 3022314549036573;
static_assert(kReciprocal < (uint64_t{1} << 52), "the reciprocal fits 52 bits");

// ceil(2^71 / 10^6): for a limb v, the high half of the 52-bit product
// v * kFirstDigit shifted right by 19 is v / 10^6, its first digit.
constexpr uint64_t kFirstDigit = 2361183241434823;
static_assert(kFirstDigit < (uint64_t{1} << 52), "the reciprocal fits 52 bits");

// ceil(2^52 / 100^k) for k = 3, 2, 1: the low half of the 52-bit product
// v * kFraction is 2^52 times the fraction of v / 100^k, over by less than
// v (below 10^8); 100 times it, its high half, is the next digit (the
// excess is far below one unit of the digit after).
constexpr uint64_t kFraction[3] = {4503599628, 450359962738, 45035996273705};

// 64-bit constants in every lane of a row in memory (number_vector.h says
// why), and the rows of smaller elements the limbs are made with.
struct alignas(64) qrow {
  uint64_t q[8];
};

constexpr qrow splat(uint64_t v) { return qrow{{v, v, v, v, v, v, v, v}}; }

struct mul_constants {
  qrow reciprocal = splat(kReciprocal);
  qrow first_digit = splat(kFirstDigit);
  qrow fraction[3] = {splat(kFraction[0]), splat(kFraction[1]), splat(kFraction[2])};
  qrow hundred = splat(100);
  qrow limb = splat(kLimb);
  qrow nines = splat(kLimb - 1);
  qrow pairs = splat(0x0164016401640164);  // 16-bit lanes: 100, 1 (bytes 0x64, 0x01)
  qrow quads = splat(0x0001271000012710);  // 32-bit lanes: 10000, 1 (words 0x2710, 0x0001)
  qrow lane[5] = {splat(0x0000000100000001 * 1), splat(0x0000000100000001 * 3),
                  splat(0x0000000100000001 * 5), splat(0x0000000100000001 * 7),
                  splat(0x0000000100000001 * 9)};
  // Half a unit of the 20th digit in lane 5 (the sixth limb): by lead.
  qrow half[2] = {{{0, 0, 0, 0, 0, 50000000, 0, 0}}, {{0, 0, 0, 0, 0, 500000, 0, 0}}};
};

constexpr mul_constants kMul{};

// The constants, through one hidden address (the empty asms of its uses
// are one and the same, so GCC keeps the address in one register).
inline const mul_constants& constants() { return *lnxqOpaque(kMul); }

LNXQ_MUL_VECTOR inline __m512i load(const qrow& r) { return _mm512_load_si512(r.q); }

// v / 10^8 per lane for v below 2^51.
LNXQ_MUL_VECTOR inline __m512i div_small(__m512i v) {
  return _mm512_maskz_srli_epi64(
      0xFF, _mm512_madd52hi_epu64(_mm512_setzero_si512(), v, load(constants().reciprocal)), 26);
}

// v / 10^8 per lane for v below 2^56: (v / 2^8) / 5^8, the same reciprocal
// taken 2^8 times coarser.
LNXQ_MUL_VECTOR inline __m512i div_large(__m512i v) {
  return _mm512_maskz_srli_epi64(
      0xFF,
      _mm512_madd52hi_epu64(_mm512_setzero_si512(), _mm512_maskz_srli_epi64(0xFF, v, 8),
                            load(constants().reciprocal)),
      18);
}

// The operations below in their zero-masking forms with every element
// selected: GCC 12's plain forms start from an undefined register, which it
// reports as uninitialised.
constexpr __mmask8 kAll = 0xFF;

// Byte j of the result is byte index[j] of v.
LNXQ_MUL_VECTOR inline __m512i permute(__m512i index, __m512i v) {
  return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, index, v);
}

// The 32-bit lane 2k + 1 of v (y's limb k), in every 32-bit lane.
LNXQ_MUL_VECTOR inline __m512i broadcast(int k, __m512i v) {
  return _mm512_maskz_permutexvar_epi32(0xFFFF, load(constants().lane[k]), v);
}

// Per 64-bit lane, the product of the low 32-bit halves.
LNXQ_MUL_VECTOR inline __m512i mul32(__m512i a, __m512i b) {
  return _mm512_maskz_mul_epu32(kAll, a, b);
}

LNXQ_MUL_VECTOR inline __m512i shift_right(__m512i v, unsigned n) {
  return _mm512_maskz_srli_epi64(kAll, v, n);
}

// Lane i of the result is lane i - n of v, zero below n.
template <int n>
LNXQ_MUL_VECTOR inline __m512i lanes_up(__m512i v) {
  return _mm512_maskz_alignr_epi64(kAll, v, _mm512_setzero_si512(), 8 - n);
}

// The plain digits of a finite operand's digit bytes (1..20 of them, and a
// negative number's terminator, which reads as a zero digit) in bytes
// 0..19, zero after them. The load is masked to the bytes of the number,
// whatever the last one is, so that it need not wait for that byte to be
// read. A byte outside its encoding leaves a value above 99, except a
// negative number's byte above 101, which sets *damaged (but a terminator
// in the last place).
LNXQ_MUL_VECTOR inline __m256i digits_of(const lnxqin& x, bool neg, bool* damaged) {
  const unsigned n = static_cast<unsigned>(x.len) - 1;
  const __mmask32 present = (uint32_t{1} << n) - 1;
  const __m256i bytes = _mm256_maskz_loadu_epi8(present, x.p + 1);
  const lnxqbyterows& k = lnxqBytes();
  if (!neg) return _mm256_maskz_sub_epi8(present, bytes, lnxqLoadHalfRow(k.one));
  const __mmask32 terminator =
      _mm256_cmpeq_epi8_mask(bytes, lnxqLoadHalfRow(k.terminator)) & (uint32_t{1} << n >> 1);
  const __m256i hundred_one = lnxqLoadHalfRow(k.hundred_one);
  *damaged |= (_mm256_cmpgt_epu8_mask(bytes, hundred_one) & present & ~terminator) != 0;
  return _mm256_maskz_subs_epu8(present, hundred_one, bytes);
}

// v in the low half of a register, zero in the high one.
LNXQ_MUL_VECTOR inline __m512i widen(__m256i v) {
  return _mm512_maskz_inserti64x4(kAll, _mm512_setzero_si512(), v, 0);
}

// Lane i of the result is lane i + n of v, zero from 8 - n.
template <int n>
LNXQ_MUL_VECTOR inline __m512i lanes_down(__m512i v) {
  return _mm512_maskz_alignr_epi64(kAll, _mm512_setzero_si512(), v, n);
}

// Columns c (below 5 * 10^16 + 10^8 each, the leading one in lane 0) and
// half (0 or below 10^8 in each lane) as limbs: every column split into its
// limb and its carry (below 5 * 10^8); lane m takes the carry of column m,
// the limb of column m - 1 and half's lane m, so lane 0 the carry out of
// the leading column, the first limb of the product (the limb of the
// eighth column, the product's ninth, is dropped). The sums (below
// 7 * 10^8) split again, each carry (at most 6) moved to the lane above;
// lane 0 is below 10^8 and carries nothing. A lane can reach 10^8 again
// only from a limb that ends in about eight nines.
LNXQ_MUL_VECTOR inline __m512i carried(__m512i c, __m512i half) {
  const __m512i limb = load(constants().limb);
  const __m512i q = div_large(c);
  const __m512i v = _mm512_add_epi64(
      _mm512_add_epi64(q, half), lanes_up<1>(_mm512_sub_epi64(c, mul32(q, limb))));
  const __m512i q2 = div_small(v);
  return _mm512_add_epi64(_mm512_sub_epi64(v, mul32(q2, limb)), lanes_down<1>(q2));
}

// The byte permutes that lay the product's digits out for output: byte j
// (1..20) takes digit j - 1 + lead of the limbs (lead 0 or 1, a leading
// zero digit skipped), byte 0 and those past 20 a zero byte. Limb m's
// digits lie in bytes 8m .. 8m + 3.
struct alignas(64) digit_index {
  uint8_t b[2][64];
};

constexpr digit_index make_digit_index() {
  digit_index t{};
  for (int lead = 0; lead < 2; ++lead) {
    for (int j = 0; j < 64; ++j) {
      const int n = j - 1 + lead;
      // Byte 4 of every limb is zero.
      t.b[lead][j] = static_cast<uint8_t>(j >= 1 && j <= LNXQ_MAXDIGITS ? 8 * (n / 4) + n % 4
                                                                              : 4);
    }
  }
  return t;
}

constexpr digit_index kDigitIndex = make_digit_index();

// The byte permute that interleaves two operands' digits, four and four
// (bytes 64 on: the second operand's).
struct alignas(64) interleave_index {
  uint8_t b[64];
};

constexpr interleave_index make_interleave_index() {
  interleave_index t{};
  for (int j = 0; j < 64; ++j)
    t.b[j] = static_cast<uint8_t>((j % 8 < 4 ? 0 : 64) + 4 * (j / 8) + j % 4);
  return t;
}

constexpr interleave_index kInterleave = make_interleave_index();

// The product's limbs from the columns c on, as multiply, for a first
// limb of three digits (lead 1) or four (lead 0): a constant here, as
// multiply branches on it, so that the rounding and the digits' permute
// are constants and wait for nothing.
template <int lead>
LNXQ_MUL_VECTOR inline __attribute__((always_inline)) bool round_and_put(
    __m512i c, __m512i limbs, bool neg, int exponent_sum, lnxnum_t* out, uint32_t* outl) {
  // Rounding half away from zero on the 21st digit is adding half a unit of
  // the 20th and dropping the digits past it.
  const __m512i half = load(constants().half[lead]);
  __m512i p = carried(c, half);
  // The lanes are the rounded product's leading eight limbs unless a lane
  // reached 10^8 again (it carries on), or the eighth is all nines (the
  // ninth column's carry left out could carry through it): both rare.
  const __m512i limb = load(constants().limb);
  if (__builtin_expect(
          (_mm512_cmpge_epu64_mask(p, limb) |
           (_mm512_cmpeq_epu64_mask(p, load(constants().nines)) & 0x80)) != 0,
          0)) {
    // The ninth column's carry added to the eighth, and the carries that
    // run on taken one lane at a time. One out of the first limb (twenty
    // digits of 99 rounded up): the word routine.
    const __m512i ninth = mul32(lanes_up<3>(limbs), broadcast(4, limbs));  // lane 7
    p = carried(_mm512_mask_add_epi64(c, 0x80, c, div_large(ninth)), half);
    for (__mmask8 over; (over = _mm512_cmpge_epu64_mask(p, limb)) != 0;) {
      if ((over & 1) != 0) return false;
      p = _mm512_add_epi64(_mm512_mask_sub_epi64(p, over, p, limb),
                           lanes_down<1>(_mm512_maskz_set1_epi64(over, 1)));
    }
  }
  // The first limb as taken above: else the carries made it four digits
  // long, or the rounding ran through twenty digits of 99 (rare; the word
  // routine). Its first digit stands at base-100 exponent ea + eb + 1.
  if ((_mm512_cvtsi512_si32(p) < 1000000 ? 1 : 0) != lead) return false;
  const int exponent = exponent_sum + 1 - lead;
  if (exponent < LNXQ_MINEXP) {
    lnxqPutZero(out, outl);
    return true;
  }
  if (exponent > LNXQ_MAXEXP) {
    lnxqPutInf(neg, out, outl);
    return true;
  }

  // Limbs into digits, the four of a limb at once: the first is v / 10^6,
  // each other v mod 100^k (k = 3, 2, 1) over 100^(k-1), read as the
  // leading part of 100 times the 52-bit fraction of v / 100^k.
  const __m512i z = _mm512_setzero_si512();
  const __m512i hundred = load(constants().hundred);
  const __m512i d0 = shift_right(_mm512_madd52hi_epu64(z, p, load(constants().first_digit)), 19);
  const __m512i d1 = _mm512_madd52hi_epu64(
      z, _mm512_madd52lo_epu64(z, p, load(constants().fraction[0])), hundred);
  const __m512i d2 = _mm512_madd52hi_epu64(
      z, _mm512_madd52lo_epu64(z, p, load(constants().fraction[1])), hundred);
  const __m512i d3 = _mm512_madd52hi_epu64(
      z, _mm512_madd52lo_epu64(z, p, load(constants().fraction[2])), hundred);
  const __m512i digits = _mm512_or_si512(
      _mm512_ternarylogic_epi64(d0, _mm512_maskz_slli_epi64(kAll, d1, 8),
                                _mm512_maskz_slli_epi64(kAll, d2, 16), 0xFE),
      _mm512_maskz_slli_epi64(kAll, d3, 24));
  // Bytes 1..20: the 20 digits kept, which end with the last that is not
  // zero (byte 1 is not).
  const __m512i r = permute(_mm512_load_si512(kDigitIndex.b[lead]), digits);
  const uint64_t nonzero = _mm512_test_epi8_mask(r, r);
  if (((nonzero >> LNXQ_MAXDIGITS) & 1) != 0) {
    // Most often the last is the 20th (a branch, so that the store's mask
    // is a constant).
    lnxqPutVector(neg, exponent, r, LNXQ_MAXDIGITS, out, outl);
  } else {
    lnxqPutVector(neg, exponent, r, 63 - static_cast<unsigned>(__builtin_clzll(nonzero)), out,
                  outl);
  }
  return true;
}

// x * y as lnxqMulVector.
LNXQ_MUL_VECTOR inline __attribute__((always_inline)) bool multiply(lnxqin x, lnxqin y,
                                                                    lnxnum_t* out,
                                                                    uint32_t* outl) {
  // Zero, negative infinity, a number without digits: the word routine.
  // (Positive infinity's digit byte 101 is outside the encoding.)
  if (x.len < 2 || y.len < 2) return false;
  const bool xneg = lnxqIsNeg(x);
  const bool yneg = lnxqIsNeg(y);
  // Four digits of x and four of y in every 64-bit lane: x's 4i..4i+3 in
  // bytes 8i..8i+3, y's in 8i+4..8i+7 (the digits past 20 are zero). All
  // must be digits, and the first of each not zero.
  bool damaged = false;
  const __m512i d = _mm512_permutex2var_epi8(widen(digits_of(x, xneg, &damaged)),
                                             _mm512_load_si512(kInterleave.b),
                                             widen(digits_of(y, yneg, &damaged)));
  const uint64_t firsts = 0x11;
  if (damaged || _mm512_cmpgt_epu8_mask(d, lnxqLoadRow(lnxqBytes().ninety_nine)) != 0 ||
      (_mm512_test_epi8_mask(d, d) & firsts) != firsts)
    return false;

  // Limbs: x's a_i in the low 32-bit half of lane i, y's b_i in the high
  // one (zero past the fifth).
  const __m512i limbs =
      _mm512_madd_epi16(_mm512_maddubs_epi16(d, load(constants().pairs)), load(constants().quads));

  // Column k (k = 0..7, the leading one first) in lane k: the sum of
  // a_i * b_j over i + j = k, each product below 10^16: the limbs shifted up
  // by j lanes times b_j in every lane. The ninth column, a4 * b4, is left
  // out: the product less its last limb, over 10^8, has these columns as
  // its limbs and the ninth one's carry (below 10^8) in the last.
  const __m512i c = _mm512_add_epi64(
      _mm512_add_epi64(mul32(limbs, broadcast(0, limbs)),
                       mul32(lanes_up<1>(limbs), broadcast(1, limbs))),
      _mm512_add_epi64(_mm512_add_epi64(mul32(lanes_up<2>(limbs), broadcast(2, limbs)),
                                        mul32(lanes_up<3>(limbs), broadcast(3, limbs))),
                       mul32(lanes_up<4>(limbs), broadcast(4, limbs))));

  // The product's first limb is at least 10^4 (both first limbs are at
  // least 10^6) and has four digits or three (lead): the 20 digits kept
  // end with the fifth limb, or with the first digit of the sixth. The
  // carry out of the leading column is that limb but for the carries from
  // the others, which are checked below.
  const bool neg = xneg != yneg;
  const int exponent_sum = lnxqExponent(x) + lnxqExponent(y);
  if (_mm512_cvtsi512_si32(div_large(c)) < 1000000)
    return round_and_put<1>(c, limbs, neg, exponent_sum, out, outl);
  return round_and_put<0>(c, limbs, neg, exponent_sum, out, outl);
}

}  // namespace

LNXQ_MUL_VECTOR bool lnxqMulVector(lnxqin x, lnxqin y, lnxnum_t* out, uint32_t* outl) {
  return multiply(x, y, out, outl);
}

LNXQ_MUL_VECTOR void lnxqMulVectorCall(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl,
                                       lnxnum_t* out, uint32_t* outl) {
  const lnxqin a = lnxqInput(x, xl);
  const lnxqin b = lnxqInput(y, yl);
  if (!multiply(a, b, out, outl)) lnxqMulWords(a, b, out, outl);
}

#else

bool lnxqMulVector(lnxqin, lnxqin, lnxnum_t*, uint32_t*) { return false; }

void lnxqMulVectorCall(const lnxnum_t* x, size_t xl, const lnxnum_t* y, size_t yl, lnxnum_t* out,
                       uint32_t* outl) {
  lnxqMulWords(lnxqInput(x, xl), lnxqInput(y, yl), out, outl);
}

#endif
