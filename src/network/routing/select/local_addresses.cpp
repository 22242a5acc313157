// Addresses the client reaches without a connection manager: those left
// pending by an earlier step, and those in one of the client's own
// communities. A community used is entered into the failover list's FC so
// that the destination search does not send it to a manager as well.
#include "network/routing/select/select_internal.h"

extern "C" {

int32_t nriglp(nlstdgd *, nricd *rec, nlnvb *skeleton, nsres *res) {
  nlnvb *address = rec != nullptr ? nri_find(rec->nricdpad, "ADDRESS_LIST/ADDRESS") : nullptr;
  if (address == nullptr) return 0;
  if (nri_put(skeleton, address) != 0) return nri_fail(res, NRIE_NVFAIL);
  nlnvdeb(address);
  return 1;
}

int32_t nrimlc(nlstdgd *, nricd *rec, const char *name, size_t len, nlnvb *communities,
               nlnvb *tried, nsres *res) {
  // Without communities of its own the client takes every address as local.
  if (communities == nullptr) return NRI_LOCAL;
  uint32_t count = 0;
  if (nlnvnnv(communities, &count) != 0) return -1;
  const bool tried_list = tried != nullptr && nlnvisa(tried) != 0;
  if (count == 1) {
    nlnvb *one = communities;
    if (nlnvisa(communities) != 0 && nlnvgin(communities, 1, &one) != 0) return -1;
    const char *local = nullptr;
    uint32_t locallen = 0;
    if (nlnvgta(one, &local, &locallen) != 0) return -1;
    if (tried_list && nri_tried(tried, local, locallen)) {
      if (res != nullptr) res->nsresnr = NRIE_NOADDR;
      return NRI_NOTLOCAL;
    }
    return nri_same(name, len, local, locallen) ? NRI_LOCAL : NRI_NOTLOCAL;
  }
  // Several communities: with navigation in use the navigator decides.
  if (rec == nullptr || rec->nricdrlc == 0) return NRI_NOTLOCAL;
  for (uint32_t i = 1; i <= count; ++i) {
    nlnvb *element = nullptr;
    const char *local = nullptr;
    uint32_t locallen = 0;
    if (nlnvgin(communities, i, &element) != 0 || nlnvgta(element, &local, &locallen) != 0)
      return -1;
    if (tried_list && nri_tried(tried, local, locallen)) {
      if (res != nullptr) res->nsresnr = NRIE_NOADDR;
      return NRI_NOTLOCAL;
    }
    if (nri_same(name, len, local, locallen)) return NRI_LOCAL;
  }
  return NRI_NOTLOCAL;
}

int32_t nrigla(nlstdgd *gbl, nricd *rec, nlnvb *tree, nlnvb *target, nlnvb *communities,
               nlnvb *failover, nsres *res) {
  nlnvb *fc = nri_find(failover, "FADRL/FC");
  if (fc == nullptr) return nri_fail(res, NRIE_NVFAIL);

  nlnvb *single = nri_find(tree, "DESCRIPTION/ADDRESS");
  if (single != nullptr) {
    const char *name = nullptr;
    uint32_t len = 0;
    if (!nri_community(single, &name, &len)) return NRI_NOTLOCAL;
    const int32_t rc = nrimlc(gbl, rec, name, len, communities, fc, res);
    if (rc == NRI_NOTLOCAL) return NRI_NOTLOCAL;
    if (rc != NRI_LOCAL) return nri_fail(res, NRIE_NVFAIL);
    if (nri_put(target, single) != 0 || nri_put_entry(fc, name, len) != 0)
      return nri_fail(res, NRIE_NVFAIL);
    nlnvdeb(single);
    return NRI_FOUND;
  }

  nlnvb *list = nri_find(tree, "DESCRIPTION/ADDRESS_LIST");
  if (list == nullptr) return nri_fail(res, NRIE_NVFAIL);
  if (nlnvisa(list) == 0) return nri_fail(res, NRIE_NOADDR);
  // Every address of the list is checked against FC as it was before this
  // walk: a second address in a community just entered is still local.
  nlnvb *tried = nullptr;
  if (nlnvcpb(fc, &tried) != 0) return nri_fail(res, NRIE_NVFAIL);
  int32_t found = 0, rc = 0;
  uint32_t i = 1;
  while (rc == 0 && nlnvisa(list) != 0) {
    uint32_t count = 0;
    nlnvb *address = nullptr;
    if (nlnvnnv(list, &count) != 0 || i > count || nlnvgin(list, i, &address) != 0) break;
    const char *name = nullptr;
    uint32_t len = 0;
    // An address without community ends the walk. The addresses already
    // taken stay taken: the skeleton holds the first of them.
    if (!nri_community(address, &name, &len)) break;
    const int32_t local = nrimlc(gbl, rec, name, len, communities, tried, res);
    if (local == -1) {
      rc = NRIE_NVFAIL;
    } else if (local == NRI_LOCAL) {
      nlnvb *to = found == 0 ? target : rec->nricdpad;
      if (to == nullptr || nri_put(to, address) != 0 || nri_put_entry(fc, name, len) != 0) {
        rc = NRIE_NVFAIL;
      } else {
        ++found;
        nlnvdeb(address);  // the next address moves up to position i
      }
    } else {
      ++i;
    }
  }
  nri_free(&tried);
  if (rc != 0) return nri_fail(res, rc);
  return found != 0 ? NRI_FOUND : NRI_NOTLOCAL;
}

}  // extern "C"
