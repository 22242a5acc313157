// What every file of the typed parameters shares: error recording, the
// growing text buffer, and making and releasing values and entries.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/context/global_context.h"
#include "network/common/errors/error_stack.h"
#include "network/common/paramscan/param_scan_internal.h"

// The head of a value stays one word: a pointer or a signed 32-bit value.
static_assert(sizeof(((nlpuval *)nullptr)->head_nlpuval) == sizeof(void *));
static_assert(sizeof(((nlpuval *)nullptr)->head_nlpuval.flag) == 4);

nlercx *nlpustack(nlstdgd *gd) { return gd != nullptr ? gd->nlsgdnsc : nullptr; }

// The code comes back unchanged, so a caller can record a failure and leave in one statement:
// return nlpufail(gd, code).
int32_t nlpufail(nlstdgd *gd, int32_t code) {
  nlerrec(nlpustack(gd), NLEPE_FAC_NETWORK, code, 0);
  return code;
}

int32_t nlpufailtext(nlstdgd *gd, int32_t code, const char *text, size_t len) {
  nlerrec(nlpustack(gd), NLEPE_FAC_NETWORK, code, 1, NLER_PTEXT, static_cast<unsigned>(len),
          text);
  return code;
}

int32_t nlpuosfail(nlstdgd *gd, const slerc *err) {
  nlercrs(nlpustack(gd), NLEPE_FAC_NETWORK, err);
  return err->slercoer;
}

// Appends n bytes and keeps the text NUL-ended, so cap must cover len + n + 1. An empty buffer
// given 200 bytes needs 201, and 128 doubles once to 256. On false the buffer is as it was. The
// bytes must not lie in b->text itself, because growing frees that block before they are copied.
bool nlpubufadd(nlpubuf *b, const char *bytes, size_t n) {
  if (b->len + n + 1 > b->cap) {
    size_t cap = b->cap != 0 ? b->cap : 128;
    while (cap < b->len + n + 1) cap *= 2;
    char *grown = static_cast<char *>(slalloc(cap));
    if (grown == nullptr) return false;
    if (b->len != 0) memcpy(grown, b->text, b->len);
    free(b->text);
    b->text = grown;
    b->cap = cap;
  }
  if (n != 0) memcpy(b->text + b->len, bytes, n);
  b->len += n;
  b->text[b->len] = '\0';
  return true;
}

void nlpubuffree(nlpubuf *b) {
  free(b->text);
  b->text = nullptr;
  b->len = b->cap = 0;
}

// Zero-filled, so a new list has no cells and refs_nlpuval starts at 0: nobody is counted as a
// holder yet, and a single nlpugcv frees the value.
nlpuval *nlpunewval(int32_t type) {
  auto *v = static_cast<nlpuval *>(slalloc(sizeof(nlpuval)));
  if (v == nullptr) return nullptr;
  memset(v, 0, sizeof *v);
  v->type_nlpuval = type;
  v->marker_nlpuval = NLPU_VALID;
  return v;
}

bool nlpuvalid(const nlpuval *val) { return val != nullptr && val->marker_nlpuval == NLPU_VALID; }

// Counts the cells themselves, including those whose value is no longer valid; list must be a
// valid list.
int32_t nlpucells(const nlpuval *list) {
  int32_t n = 0;
  for (const nlpucel *c = list->head_nlpuval.cells; c != nullptr; c = c->next_nlpucel) n++;
  return n;
}

// Gives up one hold and frees the value when none is left: a count of 2 drops to 1 and the value
// stays, while 1 or 0 frees it. The test is on the type, not the marker, because nlpudvp clears
// only the marker and such a value must still be freed with its list.
void nlpugcv(nlpuval *val) {
  if (val == nullptr || val->type_nlpuval == NLPU_RELEASED) return;
  if (val->refs_nlpuval > 0) val->refs_nlpuval--;
  if (val->refs_nlpuval > 0) return;
  if (val->type_nlpuval == NLPU_TEXT) {
    free(val->head_nlpuval.text);
  } else if (val->type_nlpuval == NLPU_LIST) {
    nlpucel *c = val->head_nlpuval.cells;
    while (c != nullptr) {
      // The link is read first, since the cell is gone after free.
      nlpucel *next = c->next_nlpucel;
      nlpugcv(c->val_nlpucel);
      free(c);
      c = next;
    }
  }
  val->head_nlpuval.text = nullptr;
  val->type_nlpuval = NLPU_RELEASED;
  val->marker_nlpuval = 0;
  free(val);
}

nlpuent *nlpunewent(void) {
  auto *e = static_cast<nlpuent *>(slalloc(sizeof(nlpuent)));
  if (e != nullptr) memset(e, 0, sizeof *e);
  return e;
}

// Releases a whole chain of entries; each gives up one hold on its value, which survives if others
// still hold it.
void nlpugck(nlpuent *ent) {
  while (ent != nullptr) {
    nlpuent *next = ent->next_nlpuent;
    free(ent->lkey_nlpuent);
    free(ent->key_nlpuent);
    free(ent->src_nlpuent);
    nlpugcv(ent->val_nlpuent);
    free(ent);
    ent = next;
  }
}
