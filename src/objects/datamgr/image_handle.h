// The handle of an image that lives in a segmented stream: what the
// pickler is given as the image when an object is pickled whole, and what
// the stream handlers of the image reach the stream through. The data
// manager makes such an image over segmented memory of 1024-byte segments
// when the caller brings none, and frees it again.
#ifndef MORVEX_OBJECTS_DATAMGR_IMAGE_HANDLE_H
#define MORVEX_OBJECTS_DATAMGR_IMAGE_HANDLE_H

#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "kernel/segarray/segmented_array.h"
#include "objects/images/image_streams.h"

#ifdef __cplusplus
extern "C" {
#endif

// Segments of the data manager's images.
#define KODP_IMAGE_SEGMENT 1024u

// A new, empty image: a segmented stream over segmented memory of
// 1024-byte segments from the process heap, with the segmented-memory
// methods, in a handle of base offset 0.
koxsihdl* kodpaih(kgsmp* ctx);

// Frees what kodpaih made: the segments, the segmented-memory record, the
// stream and the handle. A null handle is nothing to free.
void kodpfih(kgsmp* ctx, koxsihdl* handle);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_DATAMGR_IMAGE_HANDLE_H
