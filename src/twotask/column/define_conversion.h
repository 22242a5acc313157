// Received values converted into the external type and buffer of a define.
//
// Before a fetch, kpcxkti tells which wire type and how many wire bytes a
// define of a given external type and buffer length expects; for each value
// that arrives, kpcxk2u converts it into the define's buffer: numbers into
// integers and floating point, row ids into their external forms, character
// data into the define's character set with truncation reports, blank
// padding, length prefixes and terminators.
#ifndef MORVEX_TWOTASK_COLUMN_DEFINE_CONVERSION_H
#define MORVEX_TWOTASK_COLUMN_DEFINE_CONVERSION_H

#include <stdint.h>

#include "twotask/column/cursor_context.h"
#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Where the handle layer's define handle keeps the fields the character
// path reads (that layer asserts these offsets): the character set id
// (16-bit), its form (8-bit, 2 national), a 32-bit word that makes lengths
// count characters when non-zero, and a 16-bit word whose sign bit asks
// for blank padding.
#define TTC_DFN_CSID_OFF 46u
#define TTC_DFN_CSFRM_OFF 48u
#define TTC_DFN_CHRCNT_OFF 52u
#define TTC_DFN_PAD_OFF 56u

// Piece states of a value received in pieces.
enum {
  KPCX_WHOLE = 0,
  KPCX_FIRST = 1,
  KPCX_NEXT = 2,
  KPCX_LAST = 3,
};

// Errors of the define conversions.
enum {
  KPCX_ERR_NOCONV = 932,     // a define type with no conversion
  KPCX_ERR_DATE = 1483,      // a date buffer below 7 bytes
  KPCX_ERR_ROWID = 24331,    // a row-id buffer below 16 bytes
  KPCX_ERR_ODATE = 24357,    // a received date the object layer cannot make its own
  KPCX_ERR_REFROOM = 1458,   // REF bytes longer than the element's own buffer
};

// The wire type and wire length a define of external type `dty` with a
// buffer of `length` bytes expects. 0, 932 (no conversion), 1459 (a buffer
// too small for its prefix or terminator) or 3115 (a floating-point define
// of a size other than 0, 4 or 8).
int32_t kpcxkti(uint16_t dty, int32_t length, uint16_t *wtype, int32_t *wlength);

// Converts one received value of `srclen` bytes into the define's buffer
// `dst` of `capacity` bytes. *outlen receives the converted length (0 for a
// null value), *untrunc the untruncated length when the value was cut (-2
// from 32768 bytes), *piece the piece state (a first or middle piece that
// did not fill the buffer becomes the last), *bytes the bytes stored (or,
// for a conversion in pieces, the source bytes consumed). With `plain` the
// character data is copied without conversion. For the object types 108
// to 111 `dst` is the define's object transfer record (kpcoc) and the
// value goes to its current element; for 108 and 109 `src` is the image
// stream handle that the image routine (ttca2p) received, and it is freed
// here. 155 is an object-layer string whose room the object heap reports.
// 0 or an error.
int32_t kpcxk2u(hstdef *hst, kpuuc *column, uint16_t dty, void *dst, uint32_t capacity,
                const uint8_t *src, uint32_t srclen, uint32_t *outlen, int32_t *untrunc,
                uint8_t *piece, uint32_t *bytes, int plain);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_COLUMN_DEFINE_CONVERSION_H
