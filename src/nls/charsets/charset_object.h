// The character-set object (language-data object type 2) and the
// per-character primitives every character service builds on: the class of
// a multi-byte character, its display width, its UCS-2 code point and back,
// case mapping of one character, single-byte equivalents, and the loading of
// tables a character set keeps in separate objects (types 5 and 6).
//
// The object is used in place as the byte image of its object file; all
// integers are little-endian. The fixed tables at 0x94-0x893 are indexed
// directly; every table in the data area (0x8b4 on) is read with its bounds
// checked against the object's size, so a damaged offset reads as "no
// entry", never outside the object.
#ifndef MORVEX_NLS_CHARSET_OBJECT_H
#define MORVEX_NLS_CHARSET_OBJECT_H

#include <stddef.h>
#include <stdint.h>

#include "nls/boot/nls_bytes.h"
#include "nls/boot/nls_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// A UCS-2 code point; 0xFFFD means no mapping.
typedef uint16_t lxuchar;
// A character of a handle's own set: its bytes packed big-endian.
typedef uint32_t lxwchar;

#define LXUCHAR_NONE 0xFFFDu

// Fields of the character-set object.
#define LXCS_OFF_ID 0x64u         // ub2 character-set id
#define LXCS_OFF_REFID 0x66u      // ub2 id of the reference (ISO) set
#define LXCS_OFF_FLAGS 0x68u      // ub2 flags (LXCSF_*)
#define LXCS_OFF_EQLO 0x6cu       // ub1 lowest index of the equivalents table
#define LXCS_OFF_EQHI 0x6du       // ub1 highest index of the equivalents table
#define LXCS_OFF_SBREPL 0x6eu     // ub1 single-byte replacement, 0 = none
#define LXCS_OFF_LEADLO 0x6fu     // ub1 rectangular: lowest lead; tree: highest last byte
#define LXCS_OFF_ROWW 0x70u       // ub2 rectangular: trail values per lead byte
#define LXCS_OFF_TRAILLO 0x72u    // ub1 lowest trail byte
#define LXCS_OFF_SHIFTIN 0x73u    // ub1 shift-in byte
#define LXCS_OFF_SHIFTOUT 0x74u   // ub1 shift-out byte
#define LXCS_OFF_MAXW 0x75u       // ub1 maximum bytes per character
#define LXCS_OFF_LEADHI 0x76u     // ub1 rectangular: highest lead byte
#define LXCS_OFF_MBREPL 0x78u     // ub4 multi-byte replacement (packed), 0 = none
#define LXCS_OFF_PAD 0x7cu        // ub4 packed pad (space) character
#define LXCS_OFF_UNDERSCORE 0x80u // ub4 packed underscore
#define LXCS_OFF_PERCENT 0x84u    // ub4 packed percent
#define LXCS_OFF_NUPPER 0x8au     // sb2 pairs in the multi-byte upper-case map
#define LXCS_OFF_NLOWER 0x8cu     // sb2 pairs in the multi-byte lower-case map
#define LXCS_OFF_EQPRESENT 0x8eu  // ub2 non-zero when the equivalents table exists
#define LXCS_OFF_CLASS 0x94u      // 256 x ub2 class word of each first byte
#define LXCS_OFF_UPPER 0x294u     // 256 x ub1 upper-case form of each byte
#define LXCS_OFF_LOWER 0x394u     // 256 x ub1 lower-case form of each byte
#define LXCS_OFF_UCS2 0x494u      // 256 x ub2 code point of each byte
#define LXCS_OFF_INTERCHANGE 0x694u  // 256 x ub2 interchange code of each byte
#define LXCS_OFF_DISPLAY 0x894u   // ub2 offset of the display table
#define LXCS_OFF_DCLASS 0x89au    // ub2 offset of the multi-byte class tree
#define LXCS_OFF_DEQUIV 0x89cu    // ub2 offset of the equivalents table
#define LXCS_OFF_DUPPER 0x8a0u    // ub2 offset of the multi-byte upper-case map
#define LXCS_OFF_DLOWER 0x8a2u    // ub2 offset of the multi-byte lower-case map
#define LXCS_OFF_DM2U 0x8a6u      // ub2 offset of the multi-byte-to-UCS-2 table (or link)
#define LXCS_OFF_DU2M 0x8a8u      // ub2 offset of the UCS-2-to-multi-byte pages (or link)
#define LXCS_OFF_NAME 0x8b0u      // ub2 start offset of the name
#define LXCS_OFF_NAMEEND 0x8b2u   // ub2 end offset of the name (NUL included)
#define LXCS_DATA 0x8b4u          // data area; every offset above counts from here

