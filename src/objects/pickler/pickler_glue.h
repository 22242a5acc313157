// The pickler's glue to the object environment: the environment's pickler
// record with its long-lived pickler context and callback vector, the
// allocators that take the pickler's memory from the environment's heaps
// and durations, and short-lived contexts for single operations.
#ifndef MORVEX_OBJECTS_PICKLER_PICKLER_GLUE_H
#define MORVEX_OBJECTS_PICKLER_PICKLER_GLUE_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "objects/pickler/context/pickler_context.h"
#include "objects/pickler/pickler_callbacks.h"

#ifdef __cplusplus
extern "C" {
#endif

// The environment's pickler record, in the user part of the context.
typedef struct kopug {
  kopectx* ctx_kopug;            // the environment's pickler context
  kopefcs* fcs_kopug;            // its callback vector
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

static inline kopug* kopugp(const kgsmp* ctx) { return (kopug*)ctx->kgsmup->kopuga; }

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_PICKLER_PICKLER_GLUE_H
