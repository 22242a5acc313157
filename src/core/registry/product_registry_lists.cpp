// The doubly linked lists of the product manager: a header with a head and
// a tail node; elements begin with their own links and are appended before
// the tail node.
#include "core/registry/product_registry.h"

namespace {

// Keeps doubly linked lists whose links live inside the elements, so nothing is allocated or freed
// here. The head and tail nodes are part of the list header, which spares append and removal any
// special case for an empty list or an end element. A list must go through lpmllil before its
// first append. The busy mark is only cleared here; setting it is left to the callers.
lwemfa *lpmllfac(lslmc *meta) {
  lpmpcx *pm = lpmpgpm(meta);
  return pm != nullptr ? pm->fac_lpmpcx : nullptr;
}

void lpmllnull(lslmc *meta, uint8_t *errflag, const char *text) {
  lpmprec(meta, lpmllfac(meta), errflag, LPMERR_NULLARG, 0,
          static_cast<int>(lwsfttxp), text, 0);
}

// Compares addresses and never reads through elem, so an element with unset links can be asked
// about.
bool lpmllismember(const lpmll *list, const lpmlle *elem) {
  for (const lpmlle *e = list->head_lpmll.next_lpmlle;
       e != nullptr && e != &list->tail_lpmll; e = e->next_lpmlle)
    if (e == elem) return true;
  return false;
}

}  // namespace

extern "C" int32_t lpmllil(lslmc *meta, lpmll *list, uint8_t *errflag) {
  if (list == nullptr) {
    lpmllnull(meta, errflag, "lpmllil().");
    return -1;
  }
  list->head_lpmll.next_lpmlle = &list->tail_lpmll;
  list->head_lpmll.prev_lpmlle = nullptr;
  list->tail_lpmll.next_lpmlle = nullptr;
  list->tail_lpmll.prev_lpmlle = &list->head_lpmll;
  list->busy_lpmll = 0;
  return 0;
}

// Membership is not checked: appending an element that is already linked would corrupt the chain.
// Appending A, then B to an empty list gives head, A, B, tail.
extern "C" int32_t lpmllae(lslmc *meta, lpmll *list, lpmlle *elem,
                           uint8_t *errflag) {
  if (list == nullptr || elem == nullptr) {
    lpmllnull(meta, errflag, "lpmllae().");
    return -1;
  }
  lpmlle *last = list->tail_lpmll.prev_lpmlle;
  elem->prev_lpmlle = last;
  elem->next_lpmlle = &list->tail_lpmll;
  last->next_lpmlle = elem;
  list->tail_lpmll.prev_lpmlle = elem;
  return 0;
}

extern "C" int32_t lpmllre(lslmc *meta, lpmll *list, lpmlle *elem,
                           uint8_t *errflag) {
  if (list == nullptr || elem == nullptr) {
    lpmllnull(meta, errflag, "lpmllre().");
    return -1;
  }
  if (!lpmllismember(list, elem)) {
    lpmprec(meta, lpmllfac(meta), errflag, LPMERR_INTERNAL, LPMIC_NOTMEMBER,
            static_cast<int>(lwsfttxp), "List element not found.", 0);
    return -1;
  }
  // Both neighbours exist for a member, if only as the head or tail node.
  elem->prev_lpmlle->next_lpmlle = elem->next_lpmlle;
  elem->next_lpmlle->prev_lpmlle = elem->prev_lpmlle;
  // With its links cleared, a removed element ends a walk through lpmllne, so fetch the next
  // element before removing.
  elem->next_lpmlle = nullptr;
  elem->prev_lpmlle = nullptr;
  return 0;
}

extern "C" int32_t lpmllne(lslmc *meta, lpmll *list, lpmlle *elem,
                           lpmlle **next, uint8_t *errflag) {
  if (list == nullptr || next == nullptr) {
    lpmllnull(meta, errflag, "lpmllne().");
    return -1;
  }
  lpmlle *n = elem == nullptr ? list->head_lpmll.next_lpmlle
                              : elem->next_lpmlle;
  *next = (n == nullptr || n == &list->tail_lpmll) ? nullptr : n;
  return 0;
}

// Not a yes/no result: 1 means member, 2 not a member, -1 a null argument.
extern "C" int32_t lpmllmem(lslmc *meta, lpmll *list, lpmlle *elem,
                            uint8_t *errflag) {
  if (list == nullptr || elem == nullptr) {
    lpmllnull(meta, errflag, "lpmllmem().");
    return -1;
  }
  return lpmllismember(list, elem) ? 1 : 2;
}
