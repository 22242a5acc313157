// The pickler's callbacks for values of user-defined types (type code 27):
// objects held as collection elements (user-type code 250, whose segment
// is a block of the element's value TDS and its null-structure TDS) and
// collections held by objects (code 251, whose segment is the collection
// type's TDS). Each runs under a kernel error frame of its own: an error
// signalled inside comes back as a status, and a frame found out of order
// on return is internal error 17099. The context of each is the caller's
// collection context (kolctx).
#ifndef MORVEX_OBJECTS_PICKLER_USER_TYPE_CALLBACKS_H
#define MORVEX_OBJECTS_PICKLER_USER_TYPE_CALLBACKS_H

#include <stdint.h>

#include "objects/datatypes/collections/collection_context.h"
#include "objects/pickler/context/pickler_context.h"
#include "objects/pickler/pickler_callbacks.h"
#include "objects/pickler/tds/type_descriptors.h"

#ifdef __cplusplus
extern "C" {
#endif

// The image size of a code-27 value (the uptsize_kopefcs slot). Code 250:
// the length estimate of the element over its value TDS, between the two
// format descriptors, with the null image as its prefix. Code 251 (the
// value is a kolcol): a collection with storage is measured over the
// segment; one known only by its REF measures its locator-only image (the
// REF's length + 27 + 10); anything else 4. A code other than 250 and 251
// is internal error "kopuuptsize1" with the code, a collection kind
// outside 1-3 "kopuuptsize2" with the kind. An error signalled while
// measuring gives KOPE_ST_CALLBACK with the error's number as the result
// (the error stays recorded); other statuses are the estimate's.
uint32_t kopuuptsize(void* ctx, const void* value, uint8_t code, const uint8_t* segment, const uint8_t* imgfdo,
                     const uint8_t* objfdo, uint8_t* status);

// Pickles a code-27 value at offset of the image (the uptpick_kopefcs
// slot) and returns the bytes written. Code 250 pickles the element object
// as a nested image (kopupadt); any other code pickles a collection held
// by an object. Status KOPE_ST_MORE: call again with the same arguments.
// An error signalled inside comes back as status KOPE_ST_CALLBACK with
// the error's number as the result (the error stays recorded); an
// element's nested run that it ended is released.
uint32_t kopupkl(void* ctx, const kopmihdl* handler, void* image, uint32_t offset, const void* value,
                 uint8_t code, const uint8_t* segment, uint32_t flags, uint32_t length, uint32_t attrno,
                 uint8_t* status);

// Pickles the element object `value` of a code-250 block at offset of the
// image as a full image of its own, from the block's value TDS, in the
// server format of the caller's connection (kodpgsf) from the local one.
// The run is nested and resumable: its first call makes a pickler context,
// a copy of the environment's callback vector whose user-type and
// collection slots work over a collection context of its own, and, when
// the block also holds a null-structure TDS, a second pickler context for
// the null image that is the image's prefix and the writer of that
// prefix; all of it waits in the caller's context (upadt_kolctx set,
// rs_kolctx) while the stream takes less than asked (status KOPE_ST_MORE,
// result 0), and is released by the call that ends the run, which returns
// the image's length with the pickler's status. No constraint flags reach
// the nested run: the caller's run has no place for a violation found
// inside an element. The null image is written by the data manager's
// prefix writer (kodpsegi) from the null structure in the element's
// instance header (none made: nothing is null); when it cannot be pickled
// the element fails with 21525.
uint32_t kopupadt(kolctx* k, const kopmihdl* handler, void* image, uint32_t offset, const void* value,
                  const uint8_t* segment, uint8_t* status);

// Unpickles a code-27 value from offset of the image into *slot (the
// uptupick_kopefcs slot): code 250 through the data manager's object
// unpickling (kodpunpat) in the caller's connection, into the instance in
// *slot or one the object cache makes, its null structure from the
// image's prefix; any other code through the collections' unpickling. An
// error signalled inside returns 1 with status KOPE_ST_CALLBACK (the error
// stays recorded); 0 otherwise.
uint32_t kopuupkl(void* ctx, const kopmihdl* handler, void* image, uint32_t offset, void** slot, uint8_t code,
                  const uint8_t* segment, uint32_t flags, uint8_t* violation, uint8_t* status);

// The code-250 block: a 4-byte big-endian length (the two TDSs' sizes
// together) and the two TDSs, from the context's scratch allocator.
uint8_t* kopuaasm(kopectx* ctx, const koptds* first, const koptds* second);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_PICKLER_USER_TYPE_CALLBACKS_H
