// The tables and bit-array steps of the DES implementation. Permutation
// tables are stored 1-based with an unused entry 0, as bit positions in the
// standard's numbering; bit arrays are likewise 1-based.
#ifndef MORVEX_CORE_DES_INTERNAL_H
#define MORVEX_CORE_DES_INTERNAL_H

#include <stdint.h>

#include "core/password/password.h"

// A bit array: entry 0 unused, entries 1..64 one bit each (0 or 1).
typedef uint8_t lmxebits[65];

extern const uint8_t lmxefp[65];      // final permutation (inverse of the initial)
extern const uint8_t lmxep1c[29];     // permuted choice 1, C half
extern const uint8_t lmxepc1_d[29];   // permuted choice 1, D half
extern const uint8_t lmxep2c[25];     // permuted choice 2 from C (positions in C)
extern const uint8_t lmxep2d[25];     // permuted choice 2 from D (positions in D)
extern const uint8_t lmxee[49];       // expansion of 32 bits to 48
extern const uint8_t lmxep[33];       // permutation after the substitutions
extern const uint8_t lmxers[17];      // left rotations before each round
extern const uint8_t lmxes_box[8][4][16];  // substitution boxes S1..S8

// Pair of words to 64 bits and back.
void lmxeltb(const uint32_t pair[2], uint8_t *bits);
void lmxebtl(const uint8_t *bits, uint32_t pair[2]);
// Initial permutation: out[lmxefp[i]] = in[i]; final: out[i] = in[lmxefp[i]].
void lmxedip(const uint8_t *in, uint8_t *out);
void lmxeuip(const uint8_t *in, uint8_t *out);
// Split 64 bits into halves of 32 and join them again.
void lmxedlr(const uint8_t *in, uint8_t *l, uint8_t *r);
void lmxeulr(const uint8_t *l, const uint8_t *r, uint8_t *out);
// Exchange two halves of 32.
void lmxeswp(uint8_t *l, uint8_t *r);
// a[i] ^= b[i] for i = 1..n.
void lmxexor(uint8_t *a, const uint8_t *b, int n);
// Rotates a 28-bit half left by one.
void lmxerot(uint8_t *half);
// Expansion of 32 bits to 48.
void lmxede(const uint8_t *in, uint8_t *out);
// The eight substitutions: 48 bits to 32.
void lmxedsb(const uint8_t *in, uint8_t *out);
// One substitution box: six bits at in[1..6] to four at out[1..4].
void lmxesbl(int box, const uint8_t *in, uint8_t *out);
// Permutation of the substitution output.
void lmxedp(const uint8_t *in, uint8_t *out);
// Permuted choice 1 into the halves C and D, and permuted choice 2 of them
// into the first and second 24 bits of a round key.
void lmxec1c(const uint8_t *key, uint8_t *c);
void lmxec1d(const uint8_t *key, uint8_t *d);
void lmxec2c(const uint8_t *c, uint8_t *out);
void lmxec2d(const uint8_t *d, uint8_t *out);

#endif  // MORVEX_CORE_DES_INTERNAL_H
