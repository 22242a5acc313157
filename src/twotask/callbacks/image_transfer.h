// Objects across the two-task connection: how the two-task layer asks the
// object layer (through the object kernel operation vector the connection
// points at) to pickle and unpickle the elements of a bound or defined
// object column, and how an image travels as its header followed by one
// long raw value whose pieces are the buffers an image stream hands out.
#ifndef MORVEX_TWOTASK_CALLBACKS_IMAGE_TRANSFER_H
#define MORVEX_TWOTASK_CALLBACKS_IMAGE_TRANSFER_H

#include <stddef.h>
#include <stdint.h>

#include "objects/environment/kernel_vector.h"
#include "twotask/callbacks/callbacks.h"
#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Image streams.

// Results of the stream callbacks.
#define KPCTO_LAST 0      // send: this is the last buffer; receive: a buffer to fill
#define KPCTO_MORE (-1)   // send: more buffers follow
#define KPCTO_DECLINE (-2)  // receive (begin): the stream takes no data

// A stream's callbacks: begin gives the first buffer to fill on receive,
// next the next buffer (send or receive), end finishes a receive. begin and
// end may be null where a stream is only sent.
typedef int32_t (*kpctobegf)(void *stream, kpctoh *hdr, uint8_t **buf, uint32_t *len);
typedef int32_t (*kpctonxtf)(void *stream, kpctoh *hdr, uint8_t **buf, uint32_t *len);
typedef int32_t (*kpctoendf)(void *stream, kpctoh *hdr);
typedef struct kpctocbk {
  kpctobegf begin;
  kpctonxtf next;
  kpctoendf end;
} kpctocbk;

// An image stream is asked for a piece it cannot give, or gives no room
// while the value goes on.
#define KPCTO_E_STREAM 3106

// Sends the header (element 138) and, when len_kpctoh is not 0, the image
// as one long raw value in the pieces the stream hands out. Resumable.
int32_t kpctos(hstdef *hst, kpctoh *hdr, void *stream, const kpctocbk *cbk);
// Receives a header and its image into the buffers the stream hands out;
// an image the stream declines is read and dropped in 256-byte steps. The
// header's three arrays are allocated through the connection: the caller
// frees them (kpctohfree). Resumable.
int32_t kpctor(hstdef *hst, kpctoh *hdr, void *stream, const kpctocbk *cbk);
// Frees the arrays a received header holds (with the comments "free toid of
// image", "free oid of image" and "free snp of image") and clears them.
void kpctohfree(hstdef *hst, kpctoh *hdr);

// The next function of a stream that is a plain buffer: the stream itself,
// len_kpctoh bytes, in one piece.
int32_t ttcgnp(void *stream, kpctoh *hdr, uint8_t **buf, uint32_t *len);
// A plain buffer sent in one piece: {null, ttcgnp, null}.
extern const kpctocbk kpctobufcb;

// A stream over an image in a segmented stream handle, as the object
// layer's plain-image iteration: pieces are the handle's contiguous runs
// from its base offset, len_kpctoh bytes in all. On receive the pieces are
// made writable as they are handed out.
typedef struct kpctoss {
  koxsihdl *hdl_kpctoss;   // the image's stream handle
  uint32_t off_kpctoss;    // bytes handed out so far
} kpctoss;
extern const kpctocbk kpctosscb;

// The object layer's load callbacks (kokobld, kokognx, kokoeld of the
// vector) over an object-transfer context: each received header becomes
// the object layer's record of the arriving object.
typedef struct kpctold {
  const kooosc *vec_kpctold;  // the connection's object kernel vector
  kokopc *tc_kpctold;         // the transfer context
  kokoid id_kpctold;          // the current object
} kpctold;
extern const kpctocbk kpctoldcb;

// ---------------------------------------------------------------------------
// Object callbacks. Each passes the connection's error buffer to the object
// layer and stores back the length of the text written (none when bit 0x40
// of hstflg is set).

// Pickles the current element into imgOid_kpcoc (a new stream handle when
// it is null) and sets imageSize_kpcoc.
int32_t kpcocapc(hstdef *hst, kpcoc *k);
// Unpickles imgOid_kpcoc (none when imageSize_kpcoc is 0) into the current
// element's instance and null-structure slots.
int32_t kpcocaup(hstdef *hst, kpcoc *k);
// Makes the current element's REF record from the REF image in imgOid_kpcoc
// and sets its length to 16.
int32_t kpcocrup(hstdef *hst, kpcoc *k);
// Copies the current element's REF image into imgOid_kpcoc, whose room is
// imageSize_kpcoc on entry; sets imageSize_kpcoc to its length (0 for a
// null REF). An image longer than the room is refused with KPCOC_E_ROOM.
int32_t kpcocrpc(hstdef *hst, kpcoc *k);
#define KPCOC_E_ROOM 3116
// The connection's allocation callbacks, for the object layer's images.
void *kpcocial(hstdef *hst, size_t size, const char *comment);
void kpcocifr(hstdef *hst, void *memory);

// The allocation context handed to the pickler.
typedef struct kpcocac {
  hstdef *hst_kpcocac;
  void *(*alc_kpcocac)(hstdef *hst, size_t size, const char *comment);
  void (*fre_kpcocac)(hstdef *hst, void *memory);
} kpcocac;

// Element i's slots of a transfer record.
void **kpcocinst(const kpcoc *k, int32_t i);
void **kpcocnull(const kpcoc *k, int32_t i);
// The length of element i (the stride decides its width: 2 or 4 bytes).
uint32_t kpcoclen(const kpcoc *k, int32_t i);
void kpcocsetlen(const kpcoc *k, int32_t i, uint32_t len);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_CALLBACKS_IMAGE_TRANSFER_H
