// The descriptor records of the type manager: the type descriptor `kottd`,
// its type body `kottb`, the attribute descriptor `kotad` (which also
// describes method parameters, results and collection elements) and the
// method descriptor `kotmd`. Each is an object instance of a system type
// (KOTTD, KOTTB, KOTAD, KOTMD) unpickled from the server and pinned in the
// object cache like any other object, so each record lays out exactly as
// the system type's instances do under this machine's format: texts, REFs,
// segments and REF arrays are 8-byte pointers. A REF array points at the
// element area of a varray block of REF-record pointers (kolasiz counts
// it).
#ifndef MORVEX_OBJECTS_TYPES_TYPE_RECORDS_H
#define MORVEX_OBJECTS_TYPES_TYPE_RECORDS_H

#include <stdint.h>

#include "objects/datatypes/datatypes.h"
#include "objects/pickler/tds/type_descriptors.h"
#include "objects/refs/object_refs.h"

#ifdef __cplusplus
extern "C" {
#endif

// Kind words, the first field of every descriptor.
#define KOTTD_KIND 0xAE9A0001u      // type descriptor
#define KOTTB_KIND 0xAE9A1001u      // type body
#define KOTAD_KIND_ATTR 0xAE9B0001u   // attribute
#define KOTAD_KIND_PARAM 0xAE9D0001u  // method parameter
#define KOTAD_KIND_RESULT 0xAE9E0001u // method result
#define KOTAD_KIND_ELEM 0xAE9F0001u   // collection element
#define KOTMD_KIND 0xAE9C0001u      // method descriptor

// kottdflg.
#define KOTTD_F_OBJATTR 0x1u     // an attribute of an object type
#define KOTTD_F_REFATTR 0x2u     // a REF attribute
#define KOTTD_F_NONSCALAR 0x4u   // an attribute of a non-scalar code
#define KOTTD_F_LOCKED 0x10u     // locked against change
#define KOTTD_F_TRANSIENT 0x20u  // its descriptors are not stored in the system tables
#define KOTTD_F_NTABATTR 0x80u   // a nested-table attribute
#define KOTTD_F_INCOMPLETE 0x100u
#define KOTTD_F_LOBATTR 0x200u
#define KOTTD_F_FILEATTR 0x400u
// The bits an attribute of an object type copies from that type.
#define KOTTD_F_INHERITED 0x687u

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

// The type body.
typedef struct kottb {
  uint32_t kottbkind;          // kind word KOTTB_KIND
  uint16_t kottblid;           // last attribute id (each new attribute takes the next)
  korfc** kottbatt;            // attribute descriptors, in attribute order
  korfc** kottbmet;            // method descriptors, in method order
  uint32_t kottbcnt;           // count word: 1 when kottbxrf is part of the body
  korfc* kottbxrf;             // a further REF
} kottb;

// kotadflg.
#define KOTAD_F_ENCAP0 0x1u      // created with encapsulation 0
#define KOTAD_F_ENCAP 0x2u       // created with another encapsulation
#define KOTAD_F_PARAMETERIZED 0x4u  // kotadprf is set
#define KOTAD_F_CSFORM 0xF8u     // bits 3 to 7: the character-set form minus one
#define KOTAD_F_CSFORM_SHIFT 3
#define KOTAD_F_IN 0x100u
#define KOTAD_F_OUT 0x200u
#define KOTAD_F_INOUT 0x300u
#define KOTAD_F_BYREF 0x400u
#define KOTAD_F_PARAM 0x800u     // the parameter flag given at creation
#define KOTAD_F_PTR 0x4000u
#define KOTAD_F_REF 0x8000u

// The attribute descriptor: an attribute, a method parameter or result, or
// a collection's element (told apart by the kind word).
typedef struct kotad {
  uint32_t kotadkind;          // one of the KOTAD_KIND_ words
  kolvstr* kotadnam;           // name
  korfc* kotadtyp;             // REF of the attribute's type (a predefined type's for scalars)
  uint16_t kotadtvn;           // version of that type (1 for predefined types)
  uint16_t kotadid;            // attribute id: its 1-based position
  korfc* kotadprf;             // REF of the referenced or element type
  uint16_t kotadpvn;           // version of that type
  uint32_t kotadflg;           // KOTAD_F_ flags
  uint32_t kotadlen;           // length; the low byte is a number's precision
  uint16_t kotadcsi;           // character-set id
  int8_t kotadscl;             // scale
  uint32_t kotadlim;           // element count limit (a varray's bound)
  kolvstr* kotaddef;           // default value (parameters), or none
  uint32_t kotadcnt;           // count word: 1 when kotadxrf is to be verified
  korfc* kotadxrf;             // REF of a further type
} kotad;

// kotmdflg.
#define KOTMD_F_PRIVATE 0x1u
#define KOTMD_F_PUBLIC 0x2u
#define KOTMD_F_INLINE 0x4u
#define KOTMD_F_VIRTUAL 0x8u
#define KOTMD_F_CONSTANT 0x10u
#define KOTMD_F_CONSTRUCTOR 0x20u
#define KOTMD_F_DESTRUCTOR 0x40u
#define KOTMD_F_OPERATOR 0x80u
#define KOTMD_F_SELFISH 0x100u
#define KOTMD_F_MAP 0x200u
#define KOTMD_F_NORESULT 0x400u
#define KOTMD_F_ORDER 0x800u
#define KOTMD_F_RNDS 0x1000u
#define KOTMD_F_WNDS 0x2000u
#define KOTMD_F_RNPS 0x4000u
#define KOTMD_F_WNPS 0x8000u

// The method descriptor.
typedef struct kotmd {
  uint32_t kotmdkind;          // kind word KOTMD_KIND
  kolvstr* kotmdnam;           // name
  korfc** kotmdpar;            // parameter descriptors (kotad), in parameter order
  korfc** kotmdres;            // the result descriptor, or empty
  uint32_t kotmdflg;           // KOTMD_F_ flags
  uint32_t kotmdwrd;           // a word, 0 when created
} kotmd;

// The records hold pointers where the server's 32-bit layout held 4-byte
// ones; their sizes follow the pointer width.
static_assert(sizeof(kottd) == 72 && sizeof(kottb) == 40 && sizeof(kotad) == 88 && sizeof(kotmd) == 40,
              "descriptor records lay out as the system types' instances under this machine's format");

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_TYPES_TYPE_RECORDS_H
