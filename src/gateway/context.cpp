// Creation and release of request contexts.
#include <stdlib.h>
#include <string.h>

#include "gateway/gateway_context.h"
#include "gateway/gateway_database.h"
#include "gateway/tracked_memory.h"

extern "C" wwwctx *wwwxcc_CreateContext(const wwwctx *templ, wwwdbctx *dbctx) {
  // A copy of the template is written whole: zero-filling it first, some
  // five kilobytes for every request, would be undone by the copy.
  wwwctx *ctx = static_cast<wwwctx *>(templ != nullptr ? malloc(sizeof(wwwctx)) : calloc(1, sizeof(wwwctx)));
  if (ctx == nullptr) return nullptr;
  if (templ != nullptr) {
    memcpy(ctx, templ, sizeof *ctx);
    ctx->borrowedcfg = 1;
    // What belongs to one request never travels with the template.
    ctx->allochead = nullptr;
    ctx->alloctotal = 0;
    ctx->allocpeak = 0;
    ctx->nargs = ctx->argcap = ctx->nunique = 0;
    ctx->args = nullptr;
    ctx->argindex = nullptr;
    ctx->tokpos = nullptr;
    ctx->upload = nullptr;
    ctx->cmdsetdb = nullptr;
    ctx->descnames = nullptr;
    ctx->descdefault = nullptr;
    ctx->url = nullptr;
    ctx->ncookies = 0;
    ctx->authcalled = 0;
    ctx->armed = ctx->dying = 0;
  } else {
    ctx->cfg = static_cast<wwwcfgstate *>(calloc(1, sizeof(wwwcfgstate)));
    if (ctx->cfg == nullptr) {
      free(ctx);
      return nullptr;
    }
    ctx->cfg->lastdad = -1;
  }
  ctx->ownsdbctx = dbctx == nullptr;
  if (dbctx == nullptr) dbctx = static_cast<wwwdbctx *>(calloc(1, sizeof(wwwdbctx)));
  if (dbctx == nullptr) {
    if (!ctx->borrowedcfg) wwwsfcs_FreeConfigState(ctx->cfg);
    free(ctx);
    return nullptr;
  }
  ctx->dbctx = dbctx;
  return ctx;
}

extern "C" void wwwxfc_FreeContext(wwwctx *ctx) {
  if (ctx == nullptr) return;
  if (!ctx->borrowedcfg) wwwsfcs_FreeConfigState(ctx->cfg);
  ctx->cfg = nullptr;
  wwwumfad_FreeAllDebug(ctx);
  // A command set that a fatal error cut short leaves its connection here.
  wwwdccs_CloseCmdSetDb(ctx);
  wwwdbctx *db = ctx->dbctx;
  if (db->loggedon && db->keep == 0) {
    oclose(&db->cda);
    ologof(&db->lda);
    db->loggedon = 0;
  }
  if (ctx->ownsdbctx) {
    // A connection that stays kept ends with the context that owns it.
    if (db->loggedon) {
      oclose(&db->cda);
      ologof(&db->lda);
    }
    free(db);
  }
  free(ctx);
}
