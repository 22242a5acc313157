// The collection side of the pickler's callback vector (kopefcs): making an
// empty collection from a collection type's TDS, destroying and copying a
// collection, the element iterator the pickler reads and fills elements
// through, and pickling and unpickling one collection as the value of a
// user-defined-type attribute (code 251), including the locator-only image
// of a collection known only by its REF.
//
// The context of every callback is a collection context (kolctx): the
// environment, the duration that what they allocate lives in, and the
// connection. Every callback but the size runs its work under a kernel
// error frame of its own: an error signalled inside comes back as the
// result 1 (kolcpkl: 0 bytes) with what the callback made freed and the
// error left recorded; a frame found out of order on return is 17099.
#ifndef MORVEX_OBJECTS_DATATYPES_COLLECTIONS_COLLECTION_PICKLING_H
#define MORVEX_OBJECTS_DATATYPES_COLLECTIONS_COLLECTION_PICKLING_H

#include <stdint.h>

#include "objects/datatypes/collections/collection_context.h"
#include "objects/datatypes/collections/collections.h"
#include "objects/pickler/image/image_construction.h"

#ifdef __cplusplus
extern "C" {
#endif

// Internal errors of the collection pickling callbacks.
enum {
  KOLC_I_INSERT = 19701,     // an element could not be inserted while filling
  KOLC_I_UNPICKLE = 19703,   // unpickling a collection ended with a pickler status
  KOLC_I_PICKLE = 19704,     // pickling a collection ended with a pickler status
  KOLC_I_CODE = 19705,       // a user-type code other than 251, or a TDS that is no collection
  KOLC_I_COLLKIND = 19706,   // a collection kind outside 1-3
  KOLC_I_PREFIX = 19707,     // a REF or a prefix that the 64-byte prefix cannot hold
  KOLC_I_LOCATOR = 19711,    // writing a locator-only image ended with a pickler status
  KOLC_E_OLDIMAGE = 22600,   // a collection image of the old version
};

// The collection image prefix: the flags byte, then for a collection with
// a REF the REF body (2-byte length L and L bytes) and the 24-byte
// snapshot, assembled in 64 bytes.
#define KOLC_PREFIX_MAX 64u
#define KOLC_SNAPSHOT 24u
#define KOLC_PREFIX_REF_MAX (KOLC_PREFIX_MAX - 3u - KOLC_SNAPSHOT)  // 37
// Prefix flags: the image carries the elements; the collection has
// storage.
#define KOLC_PFX_ELEMENTS 0x1
#define KOLC_PFX_STORAGE 0x2

// Slots of the callback vector.
int32_t kolcpcon(void* ctx, const uint8_t* tds, void** object);
int32_t kolcpicon(void* ctx, void* coll, int32_t mode, uint32_t* indexed, void** iterator);
int32_t kolcpinxt(void* ctx, void* iterator, void** element, uint8_t* indicator, int32_t* index);
int32_t kolcpidst(void* ctx, void* iterator);

// The object layer's destroy and copy of a collection instance.
int32_t kolcpdst(kolctx* ctx, kolcol* coll);
// The same two for a record in memory of the caller's (an instance of the
// object heap): an empty collection built into it, and its storage, type
// copies, REF and snapshot given back with the record kept.
int32_t kolcpcin(kolctx* ctx, const uint8_t* tds, kolcol* record);
int32_t kolcprel(kolctx* ctx, kolcol* coll);
int32_t kolcpcpy(kolctx* ctx, kolcol* src, kolcol** target);

// The prefix of coll's image into buf (KOLC_PREFIX_MAX bytes); its length.
// A REF longer than the prefix holds is internal error 19707.
uint32_t kolcpfx(kgsmp* env, const kolcol* coll, uint8_t* buf);

// Pickles coll as a code-251 value at offset of the stream; the bytes
// written, and the pickler's status in *status (KOPE_ST_MORE: call again
// with the same arguments). A collection with storage is written whole
// under the connection's server format, one without as a locator-only
// image.
uint32_t kolcpkl(kolctx* ctx, const kopmihdl* handler, void* image, uint32_t offset, kolcol* coll, uint8_t code,
                 const koptds* tds, uint8_t* status);
// Unpickles the code-251 image at offset of the stream into *coll (made
// when absent); offset KOPE_NO_IMAGE empties it. 0 done, 1 failure. A
// stream that gives less than asked leaves *status 8 (KOPE_ST_MORE) and
// the run kept in ctx: the caller calls again with the same arguments.
int32_t kolcpupkl(kolctx* ctx, const kopmihdl* handler, void* image, uint32_t offset, kolcol** coll, uint8_t code,
                  const koptds* tds, uint8_t* status);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_DATATYPES_COLLECTIONS_COLLECTION_PICKLING_H
