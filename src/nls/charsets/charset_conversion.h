// Character-set conversion. Text goes from one character set to another one
// character at a time through UCS-2: the source character becomes a code
// point (the single-byte table at 0x494 or lxcsm2u) and the code point
// becomes bytes of the destination set (lxcsu2m), which writes the
// destination's replacement and warning 1000 for a code point it lacks.
//
// Sets are passed as character-set objects; ids from 800 up name multi-byte
// sets, ids below 800 single-byte sets, and id 799 is the built-in fixed
// two-byte interchange set. A shift-state destination receives a shift-out
// byte before the first multi-byte character of a run and a shift-in byte
// before the next single-byte character; room for the closing shift-in is
// kept whenever a multi-byte character is written, so a converted text
// always ends in single-byte mode.
//
// Every converter writes at most the destination size it is given and stops
// before a character that does not fit, never splitting one (the resumable
// forms keep the bytes that did not fit and deliver them on the next call).
// Status in ctx->lxgloerr (LXCV_*), warning in ctx->lxglowarn.
#ifndef MORVEX_NLS_CHARSET_CONVERSION_H
#define MORVEX_NLS_CHARSET_CONVERSION_H

#include <stddef.h>
#include <stdint.h>

#include "nls/charsets/charset_object.h"
#include "nls/handles/language_handle.h"
#include "nls/boot/nls_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Status codes of the converters.
enum {
  LXCV_FULL = 6,      // destination full: not all input was converted
  LXCV_NOSET = 7,     // a set is missing, or an unsupported interchange combination
  LXCV_COPIED = 8,    // no conversion: the bytes were copied unchanged (lxgcnv)
  LXCV_CALLBACK = 15, // a byte callback of lxgstm reported an error
  LXCV_ENVREAD = 16,  // the conversion switch could not be read (lxgncc)
};

// Modes of the resumable conversions.
enum {
  LXCV_MORE = 0,   // more pieces follow
  LXCV_MAYEND = 1, // this may be the last piece: states close when it is used up
  LXCV_LAST = 2,   // last piece: states close and incomplete characters are dropped
};

// The environment variable that switches conversion off, and its value.
#define LXCV_SWITCH_VAR "ZEL_NLS_CHARACTERSET_CONVERSION"
#define LXCV_SWITCH_OFF "NO_CHARACTER_SET_CONVERSION"

// Byte source of lxgstm: 1 with a byte in *out, 0 when no more input is
// available now, -1 on error.
typedef int (*lxgsrcf)(void* cbctx, uint8_t* out);
// Byte sink of lxgstm: takes the byte and returns the room it has left
// (0 = now full), or -1 when it did not take the byte.
typedef int (*lxgsnkf)(void* cbctx, uint8_t byte);

// Whole-buffer conversion of srclen bytes of src (set scs) into at most
// dstsize bytes of dst (set dcs); returns the bytes written. An incomplete
// last character is dropped without status.
size_t lxgcnv(uint8_t* dst, const uint8_t* dcs, size_t dstsize, const uint8_t* src,
              const uint8_t* scs, size_t srclen, lxglo* ctx);
// Resumable conversion: *src and *srclen are advanced past what was taken;
// unfinished characters, undelivered bytes and shift states wait in
// ctx->lxglonst for the next call. Returns the bytes written, or -1 (status
// 7, or 6 when in LXCV_LAST mode the pending output does not fit).
ptrdiff_t lxgcvp(uint8_t* dst, const uint8_t* dcs, size_t dstsize, const uint8_t** src,
                 const uint8_t* scs, size_t* srclen, int mode, lxglo* ctx);
// Conversion between two byte callbacks (sets named by id); returns the
// bytes the sink took.
size_t lxgstm(lxgsnkf sink, uint16_t dstid, lxgsrcf source, uint16_t srcid, lxglo* ctx,
              void* cbctx, int mode);
// Converts count UCS-2 code points into at most dstsize bytes of set dcs;
// ctx->lxglobrd receives the code points consumed. The fifth argument is
// not used.
size_t lxgu2t(uint8_t* dst, const uint8_t* dcs, size_t dstsize, const lxuchar* ucs, size_t count,
              int unused, lxglo* ctx);
// Copies whole characters of the handle's set (NUL bytes included) without
// conversion; ctx->lxglobrd receives the bytes consumed.
size_t lxrcop(uint8_t* dst, size_t size, const uint8_t* src, size_t len, const lxhnd* h,
              lxglo* ctx);
// Writes two bytes per source byte, high byte first: the interchange code of
// the byte's upper-case form. A multi-byte set is first converted into the
// 7-bit ASCII set (at most 512 bytes); a null set means the default set.
size_t lxrnorm(uint8_t* out, size_t outsize, const uint8_t* src, size_t len, const uint8_t* cs,
               lxglo* ctx);
// Largest number of destination bytes one source byte can become.
unsigned lxgratio(const uint8_t* dcs, const uint8_t* scs, lxglo* ctx);
// 1 when conversion is on, 0 when ZEL_NLS_CHARACTERSET_CONVERSION switches
// it off; *status receives 16 when the variable cannot be read.
int lxgncc(uint32_t* status);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NLS_CHARSET_CONVERSION_H
