// What becomes of an entry's value once read: stored for each of its keys,
// handed back in single-key mode, or taken as the name of a file to include.
#include <stdlib.h>
#include <string.h>

#include "network/common/params/params_internal.h"

namespace {

// Single-key mode: the value goes into the caller's buffer when a capacity
// is given, otherwise the copy itself is handed over.
int32_t hand_back(nlpard *rd, char *text, size_t len) {
  if (rd->value == nullptr || rd->valuelen == nullptr) {
    free(text);
    return 0;
  }
  if (*rd->value != nullptr && *rd->valuelen != 0) {
    const size_t capacity = *rd->valuelen;
    if (len + 1 > capacity) {
      free(text);
      return nlpafail(&rd->pe, NLPA_ERR_TOOSMALL);
    }
    memcpy(*rd->value, text, len + 1);
    free(text);
  } else {
    *rd->value = text;
  }
  *rd->valuelen = len;
  return 0;
}

}  // namespace

int32_t nlpainzert(nlpard *rd) {
  nlpatab *tab = rd->tab;
  size_t len = 0;
  char *text = nlpatxtake(tab, &len);
  if (text == nullptr) return nlpafail(&rd->pe, NLPA_ERR_NOMEM);
  const uint32_t flags = tab->flags_nlpatab;
  if (flags & NLPA_FLG_INCLUDE) {
    tab->flags_nlpatab &= ~static_cast<uint32_t>(NLPA_FLG_INCLUDE);
    // Its errors stay in the record; the including source goes on.
    nlpainclude(rd, text);
    free(text);
    return 0;
  }
  if (flags & NLPA_FLG_SINGLE) {
    if (!(flags & NLPA_FLG_FOUND)) {
      free(text);
      return 0;
    }
    return hand_back(rd, text, len);
  }
  nlpaval *val = nlpanewval(text, len);
  if (val == nullptr) {
    free(text);
    return nlpafail(&rd->pe, NLPA_ERR_NOMEM);
  }
  int32_t rc = 0;
  // A key that cannot be stored ends the entry; the value stays with the
  // keys stored before it.
  for (const nlpapend *p = tab->pending_nlpatab; p != nullptr && rc == 0; p = p->next) {
    rc = nlpaputval(tab, p->key, p->keylen, val);
    if (rc != 0) nlpafail(&rd->pe, rc);
  }
  if (val->refs == 0) nlpadropval(val);
  return rc;
}
