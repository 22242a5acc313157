// Type descriptor segments (TDS): the compact big-endian byte string that
// describes the attributes of one object type or collection type to the
// pickler, the layout generator, the image routines, the collections and the
// object manager. A TDS is a format of the whole system and crosses the
// wire inside type descriptors, so its bytes are the same on every platform.
//
// Layout (offsets from the first byte; every integer big-endian):
//   0   4  length of what follows (total size = length + 4)
//   4   7  KOPT_OP_VERSION: 38, format version 1, groups (2), position
//          entries (2), kind (255 collection type, 0 object type)
//   11  .. the root group: STARTADT (41, ordinal (2), position-table offset
//          P (4)), attribute opcodes, ENDADT (42); an embedded object's
//          attributes are flattened between STARTEMBADT (39) and ENDEMBADT
//          (40), which nest
//   ..  .. out-of-line descriptors in emission order: element opcodes,
//          further groups, embedded segments (253, then a block with its
//          own 4-byte length)
//   ..  2n the position tables of all groups in group order: one entry per
//          leaf opcode (codes 1-37) of the group, the leaf's offset from its
//          STARTADT; entry n of a group lies at STARTADT + P + 2n.
// Reference operands (varray, PTR, UPT, collection) are 4-byte offsets from
// the first byte of the TDS.
//
// The readers below trust the TDS, as the pickler does for those it makes:
// a TDS from outside passes koptchk first.
#ifndef MORVEX_OBJECTS_PICKLER_TYPE_DESCRIPTORS_H
#define MORVEX_OBJECTS_PICKLER_TYPE_DESCRIPTORS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t koptds;  // a TDS is read as the bytes it starts at

// Opcodes. Codes 1-31 are the pickler's type codes.
enum {
  KOPM_OTS_SQL_CHAR = 1,
  KOPM_OTS_DATE = 2,
  KOPM_OTS_DECIMAL = 3,
  KOPM_OTS_DOUBLE = 4,
  KOPM_OTS_FLOAT = 5,
  KOPM_OTS_NUMBER = 6,
  KOPM_OTS_SQL_VARCHAR2 = 7,
  KOPM_OTS_SINT32 = 8,
  KOPM_OTS_REF = 9,
  KOPM_OTS_VARRAY = 10,
  KOPM_OTS_UINT8 = 11,
  KOPM_OTS_SINT8 = 12,
  KOPM_OTS_UINT16 = 13,
  KOPM_OTS_UINT32 = 14,
  KOPM_OTS_LOB = 15,
  KOPM_OTS_CANONICAL = 17,
  KOPM_OTS_RAW = 19,
  KOPM_OTS_ROWID = 20,
  KOPM_OTS_PTR = 25,
  KOPM_OTS_SINT16 = 26,
  KOPM_OTS_UPT = 27,
  KOPM_OTS_COLLECTION = 28,
  KOPM_OTS_CLOB = 29,
  KOPM_OTS_BLOB = 30,
  KOPM_OTS_BFILE = 31,
  KOPT_OP_VERSION = 38,
  KOPT_OP_STARTEMBADT = 39,
  KOPT_OP_ENDEMBADT = 40,
  KOPT_OP_STARTADT = 41,
  KOPT_OP_ENDADT = 42,
  KOPT_OP_SEGMENT = 253,   // embedded segment (no table entry)
  KOPT_OP_FARRAY = 254,    // fixed array: generation cells only
};

// Highest code of a leaf (attribute) opcode, and table sizes.
#define KOPT_LEAF_MAX 37
#define KOPT_OPCODES 43

// Offsets and sizes of the frame.
#define KOPT_VERSION_AT 4        // the KOPT_OP_VERSION opcode
#define KOPT_GROUPS_AT 6         // its group count
#define KOPT_ENTRIES_AT 8        // its position-entry count
#define KOPT_KIND_AT 10          // its kind byte
#define KOPT_ROOT_AT 11          // the root group's STARTADT
#define KOPT_STARTADT_SIZE 7
#define KOPT_MIN_SIZE 19         // length, VERSION, STARTADT, ENDADT
#define KOPT_MAX_SIZE 65535u     // a TDS's size and offsets are 16-bit numbers
#define KOPT_FORMAT 1            // the format version

// Kind bytes.
#define KOPT_KIND_OBJECT 0
#define KOPT_KIND_COLLECTION 255

// User-type codes of KOPM_OTS_UPT (operand byte 5).
#define KOPT_UPT_ELEMENTS 250    // segment: 4-byte length, value TDS, null-structure TDS
#define KOPT_UPT_COLLECTION 251  // segment: the TDS of a named collection type

// Collection kinds (operand byte 9 of KOPM_OTS_COLLECTION).
typedef enum kolctyp {
  KOLCTITBL = 1,  // index-by table
  KOLCTNTBL = 2,  // nested table
  KOLCTVARY = 3,  // varray
} kolctyp;

// Opcode sizes including the opcode byte (0: no TDS form), and names.
extern const uint8_t koptosmap[KOPT_OPCODES];
extern const char* const koptost[KOPT_OPCODES];

