// What happens to each parsed item: a keyword with its values, positional
// values and trailing values, stored through the value store or handed to
// the caller's callbacks.
#include <cstring>

#include "core/params/param_internal.h"

namespace {

lrmpctx *priv(lrmpstate *st) { return st->ctx_lrmps->pcxp_lrmctx; }

// Hands one value to the caller's put routine; its status.
uint32_t lrmpput(lrmpstate *st, const char *qual, const char *key, const char *value,
                 int32_t position, int32_t cont) {
  // position is -1 for a keyword's value, -2 for a trailing one and 0 or more for a positional
  // one; cont is 1 when the value continues the one before. value must not be null, while qual and
  // key may be.
  lrmpctx *p = priv(st);
  char msg[256];
  size_t len = 0;
  const char *file = st->source_lrmps == LRMS_FILE ? st->file_lrmps : nullptr;
  const uint32_t rc = p->cb_lrmpctx->lrmcbput(
      p->cbcx_lrmpctx, msg, sizeof msg, &len, qual, qual != nullptr ? std::strlen(qual) : 0, key,
      key != nullptr ? std::strlen(key) : 0, value, std::strlen(value), position, cont,
      st->source_lrmps, file, file != nullptr ? std::strlen(file) : 0);
  // Statuses 0, 1 and 2 carry no message to pass on; any other one does, provided a message
  // routine was given.
  if (rc != 0 && rc != 1 && rc != 2 && p->msg_lrmpctx != nullptr) {
    // The length comes from the callback and is bounded here: 300 would put the terminator at
    // index 255.
    msg[len < sizeof msg ? len : sizeof msg - 1] = '\0';
    p->msg_lrmpctx(p->mctx_lrmpctx, msg);
  }
  return rc;
}

// Reads a value of parameter key as a parameter file named by it, nested;
// 0 or its status (reported as 113 after the inner error). A file that is
// already being read gives 112 naming key: it would give key again.
int32_t lrmpinclude(lrmpstate *st, const char *key, const char *value) {
  lrmpctx *p = priv(st);
  // Both fields are saved rather than reset, because a file read this way may name further files;
  // each level puts back what the level outside it had set.
  const uint32_t saved = p->nested_lrmpctx;
  const char *savedkey = p->inckey_lrmpctx;
  p->nested_lrmpctx = 1;
  p->inckey_lrmpctx = key;
  const int32_t rc = lrmpfi(st->ctx_lrmps, st->beh_lrmps, st->table_lrmps, value);
  p->nested_lrmpctx = saved;
  p->inckey_lrmpctx = savedkey;
  // The report names the file, but the caller gets the inner status, not 113.
  if (rc != 0) lrmpert(st->ctx_lrmps, LRMERR_INCLUDE, value, std::strlen(value));
  return rc;
}

uint32_t lrmpfilelen(lrmpstate *st) {
  return st->file_lrmps != nullptr ? static_cast<uint32_t>(std::strlen(st->file_lrmps)) : 0;
}

const char *lrmpfile(lrmpstate *st) {
  return st->source_lrmps == LRMS_FILE ? st->file_lrmps : nullptr;
}

uint8_t lrmporigin(lrmpstate *st) { return st->source_lrmps; }

// Accepts a null list. The next pointer is read before its cell is freed.
void lrmpfreelist(lrmpstate *st, lrmavl *list) {
  while (list != nullptr) {
    lrmavl *next = list->next_lrmavl;
    lrmphfree(st, list->text_lrmavl);
    lrmphfree(st, list);
    list = next;
  }
}

}  // namespace

