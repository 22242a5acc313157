// The walk from the type manager's descriptions to TDS cells: when a type
// is defined on the client its value TDS and null-structure TDS are
// generated here. Each walk builds cells in the environment's pickler
// context and discards them when it returns; TDS memory comes from the
// environment's callback vector (its TDS allocator and context, which the
// caller sets to the duration the TDS is to live in).
//
// Type codes the walk cannot describe, and cells the generator refuses,
// are internal errors (they do not return); a collection whose element
// cannot be a collection element is one too, so no partial TDS is ever
// handed out.
#ifndef MORVEX_OBJECTS_TYPEDEF_TDS_WALK_H
#define MORVEX_OBJECTS_TYPEDEF_TDS_WALK_H

#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "objects/pickler/tds/type_descriptors.h"

#ifdef __cplusplus
extern "C" {
#endif

// The value TDS and the null-structure TDS of a pinned type descriptor.
koptds* kopogtd(kgsmp* ctx, const void* tdo);
koptds* kopognt(kgsmp* ctx, const void* tdo);

// Cell builders, each returning a cell number of the pickler context.
// Root cell of a type's value TDS: the collection cell of a named
// collection, else an object cell with one cell per attribute.
void kopoget(kgsmp* ctx, const void* tdo, uint32_t* cell);
// The cell of one attribute descriptor.
uint32_t kopocel(kgsmp* ctx, const void* ado);
// The marked collection cell of a named collection type.
uint32_t kopogce(kgsmp* ctx, const void* tdo);
// The varray cell of an inline varray attribute.
uint32_t kopogvt(kgsmp* ctx, const void* ado);
// Root cell of a type's null structure, and of an inline varray's.
void kopogen(kgsmp* ctx, const void* tdo, uint32_t* cell);
uint32_t kopognv(kgsmp* ctx, const void* ado);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_TYPEDEF_TDS_WALK_H
