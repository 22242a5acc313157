// AUTOMATIC_IPC: a client on the server's own machine reaches it fastest
// through the local IPC transport, so every description of a resolved
// service gets an address list whose first address is the IPC address keyed
// by the qualified service name, followed by its own addresses.
//
// A source-routed description is not rewritten: its addresses are hops to
// be taken in order, and an IPC address in front would replace the first
// hop. It is kept as it is, and the other descriptions of the list are
// rewritten; none is dropped.
#include <stdio.h>
#include <string.h>

#include "network/interface/frontend/frontend_internal.h"

namespace {

uint32_t parse(const char *text, size_t len, nlnvb **tree) {
  nlnvse se{};
  return nlnvcrb(text, static_cast<uint32_t>(len), tree, &se);
}

// Visible element i (from 1) of a list node, or null.
nlnvb *element(nlnvb *list, uint32_t i) {
  nlnvb *e = nullptr;
  return nlnvgin(list, i, &e) == 0 ? e : nullptr;
}

// Appends a copy of each child of list to target, in order.
uint32_t append_children(nlnvb *list, nlnvb *target) {
  uint32_t count = 0;
  uint32_t rc = nlnvnnv(list, &count);
  for (uint32_t i = 1; rc == 0 && i <= count; ++i) rc = nlnvibb(element(list, i), target);
  return rc;
}

// Rewrites one description (the tree takes the new root in *desc).
int32_t rewrite_description(nlnvb **desc, const char *key) {
  uint32_t rc = 0;
  nlnvse se{};
  if (!nif_named(*desc, "DESCRIPTION")) {
    nlnvb *wrap = nullptr;
    static const char w[] = "(DESCRIPTION=(TMP=))";
    if ((rc = parse(w, sizeof w - 1, &wrap)) != 0) return static_cast<int32_t>(rc);
    if ((rc = nlnvibb(*desc, wrap)) != 0) {
      nlnvdeb(wrap);
      return static_cast<int32_t>(rc);
    }
    *desc = wrap;
    nlnvdbp(wrap, "DESCRIPTION/TMP", 15, &se);
  }
  nlnvb *d = *desc;
  // The new list: the IPC address, then the description's own addresses in
  // order (every ADDRESS, and the elements of every ADDRESS_LIST).
  char text[128 + NIQNAME_QNAME];
  int w = snprintf(text, sizeof text, "(ADDRESS_LIST=(ADDRESS=(PROTOCOL=ipc)(KEY=%s)))", key);
  if (w < 0 || static_cast<size_t>(w) >= sizeof text) return NIF_TOOLONG;
  nlnvb *list = nullptr;
  if ((rc = parse(text, static_cast<size_t>(w), &list)) != 0) return static_cast<int32_t>(rc);
  uint32_t count = 0, found = 0;
  if (nlnvisa(d) == 0) rc = NLNVE_NOPATH;  // a description without elements
  else rc = nlnvnnv(d, &count);
  for (uint32_t i = 1; rc == 0 && i <= count; ++i) {
    nlnvb *e = element(d, i);
    if (nif_named(e, "ADDRESS")) {
      ++found;
      rc = nlnvibb(e, list);
    } else if (nif_named(e, "ADDRESS_LIST")) {
      ++found;
      rc = nlnvisa(e) == 0 ? static_cast<uint32_t>(NIF_NONAME) : append_children(e, list);
    }
  }
  if (rc == 0 && found == 0) rc = NLNVE_NOPATH;
  if (rc != 0) {
    nlnvdeb(list);
    return static_cast<int32_t>(rc);
  }
  // A description of addresses only gets an empty CONNECT_DATA for the
  // completion to fill; then the old addresses go.
  if (found == count) {
    static const char cd[] = "(CONNECT_DATA=)";
    nlnvb *c = nullptr;
    if ((rc = parse(cd, sizeof cd - 1, &c)) == 0 && (rc = nlnvibb(c, d)) != 0) nlnvdeb(c);
    if (rc != 0) {
      nlnvdeb(list);
      return static_cast<int32_t>(rc);
    }
  }
  for (uint32_t i = count; i >= 1; --i) {
    nlnvb *e = element(d, i);
    if (nif_named(e, "ADDRESS") || nif_named(e, "ADDRESS_LIST")) nlnvdeb(e);
  }
  rc = nlnvibb(list, d);
  if (rc != 0) nlnvdeb(list);
  return static_cast<int32_t>(rc);
}

bool source_routed(nlnvb *desc) {
  nlnvb *sr = nullptr;
  nlnvse se{};
  return nlnvfbp(desc, "DESCRIPTION/SOURCE_ROUTE", 24, &sr, &se) == 0;
}

}  // namespace

namespace {

int32_t auto_ipc(nlnvb **tree, const char *qname, size_t qlen) {
  char key[NIQNAME_QNAME + 1];
  if (qlen > NIQNAME_QNAME) return NIF_TOOLONG;
  memcpy(key, qname, qlen);
  key[qlen] = '\0';
  if (!nif_named(*tree, "DESCRIPTION_LIST")) return rewrite_description(tree, key);

  nlnvb *old = *tree;
  if (nlnvisa(old) == 0) return NIF_NONAME;  // a list given as a plain value
  nlnvb *fresh = nullptr;
  static const char l[] = "(DESCRIPTION_LIST=(TMP=))";
  uint32_t rc = parse(l, sizeof l - 1, &fresh);
  if (rc != 0) return static_cast<int32_t>(rc);
  uint32_t count = 0;
  rc = nlnvnnv(old, &count);
  // Last to first: the rebuilt list holds the descriptions in reverse order.
  for (uint32_t i = count; rc == 0 && i >= 1; --i) {
    nlnvb *copy = nullptr;
    rc = nlnvcpb(element(old, i), &copy);
    if (rc != 0) break;
    if (!source_routed(copy)) {
      int32_t r = rewrite_description(&copy, key);
      if (r != 0) {
        nlnvdeb(copy);
        nlnvdeb(fresh);
        return r;
      }
    }
    rc = nlnvibb(copy, fresh);
    if (rc != 0) nlnvdeb(copy);
  }
  nlnvse se{};
  if (rc == 0) rc = nlnvdbp(fresh, "DESCRIPTION_LIST/TMP", 20, &se);
  if (rc != 0) {
    nlnvdeb(fresh);
    return static_cast<int32_t>(rc);
  }
  nlnvdeb(old);
  *tree = fresh;
  return 0;
}

}  // namespace

int32_t niqnam_auto_ipc(nlnvb **tree, const char *qname, size_t qlen) {
  const int32_t rc = auto_ipc(tree, qname, qlen);
  return rc >= 300 && rc < 400 ? nif_map_nv(static_cast<uint32_t>(rc), 0) : rc;
}
