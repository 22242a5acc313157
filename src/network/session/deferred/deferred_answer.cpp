// A non-blocking answer reads its connect request and runs native-service
// negotiation one step per wake-up; the stage in the caller handle names
// the step to run next. The listener's caller learns of the outcome (0x20)
// once the request is read and negotiation is over, or the answer failed
// and the connection was closed.
#include <string.h>

#include "network/session/control/session_control.h"
#include "network/session/data/data_engine.h"
#include "network/session/deferred/deferred.h"
#include "network/session/deferred/deferred_internal.h"
#include "network/session/events/session_events.h"
#include "network/session/listen/connection_info.h"
#include "network/session/listen/session_listen.h"
#include "network/session/native/native_services.h"
#include "network/session/open/session_close.h"
#include "network/session/open/session_open.h"
#include "network/session/pool/connection_pool.h"

namespace {

// Connection states of the answered connection.
constexpr int32_t kHandshake = 2;   // the request read, its connect data still to come
constexpr uint16_t kNoServices = NSLCL_NONA | NSLCL_RELAY;

nsctx *context_of(nscxd *cxd) { return static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]); }

void forget(nscxd *cxd) {
  nsgbd *gbd = &cxd->nscxdgbd;
  nsmfr(gbd, cxd->nscxdptr[NSCXD_SAVEDINF], sizeof(nsinf));
  cxd->nscxdptr[NSCXD_SAVEDINF] = nullptr;
  cxd->nscxdptr[NSCXD_RECVDATA] = nullptr;
  if (cxd->nscxdptr[NSCXD_SPARE] != nullptr) nsmfr(gbd, cxd->nscxdptr[NSCXD_SPARE], cxd->nscxdsiz);
  cxd->nscxdptr[NSCXD_SPARE] = nullptr;
}

int fail(nscxd *cxd) {
  forget(cxd);
  return nsevdclose(cxd);
}

int complete(nsgbu *gbu, nscxd *cxd) {
  cxd->nscxdwrd = 0;
  nsevunreg(gbu, cxd);
  forget(cxd);
  return NSEV_CALL_COMPLETE;
}

// The connect data of a request whose CONNECT came without it: received
// into a buffer of the announced size, kept between wake-ups.
int receive_rest(nscxd *cxd, nsctx *ctx) {
  uint8_t *buf = static_cast<uint8_t *>(cxd->nscxdptr[NSCXD_SPARE]);
  if (buf == nullptr && cxd->nscxdsiz != 0) {
    buf = static_cast<uint8_t *>(nsmal(&ctx->nsctxgbd, cxd->nscxdsiz));
    if (buf == nullptr) return nserrbc(ctx, NSOP_ANSWER, NSE_NOMEM, 0);
    cxd->nscxdptr[NSCXD_SPARE] = buf;
  }
  // The data engine keeps its own place in a packet read only in part, so
  // the room given is always the whole announced size.
  size_t len = cxd->nscxdsiz;
  uint8_t what = 1;
  if (nsdo(cxd, NSDO_RECV, buf, &len, &what, 0x4001, NSDM_STATE | NSDM_RANK) != 0) return -1;
  nsinf *info = static_cast<nsinf *>(cxd->nscxdptr[NSCXD_SAVEDINF]);
  if (info != nullptr) nsgetcinfo(cxd, info);
  nsmplxdelstg2(ctx);
  nscnd *data = static_cast<nscnd *>(cxd->nscxdptr[NSCXD_RECVDATA]);
  if (data != nullptr && data->nscndbuf != nullptr) {
    const uint32_t got = static_cast<uint32_t>(len);
    const uint32_t n = got < data->nscndblen ? got : data->nscndblen;
    if (n != 0) memcpy(data->nscndbuf, buf, n);
    data->nscndlen = got;
  }
  return 0;
}

int receive_request(nscxd *cxd, nsctx *ctx) {
  if (ctx->nsctxstate == kHandshake) return receive_rest(cxd, ctx);
  return nsrcvreq(cxd, static_cast<nscnd *>(cxd->nscxdptr[NSCXD_RECVDATA]),
                  static_cast<nsinf *>(cxd->nscxdptr[NSCXD_SAVEDINF]), nullptr, NSOP_ANSWER);
}

// Native services run when the connection has a security context (the
// first native-service word) and neither "nona" nor "corvane" is in force.
bool services_in_use(const nscxd *cxd, const nsctx *ctx) {
  return (ctx->nsctxlcl[1] & kNoServices) == 0 && cxd->nscxdnap[0] != nullptr;
}

}  // namespace

extern "C" int nsevdansw(nsgbu *gbu, nscxd *cxd) {
  if (cxd == nullptr) return 0;
  nsctx *ctx = context_of(cxd);
  nlstdgd *gd = nsgbdgd(&cxd->nscxdgbd);
  const int32_t stage = cxd->nscxdwrd;
  nttrc(gd, NSFN_EVDANSW, 6, "deferred answer at stage %d\n", stage);
  if (ctx == nullptr && stage != 1) return fail(cxd);
  switch (stage) {
    case 1: {
      nsinf *info = static_cast<nsinf *>(cxd->nscxdptr[NSCXD_SAVEDINF]);
      nsres *res = ctx != nullptr && ctx->nsctxres != nullptr ? ctx->nsctxres : &cxd->nscxdres;
      if (nsopen(cxd, NSOPEN_ANSWER, nullptr, info, res) != 0) {
        if (res->nsresns == NSE_INPROGRESS) return 0;
        return fail(cxd);
      }
      ctx = context_of(cxd);
      cxd->nscxdwrd = (ctx->nsctxlcl[1] & NSLCL_NOHANDSHAKE) != 0 ? 7 : 2;
      break;
    }
    case 2:
    case 4:
      cxd->nscxdwrd = stage + 1;
      return 0;
    case 3:
      if (receive_request(cxd, ctx) != 0) {
        if (ctx->nsctxstate == kHandshake && nsevdnotyet(ctx)) return 0;
        return fail(cxd);
      }
      if (cxd->nscxdptr[NSCXD_SPARE] != nullptr) nsmfr(&ctx->nsctxgbd, cxd->nscxdptr[NSCXD_SPARE], cxd->nscxdsiz);
      cxd->nscxdptr[NSCXD_SPARE] = nullptr;
      cxd->nscxdwrd = 4;
      return 0;
    case 5:
      if (!services_in_use(cxd, ctx)) {
        nttrc(gd, NSFN_EVDANSW, 6, "no NA services in use\n");
        cxd->nscxdwrd = 7;
        break;
      }
      if (nsnaconn(cxd, nullptr) != 0) return fail(cxd);
      cxd->nscxdwrd = 6;
      if (!nsevdnainprog(ctx)) cxd->nscxdwrd = 7;
      break;
    case 6:
      if (nsnaconn(cxd, nullptr) != 0) return fail(cxd);
      if (nsevdnainprog(ctx)) {
        cxd->nscxdwrd = 5;
        nttrc(gd, NSFN_EVDANSW, 6, "resetting stage to %d\n", cxd->nscxdwrd);
        return 0;
      }
      cxd->nscxdwrd = 7;
      break;
    case 7:
      break;
    default:
      nserrbc(ctx, NSOP_ANSWER, NSE_PROTOCOL, 0);
      return fail(cxd);
  }
  if (cxd->nscxdwrd >= 7) return complete(gbu, cxd);
  return 0;
}
