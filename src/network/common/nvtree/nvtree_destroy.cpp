// Destroying bindings. A node's value goes with it; the elements of a list
// are freed in a loop, so only nesting (which trees keep within
// NLNV_MAX_DEPTH) costs stack. A node destroyed on its own is first
// unlinked, so its list stays well formed: the only element of a list
// leaves its owner an atom with the empty text.
#include <stdlib.h>

#include "core/os/os_alloc.h"
#include "network/common/nvtree/nvtree_internal.h"

namespace {

// Frees what node holds and node itself; node must be alive.
void nlnvfre(nlnvb* node) {
  if ((node->nlnvbflg & NLNVBFHIDDEN) == 0) {
    if (node->nlnvbflg & NLNVBFATOM) {
      free(node->nlnvb_u.nlnvbatom.nlnvstname);
    } else {
      nlnvfrl(node->nlnvb_u.nlnvbbndp);
    }
    free(node->nlnvbnme.nlnvstname);
  }
  node->nlnvbmagic = 0;
  free(node);
}

}  // namespace

extern "C" void nlnvfrl(nlnvb* first) {
  // A node that is not alive ends the walk: it is not ours to follow.
  while (first != nullptr && first->nlnvbmagic == NLNVBMAGIC) {
    nlnvb* next = first->nlnvblstp;
    nlnvfre(first);
    first = next;
  }
}

extern "C" uint32_t nlnvkil(nlnvb* node, int chain) {
  if (node == nullptr || node->nlnvbmagic != NLNVBMAGIC) return 0;
  if (chain) {
    nlnvfrl(node->nlnvblstp);
    nlnvfre(node);
    return 0;
  }
  nlnvb* next = node->nlnvblstp;
  nlnvb* back = node->nlnvbparp;
  if ((node->nlnvbflg & NLNVBFFIRST) && back != nullptr) {
    if (next == nullptr) {
      // The owner's list would be empty: it becomes the empty atom. The
      // text is allocated first so that a failure changes nothing.
      auto* empty = static_cast<char*>(slalloc(1));
      if (empty == nullptr) return NLNVE_NOMEM;
      empty[0] = '\0';
      back->nlnvb_u.nlnvbatom.nlnvstname = empty;
      back->nlnvb_u.nlnvbatom.nlnvstsize = 0;
      back->nlnvbflg |= NLNVBFATOM;
    } else {
      next->nlnvbflg |= NLNVBFFIRST;
      next->nlnvbparp = back;
      back->nlnvb_u.nlnvbbndp = next;
    }
  } else if (back != nullptr) {
    back->nlnvblstp = next;
    if (next != nullptr) next->nlnvbparp = back;
  }
  nlnvfre(node);
  return 0;
}

extern "C" uint32_t nlnvdeb(nlnvb* node) {
  if (node == nullptr || node->nlnvbmagic != NLNVBMAGIC) return NLNVE_INVALID;
  return nlnvkil(node, 0);
}
