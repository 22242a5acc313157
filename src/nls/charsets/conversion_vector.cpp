// UTF-8 text into a set through its table, 64 source bytes a step in one
// AVX-512 register, on processors with byte compression (VBMI2).
//
// A step classifies the 64 bytes (ASCII, two- and three-byte leads,
// continuations) and takes the longest prefix of complete, well-formed
// characters: it stops before a continuation nothing expects, a lead whose
// continuations are missing or cut off at the block's end, an overlong
// three-byte form or a surrogate, a four-byte form or a byte no form holds.
// The lead byte and the one or two after it of every character are packed
// to the front (vpcompressb) and widened into 16-bit code points, 32 a
// register; the page of each code point picks its block of forms by a
// permute of the table's 256 block numbers, and a gather reads the forms of
// 16 characters at once. ASCII is written as itself (the caller uses this
// path only where every byte below 0x80 converts to itself) and not looked
// up. The step stops again before the first character whose form the table
// sends the general way (0), or which is longer than two bytes, so that
// such characters, and everything this path does not take, go through the
// scalar steps with their replacements, warnings and errors as before.
//
// Branches depend only on what a whole block holds, not on each change
// between a word's letters and the ASCII between words, which the scalar
// loop mispredicts.
#include "nls/charsets/conversion_engine.h"

#if defined(__x86_64__) && defined(__GNUC__)

// GCC 12's intrinsics for widening, narrowing, shifts and 256-bit halves
// start from an undefined register, which it then reports as possibly
// uninitialised wherever they are inlined. Clang's do not, and it has no
// -Wmaybe-uninitialized, so it keeps both warnings.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#define LXG_VECTOR __attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt")))

namespace {

// Source bytes a step reads (the block and the two bytes after it, which
// complete a lead near its end) and room it writes into (a full register
// per 32 characters).
constexpr size_t kVecIn = 66;

// The table's block numbers of the 256 pages, in eight registers.
struct block_index {
  __m512i w[8];
};

LXG_VECTOR inline block_index load_blocks(const lxgenctab& t) {
  block_index b;
  for (int k = 0; k < 8; ++k) b.w[k] = _mm512_loadu_si512(t.block + 32 * k);
  return b;
}

// The block number of page hi (0..255) of each 16-bit lane: a permute of
// two registers covers 64 pages, bits 6 and 7 of the page choose among four.
LXG_VECTOR inline __m512i block_of(const block_index& b, __m512i hi) {
  const __m512i r0 = _mm512_permutex2var_epi16(b.w[0], hi, b.w[1]);
  if (_mm512_cmpge_epu16_mask(hi, _mm512_set1_epi16(64)) == 0) return r0;
  const __m512i r1 = _mm512_permutex2var_epi16(b.w[2], hi, b.w[3]);
  const __m512i r2 = _mm512_permutex2var_epi16(b.w[4], hi, b.w[5]);
  const __m512i r3 = _mm512_permutex2var_epi16(b.w[6], hi, b.w[7]);
  const __mmask32 bit6 = _mm512_test_epi16_mask(hi, _mm512_set1_epi16(0x40));
  const __mmask32 bit7 = _mm512_test_epi16_mask(hi, _mm512_set1_epi16(0x80));
  return _mm512_mask_blend_epi16(bit7, _mm512_mask_blend_epi16(bit6, r0, r1),
                                 _mm512_mask_blend_epi16(bit6, r2, r3));
}

// The forms of 16 characters whose lanes `look` marks (zero elsewhere):
// block numbers and the low bytes of the code points in 16-bit lanes.
LXG_VECTOR inline __m512i gather16(const lxgenctab& t, __m256i block, __m256i low, __mmask16 look) {
  if (look == 0) return _mm512_setzero_si512();
  const __m512i index = _mm512_or_si512(_mm512_slli_epi32(_mm512_cvtepu16_epi32(block), 8),
                                        _mm512_cvtepu16_epi32(low));
  return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), look, index, t.forms, 4);
}

// What a half of a step (32 characters) gives: the form of each character
// in its 16-bit lane (an ASCII byte as itself), the lanes the table sends
// the general way or whose form is longer than two bytes, and for a
// single-byte set the lanes of replacements.
struct half_result {
  __m512i forms;
  uint32_t general;
  uint32_t replaced;
};

