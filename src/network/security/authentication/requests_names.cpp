// Name requests: the service name in use, the authenticated user name and
// the names of client, peer and server, each cached in the context once an
// adapter gave it; and the plain control and conversion requests.
#include <stdlib.h>
#include <string.h>

#include "network/security/authentication/requests.h"
#include "network/security/authentication/requests_internal.h"
#include "network/security/common/name_strings.h"
#include "network/security/common/security_texts.h"
#include "network/security/common/security_trace.h"
#include "network/security/services/services.h"

namespace {

// The answer to a name request when no adapter authenticated the
// connection. Names of a transport-authenticated connection are not known
// here (a server/server connection is simply not asked); without a
// service there is nothing to ask; an unknown type answers nothing.
int32_t nau_no_adapter(const nauctx *ctx) {
  switch (ctx->type_nauctx) {
    case NAU_TYPE_PROTOCOL:
      if (ctx->conntype_nauctx == NAU_CONN_SERVER_SERVER) return NAE_NOT_SUPPORTED;
      return NAE_PROTOCOL_AUTHENTICATED;
    case NAU_TYPE_NONE:
      return NAE_NOT_SUPPORTED;
    default:
      return 0;
  }
}

int32_t nau_gnm1(nauctx *ctx, nlstrret *buf) {
  if (ctx->type_nauctx != NAU_TYPE_ADAPTER) return nau_no_adapter(ctx);
  if (nau_filled(&ctx->username_nauctx)) {
    nlstreturn(reinterpret_cast<const char *>(ctx->username_nauctx.lxstpbeg.lxstpcon),
               ctx->username_nauctx.lxstpsiz, buf);
    return buf->truncated_nlstrret != 0 ? NAE_BUFFER_SMALL : 0;
  }
  if (ctx->ops_nauctx == nullptr || ctx->ops_nauctx->username_naufuncvec == nullptr)
    return NAE_NO_USER_NAME;
  buf->truncated_nlstrret = 0;
  int32_t err = nau_result(ctx->ops_nauctx->username_naufuncvec(ctx, buf),
                           NAE_CREDENTIALS_REFUSED);
  if (err != 0) return err;
  if (buf->truncated_nlstrret != 0) return NAE_BUFFER_SMALL;
  return nau_setuser(ctx, buf->buffer_nlstrret, buf->strlen_nlstrret);
}

// A new name string over a copy of s's text (empty stays empty).
int32_t nau_copyname(nauctx *ctx, const lxstp *s, lxstp *out) {
  memset(out, 0, sizeof *out);
  if (!nau_filled(s)) return 0;
  return nam_ngmcso(ctx->gbl_nauctx, s->lxstpbeg.lxstpcon, s->lxstpsiz, out);
}

// The caches of a kind of name: the client's second name and the client
// name for 7, the peer's and the server's for 8 and 9 (second only).
bool nau_caches(nauctx *ctx, int32_t kind, lxstp **first, lxstp **second) {
  *first = nullptr;
  switch (kind) {
    case NAU_CTL_CLIENT_NAMES:
      *first = &ctx->clientname2_nauctx;
      *second = &ctx->clientname_nauctx;
      return true;
    case NAU_CTL_PEER_NAME:
      *second = &ctx->peername_nauctx;
      return true;
    case NAU_CTL_SERVER_NAME:
      *second = &ctx->servername_nauctx;
      return true;
    default:
      return false;
  }
}

// The names the adapter does not give: for the client, the user name.
int32_t nau_genm_fallback(nauctx *ctx, int32_t kind, nauname2 *pair, char *buf, uint32_t size) {
  if (kind != NAU_CTL_CLIENT_NAMES) return NAE_NOT_SUPPORTED;
  nlstrret ret{buf, size, 0, 0};
  if (int32_t err = nau_gnm1(ctx, &ret)) return err;
  return nam_ngcso(ctx->gbl_nauctx, buf, ret.strlen_nlstrret, &pair->second_nauname2);
}

int32_t nau_genm1(nauctx *ctx, int32_t kind, lxstp *first, lxstp *second) {
  if (ctx->type_nauctx != NAU_TYPE_ADAPTER) return nau_no_adapter(ctx);
  lxstp *cfirst = nullptr, *csecond = nullptr;
  if (!nau_caches(ctx, kind, &cfirst, &csecond)) return NAE_NOT_SUPPORTED;
  nauname2 pair{};
  char userbuf[NAU_FETCH_NAME_SIZE];
  const bool cached = nau_filled(csecond) || (cfirst != nullptr && nau_filled(cfirst));
  if (cached) {
    if (cfirst != nullptr) pair.first_nauname2 = *cfirst;
    pair.second_nauname2 = *csecond;
  } else {
    int32_t err = NAE_NOT_SUPPORTED;
    if (ctx->ops_nauctx != nullptr && ctx->ops_nauctx->control_naufuncvec != nullptr)
      err = nau_result(ctx->ops_nauctx->control_naufuncvec(ctx, kind, &pair),
                       NAE_CREDENTIALS_REFUSED);
    if (err == NAE_NOT_SUPPORTED)
      err = nau_genm_fallback(ctx, kind, &pair, userbuf, sizeof userbuf);
    else if (err != 0)
      err = NAE_CREDENTIALS_REFUSED;
    if (err != 0) return err;
  }
  lxstp out1{}, out2{};
  int32_t err = 0;
  if (cfirst != nullptr) err = nau_copyname(ctx, &pair.first_nauname2, &out1);
  if (err == 0) err = nau_copyname(ctx, &pair.second_nauname2, &out2);
  if (err == 0 && !cached) {
    lxstp c1{}, c2{};
    if (cfirst != nullptr) err = nau_copyname(ctx, &pair.first_nauname2, &c1);
    if (err == 0) err = nau_copyname(ctx, &pair.second_nauname2, &c2);
    if (err != 0) {
      nau_freename(&c1);
    } else {
      if (cfirst != nullptr) {
        nau_freename(cfirst);
        *cfirst = c1;
      }
      nau_freename(csecond);
      *csecond = c2;
    }
  }
  if (err != 0) {
    nau_freename(&out1);
    nau_freename(&out2);
    return err;
  }
  if (first != nullptr) *first = out1;
  else nau_freename(&out1);
  if (second != nullptr) *second = out2;
  else nau_freename(&out2);
  return 0;
}

}  // namespace

