// The authentication context of a connection handed over to another
// process or thread: a copy in the caller's memory that carries the
// service name, the user name and the adapter's own saved context, and
// the set-user-info and set-user-type requests that attach such a copy to
// a live connection's globals and detach it again.
#include <stdlib.h>
#include <string.h>

#include "network/security/authentication/authentication.h"
#include "network/security/authentication/requests_internal.h"
#include "network/security/common/name_strings.h"
#include "network/security/services/services.h"

namespace {

// What the copy owns besides its adapter context, back to the caller.
void nau_freecopy(nauctx *copy, nafreef release, void *data) {
  if (copy->service_nauctx.lxstpbeg.lxstpcon != nullptr)
    release(data, const_cast<uint8_t *>(copy->service_nauctx.lxstpbeg.lxstpcon));
  if (copy->userbuf_nauctx != nullptr) release(data, copy->userbuf_nauctx);
  copy->userbuf_nauctx = nullptr;
  release(data, copy);
}

// The copy's own service and user name texts, from the caller's allocator.
int32_t nau_copytexts(const nauctx *ctx, naallocf alloc, nafreef release, void *data,
                      nauctx *copy) {
  const uint32_t slen = ctx->service_nauctx.lxstpsiz;
  auto *service = static_cast<char *>(alloc(data, slen));
  if (service == nullptr) return NAE_NO_MEMORY;
  memcpy(service, ctx->service_nauctx.lxstpbeg.lxstpcon, slen);
  if (int32_t err = nam_ngcso(ctx->gbl_nauctx, service, slen, &copy->service_nauctx)) {
    release(data, service);
    return err;
  }
  // The buffer keeps at least the size every context's user name buffer
  // has, so the copy can take a user name like a live context.
  const uint32_t ulen = nau_filled(&ctx->username_nauctx) ? ctx->username_nauctx.lxstpsiz : 0;
  const uint32_t usize = ulen > NAU_USERBUF_LEN ? ulen : NAU_USERBUF_LEN;
  auto *user = static_cast<char *>(alloc(data, usize));
  if (user == nullptr) return NAE_NO_MEMORY;
  memset(user, 0, usize);
  if (ulen > 0) memcpy(user, ctx->username_nauctx.lxstpbeg.lxstpcon, ulen);
  copy->userbuf_nauctx = user;
  if (ulen > 0) return nam_ngcso(ctx->gbl_nauctx, user, ulen, &copy->username_nauctx);
  return 0;
}

}  // namespace