// Character-set flags.
#define LXCSF_ASCII 0x0001u       // ASCII-based digits and minus
#define LXCSF_DISPLAY 0x0002u     // reported through handle flag 0x80
#define LXCSF_SHIFT 0x0004u       // shift-state set
#define LXCSF_MULTI8 0x0008u      // reported through handle flag 0x400
#define LXCSF_CASEDELTA 0x0010u   // multi-byte case mapping by class delta
#define LXCSF_U2MLINK 0x0020u     // UCS-2-to-multi-byte table in a type-6 object
#define LXCSF_M2ULINK 0x0040u     // multi-byte-to-UCS-2 table in a type-5 object
#define LXCSF_TREE 0x0800u        // multi-byte-to-UCS-2 mapping through a byte tree
#define LXCSF_FIXED 0x2000u       // every character has the maximum width
#define LXCSF_UTF8 0x4000u        // UTF-8, computed for every code point
#define LXCSF_UTF8X 0x8000u       // UTF-8, computed except the table ranges

// Class word bits.
#define LXCC_FOLLOW 0x0003u       // bytes that follow this first byte
#define LXCC_UPPER 0x0004u
#define LXCC_LOWER 0x0008u
#define LXCC_WIDE 0x0010u         // double display width (multi-byte leaves)
#define LXCC_DIGIT 0x0020u
#define LXCC_SPACE 0x0040u
#define LXCC_PUNCT 0x0080u
#define LXCC_CONTROL 0x0100u
#define LXCC_HEX 0x0200u
#define LXCC_OTHER 0x0400u        // printable, of no other printable class
#define LXCC_LETTER 0x0800u
#define LXCC_ALNUM 0x0820u
#define LXCC_PRINT 0x0CA0u

// Page-table entries of the UCS-2-to-multi-byte table.
#define LXCS_PAGE_WIDTH 0x0Fu     // bytes stored per character
#define LXCS_PAGE_SPARSE 0x20u    // 32-byte bitmap, then the mapped entries
#define LXCS_PAGE_FOUR 0x40u      // fixed first byte followed by three stored bytes
#define LXCS_PAGE_BITMAP 32u

// Link record of a separate table: ub2 row index of the linked object in
// the boot table, and four bytes from the record start a 4-byte slot that is
// empty (0) until the table is linked.
#define LXCS_LINK_ROW 0u
#define LXCS_LINK_SLOT 4u
#define LXCS_LINK_SIZE 8u
// Linked objects (types 5 and 6): the data area starts at 0x74 plus the ub2
// at 0x68.
#define LXCS_LINKED_OFF_DATA 0x68u
#define LXCS_LINKED_BASE 0x74u

// Warning set in lxglowarn when a replacement character was written.
#define LXCS_WARN_REPLACED 1000u


