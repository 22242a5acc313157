// Whether a connection can deliver an event: attention needs a transport
// that signals urgent data and, once event signalling is set up, a
// callback to run; the completion of an outgoing call needs a transport
// that can report a finished connect.
#include "network/session/events/session_events.h"

extern "C" int nsevok(nscxd *cxd, int32_t event) {
  nsctx *ctx = cxd != nullptr ? static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]) : nullptr;
  if (ctx == nullptr) return 0;
  if (event == NSEV_ATTENTION) {
    if ((ctx->nsctxnti.nsnticha & NTCHA_SIGURG) == 0) return 0;
    nsgbu *gbu = ctx->nsctxgbd.nsgbdgbh;
    if (gbu != nullptr && (gbu->nsgbuflg & NSGBU_EVENTS_INIT) != 0 && gbu->nsgbuevf == nullptr)
      return 0;
    return 1;
  }
  if (event == NSEV_CALL_COMPLETE)
    return (ctx->nsctxnti.nsntiser[0] & 0x0200) != 0 || (ctx->nsctxnti.nsnticha & NTCHA_TEST) != 0;
  return 1;
}
