// Operations on NUL-terminated strings under a language handle: copying,
// joining (so that two multi-byte runs of a shift-state set become one) and
// bytewise and linguistic comparison. The copies are not bounded: the
// caller gives a destination that holds the result.
#ifndef MORVEX_NLS_NUL_STRINGS_H
#define MORVEX_NLS_NUL_STRINGS_H

#include <stddef.h>
#include <stdint.h>

#include "nls/handles/language_handle.h"
#include "nls/boot/nls_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Copies src with its NUL; returns the bytes copied (also in lxglobrd).
uint32_t lxscop(uint8_t* dst, const uint8_t* src, const lxhnd* h, lxglo* ctx);
// Appends src with its NUL to dst. In a shift-state set, a shift-in ending
// dst and a shift-out starting src are both dropped. Returns the bytes
// written from the join; lxglobrd = strlen(src) + 1 and lxglobwr = the
// length of the result + 1.
uint32_t lxscat(uint8_t* dst, const uint8_t* src, const lxhnd* h, lxglo* ctx);
// Linguistic and bytewise order of two strings.
int32_t lxscml(const uint8_t* s1, const uint8_t* s2, const lxhnd* h, lxglo* ctx);
int32_t lxscmp(const uint8_t* s1, const uint8_t* s2, const lxhnd* h, lxglo* ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NLS_NUL_STRINGS_H
