// Instances by type code: the constructor, copier and destructor that the
// object heap calls for an instance of a type code, and the creation and
// release of stand-alone object instances.
//
// Today the dispatch serves objects of type code 108 whose attributes all
// lie inside the instance (numbers, dates, integers, floats, embedded
// objects of those): making one zero-fills it, copying copies its bytes,
// destroying zero-fills or frees it. Every other type code, and objects
// with attributes held through pointers (strings, raws, REFs, LOBs,
// collections), are refused with 21602 as having no constructor, copier or
// destructor yet.
#ifndef MORVEX_OBJECTS_INSTANCES_INSTANCES_BY_TYPE_H
#define MORVEX_OBJECTS_INSTANCES_INSTANCES_BY_TYPE_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "objects/heap/object_heap.h"
#include "objects/pickler/format/format_descriptors.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/tds/type_descriptors.h"
#include "objects/refs/object_refs.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  KOI_E_NOOP = 21602,       // no constructor, destructor or copier for the type code
  KOI_E_NOFREE = 21606,     // the object cannot be freed
  KOI_I_ARGS = 19200,       // internal: bad arguments
};

// The object heap's callbacks (kohcb).
void* koiocon(kgsmp* ctx, uint16_t tc, uint8_t con, uint16_t dur, const void* tds, const void* fdo, const void* lds,
              size_t size, void** place, const char* comment, int32_t construct, void* loadspec, void* alloc,
              void* actx);
int32_t koiocop(kgsmp* ctx, uint16_t tc, uint8_t con, uint16_t dur, const void* tds, const void* fdo,
                const void* lds, const void* src, void** place);
int32_t koiodes(kgsmp* ctx, uint16_t tc, const void* tds, const void* fdo, void* lds, void* instance, int32_t free);
// Installs them in the object heap's user part.
void koiugi(kgsmp* ctx);

// A new stand-alone object instance (a value: no REF, not in the cache)
// with its null structure given out; a persistent object is refused with
// 21602 until the cache makes them here.
void* koionew(kgsmp* ctx, uint8_t con, const kopfdo* fdo, const korfc* tref, const koptds* tds, const koptds* ntds,
              const koplds* olds, const koplds* nlds, size_t size, const korfc* tabref, uint16_t dur, uint16_t pindur,
              const char* comment, int32_t value, korfc* ref, void** nullout, uint32_t flags);
// Pins an object by name in the connection: namespace, schema (at most
// 30 bytes; an empty one matches any), name (at most 30 bytes) and the
// type's REF or none. Longer names are refused with 19200.
void* koiopnm(kgsmp* ctx, uint8_t con, uint16_t nsp, const char* schema, uint32_t schemalen, const char* name,
              uint32_t namelen, const korfc* tref, uint32_t pinopt, uint16_t alloc, uint16_t pin);
// Frees an instance made by koionew; a cached object is refused with 21606.
void koiofre(kgsmp* ctx, void* instance, const char* comment, uint32_t flags);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_INSTANCES_INSTANCES_BY_TYPE_H
