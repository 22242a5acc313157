// The data manager's unpickling of an object image into an instance of the
// object cache: the instance (made by the cache when the caller has none),
// its data, its null structure from the image's prefix, and the REF records
// of its REF attributes.
#ifndef MORVEX_OBJECTS_DATAMGR_OBJECT_UNPICKLING_H
#define MORVEX_OBJECTS_DATAMGR_OBJECT_UNPICKLING_H

#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "objects/cache/object_cache.h"
#include "objects/images/image_streams.h"
#include "objects/pickler/format/format_descriptors.h"
#include "objects/pickler/image/image_construction.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/tds/type_descriptors.h"
#include "objects/refs/object_refs.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  KOD_E_V1COLLECTION = 22600,    // a collection image of image version 1
};

// Unpickles the object image at `offset` of `image`, read through
// `handler` (null: a flat buffer), for connection `index`. `tds` is the
// type's pickle description, `ntds` its null-structure description, `olds`
// and `slds` its layouts against the local and the server format (null:
// made for the run); `server` is the server's format (null: the
// connection's). *instance is the instance to fill or, when null, one the
// cache makes (type code 108, with `ref` and `tref`, in the load
// request's allocation duration); *nulls receives its null structure
// (unpickled from the image's prefix; null, with size 0, when the image
// has none) and *nullsize its size; *end, when not null, the end of the
// image read (none for a null image). An image that is null makes the
// instance's null structure atomically null. With `ref` the instance is
// filed in the cache. An instance of the type of types (`tref`) is a type
// descriptor: one whose type is known by REF has the value and null
// descriptions it holds checked (21525 for a damaged one, before it is
// filed) and gets in its header the pair of layouts of the type it
// describes, against the local and the server format. Every REF attribute
// gets a REF record of the connection. Returns 0; 22600 for a collection image of version 1, 21525
// when the pickler failed, or the pickler's own status (KOPE_ST_MORE when
// the stream gave less than asked).
int32_t kodpunpat(kgsmp* ctx, uint8_t index, const korfp* ref, const korfp* tref, kocls* load, const koptds* tds,
                  const koptds* ntds, const koplds* olds, const koplds* slds, const kopmihdl* handler, void* image,
                  uint32_t offset, const kopfdo* server, void** instance, uint32_t* end, void** nulls,
                  uint32_t* nullsize);

// kodpunpat over the image that the stream handle `image` holds at its
// base offset, read through the stream handlers (koxspscbk): the form the
// two-task layer and the operation vector use, which hold their images in
// stream handles.
int32_t kodpunp(kgsmp* ctx, uint8_t index, const korfp* ref, const korfp* tref, kocls* load, const koptds* tds,
                const koptds* ntds, const koplds* olds, const koplds* slds, koxsihdl* image, const kopfdo* server,
                void** instance, uint32_t* end, void** nulls, uint32_t* nullsize);

// The REF-record maker of the REF walk after an unpickle: the record in
// *place or a new one ("kod korfc"), its handle and incarnation cleared,
// the connection set and no flags; one without a REF buffer gets a 50-byte
// body holding the null REF ("kod korfp"); both in the load
// request's allocation duration raised to at least 10 (10 without
// one). `uctx` is the unpickle context {generic context, connection, load
// request or none}.
typedef struct kodpuc {
  kgsmp* ctx_kodpuc;
  uint8_t con_kodpuc;
  kocls* load_kodpuc;
} kodpuc;
void kodpcrf(void* uctx, void* place);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_DATAMGR_OBJECT_UNPICKLING_H