// Takes the qualifier: it is stored with the first value or released.
extern "C" int32_t lrmaivv(lrmpstate *st, char *qual, lrmavl *list, const lrmpd *pd,
                           int32_t cont, int32_t release) {
  // Values are converted, checked and stored one at a time, and the first error ends the loop;
  // values stored before it stay in the store.
  lrmpctx *p = priv(st);
  lrmctx *ctx = st->ctx_lrmps;
  int32_t err = 0;
  bool first = true;
  for (lrmavl *cell = list; cell != nullptr && err == 0;) {
    const char *text = cell->text_lrmavl;
    const size_t len = std::strlen(text);
    void *block = nullptr;
    switch (pd->type_lrmpd) {
      case LRMT_INT: {
        int32_t v = 0;
        err = lrmt2i(ctx, text, len, &v);
        // Mapped so that an empty text is reported like any other text that is not a number.
        if (err == LRMERR_NULLARG) err = LRMERR_NOTINT;  // an empty text
        if (err == 0) err = lrmcvv(ctx, pd, &v, st->beh_lrmps);
        if (err != 0) {
          lrmpervn(ctx, err, text, pd->name_lrmpd);
          break;
        }
        // Value blocks come from the context's heap, not the parse heap, since the store keeps
        // them after the parse cells are gone.
        block = lrmpalloc(p, 4, "lrmai.c", 667);
        if (block != nullptr) std::memcpy(block, &v, 4);
        break;
      }
      case LRMT_BOOL: {
        uint8_t b = 0;
        err = lrmt2b(ctx, text, len, &b, st->beh_lrmps);
        if (err != 0) {
          // Whatever the conversion's own error was, the caller sees LRMERR_NOTBOOL.
          err = LRMERR_NOTBOOL;
          lrmpervn(ctx, err, text, pd->name_lrmpd);
          break;
        }
        block = lrmpalloc(p, 1, "lrmai.c", 735);
        if (block != nullptr) *static_cast<uint8_t *>(block) = b;
        break;
      }
      case LRMT_STRING:
      case LRMT_FILE:
        err = lrmcvv(ctx, pd, text, st->beh_lrmps);
        if (err != 0) {
          lrmpervn(ctx, err, text, pd->name_lrmpd);
          break;
        }
        block = lrmpstrdup(p, text, len, "lrmai.c", 808);
        break;
      default:
        err = LRMERR_INTERNAL;
    }
    // No error yet no block can only mean that the allocation failed, so the three types share
    // this one check.
    if (err == 0 && block == nullptr) {
      err = LRMERR_NOMEM;
      lrmperr(ctx, LRMERR_NOMEM, 0);
    }
    char *q = nullptr;
    if (err == 0 && qual != nullptr) {
      q = first ? qual : lrmpstrdup(p, qual, std::strlen(qual), "lrmai.c", 381);
      if (q == nullptr) {
        err = LRMERR_NOMEM;
        lrmperr(ctx, LRMERR_NOMEM, 0);
      }
    }
    if (err == 0) {
      // The first value takes the caller's cont and later ones 1: three values with cont 0 are
      // stored with 0, 1, 1.
      err = lrmppin(ctx, q, lrmporigin(st), lrmpfile(st), lrmpfilelen(st), block, pd,
                    st->beh_lrmps, first ? cont : 1);
      if (err != 0) {
        if (!first) lrmpfree(p, q);
        lrmpfree(p, block);
      } else {
        // The store owns the qualifier from here on; clearing the pointer keeps the lrmpfree at
        // the end from releasing it.
        if (first) qual = nullptr;  // now the store's
        // The file is read only after its name is stored, so the name precedes the values the file
        // adds. If reading fails, the name stays stored.
        if (pd->type_lrmpd == LRMT_FILE) err = lrmpinclude(st, pd->name_lrmpd, text);
      }
    } else {
      lrmpfree(p, block);
      if (!first) lrmpfree(p, q);
    }
    first = false;
    lrmavl *next = cell->next_lrmavl;
    // Left to the end of the pass because text points into this cell and is still used by the
    // reports and by lrmpinclude.
    if (release != 0) {
      lrmphfree(st, cell->text_lrmavl);
      lrmphfree(st, cell);
    }
    cell = next;
  }
  lrmpfree(p, qual);
  return err;
}

