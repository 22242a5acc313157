// Row-id texts and packed forms back to row ids. The texts can come from
// applications, so every parser stays within the length it is given and
// reports the first byte it cannot accept.
#include <string.h>

#include "core/utils/small_utils.h"
#include "kernel/rowid/rowid.h"

namespace {

// Value of an extended-form character, or 255.
uint8_t base64_digit(unsigned char c) {
  return c < sizeof kgrd_index_64 ? kgrd_index_64[c] : 255;
}

uint32_t read_be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

}  // namespace

extern "C" int kgrdrc2r(const char* text, size_t length, kgrdrid* rid, size_t* position) {
  // Block, row and file, with the significant digits each may hold: 8 hex
  // digits fill 32 bits, 4 fill 16, so no digit is ever dropped.
  static constexpr size_t kAllowance[3] = {8, 4, 4};
  uint32_t value[3] = {0, 0, 0};
  size_t i = 0;
  for (size_t group = 0; group < 3 && i < length; ++group) {
    size_t significant = 0;
    while (i < length) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == '.') {
        ++i;
        break;
      }
      const int d = lmxhexdigit(c);
      if (d < 0 || ((value[group] != 0 || d != 0) && ++significant > kAllowance[group])) {
        *position = i;
        return 0;
      }
      value[group] = (value[group] << 4) | static_cast<uint32_t>(d);
      ++i;
    }
  }
  rid->kgrdridblk = value[0];
  rid->kgrdridrow = static_cast<uint16_t>(value[1]);
  rid->kgrdridfil = static_cast<uint16_t>(value[2]);
  *position = 0;
  return 1;
}

extern "C" int kgrdec2r(const char* text, size_t length, kgrdrid* rid, size_t* position) {
  if (length != KGRD_TEXT_LEN) {
    *position = 0;
    return 0;
  }
  // Object, file, block and row: 6, 3, 6 and 3 characters.
  static constexpr size_t kWidth[4] = {6, 3, 6, 3};
  uint32_t value[4] = {0, 0, 0, 0};
  size_t i = 0;
  for (size_t group = 0; group < 4; ++group) {
    for (size_t n = 0; n < kWidth[group]; ++n, ++i) {
      const uint8_t d = base64_digit(static_cast<unsigned char>(text[i]));
      if (d == 255) {
        *position = i;
        return 0;
      }
      // The first character carries bits above the field's width; they
      // fall off the top here.
      value[group] = (value[group] << 6) | d;
    }
  }
  rid->kgrdridobj = value[0];
  rid->kgrdridfil = static_cast<uint16_t>(value[1]);
  rid->kgrdridblk = value[2];
  rid->kgrdridrow = static_cast<uint16_t>(value[3]);
  *position = 0;
  return 1;
}

extern "C" int kgrdc2r(const char* text, size_t length, kgrdrid* rid, uint8_t* kind,
                       size_t* position) {
  memset(rid, 0, sizeof *rid);
  *position = 0;
  if (length == 0 || (length == 1 && text[0] == '0')) return 1;
  if (memchr(text, '.', length) != nullptr) {
    *kind = KGRD_KIND_RESTRICTED;
    return kgrdrc2r(text, length, rid, position);
  }
  *kind = KGRD_KIND_EXTENDED;
  return kgrdec2r(text, length, rid, position);
}

extern "C" int kgrdo2r(const uint8_t* packed, kgrdrid* rid, uint32_t* length, uint8_t* kind,
                       size_t* position) {
  memset(rid, 0, sizeof *rid);
  *kind = packed[0];
  if (*kind > KGRD_KIND_EXTENDED) {
    *position = 0;
    return 0;
  }
  *length = read_be32(packed + 1);
  if (*length != KGRD_PACKED_LEN) {
    *position = 1;
    return 0;
  }
  const char* text = reinterpret_cast<const char*>(packed + KGRD_PACKED_TEXT);
  size_t at = 0;
  const int ok = *kind == KGRD_KIND_EXTENDED ? kgrdec2r(text, KGRD_TEXT_LEN, rid, &at)
                                             : kgrdrc2r(text, KGRD_TEXT_LEN, rid, &at);
  *position = KGRD_PACKED_TEXT + at;
  return ok;
}
