// Conversion between two format descriptors: an image carries values in
// the representation of one FDO (the server's) while instances in memory
// use another (this client's). When the two differ, every value crossing
// the boundary is converted: integers between byte orders and widths, the
// date's year, row ids field by field.
//
// Each side of a conversion is described by a kopxi record (in
// pickler_context.h): its FDO, its integer sizes and the byte-position
// tables that say where the k-th least significant byte of an integer of
// that size lies.
#ifndef MORVEX_OBJECTS_PICKLER_FORMAT_CONVERSION_H
#define MORVEX_OBJECTS_PICKLER_FORMAT_CONVERSION_H

#include <stdint.h>

#include "objects/pickler/context/pickler_context.h"
#include "objects/pickler/format/format_descriptors.h"
#include "objects/pickler/pickler_callbacks.h"

#ifdef __cplusplus
extern "C" {
#endif

// Byte-position tables for integers of 2, 4 and 8 bytes: entry k is the
// position of the k-th least significant byte. The first row is the
// identity order (least significant byte first), the second the reversed
// order, used when the FDO's flags hold KOPF_B2_MSB_FIRST.
extern const uint8_t kopxx2[2][2];
extern const uint8_t kopxx4[2][4];
extern const uint8_t kopxx8[2][8];

// Fills the conversion record for a run from imgfdo (the image side) to
// objfdo (the object side). The globalization context, the language
// handle and both sides' character-set ids are always filled. Returns 0
// when the two FDOs are byte for byte the same (no conversion, no layouts
// kept); otherwise fills both sides, the layouts, the scratch allocator
// and the blank-handling callback of cbks and returns 1.
uint8_t kopxfinit(kopectx* ctx, const kopefcs* cbks, const kopfdo* imgfdo, const kopfdo* objfdo,
                  const koplds* imglds, const koplds* objlds, lxglo* glo, kopxf* xf);

// Converts one value of opcode that is not a pointer in the from side's
// representation from src (from's representation) to dst (to's) and
// returns the bytes written at dst; 0 for an opcode that has no
// conversion. A value the from side holds as a pointer copies its 4 bytes.
uint32_t kopxnpsc(const uint8_t* src, uint8_t* dst, uint8_t opcode, kopxi* from, kopxi* to);

// Converts one value from the from side's representation to the to side's
// at dst (capacity bytes) and returns the bytes written. Fixed-size values
// go through kopxnpsc. Character values (opcode 1 and 7) are converted
// between the sides' sets of their form when these differ, else copied;
// LOB, REF, canonical and raw values are copied. A copy takes the least of
// capacity, *srclen and limit bytes; the cursor *src and *srclen advance
// past what was taken. *status gets 0, the blank-handling callback's
// answer, 1 when a check selected by checks (1 every character value, 2
// CHAR, 4 VARCHAR2, 8 RAW) finds chklen over the declared length, or
// KOPE_ST_CHARCNV when the character-set conversion fails.
uint32_t kopxcvt(const uint8_t** src, uint32_t* srclen, uint8_t* dst, uint32_t capacity, kopxi* from,
                 kopxi* to, const uint8_t* opcode, lxglo* glo, uint32_t limit, uint32_t chklen,
                 uint32_t checks, uint8_t* status);

// Converts the fixed part of one object, or a range of its attributes,
// from the object side's representation to the image side's, through the
// run state's two layouts (olds_koper, ilds_koper) and the group at group.
// Position 0 converts the whole group: *src starts at the object and
// *dst at its image, and they advance by the group's object-side and
// image-side sizes. Otherwise leaf attributes first to last (last 0, or
// past the group: to the group's end, its trailing padding included) are
// converted: *src and *dst start where attribute first lies on their side
// and advance by the range's size on their side, so that ranges taken one
// after another cover the object exactly as one whole conversion does.
// Bytes between attributes are written as zeros, and so are attributes the
// object side holds as pointers (the image's slot for them, which a patch
// fills later). Returns the bytes written at *dst.
uint32_t kopxwadt(koper* rs, kopxf* xf, uint8_t** dst, const uint8_t** src, const uint8_t* group,
                  uint32_t first, uint32_t last);

// 1 when length exceeds the declared maximum length (operand bytes 1-2) of
// the character attribute at opcode times the character width of its set
// (form 1 the database set, form 2 the national set, form 3 the explicit
// id of operand bytes 4-5), else 0. The width is that of a fixed-width set
// loaded into the record's language handle, 1 for any other; forms 1 and 2
// keep it in the record for the rest of the run.
uint8_t kopxccc(kopxf* xf, const uint8_t* opcode, uint32_t length);

// The largest length a character value of length bytes can take once
// converted towards the image (pickling) or towards the object
// (unpickling): the length itself when no conversion is needed, for form
// 3, or when both sides use one set for the value's form; otherwise length
// times the sets' expansion ratio, held at UINT32_MAX rather than wrapping.
uint32_t kopx_picmaxstrlen(const uint8_t* opcode, kopxf* xf, uint32_t length);
uint32_t kopx_unpmaxstrlen(const uint8_t* opcode, kopxf* xf, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_PICKLER_FORMAT_CONVERSION_H
