// The descriptor records of the type manager that other layers read: the
// type descriptor `kottd`, an object instance of the system type KOTTD
// pinned in the object cache like any other object. Only the fields that
// readers of this system use are listed past the ones in front of them;
// the record ends with what the type manager adds.
#ifndef MORVEX_OBJECTS_TYPES_TYPE_RECORDS_H
#define MORVEX_OBJECTS_TYPES_TYPE_RECORDS_H

#include <stdint.h>

#include "objects/datatypes/datatypes.h"
#include "objects/pickler/tds/type_descriptors.h"
#include "objects/refs/object_refs.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KOTTD_KIND 0xAE9A0001u

// The type descriptor, fields in order.
typedef struct kottd {
  uint32_t kottdkind;          // kind word KOTTD_KIND
  kolvstr* kottdsch;           // schema name
  kolvstr* kottdnam;           // type name
  kolvstr* kottdvn;            // version name ("$8.0" when created without one)
  uint16_t kottdtc;            // type code: 108 object, 122 named collection, 247, 248
  const koptds* kottdtds;      // TDS of the type's instances
  const koptds* kottdnts;      // TDS of its null-indicator structure
  uint16_t kottdflg;           // flags
  uint16_t kottdivn;           // internal version number (1 when created)
  korfc* kottdtb;              // REF of the type body
} kottd;

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_TYPES_TYPE_RECORDS_H
