// Linguistic sorts done by code instead of sort data: two Thai sorts, a
// Japanese sort and a Canadian French sort. Each has a key function, which
// turns a text into a sort key of bytes, and a comparison function, which
// compares two texts through their keys. A sort object marked as done by
// sort functions names a key-function and a comparison-function number;
// setting the sort in a handle stores their positions in `lxsftb`
// (lxhndclx, lxhndcmx), and the comparisons call the function found there.
//
// Key functions never write past the key buffer: a buffer too small for
// the key gives 0 and status 6. Comparison functions work on scratch
// copies and leave the callers' cursors where they were.
#ifndef MORVEX_NLS_SPECIAL_SORTS_H
#define MORVEX_NLS_SPECIAL_SORTS_H

#include <stddef.h>
#include <stdint.h>

#include "nls/handles/language_handle.h"
#include "nls/boot/nls_context.h"
#include "nls/text/string_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

// Statuses of the key functions.
enum {
  LXSF_E_NOMEM = 5,      // no scratch memory could be had
  LXSF_E_ROOM = 6,       // the key buffer is too small
  LXSF_E_NOSET = 7,      // the character set the sort works in is missing
  LXSF_E_MALFORMED = 20, // malformed multi-byte text
};

// Key function: writes the key of len bytes of text (in the handle's
// character set) into key (size bytes); returns the key length, or 0 with
// the status set. ctx->lxglobrd receives the text bytes consumed (0 on
// failure). A Japanese text whose last character is cut keys without it
// and keeps status 20.
typedef uint32_t (*lxsfkey)(uint8_t* key, uint32_t size, const uint8_t* text, uint32_t len,
                            const lxhnd* h, lxglo* ctx);
// Comparison function: order of len1 bytes at c1 and len2 bytes at c2
// (negative, 0, positive). ignorecase compares lower-cased copies;
// stopnul cuts each text at its NUL.
typedef int32_t (*lxsfcmp)(const lxstp* c1, uint32_t len1, const lxstp* c2, uint32_t len2,
                           int ignorecase, int stopnul, lxglo* ctx);

// One row of the sort-function table: a function number and the function
// (a key function for odd numbers, a comparison function for even ones;
// the other member is null).
typedef struct lxsfent {
  uint16_t lxsfnum;   // function number; 0 ends the table
  lxsfkey lxsfkfn;    // key function, or null
  lxsfcmp lxsfcfn;    // comparison function, or null
} lxsfent;

// The sort-function table: numbers 1..8 at positions 0..7, then the end row.
extern const lxsfent lxsftb[];
#define LXSF_COUNT 8u

// The row at a handle's position (lxhndclx, lxhndcmx); null when the
// position lies outside the table.
const lxsfent* lxsfrow(uint16_t position);

// Thai sorts (TIS-620 bytes).
uint32_t lxsmdth(uint8_t* key, uint32_t size, const uint8_t* text, uint32_t len, const lxhnd* h,
                 lxglo* ctx);
int32_t lxscdth(const lxstp* c1, uint32_t len1, const lxstp* c2, uint32_t len2, int ignorecase,
                int stopnul, lxglo* ctx);
uint32_t lxsmtth(uint8_t* key, uint32_t size, const uint8_t* text, uint32_t len, const lxhnd* h,
                 lxglo* ctx);
int32_t lxsctth(const lxstp* c1, uint32_t len1, const lxstp* c2, uint32_t len2, int ignorecase,
                int stopnul, lxglo* ctx);
// Japanese sort (keys from EUC-JP, character set 830).
uint32_t lxsmdja(uint8_t* key, uint32_t size, const uint8_t* text, uint32_t len, const lxhnd* h,
                 lxglo* ctx);
int32_t lxscdja(const lxstp* c1, uint32_t len1, const lxstp* c2, uint32_t len2, int ignorecase,
                int stopnul, lxglo* ctx);
// Canadian French sort (keys from ISO 8859-1, character set 31).
uint32_t lxsmdcf(uint8_t* key, uint32_t size, const uint8_t* text, uint32_t len, const lxhnd* h,
                 lxglo* ctx);
int32_t lxscdcf(const lxstp* c1, uint32_t len1, const lxstp* c2, uint32_t len2, int ignorecase,
                int stopnul, lxglo* ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NLS_SPECIAL_SORTS_H
