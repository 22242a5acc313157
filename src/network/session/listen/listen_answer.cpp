// Listening and answering: open a listening endpoint, answer a connection
// it received, and read the client's connect request.
#include <string.h>

#include "network/common/trace/trace.h"
#include "network/session/connect/session_connect.h"
#include "network/session/control/session_control.h"
#include "network/session/data/data_engine_internal.h"
#include "network/session/events/session_events.h"
#include "network/session/global/session_internal.h"
#include "network/session/listen/listen_internal.h"
#include "network/session/listen/session_listen.h"
#include "network/session/open/session_open.h"
#include "network/session/options/session_options.h"
#include "network/session/packets/packets.h"

namespace {

// Connect requests up to this size are read into a local area.
constexpr uint32_t kLocalData = 256;

nsres *res_of(nscxd *cxd, nsres *err) { return err != nullptr ? err : &cxd->nscxdres; }

// A non-blocking answer continues in the event layer: the caller
// registers the connection for "outgoing call complete" and each wake-up
// runs a step of the answer. 0 when deferred, -1 when it failed (the
// connection closed), 1 when the answer is to go on blocking.
int defer_answer(nscxd *cxd, nsinf *info, nscnd *data, nsres *res) {
  nsctx *ctx = static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]);
  if ((ctx->nsctxlcl[1] & NSLCL_NOHANDSHAKE) != 0) cxd->nscxdwrd = 7;
  else cxd->nscxdwrd = (ctx->nsctxflg & NSCTX_STAGED) != 0 ? 3 : 2;
  if (nsevok(cxd, NSEV_CALL_COMPLETE)) {
    nsinf *saved = static_cast<nsinf *>(nsmal(&cxd->nscxdgbd, sizeof(nsinf)));
    if (saved == nullptr) {
      nserrbc(ctx, NSOP_ANSWER, NSE_NOMEM, 0);
      cxd->nscxdwrd = 0;
      nsclose(cxd, 0, NSCLOSE_NOFLUSH);
      return -1;
    }
    *saved = *info;
    cxd->nscxdptr[NSCXD_SAVEDINF] = saved;
    if (data != nullptr && data->nscndbuf != nullptr) cxd->nscxdptr[NSCXD_RECVDATA] = data;
    nttrc(nsgbdgd(&cxd->nscxdgbd), NSDF_FN_ANSWER, 6, "deferring connect attempt; at stage %d\n",
          cxd->nscxdwrd);
    return 0;
  }
  cxd->nscxdwrd = 0;
  if ((info->nsinflcl[1] & NSLCL_DONTCARE) == 0) {
    nserrbr(res, NSOP_CALL, NSE_UNSUPPORTED, NSE_OPTIONS, &cxd->nscxdgbd);
    nsclose(cxd, 0, NSCLOSE_NOFLUSH);
    return -1;
  }
  info->nsinflcl[1] &= static_cast<uint16_t>(~NSLCL_ASYNC);
  return 1;
}

}  // namespace

