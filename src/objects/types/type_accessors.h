// Accessors of the type descriptor records. Each takes the generic context
// first and a pinned type descriptor (TDO).
#ifndef MORVEX_OBJECTS_TYPES_TYPE_ACCESSORS_H
#define MORVEX_OBJECTS_TYPES_TYPE_ACCESSORS_H

#include "kernel/context/generic_context.h"
#include "objects/types/type_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// The TDS of the type's instances, and of its null-indicator structure.
const koptds* kotgttds(kgsmp* ctx, const void* tdo);
const koptds* kotgtntds(kgsmp* ctx, const void* tdo);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_TYPES_TYPE_ACCESSORS_H
