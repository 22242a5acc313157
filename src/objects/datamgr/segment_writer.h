// The data manager's prefix-segment writer: the bytes a caller assembled
// for an image's prefix, written through the image's memory handler into
// the stream, across as many calls as the stream needs. The collection
// pickler hands it to the pickler as the vector's prefix writer.
#ifndef MORVEX_OBJECTS_DATAMGR_SEGMENT_WRITER_H
#define MORVEX_OBJECTS_DATAMGR_SEGMENT_WRITER_H

#include <stdint.h>

#include "objects/pickler/image/image_construction.h"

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

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_DATAMGR_SEGMENT_WRITER_H
