// Name-value helpers of the routing layer.
#include <string.h>
#include <strings.h>

#include "network/routing/common/routing_nv.h"

extern "C" {

// A null argument, a missing node and any other lookup failure all come back as null; the detail
// in se is dropped.
nlnvb *nri_find(nlnvb *node, const char *path) {
  if (node == nullptr || path == nullptr) return nullptr;
  nlnvb *found = nullptr;
  nlnvse se{};
  if (nlnvfbp(node, path, static_cast<uint32_t>(strlen(path)), &found, &se) != 0) return nullptr;
  return found;
}

int32_t nri_same(const char *a, size_t alen, const char *b, size_t blen) {
  // Lengths are compared first, so strncasecmp stays within both counted texts and neither needs a
  // NUL. Two non-null texts of length 0 are equal.
  return a != nullptr && b != nullptr && alen == blen && strncasecmp(a, b, alen) == 0;
}

nlnvb *nri_named(nlnvb *list, uint32_t index, const char *name, size_t len) {
  nlnvb *element = nullptr;
  const char *text = nullptr;
  uint32_t tlen = 0;
  // The tests run left to right: nlnvgtn needs the element that nlnvgin has just set.
  if (list == nullptr || nlnvisa(list) == 0 || nlnvgin(list, index, &element) != 0 ||
      nlnvgtn(element, &text, &tlen) != 0 || !nri_same(text, tlen, name, len))
    return nullptr;
  return element;
}

nlnvb *nri_child(nlnvb *list, const char *name, size_t len) {
  uint32_t count = 0;
  if (list == nullptr || nlnvisa(list) == 0 || nlnvnnv(list, &count) != 0) return nullptr;
  for (uint32_t i = 1; i <= count; ++i) {
    // Null here means only that this element did not match, so the search goes on.
    nlnvb *element = nri_named(list, i, name, len);
    if (element != nullptr) return element;
  }
  return nullptr;
}

int32_t nri_atom(nlnvb *node, const char *path, const char **text, uint32_t *len) {
  nlnvb *found = nri_find(node, path);
  if (found == nullptr || nlnvgta(found, text, len) != 0) return -1;
  return 0;
}

uint32_t nri_put(nlnvb *target, nlnvb *node) {
  if (target == nullptr || node == nullptr) return NLNVE_BADARG;
  nlnvb *copy = nullptr;
  uint32_t rc = nlnvcpb(node, &copy);
  if (rc != 0) return rc;
  // The two calls take their arguments in opposite order. On success the copy belongs to the
  // target, so it is destroyed only on failure.
  rc = nlnvisa(target) == 0 ? nlnvuvb(target, copy) : nlnvibb(copy, target);
  if (rc != 0) nlnvdeb(copy);
  return rc;
}

uint32_t nri_put_entry(nlnvb *target, const char *name, size_t len) {
  if (target == nullptr || name == nullptr || len == 0) return NLNVE_BADARG;
  static const char kEmpty[] = "(E=)";
  nlnvb *entry = nullptr;
  nlnvse se{};
  uint32_t rc = nlnvcrb(kEmpty, sizeof kEmpty - 1, &entry, &se);
  if (rc != 0) return rc;
  // The entry is parsed from a fixed text under a placeholder name and then renamed, so the
  // caller's name is not part of the parsed text.
  rc = nlnvunm(entry, name, static_cast<uint32_t>(len));
  if (rc == 0) rc = nlnvisa(target) == 0 ? nlnvuvb(target, entry) : nlnvibb(entry, target);
  if (rc != 0) nlnvdeb(entry);
  return rc;
}

nlnvb *nri_parse(const char *text) {
  nlnvb *tree = nullptr;
  nlnvse se{};
  if (text == nullptr || nlnvcrb(text, static_cast<uint32_t>(strlen(text)), &tree, &se) != 0)
    return nullptr;
  return tree;
}

void nri_free(nlnvb **tree) {
  // Because the pointer is nulled below, a second call on the same variable ends here.
  if (tree == nullptr || *tree == nullptr) return;
  nlnvdeb(*tree);
  *tree = nullptr;
}

}  // extern "C"