// Takes over list on each path but not key, which is neither kept nor freed here. An error is
// raised rather than returned, so the only value returned is 0.
extern "C" int32_t lrmaikv(lrmpstate *st, char *key, lrmavl *list) {
  lrmpctx *p = priv(st);
  lrmctx *ctx = st->ctx_lrmps;
  // The qualifier is the text before the first ".".
  char *qual = nullptr;
  // "a.b.c" gives the qualifier "a" and the key "b.c"; a key without a dot has a null qualifier.
  if (char *dot = std::strchr(key, '.'); dot != nullptr) {
    qual = lrmpstrdup(p, key, static_cast<size_t>(dot - key), "lrmai.c", 381);
    if (qual == nullptr) {
      st->err_lrmps = LRMERR_NOMEM;
      lrmperr(ctx, LRMERR_NOMEM, 0);
      // Freed before the raise, since lrmpraise does not come back.
      lrmpfreelist(st, list);
      lrmpraise(st);
    }
    key = dot + 1;
  }
  const size_t keylen = std::strlen(key);
  // Only the part after the qualifier is compared, byte for byte: x.k followed by y.k counts as a
  // repetition, k followed by K does not. A stored length of 0 means there is no keyword to
  // compare with.
  const int32_t cont = st->lastkeylen_lrmps != 0 && keylen == st->lastkeylen_lrmps &&
                               std::memcmp(key, st->lastkey_lrmps, keylen) == 0
                           ? 1
                           : 0;
  // The key is kept without a terminator, its length beside it; 98 bytes is the longest that is
  // remembered.
  if (keylen < LRMP_KEYMAX) {
    std::memcpy(st->lastkey_lrmps, key, keylen);
    st->lastkeylen_lrmps = static_cast<uint8_t>(keylen);
  } else {
    st->lastkeylen_lrmps = 0;  // a long keyword never counts as a repetition
  }
  if (p->cb_lrmpctx != nullptr) {
    int32_t n = 0;
    for (lrmavl *cell = list; cell != nullptr && st->err_lrmps == 0; cell = cell->next_lrmavl) {
      const uint32_t rc = lrmpput(st, qual, key, cell->text_lrmavl, -1, n++ == 0 ? cont : 1);
      // Status 2 says that the value names a parameter file, which is read at once, before the
      // next value is handed over. Any other nonzero status becomes the parse's error.
      if (rc == 2) {
        const int32_t inner = lrmpinclude(st, key, cell->text_lrmavl);
        if (inner != 0) st->err_lrmps = inner;
      } else if (rc != 0) {
        st->err_lrmps = static_cast<int32_t>(rc);
      }
    }
    lrmpfree(p, qual);
  } else {
    const lrmpd *pd = nullptr;
    st->err_lrmps = lrmckv(ctx, key, st->beh_lrmps, st->table_lrmps, &pd);
    // Copied before the result is looked at, so the stop mark is carried over even when the lookup
    // gave no descriptor.
    if (p->stop_lrmpctx != 0) st->stop_lrmps = 1;
    if (pd != nullptr && st->err_lrmps == 0) {
      if (list != nullptr) {
        st->err_lrmps = lrmaivv(st, qual, list, pd, cont, 1);
        // lrmaivv has taken the list and the qualifier; both pointers are cleared so the releases
        // below do not touch them again.
        list = nullptr;
        qual = nullptr;
      } else {
        // A keyword without a value stores the opposite of its boolean default: with no default or
        // a default of 0 it becomes 1, with a default of 1 it becomes 0.
        auto *b = static_cast<uint8_t *>(lrmpalloc(p, 1, "lrmai.c", 539));
        if (b == nullptr) {
          st->err_lrmps = LRMERR_NOMEM;
          lrmperr(ctx, LRMERR_NOMEM, 0);
        } else {
          *b = pd->booldflt_lrmpd == nullptr || *pd->booldflt_lrmpd == 0 ? 1 : 0;
          st->err_lrmps = lrmppin(ctx, qual, lrmporigin(st), lrmpfile(st), lrmpfilelen(st), b,
                                  pd, st->beh_lrmps, 0);
          // A successful store owns both the block and the qualifier; after a failure both are
          // still this function's to free.
          if (st->err_lrmps != 0) lrmpfree(p, b); else qual = nullptr;
        }
      }
    }
    lrmpfree(p, qual);
  }
  lrmpfreelist(st, list);
  if (st->err_lrmps != 0) lrmpraise(st);
  return 0;
}

