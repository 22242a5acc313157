// String operations on plain buffers (pointer and byte length) under a
// language handle: measuring, copying without splitting characters,
// concatenation, truncation, filling with the pad character, conversion to
// wide characters, and the bytewise and linguistic comparisons.
//
// Strings are in the handle's character set; a length of 0xFFFF means "up
// to the NUL"; a shift-state string starts in single-byte mode. The status
// is set to 0 on entry and these services set no other: they stop at
// character boundaries and report what they did (source bytes in
// ctx->lxglobrd, bytes written in ctx->lxglobwr where stated).
#ifndef MORVEX_NLS_COUNTED_STRINGS_H
#define MORVEX_NLS_COUNTED_STRINGS_H

#include <stddef.h>
#include <stdint.h>

#include "nls/charsets/charset_object.h"
#include "nls/handles/language_handle.h"
#include "nls/boot/nls_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Length meaning "up to the NUL" (and, for lxnm2w's array, "unlimited").
#define LXN_NUL_TERMINATED 0xFFFFu

// Bytes of the first n characters (stopping at a NUL), leading and
// following shift bytes included; also in lxglobrd.
uint32_t lxnbyte(const uint8_t* s, uint32_t n, const lxhnd* h, lxglo* ctx);
// Whole characters within len bytes (stopping at a NUL); lxglobrd = the
// bytes they take, shift bytes included.
uint32_t lxnchar(const uint8_t* s, uint32_t len, const lxhnd* h, lxglo* ctx);
// Display width of the whole characters within len bytes (stopping at a
// NUL); lxglobrd = bytes examined, plus 1 for a NUL reached within len.
uint32_t lxndisp(const uint8_t* s, uint32_t len, const lxhnd* h, lxglo* ctx);
// Length without the trailing run of pad characters; lxglobrd = len.
uint32_t lxnrpc(const uint8_t* s, uint32_t len, const lxhnd* h, lxglo* ctx);
// The wide value of each character into out (size in bytes; 0xFFFF:
// unlimited) and a terminating 0 when room remains; returns 4 x entries.
uint32_t lxnm2w(lxwchar* out, uint32_t size, const uint8_t* s, uint32_t len, const lxhnd* h,
                lxglo* ctx);
// Copies whole characters of len source bytes into size bytes and
// terminates the copy when room remains; returns the bytes written.
// lxncps writes a multi-byte character that has a single-byte equivalent
// as that byte.
uint32_t lxncop(uint8_t* dst, uint32_t size, const uint8_t* src, uint32_t len, const lxhnd* h,
                lxglo* ctx);
uint32_t lxncps(uint8_t* dst, uint32_t size, const uint8_t* src, uint32_t len, const lxhnd* h,
                lxglo* ctx);
// Appends the NUL-terminated src to the NUL-terminated s, writing at most
// room bytes from the end of s; returns the bytes appended. A source that
// does not fit leaves s without terminator.
uint32_t lxncat(uint8_t* s, const uint8_t* src, uint32_t room, const lxhnd* h, lxglo* ctx);
// Cuts the NUL-terminated s in place to at most max bytes of whole
// characters; returns the new length with its terminator. A string cut to
// exactly max bytes is left without terminator.
uint32_t lxntrn(uint8_t* s, uint32_t max, const lxhnd* h, lxglo* ctx);
// Fills count bytes with the set's pad character (count / width copies);
// returns the bytes written.
uint32_t lxnpdp(uint8_t* buf, uint32_t count, const uint8_t* cs);
// Bytewise and linguistic order of two strings.
int32_t lxncmp(const uint8_t* s1, uint32_t len1, const uint8_t* s2, uint32_t len2, const lxhnd* h,
               lxglo* ctx);
int32_t lxncml(const uint8_t* s1, uint32_t len1, const uint8_t* s2, uint32_t len2, const lxhnd* h,
               lxglo* ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NLS_COUNTED_STRINGS_H
