// The user-name question of the session security interface. Both of its
// sources, the native-service context and the transport's vouching for the
// peer, come with the native services; until then the question is answered
// "not available" (12534), which the caller reports without recording.
#include "network/session/global/session_internal.h"
#include "network/session/security/session_security.h"

extern "C" {

int32_t nszgetuser(nscxd *cxd, nszshared *, nszbuf *name, int32_t *source) {
  if (source != nullptr) *source = 0;
  if (name != nullptr) name->nszbuflen = 0;
  if (cxd != nullptr) {
    cxd->nscxdres = nsres{};
    cxd->nscxdres.nsresop = 93;
  }
  nttrc(cxd != nullptr ? nsgbdgd(&cxd->nscxdgbd) : nullptr, NSFN_GETUSER, 6,
        "returning no username\n");
  return NSE_UNSUPPORTED;
}

}  // extern "C"
