// Translating characters between ASCII and EBCDIC, for values exchanged
// with a peer whose character code differs from this side's.
#ifndef MORVEX_NETWORK_RPC_INTERP_CHARACTER_CODE_H
#define MORVEX_NETWORK_RPC_INTERP_CHARACTER_CODE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ASCII to EBCDIC (256 entries, a permutation of the codes); and its
// inverse.
extern const uint8_t *const ncrfaet;
extern const uint8_t *const ncrfeat;

// Translate len bytes of src into dst (which may be src): to EBCDIC, and
// back to ASCII. Both return dst.
uint8_t *ncrfae(uint8_t *dst, const uint8_t *src, size_t len);
uint8_t *ncrfea(uint8_t *dst, const uint8_t *src, size_t len);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_INTERP_CHARACTER_CODE_H
