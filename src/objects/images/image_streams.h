// Pickled images in segmented streams: the stream handle through which
// the pickler reads and writes an image at a base offset of a stream, the
// handler vector it is given for that, and the size of an image read from
// its length word.
//
// The handle is shared with the two-task layer and the handle interface,
// which hold one for each image they move; its size is this platform's
// (four words), never a constant of the other side.
#ifndef MORVEX_OBJECTS_IMAGES_IMAGE_STREAMS_H
#define MORVEX_OBJECTS_IMAGES_IMAGE_STREAMS_H

#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "kernel/segarray/segmented_array.h"
#include "objects/pickler/image/image_construction.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/tds/type_descriptors.h"

#ifdef __cplusplus
extern "C" {
#endif

// A short write, fill, move or copy of an image stream.
#define KOXS_E_SHORT 22813

// The stream handle: every offset a handler is given is relative to the
// base offset.
typedef struct koxsihdl {
  kgsmp* ctx_koxsihdl;           // the generic context
  uint32_t off_koxsihdl;         // the base offset
  kghsstream* strm_koxsihdl;     // the segmented stream
  void* spare_koxsihdl;          // not used
} koxsihdl;
static_assert(sizeof(koxsihdl) == 4 * sizeof(void*), "a stream handle is four words");

// The handlers in the pickler's order: read, write, move, zero, copy. Each
// calls the stream's own function and checks what it moved; a failure
// raises an internal error named for the handler, a short write, zero,
// move or copy 22813, and none returns an error.
extern const kopmihdl koxspscbk;
int32_t koxsihread(void* hdl, uint32_t off, void* dst, uint32_t len, uint32_t* moved);
int32_t koxsihwrite(void* hdl, uint32_t off, const void* src, uint32_t len, uint32_t* moved);
void koxsihmove(void* hdl, uint32_t to, uint32_t from, uint32_t len);
void koxsihzero(void* hdl, uint32_t off, uint32_t len);
void koxsihcopy(void* hdl, uint32_t off, void* src, uint32_t soff, uint32_t len);

// The size of the image a stream holds: its big-endian length word at
// offset 0 plus the word's own 4 bytes; 0 without a stream or when it
// holds no bytes. A stream that fails raises "koxsisz1", one that holds
// fewer than 4 bytes "koxsisz2".
uint32_t koxsisz(kgsmp* ctx, kghsstream* strm);

// The largest image an instance of a type can have, for reserving room
// before it is pickled; -1 when no bound exists.
//
// The state the sizing hands its user-type callback: the context, the
// image format and the flags below.
typedef struct koxsmst {
  kgsmp* ctx_koxsmst;
  const kopfdo* fdo_koxsmst;
  uint32_t flags_koxsmst;
} koxsmst;
#define KOXSM_VARRAYS 0x1u       // varrays travel with their elements
#define KOXSM_NESTED_TABLES 0x2u // nested tables travel with their elements
#define KOXSM_NULL_PREFIX 0x4u   // the prefix is the type's null image
// An image of tds in format fdo with layout lds: a collection type as a
// code-251 value; otherwise with a prefix of `initial` bytes, or of the
// type's null image under KOXSM_NULL_PREFIX.
int64_t koxsmisz(kgsmp* ctx, const koptds* tds, const koplds* lds, const kopfdo* fdo, uint32_t initial,
                 uint32_t flags);
// The sizing's user-type callback (state: a koxsmst). Code 250, an element
// object: its block's value TDS with its null image as prefix, the layout
// built for the occasion. Code 251, a collection: a kind the flags do not
// carry inline goes by its locator; a nested table or an unbounded varray
// has no bound (-1); a bounded varray is sized with its elements. Any other
// code is internal error "koxsmusz1".
int64_t koxsmusz(void* state, uint8_t code, const uint8_t* segment);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_IMAGES_IMAGE_STREAMS_H
