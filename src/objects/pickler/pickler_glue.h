// The pickler's glue to the object environment: the environment's pickler
// record with its long-lived pickler context and callback vector, the
// allocators that take the pickler's memory from the environment's heaps
// and durations, and short-lived contexts for single operations.
#ifndef MORVEX_OBJECTS_PICKLER_PICKLER_GLUE_H
#define MORVEX_OBJECTS_PICKLER_PICKLER_GLUE_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "objects/datatypes/collections/collection_context.h"
#include "objects/pickler/context/pickler_context.h"
#include "objects/pickler/pickler_callbacks.h"
#include "objects/refs/object_refs.h"

#ifdef __cplusplus
extern "C" {
#endif

// The environment's pickler record, in the user part of the context.
typedef struct kopug {
  kopectx* ctx_kopug;            // the environment's pickler context
  kopefcs* fcs_kopug;            // its callback vector
  kolctx col_kopug;              // the user-type callbacks' context: the environment, connection 0
} kopug;

// The context of the object-heap callbacks: memory of one duration.
typedef struct kopodc {
  kgsmp* ctx_kopodc;
  uint16_t dur_kopodc;
} kopodc;

void kopougi(kgsmp* ctx);
void kopoini(kgsmp* ctx);
kopectx* kopocpc(kgsmp* ctx);
void kopodst(kgsmp* ctx, kopectx* pctx);
int32_t kopocpy(kgsmp* ctx);

// Allocator pairs of the pickler context, each given the generic context;
// a null context gives nothing.
void* kopolal(void* ctx, size_t size);
void* kopolrl(void* ctx, void* block, size_t size);
void kopolfr(void* ctx, void* block);
void* koposal(void* ctx, size_t size);
void* koposrl(void* ctx, void* block, size_t size);
void koposfr(void* ctx, void* block);

// Callbacks of the vector: the image stream, object memory and TDS memory
// of a duration (context: a kopodc).
void* kopoisc(void* ctx);
void* koporsm(void* ctx, void* old, size_t size);
void* kopoatds(void* ctx, size_t size);

// Per-type wrappers: each pins the type descriptor a REF names (pin option
// any, allocation duration 10, pin duration 12, no lock), keeps it loaded,
// runs one pickler operation over its segments in the process's local
// format and unpins it. A REF that pins nothing is the internal error
// named after the wrapper ("kopoptv1" ...).
void kopoptv(kgsmp* ctx, korfc* ref, void* instance, void* cbctx, void (*cb)(void* cbctx, void* at));
void koportv(kgsmp* ctx, korfc* ref, void* instance, void* cbctx, void (*cb)(void* cbctx, void* at));
void kopodsa(kgsmp* ctx, korfc* ref, void* instance, uint32_t n, const void* source, int32_t nullstruct);
void kopodga(kgsmp* ctx, korfc* ref, const void* instance, uint32_t n, int32_t nullstruct, void* dest);
uint32_t koposiz(kgsmp* ctx, korfc* ref);
uint32_t kopotlen(kgsmp* ctx, korfc* ref);
// Copies the value TDS into dest, which holds buflen bytes; a TDS longer
// than that is internal error "kopotcp2" ("kopontcp2") and copies nothing.
void kopotcp(kgsmp* ctx, korfc* ref, uint32_t buflen, void* dest);
uint32_t kopontlen(kgsmp* ctx, korfc* ref);
void kopontcp(kgsmp* ctx, korfc* ref, uint32_t buflen, void* dest);

static inline kopug* kopugp(const kgsmp* ctx) { return (kopug*)ctx->kgsmup->kopuga; }

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_PICKLER_PICKLER_GLUE_H