extern "C" {

int nslisten(nsgbu *gbu, nscxd *cxd, nscnd *address, nsinf *info, nsres *err) {
  if (cxd == nullptr) return -1;
  nsres *res = res_of(cxd, err);
  if (nsbadgbu(gbu, res, NSOP_LISTEN)) return -1;
  nsfillgbd(cxd, gbu);
  nsclearna(cxd, nullptr);
  memset(res, 0, sizeof *res);
  res->nsresop = NSOP_LISTEN;
  nsinf zero{};
  if (info == nullptr) info = &zero;
  nsc2info(address, info);
  ntaddr addr{};
  if (nsc2addr(&cxd->nscxdgbd, address, &addr, res) != 0) return -1;
  if (info->nsinfprl != 0) addr.ntaddflg |= 0x01;
  if (info->nsinfqsz != 0) addr.ntaddqsz = info->nsinfqsz;
  return nsopen(cxd, NSOPEN_LISTEN, &addr, info, res);
}

int nsrcvreq(nscxd *cxd, nscnd *data, nsinf *info, nsres *err, int op) {
  nsctx *ctx = cxd != nullptr ? static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]) : nullptr;
  if (ctx == nullptr) return -1;
  nscxd *listener = static_cast<nscxd *>(cxd->nscxdptr[NSCXD_FROM]);
  (void)err;
  if ((ctx->nsctxlcl[1] & NSDL_NOHANDSHAKE) != 0) return 0;
  int rc = 0;
  if (ctx->nsctxstate != NSDS_PENDING) {
    rc = nserrbc(ctx, op, NSE_BADSTATE, NSE_WHAT);
  } else {
    uint8_t local[kLocalData];
    uint8_t *buf = nullptr;
    uint32_t room = data != nullptr && data->nscndbuf != nullptr ? data->nscndblen : 0;
    if (room > kLocalData) {
      buf = static_cast<uint8_t *>(nsmal(&ctx->nsctxgbd, room));
      if (buf == nullptr) rc = nserrbc(ctx, op, NSE_NOMEM, 0);
    } else if (room > 0) {
      buf = local;
    }
    if (rc == 0) {
      size_t len = room;
      uint8_t what = NSWH_CONNECT;
      rc = nsdo(cxd, NSDO_RECV, buf, &len, &what, 0, 3);
      if (rc == 0 && what != NSWH_CONNECT) rc = nserrbc(ctx, op, NSE_PROTOCOL, 0);
      if (rc == 0) {
        if (data != nullptr) {
          if (buf != nullptr && len > 0) memcpy(data->nscndbuf, buf, len);
          data->nscndlen = static_cast<uint32_t>(len);
        }
        if (info != nullptr) nsgetcinfo(cxd, info);
        ctx->nsctxflg &= ~static_cast<uint32_t>(NSCTX_STAGED);
      }
    }
    if (buf != nullptr && buf != local) nsmfr(&ctx->nsctxgbd, buf, room);
  }
  if (rc != 0 && op == NSOP_ANSWER && listener != nullptr && ctx->nsctxres != nullptr)
    listener->nscxdres = *ctx->nsctxres;
  return rc;
}

int nsanswer(nsgbu *gbu, nscxd *cxd, nscnd *data, nsinf *info, nsres *err, nscxd *listener) {
  if (cxd == nullptr) return -1;
  nsclearna(cxd, info);
  nsres *res = res_of(cxd, err);
  if (nsbadgbu(gbu, res, NSOP_ANSWER)) return -1;
  nsfillgbd(cxd, gbu);
  memset(res, 0, sizeof *res);
  res->nsresop = NSOP_ANSWER;
  const uint16_t lcl = info != nullptr ? info->nsinflcl[1] : 0;
  if ((lcl & NSLCL_ASYNC) != 0 && (lcl & NSLCL_DONTCARE) == 0 && (lcl & NSLCL_NOPORTREQ) == 0)
    return nserrbr(res, NSOP_ANSWER, NSE_INVALID, NSE_OPERATION, &cxd->nscxdgbd);
  nsinf local{};
  if (info == nullptr) info = &local;
  cxd->nscxdptr[NSCXD_FROM] = listener;
  const bool async = (info->nsinflcl[1] & NSLCL_ASYNC) != 0;
  int rc = nsopen(cxd, NSOPEN_ANSWER, nullptr, info, res);
  if (async && rc == 0) {
    rc = defer_answer(cxd, info, data, res);
    if (rc <= 0) {
      if (rc != 0 && listener != nullptr) listener->nscxdsel = 0;
      return rc;
    }
    rc = 0;  // answered blocking after all
  }
  if (rc == 0) {
    rc = nsrcvreq(cxd, data, info, res, NSOP_ANSWER);
    if (rc != 0) nsclose(cxd, 0, NSCLOSE_NOFLUSH);
  }
  if (rc != 0 && listener != nullptr) listener->nscxdsel = 0;
  return rc;
}

int nsgetinfo(nsgbu *gbu, nscnd *address, nsinf *info, nsres *err) {
  nscxd scratch{};
  nsres local{};
  if (err == nullptr) err = &local;
  if (nsbadgbu(gbu, err, 93)) return -1;
  nsfillgbd(&scratch, gbu);
  memset(err, 0, sizeof *err);
  err->nsresop = 93;
  if (info != nullptr) nsc2info(address, info);
  ntaddr addr{};
  if (nsc2addr(&scratch.nscxdgbd, address, &addr, err) != 0) return -1;
  return nsopen(&scratch, NSOPEN_INFO, &addr, info, err);
}

}  // extern "C"
