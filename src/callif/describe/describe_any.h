// Describing an object by name (or, with the object layer, by REF or
// cached object) into a describe handle's tree.
#ifndef MORVEX_CALLIF_DESCRIBE_DESCRIBE_ANY_H
#define MORVEX_CALLIF_DESCRIBE_DESCRIBE_ANY_H

#include <stdint.h>

#include "callif/handles/handle_records.h"

// Kinds of object a describe is given.
enum {
  KPUDS_OBJ_NAME = 1,    // a name
  KPUDS_OBJ_REF = 2,     // a type descriptor's REF record
  KPUDS_OBJ_CACHED = 3,  // an object in the cache
};

// Errors of describing by name.
enum {
  KPUDS_E_OBJKIND = 24332,  // object kind not 1, 2 or 3
  KPUDS_E_V7TYPE = 12663,   // a version-7 describe of another object type
};

// The function code of describe by name.
#define KPUDS_FC_DESCRIBE 119u
// Arguments the procedure describe of a version-7 server reports at most.
#define KPUDS_MAX_ARGS 256u

#ifdef __cplusplus
extern "C" {
#endif

// Describes an object into dsc: kind 1 a name of objlen bytes, of objtype 1
// table, 2 view, 3 procedure, 4 function (what a version-7 server can
// describe; a version-8 server takes any type it knows). 0, 1 (success
// with a warning recorded), -1 (error recorded), -2 (bad handle) or -3123
// (a non-blocking call to be made again).
int32_t kpudsany(kpdSvc *svc, const void *objptr, uint32_t objlen, uint32_t ignored, kpdDsc *dsc,
                 kpdErr *errhp, uint8_t objkind, uint8_t objtype);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_DESCRIBE_DESCRIBE_ANY_H
