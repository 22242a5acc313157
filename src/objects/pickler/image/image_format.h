// The pickled image format: the byte form of one object instance, one
// collection or one null structure, as every writer and reader of the
// system lays it out. An image never names its type: it is read with the
// type's TDS and the format descriptor it was written in.
//
// Framing (integers big-endian):
//   full image         length (10 + P + D), version 2, flags 0, P, prefix
//                      segment (P bytes), D, data segment (D bytes)
//   prefix-only image  length (6 + P), version 2, flags 0, P, prefix segment
//   null image         length (total - 4), version 2, flags 1, null bitmap
//   atomically null    length 0, nothing more
// Data offsets count from the data segment's first byte (P + 14). The data
// segment of an object is its fixed part in the image format, then the
// out-of-line values appended breadth first; an out-of-line slot takes its
// representation's size and holds the value's data offset, big-endian, in
// its first four bytes (0: null; FF FF FF FF: a PTR back to the root). A
// collection is its element count, an index flag byte and, per element, an
// indicator byte, a 4-byte index when indexed, and the value inline.
//
// The null bitmap holds one 2-bit entry per counted opcode of the root
// group (the object itself, every leaf and every embedded object's start),
// four to a byte from the low bits up: the negated 16-bit indicator modulo
// 4 (0 not null, 1 null).
#ifndef MORVEX_OBJECTS_PICKLER_IMAGE_FORMAT_H
#define MORVEX_OBJECTS_PICKLER_IMAGE_FORMAT_H

#include <stddef.h>
#include <stdint.h>

#include "objects/pickler/format/format_descriptors.h"
#include "objects/pickler/tds/type_descriptors.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KOPI_PREAMBLE 10u      // length, version, flags, prefix length
#define KOPI_FRAME 14u         // the preamble and the data length
#define KOPI_VERSION 2u        // written everywhere
#define KOPI_VERSION_OLD 1u    // read like 2, except for collections
#define KOPI_FLAG_NULL 1u      // flags byte of a null image
#define KOPI_NULL_HEAD 6u      // a null image's bytes before its bitmap
#define KOPI_SLOT_NULL 0u      // slot of a null out-of-line value
#define KOPI_SLOT_ROOT 0xFFFFFFFFu  // PTR slot naming the root instance
#define KOPI_LOB_IMAGE 86u     // a LOB, CLOB or BLOB value: its locator
#define KOPI_FILE_IMAGE 530u   // a BFILE value

// The native date record the image carries for a date: year, month, day,
// then the time.
typedef struct kopi0t {
  uint8_t hour_kopi0t;
  uint8_t minute_kopi0t;
  uint8_t second_kopi0t;
} kopi0t;
typedef struct kopi0d {
  int16_t year_kopi0d;
  uint8_t month_kopi0d;
  uint8_t day_kopi0d;
  kopi0t time_kopi0d;
} kopi0d;

// The fixed image size of a LOB code's value (86 or 530), 0 for any other
// code.
uint32_t kopilobsize(uint8_t opcode);

// Writes an external 7-byte date (century + 100, year + 100, month, day,
// hour + 1, minute + 1, second + 1) as the date record of the FDO (its
// layout, its 2-byte integers' size and byte order) into out, which holds
// the FDO's date size. Returns 0, or 2 when the FDO has no date size.
uint8_t kopidxtoi(const uint8_t* ext, const kopfdo* fdo, uint8_t* out);

// The reverse: the FDO's date record in `in` as the external 7 bytes;
// 0, or 2 when the FDO has no date size.
uint8_t kopiitox(const uint8_t* in, const kopfdo* fdo, uint8_t* ext);

// What a reader finds in an image's framing.
enum {
  KOPI_KIND_FULL = 0,
  KOPI_KIND_PREFIX = 1,   // prefix only, no data segment
  KOPI_KIND_NULL = 2,     // null image
  KOPI_KIND_ATOMIC = 3,   // atomically null
};
typedef struct kopifrm {
  uint32_t len_kopifrm;    // the length field
  uint8_t vers_kopifrm;    // version byte
  uint8_t flags_kopifrm;   // flags byte
  uint8_t kind_kopifrm;    // KOPI_KIND_*
  uint32_t plen_kopifrm;   // P
  uint32_t dlen_kopifrm;   // D (full images)
  uint32_t size_kopifrm;   // the image's total size (length field + 4)
} kopifrm;
// Status of the frame reader.
enum {
  KOPIFR_OK = 0,
  KOPIFR_SHORT = 1,     // the framing says more bytes than are held
  KOPIFR_LENGTH = 3,    // the lengths disagree with each other
  KOPIFR_VERSION = 9,   // a version other than 1 or 2
  KOPIFR_V1COLL = 20,   // a version-1 image of a collection type
};
// Reads the framing of an image of `held` bytes for a type: every length is
// checked against the bytes held before it is used.
uint8_t kopirdfrm(const uint8_t* img, size_t held, const koptds* tds, kopifrm* out);
// The version check alone: 0, 9 or 20.
uint8_t kopichkver(uint8_t version, const koptds* tds);

// The null bitmap: N, the entries a type's root group counts; the bytes
// of its null image ((N - 1) / 4 + 7); packing and unpacking N indicators.
uint32_t kopinullcount(const koptds* tds);
uint32_t kopinullsize(const koptds* tds);
void kopinbpack(const int16_t* ind, uint32_t n, uint8_t* bitmap);
void kopinbunpack(const uint8_t* bitmap, uint32_t n, int16_t* ind);
// Writes the null image of a null structure (N indicators) into out, which
// holds kopinullsize bytes; returns that size.
uint32_t kopinullimg(const koptds* tds, const int16_t* nullstruct, uint8_t* out);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_PICKLER_IMAGE_FORMAT_H
