// The results of failed attempts: the routing error each session error is
// reported as, and the trace of the result slots once every address failed.
#include "network/routing/common/routing_trace.h"
#include "network/routing/connect/routing_connect.h"
#include "network/routing/select/select_internal.h"
#include "network/session/global/session_errors.h"

namespace {

struct ErrorMap {
  int32_t session;
  int32_t routing;
};

const ErrorMap kErrorMap[] = {
    {NSE_BADADDR, NRIE_BADADDR},       {NSE_NOADAPTER, NRIE_NOADAPTER},
    {NSE_NOSLOT, NRIE_NOSLOT},         {NSE_REFUSED, NRIE_REFUSED},
    {NSE_UNREACH, NRIE_UNREACH},       {NSE_NOBUFS, NRIE_NOBUFS},
    {NSE_ADAPTER_520, NRIE_ADAPTER},   {NSE_ADAPTER_527, NRIE_ADAPTER2},
    {NSE_NOTINIT, NRIE_NOTINIT},
};

}  // namespace

extern "C" {

int32_t nrirme(nlstdgd *, const nsres *res) {
  for (const ErrorMap &m : kErrorMap)
    if (m.session == res->nsresns) return m.routing;
  return NRIE_NOADDR;
}

void nricie(nlstdgd *gbl, nricd *rec, nsres *) {
  nlu_trace_io(gbl, NRFN_CIE, 1);
  for (int32_t slot = rec->nricdrsp - 1; slot >= 0 && slot < NRICD_RESULTS; --slot) {
    const nsres *r = &rec->nricdres[slot];
    nttrc(gbl, NRFN_CIE, NLDT_LEVEL_ERR, "attempt %d: routing %d, session %d, transport %d %d (%.*s)",
          static_cast<int>(slot), r->nsresnr, r->nsresns, r->nsresnt[0], r->nsresnt[1],
          NRICD_NAMELEN, rec->nricdrin[slot]);
  }
  rec->nricdrsp = -1;
  nlu_trace_io(gbl, NRFN_CIE, 0);
}

}  // extern "C"
