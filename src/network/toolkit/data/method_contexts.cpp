// The list of method contexts of a toolkit context's data layer.
#include "network/toolkit/data/method_contexts.h"

#include <string.h>

#include <openssl/crypto.h>

namespace {

// Key texts an element of the method holds; 0 for an unknown method.
int nzdp_keycount(uint32_t method) {
  // This count bounds the loops that compare, copy and free keys, so a new method needs its entry
  // here; for the file method keys 1 and 2 stay unused.
  return method == NZ_METHOD_FILE ? 1 : method == NZ_METHOD_DATABASE ? NZDP_KEYS : 0;
}

bool nzdp_same(const nzstring &a, const nzstring &b) {
  // Comparing lengths first keeps memcmp within both texts, and the zero-length test keeps it away
  // from null pointers: two empty texts are equal.
  return a.len_nzstring == b.len_nzstring &&
         (a.len_nzstring == 0 || memcmp(a.text_nzstring, b.text_nzstring, a.len_nzstring) == 0);
}

}  // namespace

extern "C" {

// The cell is a separately allocated head pointer, so the list can gain or lose its first element
// while holders of the cell keep the same address.
nzerror nzdplinit_list(nzctx *ctx, nzdpmctx ***cell) {
  if (cell == nullptr) return NZERROR_LIST_CREATION_FAILED;
  nzerror st = NZERROR_OK;
  *cell = static_cast<nzdpmctx **>(nzumalloc(ctx, sizeof(nzdpmctx *), &st));
  if (*cell != nullptr) **cell = nullptr;
  return st;
}

int32_t nzdpmc_match_criteria(nzctx *, uint32_t method, const nzstring *elkeys,
                              const nzstring *keys) {
  const int n = nzdp_keycount(method);
  if (n == 0 || elkeys == nullptr || keys == nullptr) return 0;
  for (int i = 0; i < n; ++i)
    if (!nzdp_same(elkeys[i], keys[i])) return 0;
  return 1;
}

nzerror nzdplfind_element(nzctx *ctx, nzdpmctx **head, nzdpmctx **out, uint32_t method,
                          const nzstring *keys) {
  if (out != nullptr) *out = nullptr;
  for (nzdpmctx *el = head != nullptr ? *head : nullptr; el != nullptr; el = el->next_nzdpmctx) {
    // The method is tested first because the same key texts under another method mean a different
    // context. The use count is not raised here; nzdpgmc_get_method_ctx does that.
    if (el->method_nzdpmctx == method &&
        nzdpmc_match_criteria(ctx, method, el->keys_nzdpmctx, keys)) {
      if (out != nullptr) *out = el;
      return NZERROR_OK;
    }
  }
  return NZERROR_NO_ELEMENT;
}

nzerror nzdpladd_element(nzctx *ctx, nzdpmctx **head, nzdpmctx **out) {
  if (head == nullptr || out == nullptr) return NZERROR_ELEMENT_ADD_FAILED;
  nzerror st = NZERROR_OK;
  auto *el = static_cast<nzdpmctx *>(nzumalloc(ctx, sizeof(nzdpmctx), &st));
  if (el == nullptr) return st;
  // Zero filling leaves the key texts null, which lets nzdplfree_element skip those never copied,
  // and the null next pointer ends the list.
  memset(el, 0, sizeof *el);
  nzdpmctx **link = head;
  while (*link != nullptr) link = &(*link)->next_nzdpmctx;
  *link = el;
  *out = el;
  return NZERROR_OK;
}

nzerror nzdplfree_element(nzctx *ctx, nzdpmctx **element) {
  if (element == nullptr || *element == nullptr) return NZERROR_OK;
  nzdpmctx *el = *element;
  const int n = nzdp_keycount(el->method_nzdpmctx);
  // The method decides how many keys are released, so it must be set before an element can be
  // freed this way.
  if (n == 0) return NZERROR_METHOD_NOT_FOUND;
  for (int i = 0; i < n; ++i) {
    nzstring &k = el->keys_nzdpmctx[i];
    if (k.text_nzstring == nullptr) continue;
    if (k.len_nzstring != 0) OPENSSL_cleanse(k.text_nzstring, k.len_nzstring);
    const nzerror st = nzumfree(ctx, reinterpret_cast<void **>(&k.text_nzstring));
    if (st != NZERROR_OK) return st;
  }
  return nzumfree(ctx, reinterpret_cast<void **>(element));
}

nzerror nzdpldl_element(nzctx *ctx, nzdpmctx **head, nzdpmctx **element) {
  if (head == nullptr) return NZERROR_NO_LIST;
  if (element == nullptr || *element == nullptr) return NZERROR_NO_ELEMENT;
  // Walking the links rather than the elements lets the head be removed like any other. *element
  // is compared by address and read only once it is found in the list.
  for (nzdpmctx **link = head; *link != nullptr; link = &(*link)->next_nzdpmctx) {
    if (*link != *element) continue;
    *link = (*element)->next_nzdpmctx;
    (*element)->next_nzdpmctx = nullptr;
    return nzdplfree_element(ctx, element);
  }
  return NZERROR_NO_ELEMENT;
}

// Finds or creates: the first request for a directory appends an element with count 1, a second
// with equal keys returns the same element with count 2. keys must hold as many texts as the
// method uses.
nzerror nzdpgmc_get_method_ctx(nzctx *ctx, uint32_t method, const nzstring *keys, nzdpmctx **out) {
  if (out != nullptr) *out = nullptr;
  const int n = nzdp_keycount(method);
  if (n == 0) return NZERROR_METHOD_NOT_FOUND;
  nzdpmctx **head = ctx != nullptr && ctx->ds_nzctx != nullptr ? ctx->ds_nzctx->mclist_nzdsctx
                                                               : nullptr;
  if (head == nullptr || keys == nullptr || out == nullptr) return NZERROR_ELEMENT_ADD_FAILED;
  nzdpmctx *el = nullptr;
  if (nzdplfind_element(ctx, head, &el, method, keys) == NZERROR_OK) {
    ++el->usecnt_nzdpmctx;
    *out = el;
    return NZERROR_OK;
  }
  if (nzdpladd_element(ctx, head, &el) != NZERROR_OK) return NZERROR_ELEMENT_ADD_FAILED;
  // The method is set before the keys are copied, since the cleanup below goes through
  // nzdplfree_element, which refuses an element of unknown method.
  el->method_nzdpmctx = method;
  el->usecnt_nzdpmctx = 1;
  for (int i = 0; i < n; ++i) {
    // The element gets copies, so the caller's key texts need not outlive the call. If the second
    // of three copies fails, the element is unlinked and the first copy is wiped and freed.
    if (nzstr_copy(ctx, &el->keys_nzdpmctx[i], &keys[i]) != NZERROR_OK) {
      nzdpldl_element(ctx, head, &el);
      return NZERROR_ELEMENT_ADD_FAILED;
    }
  }
  *out = el;
  return NZERROR_OK;
}

nzerror nzdplds_list(nzctx *ctx, nzdpmctx ***cell) {
  if (cell == nullptr || *cell == nullptr) return NZERROR_OK;
  nzerror first = NZERROR_OK;
  // Each element is unlinked before it is freed, so the loop advances even when a free fails. Use
  // counts are not consulted: no handle may still use an element.
  while (nzdpmctx *el = **cell) {
    **cell = el->next_nzdpmctx;
    // An element of an unknown method is freed without its keys.
    nzerror st = nzdplfree_element(ctx, &el);
    if (st == NZERROR_METHOD_NOT_FOUND) st = nzumfree(ctx, reinterpret_cast<void **>(&el));
    if (first == NZERROR_OK) first = st;
  }
  const nzerror st = nzumfree(ctx, reinterpret_cast<void **>(cell));
  // An element's failure takes precedence over the cell's, and neither stops the remaining frees.
  return first != NZERROR_OK ? first : st;
}

}  // extern "C"
