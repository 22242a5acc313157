// Unpickling: an instance (or a collection, or a null structure) built in
// memory from an image read through an image memory handler that may give
// only part of the bytes per call.
//
// The image comes from outside (a server, a stream) and is not trusted.
// kopeupic reads the framing, then the whole data segment into scratch
// memory (its length field bounds every later read), and builds the
// instance from there: every length, count and slot offset is checked
// against the bytes the data segment holds before anything is allocated or
// read, so no size wraps and nothing is read outside the image. Out-of-line
// values must lie past the values found before them, as every writer lays
// them out, so a crafted image cannot make the reader expand one value
// twice or walk in circles. An image that breaks these rules stops the
// read with KOPE_ST_CORRUPT; what was built so far stays with the caller.
//
// The entry points are resumable: KOPE_ST_MORE means the stream (or a
// user-type unpickler) could not give more now; the caller repeats the
// same call with the same arguments.
#ifndef MORVEX_OBJECTS_PICKLER_UNPICKLING_H
#define MORVEX_OBJECTS_PICKLER_UNPICKLING_H

#include <stdint.h>

#include "objects/pickler/context/pickler_context.h"
#include "objects/pickler/format/format_descriptors.h"
#include "objects/pickler/pickler_callbacks.h"
#include "objects/pickler/tds/type_descriptors.h"

#ifdef __cplusplus
extern "C" {
#endif

// The stream offset that stands for "no image".
#define KOPE_NO_IMAGE 0xFFFFFFFFu

// Builds the instance of the image at strmoffset of `image` into
// *object: into the caller's root instance when *object holds one (an
// out-of-line value it holds is reused or left in place when the image's
// is null), else into a new one. Returns the root instance's size in the
// object format (0 for a collection, or a root held out-of-line). Stream
// offset KOPE_NO_IMAGE gives an empty collection for a collection type and
// null otherwise. Statuses: 0 (a length violation stores the value's
// number in *cattrno), KOPE_ST_MORE, KOPE_ST_VERSION, KOPE_ST_V1COLL
// (both before anything is allocated), KOPE_ST_CORRUPT, KOPE_ST_CHARCNV,
// KOPE_ST_CALLBACK, or a user-type unpickler's own.
uint32_t kopeupic(kopectx* ctx, void* image, const kopmihdl* handler, uint32_t strmoffset, const koptds* tds,
                  const kopfdo* imgfdo, const kopfdo* objfdo, const koplds* imglds, const koplds* objlds,
                  const kopefcs* callbacks, void** object, uint32_t cflags, uint32_t* cattrno, uint8_t* status);

// Builds the null structure (one 16-bit indicator per counted opcode of
// the root group) of the null image at strmoffset into *object (allocated
// through orsz_kopefcs when null) and returns its size. KOPE_ST_NOTNULL,
// with nothing allocated for the caller, when the image is not a null
// image of the type.
uint32_t kopenupic(kopectx* ctx, void* image, const kopmihdl* handler, uint32_t strmoffset, const koptds* tds,
                   const kopefcs* callbacks, int16_t** object, uint8_t* status);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_PICKLER_UNPICKLING_H
