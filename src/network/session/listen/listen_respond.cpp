// Replying to a connect request: accept (optionally with adjusted
// parameters), refuse or redirect, and the client address as text.
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "network/common/trace/trace.h"
#include "network/session/control/session_control.h"
#include "network/session/data/data_engine_internal.h"
#include "network/session/listen/session_listen.h"
#include "network/session/native/native_services.h"
#include "network/session/open/session_open.h"
#include "network/session/packets/packets.h"

namespace {

constexpr uint32_t kLocalData = 256;
constexpr uint32_t kRedirectMax = 256;

int respond(nscxd *cxd, nscnd *data, int what, int op) {
  const int rc = nssndrsp(cxd, data, what, op);
  if (rc != 0) {
    nsctx *ctx = static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]);
    if (ctx != nullptr) nsptrc(ctx, NSDF_FN_SNDRSP, NLDT_LEVEL_ERR, "error exit (%s)\n", "nssndrsp");
  }
  return rc;
}

}  // namespace

extern "C" {

int nssndrsp(nscxd *cxd, nscnd *data, int what, int op) {
  nsctx *ctx = cxd != nullptr ? static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]) : nullptr;
  if (ctx == nullptr) return -1;
  if ((ctx->nsctxlcl[1] & NSDL_NOHANDSHAKE) != 0) {
    ctx->nsctxstate = NSDS_DATA;
    ctx->nsctxflg |= NSCTX_DATA_XFER;
    return 0;
  }
  if (ctx->nsctxstate != NSDS_HANDSHAKE) return nserrbc(ctx, op, NSE_BADSTATE, NSE_WHAT);
  const uint32_t len = data != nullptr && data->nscndbuf != nullptr ? data->nscndlen : 0;
  if (what != NSWH_REDIRECT && cxd->nscxdmxc != 0 && len > cxd->nscxdmxc)
    return nserrbc(ctx, op, NSE_BUFSIZE, 0);
  uint8_t w = static_cast<uint8_t>(what);
  if (len == 0) {
    if (what == NSWH_REDIRECT) return nserrbc(ctx, op, NSE_INVALID, NSE_NOREDIRECT_DATA);
    size_t none = 0;
    return nsdo(cxd, NSDO_SEND, nullptr, &none, &w, 0, 3);
  }
  if (what == NSWH_REDIRECT && len > kRedirectMax) return nserrbc(ctx, op, NSE_BUFSIZE, NSE_BADADDR);
  // The engine may rewrite the data it sends: it gets a copy.
  uint8_t local[kLocalData];
  uint8_t *copy = len <= kLocalData ? local : static_cast<uint8_t *>(nsmal(&ctx->nsctxgbd, len));
  if (copy == nullptr) return nserrbc(ctx, op, NSE_NOMEM, 0);
  memcpy(copy, data->nscndbuf, len);
  size_t n = len;
  const int rc = nsdo(cxd, NSDO_SEND, copy, &n, &w, 0, 3);
  if (copy != local) nsmfr(&ctx->nsctxgbd, copy, len);
  return rc;
}

int nsaccept(nscxd *cxd, nscnd *data) {
  if (respond(cxd, data, NSWH_ACCEPT, NSOP_ACCEPT) != 0) return -1;
  if (cxd->nscxdwrd == 0 && nsnaconn(cxd, nullptr) != 0) return -1;
  return 0;
}

