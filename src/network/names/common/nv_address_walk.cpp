// The walker over the addresses of a name-value tree: a single ADDRESS is
// handed over whole, an ADDRESS_LIST child by child.
#include <string.h>

#include "network/common/errors/error_stack.h"
#include "network/names/common/names_errors.h"
#include "network/names/common/names_params.h"

namespace {

// The length test comes first, so strncasecmp only sees names of equal length and a mere prefix
// such as ADDRESS of ADDRESS_LIST does not match.
bool same_name(const char *a, uint32_t la, const char *b, size_t lb) {
  return la == lb && strncasecmp(a, b, lb) == 0;
}

}  // namespace

// The node found by path only decides which form the tree has; the callback receives the tree
// itself or its children.
extern "C" int32_t nngmnvi_nv_iterate(nncpctx *ctx, nlnvb *tree, const char *list, size_t n1,
                                      const char *item, size_t n2, uint32_t maximum,
                                      nngmnvcb callback, void *arg, int32_t message) {
  if (tree == nullptr) return 0;
  if (n1 == 0 && list != nullptr) n1 = strlen(list);
  if (n2 == 0 && item != nullptr) n2 = strlen(item);
  static const char kAddr[] = "DESCRIPTION/ADDRESS";
  static const char kList[] = "DESCRIPTION/ADDRESS_LIST";
  nlnvb *node = nullptr;
  nlnvse se{};
  // A non-zero result means the path was not found, so ADDRESS wins over ADDRESS_LIST and the bare
  // tree comes last.
  if (nlnvfbp(tree, kAddr, sizeof kAddr - 1, &node, &se) != 0 &&
      nlnvfbp(tree, kList, sizeof kList - 1, &node, &se) != 0)
    node = tree;
  const char *name = nullptr;
  uint32_t nlen = 0;
  if (nlnvgtn(node, &name, &nlen) != 0 || name == nullptr || nlen == 0) return 0;

  if (item != nullptr && same_name(name, nlen, item, n2)) {
    callback(ctx, arg, 1, tree);
    return 1;
  }
  if (list == nullptr || !same_name(name, nlen, list, n1)) return 0;
  uint32_t count = 0;
  if (nlnvnnv(tree, &count) != 0 || count == 0) return 0;
  // The message is written before count is lowered, so it carries the real number: with 5 children
  // and a maximum of 3 it reports 5 and 3, then children 1 to 3 are walked.
  if (maximum != 0 && maximum < count) {
    nlstdgd *gbl = ctx != nullptr ? ctx->gbl_nncpctx : nullptr;
    if (gbl != nullptr && gbl->nlsgdnls != nullptr && message != 0)
      nlershow(gbl, NNC_FACILITY, 0, NLERSHOW_ENDLINE, message, count, maximum);
    count = maximum;
  }
  for (uint32_t i = 1; i <= count; i++) {
    nlnvb *child = nullptr;
    // A failure here gives 0 even though the callback has already run for earlier children.
    if (nlnvgin(tree, i, &child) != 0) return 0;
    callback(ctx, arg, i, child);
  }
  return 1;
}