extern "C" int32_t lrmaipp(lrmpstate *st, lrmavl *list) {
  lrmpctx *p = priv(st);
  lrmctx *ctx = st->ctx_lrmps;
  // Positional values are refused in parameter files altogether, and elsewhere when the behaviour
  // flag forbids them.
  if ((st->beh_lrmps->flag_lrmbeh & LRMB_NOPOS) != 0 || st->source_lrmps == LRMS_FILE) {
    const char *v = list != nullptr ? list->text_lrmavl : "";
    lrmpert(ctx, LRMERR_SYNTAX, v, std::strlen(v));
    lrmpfreelist(st, list);
    st->err_lrmps = LRMERR_SYNTAX;
    lrmpraise(st);
  }
  if (p->cb_lrmpctx != nullptr) {
    int32_t pos = -1;
    uint16_t prevgroup = 0;
    for (lrmavl *cell = list; cell != nullptr && st->err_lrmps == 0; cell = cell->next_lrmavl) {
      // Values of one group share a position. For a (b c) d the groups are 0, 1, 1, 0, the
      // positions 0, 1, 1, 2 and the continuation marks 0, 0, 1, 0.
      const bool same = cell->group_lrmavl != 0 && cell->group_lrmavl == prevgroup;
      if (!same) pos++;
      prevgroup = cell->group_lrmavl;
      const uint32_t rc = lrmpput(st, nullptr, nullptr, cell->text_lrmavl, pos, same ? 1 : 0);
      // Status 2 has no special meaning here, unlike for keywords: it ends the parse as an error.
      if (rc != 0) st->err_lrmps = static_cast<int32_t>(rc);
    }
  } else {
    lrmavl *cell = list;
    for (int32_t pos = 0; cell != nullptr && st->err_lrmps == 0; pos++) {
      const lrmpd *pd = nullptr;
      // The table ends at the entry with a null name; the first descriptor with the wanted
      // position wins.
      for (const lrmpd *d = st->table_lrmps; d->name_lrmpd != nullptr; d++)
        if (d->pos_lrmpd == pos) {
          pd = d;
          break;
        }
      if (pd == nullptr) {
        lrmpert(ctx, LRMERR_NOPOS, cell->text_lrmavl, std::strlen(cell->text_lrmavl));
        st->err_lrmps = LRMERR_NOPOS;
        break;
      }
      // The run: this value and those after it in the same group.
      lrmavl *last = cell;
      // An ungrouped value has group 0 and so forms a run of its own.
      while (cell->group_lrmavl != 0 && last->next_lrmavl != nullptr &&
             last->next_lrmavl->group_lrmavl == cell->group_lrmavl)
        last = last->next_lrmavl;
      lrmavl *rest = last->next_lrmavl;
      // The run is cut off because lrmaivv works through, and releases, everything it can reach
      // from cell.
      last->next_lrmavl = nullptr;
      st->err_lrmps = lrmaivv(st, nullptr, cell, pd, 0, 1);
      cell = rest;
    }
    // What is left starts here: null after the last run, or the value that found no descriptor.
    list = cell;
  }
  if (p->cb_lrmpctx == nullptr) lrmpfreelist(st, list);
  if (st->err_lrmps != 0) lrmpraise(st);
  return 0;
}

extern "C" int32_t lrmailp(lrmpstate *st, lrmavl *list) {
  lrmpctx *p = priv(st);
  if (p->cb_lrmpctx != nullptr) {
    int32_t n = 0;
    for (lrmavl *cell = list; cell != nullptr && st->err_lrmps == 0; cell = cell->next_lrmavl) {
      // All trailing values form one sequence: the first has continuation 0, the others 1.
      const uint32_t rc = lrmpput(st, nullptr, nullptr, cell->text_lrmavl, -2, n++ == 0 ? 0 : 1);
      if (rc != 0) st->err_lrmps = static_cast<int32_t>(rc);
    }
  } else {
    const lrmpd *pd = nullptr;
    // Position -2 in the table marks the one parameter that receives the trailing values; without
    // it they are a syntax error quoting the first of them.
    for (const lrmpd *d = st->table_lrmps; d->name_lrmpd != nullptr; d++)
      if (d->pos_lrmpd == -2) {
        pd = d;
        break;
      }
    if (pd == nullptr) {
      const char *v = list != nullptr ? list->text_lrmavl : "";
      lrmpert(st->ctx_lrmps, LRMERR_SYNTAX, v, std::strlen(v));
      st->err_lrmps = LRMERR_SYNTAX;
    } else {
      st->err_lrmps = lrmaivv(st, nullptr, list, pd, 0, 1);
      // lrmaivv has released the cells it handled, so the list must not reach lrmpfreelist below.
      list = nullptr;
    }
  }
  if (p->cb_lrmpctx == nullptr) lrmpfreelist(st, list);
  if (st->err_lrmps != 0) lrmpraise(st);
  return 0;
}
