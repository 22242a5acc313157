// The data manager's prefix-segment writer: the bytes a caller assembled
// for an image's prefix, written through the image's memory handler into
// the stream, across as many calls as the stream needs. The collection
// pickler hands it to the pickler as the vector's prefix writer. Beside
// it, the writer of an object's null image into its image's prefix, over
// the state of a piece-wise write.
#ifndef MORVEX_OBJECTS_DATAMGR_SEGMENT_WRITER_H
#define MORVEX_OBJECTS_DATAMGR_SEGMENT_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "objects/pickler/context/pickler_context.h"
#include "objects/pickler/image/image_construction.h"
#include "objects/pickler/pickler_callbacks.h"
#include "objects/pickler/tds/type_descriptors.h"

#ifdef __cplusplus
extern "C" {
#endif

// The writer's state: how many bytes of the segment are in the stream, and
// the segment's bytes (set by the caller before each call that may write).
typedef struct kodpsc {
  uint32_t off_kodpsc;
  const uint8_t* buf_kodpsc;
} kodpsc;

// Writes the segment's bytes from the state's offset to `end` at stream
// position base + offset through the handler's write slot, and returns
// the handler's result (1: the stream took fewer bytes; the next call
// goes on from there). The bytes written are added to the offset; a
// failed write (any other result) sets it back to 0. A null handler is
// the flat-buffer one.
int32_t kodpsegw(void* state, void* image, const kopmihdl* handler, uint32_t base, uint32_t end);

// The state of a piece-wise write of an object, shared with the two-task
// layer, which makes it and fills part of it; the pickler's nested run of
// an element object keeps one of its own. Sixteen words where pointers
// take 4 bytes; the field order is kept and the size follows from the
// platform's (the two-task side allocates it by sizeof).
typedef struct kodpps {
  int32_t pinned_kodpps;         // the type is pinned (the two-task layer unpins it)
  int32_t more_kodpps;           // the pickler stopped at a full piece
  int32_t first_kodpps;          // the first piece is still to be handed out
  int32_t spare_kodpps[2];
  void* type_kodpps;             // the pinned type
  const koptds* tds_kodpps;      // the type's pickle description
  void* instance_kodpps;
  const kopfdo* server_kodpps;   // the server's format descriptor
  kopefcs* callbacks_kodpps;     // the pickler callback record (a piece-wise write: its area's)
  void* image_kodpps;            // the piece buffer: the pickler's image place
  const kopmihdl* handler_kodpps;
  kgsmp* ctx_kodpps;             // the generic context
  kopectx* npictx_kodpps;        // pickler context of the null image
  int32_t error_kodpps;          // the null image's pickle failed
  const int16_t* nulls_kodpps;   // the null structure
} kodpps;
static_assert(offsetof(kodpps, type_kodpps) >= 5 * sizeof(int32_t) &&
                  offsetof(kodpps, nulls_kodpps) > offsetof(kodpps, error_kodpps),
              "the piece state keeps its field order");

// Writes the null image of the state's null structure, over its pickle
// description, at `offset` of the state's image place through `handler`,
// with the state's null-image pickler context and callback record (the
// image and length the pickler hands in are not used: the state names
// them). Returns 0 once written; 1 while the stream takes less (call
// again: the null-image run resumes) and also when the null image could
// not be pickled, which sets the state's error flag for the caller to
// report.
int32_t kodpsegi(void* state, void* image, const kopmihdl* handler, uint32_t offset, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_DATAMGR_SEGMENT_WRITER_H
