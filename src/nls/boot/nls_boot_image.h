// Layout of the boot image (boot files lx1boot.nlb and lx2boot.nlb, and the
// built-in image) and read access to its entries.
//
// A 48-byte header is followed by `count` entries of 38 bytes; integers are
// little-endian. Entry i describes the object of object-table slot i; entry
// 0 describes the boot image itself. The entries of object type t run from
// the header's first index of t up to the first index of t + 1 (`count`
// closes type 6); within a type they are sorted by ascending id.
#ifndef MORVEX_NLS_NLS_BOOT_IMAGE_H
#define MORVEX_NLS_NLS_BOOT_IMAGE_H

#include <stddef.h>
#include <stdint.h>

#include "nls/boot/nls_bytes.h"

#define LXBOOT_MAGIC 0xA5A5u
#define LXBOOT_HEADER_SIZE 48u
#define LXBOOT_ENTRY_SIZE 38u
#define LXBOOT_NAME_MAX 31u      // name bytes of an entry, NUL included
#define LXBOOT_TYPES 7u          // object types 0..6

// Header fields (byte offsets).
#define LXBOOT_OFF_MAGIC 0u      // ub2 0xA5A5
#define LXBOOT_OFF_VERSION 4u    // ub4 packed format version
#define LXBOOT_OFF_SIZE 8u       // ub2 image size, header and entries included
#define LXBOOT_OFF_SIZE4 12u     // ub4 image size again (built-in image)
#define LXBOOT_OFF_ORIGIN 16u    // ub1 0 = read from a file, 0xFF = built-in
#define LXBOOT_OFF_FIRST 18u     // 7 x ub2 first entry index of each type
#define LXBOOT_OFF_COUNT 32u     // ub2 number of entries

// Entry fields (byte offsets within an entry).
#define LXBENT_OFF_TYPE 0u       // ub2 object type
#define LXBENT_OFF_ID 2u         // ub2 object id
#define LXBENT_OFF_SIZE 4u       // ub2 object size in bytes
#define LXBENT_OFF_NAMELEN 6u    // ub1 name length with its NUL, 0 = no name
#define LXBENT_OFF_NAME 7u       // the name, NUL-terminated

#ifdef __cplusplus

// The boot image of a table is in slot 0.
inline const uint8_t* lxbimage(void* const* table) {
  return static_cast<const uint8_t*>(table[0]);
}
inline uint16_t lxbcount(const uint8_t* image) { return lxrd2(image + LXBOOT_OFF_COUNT); }
// First entry index of object type t (0..6); type 7 gives `count`.
inline uint16_t lxbfirst(const uint8_t* image, unsigned type) {
  return type < LXBOOT_TYPES ? lxrd2(image + LXBOOT_OFF_FIRST + 2 * type) : lxbcount(image);
}
inline const uint8_t* lxbentry(const uint8_t* image, unsigned index) {
  return image + LXBOOT_HEADER_SIZE + LXBOOT_ENTRY_SIZE * index;
}
inline uint16_t lxbetype(const uint8_t* image, unsigned index) {
  return lxrd2(lxbentry(image, index) + LXBENT_OFF_TYPE);
}
inline uint16_t lxbeid(const uint8_t* image, unsigned index) {
  return lxrd2(lxbentry(image, index) + LXBENT_OFF_ID);
}
inline uint16_t lxbesize(const uint8_t* image, unsigned index) {
  return lxrd2(lxbentry(image, index) + LXBENT_OFF_SIZE);
}
inline uint8_t lxbenamelen(const uint8_t* image, unsigned index) {
  return lxbentry(image, index)[LXBENT_OFF_NAMELEN];
}
// The entry's NUL-terminated name (empty when it has none).
inline const char* lxbename(const uint8_t* image, unsigned index) {
  return reinterpret_cast<const char*>(lxbentry(image, index) + LXBENT_OFF_NAME);
}

#endif  // __cplusplus

#endif  // MORVEX_NLS_NLS_BOOT_IMAGE_H
