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

#ifdef __cplusplus
extern "C" {
#endif

// The stream handle, shared with the two-task layer and the handle
// interface, which hold one for each image they move; its size is this
// platform's (four words). Every offset a stream handler is given is
// relative to the base offset.
typedef struct koxsihdl {
  kgsmp* ctx_koxsihdl;           // the generic context
  uint32_t off_koxsihdl;         // the base offset
  kghsstream* strm_koxsihdl;     // the segmented stream
  void* spare_koxsihdl;          // not used
} koxsihdl;
static_assert(sizeof(koxsihdl) == 4 * sizeof(void*), "a stream handle is four words");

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
