// Finding boot entries by name. A given (name, length) matches an entry when
// the first characters agree ignoring case, the entry's stored name length
// less its NUL equals the length, and the names agree ignoring case.
#include <ctype.h>
#include <string.h>

#include "core/utils/small_utils.h"
#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_objects.h"

namespace {

// Name lookups walk the entries of one type, from its first entry up to the first of the next
// type, and return the earliest match. The public functions for languages, territories, character
// sets and sorts go through lookup, which adds the default index and the not-found flag to the
// plain search in find. lxpmget runs its own loop because its lengths count the NUL, and
// lxhname2id calls find directly and returns an id instead of an index.
bool matches(const uint8_t* image, unsigned i, const char* name, size_t len) {
  unsigned stored = lxbenamelen(image, i);
  const char* entry = lxbename(image, i);
  // The zero test comes first because stored is unsigned and 0 - 1 would wrap. A name of 8
  // characters is stored with length 9.
  return stored != 0 && stored - 1 == len &&
         tolower(static_cast<unsigned char>(entry[0])) == tolower(static_cast<unsigned char>(name[0])) &&
         lcmlcomp(entry, name, len) == 0;
}

// Index of the first entry of `type` matching the name; 0 when none.
unsigned find(void** table, unsigned type, const char* name, size_t len) {
  // A length of at least 1 is required because matches reads name[0].
  if (!name || len == 0) return 0;
  const uint8_t* image = lxbimage(table);
  for (unsigned i = lxbfirst(image, type); i < lxbfirst(image, type + 1); ++i) {
    if (matches(image, i, name, len)) return i;
  }
  return 0;
}

uint16_t lookup(void** table, unsigned type, const char* name, size_t len, uint16_t dflt,
                int* notfound) {
  unsigned i = find(table, type, name, len);
  // A fallback index looks like a real match, so only this flag tells them apart.
  if (notfound) *notfound = i ? 0 : 1;
  return static_cast<uint16_t>(i ? i : dflt);
}

}  // namespace

extern "C" {

uint16_t lxplget(const char* name, size_t len, void** table, int* notfound) {
  return lookup(table, LXOT_LANGUAGE, name, len, 1, notfound);
}

uint16_t lxptget(const char* name, size_t len, void** table, uint16_t dflt, int* notfound) {
  return lookup(table, LXOT_TERRITORY, name, len, dflt, notfound);
}

uint16_t lxpcget(const char* name, size_t len, void** table, uint16_t dflt, int* notfound) {
  // Any leading part of "us8noop" names no character set.
  static const char noop[] = "us8noop";
  // "US" and "us8" stop here, while "us7ascii" is longer than the 7 characters of noop and goes on
  // to the lookup.
  if (name && len >= 1 && len <= sizeof noop - 1 && lcmlcomp(name, noop, len) == 0) {
    if (notfound) *notfound = 1;
    return dflt;
  }
  return lookup(table, LXOT_CHARSET, name, len, dflt, notfound);
}

uint16_t lxpsget(const char* name, size_t len, void** table, uint16_t dflt, int* notfound) {
  // Binary order has no object, so 0 is a successful result here and dflt is not used.
  if (name && len == 6 && lcmlcomp(name, "BINARY", 6) == 0) {
    if (notfound) *notfound = 0;
    return 0;
  }
  return lookup(table, LXOT_SORT, name, len, dflt, notfound);
}

uint16_t lxpmget(const char* name, size_t len, void** table, unsigned type) {
  if (!name || type >= LXBOOT_TYPES) return 0;
  const uint8_t* image = lxbimage(table);
  for (unsigned i = lxbfirst(image, type); i < lxbfirst(image, type + 1); ++i) {
    // Comparing len characters takes in the NUL: "FRENCH" has to be passed with length 7.
    if (lxbenamelen(image, i) == len && lcmlcomp(lxbename(image, i), name, len) == 0) {
      return static_cast<uint16_t>(i);
    }
  }
  return 0;
}

uint16_t lxhname2id(int item, const char* name, lxglo* ctx) {
  struct item_type {
    int item;
    unsigned type;
  };
  static constexpr item_type items[] = {
      {LXOBJ_ITEM_LANGUAGE, LXOT_LANGUAGE},
      {LXOBJ_ITEM_TERRITORY, LXOT_TERRITORY},
      {LXOBJ_ITEM_CHARSET, LXOT_CHARSET},
      {LXOBJ_ITEM_SORT, LXOT_SORT},
  };
  ctx->lxgloerr = LXE_OK;
  for (const item_type& it : items) {
    if (it.item != item) continue;
    // "BINARY" and the leading parts of "us8noop" get no special treatment on this path. A missing
    // table or null name counts as not found.
    unsigned i = ctx->lxgloobl && name ? find(ctx->lxgloobl, it.type, name, strlen(name)) : 0;
    if (i == 0) {
      ctx->lxgloerr = LXE_NOTFOUND;
      return 0;
    }
    return lxbeid(lxbimage(ctx->lxgloobl), i);
  }
  ctx->lxgloerr = LXE_NAMEITEM;
  return 0;
}

}  // extern "C"
