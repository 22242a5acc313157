// Finding bindings by a slash path, and the operations built on it. A path
// names the start node first (ADDRESS/PROTOCOL looks for PROTOCOL in the
// list of the node named ADDRESS); each component is matched ignoring case
// against the visible elements in order, the first match winning. A quoted
// component is compared without its quotes.
#include "core/utils/small_utils.h"
#include "network/common/nvtree/nvtree_internal.h"

namespace {

// Records the detail of a failure and where it happened.
uint32_t nlnvpfail(nlnvse* se, uint32_t code, uint32_t pos) {
  se->nlnvsecode = static_cast<int32_t>(code);
  se->nlnvseposn = pos;
  return code;
}

bool nlnvnmeq(const nlnvb* node, const char* name, uint32_t length) {
  return (node->nlnvbflg & NLNVBFHIDDEN) == 0 && node->nlnvbnme.nlnvstsize == length &&
         lcmlcomp(node->nlnvbnme.nlnvstname, name, length) == 0;
}

// Matches the components of the path from *pos on; the first is compared
// with node only, each later one with the elements of the list the one
// before it matched.
uint32_t nlnvppl(nlnvb* node, const char* path, uint32_t length, uint32_t* pos, nlnvb** found,
                 nlnvse* se) {
  nlnvb* candidates = node;
  bool first = true;
  for (;;) {
    nlnvgs comp;
    const uint32_t rc = nlnvgst(path, length, pos, NLNVGST_PATH, &comp);
    if (rc != 0) return nlnvpfail(se, rc, *pos);
    const char* name = path + comp.start;
    nlnvb* match = nullptr;
    if (first) {
      if (nlnvnmeq(node, name, comp.length)) match = node;
    } else {
      for (nlnvb* e = candidates; e != nullptr && match == nullptr; e = e->nlnvblstp) {
        if (nlnvnmeq(e, name, comp.length)) match = e;
      }
    }
    if (match == nullptr) return NLNVE_NOPATH;
    if (!nlnvskip(path, length, pos) || path[*pos] == '\0') {
      *found = match;
      return 0;
    }
    if (path[*pos] != '/') return nlnvpfail(se, NLNVE_SLASH, *pos);
    if (match->nlnvbflg & NLNVBFATOM) return NLNVE_NOPATH;
    ++*pos;
    candidates = match->nlnvb_u.nlnvbbndp;
    first = false;
  }
}

// Searches the whole path: an empty one (or one that begins with a NUL)
// names node itself; only blanks, or a NUL and what follows it, may come
// after the last component.
uint32_t nlnvpps(nlnvb* node, const char* path, uint32_t length, nlnvb** found, nlnvse* se) {
  uint32_t pos = 0;
  if (!nlnvskip(path, length, &pos) || path[pos] == '\0') {
    *found = node;
    return 0;
  }
  const uint32_t rc = nlnvppl(node, path, length, &pos, found, se);
  if (rc != 0) return rc;
  if (nlnvskip(path, length, &pos) && path[pos] != '\0') {
    *found = nullptr;
    return nlnvpfail(se, NLNVE_LEFTOVER, pos);
  }
  return 0;
}

}  // namespace

extern "C" uint32_t nlnvfbp(nlnvb* node, const char* path, uint32_t pathlen, nlnvb** found,
                            nlnvse* se) {
  if (found == nullptr || se == nullptr || (pathlen != 0 && path == nullptr)) return NLNVE_BADARG;
  *found = nullptr;
  if (!nlnvvalid(node)) return NLNVE_INVALID;
  se->nlnvsecode = 0;
  se->nlnvseposn = 0;
  const uint32_t rc = nlnvpps(node, path, pathlen, found, se);
  return rc >= NLNVE_EOT && rc <= NLNVE_SLASH ? NLNVE_BADPATH : rc;
}

extern "C" uint32_t nlnvgap(nlnvb* node, const char* path, uint32_t pathlen, const char** text,
                            uint32_t* length, nlnvse* se) {
  nlnvb* found;
  const uint32_t rc = nlnvfbp(node, path, pathlen, &found, se);
  if (rc != 0) return rc;
  return nlnvgta(found, text, length);
}

extern "C" uint32_t nlnvdbp(nlnvb* node, const char* path, uint32_t pathlen, nlnvse* se) {
  nlnvb* found;
  const uint32_t rc = nlnvfbp(node, path, pathlen, &found, se);
  if (rc != 0) return rc;
  return nlnvdeb(found);
}

extern "C" uint32_t nlnvibp(nlnvb* node, const char* path, uint32_t pathlen, const char* text,
                            uint32_t textlen, nlnvse* se) {
  nlnvb* target;
  uint32_t rc = nlnvfbp(node, path, pathlen, &target, se);
  if (rc != 0) return rc;
  nlnvb* item;
  rc = nlnvcrb(text, textlen, &item, se);
  if (rc != 0) return rc;
  rc = nlnvibb(item, target);
  if (rc != 0) nlnvkil(item, 0);
  return rc;
}

extern "C" uint32_t nlnvcbp(const char* const* paths, const char* name, uint32_t namelen,
                            nlnvb** root) {
  if (root == nullptr || name == nullptr || namelen == 0) return NLNVE_BADARG;
  if (!nlnvvalid(*root)) return NLNVE_INVALID;
  nlnvse se;
  nlnvb* found = nullptr;
  uint32_t rc = NLNVE_NOPATH;
  if (paths == nullptr) {
    rc = nlnvfbp(*root, name, namelen, &found, &se);
  } else {
    for (const char* const* p = paths; *p != nullptr && found == nullptr; ++p) {
      uint32_t len = 0;
      while ((*p)[len] != '\0') ++len;
      if (nlnvfbp(*root, *p, len, &found, &se) != 0) found = nullptr;
    }
    if (found != nullptr) rc = 0;
  }
  if (rc != 0) return rc;
  nlnvb* copy;
  rc = nlnvcpb(found, &copy);
  if (rc != 0) return rc;
  nlnvdeb(*root);
  *root = copy;
  // Compared over the given length, as far as the stored name reaches.
  if (copy->nlnvbnme.nlnvstsize < namelen ||
      lcmlcomp(copy->nlnvbnme.nlnvstname, name, namelen) != 0) {
    return nlnvunm(copy, name, namelen);
  }
  return 0;
}
