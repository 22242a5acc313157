// Creating a connection's security context: the information record is
// copied in (its protocol name and connect data into private copies), the
// negotiation codec is started, and every service's init reports the
// level at which it takes part.
#include <stdlib.h>
#include <string.h>

#include "network/common/nvtree/nvtree.h"
#include "network/security/common/name_strings.h"
#include "network/security/common/security_errors.h"
#include "network/security/common/security_texts.h"
#include "network/security/services/services_internal.h"

namespace {

// na_saveprot: the protocol name moves into a private copy with a name
// string over it; the copy inside the information record is cleared.
int32_t na_saveprot(nactx *ctx) {
  naconinfo *info = &ctx->info_nactx;
  const char *name = info->protocol_naconinfo;
  const uint32_t len = name != nullptr ? info->protocol_len_naconinfo : 0;
  info->protocol_naconinfo = nullptr;
  info->protocol_len_naconinfo = 0;
  ctx->protauth_nactx = info->protauth_naconinfo;
  if (len == 0) {
    memset(&ctx->protname_nactx, 0, sizeof ctx->protname_nactx);
    return 0;
  }
  void *copy = nullptr;
  if (int32_t e = nam_mal(ctx, len + 1, &copy)) return e;
  memcpy(copy, name, len);
  ctx->protocol_nactx = static_cast<char *>(copy);
  ctx->protocol_len_nactx = len;
  return nam_ngcso(ctx->gbl_nactx, ctx->protocol_nactx, len, &ctx->protname_nactx);
}

// The connect data into a private copy and its name-value tree.
int32_t na_savecondata(nactx *ctx) {
  naconinfo *info = &ctx->info_nactx;
  const uint32_t len = info->condata_len_naconinfo;
  const char *text = info->condata_naconinfo;
  info->condata_naconinfo = nullptr;
  info->condata_len_naconinfo = 0;
  if (len == 0 || text == nullptr) return 0;
  void *copy = nullptr;
  if (int32_t e = nam_mal(ctx, len + 1, &copy)) return e;
  memcpy(copy, text, len);
  ctx->condata_nactx = static_cast<char *>(copy);
  ctx->condata_len_nactx = len;
  nlnvse se{};
  nlnvb *tree = nullptr;
  uint32_t rc = nlnvcrb(ctx->condata_nactx, len, &tree, &se);
  if (rc != 0) return static_cast<int32_t>(rc);
  ctx->cdtree_nactx = tree;
  return 0;
}

// Every row's init, in table order, building the service list.
int32_t na_initservices(nactx *ctx) {
  for (uint32_t i = 0; i < nasvcnum; ++i) {
    const nasvc &row = nasvcs[i];
    uint32_t wanted = 0;
    uint32_t required = 0;
    if (row.init_nasvc != nullptr) {
      if (int32_t e = row.init_nasvc(ctx, &wanted, &required)) return e;
    }
    uint16_t level = NA_LEVEL_AVAILABLE;
    if (required) {
      ctx->required_nactx = 1;
      ctx->wanted_nactx = 1;
      level = NA_LEVEL_REQUIRED;
    } else if (wanted) {
      ctx->wanted_nactx = 1;
      level = NA_LEVEL_WANTED;
    }
    ctx->svclist_nactx[i] = {static_cast<uint16_t>(row.id_nasvc), level};
  }
  ctx->svccount_nactx = nasvcnum;
  return 0;
}

int32_t na_setup(nactx *ctx, uint32_t role, uint32_t proxy, void *handle, nacomsndf send,
                 nacomrcvf receive, const naconinfo *info) {
  nlstdgd *gd = ctx->gd_nactx;
  if (int32_t e = nagblini(gd, ctx)) return e;
  ctx->progress_nactx = NACTX_PROGRESS_INIT;
  void *list = nullptr;
  if (int32_t e = nam_mal(ctx, nasvcnum * sizeof(nasvclevel), &list)) return e;
  ctx->svclist_nactx = static_cast<nasvclevel *>(list);
  ctx->eye_nactx = NACTX_EYE;
  ctx->release_nactx = NA_RELEASE;
  ctx->role_nactx = role;
  ctx->proxy_nactx = proxy;
  if (info != nullptr) ctx->info_nactx = *info;
  switch (ctx->info_nactx.mode_naconinfo) {
    case 0:
      ctx->mode_nactx = NA_MODE_SYNC;
      break;
    case NA_MODE_SYNC:
    case NA_MODE_ASYNC:
      ctx->mode_nactx = ctx->info_nactx.mode_naconinfo;
      break;
    default:
      natrc(gd, NA_FN_INIT, __LINE__, NA_TRL_FAIL, NAMS_BASE + 248, nams248,
            static_cast<unsigned>(ctx->info_nactx.mode_naconinfo));
      return NAE_BAD_MODE;
  }
  if (int32_t e = na_saveprot(ctx)) return e;
  if (int32_t e = na_savecondata(ctx)) return e;
  nacomctx *cx = nullptr;
  if (int32_t e = nacomin(ctx, handle, send, receive, &cx)) return e;
  ctx->nacom_nactx = cx;
  ctx->wanted_nactx = 0;
  ctx->required_nactx = 0;
  return na_initservices(ctx);
}

}  // namespace

extern "C" {

int32_t nainfoini(naconinfo *info) {
  memset(info, 0, sizeof *info);
  return 0;
}

int32_t nainit(uint32_t role, uint32_t proxy, void *handle, nacomsndf send, nacomrcvf receive,
               naconinfo *info, nactx **out) {
  *out = nullptr;
  nlstdgd *gd = nullptr;
  nlstdini(&gd);
  natrentry(gd, NA_FN_INIT);
  auto *ctx = static_cast<nactx *>(calloc(1, sizeof(nactx)));
  if (ctx == nullptr) {
    int32_t err = natrexit(gd, NA_FN_INIT, NAE_NO_MEMORY);
    nlstdtrm(&gd);
    return err;
  }
  // From here on the context holds the global context's reference, which
  // nadisc gives back.
  ctx->gd_nactx = gd;
  int32_t err = na_setup(ctx, role, proxy, handle, send, receive, info);
  if (err == 0 && ctx->info_nactx.disabled_naconinfo != 0) {
    natrc(gd, NA_FN_INIT, __LINE__, NA_TRL_DETAIL, NAMS_BASE, nams000,
          "security services disabled for this connection");
    const bool required = ctx->required_nactx != 0;
    err = nadisc(&ctx);
    if (required) err = NAE_DISABLED_INIT;
    return natrexit(nullptr, NA_FN_INIT, err);
  }
  if (err != 0) {
    err = na_mapinternal(err);
    natrc(gd, NA_FN_INIT, __LINE__, NA_TRL_FAIL, NAMS_BASE + 22, nams022, static_cast<int>(err));
    nadisc(&ctx);
    return err;
  }
  ctx->progress_nactx = NACTX_PROGRESS_READY;
  *out = ctx;
  return natrexit(gd, NA_FN_INIT, 0);
}

}  // extern "C"
