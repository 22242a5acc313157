// Byte-level text operations under a language handle: case mapping through
// the character set's case tables, plain, case-insensitive and linguistic
// comparisons, mapping bytes between two single-byte character sets, the
// fixed character width of a set, and padding a text to a display width.
// Most are exact only for single-byte character sets (handle flag 0x10 or
// 0x200); callers establish that first.
#ifndef MORVEX_NLS_HANDLE_TEXT_H
#define MORVEX_NLS_HANDLE_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "nls/handles/language_handle.h"
#include "nls/boot/nls_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Status of lxdprl: a multi-byte pad character cannot fill the width.
enum { LXDP_E_PAD = 28 };

// Each byte through the upper-case / lower-case table of the handle's set;
// the areas may overlap. Return dst.
uint8_t* lxhmupr(uint8_t* dst, const uint8_t* src, size_t len, const lxhnd* h, lxglo* ctx);
uint8_t* lxhmlwr(uint8_t* dst, const uint8_t* src, size_t len, const lxhnd* h, lxglo* ctx);
// Lower-cases a NUL-terminated text, its NUL included. Returns dst.
uint8_t* lxhslwr(uint8_t* dst, const uint8_t* src, const lxhnd* h, lxglo* ctx);
// Maps n bytes from the single-byte set `from` into the single-byte set
// `to` through UCS-2; a byte `to` lacks becomes its replacement character.
// The areas may overlap. Returns dst.
uint8_t* lxhmcnv(uint8_t* dst, const uint8_t* src, size_t n, const uint8_t* to,
                 const uint8_t* from, lxglo* ctx);
// Byte order of two texts ending at their length or NUL: the difference of
// the first differing bytes, -1 / 1 when one ends first, 0 when equal.
int lxhncmp(const uint8_t* s1, const uint8_t* s2, size_t len1, size_t len2, const void* unused);
// The same on the bytes' lower-case forms (a byte whose lower-case form is
// NUL ends its text).
int lxhlncm(const uint8_t* s1, const uint8_t* s2, size_t len1, size_t len2, const lxhnd* h,
            lxglo* ctx);
// Linguistic order of two single-byte texts of n bytes ignoring case: by
// the handle's sort (its sort function, or its weights), else lxhlncm.
int lxhslncmp(const uint8_t* s1, const uint8_t* s2, size_t n, const lxhnd* h, lxglo* ctx);
// Fixed character width of a set: its maximum width for a fixed-width set,
// 1 for a single-byte set, 0 otherwise or for null.
unsigned lxhnsize(const uint8_t* cs);

// Pads len bytes of src to `width` display columns into dst, with the
// NUL-terminated pad text (null: the set's pad character); side 1 puts the
// text first, any other side the padding. A single-byte handle (flag
// 0x200) needs width + 1 bytes at dst; other handles need
// width x (lxhndmax + 1) + 2 bytes. Returns the position after the text
// (right padding), dst (left padding), or, for a single-byte handle whose
// text fills the width, null. Status 28 when a multi-byte pad character
// cannot fill the width exactly.
uint8_t* lxdprl(const uint8_t* src, size_t len, uint8_t* dst, size_t width, const uint8_t* pad,
                int side, const lxhnd* h, lxglo* ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NLS_HANDLE_TEXT_H
