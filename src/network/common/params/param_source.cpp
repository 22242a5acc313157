// The character reader of a parameter source: the open file while one is
// being read, otherwise the command-line text up to its NUL. The line
// counter follows every newline handed out.
#include "network/common/files/os_files.h"
#include "network/common/params/params_internal.h"

int nlpagetc(nlpatab *tab) {
  int ch;
  if (tab->file_nlpatab != nullptr) {
    slerc err;
    char c = 0;
    const int32_t got = snlfgch(&err, tab->file_nlpatab, &c);
    if (got != 0) {
      // The end of the file ends the source; a read error does too, but it
      // is kept so that the file is not taken as read.
      if (got == SNLF_ERR_GCH) tab->rderr_nlpatab = err;
      return NLPA_EOS;
    }
    ch = static_cast<unsigned char>(c);
  } else {
    if (tab->txtpos_nlpatab == nullptr || *tab->txtpos_nlpatab == '\0') return NLPA_EOS;
    ch = static_cast<unsigned char>(*tab->txtpos_nlpatab++);
  }
  if (ch == '\n') tab->line_nlpatab++;
  return ch;
}

void nlpaungetc(nlpatab *tab, int ch) {
  if (ch == NLPA_EOS) return;
  if (ch == '\n') tab->line_nlpatab--;
  if (tab->file_nlpatab != nullptr) {
    slerc err;
    snlfuch(&err, tab->file_nlpatab, static_cast<char>(ch));
  } else {
    tab->txtpos_nlpatab--;
  }
}
