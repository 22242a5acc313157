// The routing layer's two parameter-file services: reading a file found by
// the network file search, and bringing a parameter's tree into its list
// form so that one element and a list of them are walked alike.
#include <string.h>

#include "network/common/files/file_names.h"
#include "network/routing/common/routing_errors.h"
#include "network/routing/common/routing_nv.h"
#include "network/routing/record/routing_record.h"

extern "C" {

int32_t nruipt(nlstdgd *, nlepe *pe, nlpatab **table, const char *file, size_t len) {
  *table = nullptr;
  nlfn fn;
  memset(&fn, 0, sizeof fn);
  fn.nlfnprod = "network";
  fn.nlfnpsize = 7;
  fn.nlfnsprod = "admin";
  fn.nlfnspsize = 5;
  fn.nlfndname = "/etc";
  fn.nlfndsize = 4;
  fn.nlfnsname = file;
  fn.nlfnssize = static_cast<uint32_t>(len);
  fn.nlfnevname = "QRM_ADMIN";
  fn.nlfnevsize = 9;
  fn.nlfnflag = NLFN_MUSTEXIST;
  nlepe local;
  memset(&local, 0, sizeof local);
  if (pe == nullptr) pe = &local;
  const int32_t rc = nlpains(pe, table, 0, &fn, nullptr, 0, nullptr, nullptr, 0, nullptr);
  if (rc == 0) return 0;
  // A partly read table is not used: a key that was lost could change the route.
  if (*table != nullptr) nlpatrm(nullptr, table);
  return rc == NLPA_ERR_NOFILE ? NRUE_NOFILE : NRUE_BADFILE;
}

int32_t nruscl(nlstdgd *, nlepe *, nlnvb **tree, const char *path, size_t pathlen,
               const char *element, size_t elemlen, const char *wrapper, size_t wraplen) {
  if (tree == nullptr || *tree == nullptr) return -1;
  nlnvb *found = nullptr;
  nlnvse se{};
  if (nlnvfbp(*tree, path, static_cast<uint32_t>(pathlen), &found, &se) == 0) return 0;
  const char *name = nullptr;
  uint32_t namelen = 0;
  if (nlnvgtn(*tree, &name, &namelen) != 0 || !nri_same(name, namelen, element, elemlen))
    return -1;
  nlnvb *list = nullptr;
  if (nlnvcrb(wrapper, static_cast<uint32_t>(wraplen), &list, &se) != 0) return -1;
  nlnvb *copy = nullptr;
  if (nlnvcpb(*tree, &copy) != 0) {
    nlnvdeb(list);
    return -1;
  }
  if (nlnvuvb(list, copy) != 0) {
    nlnvdeb(copy);
    nlnvdeb(list);
    return -1;
  }
  nlnvdeb(*tree);
  *tree = list;
  return 0;
}

}  // extern "C"
