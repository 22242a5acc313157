// Column data of a call: bind values sent in row messages (7) and row
// values received, for the access descriptors of an access list (cursor
// mode) and for the binds and defines of a cursor context (context kind
// bit 0x01).
//
// Wire form of a row: the columns in order; an array column (UAC_ARRAY)
// first its element count (4 bytes, element type 26); then each element as
// one length-prefixed value of its element type (a null value is 253 1 from
// level 4, empty below; a value in pieces the long form; 255 and a 2-byte
// code a return code in place of the data). Received values are followed
// by a 2-byte indicator (UAC_IND) and a 2-byte return code (UAC_RCP).
#ifndef MORVEX_TWOTASK_COLUMN_COLUMN_TRANSFER_H
#define MORVEX_TWOTASK_COLUMN_COLUMN_TRANSFER_H

#include <stdint.h>

#include "twotask/column/cursor_context.h"
#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Errors of column transfer.
enum {
  TTC_ERR_ARRAYCOUNT = 1485,   // an element count above the column's maximum
  TTC_ERR_TOOLONG = 1458,      // sent as a value's return code: longer than its buffer
  TTC_ERR_CHECKWORD = 1043,    // a record's check word is wrong
  TTC_ERR_CHECKNOEXT = 606,    // the same, on a connection without host extension
  TTC_ERR_PADSET = 24364,      // the character set of a padded column cannot be loaded
  TTC_ERR_EMPTYPIECE = 3131,   // a zero-length buffer for a piece
  TTC_ERR_PREFETCHLEN = 24371, // a value longer than the prefetch buffer
};

// The largest prefetch chunk.
#define TTC_PREFCHUNK_MAX 32767u

// Context kind bit: the columns are those of a cursor context.
#define TTC_CTX_HANDLE 0x01

// Sends the values of one row: (connection, first access descriptor, I/O
// vector of one flag byte per column or null, iteration, column count,
// cursor context, its kind). 0 or an error; 3129 when a piecewise bind
// needs its next piece from the application.
int32_t ttcacs(hstdef *hst, void *uac, uint8_t *iov, uint32_t iteration, uint32_t ncols,
               struct kpucx *cctx, uint8_t ctyp);
// Receives the values of one row, with the same arguments.
int32_t ttcacr(hstdef *hst, void *uac, uint8_t *iov, uint32_t iteration, uint32_t ncols,
               struct kpucx *cctx, uint8_t ctyp);

// The length of buffer without its trailing pad characters in the given
// character set (0: the language's own) of form 2 (national) or another.
uint32_t ttctrmbk(hstdef *hst, const uint8_t *buffer, uint32_t length, uint8_t form,
                  uint16_t charset);

// Asks for the next piece of a piecewise bind: ready 1 when the entry holds
// it (kpuucbvp, kpuucblp, kpuucpce), isnull 1 for a null value. 0 or an
// error.
int32_t ttcGetSendInfo(kpuuc *column, int32_t *ready, int32_t *isnull);

// Places a value of the column in its statement's prefetch chunk (a
// statement collecting prefetch rows) or its receive buffer: *buffer, the
// length *outlen and the element type *outtype to read it as. A cursor
// column is read as its cursor description, a row id as its record, the
// types the fetch converts as raw bytes. A chunk too small for the value
// is replaced by a new one of the bytes still wanted (at most 32767), taken
// through the connection's allocation callback. `slot`, the column's value
// slot in its prefetch array, gets the value's place from ttcSetBuffer.
// 0, 24371 (longer than the chunk can be) or 1019.
int32_t ttcGetBuffer(hstdef *hst, struct kpucx *ctx, kpuuc *col, void *slot, uint32_t length,
                     uint8_t type, uint8_t **buffer, uint32_t *outlen, uint8_t *outtype);
// Closes the value placed by ttcGetBuffer: its slot points at it, and the
// chunk moves on by n bytes.
void ttcSetBuffer(struct kpucx *ctx, uint32_t n);
// Bytes of the whole characters of the character set `charset` among the
// first len bytes of s (NUL bytes count as characters): where a value cut
// to len bytes may end without splitting a character.
uint32_t ttcwchr(hstdef *hst, uint16_t charset, const uint8_t *s, uint32_t len);
// Converts a received value (src, srclen bytes) into the define of the
// column: through the define's client conversion when it has one (into the
// statement's intermediate buffer), then into the define's type and buffer
// dst of `capacity` bytes (kpcxk2u). *outlen the converted length (a
// dynamic define's: the length received), *lenind the untruncated length
// of a cut value (0 when whole), *piece and *converted as kpcxk2u gives
// them. 0 or an error.
int32_t ttcDefineConvert(hstdef *hst, struct kpucx *ctx, kpuuc *col, const uint8_t *src,
                         uint32_t srclen, void *dst, uint32_t capacity, uint32_t *outlen,
                         int32_t *lenind, uint8_t *piece, uint32_t *converted, int plain);

// Records a damaged record (check word `found` where `expected` belongs):
// on a connection of the handle layer the values go to its host extension
// (1043); otherwise the status takes 606, the error text is emptied and
// 606 is returned.
int32_t ttckce(hstdef *hst, int32_t found, int32_t expected, void *address, int32_t kind);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_COLUMN_COLUMN_TRANSFER_H
