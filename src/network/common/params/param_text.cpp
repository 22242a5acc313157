// Text blocks: the reader gathers keys and values of any length into chained
// 8192-character blocks instead of reallocating, then copies the text out in
// one piece. Spent blocks wait on the spare list for the next text.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/params/params_internal.h"

namespace {

// Moves every block of a chain onto the spare list.
void spare(nlpatab *tab, nlpablk *chain) {
  while (chain != nullptr) {
    nlpablk *next = chain->next;
    chain->next = tab->freeblk_nlpatab;
    tab->freeblk_nlpatab = chain;
    chain = next;
  }
}

void release(nlpablk *chain) {
  while (chain != nullptr) {
    nlpablk *next = chain->next;
    free(chain);
    chain = next;
  }
}

}  // namespace

int32_t nlpatxput(nlpatab *tab, char ch) {
  nlpablk *cur = tab->curblk_nlpatab;
  if (cur == nullptr || cur->used == NLPA_BLOCK) {
    nlpablk *blk = tab->freeblk_nlpatab;
    if (blk != nullptr) {
      tab->freeblk_nlpatab = blk->next;
    } else {
      blk = static_cast<nlpablk *>(slalloc(sizeof(nlpablk)));
      if (blk == nullptr) return NLPA_ERR_NOMEM;
    }
    blk->used = 0;
    blk->running = cur != nullptr ? cur->running : 0;
    blk->next = cur;
    tab->curblk_nlpatab = cur = blk;
  }
  cur->text[cur->used++] = ch;
  cur->running++;
  return 0;
}

size_t nlpatxlen(const nlpatab *tab) {
  return tab->curblk_nlpatab != nullptr ? tab->curblk_nlpatab->running : 0;
}

char *nlpatxtake(nlpatab *tab, size_t *len) {
  const size_t total = nlpatxlen(tab);
  char *copy = static_cast<char *>(slalloc(total + 1));
  if (copy != nullptr) {
    for (const nlpablk *b = tab->curblk_nlpatab; b != nullptr; b = b->next)
      memcpy(copy + (b->running - b->used), b->text, b->used);
    copy[total] = '\0';
    if (len != nullptr) *len = total;
  }
  nlpatxdrop(tab);
  return copy;
}

void nlpatxdrop(nlpatab *tab) {
  spare(tab, tab->curblk_nlpatab);
  tab->curblk_nlpatab = nullptr;
}

void nlpatxfree(nlpatab *tab) {
  release(tab->curblk_nlpatab);
  release(tab->freeblk_nlpatab);
  tab->curblk_nlpatab = nullptr;
  tab->freeblk_nlpatab = nullptr;
}
