// The parameter table's life: creation, clean-up and freeing, the names of
// the files read, the case switch, sequential reading and the walk over all
// entries; and how the table's routines report their errors.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/params/params_internal.h"

namespace {

// Kinds stored with the table's errors: running out of memory is told apart.
constexpr uint8_t kKindNoMem = 8;
constexpr uint8_t kKindError = 4;

}  // namespace

int32_t nlpafail(nlepe *pe, int32_t code) {
  return nlepepe(pe, NLEPE_FAC_NETWORK, code, code == NLPA_ERR_NOMEM ? kKindNoMem : kKindError);
}

int32_t nlpaosfail(nlepe *pe, const slerc *os) {
  if (pe != nullptr) {
    pe->nlepesrc = *os;
    pe->nlepesemfi = NLEPE_FAC_OS;
  }
  return nlpafail(pe, NLPA_ERR_NOFILE);
}

nlpatab *nlpanewtab(bool with_index) {
  auto *tab = static_cast<nlpatab *>(slalloc(sizeof(nlpatab)));
  if (tab == nullptr) return nullptr;
  memset(tab, 0, sizeof *tab);
  if (with_index) {
    // Keys are entered lower-cased, so the plain byte hash and equality fit.
    tab->keyidx_nlpatab = nlhthnew(nlhthskey, nlhthteq);
    if (tab->keyidx_nlpatab == nullptr) {
      free(tab);
      return nullptr;
    }
  }
  return tab;
}

void nlpafreepending(nlpatab *tab) {
  for (nlpapend *p = tab->pending_nlpatab; p != nullptr;) {
    nlpapend *next = p->next;
    free(p->key);
    free(p);
    p = next;
  }
  tab->pending_nlpatab = nullptr;
}

void nlpacleanup(nlpatab **tabp, bool keep_index) {
  nlpatab *tab = *tabp;
  nlpatxfree(tab);
  nlpafreepending(tab);
  if (!keep_index) nlpafreeentries(tab);
  if (tab->flags_nlpatab & NLPA_FLG_FREETAB) {
    free(tab);
    *tabp = nullptr;
  }
}

extern "C" {

int32_t nlpatrm(nlepe *pe, nlpatab **tab) {
  if (tab == nullptr || *tab == nullptr) return nlpafail(pe, NLPA_ERR_NOTABLE);
  (*tab)->flags_nlpatab |= NLPA_FLG_FREETAB;
  nlpacleanup(tab, false);
  return 0;
}

int32_t nlpainf(nlepe *pe, const nlpatab *tab, nlpainfo *info) {
  if (tab == nullptr) return nlpafail(pe, NLPA_ERR_NOTABLE);
  if (info != nullptr) *info = tab->info_nlpatab;
  return 0;
}

int32_t nlpacas(nlepe *pe, nlpatab *tab, int32_t on) {
  if (tab == nullptr) return nlpafail(pe, NLPA_ERR_NOTABLE);
  if (on != 0)
    tab->flags_nlpatab |= NLPA_FLG_CASE;
  else
    tab->flags_nlpatab &= ~static_cast<uint32_t>(NLPA_FLG_CASE);
  return 0;
}

int32_t nlpaseq(nlepe *pe, nlpatab *tab, int32_t *state, const char **key, const char **value) {
  if (tab == nullptr) return nlpafail(pe, NLPA_ERR_NOTABLE);
  if (state == nullptr || *state <= 0) {
    tab->seqslot_nlpatab = nullptr;
    tab->seqpos_nlpatab = 0;
  }
  nlpaslot *s = nullptr;
  // With case-sensitive lookups every spelling is visited before moving on.
  if ((tab->flags_nlpatab & NLPA_FLG_CASE) && tab->seqslot_nlpatab != nullptr)
    s = tab->seqslot_nlpatab->next;
  while (s == nullptr && tab->keyidx_nlpatab != nullptr) {
    auto *ent = static_cast<nlpakent *>(nlhthseq(tab->keyidx_nlpatab, &tab->seqpos_nlpatab));
    if (ent == nullptr) break;
    s = ent->first;
  }
  tab->seqslot_nlpatab = s;
  if (state != nullptr) *state = s != nullptr ? 1 : 0;
  if (key != nullptr) *key = s != nullptr ? s->key : nullptr;
  if (value != nullptr) *value = s != nullptr ? s->val->text : nullptr;
  return 0;
}

// A dump of the table writes nothing in this library; only the table is
// checked.
int32_t nlpadmp(nlepe *pe, nlpatab *tab) {
  if (tab == nullptr) return nlpafail(pe, NLPA_ERR_NOTABLE);
  return 0;
}

}  // extern "C"
