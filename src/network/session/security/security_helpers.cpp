// The pieces every question of the session security interface uses: which
// context answers, how a result leaves the interface, the transport
// control, and the conversion of a caller's text into a name.
#include <string.h>

#include "network/security/common/name_strings.h"
#include "network/session/control/session_control.h"
#include "network/session/native/native_services.h"
#include "network/session/security/security_internal.h"

nszsrc nszpick(nscxd *cxd, nszshared *shared, uint32_t trace_fn) {
  nszsrc src{nullptr, nullptr};
  if (shared != nullptr) {
    src.gd = shared->nszshgd;
    src.na = shared->nszshna;
    if (trace_fn != 0) nttrc(src.gd, trace_fn, 6, "using shared context\n");
  } else if (cxd != nullptr) {
    src.gd = nsgbdgd(&cxd->nscxdgbd);
    src.na = static_cast<nactx *>(cxd->nscxdnap[NSNA_CONTEXT]);
    if (trace_fn != 0) nttrc(src.gd, trace_fn, 6, "using dedicated context\n");
  }
  return src;
}

nszpath nszrolepath(const nscxd *cxd, const nszshared *shared) {
  if (shared != nullptr) return NSZ_PATH_NATIVE;
  if (cxd == nullptr) return NSZ_PATH_NONE;
  if (cxd->nscxdnaf & NSZ_NAF_NATIVE) return NSZ_PATH_NATIVE;
  if (cxd->nscxdnaf & NSZ_NAF_TRANSPORT) return NSZ_PATH_TRANSPORT;
  return NSZ_PATH_NONE;
}

int32_t nszresult(nscxd *cxd, int32_t err, const int32_t *pass, size_t npass) {
  if (err == NSE_NA_UNSUPPORTED) return NSE_UNSUPPORTED;
  for (size_t i = 0; i < npass; ++i)
    if (err == pass[i]) return err;
  if (cxd != nullptr) nserrbd(cxd, NSOP_CONTROL, err, 0);
  return err;
}

nagbl *nszgbl(nlstdgd *gd) {
  return gd != nullptr ? static_cast<nagbl *>(gd->na_nlstdgd) : nullptr;
}

int32_t nszntname(nlstdgd *gd, nscxd *cxd, int32_t code, lxstp *name) {
  char buf[NSZ_NT_NAMESIZE];
  uint32_t len = 0;
  memset(name, 0, sizeof *name);
  if (nszntcontrol(gd, cxd, code, buf, sizeof buf, &len) != 0) return NSE_UNSUPPORTED;
  // The transport's length is not trusted further than the room it had.
  if (len > sizeof buf) return NSE_UNSUPPORTED;
  if (nam_ngmcso(nszgbl(gd), buf, len, name) != 0) {
    memset(name, 0, sizeof *name);
    return NSE_CONVERT;
  }
  return 0;
}

extern "C" {

int32_t nszntcontrol(nlstdgd *gd, nscxd *cxd, int32_t code, void *data, uint32_t value,
                     uint32_t *valueout) {
  nsctx *ctx = cxd != nullptr ? static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]) : nullptr;
  nsntx *ntx = ctx != nullptr ? ctx->nsctxntx : nullptr;
  if (ntx == nullptr || ntx->ntcxd_nsntx.ntcxdctx == nullptr) {
    nttrc(gd, NSFN_CONTROL, 6, "transport control %d: no transport\n", static_cast<int>(code));
    return NSE_UNSUPPORTED;
  }
  ntctrl ctrl;
  memset(&ctrl, 0, sizeof ctrl);
  // The control record carries a 16-bit value: larger sizes are offered as
  // the most it can say.
  ctrl.ntctrser = static_cast<uint16_t>(value > 0xFFFFu ? 0xFFFFu : value);
  ctrl.ntctrctl = data;
  if (ntctl(ntx->ntvec_nsntx, &ntx->ntcxd_nsntx, code, &ctrl) != 0) {
    nttrc(gd, NSFN_CONTROL, 6, "transport control %d failed\n", static_cast<int>(code));
    return NSE_UNSUPPORTED;
  }
  if (valueout != nullptr) *valueout = ctrl.ntctrser;
  return 0;
}

int32_t nsznlsopen(nlstdgd *gd, const nszstr *text, lxstp *name) {
  memset(name, 0, sizeof *name);
  if (text == nullptr || text->nszstrtxt == nullptr) return 0;
  if (text->nszstrlen > UINT32_MAX) return NSE_CONVERT;
  if (nam_ngcso(nszgbl(gd), text->nszstrtxt, static_cast<uint32_t>(text->nszstrlen), name) != 0) {
    memset(name, 0, sizeof *name);
    return NSE_CONVERT;
  }
  return 0;
}

}  // extern "C"
