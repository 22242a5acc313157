// Stored entries: value records shared by the keys of one entry, slots (one
// per spelling of a key) and key entries (one per lower-cased key, entered
// in the key index), and storing one parameter from a caller.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "core/utils/small_utils.h"
#include "network/common/params/params_internal.h"

namespace {

// A private NUL-terminated copy of len bytes, lower-cased when asked.
char *copy_text(const char *text, size_t len, bool lower) {
  char *copy = static_cast<char *>(slalloc(len + 1));
  if (copy == nullptr) return nullptr;
  if (len != 0) {
    if (lower)
      lcmlo(copy, text, len);
    else
      memcpy(copy, text, len);
  }
  copy[len] = '\0';
  return copy;
}

void free_slot(nlpatab *tab, nlpaslot *slot) {
  // A sequential reading that stopped here goes on with the next key.
  if (tab->seqslot_nlpatab == slot) tab->seqslot_nlpatab = nullptr;
  nlpadropval(slot->val);
  free(slot->key);
  free(slot);
}

}  // namespace

nlpaval *nlpanewval(char *text, size_t len) {
  auto *val = static_cast<nlpaval *>(slalloc(sizeof(nlpaval)));
  if (val == nullptr) return nullptr;
  memset(val, 0, sizeof *val);
  val->text = text;
  val->len = len;
  return val;
}

void nlpadropval(nlpaval *val) {
  if (val->refs > 0) val->refs--;
  if (val->refs != 0) return;
  free(val->text);
  free(val->list);
  free(val);
}

int32_t nlpaputval(nlpatab *tab, const char *key, size_t keylen, nlpaval *val) {
  // Everything the new spelling needs is made first, so that a failure
  // leaves the key's earlier value in place.
  auto *slot = static_cast<nlpaslot *>(slalloc(sizeof(nlpaslot)));
  char *written = slot != nullptr ? copy_text(key, keylen, false) : nullptr;
  char *lower = written != nullptr ? copy_text(key, keylen, true) : nullptr;
  if (lower == nullptr) {
    free(written);
    free(slot);
    return NLPA_ERR_NOMEM;
  }
  auto *ent = static_cast<nlpakent *>(nlhthget(tab->keyidx_nlpatab, lower, keylen));
  if (ent != nullptr) {
    free(lower);
  } else {
    ent = static_cast<nlpakent *>(slalloc(sizeof(nlpakent)));
    if (ent == nullptr) {
      free(lower);
      free(written);
      free(slot);
      return NLPA_ERR_NOMEM;
    }
    ent->lkey = lower;
    ent->first = nullptr;
    ent->keylen = keylen;
    if (nlhthput(tab->keyidx_nlpatab, ent->lkey, keylen, ent) == nullptr) {
      free(lower);
      free(ent);
      free(written);
      free(slot);
      return NLPA_ERR_INDEX;
    }
  }
  // The new slot's reference is counted first: the spelling it replaces may
  // hold the same value (a key named twice in one entry).
  val->refs++;
  // The same spelling stored before gives way to the new value.
  for (nlpaslot **pp = &ent->first; *pp != nullptr; pp = &(*pp)->next) {
    nlpaslot *old = *pp;
    if (old->keylen == keylen && memcmp(old->key, key, keylen) == 0) {
      *pp = old->next;
      free_slot(tab, old);
      break;
    }
  }
  slot->key = written;
  slot->keylen = keylen;
  slot->val = val;
  slot->next = ent->first;
  ent->first = slot;
  return 0;
}

void nlpafreeentries(nlpatab *tab) {
  if (tab->keyidx_nlpatab == nullptr) return;
  uint32_t pos = 0;
  nlpakent *ent;
  while ((ent = static_cast<nlpakent *>(nlhthseq(tab->keyidx_nlpatab, &pos))) != nullptr) {
    while (ent->first != nullptr) {
      nlpaslot *slot = ent->first;
      ent->first = slot->next;
      free_slot(tab, slot);
    }
    free(ent->lkey);
    free(ent);
  }
  nlhthfre(tab->keyidx_nlpatab);
  tab->keyidx_nlpatab = nullptr;
}

extern "C" int32_t nlpassp(nlepe *pe, nlpatab *tab, uint32_t option, const char *key,
                           size_t keylen, const char *value, size_t valuelen) {
  if (tab == nullptr || tab->keyidx_nlpatab == nullptr) return nlpafail(pe, NLPA_ERR_NOTABLE);
  if (option != 1) return nlpafail(pe, NLPA_ERR_OPTION);
  if (key == nullptr || keylen == 0) return nlpafail(pe, NLPA_ERR_EMPTYKEY);
  if (value == nullptr) valuelen = 0;
  char *text = copy_text(value, valuelen, false);
  nlpaval *val = text != nullptr ? nlpanewval(text, valuelen) : nullptr;
  if (val == nullptr) {
    free(text);
    return nlpafail(pe, NLPA_ERR_NOMEM);
  }
  const int32_t rc = nlpaputval(tab, key, keylen, val);
  if (rc != 0) {
    nlpadropval(val);
    return nlpafail(pe, rc);
  }
  return 0;
}
