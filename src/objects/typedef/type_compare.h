// Comparison of attribute and method descriptors when a type is replaced
// by a new definition: two descriptors match when they describe the same
// thing, a reference to the old type itself matching a reference to the
// new type itself.
#ifndef MORVEX_OBJECTS_TYPEDEF_TYPE_COMPARE_H
#define MORVEX_OBJECTS_TYPEDEF_TYPE_COMPARE_H

#include <stdint.h>

#include "kernel/context/generic_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 when two pinned attribute descriptors (parameters, results) match,
// else 0; names are compared only with nameflag set. oid1 and oid2 are the
// OIDs of the types that hold them.
int32_t kotcmpad(kgsmp* ctx, const uint8_t* oid1, const uint8_t* oid2, const void* ado1, const void* ado2,
                 uint32_t nameflag);
// 1 when two pinned method descriptors match, their parameters and
// results compared without names.
int32_t kotcmpmd(kgsmp* ctx, const uint8_t* oid1, const uint8_t* oid2, const void* mdo1, const void* mdo2);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_TYPEDEF_TYPE_COMPARE_H
