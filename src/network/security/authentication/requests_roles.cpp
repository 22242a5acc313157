// Role and privilege requests: role lists (gathered through role fetch
// when the adapter has no list of its own), role fetch, logon, and the two
// privilege checks.
#include <stdlib.h>
#include <string.h>

#include "network/security/authentication/requests.h"
#include "network/security/authentication/requests_internal.h"
#include "network/security/common/name_strings.h"
#include "network/security/common/security_errors.h"
#include "network/security/services/services.h"

namespace {

int32_t nau_rfc1(nauctx *ctx, naurfrec *rec) {
  if (ctx->ops_nauctx == nullptr || ctx->ops_nauctx->rolefetch_naufuncvec == nullptr)
    return NAE_NOT_SUPPORTED;
  // Without a buffer the fetched name has nowhere to go.
  if (rec->buf_naurfrec == nullptr) return NAE_BUFFER_SMALL;
  int32_t err = nau_result(ctx->ops_nauctx->rolefetch_naufuncvec(ctx, rec), NAE_ROLE_FETCH);
  if (err != 0) return err;
  const nlstrret *buf = rec->buf_naurfrec;
  if (buf->truncated_nlstrret != 0) return NAE_BUFFER_SMALL;
  if (buf->strlen_nlstrret == 0) return NAE_NO_MORE_ROLES;
  // The fetched name is also handed back as a name string over the buffer.
  return nam_ngcso(ctx->gbl_nauctx, buf->buffer_nlstrret, buf->strlen_nlstrret,
                   &rec->role_naurfrec);
}

void nau_rcf1(nauctx *ctx) {
  if (ctx->ops_nauctx != nullptr && ctx->ops_nauctx->roleclose_naufuncvec != nullptr)
    (void)ctx->ops_nauctx->roleclose_naufuncvec(ctx);
}

void nau_freeroles(naurole *roles, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) nau_freename(&roles[i].name_naurole);
}

// Client roles through role fetch, in the order fetched. More roles than
// the list can hold end the gathering with an error rather than running
// past it.
int32_t nau_gather(nauctx *ctx, naurolerec *rec) {
  naurole got[NAU_MAX_ROLES];
  uint32_t count = 0;
  char name[NAU_FETCH_NAME_SIZE];
  nlstrret buf{name, sizeof name, 0, 0};
  naurfrec frec{};
  frec.client_naurfrec = rec->client_naurolerec;
  frec.database_naurfrec = rec->second_naurolerec;
  frec.buf_naurfrec = &buf;
  int32_t err = 0;
  for (;;) {
    err = nau_rfc1(ctx, &frec);
    if (err == NAE_NO_MORE_ROLES) {
      err = 0;
      break;
    }
    if (err == 0 && count == NAU_MAX_ROLES) err = NAE_ROLE_FETCH;
    if (err == 0) {
      memset(&got[count], 0, sizeof got[count]);
      err = nam_ngmcso(ctx->gbl_nauctx, frec.role_naurfrec.lxstpbeg.lxstpcon,
                       frec.role_naurfrec.lxstpsiz, &got[count].name_naurole);
    }
    if (err != 0) break;
    got[count].default_naurole = frec.default_naurfrec;
    got[count].admin_naurole = frec.admin_naurfrec;
    ++count;
  }
  nau_rcf1(ctx);
  void *mem = nullptr;
  if (err == 0 && count > 0) err = nam_mal(ctx->nactx_nauctx, sizeof(naurole) * count, &mem);
  if (err != 0) {
    nau_freeroles(got, count);
    return err;
  }
  if (count > 0) memcpy(mem, got, sizeof(naurole) * count);
  rec->roles_naurolerec = static_cast<naurole *>(mem);
  rec->count_naurolerec = count;
  return 0;
}

int32_t nau_frl1(nauctx *ctx, int32_t request, naurolerec *rec) {
  int32_t err = NAE_NOT_SUPPORTED;
  if (ctx->ops_nauctx != nullptr && ctx->ops_nauctx->control_naufuncvec != nullptr)
    err = nau_result(ctx->ops_nauctx->control_naufuncvec(ctx, request, rec), NAE_ROLE_FETCH);
  if (err == 0) return 0;
  if (err != NAE_NOT_SUPPORTED) return NAE_ROLE_FETCH;
  if (request != NAU_CTL_CLIENT_ROLES) return NAE_NOT_SUPPORTED;
  return nau_gather(ctx, rec);
}

int32_t nau_rpc1(nauctx *ctx, const lxstp *database, const lxstp *role, const lxstp *password) {
  if (ctx->ops_nauctx == nullptr || ctx->ops_nauctx->rolecheck_naufuncvec == nullptr)
    return NAE_NOT_SUPPORTED;
  int32_t granted = 0;
  int32_t err = nau_result(ctx->ops_nauctx->rolecheck_naufuncvec(
                               ctx, database, &ctx->username_nauctx, role, password, &granted),
                           NAE_ROLE_CHECK_FAILED);
  if (err != 0) return err;
  return granted != 0 ? 0 : NAE_ROLE_NOT_GRANTED;
}

