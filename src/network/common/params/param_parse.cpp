// Parsing a parameter source line by line: comment and empty lines, lines
// that begin with blanks, and entries made of keys, "=" and a value.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "core/utils/small_utils.h"
#include "network/common/params/params_internal.h"

namespace {

bool is_blank(int ch) { return ch == ' ' || ch == '\t'; }

// A key is a run of printable characters other than blank, tab, "," and "=".
bool is_key_char(int ch) { return ch > ' ' && ch < 0x7f && ch != ',' && ch != '='; }

// Consumes the rest of the line, its newline included.
void skip_line(nlpatab *tab) {
  int ch;
  do ch = nlpagetc(tab);
  while (ch != '\n' && ch != NLPA_EOS);
}

// The first character that is not a blank, tab or newline.
int skip_space(nlpatab *tab) {
  int ch;
  do ch = nlpagetc(tab);
  while (is_blank(ch) || ch == '\n');
  return ch;
}

// Files one key of the entry: recognises an include entry by its first key,
// notes the wanted key in single-key mode, and otherwise keeps the key for
// the value to come. 0 or 402.
int32_t nlpaid(nlpard *rd, bool first, nlpapend ***tail) {
  nlpatab *tab = rd->tab;
  uint32_t &flags = tab->flags_nlpatab;
  size_t len = 0;
  char *key = nlpatxtake(tab, &len);
  if (key == nullptr) return NLPA_ERR_NOMEM;
  if (first && len == 5 && lcmlcomp(key, "ifile", 5) == 0) flags |= NLPA_FLG_INCLUDE;
  if ((flags & NLPA_FLG_SINGLE) && !(flags & (NLPA_FLG_FOUND | NLPA_FLG_INCLUDE)) &&
      len == rd->wantlen && rd->want != nullptr && lcmlcomp(key, rd->want, len) == 0)
    flags |= NLPA_FLG_FOUND;
  // Keys after an include's or the wanted key, and every key in single-key
  // mode, are read over and not kept.
  if (flags & (NLPA_FLG_SINGLE | NLPA_FLG_FOUND | NLPA_FLG_INCLUDE)) {
    free(key);
    return 0;
  }
  auto *p = static_cast<nlpapend *>(slalloc(sizeof(nlpapend)));
  if (p == nullptr) {
    free(key);
    return NLPA_ERR_NOMEM;
  }
  p->next = nullptr;
  p->key = key;
  p->keylen = len;
  **tail = p;
  *tail = &p->next;
  return 0;
}

// Reads the keys of an entry up to "=": 0; 423 or 424 with the rest of the
// line skipped; 422 when the source ends first; 402.
int32_t nlpagtkeys(nlpard *rd) {
  nlpatab *tab = rd->tab;
  nlpapend **tail = &tab->pending_nlpatab;
  for (bool first = true;; first = false) {
    int ch;
    while (is_key_char(ch = nlpagetc(tab))) {
      if (nlpatxput(tab, static_cast<char>(ch)) != 0) return NLPA_ERR_NOMEM;
    }
    if (ch == NLPA_EOS) return NLPA_ERR_EOS;
    if (nlpatxlen(tab) == 0) {
      if (ch != '\n') skip_line(tab);
      return NLPA_ERR_EMPTYKEY;
    }
    if (nlpaid(rd, first, &tail) != 0) return NLPA_ERR_NOMEM;
    if (is_blank(ch) || ch == '\n') ch = skip_space(tab);
    if (ch == '=') return 0;
    if (ch == NLPA_EOS) return NLPA_ERR_EOS;
    if (ch != ',') {
      skip_line(tab);
      return NLPA_ERR_AFTERKEY;
    }
    nlpaungetc(tab, skip_space(tab));
  }
}

// One entry: keys, value, then storing. 402 and 422 end the source.
int32_t nlpaentry(nlpard *rd) {
  nlpatab *tab = rd->tab;
  tab->flags_nlpatab &= ~static_cast<uint32_t>(NLPA_FLG_INCLUDE);
  int32_t rc = nlpagtkeys(rd);
  bool have = false;
  if (rc == 0) rc = nlparhs(rd, &have);
  if (!have || rc == NLPA_ERR_NOMEM) {
    nlpatxdrop(tab);
    nlpafreepending(tab);
    tab->flags_nlpatab &= ~static_cast<uint32_t>(NLPA_FLG_FOUND | NLPA_FLG_INCLUDE);
    return nlpafail(&rd->pe, rc);
  }
  // A value cut short by the end of the source (422) is still stored.
  const int32_t src = nlpainzert(rd);
  nlpafreepending(tab);
  if (rc != 0) nlpafail(&rd->pe, rc);
  return src == NLPA_ERR_NOMEM ? src : rc;
}

}  // namespace

int32_t nlpaparse(nlpard *rd) {
  nlpatab *tab = rd->tab;
  tab->line_nlpatab = 0;
  for (;;) {
    int ch = nlpagetc(tab);
    if (ch == NLPA_EOS) return 0;
    if (is_blank(ch)) {
      do ch = nlpagetc(tab);
      while (is_blank(ch));
      if (ch == NLPA_EOS) return 0;
      if (ch != '#' && ch != '\n') nlpafail(&rd->pe, NLPA_ERR_INDENT);
      if (ch != '\n') skip_line(tab);
      continue;
    }
    if (ch == '\n') continue;
    if (ch == '#') {
      skip_line(tab);
      continue;
    }
    nlpaungetc(tab, ch);
    const int32_t rc = nlpaentry(rd);
    if (rc == NLPA_ERR_NOMEM || rc == NLPA_ERR_EOS) return rc;
    const uint32_t flags = tab->flags_nlpatab;
    // A command-line text holds one entry; single-key mode stops at its hit.
    if ((flags & NLPA_FLG_ARGV) || ((flags & NLPA_FLG_SINGLE) && (flags & NLPA_FLG_FOUND)))
      return 0;
  }
}
