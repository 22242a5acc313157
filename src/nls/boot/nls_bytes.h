// Little-endian integers of language-data files and loaded objects. Every
// integer in a boot image or object is read and written through these, never
// by casting a buffer to a record.
#ifndef MORVEX_NLS_NLS_BYTES_H
#define MORVEX_NLS_NLS_BYTES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus

constexpr uint16_t lxrd2(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
constexpr uint32_t lxrd4(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
constexpr void lxwr2(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void lxwr4(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

#endif  // __cplusplus

#endif  // MORVEX_NLS_NLS_BYTES_H
