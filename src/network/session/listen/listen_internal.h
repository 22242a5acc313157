// What the calls that take a caller handle on the listening side share:
// refusing a bad global handle, filling the handle's global part and
// clearing its native-service parameters before a new connection is made
// on it.
#ifndef MORVEX_NETWORK_SESSION_LISTEN_INTERNAL_H
#define MORVEX_NETWORK_SESSION_LISTEN_INTERNAL_H

#include <string.h>

#include "network/session/global/session.h"

// A global handle missing or not initialized refuses the call: the result
// then holds op and NSE_BADGLOBAL alone. True when refused.
inline bool nsbadgbu(const nsgbu *gbu, nsres *res, int32_t op) {
  if (gbu != nullptr && gbu->nsgbumgc == NS_MAGIC) return false;
  memset(res, 0, sizeof *res);
  res->nsresop = op;
  res->nsresns = NSE_BADGLOBAL;
  return true;
}

inline void nsfillgbd(nscxd *cxd, nsgbu *gbu) {
  cxd->nscxdgbd.nsgbdgbh = gbu;
  cxd->nscxdgbd.nsgbdnpd = gbu->nsgbunpd;
  cxd->nscxdgbd.nsgbdepe = gbu->nsgbunpd != nullptr ? gbu->nsgbunpd->nlsgdnpe : nullptr;
  cxd->nscxdgbd.nsgbdtrc = gbu->nsgbunpd != nullptr ? gbu->nsgbunpd->nlsgdntc : nullptr;
}

// The third parameter survives when the caller asks for native services.
inline void nsclearna(nscxd *cxd, const nsinf *info) {
  void *keep = cxd->nscxdnap[2];
  memset(cxd->nscxdnap, 0, sizeof cxd->nscxdnap);
  cxd->nscxdnaf = 0;
  if (info != nullptr && (info->nainf_nsinf.naflags_nsnainf & 0x03) != 0) cxd->nscxdnap[2] = keep;
}

#endif  // MORVEX_NETWORK_SESSION_LISTEN_INTERNAL_H
