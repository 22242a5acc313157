// The TDS generator: a small two-stage compiler. First a client (the type
// walk) describes a type by creating numbered cells, one per opcode, and
// appending attribute cells to the attribute lists of object cells. Then
// koptsize (with koptinit) or koptgen emits the TDS of a root cell: the
// groups, the reference operands resolved into offsets, the out-of-line
// descriptors after the root group (breadth first, each cell once) and the
// position tables. koptreset discards the cells.
//
// Cells and the work buffer live in the pickler context and come from its
// scratch allocator. Cell numbers count from 1; 0 means that no cell was
// made: a refused argument (a cell number that names no cell, a type that
// could never fit in a TDS) or an allocator that returned null.
#ifndef MORVEX_OBJECTS_PICKLER_TDS_GENERATOR_H
#define MORVEX_OBJECTS_PICKLER_TDS_GENERATOR_H

#include <stdint.h>

#include "objects/pickler/context/pickler_context.h"
#include "objects/pickler/pickler_callbacks.h"
#include "objects/pickler/tds/type_descriptors.h"

#ifdef __cplusplus
extern "C" {
#endif

// One cell per opcode instance.
#define KOPT_CELL_OPAREA 10
#define KOPT_CELL_COLLROOT 255
typedef struct koptcell {
  // The opcode and its operand bytes as emitted; for codes 10, 25, 27 and
  // 28 bytes 1-4 hold the referenced cell's number (native word) until
  // emission; for 254 bytes 1-4 the element cell, bytes 5-6 the count
  // (native 16-bit).
  uint8_t opc_koptcell[KOPT_CELL_OPAREA];
  uint8_t coll_koptcell;     // 255: a collection cell marked by koptcattr
  uint32_t emit_koptcell;    // where last emitted in this generation; 0: not yet
  // Code 41: its attribute list (a kopdar of 4-byte cell numbers); code
  // 253: the private copy of its segment.
  void* ref_koptcell;
} koptcell;

// Status of koptcollection.
#define KOPT_ST_ELEMENT 1  // the element cannot be a collection element
#define KOPT_ST_NOCELLS 2  // the context has no cells yet

uint32_t kopta0(kopectx* ctx, uint8_t opcode);
uint32_t kopta1b2(kopectx* ctx, uint8_t opcode, uint16_t value);
uint32_t kopta1_b4(kopectx* ctx, uint8_t opcode, uint32_t value);
uint32_t kopta2b1(kopectx* ctx, uint8_t opcode, uint8_t b1, uint8_t b2);
uint32_t koptctype(kopectx* ctx, uint8_t opcode, uint16_t maxlen, uint8_t form, uint16_t csid);
uint32_t koptchar_sql(kopectx* ctx, uint16_t maxlen, uint8_t form, uint16_t csid, uint8_t* status);
uint32_t koptvc2_sql(kopectx* ctx, uint16_t maxlen, uint8_t form, uint16_t csid, uint8_t* status);
uint32_t koptnumber(kopectx* ctx, uint8_t precision, int8_t scale, uint8_t* status);
uint32_t koptdecimal(kopectx* ctx, uint8_t precision, int8_t scale, uint8_t* status);
uint32_t koptfloat(kopectx* ctx, uint8_t precision, uint8_t* status);
uint32_t koptraw(kopectx* ctx, uint16_t maxlen, uint8_t* status);
uint32_t koptdate(kopectx* ctx);
uint32_t koptdouble(kopectx* ctx);
uint32_t koptref(kopectx* ctx);
uint32_t koptlob(kopectx* ctx);
uint32_t koptblob(kopectx* ctx);
uint32_t koptclob(kopectx* ctx);
uint32_t koptbfile(kopectx* ctx);
uint32_t kopt32uint(kopectx* ctx);
uint32_t kopt32sint(kopectx* ctx);
uint32_t kopt16uint(kopectx* ctx);
uint32_t kopt16sint(kopectx* ctx);
uint32_t kopt8uint(kopectx* ctx);
uint32_t kopt8sint(kopectx* ctx);
uint32_t koptrowid(kopectx* ctx);
uint32_t koptcanonical(kopectx* ctx);
// A PTR to an object cell or a marked collection cell.
uint32_t koptptr(kopectx* ctx, uint32_t target);
// An object cell with an empty attribute list.
uint32_t koptcadt(kopectx* ctx);
uint32_t koptvarray(kopectx* ctx, uint32_t element, uint32_t maxcount);
uint32_t koptfarray(kopectx* ctx, uint32_t element, uint16_t count);
uint32_t koptcollection(kopectx* ctx, uint32_t element, uint8_t kind, uint32_t maxcount,
                        uint8_t* status);
// A user-defined type: a 253 cell holding a copy of the segment (a block
// with a 4-byte big-endian length first), then the returned UPT cell. A
// code-251 segment must be a TDS, a code-250 one a pair of TDSs; any
// TDS-shaped block must pass the check.
uint32_t koptupt(kopectx* ctx, uint8_t code, const uint8_t* segment);

// Appends an attribute to an object cell's list (an object is flattened
// between brackets, a fixed array repeated); the object cell's number, or
// 0 when refused (no object cell, the object itself, or a list that could
// no longer fit in a TDS).
uint32_t koptadelt(kopectx* ctx, uint32_t object, uint32_t attribute);
// Marks a collection cell as the root of a collection type.
uint32_t koptcattr(kopectx* ctx, uint32_t cell);

// Generates the TDS of the root (an object cell or a marked collection
// cell) into the work buffer and returns its size; 0 when the cells make no
// valid TDS (a misplaced or unknown opcode, a reference of the wrong kind)
// or it would pass 65535 bytes.
uint16_t koptsize(kopectx* ctx, uint32_t root);
// Copies the generated TDS into dest and frees the work buffer.
void koptinit(kopectx* ctx, uint8_t* dest);
// koptsize, then a copy in memory from the callback vector's TDS
// allocator; null when nothing was generated or allocated.
uint8_t* koptgen(kopectx* ctx, const kopefcs* callbacks, uint32_t root);
// Discards every cell; nothing when there are none.
void koptreset(kopectx* ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_PICKLER_TDS_GENERATOR_H
