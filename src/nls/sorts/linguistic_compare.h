// Ordering two strings of a language handle, bytewise or by the weights of
// the handle's linguistic sort (with its expansions and contractions, or
// through its sort function), and copying text with case conversion that
// honours the sort's special case mappings (one character becoming two, or
// two becoming one).
//
// The comparisons read the texts at the cursors' positions without moving
// the cursors; a text ends at its length, at the end of its cursor's
// buffer or at a NUL byte, and a text that ends first orders first. The
// case-conversion copies write whole characters only, never past the room
// given nor past the destination cursor's buffer, and advance both cursors.
// All set the status to 0.
#ifndef MORVEX_NLS_LINGUISTIC_COMPARE_H
#define MORVEX_NLS_LINGUISTIC_COMPARE_H

#include <stddef.h>
#include <stdint.h>

#include "nls/text/string_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

// Order of len1 bytes at c1 and len2 bytes at c2 (cursor 1's handle):
// negative, 0 or positive. lxicml compares lower-case forms.
int32_t lxicmp(const lxstp* c1, uint32_t len1, const lxstp* c2, uint32_t len2, lxglo* ctx);
int32_t lxicml(const lxstp* c1, uint32_t len1, const lxstp* c2, uint32_t len2, lxglo* ctx);
// The same against a NUL-terminated string in cursor 1's handle.
int32_t lxicms(const lxstp* c1, uint32_t len1, const uint8_t* s2, uint32_t len2, lxglo* ctx);
int32_t lxicmi(const lxstp* c1, uint32_t len1, const uint8_t* s2, uint32_t len2, lxglo* ctx);

// Case-converting copies of at most srcbytes source bytes into at most room
// bytes: upper case, lower case, and initial capitals (a letter after a
// character that is neither a letter nor a digit upper-cased, other letters
// lower-cased). Return the bytes written; ctx->lxglobrd = source bytes
// consumed (lxicpc also puts the bytes written into ctx->lxglobwr).
uint32_t lxicpu(lxstp* dst, uint32_t room, lxstp* src, uint32_t srcbytes, lxglo* ctx);
uint32_t lxicpl(lxstp* dst, uint32_t room, lxstp* src, uint32_t srcbytes, lxglo* ctx);
uint32_t lxicpc(lxstp* dst, uint32_t room, lxstp* src, uint32_t srcbytes, lxglo* ctx);
// Upper-case copy between plain buffers in the handle's set.
uint32_t lxrcpu(uint8_t* dst, uint32_t size, const uint8_t* src, uint32_t len, const lxhnd* h,
                lxglo* ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NLS_LINGUISTIC_COMPARE_H
