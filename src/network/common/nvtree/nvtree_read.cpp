// Reading bindings: name, atom, the visible elements of a list, and whether
// a name occurs in a subtree. An atom binding counts as a list of one
// element that is the binding itself. Hidden elements are never seen.
#include "core/utils/small_utils.h"
#include "network/common/nvtree/nvtree_internal.h"

extern "C" int nlnvvalid(const nlnvb* node) {
  return node != nullptr && node->nlnvbmagic == NLNVBMAGIC &&
         (node->nlnvbflg & NLNVBFHIDDEN) == 0;
}

extern "C" uint32_t nlnvgta(nlnvb* node, const char** text, uint32_t* length) {
  if (text == nullptr || length == nullptr) return NLNVE_BADARG;
  if (!nlnvvalid(node)) return NLNVE_INVALID;
  if ((node->nlnvbflg & NLNVBFATOM) == 0) return NLNVE_NOTATOM;
  *text = node->nlnvb_u.nlnvbatom.nlnvstname;
  *length = node->nlnvb_u.nlnvbatom.nlnvstsize;
  return 0;
}

extern "C" uint32_t nlnvgtn(nlnvb* node, const char** name, uint32_t* length) {
  if (name == nullptr || length == nullptr) return NLNVE_BADARG;
  if (!nlnvvalid(node)) return NLNVE_INVALID;
  *name = node->nlnvbnme.nlnvstname;
  *length = node->nlnvbnme.nlnvstsize;
  return 0;
}

extern "C" uint32_t nlnvisa(nlnvb* node) {
  if (!nlnvvalid(node)) return NLNVE_INVALID;
  return (node->nlnvbflg & NLNVBFATOM) ? 0 : NLNVE_NOTATOM;
}

extern "C" uint32_t nlnvnnv(nlnvb* node, uint32_t* count) {
  if (count == nullptr) return NLNVE_BADARG;
  *count = 0;
  if (!nlnvvalid(node)) return NLNVE_INVALID;
  if (node->nlnvbflg & NLNVBFATOM) {
    *count = 1;
    return 0;
  }
  uint32_t n = 0;
  for (const nlnvb* e = node->nlnvb_u.nlnvbbndp; e != nullptr; e = e->nlnvblstp) {
    if ((e->nlnvbflg & NLNVBFHIDDEN) == 0) ++n;
  }
  *count = n;
  return n == 0 ? NLNVE_NOTFOUND : 0;
}

extern "C" uint32_t nlnvgin(nlnvb* node, uint32_t index, nlnvb** element) {
  if (element == nullptr) return NLNVE_BADARG;
  *element = nullptr;
  if (index < 1) return NLNVE_INDEX;
  if (!nlnvvalid(node)) return NLNVE_INVALID;
  if (node->nlnvbflg & NLNVBFATOM) {
    if (index != 1) return NLNVE_INDEX;
    *element = node;
    return 0;
  }
  uint32_t seen = 0;
  for (nlnvb* e = node->nlnvb_u.nlnvbbndp; e != nullptr; e = e->nlnvblstp) {
    if ((e->nlnvbflg & NLNVBFHIDDEN) != 0) continue;
    if (++seen == index) {
      *element = e;
      return 0;
    }
  }
  return seen == 0 ? NLNVE_NOTFOUND : NLNVE_INDEX;
}

namespace {

// 1 when node or a visible binding below it bears the name.
bool nlnvlk1(const nlnvb* node, const char* name, uint32_t length) {
  // The stored name is followed by its NUL; no byte past that is read.
  if (static_cast<uint64_t>(node->nlnvbnme.nlnvstsize) + 1 >= length &&
      lcmlcomp(node->nlnvbnme.nlnvstname, name, length) == 0) {
    return true;
  }
  if (node->nlnvbflg & NLNVBFATOM) return false;
  for (const nlnvb* e = node->nlnvb_u.nlnvbbndp; e != nullptr; e = e->nlnvblstp) {
    if ((e->nlnvbflg & NLNVBFHIDDEN) == 0 && nlnvlk1(e, name, length)) return true;
  }
  return false;
}

}  // namespace

extern "C" uint32_t nlnvlkn(nlnvb* node, const char* name, uint32_t length) {
  if (name == nullptr || length == 0) return NLNVE_BADARG;
  if (!nlnvvalid(node)) return NLNVE_INVALID;
  return nlnvlk1(node, name, length) ? 0 : NLNVE_NOTFOUND;
}
