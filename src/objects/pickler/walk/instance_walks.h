// Walks of instances in memory that the object manager needs besides
// pickling: a copy of an instance with its own out-of-line values, a deep
// comparison that reports each difference by code, a visit of every REF
// and a visit of every out-of-line value, deepest first, so that they can
// be freed. They read instances with the TDS, FDO and LDS the pickler uses,
// the comparison and the value visit through the work list.
#ifndef MORVEX_OBJECTS_PICKLER_INSTANCE_WALKS_H
#define MORVEX_OBJECTS_PICKLER_INSTANCE_WALKS_H

#include <stdint.h>

#include "objects/pickler/context/pickler_context.h"
#include "objects/pickler/format/format_descriptors.h"
#include "objects/pickler/pickler_callbacks.h"
#include "objects/pickler/tds/type_descriptors.h"

#ifdef __cplusplus
extern "C" {
#endif

// Null collection and user-type callbacks: a vector with these sees no
// collection elements and gives user-type values no length.
uint32_t kopecsiz(void* ctx, const void* coll);
int32_t kopecit(void* ctx, void* coll, int32_t mode, uint32_t* indexed, void** iter);
int32_t kopecgne(void* ctx, void* iter, void** element, uint8_t* indicator, int32_t* index);
int32_t kopecdit(void* ctx, void* iter);
uint32_t kopecusz(void* ctx, const void* value, uint8_t code, const uint8_t* segment,
                  const uint8_t* imgfdo, const uint8_t* objfdo, uint8_t* status);

// Results of kopecpy.
enum {
  KOPECPY_OK = 0,
  KOPECPY_LINKED = 1,    // the root group has a VARRAY, PTR or COLLECTION attribute: nothing copied
  KOPECPY_TOOLONG = 3,   // a value longer than its declared maximum (its position in *attrno)
};

// Copies an instance into *target (allocated through orsz_kopefcs when
// null), giving the target its own out-of-line values, which reuse the
// target's previous blocks. The LDS is required. On a length violation
// the values copied so far stay in the target and every later slot keeps
// the block the target had, so that no slot of the target shares the
// source's memory.
int32_t kopecpy(kopectx* ctx, const koptds* tds, const koplds* lds, const kopefcs* callbacks,
                const void* source, void** target, uint32_t cflags, uint32_t* attrno);

// Difference codes of kopecmp.
enum {
  KOPECMP_FIXED = 1,      // a fixed-size attribute of an object value
  KOPECMP_COUNT = 2,      // the instances have different numbers of values
  KOPECMP_KIND = 3,       // values at one place have different opcodes
  KOPECMP_VCOUNT = 4,     // varray element counts
  KOPECMP_VLEN = 5,       // varray lengths
  KOPECMP_VBYTES = 6,     // varray element bytes (fixed-size, non-object elements)
  KOPECMP_LEN = 7,        // text, raw, LOB or canonical lengths
  KOPECMP_BYTES = 8,      // text, raw, LOB or canonical contents
  KOPECMP_REFLEN = 10,    // REF lengths
  KOPECMP_REFBYTES = 11,  // REF contents
  KOPECMP_CCOUNT = 12,    // collection element counts
  KOPECMP_OLEN = 13,      // lengths of another kind of value
  KOPECMP_OBYTES = 14,    // contents of another kind of value
};
typedef void (*kopecmpf)(kopectx* ctx, uint32_t code);
typedef void (*kopeuptc)(kopectx* ctx, const uint8_t* segment, const kopfdo* fdo, const void* v1,
                         const void* v2, const kopefcs* callbacks, kopecmpf efunc);

// Compares two instances of one type, calling efunc for each difference;
// user-type values go to uptcomp. A type the work list refuses is reported
// by the builder's status (0 when compared).
uint8_t kopecmp(kopectx* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds, void* adt1,
                void* adt2, const kopefcs* callbacks, kopecmpf efunc, kopeuptc uptcomp);

typedef void (*kopevisf)(void* cbctx, void* at);

// Calls cb for the address of every REF slot of the instance, in the
// objects its varrays and PTRs reach as well (each object once).
void kopertv(kopectx* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds, void* object,
             void* cbctx, kopevisf cb);

// Calls cb for every out-of-line value of the instance, the deepest first,
// the root excluded: a varray's block start, a REF's bytes, else the
// value. Collections and user-type values are not descended. A type the
// work list refuses is visited not at all: the builder's status.
uint8_t kopeptv(kopectx* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds, void* object,
                void* cbctx, kopevisf cb);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_PICKLER_INSTANCE_WALKS_H
