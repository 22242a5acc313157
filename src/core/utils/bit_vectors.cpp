// Bit vectors: bit i is bit (i mod 8), counted from the least significant, of
// byte i / 8.
#include "core/utils/small_utils.h"

namespace {

// Converts between packed bits and one flag per byte, and copies or combines packed vectors. The
// packed results are built a byte at a time, and what happens to the unused high bits of the last
// byte differs: lcbvpk preserves them, whereas lcbvcp, lcbvo and lcbvx overwrite them with
// whatever the source bytes yield.
size_t vector_bytes(size_t nbits) { return nbits / 8 + (nbits % 8 != 0 ? 1 : 0); }

}  // namespace

extern "C" void lcbvu(uint8_t* bytes, const uint8_t* bits, size_t nbits, uint8_t mask) {
  for (size_t i = 0; i < nbits; ++i) {
    if ((bits[i / 8] >> (i % 8)) & 1u) {
      bytes[i] = static_cast<uint8_t>(bytes[i] | mask);
    } else {
      // Only the mask bits change, so one byte array can carry several vectors under different
      // masks.
      bytes[i] = static_cast<uint8_t>(bytes[i] & ~mask);
    }
  }
}

extern "C" void lcbvpk(uint8_t* bits, const uint8_t* bytes, size_t nbits, uint8_t mask) {
  const size_t whole = nbits / 8;
  for (size_t k = 0; k < whole; ++k) {
    unsigned v = 0;
    for (unsigned j = 0; j < 8; ++j) {
      // One set bit of the mask is enough to count as 1.
      if ((bytes[k * 8 + j] & mask) != 0) v |= 1u << j;
    }
    bits[k] = static_cast<uint8_t>(v);
  }
  const unsigned rest = static_cast<unsigned>(nbits % 8);
  if (rest != 0) {
    const unsigned low = (1u << rest) - 1;  // the bits packed into the last byte
    // For 11 bits, rest is 3 and low is 7, so bits 3 to 7 of the second byte keep their old
    // values.
    unsigned v = bits[whole] & ~low;
    for (unsigned j = 0; j < rest; ++j) {
      if ((bytes[whole * 8 + j] & mask) != 0) v |= 1u << j;
    }
    bits[whole] = static_cast<uint8_t>(v);
  }
}

extern "C" void lcbvcp(uint8_t* dst, const uint8_t* src, size_t bitoffset, size_t nbits) {
  if (nbits == 0) return;
  const size_t first = bitoffset / 8;
  const unsigned shift = static_cast<unsigned>(bitoffset % 8);
  // Last source byte holding a copied bit: nothing beyond it is read.
  const size_t last = (bitoffset + nbits - 1) / 8;
  const size_t n = vector_bytes(nbits);
  for (size_t i = 0; i < n; ++i) {
    unsigned v = static_cast<unsigned>(src[first + i]) >> shift;
    // Copying 4 bits from offset 6 gives shift 6 and last 1: the result takes bits 6 and 7 of byte
    // 0, then the low bits of byte 1 shifted left by 2.
    if (shift != 0 && first + i + 1 <= last) v |= static_cast<unsigned>(src[first + i + 1]) << (8 - shift);
    dst[i] = static_cast<uint8_t>(v);
  }
}

extern "C" void lcbvo(uint8_t* dst, const uint8_t* a, const uint8_t* b, size_t nbits) {
  const size_t n = vector_bytes(nbits);
  for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(a[i] | b[i]);
}

extern "C" void lcbvx(uint8_t* dst, const uint8_t* a, const uint8_t* b, size_t nbits) {
  const size_t n = vector_bytes(nbits);
  for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}
