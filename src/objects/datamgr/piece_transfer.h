// The data manager's pickling of an object for the two-task layer, which
// sends an object's image to the server in pieces of 4096 bytes: kodppic
// pickles the instance until the first piece is full, kodgnxtpc hands the
// pieces out and runs the pickler on for each next one. The pickler writes
// into one piece buffer through the piece handlers (kodppchdl); a write
// that finds the buffer full stops the run with the pickler's "call again"
// status, and the run goes on where it stopped once the piece is sent.
//
// The two-task layer makes the piece state (segment_writer.h), the piece
// buffer and the pickler callback area, all zeroed and by sizeof from this
// header, and gives them to kodppic; everything the run needs between
// pieces lives in them, so nothing else is held between calls.
#ifndef MORVEX_OBJECTS_DATAMGR_PIECE_TRANSFER_H
#define MORVEX_OBJECTS_DATAMGR_PIECE_TRANSFER_H

#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "objects/datamgr/segment_writer.h"
#include "objects/datatypes/collections/collection_context.h"
#include "objects/datatypes/collections/collection_pickling.h"
#include "objects/pickler/context/pickler_context.h"
#include "objects/pickler/image/image_construction.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/pickler_callbacks.h"
#include "objects/pickler/tds/type_descriptors.h"

#ifdef __cplusplus
extern "C" {
#endif

// Bytes of one piece.
#define KODP_PIECE 4096u

// kodgnxtpc: more pieces follow.
#define KODP_MORE (-1)

// The piece buffer: the bytes of the piece being filled, and where the
// bytes written into it end. The end tells a piece that is full but not
// yet sent (no write may land in it) from one the two-task layer has
// taken: a write that ends exactly at the end of the buffer moves all its
// bytes, and the next write, at a multiple of 4096, must wait for the
// piece to go out instead of writing over it.
typedef struct kodppb {
  uint8_t buf_kodppb[KODP_PIECE];
  uint32_t fill_kodppb;          // bytes of the current piece written
} kodppb;

// The pickler callback area of a piece-wise write. The piece state's
// callback-record field points at its vector. Behind the vector lies what
// the vector's context words point at and what the run needs between
// pieces: the collection context of the element and collection callbacks
// (environment, allocation duration 8, connection), the pickler context
// of the run, the layouts and prefix length it was started with, and the
// prefix writer's state and bytes for a collection type.
typedef struct kodpca {
  kopefcs vec_kodpca;            // the pickler callback record
  kolctx ctx_kodpca;             // what its context words name
  kopectx* run_kodpca;           // the run's pickler context, while it runs
  const koplds* olds_kodpca;     // the local layout given (null: the run's own)
  const koplds* slds_kodpca;     // the server layout given (null: the run's own)
  uint32_t plen_kodpca;          // the image's prefix length
  kodpsc seg_kodpca;             // prefix writer of a collection type
  uint8_t pfx_kodpca[KOLC_PREFIX_MAX];
} kodpca;

// The piece handlers: the image context is the piece buffer and every
// offset is the image's, taken modulo 4096. A write copies what fits
// between its offset in the piece and the piece's end and returns 1 when
// the piece is full (also when it found it full and moved nothing);
// read, move and copy stay inside the bytes written; clear writes zeros.
extern const kopmihdl kodppchdl;
int32_t kodppcbk_write(void* piece, uint32_t offset, const void* bytes, uint32_t length, uint32_t* count);

// Pickles `instance` of the type whose pickle description is `tds` (with
// its local and server layouts, null to make them for the run) for
// connection `index`, from the local format into the connection's server
// format (kodpgsf). `nulls` is its null structure, or null for a type
// without one. A collection type's image has the collection's flag byte
// and REF as prefix; an object with a null structure has its null image.
//
// With the piece state `ps` (its callback area, piece buffer, piece
// handlers, generic context and, with a null structure, null-image pickler
// context given by the two-task layer), the image goes into the piece
// buffer, which goes to *image: a first piece that fills sets the
// more-pieces flag and gives length 4096; a smaller image ends the run
// and gives its length. Without a piece state the whole image is written
// in one run through the stream handlers (koxspscbk) into the stream
// handle in *image or, when that is empty, a new image over segmented
// memory (kodpaih), which a failure frees again; a null structure's null
// image goes first, at byte 10, and its length is the prefix length. The
// handle goes to *image and the image's length to *length.
//
// Returns 0; 21525 when the null image could not be pickled (or has no
// pickler context), the run stopped without a full piece, or a converted
// value did not fit; any other non-zero status of the pickler itself
// (that of the null image too, without a piece state). A failed run is
// ended, and so is a run the area still held; a failure leaves *image and
// *length as they were. An error the stream raises goes on to the caller
// once the run is ended and a new image freed.
int32_t kodppic(kgsmp* ctx, uint8_t index, const koptds* tds, const koplds* olds, const koplds* slds, void* instance,
                const int16_t* nulls, void** image, uint32_t* length, kodpps* ps);

// The next piece of the write of `ps`, whose image length kodppic gave
// (`image_length`, the two-task layer's image descriptor's length word):
// the piece buffer goes to *piece and
// its length to *length. While the first piece is pending (the two-task
// layer set the flag) it is handed out first: 4096 bytes and KODP_MORE
// when the more-pieces flag is set (and cleared), else *image_length
// bytes and 0. Otherwise the piece before is taken as sent and the
// pickler goes on: a full piece is 4096 bytes and KODP_MORE, the last the
// bytes the image has in it and 0. 21525 or another pickler status ends
// the run as kodppic's do.
int32_t kodgnxtpc(kodpps* ps, const uint32_t* image_length, void** piece, uint32_t* length);

// Ends a piece-wise write that will not go on (the two-task layer gave up
// part way): the run's lists, layouts and pickler context are released.
// A write that ended already is left as it is.
void kodppdrop(kodpps* ps);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_DATAMGR_PIECE_TRANSFER_H
