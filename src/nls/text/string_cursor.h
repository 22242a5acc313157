// Multi-byte string cursors (`lxstp`) and the operations on the character at
// a cursor: opening and moving cursors, reading a character as a wide value
// `lxwchar` and writing one back, copying one character between cursors,
// classifying and comparing characters, and the same class tests on a wide
// value with a handle.
//
// A cursor walks text in its handle's character set. For a shift-state set
// it also knows whether the text at the cursor is in single-byte mode (after
// shift-in) or multi-byte mode (after shift-out); a multi-byte character of
// such a set has the handle's lxhndmax bytes, every other character one.
// Other sets take a character's length from the class of its first byte.
//
// No operation reads past the cursor's length or writes past it: a step
// that would leave the buffer moves one byte (never beyond the end) and
// reports 0, and a write or copy that does not fit writes nothing and
// reports 0. Every operation takes the call context last.
#ifndef MORVEX_NLS_STRING_CURSOR_H
#define MORVEX_NLS_STRING_CURSOR_H

#include <stddef.h>
#include <stdint.h>

#include "nls/charsets/charset_object.h"
#include "nls/handles/language_handle.h"
#include "nls/handles/language_handles.h"
#include "nls/boot/nls_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// A text position: writable for a writing cursor, read-only otherwise. The
// services read and write through lxstpvar.
typedef union lxstptxt {
  uint8_t* lxstpvar;        // writable text
  const uint8_t* lxstpcon;  // read-only text
} lxstptxt;

// The cursor. The caller owns it (usually on its stack); it may be copied
// byte for byte.
typedef struct lxstp {
  int32_t lxstpsin;      // 1 when the handle's set is single-byte (handle flag 0x10)
  int32_t lxstpshf;      // 1 when the set is a shift-state set (handle flag 0x40000)
  lxstptxt lxstpcur;     // current position
  lx_langid lxstplid;    // the language handle
  lxstptxt lxstpbeg;     // start of the buffer
  int32_t lxstpsts;      // shift state at the cursor: 0 single-byte mode, 1 multi-byte mode
  uint32_t lxstpsiz;     // buffer length in bytes; 0xFFFF for NUL-terminated text
  int32_t lxstpmod;      // 0 the cursor reads, 1 it writes
  uint8_t lxstppad[12];  // reserved; byte LXSTP_PAD_UTF8 is set by lxmopen for a UTF-8 set
} lxstp;

// The reserved byte in which an opened cursor remembers that its set is
// UTF-8: such a set takes a character's length from its bytes (the
// well-formed form, or the maximal subpart of an ill-formed sequence),
// not from the class of the first byte alone.
#define LXSTP_PAD_UTF8 0

// Cursor modes.
enum { LXSTP_READ = 0, LXSTP_WRITE = 1 };

// Statuses of the cursor services.
enum {
  LXSTP_E_ROOM = 6,        // the buffer is too small (lxmnsg)
  LXSTP_E_INCOMPLETE = 17, // the input ended inside a character (lxmnsg)
};

// A byte source of lxmnsg: the next byte (0..255), or -1 at the end.
typedef int (*lxmbytef)(void* srcctx);

// Opening and positioning.
uint32_t lxmopen(void* buf, uint32_t len, lxstp* c, lx_langid h, lxglo* ctx, int mode);
uint32_t lxmcpen(const void* buf, uint32_t len, lxstp* c, lx_langid h, lxglo* ctx);
uint32_t lxmskps(lxstp* c, lxglo* ctx);
void lxmral(lxstp* c, void* buf, uint32_t len, uint32_t offset, lxglo* ctx);
int lxmr2w(lxstp* c, lxglo* ctx);

// Advancing by one character; the bytes stepped, 0 when the character does
// not lie whole in the buffer (the cursor then moves one byte).
uint32_t lxmfwdx(lxstp* c, lxglo* ctx);
uint32_t lxmfwtx(lxstp* c, const uint8_t* classtab);

// Reading and writing characters.
lxwchar lxmc2wx(const lxstp* c, lxglo* ctx);
uint8_t lxmtos(const lxstp* c, lxglo* ctx);
lxwchar lxm2wlx(const lxstp* c, lxglo* ctx);
lxwchar lxm2wux(const lxstp* c, lxglo* ctx);
uint32_t lxmpuc(lxstp* c, uint8_t byte, lxglo* ctx);
uint32_t lxwc2mx(lxwchar w, lxstp* c, lxglo* ctx);
lxwchar lxmnsg(lxmbytef source, void* srcctx, lxstp* c, uint32_t max, lxglo* ctx, int* end);

// Copying one character (destination first); the bytes written.
uint32_t lxmcpcx(lxstp* dst, lxstp* src, lxglo* ctx);
uint32_t lxmcpnx(lxstp* dst, const lxstp* src, lxglo* ctx);
uint32_t lxmcpu(lxstp* dst, lxstp* src, lxglo* ctx);

// Classes of the character at a cursor (the class word masked).
uint32_t lxmalpx(const lxstp* c, lxglo* ctx);
uint32_t lxmdigx(const lxstp* c, lxglo* ctx);
uint32_t lxmspax(const lxstp* c, lxglo* ctx);
uint32_t lxmlowx(const lxstp* c, lxglo* ctx);
uint32_t lxmuppx(const lxstp* c, lxglo* ctx);
uint32_t lxmalnx(const lxstp* c, lxglo* ctx);
uint32_t lxmprix(const lxstp* c, lxglo* ctx);
uint32_t lxmblax(const lxstp* c, lxglo* ctx);
uint32_t lxmdspx(const lxstp* c, lxglo* ctx);
int lxmctex(const lxstp* c, uint8_t byte, lxglo* ctx);

// Comparing characters.
int lxmcmp(const lxstp* c1, const lxstp* c2, lxglo* ctx);
int lxmbeqx(const lxstp* c1, const lxstp* c2, lxglo* ctx);
int lxmnceq(const lxstp* c, uint32_t n, uint8_t byte, lxglo* ctx);

// Tests on a wide character with a handle.
uint32_t lxwalpx(lxwchar w, const lxhnd* h, lxglo* ctx);
uint32_t lxwdigx(lxwchar w, const lxhnd* h, lxglo* ctx);
uint32_t lxwlowx(lxwchar w, const lxhnd* h, lxglo* ctx);
uint32_t lxwspax(lxwchar w, const lxhnd* h, lxglo* ctx);
uint32_t lxwuppx(lxwchar w, const lxhnd* h, lxglo* ctx);
lxwchar lxwc2ux(lxwchar w, const lxhnd* h, lxglo* ctx);
lxwchar lxwc2lx(lxwchar w, const lxhnd* h, lxglo* ctx);
int lxwctex(lxwchar w, uint8_t byte, const lxhnd* h, lxglo* ctx);
int lxwcicx(lxwchar w1, lxwchar w2, const lxhnd* h, lxglo* ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NLS_STRING_CURSOR_H
