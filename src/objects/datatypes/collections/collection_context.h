// The collection context `kolctx`: what the collection routines and the
// pickler's user-type callbacks get as the context of the callback vector
// `kopefcs` (its user-type and collection context slots): the environment,
// the duration of what they allocate, the connection, and the state of one
// collection pickle that runs across several calls.
#ifndef MORVEX_OBJECTS_DATATYPES_COLLECTIONS_COLLECTION_CONTEXT_H
#define MORVEX_OBJECTS_DATATYPES_COLLECTIONS_COLLECTION_CONTEXT_H

#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "objects/pickler/context/pickler_context.h"
#include "objects/pickler/format/format_descriptors.h"
#include "objects/pickler/pickler_callbacks.h"
#include "objects/pickler/tds/type_descriptors.h"

#ifdef __cplusplus
extern "C" {
#endif

// A pickle of one collection or element object that the stream could not
// take in one call.
typedef struct kolrspcl {
  int32_t restarted_kolrspcl;      // 1 while the pickle is under way across calls
  kopectx* pctx_kolrspcl;          // pickler context of the full image
  void* tdo_kolrspcl;
  const koptds* tds_kolrspcl;
  void* obj_kolrspcl;
  const kopfdo* imfdo_kolrspcl;    // the connection's server format: the image's
  kopefcs* callbacks_kolrspcl;     // this pickle's own copy of the callback vector
  void* currimage_kolrspcl;        // the image being written
  void* imgwtcbk_kolrspcl;
  void* koddcgp_kolrspcl;
  kopectx* npictx_kolrspcl;        // pickler context of a null or locator-only image
  uint32_t constr_attrno_kolrspcl; // the pickler's constraint report
  uintptr_t pseg_kolrspcl[2];      // segment-write record: 0, the prefix being written
} kolrspcl;

typedef struct kolctx {
  kgsmp* gp_kolctx;                // the environment
  uint16_t duration_kolctx;        // of records, iterators and layouts allocated
  uint8_t con_kolctx;              // the connection
  kolrspcl rs_kolctx;
  koplds* imlds_kolctx;            // element layout in the image format, or null
  koplds* oblds_kolctx;            // element layout in the object format, or null
  // 1 while an element object's nested pickle (kopupadt) runs across
  // calls; its contexts live in rs_kolctx meanwhile
  int32_t upadt_kolctx;
  // A full collection image that the stream gave in parts is unpickled
  // across calls: its pickler context and its own state (callback copy,
  // memory record, collection context), from the call that starts it to
  // the one that ends it; both null otherwise.
  kopectx* upctx_kolctx;
  void* upstate_kolctx;
} kolctx;

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_DATATYPES_COLLECTIONS_COLLECTION_CONTEXT_H
