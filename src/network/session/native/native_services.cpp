// Ending a connection's native services, control requests to them, and
// the preparation of a proxy connection that borrows another connection's
// security context.
#include <string.h>

#include "network/session/control/session_control.h"
#include "network/session/listen/connection_info.h"
#include "network/session/native/native_internal.h"
#include "network/session/open/session_open.h"
#include "network/session/packets/packets.h"

extern "C" {

void nsnadisc(nscxd *cxd) {
  if (cxd == nullptr) return;
  nsctx *ctx = nsnactx(cxd);
  nactx *sec = nsnasec(cxd);
  if (sec == nullptr) return;
  nsinf inf;
  memset(&inf, 0, sizeof inf);
  if (ctx != nullptr) {
    nsgetcinfo(cxd, &inf);
    ctx->nsctxflg &= ~static_cast<uint32_t>(NSCTX_NA_EXCHANGE);
    ctx->naparray_nsctx[NSNA_CONTEXT] = nullptr;
  }
  cxd->nscxdnap[NSNA_CONTEXT] = nullptr;
  // The context is ended even when native services were switched off for
  // the connection after it was made: nothing else would free it.
  if ((inf.nsinflcl[1] & NSLCL_NONA) != 0 && ctx != nullptr)
    nsptrc(ctx, NSNA_FN_DISC, 6, "ending the native services context of a disabled connection\n");
  const int32_t e = nadisc(&sec);
  if (e == 0) return;
  if (e >= NAE_INTERNAL_FIRST && e <= NAE_INTERNAL_LAST) nserrbd(cxd, 0, NSE_NA_FAILED, e);
  else nserrbd(cxd, 0, e, 0);
}

int nsnavctl(nscxd *cxd, uint32_t service, int32_t op, va_list args) {
  if (cxd == nullptr) return -1;
  nactx *sec = static_cast<nactx *>(cxd->nscxdnap[NSNA_CONTEXT]);
  if (sec == nullptr) return nserrbd(cxd, 0, NSE_UNSUPPORTED, 0);
  const int32_t e = nactl_internal(sec, service, op, args);
  return e != 0 ? nserrbd(cxd, 0, e, 0) : 0;
}

int nsnactl(nscxd *cxd, uint32_t service, int32_t op, ...) {
  va_list args;
  va_start(args, op);
  const int rc = nsnavctl(cxd, service, op, args);
  va_end(args);
  return rc;
}

int nsnaosvinfo(nscxd *cxd, nsinf *inf, nscxd *incoming, void *const *user,
                void *const *password) {
  if (cxd == nullptr || inf == nullptr) return 0;
  nsnainf &na = inf->nainf_nsinf;
  if (user != nullptr) {
    na.username_nsnainf[0] = user[0];
    na.username_nsnainf[1] = user[1];
  }
  if (password != nullptr) {
    na.password_nsnainf[0] = password[0];
    na.password_nsnainf[1] = password[1];
  }
  if (incoming != nullptr) na.naflags_nsnainf |= NSNAI_PROXY_INCOMING;
  cxd->nscxdnap[NSNA_INCOMING] = incoming;
  return 0;
}

}  // extern "C"
