// Finding values by path in name-value lists. A name-value list is a list
// whose first element is a text, its name, and whose later list elements
// are name-value lists themselves, as (A=(B=1)(C=(D=2))); the path "A/C/D"
// names the list (D=2).
#include <string.h>
#include <strings.h>

#include "network/common/paramscan/param_scan_internal.h"

namespace {

// The name of a list: its first element when that is a text.
const nlpuval *name_of(const nlpuval *list) {
  if (list == nullptr || list->type_nlpuval != NLPU_LIST) return nullptr;
  const nlpucel *first = list->head_nlpuval.cells;
  if (first == nullptr || first->val_nlpucel == nullptr ||
      first->val_nlpucel->type_nlpuval != NLPU_TEXT)
    return nullptr;
  return first->val_nlpucel;
}

// nlpuascp: whether a value is a name-value list, all the way down.
bool is_nvlist(const nlpuval *list, int32_t depth) {
  if (depth > NLPU_MAXNEST || name_of(list) == nullptr) return false;
  for (const nlpucel *c = list->head_nlpuval.cells->next_nlpucel; c != nullptr;
       c = c->next_nlpucel) {
    const nlpuval *v = c->val_nlpucel;
    if (v != nullptr && v->type_nlpuval == NLPU_LIST && !is_nvlist(v, depth + 1)) return false;
  }
  return true;
}

bool same_name(const nlpuval *name, const char *comp, size_t len) {
  return name != nullptr && static_cast<size_t>(name->len_nlpuval) == len &&
         strncasecmp(name->head_nlpuval.text, comp, len) == 0;
}

// nlpubfs: walks the path below list, whose own name matched already.
nlpuval *search(nlpuval *list, const char *rest) {
  while (rest != nullptr) {
    const char *slash = strchr(rest, '/');
    const size_t len = slash != nullptr ? static_cast<size_t>(slash - rest) : strlen(rest);
    nlpuval *found = nullptr;
    for (nlpucel *c = list->head_nlpuval.cells->next_nlpucel; c != nullptr; c = c->next_nlpucel) {
      nlpuval *v = c->val_nlpucel;
      if (v != nullptr && v->type_nlpuval == NLPU_LIST && same_name(name_of(v), rest, len)) {
        found = v;
        break;
      }
    }
    if (found == nullptr) return nullptr;
    if (slash == nullptr) return found;
    list = found;
    rest = slash + 1;
  }
  return nullptr;
}

int32_t find(nlstdgd *gd, nlpuval *nvlist, const char *path, int32_t pathflag, nlpuval **out) {
  if (!nlpuvalid(nvlist)) return nlpufail(gd, NLPU_ERR_INVALID);
  if (pathflag != 0 && (path == nullptr || *path == '\0')) return nlpufail(gd, NLPU_ERR_PATHFLAG);
  if (!is_nvlist(nvlist, 0)) return nlpufail(gd, NLPU_ERR_NOTNV);
  if (pathflag == 0 || path == nullptr) {
    *out = nvlist;
    return 0;
  }
  const char *slash = strchr(path, '/');
  const size_t len = slash != nullptr ? static_cast<size_t>(slash - path) : strlen(path);
  nlpuval *found = nullptr;
  if (same_name(name_of(nvlist), path, len)) found = slash == nullptr ? nvlist : search(nvlist, slash + 1);
  if (found == nullptr) return nlpufail(gd, NLPU_ERR_NOPATH);
  *out = found;
  return 0;
}

}  // namespace

extern "C" {

int32_t nlpufvp(nlstdgd *gd, nlpuval *nvlist, const char *path, int32_t pathflag, nlpuval **out) {
  nlpuval *found = nullptr;
  const int32_t rc = find(gd, nvlist, path, pathflag, &found);
  if (rc == 0 && out != nullptr) *out = found;
  return rc;
}

int32_t nlpuivp(nlstdgd *gd, nlpuval *nvlist, const char *path, int32_t pathflag, nlpuval *val) {
  nlpuval *found = nullptr;
  const int32_t rc = find(gd, nvlist, path, pathflag, &found);
  if (rc != 0) return rc;
  return nlpuapp(gd, val, found);
}

int32_t nlpudvp(nlstdgd *gd, nlpuval *nvlist, const char *path, int32_t pathflag) {
  nlpuval *found = nullptr;
  const int32_t rc = find(gd, nvlist, path, pathflag, &found);
  if (rc != 0) return rc;
  found->marker_nlpuval = 0;
  return 0;
}

}  // extern "C"
