// The interface's errors: every entry reports a failure as the caller's
// number, and every failure leaves the operating-system error in the
// caller's slot and the session's result record clear for the next call.
#include <string.h>

#include "network/interface/connection/connection_internal.h"
#include "network/session/global/session_errors.h"

namespace {

// Session errors that mean the peer is gone.
bool connection_lost(int32_t ns) {
  switch (ns) {
    case NSE_EOF:
    case NSE_LOST:
    case NSE_PACKET_RX:
    case NSE_PACKET_TX:
    case NSE_NOTREADY:
    case NSE_OOB:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" {

int nioqce(nictx *ctx, int code) {
  if (ctx == nullptr) return code;
  nsres *res = &ctx->nictxcd.nscxdres;
  if (ctx->nictxop != nullptr) *ctx->nictxop = res->nsresnt[1];
  memset(res, 0, sizeof *res);
  return code;
}

int nioqer(nictx *ctx, int code) {
  if (ctx == nullptr) return code;
  if (code != 0) {
    const int32_t ns = ctx->nictxcd.nscxdres.nsresns;
    if (ns == 0) {
      // nothing more precise to say
    } else if (connection_lost(ns)) {
      code = NIE_LOST;
      ctx->nictxif = NICTX_IF_LOST;
    } else if (ns == NSE_WOULDBLOCK) {
      code = NIE_PENDING;
    } else if (ns == NSE_PARTIAL) {
      code = NIE_WOULDBLOCK;
    } else {
      code = niqme(ctx, ns, 2);
    }
  }
  return nioqce(ctx, code);
}

int niqme(nictx *ctx, int code, int kind) {
  int32_t low = 0;
  int32_t high = -1;
  switch (kind) {
    case 1:
      low = 12196;
      high = 12285;
      break;
    case 2:
      low = 12531;
      high = 12699;
      break;
    case 3:
      low = 12500;
      high = 12530;
      break;
    default:
      break;
  }
  const int result = code != 0 && code >= low && code <= high ? code : NIE_RANGE;
  nttrc(nigd(ctx), NIFN_QME, NI_LEVEL_ERR, "%s %d -> %d\n", kind == 2 ? "ns" : "nr", code,
        result);
  return result;
}

void nioqper(nictx *ctx, const char *where) {
  if (ctx == nullptr) return;
  const nsres *res = &ctx->nictxcd.nscxdres;
  if (res->nsresns == NI_NS_CHECKSUM) niqlce(ctx->nictxgh, nullptr, res, NI_NS_CHECKSUM);
  nttrc(ctx->nictxgh, NIFN_QPER, NI_LEVEL_ERR,
        "%s: nr %d, ns %d, ns2 %d, nt %d, %d, %d\n", where != nullptr ? where : "",
        res->nsresnr, res->nsresns, res->nsresns2, res->nsresnt[0], res->nsresnt[1],
        res->nsresnt[2]);
}

}  // extern "C"
