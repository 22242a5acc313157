// Tearing a connection's security context down: every service's
// disconnect, then everything the context owns, then its use of the
// security global and of the network global context.
#include <stdlib.h>
#include <string.h>

#include "network/common/nvtree/nvtree.h"
#include "network/security/services/services_internal.h"

extern "C" int32_t nadisc(nactx **pctx) {
  nactx *ctx = pctx != nullptr ? *pctx : nullptr;
  nlstdgd *gd = nullptr;
  if (ctx != nullptr)
    gd = ctx->gd_nactx;
  else
    nlstdini(&gd);
  natrentry(gd, NA_FN_DISC);
  int32_t err = 0;
  if (ctx != nullptr) {
    free(ctx->svclist_nactx);
    ctx->svclist_nactx = nullptr;
    free(ctx->absent_nactx);
    ctx->absent_nactx = nullptr;
    err = nacomtm(ctx->nacom_nactx);
    ctx->nacom_nactx = nullptr;
    // Every row, whatever took part. A disconnect's own result counts
    // only once something already failed: the supervisor answers 1.
    for (const nasvc &row : nasvcs) {
      if (row.dis_nasvc == nullptr) continue;
      int32_t r = row.dis_nasvc(ctx);
      if (err != 0 && r != 0) err = r;
    }
    free(ctx->active_nactx);
    free(ctx->protocol_nactx);
    free(ctx->condata_nactx);
    if (ctx->cdtree_nactx != nullptr) nlnvdeb(static_cast<nlnvb *>(ctx->cdtree_nactx));
    // The user-information buffers are the context's from nainit on.
    free(ctx->info_nactx.userinfo1_naconinfo);
    free(ctx->info_nactx.userinfo2_naconinfo);
    if (ctx->key_nactx != nullptr && ctx->key_nactx != ctx->inline_key_nactx) free(ctx->key_nactx);
    int32_t t = nagbltrm(gd, ctx);
    if (err == 0) err = t;
    memset(ctx, 0, sizeof *ctx);
    free(ctx);
    *pctx = nullptr;
  }
  err = natrexit(gd, NA_FN_DISC, na_mapinternal(err));
  nlstdtrm(&gd);
  return err;
}
