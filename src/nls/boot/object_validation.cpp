// Checks of boot images and objects read from language-data files.
#include "nls/boot/object_validation.h"

#include <string.h>

#include "nls/charsets/charset_object.h"
#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_objects.h"

namespace {

// Text offsets of a language or territory object: `nfields` offset fields
// from `first` (the last one the end offset), counting from `base`. Every
// text but the last is NUL-terminated UCS-2; the last (the name) is
// NUL-terminated single bytes.
bool texts_ok(const uint8_t* obj, uint16_t size, unsigned first, unsigned nfields, unsigned base) {
  if (size < base) return false;
  unsigned prev = 0;
  for (unsigned k = 0; k < nfields; ++k) {
    unsigned off = lxrd2(obj + first + 2 * k);
    if (off < prev || base + off > size) return false;
    if (k > 0) {
      unsigned len = off - prev;
      bool name = k == nfields - 1;
      if (name ? (len < 1 || obj[base + off - 1] != 0) : (len < 2 || len % 2 != 0)) return false;
    }
    prev = off;
  }
  return true;
}

bool language_ok(const uint8_t* obj, uint16_t size) {
  // offsets 0x7c .. 0xdc and the end offset at 0xde
  return texts_ok(obj, size, 0x7c, (0xde - 0x7c) / 2 + 1, 0xe0);
}

bool territory_ok(const uint8_t* obj, uint16_t size) {
  // offsets 0x82 .. 0xa6 and the end offset at 0xa8
  return texts_ok(obj, size, 0x82, (0xa8 - 0x82) / 2 + 1, 0xaa);
}

bool charset_ok(const uint8_t* cs, uint16_t size) {
  if (size < LXCS_DATA) return false;
  size_t data = size - LXCS_DATA;
  uint8_t width = cs[LXCS_OFF_MAXW];
  if (width < 1 || width > 4) return false;
  uint16_t name = lxrd2(cs + LXCS_OFF_NAME), end = lxrd2(cs + LXCS_OFF_NAMEEND);
  if (end <= name || end > data || cs[LXCS_DATA + end - 1] != 0) return false;
  // Link records are written into at load time.
  uint16_t flags = lxcsflags(cs);
  if ((flags & LXCSF_M2ULINK) && lxrd2(cs + LXCS_OFF_DM2U) + LXCS_LINK_SIZE > data) return false;
  if ((flags & LXCSF_U2MLINK) && lxrd2(cs + LXCS_OFF_DU2M) + LXCS_LINK_SIZE > data) return false;
  return true;
}

bool sort_ok(const uint8_t* sort, uint16_t size) {
  if (size < LXSORT_DATA) return false;
  struct table {
    unsigned count_at;
    unsigned entry;
    unsigned page;  // bytes of the page each block names; 0 = not blocks
  };
  constexpr table tables[] = {
      {LXSORT_OFF_NEXP, LXSORT_EXP_SIZE, 0}, {LXSORT_OFF_NCON, LXSORT_CON_SIZE, 0},
      {LXSORT_OFF_NSUP, LXSORT_SPC_SIZE, 0}, {LXSORT_OFF_NSLO, LXSORT_SPC_SIZE, 0},
      {LXSORT_OFF_NSBL, LXSORT_SPC_SIZE, 0}, {LXSORT_OFF_NPRI, LXSORT_BLK_SIZE, 256},
      {LXSORT_OFF_NSEC, LXSORT_BLK_SIZE, 256}, {LXSORT_OFF_NBLK, LXSORT_BLK_SIZE, 512},
  };
  for (const table& t : tables) {
    size_t count = lxrd2(sort + t.count_at);
    size_t start = LXSORT_DATA + lxrd2(sort + t.count_at + LXSORT_DIR_STEP);
    if (start + count * t.entry > size) return false;
    for (size_t i = 0; t.page && i < count; ++i) {
      if (start + lxrd2(sort + start + LXSORT_BLK_SIZE * i + 2) + t.page > size) return false;
    }
  }
  return true;
}

bool linked_ok(const uint8_t* obj, uint16_t size) {
  return size >= LXCS_LINKED_BASE && LXCS_LINKED_BASE + lxrd2(obj + LXCS_LINKED_OFF_DATA) <= size;
}

bool never(const uint8_t*, uint16_t) { return false; }

// The type-specific check of each object type.
constexpr bool (*type_checks[])(const uint8_t*, uint16_t) = {
    language_ok, territory_ok, charset_ok, sort_ok, never, linked_ok, linked_ok,
};

}  // namespace

bool lxdvobj(const uint8_t* obj, unsigned type, uint16_t size, uint16_t id) {
  if (!obj || type >= sizeof type_checks / sizeof type_checks[0]) return false;
  if (size < LXOBJ_OFF_ID + 2) return false;
  if (lxrd2(obj + LXOBJ_OFF_MAGIC) != LXOBJ_MAGIC || lxrd2(obj + LXOBJ_OFF_TYPE) != type ||
      lxrd2(obj + LXOBJ_OFF_SIZE) != size || lxrd2(obj + LXOBJ_OFF_ID) != id) {
    return false;
  }
  return type_checks[type](obj, size);
}

bool lxbvalid(const uint8_t* image) {
  size_t size = lxrd2(image + LXBOOT_OFF_SIZE);
  if (size < LXBOOT_HEADER_SIZE) return false;
  // Only the built-in image is marked built-in: a file that claims to be
  // would have its objects released as if the allocator had made them,
  // bypassing the loader's unload callback and the character-set links.
  if (image[LXBOOT_OFF_ORIGIN] != 0) return false;
  size_t count = lxbcount(image);
  if (count < 1 || LXBOOT_HEADER_SIZE + LXBOOT_ENTRY_SIZE * count > size) return false;
  if (lxbfirst(image, 0) < 1) return false;
  for (unsigned t = 0; t < LXBOOT_TYPES; ++t) {
    if (lxbfirst(image, t) > lxbfirst(image, t + 1)) return false;
  }
  for (unsigned t = 0; t < LXBOOT_TYPES; ++t) {
    for (unsigned i = lxbfirst(image, t); i < lxbfirst(image, t + 1); ++i) {
      if (lxbetype(image, i) != t) return false;
      if (i > lxbfirst(image, t) && lxbeid(image, i) <= lxbeid(image, i - 1)) return false;
      unsigned len = lxbenamelen(image, i);
      const char* name = lxbename(image, i);
      if (len > LXBOOT_NAME_MAX || strnlen(name, LXBOOT_NAME_MAX) != (len ? len - 1 : 0)) return false;
    }
  }
  return true;
}

bool lxbranges(const uint8_t* image) {
  for (unsigned t = LXOT_LANGUAGE; t <= LXOT_CHARSET; ++t) {
    unsigned first = lxbfirst(image, t);
    if (first >= lxbfirst(image, t + 1) || lxbeid(image, first) != 1) return false;
  }
  return true;
}
