// The instance layer of the object heap: every object instance carries the
// kohoh header in front of its data (where the object cache's descriptor
// points from, its null structure, its type, its link in its duration's
// instance list, then kohmt), scalar instances only kohmt. This layer
// creates, copies and frees instances and their null structures; what a
// construct, copy or destroy does for each type is up to the instance
// callbacks the object environment installs in kohug.
//
// Kinds by tag: object instance 0x4000 + type code (108 object, 251
// collection); image instance 0xC000 + type code, whose data is a
// segmented-array stream of a pickled image; scalar 0x2000 + (code &
// 0xFF). Type codes 122, 247 and 248 are stored as 251.
//
// A type known by REF is read through the object cache, which pins it;
// types known by their descriptor segments need no cache.
#ifndef MORVEX_OBJECTS_INSTANCES_OBJECT_INSTANCES_H
#define MORVEX_OBJECTS_INSTANCES_OBJECT_INSTANCES_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "kernel/segarray/segmented_array.h"
#include "objects/heap/object_heap.h"
#include "objects/pickler/format/format_descriptors.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/tds/type_descriptors.h"
#include "objects/refs/object_refs.h"

#ifdef __cplusplus
extern "C" {
#endif

// kohaii flags.
#define KOHAII_NOCONSTRUCT 0x1   // the instance stays zeroed for the caller to fill
#define KOHAII_IMAGE 0x8         // an image instance

// kohfri keep flag.
#define KOHFRI_KEEP 0x1

// Type codes of the layer.
#define KOH_TC_OBJECT 108
#define KOH_TC_COLLECTION 251
#define KOH_TC_OPAQUE 228        // a scalar of the caller's own size
#define KOH_NOCONNECTION 255

// What kohgty finds.
#define KOHGTY_NONE 0
#define KOHGTY_BYREF 1
#define KOHGTY_BYTDS 2

// Errors.
enum {
  KOH_E_IMAGE = 19185,     // an image without a size or of a type code other than 108 or 251
  KOH_E_NOTYPE = 21700,    // the type named by REF cannot be pinned
};

// The data of an image instance: a stream over a segmented array.
#define KOH_IMAGE_SIZE sizeof(kghsstream)

// The header of an object instance's data.
static inline kohoh* kohohof(const void* instance) { return (kohoh*)((char*)instance - KOHOH_SIZE); }

void* kohaii(kgsmp* ctx, uint16_t tc, uint8_t con, const korfp* tref, const koptds* tds, const koptds* ntds,
             const koplds* olds, const koplds* nlds, size_t size, uint16_t dur, const char* comment, uint32_t flags,
             void** nullout, void* loadspec, kohrlcfn alloc, void* actx);
void* kohatd(kgsmp* ctx, uint16_t tc, uint8_t con, const kohty* ty, const kopfdo* fdo, const koptds* tds,
             const koptds* ntds, const koplds* olds, const koplds* nlds, int64_t size, uint16_t dur,
             const char* comment, void** nullout, void* loadspec, kohrlcfn alloc, void* actx, int32_t construct,
             int32_t image);
void* kohasi(kgsmp* ctx, uint16_t tc, uint8_t con, size_t len, uint16_t dur, const char* comment);
// kohfri is declared with the heap's allocations (object_heap.h).
int32_t kohcpi(kgsmp* ctx, uint16_t tc, uint8_t con, const void* src, const void* srcnull, void* dst, void* dstnull,
               const kopfdo* fdo, const void* tdo, const koptds* tds, const koptds* ntds, const koplds* olds,
               const koplds* nlds, size_t len, uint16_t dur);
void* kohans(kgsmp* ctx, void* instance);
int32_t kohgty(kgsmp* ctx, const void* instance, const korfp** tref, const koptds** tds, const koptds** ntds);
void kohdns(kgsmp* ctx, void* instance);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_INSTANCES_OBJECT_INSTANCES_H
