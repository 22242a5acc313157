// Route requests before the session call exists: with navigators
// configured, none can be reached (12217); without, there is nobody to ask
// (12211). No navigator connection is opened, so there is none to close.
#include "network/routing/common/routing_errors.h"
#include "network/routing/navigator/navigator.h"

extern "C" {

int32_t nrigrt(nlstdgd *gbl, nsgbu *, nsres *res, uint32_t, nlnvb *, nlnvb *, nlnvb *, nlnvb *,
               nlnvb *, nlnvb **reply) {
  if (reply != nullptr) *reply = nullptr;
  nricd *rec = gbl != nullptr ? static_cast<nricd *>(gbl->nlsgdnr) : nullptr;
  if (res != nullptr) res->nsresns = 0;
  if (rec == nullptr || rec->nricdpnv == nullptr) return NRIE_NONAVIGATOR;
  return NRIE_NAVFAIL;
}

int32_t nricpgi(nlstdgd *, nricd *, nlnvb *, nlnvb *, nlnvb *, nsres *res) {
  if (res != nullptr) res->nsresnr = NRIE_GWAYINFO;
  return -1;
}

int32_t nricfg(nlstdgd *, nricd *, nlnvb *, nsres *res) {
  if (res != nullptr) res->nsresnr = NRIE_NOFAILOVER;
  return -1;
}

void nri_navigator_close(nlstdgd *, nricd *rec) {
  if (rec != nullptr) rec->nricdnca = 0;
}

}  // extern "C"
