// Row identifiers: the record that names one row by where it is stored, its
// two 18-character text forms and the 23-byte packed form that carries a
// kind byte and a length ahead of the text.
//
//   restricted  BBBBBBBB.RRRR.FFFF  block, row and file in hexadecimal
//   extended    OOOOOOFFFBBBBBBRRR  object, file, block and row, 6 bits a
//                                   character in the base-64 alphabet
//   packed      kind (0 restricted, 1 extended), length (4 bytes,
//               big-endian, 23), the 18 characters of that kind's text
//
// The texts are never terminated. Nothing here allocates or raises: the
// parsers answer 1 or 0 and, on failure, the index of the offending byte,
// and they read nothing beyond the length they are given.
#ifndef MORVEX_KERNEL_ROWID_H
#define MORVEX_KERNEL_ROWID_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Characters of either text form.
#define KGRD_TEXT_LEN 18
// Bytes of the packed form, and where its text starts.
#define KGRD_PACKED_LEN 23
#define KGRD_PACKED_TEXT 5
// Kinds of the packed form and of kgrdc2r's answer.
#define KGRD_KIND_RESTRICTED 0
#define KGRD_KIND_EXTENDED 1

// A row identifier. A data object number of 0 marks a restricted row id,
// one that only the restricted text can express in full.
typedef struct kgrdrid {
  uint32_t kgrdridobj;  // data object number
  uint16_t kgrdridfil;  // relative file number
  uint32_t kgrdridblk;  // block number
  uint16_t kgrdridrow;  // row number within the block
} kgrdrid;

// The base-64 alphabet of the extended form (A-Z, a-z, 0-9, "+", "/" worth
// 0 to 63), and its inverse indexed by character code: the 6-bit value, or
// 255 for a character outside the alphabet. Codes of 128 and above are
// never in the alphabet and are not looked up.
extern const char kgrd_basis_64[64];
extern const uint8_t kgrd_index_64[128];

// Writes the restricted text (upper-case hexadecimal) into 18 characters
// at buffer.
void kgrdr2rc(const kgrdrid* rid, char* buffer);
// Writes the extended text into 18 characters at buffer.
void kgrdr2ec(const kgrdrid* rid, char* buffer);
// Writes the 23-byte packed form at buffer: the extended text when the data
// object number is non-zero, else the restricted one. The length field
// carries length as given (callers pass 23; kgrdo2r accepts only that).
void kgrdr2oc(const kgrdrid* rid, uint8_t* buffer, uint32_t length);

// Parses a restricted text of any length: groups of block, row and file,
// each ended by "." or the end of the text, of hexadecimal digits in either
// case. Leading zeros are free; a group holds at most 8 (block) or 4 (row,
// file) significant digits. Groups missing at the end are 0, and what
// follows the third group's "." is not read. Sets the block, row and file
// of rid on success only. Returns 1 (*position 0) or 0 with *position the
// index of the offending character.
int kgrdrc2r(const char* text, size_t length, kgrdrid* rid, size_t* position);
// Parses an extended text, which must be exactly 18 characters. Sets all
// four fields of rid on success only. Returns 1 (*position 0), or 0 with
// *position 0 for a wrong length or the index of a character outside the
// alphabet.
int kgrdec2r(const char* text, size_t length, kgrdrid* rid, size_t* position);
// Parses either text, clearing rid and *position first. An empty text or
// the single character "0" is the empty row id (returns 1, *kind not set);
// a text holding a "." anywhere is restricted (*kind 0), any other
// extended (*kind 1). Returns the parser's answer.
int kgrdc2r(const char* text, size_t length, kgrdrid* rid, uint8_t* kind, size_t* position);
// Parses a packed form of 23 bytes at packed, clearing rid first. *kind
// gets byte 0 and *length the length field. Fails (returns 0) at position 0
// for a kind above 1 and at position 1 for a length other than 23, before
// reading the text; otherwise returns the answer of the kind's parser over
// the 18 characters, with *position 5 on success and 5 plus the parser's
// position on failure.
int kgrdo2r(const uint8_t* packed, kgrdrid* rid, uint32_t* length, uint8_t* kind,
            size_t* position);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_KERNEL_ROWID_H
