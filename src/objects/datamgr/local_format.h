// The data manager's local format descriptor: the pickler's format of this
// process, with the character set of the environment's shared language
// handle and its national character set. It is kept in the shared part of
// the generic context, made when first asked for.
#ifndef MORVEX_OBJECTS_DATAMGR_LOCAL_FORMAT_H
#define MORVEX_OBJECTS_DATAMGR_LOCAL_FORMAT_H

#include "kernel/context/generic_context.h"
#include "objects/pickler/format/format_descriptors.h"

#ifdef __cplusplus
extern "C" {
#endif

// The shared part's record.
typedef struct kodos {
  kopfdo* fdo_kodos;             // the local format descriptor, kopflen() bytes
} kodos;

// The local format could not be built (the pickler's error is the argument).
#define KOD_E_LOCALFORMAT 21526

const kopfdo* kodpgof(kgsmp* ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_DATAMGR_LOCAL_FORMAT_H
