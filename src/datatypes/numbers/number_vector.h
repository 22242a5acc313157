// Shared by the vector arithmetic (number_add_vector.cpp,
// number_mul_vector.cpp): rows of constants and the writing of a result
// from a vector register.
//
// What bounds these routines is the chain of dependent steps from the
// operands' bytes to the stored result, more than the count of operations:
// calls that follow one another overlap only as far as the processor's
// window of instructions reaches. So the routines branch where they could
// select: on the signs, on where the result's first digit lies, on the
// rounding. A branch that is predicted lets the work after it start with
// constants, where a selected value (a mask, an index, a table row chosen
// by a computed value) would make it wait.
// Internal to src/datatypes.
#ifndef MORVEX_DATATYPES_NUMBER_VECTOR_H
#define MORVEX_DATATYPES_NUMBER_VECTOR_H

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>
#include <stdint.h>

#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_internal.h"

// A byte constant in every byte of a 64-byte row.
struct alignas(64) lnxqrow {
  uint8_t b[64];
};

constexpr lnxqrow lnxqRow(uint8_t v) {
  lnxqrow r{};
  for (uint8_t& b : r.b) b = v;
  return r;
}

// The rows of the byte constants the routines compare and add with.
struct lnxqbyterows {
  lnxqrow one = lnxqRow(1);
  lnxqrow fifty = lnxqRow(50);
  lnxqrow ninety_nine = lnxqRow(99);
  lnxqrow hundred = lnxqRow(100);
  lnxqrow hundred_one = lnxqRow(101);
  lnxqrow terminator = lnxqRow(LNXQ_TERMINATOR);
};

inline constexpr lnxqbyterows kLnxqBytes{};

// The address of a constant, hidden from the optimiser by an empty asm: a
// load through it stays a load (or a memory operand), where GCC would
// otherwise build the constant in a general register and broadcast it,
// two more operations in the vector units for each use.
template <typename T>
inline const T* lnxqOpaque(const T& r) {
  const T* p = &r;
  asm("" : "+r"(p));
  return p;
}

#define LNXQ_VECTOR_BASE __attribute__((target("avx512f,avx512bw,avx512vl"), always_inline))

// The byte rows through one hidden address (the empty asms of their uses
// are one and the same, so GCC keeps the address in one register).
inline const lnxqbyterows& lnxqBytes() { return *lnxqOpaque(kLnxqBytes); }

LNXQ_VECTOR_BASE inline __m512i lnxqLoadRow(const lnxqrow& r) { return _mm512_load_si512(r.b); }
LNXQ_VECTOR_BASE inline __m256i lnxqLoadHalfRow(const lnxqrow& r) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(r.b));
}

// Writes n plain digits (1..20, in bytes 1..n of digits, the first and the
// last not zero) at the given exponent (within range) with a sign under the
// output convention, with the bytes lnxqPutDigits writes: the exponent
// byte, the digit bytes and the terminator a short negative number takes,
// in one store masked to them. The sign and the terminator are branches
// rather than selections: a predicted branch costs the digits no time on
// their way to the store, a selection would. (Inlined into routines whose
// processors have these operations and more.)
LNXQ_VECTOR_BASE inline void lnxqPutVector(bool neg, int exponent, __m512i digits, unsigned n,
                                          lnxnum_t* out, uint32_t* outl) {
  __m512i bytes = neg ? _mm512_sub_epi8(lnxqLoadRow(lnxqBytes().hundred_one), digits)
                      : _mm512_add_epi8(digits, lnxqLoadRow(lnxqBytes().one));
  bytes = _mm512_mask_set1_epi8(bytes, 1, static_cast<char>(neg ? 62 - exponent : 193 + exponent));
  unsigned len = n + 1;
  if (neg && len <= LNXQ_MAXDIGITS) {
    bytes = _mm512_mask_mov_epi8(bytes, uint64_t{1} << len, lnxqLoadRow(lnxqBytes().terminator));
    ++len;
  }
  const __mmask32 stored = (uint32_t{1} << len) - 1;
  const __m256i result = _mm512_maskz_extracti64x4_epi64(0xF, bytes, 0);
  if (outl != nullptr) {
    _mm256_mask_storeu_epi8(out, stored, result);
    *outl = len;
  } else {
    _mm256_mask_storeu_epi8(out + 1, stored, result);
    out[0] = static_cast<lnxnum_t>(len);
  }
}

#endif

#endif
