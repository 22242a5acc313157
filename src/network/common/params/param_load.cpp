// Loading parameter sources into a table: the file a descriptor names, then
// the command-line texts (include texts first), with every error of the
// load collected in a private record and handed over at the end.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "core/utils/small_utils.h"
#include "network/common/params/params_internal.h"

namespace {

bool is_include_text(const char *text) {
  return strnlen(text, 5) == 5 && lcmlcomp(text, "ifile", 5) == 0;
}

// The command-line texts, include texts first and the others after them in
// their given order, each parsed as a source of one entry.
void read_texts(nlpard *rd, int32_t argc, const char *const *argv) {
  nlpatab *tab = rd->tab;
  // The file not being there is no error once the command line is read.
  nlepe &pe = rd->pe;
  if (pe.nlepenerrs > 0 && pe.nlepenerrs <= NLEPE_MAXERRS &&
      pe.nlepestk[pe.nlepenerrs - 1].nlertcode == NLPA_ERR_NOFILE) {
    nlepeje(&pe, 1);
    memset(&pe.nlepesrc, 0, sizeof pe.nlepesrc);
  }
  const size_t n = static_cast<size_t>(argc);
  auto **order = static_cast<const char **>(slalloc(n * sizeof(const char *)));
  if (order == nullptr) {
    nlpafail(&pe, NLPA_ERR_NOMEM);
    return;
  }
  size_t count = 0;
  for (int pass = 0; pass < 2; pass++) {
    for (size_t i = 0; i < n; i++) {
      if (argv[i] != nullptr && is_include_text(argv[i]) == (pass == 0)) order[count++] = argv[i];
    }
  }
  tab->flags_nlpatab |= NLPA_FLG_ARGV;
  for (size_t i = 0; i < count; i++) {
    tab->txtstart_nlpatab = tab->txtpos_nlpatab = order[i];
    nlpaparse(rd);
    if ((tab->flags_nlpatab & NLPA_FLG_SINGLE) && (tab->flags_nlpatab & NLPA_FLG_FOUND)) break;
  }
  tab->flags_nlpatab &= ~static_cast<uint32_t>(NLPA_FLG_ARGV);
  tab->txtstart_nlpatab = tab->txtpos_nlpatab = nullptr;
  free(order);
}

// Hands the load's errors to the caller's record (whose text buffer stays
// its own) and answers the last one; 0 when there were none.
int32_t hand_over(nlepe *pe, const nlepe &own) {
  if (own.nlepenerrs == 0 || own.nlepenerrs > NLEPE_MAXERRS) return 0;
  if (pe != nullptr) {
    memcpy(pe->nlepestk, own.nlepestk, sizeof pe->nlepestk);
    pe->nlepesrc = own.nlepesrc;
    pe->nlepesemfi = own.nlepesemfi;
    pe->nlepenerrs = own.nlepenerrs;
    pe->nlepesie = own.nlepesie;
  }
  return own.nlepestk[own.nlepenerrs - 1].nlertcode;
}

}  // namespace

extern "C" int32_t nlpains(nlepe *pe, nlpatab **tab, uint32_t option, const nlfn *fn,
                           const char *key, size_t keylen, char **value, size_t *valuelen,
                           int32_t argc, const char *const *argv) {
  const bool single = (option & NLPA_OPT_SINGLE) != 0;
  // Single-key mode reads into a transient table of its own.
  nlpatab *t = nullptr;
  if (!single) {
    if (tab == nullptr) return nlpafail(pe, NLPA_ERR_NOTABLE);
    t = *tab;
  }
  if (t == nullptr) {
    t = nlpanewtab(!single);
    if (t == nullptr) return nlpafail(pe, NLPA_ERR_NOMEM);
    if (single)
      t->flags_nlpatab |= NLPA_FLG_FREETAB;
    else
      *tab = t;
  }

  nlpard rd;
  memset(&rd, 0, sizeof rd);
  rd.tab = t;
  rd.want = key;
  rd.wantlen = keylen;
  rd.value = value;
  rd.valuelen = valuelen;
  if (!(option & NLPA_OPT_CREATE)) {
    t->flags_nlpatab |= option & (NLPA_OPT_SINGLE | NLPA_OPT_LOCAL | NLPA_OPT_ARGV);
    t->depth_nlpatab = 0;
    if (fn != nullptr) {
      nlfn must = *fn;
      must.nlfnflag |= NLFN_MUSTEXIST;
      nlpardfile(&rd, &must);
    }
    const bool hit = (t->flags_nlpatab & NLPA_FLG_FOUND) != 0;
    if (argc > 0 && argv != nullptr && !(single && hit)) read_texts(&rd, argc, argv);
    // Without a hit single-key mode fails: the caller gets no value.
    if (single && !(t->flags_nlpatab & NLPA_FLG_FOUND)) nlpafail(&rd.pe, NLPA_ERR_NOKEY);
  }

  if (single) {
    nlpacleanup(&t, false);
  } else {
    nlpacleanup(&t, true);
    t->flags_nlpatab = NLPA_FLG_LOADED;
  }
  return hand_over(pe, rd.pe);
}
