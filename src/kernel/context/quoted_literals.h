// Quoted literals: text that travels inside double quotes with the single
// quote as escape character. Encoding escapes both quote characters and
// ends the literal with the closing double quote (the opening one is the
// caller's); it can stop when the destination fills and resume later from
// a saved source position. Decoding works in place on the text that
// follows an opening double quote.
//
// Texts are in the character set of the language handle; a multi-byte set
// is walked character by character through the globalization cursors, so
// that no character is split.
#ifndef MORVEX_KERNEL_QUOTED_LITERALS_H
#define MORVEX_KERNEL_QUOTED_LITERALS_H

#include <stddef.h>
#include <stdint.h>

#include "nls/boot/nls_context.h"
#include "nls/handles/language_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

// Where an interrupted encoding resumes: the rest of the source.
typedef struct kpgstp {
  const uint8_t* kpgstpsrc;  // next source byte, or null when nothing is saved
  size_t kpgstplen;          // source bytes left
} kpgstp;

// Encodes without saving a position; returns the bytes written.
size_t kpgenc(int isnoenc, uint8_t* dest, const uint8_t* sour, size_t dlen, size_t slen,
              const lxhnd* lxd, lxglo* langlo);
// Encodes sour into dest (room for dlen bytes) and returns the bytes
// written. With isnoenc the bytes are copied unchanged. With cont and stp
// the encoding resumes where stp says; stp, when given, receives the
// position to resume from; done, when given, is set to 1 when the closing
// quote was written and to 0 otherwise.
size_t kpgenp(int isnoenc, uint8_t* dest, const uint8_t* sour, size_t dlen, size_t slen, int cont,
              const lxhnd* lxd, lxglo* langlo, kpgstp* stp, int* done);
// Decodes in place the *bufl bytes at buf that follow an opening double
// quote. Returns the address just behind the closing double quote, or null
// when the text ended first; *bflrl receives the decoded length and *bufl
// the bytes left behind the closing quote (0 when none or not found).
uint8_t* kpgdcd(uint8_t* buf, size_t* bufl, const lxhnd* lxd, size_t* bflrl, lxglo* langlop);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_KERNEL_QUOTED_LITERALS_H
