// Small name-value services the routing layer uses over and over: finding a
// direct child by name, reading an atom found by a path, and putting a copy
// of a node into a target that may still be an empty atom.
#ifndef MORVEX_NETWORK_ROUTING_NV_H
#define MORVEX_NETWORK_ROUTING_NV_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/nvtree/nvtree.h"

#ifdef __cplusplus
extern "C" {
#endif

// The node a slash path names below node (the first component naming node
// itself), or null. The path is a NUL-terminated text.
nlnvb *nri_find(nlnvb *node, const char *path);
// The index-th visible element of a list (from 1) when its name equals
// name (same length, ignoring case); null otherwise or for an atom.
nlnvb *nri_named(nlnvb *list, uint32_t index, const char *name, size_t len);
// The first visible element of a list whose name equals name (same length,
// ignoring case); null for an atom or when there is none.
nlnvb *nri_child(nlnvb *list, const char *name, size_t len);
// The atom text of the node a path names; 0 with the text, else -1.
int32_t nri_atom(nlnvb *node, const char *path, const char **text, uint32_t *len);
// Whether two counted texts are equal ignoring case.
int32_t nri_same(const char *a, size_t alen, const char *b, size_t blen);
// Puts a copy of node into target: appended when target holds a list, made
// its whole value when target is an atom (an empty list). 0, or the name-
// value code with target unchanged.
uint32_t nri_put(nlnvb *target, nlnvb *node);
// Appends the empty entry (name=) to target as nri_put does.
uint32_t nri_put_entry(nlnvb *target, const char *name, size_t len);
// Parses a NUL-terminated text into a new tree; null on failure.
nlnvb *nri_parse(const char *text);
// Destroys a tree and nulls the pointer; nothing for null.
void nri_free(nlnvb **tree);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_ROUTING_NV_H
