// The key/value lists of the handle layer's logon: appended to and searched
// in place, without copies.
#include <string.h>

#include "twotask/identity/session_identity.h"

extern "C" {

void kpzpkvl(kvaldf *list, uint32_t *count, const char *key, int32_t keyl, const char *value,
             int32_t valuel, uint32_t flags) {
  // The entry keeps the caller's key and value pointers, so both texts must stay in place for as
  // long as the list is searched.
  kvaldf *e = &list[*count];
  e->kvalky = const_cast<char *>(key);
  e->kvalkyl = keyl;
  e->kvalvl = const_cast<char *>(value);
  e->kvalvll = valuel;
  e->kvalflg = flags;
  ++*count;
}

int kpzgkvl(const kvaldf *list, uint32_t count, const char *key, int32_t keyl,
            uint32_t occurrence, char **value, int32_t *valuel, uint32_t *flags) {
  *value = nullptr;
  // Counts matching entries only. For occurrence 1, the first match compares 0 and is passed over,
  // the second compares 1 and is returned.
  uint32_t seen = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const kvaldf &e = list[i];
    if (e.kvalkyl != keyl) continue;
    // A key length of 0 matches on length alone, so neither key pointer is read then.
    if (keyl > 0 && (e.kvalky == nullptr || key == nullptr ||
                     memcmp(e.kvalky, key, static_cast<size_t>(keyl)) != 0))
      continue;
    if (seen++ != occurrence) continue;
    *value = e.kvalvl;
    *valuel = e.kvalvll;
    *flags = e.kvalflg;
    return 1;
  }
  // On a miss *valuel and *flags keep what the caller had in them.
  return 0;
}

}  // extern "C"
