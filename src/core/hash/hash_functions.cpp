// The hash routines of the string tables: a text key is folded into a 32-bit
// number, which is then spread over the table size, once by multiplication
// with the golden ratio (the first probe) and once by a modulus that never
// gives 0 (the probe step).
#include "core/hash/hash_table.h"

namespace {

constexpr uint32_t kIntMax = 2147483647u;

// Folds the key's bytes with multiplier m. Once h passes the limit
// floor(kIntMax / m) the multiplier shrinks, so that large values keep
// mixing instead of overflowing in one direction.
uint32_t lhtqfold(const char *key, uint32_t m) {
  const uint32_t limit = kIntMax / m;
  uint32_t h = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(key);
       *p != 0; ++p) {
    if (h > limit)
      h = h * (m - kIntMax / h) + *p;
    else
      h = h * m + *p;
  }
  return h;
}

}  // namespace

extern "C" {

const uint32_t lhtqPrime[LHTQ_NPRIMES] = {
    0,       2,       5,       11,      17,       37,       67,
    131,     257,     521,     1031,    2053,     4099,     8209,
    16411,   32771,   65537,   131101,  262147,   524309,   1048583,
    2097169, 4194319, 8388617, 16777259, 33554467};

uint32_t LhtInq1Hash(void *, uint32_t h, uint32_t size) {
  const double product = static_cast<double>(h) * 0.6180339887498949;
  const double frac = product - static_cast<double>(static_cast<uint64_t>(product));
  return static_cast<uint32_t>(static_cast<double>(size) * frac);
}

uint32_t LhtInq2Hash(void *, uint32_t h, uint32_t size) {
  return (h + 777u) % (size - 1u) + 1u;
}

uint32_t LhtStq1Hash(void *ctx, const char *key, uint32_t size) {
  return LhtInq1Hash(ctx, lhtqfold(key, 128), size);
}

uint32_t LhtStq2Hash(void *ctx, const char *key, uint32_t size) {
  return LhtInq2Hash(ctx, lhtqfold(key, 131), size);
}

uint32_t LhtStqSizeIndex(uint32_t hint) {
  if (hint > LHTQ_MAXSIZE) return 0;
  if (hint == 0) return LHTQ_DEFIDX;
  if (hint <= lhtqPrime[LHTQ_MINIDX]) return LHTQ_MINIDX;
  uint32_t i = LHTQ_MINIDX + 1;
  while (lhtqPrime[i] < hint) ++i;
  return i;
}

}  // extern "C"