template <bool Single>
LXG_VECTOR inline half_result half(const lxgenctab& t, const block_index& blocks, __m256i lead,
                                   __m256i next, __m256i third) {
  const __m512i b0 = _mm512_cvtepu8_epi16(lead);
  const __mmask32 high = _mm512_cmpge_epu16_mask(b0, _mm512_set1_epi16(0x80));
  half_result r{b0, 0, 0};
  if (high == 0) return r;
  const __m512i b1 = _mm512_and_si512(_mm512_cvtepu8_epi16(next), _mm512_set1_epi16(0x3F));
  const __m512i b2 = _mm512_and_si512(_mm512_cvtepu8_epi16(third), _mm512_set1_epi16(0x3F));
  const __m512i two = _mm512_or_si512(
      _mm512_slli_epi16(_mm512_and_si512(b0, _mm512_set1_epi16(0x1F)), 6), b1);
  const __m512i three =
      _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(b0, 12), _mm512_slli_epi16(b1, 6)), b2);
  const __mmask32 long3 = _mm512_cmpge_epu16_mask(b0, _mm512_set1_epi16(0xE0));
  const __m512i u = _mm512_mask_mov_epi16(two, long3, three);
  const __m512i block = block_of(blocks, _mm512_srli_epi16(u, 8));
  const __m512i low = _mm512_and_si512(u, _mm512_set1_epi16(0xFF));
  const __m512i f0 = gather16(t, _mm512_castsi512_si256(block), _mm512_castsi512_si256(low),
                              static_cast<__mmask16>(high));
  const __m512i f1 = gather16(t, _mm512_extracti64x4_epi64(block, 1),
                              _mm512_extracti64x4_epi64(low, 1),
                              static_cast<__mmask16>(high >> 16));
  // A form of 0 goes the general way; one above 0xFFFF does not fit a lane.
  const __m512i wide = _mm512_set1_epi32(0xFFFF);
  const uint32_t g0 = _mm512_mask_cmpeq_epi32_mask(static_cast<__mmask16>(high), f0,
                                                   _mm512_setzero_si512()) |
                      _mm512_mask_cmpgt_epu32_mask(static_cast<__mmask16>(high), f0, wide);
  const uint32_t g1 = _mm512_mask_cmpeq_epi32_mask(static_cast<__mmask16>(high >> 16), f1,
                                                   _mm512_setzero_si512()) |
                      _mm512_mask_cmpgt_epu32_mask(static_cast<__mmask16>(high >> 16), f1, wide);
  r.general = g0 | g1 << 16;
  const __m512i f = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(f0)),
                                       _mm512_cvtepi32_epi16(f1), 1);
  r.forms = _mm512_mask_mov_epi16(b0, high, f);
  if (Single) {
    r.replaced = _mm512_mask_test_epi16_mask(high, f, _mm512_set1_epi16(kLxgTabReplaced));
  }
  return r;
}

