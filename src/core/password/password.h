// The password verifier and the DES primitives under it.
//
// A verifier is a 16-digit hexadecimal digest of a user name and a
// password: both are normalised into 16-bit character codes, and the codes
// go through two DES cipher-block-chaining checksum passes, the first keyed
// with the verifier key and the second with the result of the first. The
// logon code also uses the DES block primitives directly.
//
// DES is the Data Encryption Standard (FIPS 46), processed bit by bit: a
// block lives in an array of 65 entries, entry 0 unused and entries 1..64
// the bits in the standard's numbering. A block or key is a pair of 32-bit
// words: the first holds bits 1..32 (bit 1 its most significant bit), the
// second bits 33..64.
#ifndef MORVEX_CORE_PASSWORD_H
#define MORVEX_CORE_PASSWORD_H

#include <stddef.h>
#include <stdint.h>

#include "nls/handles/language_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

// Key schedule: 16 round keys, each the 48 key bits left-aligned in a pair
// of words (the low 16 bits of the second word 0), in the order the rounds
// use them: encryption order (round 1 first) or decryption order.
typedef struct lmxeks {
  uint32_t rk_lmxeks[16][2];
} lmxeks;

// Digits of a verifier; no terminator is written.
#define LMXE_VERIFIER_LEN 16
// Bytes of normalised user name and password together (60 characters).
#define LMXE_WORKSZ 120

// The verifier of user and password into out: 16, or 0 (nothing written)
// when outsize is below 16, the language data cannot be opened, or the
// normalised user name and password exceed the 120-byte work area. Mode 1
// normalises with lxrnorm, any other mode with lxhmnorm; a null handle
// means the default character set.
size_t lmxepw(char *out, size_t outsize, const uint8_t *password,
              size_t passwordlen, const uint8_t *user, size_t userlen,
              const lxhnd *h, int mode);
// The same with mode 1.
size_t lmxepwe(char *out, size_t outsize, const uint8_t *password,
               size_t passwordlen, const uint8_t *user, size_t userlen,
               const lxhnd *h);

// Builds the schedule of key; encrypt != 0 in encryption order, 0 in
// decryption order. Parity bits are ignored.
void lmxegks(const uint32_t key[2], lmxeks *ks, int encrypt);
// One DES block in the schedule's direction; in and out may be the same.
void lmxeecb(const lmxeks *ks, const uint32_t in[2], uint32_t out[2]);
// Cipher-block-chaining checksum over nwords words (rounded down to an even
// count): x = iv; per pair x = DES(x XOR pair); out = x.
void lmxechk(const lmxeks *ks, const uint32_t *words, size_t nwords,
             const uint32_t iv[2], uint32_t out[2]);

// Hexadecimal text. lmxehl reads 8 digits into a word, most significant
// first (a character that is not a digit counts as the digit before it, 0
// at the start) and returns the position after them; lmxehtl reads 16 into
// a pair; lmxelth writes a pair as 16 upper-case digits, no terminator.
const char *lmxehl(const char *text, uint32_t *word);
void lmxehtl(const char *text, uint32_t pair[2]);
void lmxelth(const uint32_t pair[2], char *out);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_PASSWORD_H
