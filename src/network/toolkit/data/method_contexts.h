// The data layer's list of method contexts. Every open storage handle works
// through a method (21 the file method, 22 the database method) with a
// context of its own; the list keeps one element per method and data and
// shares it between the handles that use the same method with the same
// data (its use count counts them).
#ifndef MORVEX_NETWORK_TOOLKIT_METHOD_CONTEXTS_H
#define MORVEX_NETWORK_TOOLKIT_METHOD_CONTEXTS_H

#include "network/toolkit/common/toolkit.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NZDP_KEYS 3

// One element of the list.
typedef struct nzdpmctx {
  uint32_t method_nzdpmctx;           // 21 file, 22 database
  uint32_t usecnt_nzdpmctx;           // handles using it; 1 when created
  nzstring keys_nzdpmctx[NZDP_KEYS];  // 21: the directory; 22: the method's three data texts
  void *mctx_nzdpmctx;                // the method's own context (its method fills and frees it)
  struct nzdpmctx *next_nzdpmctx;
  uint32_t mode_nzdpmctx;             // the mode its first storage handle opened it with
} nzdpmctx;

// A new list cell holding no element.
nzerror nzdplinit_list(nzctx *ctx, nzdpmctx ***cell);
// The element of the method for the key texts (one for 21, three for 22),
// shared (use count raised) or appended; 28769 for another method, 28762
// without a list or when the element or its copies cannot be made.
nzerror nzdpgmc_get_method_ctx(nzctx *ctx, uint32_t method, const nzstring *keys, nzdpmctx **out);
// The first element of the method whose keys match; 28761 (and null) when
// none does.
nzerror nzdplfind_element(nzctx *ctx, nzdpmctx **head, nzdpmctx **out, uint32_t method,
                          const nzstring *keys);
// 1 when an element's keys match the key texts for the method (equal length
// and bytes: the first text for 21, all three in order for 22), else 0.
int32_t nzdpmc_match_criteria(nzctx *ctx, uint32_t method, const nzstring *elkeys,
                              const nzstring *keys);
// Appends a new zero-filled element; 28762 without a list.
nzerror nzdpladd_element(nzctx *ctx, nzdpmctx **head, nzdpmctx **out);
// Unlinks and frees an element and nulls the pointer; 28765 without a
// list, 28761 (nothing changed) when the element is not in it.
nzerror nzdpldl_element(nzctx *ctx, nzdpmctx **head, nzdpmctx **element);
// Frees an element's key texts (wiped first: the database method's hold
// its password) and the element; 28769 (nothing freed) for a method other
// than 21 and 22.
nzerror nzdplfree_element(nzctx *ctx, nzdpmctx **element);
// Frees every element and the cell, and nulls the pointer.
nzerror nzdplds_list(nzctx *ctx, nzdpmctx ***cell);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_METHOD_CONTEXTS_H
