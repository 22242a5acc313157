// A non-blocking call finishes its handshake one step per wake-up of its
// transport: the stage in the caller handle names the last step done, and
// each wake-up advances it and runs the next. The connection is reported
// (0x20) only when it is established, or has failed and been closed with
// its error in its record.
#include <string.h>

#include "network/session/connect/session_connect.h"
#include "network/session/control/session_control.h"
#include "network/session/deferred/deferred.h"
#include "network/session/deferred/deferred_internal.h"
#include "network/session/events/session_events.h"
#include "network/session/native/native_services.h"
#include "network/session/open/session_close.h"
#include "network/session/open/session_open.h"
#include "network/transport/framework/transport.h"

namespace {

constexpr uint32_t kAddressMax = 256;

nsctx *context_of(nscxd *cxd) { return static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]); }

// The open parameters and connect data kept for the steps are freed once
// the call has its outcome.
void forget(nscxd *cxd) {
  nsgbd *gbd = &cxd->nscxdgbd;
  nsmfr(gbd, cxd->nscxdptr[NSCXD_SAVEDINF], sizeof(nsinf));
  nsmfr(gbd, cxd->nscxdptr[NSCXD_FROM], cxd->nscxdsiz);
  cxd->nscxdptr[NSCXD_SAVEDINF] = nullptr;
  cxd->nscxdptr[NSCXD_FROM] = nullptr;
  cxd->nscxdptr[NSCXD_RECVDATA] = nullptr;
  cxd->nscxdsiz = 0;
}

int fail(nscxd *cxd) {
  forget(cxd);
  return nsevdclose(cxd);
}

int complete(nsgbu *gbu, nscxd *cxd, nsctx *ctx) {
  nsevunreg(gbu, cxd);
  if (ctx->nsctxres != nullptr) {
    const int32_t op = ctx->nsctxres->nsresop;
    memset(ctx->nsctxres, 0, sizeof *ctx->nsctxres);
    ctx->nsctxres->nsresop = op;
  }
  ctx->nsctxflg |= NSCTX_DATA_XFER;
  cxd->nscxdwrd = 0;
  forget(cxd);
  return NSEV_CALL_COMPLETE;
}

// The local address is known once the connect went through; a failure to
// read it changes nothing.
void ask_local_address(nsctx *ctx) {
  nsntx *ntx = ctx->nsctxntx;
  ntctrl ctl{};
  if (ntx != nullptr && ntx->ntvec_nsntx != nullptr && ntx->ntcxd_nsntx.ntcxdctx != nullptr) {
    const ntres keep = ntx->ntres_nsntx;
    ntctl(ntx->ntvec_nsntx, &ntx->ntcxd_nsntx, NTCTL_LOCALADDR, &ctl);
    ntx->ntres_nsntx = keep;
  }
}

// The connect request, with the connect data kept at the call.
int send_request(nscxd *cxd) {
  nscnd data{};
  data.nscndbuf = static_cast<uint8_t *>(cxd->nscxdptr[NSCXD_FROM]);
  data.nscndlen = data.nscndblen = cxd->nscxdsiz;
  return nscall2(cxd, data.nscndbuf != nullptr ? &data : nullptr);
}

