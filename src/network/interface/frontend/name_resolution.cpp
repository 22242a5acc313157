// Name resolution of the front end: a service name becomes its connect
// descriptor through the naming adapters, and a descriptor (given or
// resolved) is completed with the client's identity. The failover logic
// calls this too, to resolve a backup name.
#include <stdlib.h>
#include <string.h>

#include "network/names/switch/naming_switch.h"
#include "network/interface/frontend/frontend_internal.h"
#include "network/interface/startup/ni_startup.h"

namespace {

constexpr size_t desc_size = 4096;
constexpr int32_t names_buffer_small = 404;

// Copies an unchanged text and a NUL into the output.
int32_t copy_out(const char *text, size_t len, char *out, size_t *outlen) {
  // The terminator needs a byte too, so 4095 characters is the longest text that fits; the length
  // handed back leaves the NUL out.
  if (len + 1 > NIQNAME_OUTSZ) return NIF_TOOLONG;
  memcpy(out, text, len);
  out[len] = '\0';
  *outlen = len;
  return 0;
}

// Asks for the printed size first, so a tree that cannot fit with its NUL becomes NLNVE_SMALL,
// hence NIF_TOOLONG, before out is written.
int32_t print_out(nlnvb *tree, char *out, size_t *outlen) {
  uint32_t len = 0;
  uint32_t rc = nlnvszs(tree, &len);
  if (rc == 0 && static_cast<size_t>(len) + 1 > NIQNAME_OUTSZ) rc = NLNVE_SMALL;
  if (rc == 0) rc = nlnvcrs(tree, out, NIQNAME_OUTSZ, &len);
  if (rc != 0) return nif_map_nv(rc, 0);
  *outlen = len;
  return 0;
}

// Text opening with a parenthesis is taken as a descriptor, anything else goes to the naming
// adapters as a service name; both paths meet at the bottom, where the tree is completed and
// printed. Without GYTCON_CLIENT a given descriptor is copied unparsed, while a resolved one is
// still completed.
int32_t resolve(nlstdgd *gbl, uint32_t flags, const char *name, size_t namelen, char *out,
                size_t *outlen) {
  nlnvb *tree = nullptr;
  nlnvse se{};
  char *desc = nullptr;
  int32_t rc = 0;
  if (name[0] == '(') {
    if (namelen > NIQNAME_OUTSZ - 1) return NIF_TOOLONG;
    if ((flags & GYTCON_CLIENT) == 0) return copy_out(name, namelen, out, outlen);
    uint32_t nv = nlnvcrb(name, static_cast<uint32_t>(namelen), &tree, &se);
    if (nv != 0) return nif_map_nv(nv, se.nlnvsecode);
    nlnvb *hops = nullptr;
    // Finding the element is the failure here; a lookup error lets the descriptor go on.
    if (nlnvfbp(tree, "DESCRIPTION/HO", 14, &hops, &se) == 0) {
      nlnvdeb(tree);
      return NIF_HOPS;
    }
  } else {
    if (namelen > NIQNAME_QNAME - 1) return NIF_TOOLONG;
    char sname[NIQNAME_QNAME + 1];
    memcpy(sname, name, namelen);
    sname[namelen] = '\0';
    size_t slen = namelen, dlen = 0, qlen = 0;
    char qname[NIQNAME_QNAME + 1];
    desc = static_cast<char *>(malloc(desc_size));
    if (desc == nullptr) return NIF_NOMEM;
    rc = nnfsn2a(gbl, sname, NIQNAME_QNAME, &slen, desc, desc_size, &dlen, qname, NIQNAME_QNAME,
                 &qlen);
    nnfsdei(gbl);
    if (rc != 0) {
      free(desc);
      return rc == names_buffer_small ? NIF_TOOLONG : NIF_NONAME;
    }
    // An adapter answer that is no descriptor goes out as it is, without CONNECT_DATA; an empty
    // one yields an empty string and 0.
    if (dlen == 0 || desc[0] != '(') {
      rc = copy_out(desc, dlen, out, outlen);
      free(desc);
      return rc;
    }
    uint32_t nv = nlnvcrb(desc, static_cast<uint32_t>(dlen), &tree, &se);
    free(desc);
    if (nv != 0) return nif_map_nv(nv, se.nlnvsecode);
    if ((flags & GYTCON_CLIENT) != 0 && nif_param_on(gbl, "AUTOMATIC_IPC")) {
      rc = niqnam_auto_ipc(&tree, qname, qlen < NIQNAME_QNAME ? qlen : NIQNAME_QNAME);
      if (rc != 0) {
        nlnvdeb(tree);
        return rc;
      }
    }
  }
  uint32_t nv = niqnam_complete(gbl, &tree);
  // 1 is niqnamcd's own result for a client registration it could not add, not a name-value error,
  // so it is answered before the mapping.
  rc = nv == 0 ? print_out(tree, out, outlen)
       : nv == 1 ? NIF_NONAME
                 : nif_map_nv(nv, 0);
  nlnvdeb(tree);
  return rc;
}

}  // namespace

// A list is rebuilt from completed copies, so *tree keeps the old list until every description has
// succeeded, and the caller can release it after a failure. niqnamcd may replace a root, so each
// copy is completed before it joins the new list.
uint32_t niqnam_complete(nlstdgd *gbl, nlnvb **tree) {
  if (!nif_named(*tree, "DESCRIPTION_LIST")) return static_cast<uint32_t>(niqnamcd(gbl, tree));
  nlnvb *old = *tree;
  if (nlnvisa(old) == 0) return NLNVE_NOTATOM;  // a list given as a plain value cannot be counted
  nlnvb *fresh = nullptr;
  nlnvse se{};
  static const char l[] = "(DESCRIPTION_LIST=(TMP=))";
  uint32_t rc = nlnvcrb(l, sizeof l - 1, &fresh, &se);
  if (rc != 0) return rc;
  uint32_t count = 0;
  rc = nlnvnnv(old, &count);
  for (uint32_t i = 1; rc == 0 && i <= count; ++i) {
    nlnvb *e = nullptr, *copy = nullptr;
    rc = nlnvgin(old, i, &e);
    if (rc == 0) rc = nlnvcpb(e, &copy);
    if (rc != 0) break;
    rc = static_cast<uint32_t>(niqnamcd(gbl, &copy));
    if (rc == 0) rc = nlnvibb(copy, fresh);
    // Only a successful nlnvibb hands copy over to fresh; until then it has to be released here.
    if (rc != 0) nlnvdeb(copy);
  }
  if (rc == 0) rc = nlnvdbp(fresh, "DESCRIPTION_LIST/TMP", 20, &se);
  if (rc != 0) {
    nlnvdeb(fresh);
    return rc;
  }
  nlnvdeb(old);
  *tree = fresh;
  return 0;
}

extern "C" int32_t niqname(nlstdgd *gbl, uint32_t flags, const char *name, size_t namelen,
                           char *out, size_t *outlen, niconi *ci) {
  bool started = false;
  if (gbl == nullptr) {
    int32_t rc = nigini1(&gbl, flags, ci);
    if (rc != 0) return rc;
    started = true;
  }
  int32_t rc = nlu_trace_call(gbl, NIFTR_NIQNAME, [&]() -> int32_t {
    if (outlen == nullptr) return 0;
    *outlen = 0;
    if (name == nullptr || namelen == 0 || out == nullptr) return NIF_NONAME;
    return resolve(gbl, flags, name, namelen, out, outlen);
  });
  // Only a context started above is ended here; one the caller passed in stays open.
  if (started) nigtrm(&gbl, nullptr);
  return rc;
}