inline uint64_t below(unsigned n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// One step at s into d: advances *in and *out by what it converted (nothing
// when the first character is not for this path).
template <bool Single>
LXG_VECTOR inline void step(const lxgenctab& t, const block_index& blocks, const uint8_t* s,
                            uint8_t* d, size_t* in, size_t* out, uint32_t* replaced) {
  const __m512i v0 = _mm512_loadu_si512(s);
  const uint64_t high = _mm512_movepi8_mask(v0);
  if (high == 0) {
    _mm512_storeu_si512(d, v0);
    *in = 64;
    *out = 64;
    return;
  }
  const __m512i v1 = _mm512_loadu_si512(s + 1);
  const __m512i v2 = _mm512_loadu_si512(s + 2);
  const uint64_t ascii = ~high;
  const uint64_t cont = _mm512_cmplt_epi8_mask(v0, _mm512_set1_epi8(static_cast<char>(0xC0)));
  const uint64_t lead2 = _mm512_cmplt_epu8_mask(
      _mm512_sub_epi8(v0, _mm512_set1_epi8(static_cast<char>(0xC2))), _mm512_set1_epi8(30));
  const uint64_t lead3 = _mm512_cmplt_epu8_mask(
      _mm512_sub_epi8(v0, _mm512_set1_epi8(static_cast<char>(0xE0))), _mm512_set1_epi8(16));
  // E0 needs A0..BF next (no overlong form), ED 80..9F (no surrogate): the
  // fault is marked at the lead.
  const __m512i a0 = _mm512_set1_epi8(static_cast<char>(0xA0));
  const uint64_t bad3 =
      _mm512_mask_cmplt_epu8_mask(_mm512_cmpeq_epi8_mask(v0, _mm512_set1_epi8(static_cast<char>(0xE0))),
                                  v1, a0) |
      _mm512_mask_cmpge_epu8_mask(_mm512_cmpeq_epi8_mask(v0, _mm512_set1_epi8(static_cast<char>(0xED))),
                                  v1, a0);
  const uint64_t starts = ascii | lead2 | lead3;
  // The continuations the leads call for: where they differ from the
  // continuations there are, the text is ill-formed.
  const uint64_t expected = ((lead2 | lead3) << 1) | (lead3 << 2);
  const uint64_t fault = (cont ^ expected) | ~(starts | cont) | bad3;
  unsigned limit;  // the bytes of the complete characters taken
  if (fault == 0) {
    // A character cut off at the block's end waits for the next step.
    const bool cut = (((lead2 | lead3) >> 63) | (lead3 >> 62)) != 0;
    limit = cut ? 63u - static_cast<unsigned>(__builtin_clzll(starts)) : 64u;
  } else {
    const unsigned at = static_cast<unsigned>(__builtin_ctzll(fault));
    // A missing continuation ends its character before its lead.
    const uint64_t before = starts & below(at);
    limit = ((expected >> at) & 1) && before ? 64u - static_cast<unsigned>(__builtin_clzll(before)) - 1u
                                             : at;
  }
  if (limit == 0) return;
  const uint64_t taken = starts & below(limit);
  const unsigned count = static_cast<unsigned>(__builtin_popcountll(taken));
  const __m512i lead = _mm512_maskz_compress_epi8(taken, v0);
  const __m512i next = _mm512_maskz_compress_epi8(taken, v1);
  const __m512i third = _mm512_maskz_compress_epi8(taken, v2);
  const half_result h0 = half<Single>(t, blocks, _mm512_castsi512_si256(lead),
                                      _mm512_castsi512_si256(next), _mm512_castsi512_si256(third));
  half_result h1{_mm512_setzero_si512(), 0, 0};
  if (count > 32) {
    h1 = half<Single>(t, blocks, _mm512_extracti64x4_epi64(lead, 1),
                      _mm512_extracti64x4_epi64(next, 1), _mm512_extracti64x4_epi64(third, 1));
  }
  // The characters before the first one left to the scalar steps.
  const uint64_t general = h0.general | static_cast<uint64_t>(h1.general) << 32;
  unsigned chars = count;
  if (general) {
    const unsigned first = static_cast<unsigned>(__builtin_ctzll(general));
    if (first < chars) {
      chars = first;
      if (chars == 0) return;
      limit = static_cast<unsigned>(__builtin_ctzll(_pdep_u64(uint64_t{1} << chars, taken)));
    }
  }
  if (Single) {
    const __m512i bytes = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi16_epi8(h0.forms)),
                                             _mm512_cvtepi16_epi8(h1.forms), 1);
    _mm512_storeu_si512(d, bytes);
    const uint64_t rep = h0.replaced | static_cast<uint64_t>(h1.replaced) << 32;
    if (rep & below(chars)) *replaced |= kLxgTabReplaced;
    *out = chars;
  } else {
    // Each character's first byte, and its second where it has one.
    size_t o = 0;
    const __m512i forms[2] = {h0.forms, h1.forms};
    for (unsigned k = 0; k < 2 && 32 * k < chars; ++k) {
      const __mmask32 two = _mm512_cmpgt_epu16_mask(forms[k], _mm512_set1_epi16(0xFF));
      uint64_t keep = 0x5555555555555555ull | _pdep_u64(two, 0xAAAAAAAAAAAAAAAAull);
      keep &= below(2 * (chars - 32 * k));
      _mm512_storeu_si512(d + o, _mm512_maskz_compress_epi8(keep, forms[k]));
      o += static_cast<size_t>(__builtin_popcountll(keep));
    }
    *out = o;
  }
  *in = limit;
}

template <bool Single>
LXG_VECTOR bool run(const lxgenctab& t, const uint8_t* src, size_t srclen, size_t& in,
                    uint8_t* dst, size_t dstsize, size_t& out, uint32_t& replaced) {
  constexpr size_t kRoom = Single ? 64 : 128;
  const block_index blocks = load_blocks(t);
  size_t i = in, o = out;
  uint32_t rep = 0;
  bool more = true;
  for (;;) {
    if (srclen - i < kVecIn || dstsize - o < kRoom) {
      more = false;
      break;
    }
    size_t took = 0, wrote = 0;
    step<Single>(t, blocks, src + i, dst + o, &took, &wrote, &rep);
    if (took == 0) break;
    i += took;
    o += wrote;
  }
  replaced |= rep;
  in = i;
  out = o;
  return more;
}

}  // namespace

bool lxgvecready() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
}

bool lxgutf8vec(const lxgenctab& t, bool single, const uint8_t* src, size_t srclen, size_t& in,
                uint8_t* dst, size_t dstsize, size_t& out, uint32_t& replaced) {
  return single ? run<true>(t, src, srclen, in, dst, dstsize, out, replaced)
                : run<false>(t, src, srclen, in, dst, dstsize, out, replaced);
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#else

bool lxgvecready() { return false; }

bool lxgutf8vec(const lxgenctab&, bool, const uint8_t*, size_t, size_t&, uint8_t*, size_t,
                size_t&, uint32_t&) {
  return false;
}

#endif
