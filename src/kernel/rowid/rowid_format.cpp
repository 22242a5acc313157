// Row ids to their restricted, extended and packed forms.
#include <string.h>

#include "core/utils/small_utils.h"
#include "kernel/rowid/rowid.h"

// Callers hold row ids in 16-byte slots.
static_assert(sizeof(kgrdrid) == 16, "a row id is 16 bytes");

namespace {

// Writes the low 6 x width bits of value as width alphabet characters, the
// most significant first.
void put_base64(char* out, uint32_t value, size_t width) {
  for (size_t i = width; i > 0; --i) {
    out[i - 1] = kgrd_basis_64[value & 63u];
    value >>= 6;
  }
}

}  // namespace

extern "C" void kgrdr2rc(const kgrdrid* rid, char* buffer) {
  char* p = buffer;
  p += lmx42h(p, rid->kgrdridblk, 8);
  *p++ = '.';
  p += lmx42h(p, rid->kgrdridrow, 4);
  *p++ = '.';
  lmx42h(p, rid->kgrdridfil, 4);
}

extern "C" void kgrdr2ec(const kgrdrid* rid, char* buffer) {
  put_base64(buffer, rid->kgrdridobj, 6);
  put_base64(buffer + 6, rid->kgrdridfil, 3);
  put_base64(buffer + 9, rid->kgrdridblk, 6);
  put_base64(buffer + 15, rid->kgrdridrow, 3);
}

extern "C" void kgrdr2oc(const kgrdrid* rid, uint8_t* buffer, uint32_t length) {
  const bool extended = rid->kgrdridobj != 0;
  buffer[0] = extended ? KGRD_KIND_EXTENDED : KGRD_KIND_RESTRICTED;
  buffer[1] = static_cast<uint8_t>(length >> 24);
  buffer[2] = static_cast<uint8_t>(length >> 16);
  buffer[3] = static_cast<uint8_t>(length >> 8);
  buffer[4] = static_cast<uint8_t>(length);
  char text[KGRD_TEXT_LEN];
  if (extended) {
    kgrdr2ec(rid, text);
  } else {
    kgrdr2rc(rid, text);
  }
  memcpy(buffer + KGRD_PACKED_TEXT, text, KGRD_TEXT_LEN);
}
