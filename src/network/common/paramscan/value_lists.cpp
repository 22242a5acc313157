// Questions about typed values and the operations on lists: type tests,
// counting and indexing, the first element and the rest, and editing.
#include <stdlib.h>

#include "core/os/os_alloc.h"
#include "network/common/paramscan/param_scan_internal.h"

namespace {

// 950 for an invalid value, 910 (or other) for one that is no list, else 0.
int32_t need_list(nlstdgd *gd, const nlpuval *v, int32_t notlist = NLPU_ERR_TYPE) {
  if (!nlpuvalid(v)) return nlpufail(gd, NLPU_ERR_INVALID);
  if (v->type_nlpuval != NLPU_LIST) return nlpufail(gd, notlist);
  return 0;
}

// Does not touch the holder count of v; a caller that means to hold the value raises it.
nlpucel *new_cell(nlpuval *v, nlpucel *next) {
  auto *c = static_cast<nlpucel *>(slalloc(sizeof(nlpucel)));
  if (c != nullptr) {
    c->val_nlpucel = v;
    c->next_nlpucel = next;
  }
  return c;
}

}  // namespace

extern "C" {

// Gives up the caller's hold and clears the caller's pointer, even when other holders keep the
// value alive.
int32_t nlpudev(nlstdgd *gd, nlpuval **val) {
  if (val == nullptr || !nlpuvalid(*val)) return nlpufail(gd, NLPU_ERR_INVALID);
  nlpugcv(*val);
  *val = nullptr;
  return 0;
}

int32_t nlpugtyp(nlstdgd *gd, const nlpuval *val, int32_t *type) {
  if (!nlpuvalid(val)) return nlpufail(gd, NLPU_ERR_INVALID);
  if (type != nullptr) *type = val->type_nlpuval;
  return 0;
}

int32_t nlpulvp(nlstdgd *gd, const nlpuval *val, int32_t *flag) {
  if (!nlpuvalid(val)) return nlpufail(gd, NLPU_ERR_INVALID);
  if (flag != nullptr) *flag = val->type_nlpuval == NLPU_LIST;
  return 0;
}

int32_t nlpunlp(nlstdgd *gd, const nlpuval *list, int32_t *flag) {
  const int32_t rc = need_list(gd, list);
  if (rc != 0) return rc;
  if (flag != nullptr) *flag = list->head_nlpuval.cells == nullptr;
  return 0;
}

int32_t nlpunvl(nlstdgd *gd, const nlpuval *list, int32_t *count) {
  if (count == nullptr) return nlpufail(gd, NLPU_ERR_NULLARG);
  const int32_t rc = need_list(gd, list);
  if (rc != 0) return rc;
  // Elements deleted by path no longer count, except the last cell.
  int32_t n = 0;
  // This count can be smaller than the highest position nlpunth accepts: with b deleted from
  // (a,b,c) the count is 2, yet c is still found at position 3.
  for (const nlpucel *c = list->head_nlpuval.cells; c != nullptr; c = c->next_nlpucel)
    if (c->next_nlpucel == nullptr || nlpuvalid(c->val_nlpucel)) n++;
  *count = n;
  return 0;
}

// Positions start at 1 and include elements deleted by path. The value handed out still belongs to
// the list, as its holder count is not raised.
int32_t nlpunth(nlstdgd *gd, const nlpuval *list, int32_t n, nlpuval **out) {
  const int32_t rc = need_list(gd, list);
  if (rc != 0) return rc;
  // With n inside this range, the walk below cannot run off the chain.
  if (n < 1 || n > nlpucells(list)) return nlpufail(gd, NLPU_ERR_INDEX);
  const nlpucel *c = list->head_nlpuval.cells;
  for (int32_t i = 1; i < n; i++) c = c->next_nlpucel;
  if (out != nullptr) *out = c->val_nlpucel;
  return 0;
}

// Hands out the first value without raising its holder count, so it is good only while the list or
// another holder keeps it.
int32_t nlpucar(nlstdgd *gd, const nlpuval *list, nlpuval **out) {
  const int32_t rc = need_list(gd, list);
  if (rc != 0) return rc;
  if (list->head_nlpuval.cells == nullptr) return nlpufail(gd, NLPU_ERR_EMPTY);
  if (out != nullptr) *out = list->head_nlpuval.cells->val_nlpucel;
  return 0;
}

// The rest is the list's own chain of cells, not a copy, so the caller must not free it. For a
// list of one element it is null, with return code 0.
int32_t nlpucdr(nlstdgd *gd, const nlpuval *list, nlpucel **out) {
  const int32_t rc = need_list(gd, list);
  if (rc != 0) return rc;
  if (list->head_nlpuval.cells == nullptr) return nlpufail(gd, NLPU_ERR_EMPTY);
  if (out != nullptr) *out = list->head_nlpuval.cells->next_nlpucel;
  return 0;
}

// Builds a loose cell in front of rest without counting a hold on first. The cell belongs to the
// caller until it is linked into a list.
int32_t nlpucons(nlstdgd *ignored, nlpuval *first, nlpucel *rest, nlpucel **out) {
  if (out == nullptr) return nlpufail(ignored, NLPU_ERR_NULLARG);
  *out = new_cell(first, rest);
  return *out != nullptr ? 0 : nlpufail(ignored, NLPU_ERR_NOMEM);
}

int32_t nlpuapp(nlstdgd *gd, nlpuval *val, nlpuval *list) {
  int32_t rc = need_list(gd, list);
  if (rc != 0) return rc;
  // A list inside itself would be printed and released without end.
  if (!nlpuvalid(val) || val == list) return nlpufail(gd, NLPU_ERR_INVALID);
  // Walking the links rather than the cells lets an empty list take the same path: the link to
  // fill is then the head itself.
  nlpucel **tail = &list->head_nlpuval.cells;
  while (*tail != nullptr) tail = &(*tail)->next_nlpucel;
  *tail = new_cell(val, nullptr);
  if (*tail == nullptr) return nlpufail(gd, NLPU_ERR_NOMEM);
  // Counted only once the cell is linked, so a failure leaves val as it was. A newly parsed value
  // goes from 0 to 1 here, and releasing the list then frees it.
  val->refs_nlpuval++;
  return 0;
}

// Replaces the first element in its existing cell, so the rest of the list is untouched.
int32_t nlpuscar(nlstdgd *gd, nlpuval *list, nlpuval *val) {
  int32_t rc = need_list(gd, list, NLPU_ERR_NOTLIST);
  if (rc != 0) return rc;
  if (!nlpuvalid(val) || val == list) return nlpufail(gd, NLPU_ERR_INVALID);
  nlpucel *first = list->head_nlpuval.cells;
  if (first == nullptr) return nlpufail(gd, NLPU_ERR_EMPTY);
  nlpuval *old = first->val_nlpucel;
  // Going on would raise the count from 0 to 1 and then drop it to 0, freeing a value the cell
  // still points to.
  if (old == val) return 0;
  // The separator is stored with the value, not the cell, so it has to be carried over: putting B
  // in front of (A=1) then prints (B=1).
  val->sep_nlpuval = old != nullptr ? old->sep_nlpuval : 0;
  val->refs_nlpuval++;
  first->val_nlpucel = val;
  nlpugcv(old);
  return 0;
}

// Replaces everything after the first element with the one value: (a,b,c) given d becomes (a,d).
int32_t nlpuscdr(nlstdgd *gd, nlpuval *list, nlpuval *val) {
  int32_t rc = need_list(gd, list);
  if (rc != 0) return rc;
  if (!nlpuvalid(val) || val == list) return nlpufail(gd, NLPU_ERR_INVALID);
  nlpucel *first = list->head_nlpuval.cells;
  if (first == nullptr) return nlpufail(gd, NLPU_ERR_EMPTY);
  // Allocated before anything is changed, so running out of memory leaves the list whole.
  nlpucel *second = new_cell(val, nullptr);
  if (second == nullptr) return nlpufail(gd, NLPU_ERR_NOMEM);
  // The value gains its holder before the old rest goes, in case it was
  // one of the elements released.
  val->refs_nlpuval++;
  nlpucel *c = first->next_nlpucel;
  first->next_nlpucel = second;
  while (c != nullptr) {
    nlpucel *next = c->next_nlpucel;
    // If val was in the old rest, only its old cell goes. Releasing it too could bring its count
    // back to 0 and free the value the new cell holds.
    if (c->val_nlpucel != val) nlpugcv(c->val_nlpucel);
    free(c);
    c = next;
  }
  return 0;
}

}  // extern "C"
