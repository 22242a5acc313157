// Password text normalisation: a user name or password reduced to an array
// of 16-bit codes that no longer depends on case or on the character set the
// text came in, for the password verifier.
#ifndef MORVEX_NLS_PASSWORD_TEXT_H
#define MORVEX_NLS_PASSWORD_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "nls/handles/language_handle.h"
#include "nls/boot/nls_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Codes of len bytes of src in the character set cs (null: the first
// character set of the object table). A single-byte set gives, per byte,
// the byte of its upper-case form in the set's reference set; a multi-byte
// set gives the codes of lxpmno. At most size / 2 codes are written;
// returns the bytes written (2 per code), 0 when no handle can be made for
// a multi-byte set.
size_t lxhmnorm(uint16_t *out, size_t size, const uint8_t *src, size_t len,
                const uint8_t *cs, lxglo *ctx);
// Codes of the characters of src in the handle's set, each upper-cased
// and folded into 16 bits from its bytes b0..b3: b0; b0 x 256 + b1;
// b0 XOR (b1 x 256 + b2); (b0 x 256 + b1) XOR (b2 x 256 + b3). Shift bytes
// are not codes. Stops before a character that does not lie whole within
// len; returns the bytes written (2 per code).
size_t lxpmno(uint16_t *out, size_t size, const uint8_t *src, size_t len,
              const lxhnd *h, lxglo *ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NLS_PASSWORD_TEXT_H