// Class word of a multi-byte character from the class tree (0 when none,
// also when the byte that indexes the leaf ends no character of the set).
uint16_t lxcsgmc(const uint8_t* cs, const uint8_t* bytes);
// Display width of a character: 1 or 2.
unsigned lxcsgmw(const uint8_t* cs, const uint8_t* bytes);
// UCS-2 code point of a character of len bytes; 0xFFFD when unmapped.
lxuchar lxcsm2u(const uint8_t* cs, const uint8_t* bytes, uint16_t len);
// Writes the bytes of code point u into out (room for 4); returns the count.
// hint: 1 = the source character was single-byte, 2 = multi-byte, 0 = neither.
unsigned lxcsu2m(const uint8_t* cs, uint8_t* out, lxuchar u, uint8_t hint, lxglo* ctx);
// Single-byte equivalent of a multi-byte character, 0 when none.
uint8_t lxcsm2s(const uint8_t* cs, const uint8_t* bytes, unsigned len);
// Writes the multi-byte equivalent of byte c (1-4 bytes); 0 when none.
unsigned lxcss2m(const uint8_t* cs, uint8_t* out, uint8_t c);
// Writes the lower / upper case form of one multi-byte character; returns
// its length (room for 4 bytes).
unsigned lxcsmlo(const uint8_t* cs, uint8_t* out, const uint8_t* in, unsigned len);
unsigned lxcsmup(const uint8_t* cs, uint8_t* out, const uint8_t* in, unsigned len);
// Lower / upper case of a wide character (unchanged when it has none).
lxwchar lxcswlo(const uint8_t* cs, lxwchar w);
lxwchar lxcswup(const uint8_t* cs, lxwchar w);
// Links the separate table of type 5 or 6 to the character set (loading its
// object); returns the linked table's data area, or null.
const uint8_t* lxcslsf(uint8_t* cs, unsigned type, lxglo* ctx);

// Byte length of a wide character's minimal big-endian form (1-4).
unsigned lxwclen(lxwchar w);
// Writes w in its minimal big-endian form; returns its length.
unsigned lxwcput(uint8_t* out, lxwchar w);
// Packs 1-4 bytes big-endian.
lxwchar lxwcpack(const uint8_t* bytes, unsigned len);

#ifdef __cplusplus
}

// Fixed-table access, for the character services of the layer.
inline uint16_t lxcsid(const uint8_t* cs) { return lxrd2(cs + LXCS_OFF_ID); }
inline uint16_t lxcsflags(const uint8_t* cs) { return lxrd2(cs + LXCS_OFF_FLAGS); }
inline uint8_t lxcsmaxw(const uint8_t* cs) { return cs[LXCS_OFF_MAXW]; }
inline uint16_t lxcsclass(const uint8_t* cs, uint8_t b) {
  return lxrd2(cs + LXCS_OFF_CLASS + 2u * b);
}
inline uint8_t lxcsupper(const uint8_t* cs, uint8_t b) { return cs[LXCS_OFF_UPPER + b]; }
inline uint8_t lxcslower(const uint8_t* cs, uint8_t b) { return cs[LXCS_OFF_LOWER + b]; }
inline lxuchar lxcsucs2(const uint8_t* cs, uint8_t b) {
  return lxrd2(cs + LXCS_OFF_UCS2 + 2u * b);
}
inline uint16_t lxcsinterchange(const uint8_t* cs, uint8_t b) {
  return lxrd2(cs + LXCS_OFF_INTERCHANGE + 2u * b);
}
// Size of an object (header field, checked against its entry at load).
inline uint16_t lxobjsize(const uint8_t* obj) { return lxrd2(obj + 0x0c); }

// Reads an object's UCS-2 text whose pair of offsets (from `base`) sits at
// `field`: text k ends two bytes (its NUL) before text k + 1 starts. At most
// max code units go to out; returns the count. Offsets that point outside
// the object read as an empty text or as much as lies inside.
inline size_t lxobjutext(const uint8_t* obj, unsigned base, unsigned field, lxuchar* out,
                         size_t max) {
  const size_t size = lxobjsize(obj);
  if (field + 4 > size) return 0;
  const size_t begin = base + lxrd2(obj + field);
  size_t end = base + lxrd2(obj + field + 2);
  if (end < begin + 2) return 0;
  end -= 2;  // the text's NUL
  if (end > size) end = size;
  if (begin >= end) return 0;
  size_t n = (end - begin) / 2;
  if (n > max) n = max;
  for (size_t i = 0; i < n; ++i) out[i] = lxrd2(obj + begin + 2 * i);
  return n;
}

#endif  // __cplusplus

#endif  // MORVEX_NLS_CHARSET_OBJECT_H
