// Closing a connection. The orderly close (end-of-data, confirmation) and
// the release of the transport, the buffers and the context come with the
// connection open; until then a close gives the connection's slot back,
// so the registry never keeps a reference to a context its owner is about
// to free, and reports that the close itself is not available.
#include "network/session/control/session_control.h"
#include "network/session/global/session_internal.h"
#include "network/session/open/session_close.h"

extern "C" {

int nsclose(nscxd *cxd, int32_t flags) {
  if (cxd == nullptr) return -1;
  nsctx *ctx = static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]);
  nttrc(nsgbdgd(&cxd->nscxdgbd), NSFN_CLOSE, 6, "flags 0x%x\n", static_cast<unsigned>(flags));
  if (ctx != nullptr) nsgblchk(&cxd->nscxdgbd, ctx, 0);
  cxd->nscxdcid = -1;
  cxd->nscxdptr[NSCXD_BUSY] = nullptr;
  return nserrbd(cxd, NSOP_CLOSE, NSE_UNSUPPORTED, 0);
}

}  // extern "C"
