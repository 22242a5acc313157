// Type codes and the predefined types: the map from a type code to its
// predefined-type index (which indexes the instance layer's operation
// tables), the inverse map, the object ids of the predefined types, and the
// system types whose instances describe types.
#ifndef MORVEX_OBJECTS_TYPES_TYPE_CODES_H
#define MORVEX_OBJECTS_TYPES_TYPE_CODES_H

#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "objects/refs/object_refs.h"

#ifdef __cplusplus
extern "C" {
#endif

// A type code.
typedef uint16_t kottc;

// The type codes the object manager itself relies on.
#define KOTTC_OBJECT 108
#define KOTTC_NAMEDCOLL 122
#define KOTTC_REF 110
#define KOTTC_PTR 32
#define KOTTC_VARRAY 247
#define KOTTC_NTABLE 248
#define KOTTC_CLOB 112
#define KOTTC_BLOB 113
#define KOTTC_BFILE 114
#define KOTTC_CFILE 115
#define KOTTC_PARAMREF 257

// One pair of the type-code table.
typedef struct kottcmap {
  uint32_t kottccode;   // type code
  uint32_t kottcidx;    // its predefined-type index, 1 to 56
} kottcmap;

#define KOTTCTBL_PAIRS 55
#define KOTOIDTBL_SIZE 58
// The largest predefined-type index.
#define KOTPRE_MAX 56

// The pairs in ascending code order, then a {0, 0} terminator.
extern const kottcmap kottctbl[KOTTCTBL_PAIRS + 1];
// The type code of each predefined-type index. The system types report the
// object code, the generic object and collection types 228.
extern const uint16_t kotoidtbl[KOTOIDTBL_SIZE];

// Predefined indexes of the system types and of the REF-array type.
#define KOTPRE_KOTTD 1
#define KOTPRE_KOTTB 2
#define KOTPRE_KOTAD 3
#define KOTPRE_REFARRAY 4
#define KOTPRE_KOTMD 5
#define KOTPRE_KOTMI 6
#define KOTPRE_KOTEX 7
#define KOTPRE_PTR 24

// A system type: name field (zero-padded), name length, version, OID.
#define KOTSTN_NAME 30
#define KOTSTN2O_ENTRIES 6
typedef struct kotstn {
  uint8_t kotstnnm[KOTSTN_NAME];
  uint16_t kotstnnl;
  uint16_t kotstnvs;
  uint8_t kotstnoid[KOIDF_SIZE];
} kotstn;
extern const kotstn kotstn2o[KOTSTN2O_ENTRIES];

// Predefined-type index of a type code; 0 when the type manager does not
// know the code.
uint16_t kottc2oid(uint32_t code);
// Type code of a predefined-type index; 0 past the table.
uint16_t kotoid2tc(uint32_t index);
// The predefined number of an OID: its bytes 14 and 15, big-endian.
uint16_t kotpreoid(const uint8_t* oid);
// 1 when the OID is one of the predefined types' (the reserved prefix and
// two zero bytes), else 0.
int kotoidrsv(const uint8_t* oid);
// The 16-byte OID of predefined type index.
void kotpreset(uint8_t* oid, uint16_t index);
// The REF bytes of predefined type index (an object-id REF of its OID);
// ref holds KORFP_BUFFER bytes. The first argument is not read.
void kotoini(void* ignored, korfp* ref, uint16_t index);
// Finds a system type by name: the OID and version 1 on a match; version 0
// (and the OID untouched) otherwise.
void kottn2oid(kgsmp* ctx, const uint8_t* name, uint32_t length, uint8_t* oid,
               uint16_t* version);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_TYPES_TYPE_CODES_H
