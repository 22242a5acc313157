// Options of a connection. Setting noblock, async or callback switches the
// connection's private write and read slots to the adapter's mode
// functions (or those of a linked context that lends them); clearing puts
// the base functions back. Only one of the three modes is in effect at a
// time.
#include "network/transport/framework/transport_internal.h"

namespace {

// Applies option requests to an open connection and keeps its option bits in step with its write
// and read slots. ntctl checks the arguments and passes a request to control_set, control_clear
// or, for other operations, straight to the adapter; ntctls and ntctlc wrap plain option bits in a
// zeroed record and call it. control_set comes back through ntctlc to drop a mode already in
// effect before it takes another. Refusals made here record their error through this helper.
int fail(ntres *res, int32_t error) {
  ntresset(res, NTOP_RES_CONTROL, error, 0);
  return -1;
}

// Subtracting one flips the lowest set bit and those below it: 0x0004 & 0x0003 is 0, but 0x0006 &
// 0x0005 leaves 0x0004, so two bits fail.
int one_bit(uint16_t bits) { return bits != 0 && (bits & (bits - 1)) == 0; }

int control_set(ntvec *vec, ntcxd *cxd, ntctx *ctx, ntres *res, ntctrl *ctrl) {
  uint16_t bits = ctrl->ntctrser;
  uint16_t modes_on = ctx->ntctxopt & NTOPT_MODES;
  if ((bits & NTOPT_MODES) != 0 && modes_on != 0) {
    if (ntctlc(vec, cxd, modes_on) != 0) return -1;
    res->ntresop = NTOP_RES_CONTROL;
  }
  if ((bits & ~NTOPT_SETTABLE) != 0) return fail(res, NTE_INVALID);
  if ((bits & ~ctx->ntctxcap) != 0) return fail(res, NTE_UNSUPP);
  if ((ctx->ntctxlck & 0x03) != 0) return fail(res, NTE_ALREADY);
  uint16_t modes = bits & (NTOPT_NOBLOCK | NTOPT_ASYNC | NTOPT_CALLBACK);
  if (modes != 0 && !one_bit(modes)) return fail(res, NTE_INVALID);
  // The adapter acts first: if it refuses, the new mode reaches neither the slots nor the option
  // bits.
  if (vec->ntvecctlf(cxd, NTCTL_SET, ctrl) != 0) return -1;
  if (modes != 0) {
    // No direction flag means both directions.
    uint16_t which = ctrl->ntctrflg != 0 ? ctrl->ntctrflg : (NTCTRL_READ | NTCTRL_WRITE);
    const ntctx *source = ctx;
    const ntctx *link = ctx->ntctxlnk;
    // A link lends its functions only to a connected context, and only if its low four capability
    // bits include a requested option; otherwise the context's own mode functions serve.
    if ((ctx->ntctxlcap & NTLINK_LEND) != 0 && (ctx->ntctxflg & NTSTATE_CONNECTED) != 0 &&
        link != nullptr && (link->ntctxlcap & 0x0F & bits) != 0)
      source = link;
    if (which & NTCTRL_WRITE) ctx->ntctxvec.ntvecwrf = source->ntctxvec.ntvecmwrf;
    if (which & NTCTRL_READ) ctx->ntctxvec.ntvecrdf = source->ntctxvec.ntvecmrdf;
    ctx->ntctxctl = *ctrl;
  }
  ctx->ntctxopt |= bits;
  return 0;
}

int control_clear(ntvec *vec, ntcxd *cxd, ntctx *ctx, ntres *res, ntctrl *ctrl) {
  uint16_t bits = ctrl->ntctrser;
  // One matching bit is enough; clearing a bit that is not set changes nothing in the mask below.
  if ((bits & ctx->ntctxopt) == 0) return fail(res, NTE_INVALID);
  if ((ctx->ntctxlck & 0x03) != 0) return fail(res, NTE_ALREADY);
  if (vec->ntvecctlf(cxd, NTCTL_CLEAR, ctrl) != 0) return -1;
  if ((bits & NTOPT_MODES) != 0) {
    ctx->ntctxvec.ntvecwrf = ctx->ntctxvec.ntvecbwrf;
    ctx->ntctxvec.ntvecrdf = ctx->ntctxvec.ntvecbrdf;
  }
  ctx->ntctxopt &= static_cast<uint16_t>(~bits);
  return 0;
}

}  // namespace

extern "C" {

int ntctl(ntvec *vec, ntcxd *cxd, int op, ntctrl *ctrl) {
  if (cxd == nullptr || cxd->ntcxdctx == nullptr) return -1;
  ntctx *ctx = cxd->ntcxdctx;
  if (vec == nullptr) vec = &ctx->ntctxvec;
  ntres *res = ntcxdresult(cxd);
  res->ntresop = NTOP_RES_CONTROL;
  // Other operations may come without a record; the adapter then gets the null as it is.
  if (ctrl == nullptr && (op == NTCTL_GET || op == NTCTL_SET || op == NTCTL_CLEAR))
    return fail(res, NTE_INVALID);
  switch (op) {
    case NTCTL_GET:
      ctrl->ntctrser = ctx->ntctxopt;
      return 0;
    case NTCTL_SET:
      return control_set(vec, cxd, ctx, res, ctrl);
    case NTCTL_CLEAR:
      return control_clear(vec, cxd, ctx, res, ctrl);
    default:
      return vec->ntvecctlf(cxd, op, ctrl);
  }
}

int ntctls(ntvec *vec, ntcxd *cxd, uint16_t bits) {
  ntctrl ctrl;
  memset(&ctrl, 0, sizeof ctrl);
  ctrl.ntctrser = bits;
  return ntctl(vec, cxd, NTCTL_SET, &ctrl);
}

int ntctlc(ntvec *vec, ntcxd *cxd, uint16_t bits) {
  ntctrl ctrl;
  memset(&ctrl, 0, sizeof ctrl);
  ctrl.ntctrser = bits;
  return ntctl(vec, cxd, NTCTL_CLEAR, &ctrl);
}

}  // extern "C"
