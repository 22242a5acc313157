// Logon credentials that never travel in clear: the records of the two
// encrypted logon phases, the session key the server hands out, password
// encryption under it, and the DES, hexadecimal and word routines these use.
//
// The exchange: phase one (function code 82) sends the user name and gets
// back 16 hexadecimal digits, the session key encrypted under the user's
// password verifier; phase two (code 81) derives the session key from them
// and sends the password as DES-CBC ciphertext under that key. The
// key/value logon (codes 118 and 115) derives and encrypts the same way.
//
// Every block routine is standard DES on byte strings: four bytes make one
// 32-bit word, first byte most significant, two words one block; words go
// back to bytes in the same order. The words are built by shifts, never by
// copying memory, so the result does not depend on the host's byte order.
#ifndef MORVEX_TWOTASK_LOGON_CREDENTIAL_ENCRYPTION_H
#define MORVEX_TWOTASK_LOGON_CREDENTIAL_ENCRYPTION_H

#include <stdint.h>

#include "core/password/password.h"
#include "nls/boot/nls_context.h"
#include "nls/handles/language_handle.h"
#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Errors of the credential routines.
enum {
  KZSR_ERR_LOGON = 1017,     // invalid user name or password
  KZSR_ERR_NOKEY = 12642,    // no session key has been derived
};

#define KZSR_USER_MAX 30        // bytes of a normalised user name
#define KZSR_AREA 76            // conversion and cipher areas of a password
#define KZSR_PASSWORD_MAX 72    // longest converted password: padded, it still fits the areas
#define KZSR_TEXT_SIZE 152      // the encrypted-password text area every caller gives
#define KZSR_KEY_DIGITS 16      // digits of the server's key text

// Phase one (code 82): copies the template into out, then sets the user
// name with leading and trailing blanks removed, no password, the logon
// mode flags, and the key buffer: lonsrv = keybuf, lonsrvl = keysize + 1,
// lonsrvr = keylen. The server may fill lonsrvl bytes, so keybuf must hold
// keysize + 1 bytes (the logon passes 16 with a 17-byte buffer); the logon
// requires a returned length of exactly 16.
void kzsrlcra(const lon2df *tmpl, const char *user, int32_t userl, uint32_t flags, char *keybuf,
              int32_t keysize, uint16_t *keylen, lon2df *out);

// Phase two (code 81): derives the session key from the server's key text
// (kzsrgsk), encrypts the password into text (kzsrepw), then copies the
// template into out with the user as given and the encrypted text as the
// password. 0 or the error of either step; out is untouched on error.
int32_t kzsrlcrb(hstdef *hst, const lon2df *tmpl, const char *user, int32_t userl,
                 const char *password, int32_t passwordl, const char *srvkey, const lxhnd *h,
                 lon2df *out, char *text, int32_t textsize);

// Derives the session key into the host extension's hxoskey: the server's
// 16-digit key text decrypted under the verifier of the normalised user
// name and the trimmed password. 0, 1017 (user name or password refused,
// or no verifier could be computed), or 1041 without a host extension.
int32_t kzsrgsk(hstdef *hst, const char *user, int32_t userl, const char *password,
                int32_t passwordl, const char *srvkey, const lxhnd *h);

// Encrypts a password under the session key into text: 2N upper-case hex
// digits of the N-byte ciphertext and one digit giving the zero bytes of
// padding; *len (in: password length) becomes 2N + 1. 12642 without a
// session key; 1017 for an unclosed quote, a text area smaller than the
// password or than its encrypted text, or a password whose form in the
// server's character set exceeds 72 bytes. Nothing is written on error.
int32_t kzsrepw(hstdef *hst, const char *password, int32_t *len, char *text, int32_t textsize);

// Normalises a user name into out (30 bytes): blanks trimmed and enclosing
// double quotes removed; a quoted name keeps its case unless keepcase is
// set, any other is upper-cased under the language handle (null: the
// default character set). glo may be null: a context is made for the call.
// 0 or 1017 (no name, an unclosed quote, more than 30 bytes).
int32_t kzsrcon(const char *name, int32_t len, char *out, int32_t *outlen, const lxhnd *h,
                lxglo *glo, int keepcase);

// One DES block under an 8-byte key: encryption / decryption.
void kzsrenc(const uint8_t in[8], uint8_t out[8], const uint8_t key[8]);
void kzsrdec(const uint8_t in[8], uint8_t out[8], const uint8_t key[8]);
// DES-CBC with a zero initial vector over len bytes: len, or 0 (nothing
// done) when len is not a multiple of 8. out may be in.
int32_t kzsrenp(uint8_t *out, const uint8_t *in, int32_t len, const uint8_t key[8]);
int32_t kzsrdep(uint8_t *out, const uint8_t *in, int32_t len, const uint8_t key[8]);
// CBC chaining over nwords words (whole pairs) under a key schedule in the
// matching direction; iv is two words; out may be in.
void kzsrend(const lmxeks *ks, const uint32_t *in, int32_t nwords, const uint32_t iv[2],
             uint32_t *out);
void kzsrded(const lmxeks *ks, const uint32_t *in, int32_t nwords, const uint32_t iv[2],
             uint32_t *out);

// count bytes as 2 * count upper-case hex digits, high nibble first: 2 *
// count, or 0 with nothing written when room is smaller.
int32_t kzsru2x(const uint8_t *bytes, int32_t count, char *out, int32_t room);
// count hex digits ("0"-"9", "A"-"F" only) as (count + 1) / 2 bytes, an odd
// first digit alone forming the first byte: the byte count, or 0 when room
// is smaller or a character is no such digit (out may be partly written).
int32_t kzsrx2u(const char *hex, int32_t count, uint8_t *out, int32_t room);
// The digit of 0..15, "G" for anything larger; the value of a digit, 16 for
// any other character.
char kzsrw2x(uint32_t value);
uint32_t kzsrx2w(char c);
// count bytes as count / 4 words (a trailing part word is dropped); count
// words as 4 * count bytes.
void kzsr1t4(const uint8_t *bytes, uint32_t *words, int32_t count);
void kzsr4t1(const uint32_t *words, uint8_t *bytes, int32_t count);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_LOGON_CREDENTIAL_ENCRYPTION_H
