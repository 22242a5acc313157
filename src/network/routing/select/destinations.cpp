// The destination communities: the communities of the descriptor's
// addresses that lie outside the client's own and have not been tried,
// sent to a connection manager or navigator as (DCNMES=(COMMUNITY=c)...).
// An address without community is used directly instead.
#include "network/routing/select/select_internal.h"

namespace {

// (DCNMES=(COMMUNITY=name)), or null.
nlnvb *destinations_of(const char *name, uint32_t len) {
  nlnvb *dest = nri_parse("(DCNMES=(COMMUNITY=x))");
  nlnvb *community = nri_find(dest, "DCNMES/COMMUNITY");
  if (community == nullptr || nlnvuva(community, name, len) != 0) nri_free(&dest);
  return dest;
}

// Takes an address without community into the skeleton.
int32_t take_direct(nlnvb *address, nlnvb *skeleton, nsres *res) {
  if (nri_put(skeleton, address) != 0) return nri_fail(res, NRIE_NVFAIL);
  nlnvdeb(address);
  return NRI_DIRECT;
}

}  // namespace

extern "C" int32_t nridst(nlstdgd *gbl, nlnvb *tree, nlnvb *failover, nlnvb **dest,
                          nlnvb *skeleton, nsres *res) {
  *dest = nullptr;
  nlnvb *fc = nri_find(failover, "FADRL/FC");
  const char *name = nullptr;
  uint32_t len = 0;

  nlnvb *single = nri_find(tree, "DESCRIPTION/ADDRESS");
  if (single != nullptr) {
    if (!nri_community(single, &name, &len)) return take_direct(single, skeleton, res);
    if (nri_tried(fc, name, len)) return nri_fail(res, NRIE_NOADDR);
    *dest = destinations_of(name, len);
    return *dest != nullptr ? 0 : nri_fail(res, NRIE_NVFAIL);
  }

  nlnvb *list = nri_find(tree, "DESCRIPTION/ADDRESS_LIST");
  if (list == nullptr) return nri_fail(res, NRIE_BADDESC);
  uint32_t count = 0;
  nlnvb *first = nullptr;
  if (nlnvisa(list) == 0 || nlnvnnv(list, &count) != 0 || count == 0 ||
      nlnvgin(list, 1, &first) != 0)
    return nri_fail(res, NRIE_NOADDR);  // every address used up
  if (!nri_community(first, &name, &len)) {
    nricd *rec = gbl != nullptr ? static_cast<nricd *>(gbl->nlsgdnr) : nullptr;
    if (rec != nullptr) rec->nricdpii += 1;
    return take_direct(first, skeleton, res);
  }
  for (uint32_t i = count; i >= 1; --i) {
    nlnvb *address = nullptr;
    if (nlnvgin(list, i, &address) != 0 || !nri_community(address, &name, &len)) {
      nri_free(dest);
      return nri_fail(res, NRIE_NOCOMMUNITY);
    }
    if (nri_tried(fc, name, len)) continue;
    if (*dest == nullptr) {
      *dest = destinations_of(name, len);
      if (*dest == nullptr) return nri_fail(res, NRIE_NVFAIL);
    } else if (nri_put(*dest, nri_find(address, "ADDRESS/COMMUNITY")) != 0) {
      nri_free(dest);
      return nri_fail(res, NRIE_NVFAIL);
    }
  }
  return *dest != nullptr ? 0 : nri_fail(res, NRIE_NOADDR);
}
