// Verification of a type being defined: every type its attributes,
// parameters and results refer to must exist. A REF that pins nothing
// (21700, 21701) is error 22311 naming the descriptor that holds it; any
// other error of the pin passes on unchanged.
#ifndef MORVEX_OBJECTS_TYPEDEF_TYPE_VERIFY_H
#define MORVEX_OBJECTS_TYPEDEF_TYPE_VERIFY_H

#include "kernel/context/generic_context.h"
#include "objects/refs/object_refs.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  KOTV_E_NOTYPE = 22311,  // a descriptor refers to a type that does not exist (its name)
};

// One REF held by an attribute or method descriptor; a predefined type's
// REF is accepted without a pin.
void kotvtrex(kgsmp* ctx, const void* descriptor, korfc* ref);
// An attribute's type REF, its referenced REF (flag 0x4) and its further
// REF (count word 1).
void kotvatex(kgsmp* ctx, korfc* ado);
// Every parameter and the result of a method.
void kotvmex(kgsmp* ctx, korfc* mdo);
// Every attribute and method of a pinned type body.
void kotverify(kgsmp* ctx, const void* body);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_TYPEDEF_TYPE_VERIFY_H
