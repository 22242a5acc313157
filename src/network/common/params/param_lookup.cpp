// Looking parameters up: the slot answering a key under the table's case
// rule, a value's text or list item, the item count, and list membership.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "core/utils/small_utils.h"
#include "network/common/params/params_internal.h"

namespace {

// Keys up to this length are lower-cased on the stack.
constexpr size_t kShortKey = 128;

// The first character alone decides: "(a,b" without its closing parenthesis is still a list, and
// the imbalance only shows when it is split.
bool is_list(const nlpaval *val) { return val->len != 0 && val->text[0] == '('; }

}  // namespace

// The index holds lower-cased keys, so one probe reaches the chain of all spellings of a key,
// newest first. The caller's slot is written only on success.
int32_t nlpagtcase(nlepe *pe, nlpatab *tab, const char *key, size_t keylen, nlpaslot **slot) {
  if (tab == nullptr) return nlpafail(pe, NLPA_ERR_NOTABLE);
  // A table made for single-key mode has no index, so every key is unknown there.
  if (key == nullptr || keylen == 0 || tab->keyidx_nlpatab == nullptr)
    return nlpafail(pe, NLPA_ERR_NOKEY);
  char small[kShortKey];
  char *lower = keylen <= sizeof small ? small : static_cast<char *>(slalloc(keylen));
  if (lower == nullptr) return nlpafail(pe, NLPA_ERR_NOMEM);
  lcmlo(lower, key, keylen);
  auto *ent = static_cast<const nlpakent *>(nlhthget(tab->keyidx_nlpatab, lower, keylen));
  // The lowered copy serves only the probe and must go before the miss below returns.
  if (lower != small) free(lower);
  if (ent == nullptr) return nlpafail(pe, NLPA_ERR_NOKEY);
  // Without case-sensitive lookups the latest spelling answers.
  nlpaslot *s = ent->first;
  if (tab->flags_nlpatab & NLPA_FLG_CASE) {
    while (s != nullptr && !(s->keylen == keylen && memcmp(s->key, key, keylen) == 0)) s = s->next;
  }
  if (s == nullptr) return nlpafail(pe, NLPA_ERR_NOKEY);
  *slot = s;
  return 0;
}

extern "C" {

// Index 0 gives the whole value, parentheses included; from 1 on it picks a list item. A plain
// value answers to 0 and 1 alike. The text handed back belongs to the table and goes when its
// value is dropped.
int32_t nlpagsp(nlepe *pe, nlpatab *tab, const char *key, size_t keylen, uint32_t index,
                const char **text, size_t *len) {
  nlpaslot *slot = nullptr;
  const int32_t rc = nlpagtcase(pe, tab, key, keylen, &slot);
  if (rc != 0) return rc;
  nlpaval *val = slot->val;
  const char *found = val->text;
  size_t found_len = val->len;
  if (index != 0 && is_list(val)) {
    const int32_t split = nlpahacklist(val);
    if (split != 0) return nlpafail(pe, split);
    if (index > val->items) return nlpafail(pe, NLPA_ERR_PARENS);
    found = val->list;
    // Items lie back to back, each with its NUL: (a, b, c) is kept as a, b and c at offsets 0, 2
    // and 4, so index 3 skips two strings. The check against the item count keeps this walk inside
    // the copy.
    for (uint32_t i = 1; i < index; i++) found += strlen(found) + 1;
    found_len = strlen(found);
  } else if (index > 1) {
    return nlpafail(pe, NLPA_ERR_PARENS);
  }
  if (text != nullptr) *text = found;
  if (len != nullptr) *len = found_len;
  return 0;
}

int32_t nlpagvc(nlepe *pe, nlpatab *tab, const char *key, size_t keylen, uint32_t *count) {
  nlpaslot *slot = nullptr;
  const int32_t rc = nlpagtcase(pe, tab, key, keylen, &slot);
  if (rc != 0) return rc;
  if (!is_list(slot->val)) return nlpafail(pe, NLPA_ERR_PARENS);
  // A list whose parentheses do not balance still tells the items it has.
  if (nlpahacklist(slot->val) == NLPA_ERR_NOMEM) return nlpafail(pe, NLPA_ERR_NOMEM);
  if (count != nullptr) *count = slot->val->items;
  return 0;
}

// Answers 0 when the name is an item. A plain value counts as one item, while an unbalanced list
// fails at its first item with the split's error.
int32_t nlpafind(nlepe *pe, nlpatab *tab, const char *key, size_t keylen, const char *name,
                 size_t namelen) {
  nlpaslot *slot = nullptr;
  int32_t rc = nlpagtcase(pe, tab, key, keylen, &slot);
  if (rc != 0) return rc;
  uint32_t items = 1;
  if (is_list(slot->val)) {
    if (nlpahacklist(slot->val) == NLPA_ERR_NOMEM) return nlpafail(pe, NLPA_ERR_NOMEM);
    items = slot->val->items;
  }
  for (uint32_t i = 1; i <= items; i++) {
    const char *item = nullptr;
    size_t len = 0;
    rc = nlpagsp(pe, tab, key, keylen, i, &item, &len);
    if (rc != 0) return rc;
    // Equal lengths are required first, so a mere prefix does not match; an empty name matches the
    // middle item of (a,,b).
    if (len == namelen && (len == 0 || lcmlcomp(item, name, len) == 0)) return 0;
  }
  return nlpafail(pe, NLPA_ERR_NOTITEM);
}

}  // extern "C"
