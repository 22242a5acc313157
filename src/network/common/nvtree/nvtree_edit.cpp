// Editing trees: appending a binding to a list, replacing a value or a
// name. Every edit that brings bindings into a tree keeps it within
// NLNV_MAX_DEPTH and never lets a tree hold one of its own nodes twice, so
// that later walks over it end and free each node once.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/nvtree/nvtree_internal.h"

namespace {

// The binding whose list holds node, or NULL for a root. A later element
// points back to the element before it, so the walk first goes back to
// the list's first element, which points at the owner.
const nlnvb* nlnvowner(const nlnvb* node) {
  while (node != nullptr && (node->nlnvbflg & NLNVBFFIRST) == 0) node = node->nlnvbparp;
  return node != nullptr ? node->nlnvbparp : nullptr;
}

// 1 when node lies in the subtree of top (top itself included).
bool nlnvwithin(const nlnvb* node, const nlnvb* top) {
  for (; node != nullptr; node = nlnvowner(node)) {
    if (node == top) return true;
  }
  return false;
}

// Discards node's value, atom or list.
void nlnvdrop(nlnvb* node) {
  if (node->nlnvbflg & NLNVBFATOM) {
    free(node->nlnvb_u.nlnvbatom.nlnvstname);
    node->nlnvb_u.nlnvbatom.nlnvstname = nullptr;
    node->nlnvb_u.nlnvbatom.nlnvstsize = 0;
  } else {
    nlnvfrl(node->nlnvb_u.nlnvbbndp);
    node->nlnvb_u.nlnvbbndp = nullptr;
  }
}

// A private NUL-terminated copy of length bytes, or NULL.
char* nlnvdup(const char* bytes, uint32_t length) {
  auto* copy = static_cast<char*>(slalloc(static_cast<size_t>(length) + 1));
  if (copy == nullptr) return nullptr;
  memcpy(copy, bytes, length);
  copy[length] = '\0';
  return copy;
}

// The levels the tallest of first and the elements after it spans.
uint32_t nlnvhgl(const nlnvb* first) {
  uint32_t tallest = 0;
  for (const nlnvb* e = first; e != nullptr; e = e->nlnvblstp) {
    const uint32_t h = nlnvhgt(e);
    if (h > tallest) tallest = h;
  }
  return tallest;
}

}  // namespace

extern "C" uint32_t nlnvlvl(const nlnvb* node) {
  uint32_t level = 1;
  for (const nlnvb* n = nlnvowner(node); n != nullptr; n = nlnvowner(n)) ++level;
  return level;
}

extern "C" uint32_t nlnvhgt(const nlnvb* node) {
  if (node->nlnvbflg & NLNVBFATOM) return 1;
  return nlnvhgl(node->nlnvb_u.nlnvbbndp) + 1;
}

extern "C" nlnvb* nlnvroot(nlnvb* node) {
  while (node != nullptr && node->nlnvbparp != nullptr) node = node->nlnvbparp;
  return node;
}

extern "C" int nlnvib_verify(nlnvb* item, nlnvb* target) {
  // Two subtrees of trees share a node only when one holds the other.
  return nlnvwithin(target, item) || nlnvwithin(item, target);
}

extern "C" uint32_t nlnvibb(nlnvb* item, nlnvb* target) {
  if (!nlnvvalid(item) || !nlnvvalid(target)) return NLNVE_INVALID;
  if (target->nlnvbflg & NLNVBFATOM) return NLNVE_ATOMTARGET;
  nlnvb* add = item;
  if (item->nlnvbparp != nullptr || nlnvib_verify(item, target)) {
    const uint32_t rc = nlnvcpb(item, &add);
    if (rc != 0) return rc;
  }
  if (nlnvlvl(target) + nlnvhgt(add) > NLNV_MAX_DEPTH) {
    if (add != item) nlnvkil(add, 0);
    return NLNVE_PARSE;
  }
  add->nlnvbflg &= static_cast<uint8_t>(~NLNVBFFIRST);
  nlnvb* last = target->nlnvb_u.nlnvbbndp;
  if (last == nullptr) {
    add->nlnvbflg |= NLNVBFFIRST;
    add->nlnvbparp = target;
    target->nlnvb_u.nlnvbbndp = add;
    return 0;
  }
  while (last->nlnvblstp != nullptr) last = last->nlnvblstp;
  last->nlnvblstp = add;
  add->nlnvbparp = last;
  return 0;
}

extern "C" uint32_t nlnvuva(nlnvb* node, const char* text, uint32_t length) {
  if (text == nullptr || length == 0) return NLNVE_BADARG;
  if (!nlnvvalid(node)) return NLNVE_INVALID;
  char* copy = nlnvdup(text, length);
  if (copy == nullptr) return NLNVE_NOMEM;
  nlnvdrop(node);
  node->nlnvb_u.nlnvbatom.nlnvstname = copy;
  node->nlnvb_u.nlnvbatom.nlnvstsize = length;
  node->nlnvbflg |= NLNVBFATOM;
  return 0;
}

extern "C" uint32_t nlnvuvb(nlnvb* node, nlnvb* first) {
  if (!nlnvvalid(node) || !nlnvvalid(first)) return NLNVE_INVALID;
  // An element of node's own tree would be freed with the old value or
  // would make the tree hold itself.
  if (nlnvroot(first) == nlnvroot(node)) return NLNVE_BADARG;
  if (nlnvlvl(node) + nlnvhgl(first) > NLNV_MAX_DEPTH) return NLNVE_PARSE;
  nlnvdrop(node);
  first->nlnvbflg |= NLNVBFFIRST;
  first->nlnvbparp = node;
  node->nlnvb_u.nlnvbbndp = first;
  node->nlnvbflg &= static_cast<uint8_t>(~NLNVBFATOM);
  return 0;
}

extern "C" uint32_t nlnvunm(nlnvb* node, const char* name, uint32_t length) {
  if (name == nullptr || length == 0) return NLNVE_BADARG;
  if (!nlnvvalid(node)) return NLNVE_INVALID;
  char* copy = nlnvdup(name, length);
  if (copy == nullptr) return NLNVE_NOMEM;
  // Readers skip the node while its two name fields disagree.
  const uint8_t flags = node->nlnvbflg;
  node->nlnvbflg |= NLNVBFHIDDEN;
  // An empty name still owns its one-byte text.
  free(node->nlnvbnme.nlnvstname);
  node->nlnvbnme.nlnvstname = copy;
  node->nlnvbnme.nlnvstsize = length;
  node->nlnvbflg = flags;
  return 0;
}