void nau_rqentry(nlstdgd *gd, uint32_t fn) {
  natrline(gd, NA_TRC_AUTH, fn, __LINE__, NA_TRL_ENTRY,
           NLDT_MSG_ENTRY, nullptr);
}

int32_t nau_rqexit(nlstdgd *gd, uint32_t fn, int32_t err) {
  if (err != 0 && err != NAE_NOT_SUPPORTED)
    natrline(gd, NA_TRC_AUTH, fn, __LINE__, NA_TRL_FAIL, NAMS_BASE + 22, nams022,
             static_cast<int>(err));
  natrline(gd, NA_TRC_AUTH, fn, __LINE__, NA_TRL_ENTRY, NLDT_MSG_EXIT, nullptr);
  return err;
}

int32_t nau_setuser(nauctx *ctx, const char *text, uint32_t len) {
  lxstp name{};
  int32_t err;
  // A name longer than the context's buffer is kept whole in text of its
  // own rather than cut.
  if (ctx->userbuf_nauctx != nullptr && len <= NAU_USERBUF_LEN) {
    if (text != ctx->userbuf_nauctx && len > 0) memmove(ctx->userbuf_nauctx, text, len);
    err = nam_ngcso(ctx->gbl_nauctx, ctx->userbuf_nauctx, len, &name);
  } else {
    err = nam_ngmcso(ctx->gbl_nauctx, text, len, &name);
  }
  if (err != 0) return err;
  if (ctx->username_nauctx.lxstpbeg.lxstpcon !=
      reinterpret_cast<const uint8_t *>(ctx->userbuf_nauctx))
    nau_freename(&ctx->username_nauctx);
  ctx->username_nauctx = name;
  return 0;
}

extern "C" {

int32_t nau_gat(nauctx *ctx, const lxstp **out) {
  nau_rqentry(nau_gd(ctx), NAU_FN_GAT);
  if (ctx == nullptr || !nau_filled(&ctx->service_nauctx))
    return nau_rqexit(nau_gd(ctx), NAU_FN_GAT, NAE_NOT_SUPPORTED);
  *out = &ctx->service_nauctx;
  return nau_rqexit(nau_gd(ctx), NAU_FN_GAT, 0);
}

int32_t nau_ctl(nauctx *ctx, int32_t request, void *arg) {
  nau_rqentry(nau_gd(ctx), NAU_FN_CTL);
  if (ctx == nullptr || ctx->ops_nauctx == nullptr ||
      ctx->ops_nauctx->control_naufuncvec == nullptr)
    return nau_rqexit(nau_gd(ctx), NAU_FN_CTL, NAE_NOT_SUPPORTED);
  return nau_rqexit(nau_gd(ctx), NAU_FN_CTL,
                    nau_result(ctx->ops_nauctx->control_naufuncvec(ctx, request, arg),
                               NAE_CONTROL_FAILED));
}

int32_t nau_cnv(nauctx *ctx, int32_t arg) {
  nau_rqentry(nau_gd(ctx), NAU_FN_CNV);
  if (ctx == nullptr) return nau_rqexit(nau_gd(ctx), NAU_FN_CNV, NAE_NO_CONTEXT);
  if (ctx->ops_nauctx == nullptr || ctx->ops_nauctx->convert_naufuncvec == nullptr)
    return nau_rqexit(nau_gd(ctx), NAU_FN_CNV, NAE_NOT_SUPPORTED);
  return nau_rqexit(nau_gd(ctx), NAU_FN_CNV,
                    nau_result(ctx->ops_nauctx->convert_naufuncvec(ctx, arg),
                               NAE_CONVERSION_FAILED));
}

int32_t nau_gnm(nauctx *ctx, nlstrret *buf) {
  nau_rqentry(nau_gd(ctx), NAU_FN_GNM);
  if (ctx == nullptr) return nau_rqexit(nau_gd(ctx), NAU_FN_GNM, NAE_NOT_SUPPORTED);
  return nau_rqexit(nau_gd(ctx), NAU_FN_GNM, nau_gnm1(ctx, buf));
}

int32_t nau_genm(nauctx *ctx, int32_t kind, lxstp *first, lxstp *second) {
  nau_rqentry(nau_gd(ctx), NAU_FN_GENM);
  if (ctx == nullptr) return nau_rqexit(nau_gd(ctx), NAU_FN_GENM, NAE_NOT_SUPPORTED);
  return nau_rqexit(nau_gd(ctx), NAU_FN_GENM, nau_genm1(ctx, kind, first, second));
}

}  // extern "C"