// Predefined segments. koptorld and koptrid (length field 0, no position
// table) describe the native date and row-id records; the kopt_* templates
// describe one attribute and are copied and patched (koptmsz,
// koptsetcollen).
extern const uint8_t koptorld[27];
extern const uint8_t koptrid[24];
extern const uint8_t kopt_date[22];
extern const uint8_t kopt_decimal[24];
extern const uint8_t kopt_double[22];
extern const uint8_t kopt_float[23];
extern const uint8_t kopt_number[24];
extern const uint8_t kopt_32sint[22];
extern const uint8_t kopt_ref[22];
extern const uint8_t kopt_lob[22];
extern const uint8_t kopt_u8int[22];
extern const uint8_t kopt_8sint[22];
extern const uint8_t kopt_u16int[22];
extern const uint8_t kopt_16sint[22];
extern const uint8_t kopt_u32int[22];
extern const uint8_t kopt_rowid[22];
extern const uint8_t kopt_raw[24];
extern const uint8_t kopt_vc2[27];
extern const uint8_t kopt_collupt[42];
extern const uint32_t koptsz_collupt;

// Reading. Positions count attributes from 1 through the root group's
// position table; an 8-bit position addresses attributes 1-255.

// Total size: the length field + 4.
uint32_t koptlen(const koptds* tds);
// Attributes of the root group.
uint16_t koptgna(const koptds* tds);
// Leaf opcodes between a STARTADT and its ENDADT; a cursor not at
// STARTADT is assertion 100.
uint16_t koptgadtattrs(const uint8_t* cursor);
// Opcode of attribute n; its maximum length for codes 1, 7 and 19, its
// embedded segment for code 27.
uint8_t koptgabp(const koptds* tds, uint8_t n, uint16_t* len, const uint8_t** segment);
// Leaf attributes that attribute n stands for (the slot count of null
// structures).
uint16_t koptgnds(const koptds* tds, uint16_t n);
// Collection metadata of attribute n: 3 when it is not a collection
// (outputs untouched); else 0 with the element opcode, its maximum length
// (codes 1 and 7), the maximum count, the kind, and for a code-27 element
// its user-type code and segment.
uint8_t koptgcmd(const koptds* tds, uint8_t n, uint32_t* elop, uint16_t* ellen, uint32_t* maxcount,
                 uint8_t* kind, uint8_t* uptcode, const uint8_t** segment);
// User-type code of a KOPM_OTS_UPT attribute (status 0), else 0 and status 4.
uint8_t koptguc(const koptds* tds, uint8_t n, uint8_t* status);
// Embedded segment of a KOPM_OTS_UPT attribute (status 0), else null and status 4.
const uint8_t* koptgut(const koptds* tds, uint8_t n, uint8_t* status);
// Walking the root group opcode by opcode: koptiinit sets the cursor at its
// STARTADT; koptinext returns the opcode at the cursor (with the length or
// the user-type code and segment as koptgabp) and steps past it, except at
// ENDADT, where the cursor stays.
void koptiinit(const koptds* tds, const uint8_t** cursor);
uint8_t koptinext(const koptds* tds, const uint8_t** cursor, uint16_t* len, uint8_t* uptcode,
                  const uint8_t** segment);
// The descriptor a reference opcode (10, 25, 27, 28) at the cursor names.
const uint8_t* koptogvo(const koptds* tds, const uint8_t* cursor);
uint8_t* koptopvo(koptds* tds, const uint8_t* cursor);
// The embedded segment of a KOPM_OTS_UPT at the cursor, past its 253.
const uint8_t* koptogudata(const koptds* tds, const uint8_t* cursor);
// Patching copies of the templates: the maximum count of a root collection
// (0, or 3 when the first attribute is no collection) and the maximum
// length of a root CHAR, VARCHAR2 or RAW (0, or 2).
uint8_t koptsetcollen(koptds* tds, uint32_t count);
uint8_t koptmsz(koptds* tds, uint16_t len);
// The kind byte: set (never over 255) and read.
void koptsudsc(koptds* tds, uint8_t kind);
uint8_t koptgudsc(const koptds* tds);

// Printing and names.
void koptprtds(const koptds* tds);
const char* koptopn(uint8_t opcode);

// Checking a TDS from outside before any reader sees it: 0 when the TDS
// fits in the bytes held, is at most 65535 bytes, every opcode is known and
// in its place with its operands inside, the counts, ordinals and position
// tables agree with a walk, and every reference operand names a descriptor
// of the right kind; embedded segments are checked the same way.
enum {
  KOPTCHK_OK = 0,
  KOPTCHK_LENGTH = 1,     // length field past the bytes held, or too short
  KOPTCHK_SIZE = 2,       // larger than 65535 bytes
  KOPTCHK_VERSION = 3,    // not a version-1 VERSION opcode
  KOPTCHK_OPCODE = 4,     // an unknown or misplaced opcode, or one that runs past its area
  KOPTCHK_GROUP = 5,      // group framing: root, ordinals, brackets, kind
  KOPTCHK_COUNT = 6,      // group or entry counts that disagree with the walk
  KOPTCHK_POSITION = 7,   // a position table that disagrees with the walk
  KOPTCHK_REFERENCE = 8,  // a reference operand that names no fitting descriptor
  KOPTCHK_SEGMENT = 9,    // an embedded segment of the wrong shape
  KOPTCHK_DEPTH = 10,     // segments nested deeper than KOPTCHK_MAXDEPTH
};
#define KOPTCHK_MAXDEPTH 64
int koptchk(const uint8_t* tds, size_t held);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_PICKLER_TYPE_DESCRIPTORS_H
