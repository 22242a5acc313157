// The bit-array steps of DES. Every array is 1-based: entry 0 is unused and
// entry i holds bit i (0 or 1) in the standard's numbering.
#include <cstring>

#include "core/password/des_internal.h"

// Converts DES blocks between word pairs and bit arrays and carries out the permutations,
// substitutions and exchanges on those arrays. lmxegks uses the rotations and permuted choices to
// build round keys, and lmxeecb chains the other steps into the rounds. The functions keep no
// state and work on the caller's arrays.
void lmxeltb(const uint32_t pair[2], uint8_t *bits) {
  for (int i = 1; i <= 32; ++i) {
    bits[i] = static_cast<uint8_t>(pair[0] >> (32 - i) & 1u);
    bits[32 + i] = static_cast<uint8_t>(pair[1] >> (32 - i) & 1u);
  }
}

void lmxebtl(const uint8_t *bits, uint32_t pair[2]) {
  pair[0] = 0;
  pair[1] = 0;
  for (int i = 1; i <= 32; ++i) {
    pair[0] = pair[0] << 1 | bits[i];
    pair[1] = pair[1] << 1 | bits[32 + i];
  }
}

void lmxedip(const uint8_t *in, uint8_t *out) {
  // Writes through the table that lmxeuip reads through, so one undoes the other.
  for (int i = 1; i <= 64; ++i) out[lmxefp[i]] = in[i];
}

void lmxeuip(const uint8_t *in, uint8_t *out) {
  for (int i = 1; i <= 64; ++i) out[i] = in[lmxefp[i]];
}

void lmxedlr(const uint8_t *in, uint8_t *l, uint8_t *r) {
  std::memcpy(l + 1, in + 1, 32);
  std::memcpy(r + 1, in + 33, 32);
}

void lmxeulr(const uint8_t *l, const uint8_t *r, uint8_t *out) {
  std::memcpy(out + 1, l + 1, 32);
  std::memcpy(out + 33, r + 1, 32);
}

void lmxeswp(uint8_t *l, uint8_t *r) {
  uint8_t t[33];
  std::memcpy(t + 1, l + 1, 32);
  std::memcpy(l + 1, r + 1, 32);
  std::memcpy(r + 1, t + 1, 32);
}

void lmxexor(uint8_t *a, const uint8_t *b, int n) {
  for (int i = 1; i <= n; ++i) a[i] ^= b[i];
}

void lmxerot(uint8_t *half) {
  const uint8_t first = half[1];
  // The ranges overlap, hence memmove; bit 1 is kept aside because it is overwritten first.
  std::memmove(half + 1, half + 2, 27);
  half[28] = first;
}

void lmxede(const uint8_t *in, uint8_t *out) {
  for (int i = 1; i <= 48; ++i) out[i] = in[lmxee[i]];
}

void lmxesbl(int box, const uint8_t *in, uint8_t *out) {
  // The outer bits pick the row and the inner four the column: 1 0 1 1 0 1 gives row 3, column 6.
  const int row = in[1] << 1 | in[6];
  const int col = in[2] << 3 | in[3] << 2 | in[4] << 1 | in[5];
  const uint8_t v = lmxes_box[box][row][col];
  // The high bit comes first: 9 becomes 1 0 0 1.
  for (int i = 1; i <= 4; ++i) out[i] = static_cast<uint8_t>(v >> (4 - i) & 1u);
}

void lmxedsb(const uint8_t *in, uint8_t *out) {
  // Box b reads bits 6b+1..6b+6 and writes bits 4b+1..4b+4.
  for (int b = 0; b < 8; ++b) lmxesbl(b, in + 6 * b, out + 4 * b);
}

void lmxedp(const uint8_t *in, uint8_t *out) {
  for (int i = 1; i <= 32; ++i) out[i] = in[lmxep[i]];
}

void lmxec1c(const uint8_t *key, uint8_t *c) {
  for (int i = 1; i <= 28; ++i) c[i] = key[lmxep1c[i]];
}

void lmxec1d(const uint8_t *key, uint8_t *d) {
  for (int i = 1; i <= 28; ++i) d[i] = key[lmxepc1_d[i]];
}

void lmxec2c(const uint8_t *c, uint8_t *out) {
  for (int i = 1; i <= 24; ++i) out[i] = c[lmxep2c[i]];
}

void lmxec2d(const uint8_t *d, uint8_t *out) {
  for (int i = 1; i <= 24; ++i) out[i] = d[lmxep2d[i]];
}