// A redirect: the connection is closed and the call made again to the
// address the answer carried, with the parameters as the caller gave them;
// the new connection waits for its own wake-ups.
int follow_redirect(nsgbu *gbu, nscxd *cxd, const uint8_t *address, uint32_t length) {
  // The close keeps what the steps kept while a redirect is pending, and
  // the open clears the handle's words: they are put back after it.
  nsinf *saved = static_cast<nsinf *>(cxd->nscxdptr[NSCXD_SAVEDINF]);
  void *data = cxd->nscxdptr[NSCXD_FROM];
  void *answer = cxd->nscxdptr[NSCXD_RECVDATA];
  const uint32_t size = cxd->nscxdsiz;
  nsres *res = context_of(cxd)->nsctxres;
  if (res == nullptr) res = &cxd->nscxdres;
  nsclose(cxd, 0, NSCLOSE_ABORT);
  cxd->nscxdptr[NSCXD_SAVEDINF] = saved;
  cxd->nscxdptr[NSCXD_FROM] = data;
  cxd->nscxdptr[NSCXD_RECVDATA] = answer;
  cxd->nscxdsiz = size;
  if (saved == nullptr) return -1;
  uint8_t text[kAddressMax];
  memcpy(text, address, length);
  nscnd where{};
  where.nscndbuf = text;
  where.nscndlen = length;
  where.nscndblen = sizeof text;
  ++saved->nsinfred;
  nsinf work = *saved;
  memset(res, 0, sizeof *res);
  res->nsresop = NSOP_CALL;
  cxd->nscxdwrd = 0;
  const int rc = nscall1(cxd, &where, &work, res);
  cxd->nscxdptr[NSCXD_SAVEDINF] = saved;
  cxd->nscxdptr[NSCXD_FROM] = data;
  cxd->nscxdptr[NSCXD_RECVDATA] = answer;
  cxd->nscxdsiz = size;
  if (rc != 0 || context_of(cxd) == nullptr) return -1;
  if (cxd->nscxdwrd == 0) cxd->nscxdwrd = 2;
  nttrc(nsgbdgd(&cxd->nscxdgbd), NSFN_EVDCALL, 6, "redirected; at stage %d\n", cxd->nscxdwrd);
  return nsevrgs(gbu, cxd);
}

}  // namespace

extern "C" int nsevdcall(nsgbu *gbu, nscxd *cxd) {
  if (cxd == nullptr) return 0;
  nsctx *ctx = context_of(cxd);
  if (ctx == nullptr) return fail(cxd);
  nlstdgd *gd = nsgbdgd(&ctx->nsctxgbd);
  const int32_t stage = ++cxd->nscxdwrd;
  nttrc(gd, NSFN_EVDCALL, 6, "deferred call at stage %d\n", stage);
  switch (stage) {
    case 1:
      ask_local_address(ctx);
      break;
    case 2:
      // The local address was asked at stage 1 (an open whose connect was
      // still in progress read it when the connect started): a step that
      // runs again does not ask again.
      if ((ctx->nsctxlcl[1] & NSLCL_NOHANDSHAKE) != 0) {
        cxd->nscxdwrd = 7;
        break;
      }
      if (send_request(cxd) != 0) {
        if (!nsevdnotyet(ctx)) return fail(cxd);
        cxd->nscxdwrd = 1;
        return 0;
      }
      break;
    case 3: {
      uint8_t redirect[kAddressMax];
      uint32_t length = 0;
      nscnd *answer = static_cast<nscnd *>(cxd->nscxdptr[NSCXD_RECVDATA]);
      if (nscall3(cxd, answer, redirect, &length) == 0) break;
      const int32_t err = ctx->nsctxres != nullptr ? ctx->nsctxres->nsresns : 0;
      if (err == NSE_RESEND) {
        cxd->nscxdwrd = 1;
        return 0;
      }
      if (err == NSE_REDIRECT)
        return follow_redirect(gbu, cxd, redirect, length) == 0 ? 0 : fail(cxd);
      if (nsevdnotyet(ctx)) {
        cxd->nscxdwrd = 2;
        return 0;
      }
      return fail(cxd);
    }
    case 4:
      if (nsnaconn(cxd, static_cast<nsinf *>(cxd->nscxdptr[NSCXD_SAVEDINF])) != 0) return fail(cxd);
      break;
    case 5:
      if (nsevdnainprog(ctx) &&
          nsnaconn(cxd, static_cast<nsinf *>(cxd->nscxdptr[NSCXD_SAVEDINF])) != 0)
        return fail(cxd);
      break;
    case 6:
      if (nsevdnainprog(ctx)) {
        cxd->nscxdwrd = 4;
        nttrc(gd, NSFN_EVDCALL, 6, "setting stage number back to %d\n", cxd->nscxdwrd);
        return 0;
      }
      break;
    case 7:
      break;
    default:
      nserrbc(ctx, NSOP_CALL, NSE_PROTOCOL, 0);
      return fail(cxd);
  }
  if (cxd->nscxdwrd > 4 && !nsevdnainprog(ctx)) return complete(gbu, cxd, ctx);
  return 0;
}