int nsaccwi(nscxd *cxd, nscnd *data, nsinf *info) {
  nsctx *ctx = cxd != nullptr ? static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]) : nullptr;
  if (ctx == nullptr) return -1;
  if (info != nullptr) {
    const uint16_t vsn = info->nsinfvsn[1];
    const uint32_t sdu = info->nsinfsdu, tdu = info->nsinftdu;
    const uint32_t most = ctx->nsctxntx != nullptr ? ctx->nsctxntx->nsntxsdu : 0;
    if (vsn != 0 && (vsn < ctx->nsctxvsn[1] || vsn > ctx->nsctxvsn[0]))
      return nserrbc(ctx, NSOP_ACCEPT, NSE_INVALID, 0);
    if (sdu != 0 && (sdu < 512 || sdu > most)) return nserrbc(ctx, NSOP_ACCEPT, NSE_INVALID, 0);
    if (tdu != 0 && tdu > ctx->nsctxtdu) return nserrbc(ctx, NSOP_ACCEPT, NSE_INVALID, 0);
    if (vsn != 0) ctx->nsctxvsn[0] = vsn;
    if (sdu != 0) {
      ctx->nsctxntx->nsntxsdu = sdu;
      // The buffers follow the new SDU; nothing is buffered yet.
      if (nsbalc(ctx, sdu, ctx->nsctxsb == ctx->nsctxrb, 1) != 0)
        return nserrbc(ctx, NSOP_ACCEPT, NSE_NOMEM, 0);
    }
    if (tdu != 0) ctx->nsctxtdu = tdu;
    ctx->nsctxlcl[1] |= static_cast<uint16_t>(info->nsinflcl[1] & 0xA000);
    if ((info->nsinfgbl[1] & ~0x301b) == 0) ctx->nsctxgbl[1] = info->nsinfgbl[1];
    memcpy(ctx->nsctxinf, info->nsinfflg, sizeof ctx->nsctxinf);
  }
  return nsaccept(cxd, data);
}

int nsrefuse(nscxd *cxd, nscnd *data) {
  const int rc = respond(cxd, data, NSWH_REFUSE, NSOP_REFUSE);
  nsclose(cxd, 0, 0);
  return rc;
}

int nsredirect(nscxd *cxd, nscnd *data) {
  const int rc = respond(cxd, data, NSWH_REDIRECT, NSOP_REDIRECT);
  nsclose(cxd, 0, 0);
  return rc;
}

int nsgetclientaddress(nscxd *cxd, char *out, size_t *out_len) {
  if (cxd == nullptr || out == nullptr || out_len == nullptr) return NSE_INVALID;
  nsctx *ctx = static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]);
  if (nsgetaddr(cxd, 0, out, out_len, 0) != 0) {
    const int32_t e = ctx != nullptr && ctx->nsctxres != nullptr ? ctx->nsctxres->nsresns
                                                                  : cxd->nscxdres.nsresns;
    if (ctx != nullptr) {
      if (e == NSE_UNSUPPORTED)
        nsptrc(ctx, NSDF_FN_CLIADDR, NLDT_LEVEL_ERR, "operation not supported\n");
      else
        nsptrc(ctx, NSDF_FN_CLIADDR, NLDT_LEVEL_ERR, "failed with error %d\n", e);
    }
    return e != 0 ? e : NSE_UNKNOWN;
  }
  if (ctx != nullptr) {
    if (*out_len == 0)
      nsptrc(ctx, NSDF_FN_CLIADDR, NLDT_LEVEL_USER, "NO ADDRESS RETRIEVED\n");
    else
      nsptrc(ctx, NSDF_FN_CLIADDR, NLDT_LEVEL_USER, "Client address: \"%.*s\"\n",
             static_cast<int>(*out_len), out);
  }
  return 0;
}

// The record is read by word position: keep the text and its length in the
// fifth and sixth pointer-sized words.
static_assert(offsetof(nssavedaddr, nssavtxt) == 4 * sizeof(void *), "text in the fifth word");
static_assert(offsetof(nssavedaddr, nssavlen) == 5 * sizeof(void *), "length in the sixth word");

int nsgetsavedclientaddress(const nssavedaddr *record, nlstrret *out) {
  if (out == nullptr) return 0;
  if (record == nullptr || record->nssavtxt == nullptr || record->nssavlen == 0) {
    out->strlen_nlstrret = 0;
    out->truncated_nlstrret = 0;
    return 0;
  }
  // Texts beyond 4 GiB do not exist here; the counted buffer takes 32 bits.
  const uint32_t len = record->nssavlen > UINT32_MAX ? UINT32_MAX
                                                     : static_cast<uint32_t>(record->nssavlen);
  nlstreturn(record->nssavtxt, len, out);
  return 0;
}

}  // extern "C"