// 1 when the name is exactly the text "role".
bool nau_is_role(const lxstp *s) {
  static constexpr char role[] = "role";
  return s != nullptr && s->lxstpsiz == sizeof role - 1 && s->lxstpbeg.lxstpcon != nullptr &&
         memcmp(s->lxstpbeg.lxstpcon, role, sizeof role - 1) == 0;
}

int32_t nau_lon1(nauctx *ctx, const lxstp *first, const lxstp *second, const lxstp *third,
                 int32_t *out, int32_t arg) {
  const bool cached = nau_filled(&ctx->username_nauctx);
  // Logon as a role of the user already authenticated.
  if (third != nullptr && nau_filled(third) && cached &&
      nam_nscmp(ctx->gbl_nauctx, third, &ctx->username_nauctx) == 1 && nau_is_role(first)) {
    int32_t err = nau_rpc1(ctx, second, third, nullptr);
    if (err == 0) *out = 1;
    return err == NAE_ROLE_NOT_GRANTED ? 0 : err;
  }
  if (ctx->ops_nauctx == nullptr || ctx->ops_nauctx->logon_naufuncvec == nullptr)
    return NAE_NOT_SUPPORTED;
  // The adapter returns the user it logged on in a buffer of ample size;
  // a name longer than the context's buffer is then kept as text of its
  // own.
  char name[NAU_FETCH_NAME_SIZE];
  nlstrret buf{name, sizeof name, 0, 0};
  int32_t err = nau_result(
      ctx->ops_nauctx->logon_naufuncvec(ctx, cached ? &ctx->username_nauctx : nullptr, first,
                                        second, third, out, arg, cached ? nullptr : &buf),
      NAE_LOGON_FAILED);
  if (err != 0 || cached || buf.strlen_nlstrret == 0) return err;
  if (buf.truncated_nlstrret != 0) return NAE_BUFFER_SMALL;
  return nau_setuser(ctx, name, buf.strlen_nlstrret);
}

}  // namespace

extern "C" {

int32_t nau_frl(nauctx *ctx, int32_t request, naurolerec *rec) {
  nau_rqentry(nau_gd(ctx), NAU_FN_FRL);
  if (ctx == nullptr) return nau_rqexit(nau_gd(ctx), NAU_FN_FRL, NAE_NOT_SUPPORTED);
  return nau_rqexit(nau_gd(ctx), NAU_FN_FRL, nau_frl1(ctx, request, rec));
}

int32_t nau_rfc(nauctx *ctx, naurfrec *rec) {
  nau_rqentry(nau_gd(ctx), NAU_FN_RFC);
  if (ctx == nullptr) return nau_rqexit(nau_gd(ctx), NAU_FN_RFC, NAE_NOT_SUPPORTED);
  int32_t err = nau_rfc1(ctx, rec);
  // The end of the list is an answer, not a failure.
  return err == NAE_NO_MORE_ROLES ? err : nau_rqexit(nau_gd(ctx), NAU_FN_RFC, err);
}

int32_t nau_rcf(nauctx *ctx) {
  nau_rqentry(nau_gd(ctx), NAU_FN_RCF);
  if (ctx != nullptr) nau_rcf1(ctx);
  return nau_rqexit(nau_gd(ctx), NAU_FN_RCF, 0);
}

int32_t nau_lon(nauctx *ctx, const lxstp *first, const lxstp *second, const lxstp *third,
                int32_t *out, int32_t arg) {
  nau_rqentry(nau_gd(ctx), NAU_FN_LON);
  if (ctx == nullptr) return nau_rqexit(nau_gd(ctx), NAU_FN_LON, NAE_NOT_SUPPORTED);
  return nau_rqexit(nau_gd(ctx), NAU_FN_LON, nau_lon1(ctx, first, second, third, out, arg));
}

int32_t nau_rpc(nauctx *ctx, const lxstp *database, const lxstp *role, const lxstp *password) {
  nau_rqentry(nau_gd(ctx), NAU_FN_RPC);
  if (ctx == nullptr) return nau_rqexit(nau_gd(ctx), NAU_FN_RPC, NAE_NOT_SUPPORTED);
  return nau_rqexit(nau_gd(ctx), NAU_FN_RPC, nau_rpc1(ctx, database, role, password));
}

int32_t nau_cpv(nauctx *ctx, const lxstp *first, int32_t value, int32_t *out) {
  nau_rqentry(nau_gd(ctx), NAU_FN_CPV);
  if (ctx == nullptr || ctx->ops_nauctx == nullptr ||
      ctx->ops_nauctx->privilege_naufuncvec == nullptr)
    return nau_rqexit(nau_gd(ctx), NAU_FN_CPV, NAE_NOT_SUPPORTED);
  return nau_rqexit(nau_gd(ctx), NAU_FN_CPV,
                    nau_result(ctx->ops_nauctx->privilege_naufuncvec(
                                   ctx, first, &ctx->clientname_nauctx, value, out),
                               NAE_PRIVILEGE_FAILED));
}

}  // extern "C"
