// What the request files share: their trace function ids, the entry and
// exit lines, the adapter result convention and the cached user name.
#ifndef MORVEX_NETWORK_SECURITY_AUTHENTICATION_REQUESTS_INTERNAL_H
#define MORVEX_NETWORK_SECURITY_AUTHENTICATION_REQUESTS_INTERNAL_H

#include <stdint.h>

#include "network/security/authentication/authentication_service.h"

// Function ids of the requests' trace lines (names in the trace
// facility's message file).
enum {
  NAU_FN_GAT = 2530,
  NAU_FN_CTL = 2531,
  NAU_FN_CNV = 2532,
  NAU_FN_GNM = 2533,
  NAU_FN_GENM = 2534,
  NAU_FN_FRL = 2535,
  NAU_FN_RFC = 2536,
  NAU_FN_RCF = 2537,
  NAU_FN_LON = 2538,
  NAU_FN_RPC = 2539,
  NAU_FN_CPV = 2540,
  NAU_FN_SCX = 2541,
  NAU_FN_FCX = 2542,
  NAU_FN_SUI = 2543,
  NAU_FN_SUT = 2544,
};

// Entry line of a request.
void nau_rqentry(nlstdgd *gd, uint32_t fn);
// Failure line (for an error other than 12630) and exit line; returns err.
int32_t nau_rqexit(nlstdgd *gd, uint32_t fn, int32_t err);
// The global a request traces to (none without a context).
inline nlstdgd *nau_gd(const nauctx *ctx) { return ctx != nullptr ? ctx->gd_nauctx : nullptr; }

// An adapter operation's answer as an error number: 1 gives 0, 0 the
// operation's failure number, any other value passes.
inline int32_t nau_result(int32_t rc, int32_t failure) {
  return rc == 1 ? 0 : rc == 0 ? failure : rc;
}

// 1 when a name string holds text.
inline bool nau_filled(const lxstp *s) {
  return s->lxstpsiz > 0 && s->lxstpbeg.lxstpcon != nullptr;
}

// Makes text the cached user name: in the context's user name buffer when
// it fits, else as owned text of its own length. 0 or 12634/12665.
int32_t nau_setuser(nauctx *ctx, const char *text, uint32_t len);

#endif  // MORVEX_NETWORK_SECURITY_AUTHENTICATION_REQUESTS_INTERNAL_H
