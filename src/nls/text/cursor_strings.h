// Whole-string operations through cursors: copying between cursors or from
// a plain buffer without splitting characters, measuring and skipping,
// searching for a character, case-insensitive prefix matching, padding, and
// writing an integer as decimal text in the handle's character set.
//
// Copies move whole characters only; a shift-state destination receives the
// shift byte a character needs first, and that byte counts against the
// room. Nothing is written past the room given nor past the destination
// cursor's buffer. Source bytes consumed go to ctx->lxglobrd, bytes written
// (where stated) to ctx->lxglobwr.
#ifndef MORVEX_NLS_CURSOR_STRINGS_H
#define MORVEX_NLS_CURSOR_STRINGS_H

#include <stddef.h>
#include <stdint.h>

#include "nls/text/string_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

// Statuses.
enum {
  LXSTR_E_ROOM = 6,    // no room (lxipdc, lxi42b)
  LXSTR_E_SHORT = 14,  // fewer characters than asked for (lxiskcx)
};

// Copies whole characters of at most srcbytes source bytes within room; a
// character ending in NUL (the terminator) is copied and ends the copy.
uint32_t lxicop(lxstp* dst, uint32_t room, lxstp* src, uint32_t srcbytes, lxglo* ctx);
// The same, stopping before a character wider than the display columns
// left; a NUL that then follows is copied too.
uint32_t lxicdp(lxstp* dst, uint32_t room, lxstp* src, uint32_t srcbytes, uint32_t columns,
                lxglo* ctx);
// Copies from a plain buffer in the handle's set (starting in single-byte
// mode) up to its NUL or length; the NUL is consumed, not copied.
uint32_t lxicps(lxstp* dst, uint32_t room, const uint8_t* src, uint32_t srclen, lxglo* ctx);

// Byte length of the first n characters (stopping at a NUL); the cursor
// does not move.
uint32_t lxibyte(const lxstp* c, uint32_t n, lxglo* ctx);
// Advances over whole characters of at most n bytes, stopping at a NUL.
uint32_t lxiskip(lxstp* c, uint32_t n, lxglo* ctx);
// Advances over exactly n characters; status 14 and no move when fewer remain.
uint32_t lxiskcx(lxstp* c, uint32_t n, lxglo* ctx);
// Pads with `fill` up to `total` bytes from the buffer start.
uint32_t lxipdc(lxstp* c, uint32_t total, uint8_t fill, lxglo* ctx);

// Offset of the character at `ch` in the first n bytes at c (c left on the
// match), or -1 with c unchanged.
int32_t lxisch(lxstp* c, uint32_t n, const lxstp* ch, lxglo* ctx);
// Number of characters of the prefix at `prefix` when the text at c starts
// with it ignoring case, else 0.
uint32_t lxipfx(const lxstp* c, lxstp* prefix, const uint8_t* classtab, lxglo* ctx);

// Writes value as decimal text (zero-filled to width when width is not 0,
// grouped by threes with the handle's group separator when group is set).
uint32_t lxi42b(lxstp* c, uint32_t room, int32_t value, uint32_t width, int group, lxglo* ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NLS_CURSOR_STRINGS_H