extern "C" {

int32_t nau_scx(nactx *sctx, naallocf alloc, nafreef release, void *data, nactx *saved,
                uint32_t *out_saved) {
  *out_saved = 0;
  saved->nau_nactx = nullptr;
  nauctx *ctx = nau_ctx(sctx);
  if (ctx == nullptr || !nau_filled(&ctx->service_nauctx) || ctx->ops_nauctx == nullptr ||
      ctx->ops_nauctx->save_naufuncvec == nullptr)
    return 0;
  nau_rqentry(ctx->gd_nauctx, NAU_FN_SCX);
  auto *copy = static_cast<nauctx *>(alloc(data, sizeof(nauctx)));
  if (copy == nullptr) return nau_rqexit(ctx->gd_nauctx, NAU_FN_SCX, NAE_NO_MEMORY);
  memcpy(copy, ctx, sizeof *copy);
  // Nothing of the live connection's memory stays in the copy: its tables,
  // globals, lists and cached names belong to the live context.
  copy->table_nauctx = nullptr;
  copy->tabcount_nauctx = 0;
  copy->selected_nauctx = nullptr;  // a row of that table
  copy->nacom_nauctx = nullptr;
  copy->gd_nauctx = nullptr;
  copy->gbl_nauctx = nullptr;
  copy->augbl_nauctx = nullptr;
  copy->adctx_nauctx = nullptr;
  copy->svclist_nauctx = nullptr;
  copy->alcount_nauctx = 0;
  copy->albytes_nauctx = 0;
  copy->alfirst_nauctx = nullptr;
  copy->allast_nauctx = nullptr;
  copy->inbound_nauctx = nullptr;
  memset(&copy->service_nauctx, 0, sizeof copy->service_nauctx);
  memset(&copy->username_nauctx, 0, sizeof copy->username_nauctx);
  memset(&copy->clientname2_nauctx, 0, sizeof copy->clientname2_nauctx);
  memset(&copy->clientname_nauctx, 0, sizeof copy->clientname_nauctx);
  memset(&copy->servername_nauctx, 0, sizeof copy->servername_nauctx);
  memset(&copy->peername_nauctx, 0, sizeof copy->peername_nauctx);
  copy->userbuf_nauctx = nullptr;
  int32_t err = nau_copytexts(ctx, alloc, release, data, copy);
  if (err == 0) {
    err = nau_result(ctx->ops_nauctx->save_naufuncvec(ctx, alloc, data, &copy->adctx_nauctx),
                     NAE_SAVE_FAILED);
    // The framework drops the copy on any error, so an adapter's error
    // other than a plain failure releases what the adapter saved as well.
    if (err != 0 && err != NAE_SAVE_FAILED && copy->adctx_nauctx != nullptr &&
        ctx->ops_nauctx->free_naufuncvec != nullptr)
      (void)ctx->ops_nauctx->free_naufuncvec(ctx, release, data, copy->adctx_nauctx);
  }
  if (err != 0) {
    nau_freecopy(copy, release, data);
    return nau_rqexit(ctx->gd_nauctx, NAU_FN_SCX, err);
  }
  copy->nactx_nauctx = saved;
  saved->nau_nactx = copy;
  *out_saved = 1;
  return nau_rqexit(ctx->gd_nauctx, NAU_FN_SCX, 0);
}

int32_t nau_fcx(nactx *sctx, nafreef release, void *data, nactx *saved) {
  nauctx *ctx = nau_ctx(sctx);
  nauctx *copy = nau_ctx(saved);
  if (ctx == nullptr || copy == nullptr) return 0;
  nau_rqentry(ctx->gd_nauctx, NAU_FN_FCX);
  if (copy->adctx_nauctx != nullptr && ctx->ops_nauctx != nullptr &&
      ctx->ops_nauctx->free_naufuncvec != nullptr)
    (void)ctx->ops_nauctx->free_naufuncvec(ctx, release, data, copy->adctx_nauctx);
  nau_freecopy(copy, release, data);
  saved->nau_nactx = nullptr;
  return nau_rqexit(ctx->gd_nauctx, NAU_FN_FCX, 0);
}

int32_t nau_sui(nactx *sctx) {
  nauctx *ctx = nau_ctx(sctx);
  if (ctx == nullptr) return 0;
  ctx->gd_nauctx = sctx->gd_nactx;
  ctx->gbl_nauctx = sctx->gbl_nactx;
  ctx->augbl_nauctx =
      sctx->gbl_nactx != nullptr ? static_cast<naugbl *>(sctx->gbl_nactx->nau_nagbl) : nullptr;
  nau_rqentry(ctx->gd_nauctx, NAU_FN_SUI);
  int32_t err = 0;
  if (ctx->ops_nauctx != nullptr && ctx->ops_nauctx->userinfo_naufuncvec != nullptr)
    err = nau_result(ctx->ops_nauctx->userinfo_naufuncvec(ctx), NAE_SET_USER_INFO);
  return nau_rqexit(ctx->gd_nauctx, NAU_FN_SUI, err);
}

int32_t nau_sut(nactx *sctx) {
  nauctx *ctx = nau_ctx(sctx);
  if (ctx == nullptr) return 0;
  nlstdgd *gd = ctx->gd_nauctx;
  nau_rqentry(gd, NAU_FN_SUT);
  int32_t err = 0;
  // The exit line still goes to the global the context had.
  ctx->gd_nauctx = nullptr;
  ctx->gbl_nauctx = nullptr;
  ctx->augbl_nauctx = nullptr;
  if (ctx->ops_nauctx != nullptr && ctx->ops_nauctx->usertype_naufuncvec != nullptr)
    err = nau_result(ctx->ops_nauctx->usertype_naufuncvec(ctx), NAE_SET_USER_TYPE);
  return nau_rqexit(gd, NAU_FN_SUT, err);
}

}  // extern "C"
