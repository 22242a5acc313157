// Session state of a request: the DAD selection from the request's path, the
// request MIME type by extension and the owner prefix of a document table.
#include "gateway/session_state.h"

#include <stdlib.h>
#include <string.h>

#include "gateway/error_pages.h"
#include "gateway/gateway_trace.h"
#include "gateway/sosd/sosd.h"
#include "gateway/tracked_memory.h"

#define WWW_TRACE_MODULE "gateway/wwwu"

namespace {

// Cuts s at its last "?"; the first character is never examined.
void cut_at_last_question(char *s) {
  if (s[0] == '\0') return;
  char *q = strrchr(s + 1, '?');
  if (q != nullptr) *q = '\0';
}

}  // namespace

extern "C" void wwwusss_SetSessionState(wwwctx *ctx, int32_t *redirect) {
  const char *script = wwwbgev_GetEnvironmentVariable(ctx->host, "SCRIPT_NAME");
  const char *pinfo = wwwbgev_GetEnvironmentVariable(ctx->host, "PATH_INFO");
  if (script == nullptr) script = "";
  if (pinfo == nullptr) pinfo = "";

  WWW_TRACE(ctx, "script_name = '%s'", script);
  WWW_TRACE(ctx, "proc_name = '%s'", pinfo);

  char url[WWW_PROC_SIZE];
  swwwusnp_SNPrintf(url, sizeof url, "%s%s", script, pinfo);
  ctx->url = wwwusdd_StringDupDebug(ctx, url, nullptr, 0);
  WWW_TRACE(ctx, "theUrl(before decode) = '%s'", ctx->url);
  wwwudu_DecodeURL(ctx->url);
  WWW_TRACE(ctx, "theUrl(after decode) = '%s'", ctx->url);

  ctx->servicetype = WWW_SERVICE_PROC;
  ctx->proc[0] = '\0';
  ctx->dbctx->dadname[0] = '\0';
  cut_at_last_question(ctx->url);

  // The one resolution of the path that pagegate's dispatcher made too: the
  // DAD, the procedure text as it runs, the administration page and the
  // refusals.
  char *admindir = ctx->cfg->adminPath != nullptr ? wwwagad_GetAdminDir() : nullptr;
  wwwureq req;
  wwwurr_ResolveRequest(ctx->cfg, script, pinfo, admindir, ctx->proc, sizeof ctx->proc, &req);
  free(admindir);
  if (req.badpath) {
    ctx->proc[0] = '\0';
    wwwudrr_DieRefuseRequest(ctx, 400, "The request's path holds a control character.");
  }
  if (!req.found) wwwuxd_XDie(ctx, "No DAD configuration Found ");
  ctx->servicetype = req.servicetype;
  if (req.redirect) {
    *redirect = 1;
  } else {
    ctx->dadindex = req.dadindex;
    ctx->admin = req.admin;
  }

  // On a redirect no DAD was selected: what follows describes the DAD of an
  // earlier selection, if any, and the caller does not use it.
  if (ctx->dadindex < 0 || ctx->dadindex > ctx->cfg->lastdad) return;
  const wwwdad *dad = &ctx->cfg->dads[ctx->dadindex];
  swwwsnc_StrNCpy(ctx->dbctx->dadname, dad->values[WWWDAD_NAME], sizeof ctx->dbctx->dadname);
  WWW_TRACE(ctx, "dadname = '%s', path_info = '%s'", ctx->dbctx->dadname, ctx->proc);
  ctx->reqcreds =
      dad->values[WWWDAD_USERNAME] == nullptr || dad->values[WWWDAD_PASSWORD] == nullptr;
  WWW_TRACE(ctx, "Service will %s use database auth", ctx->reqcreds ? "" : "NOT");
  // Before anything of the request reaches the database (no logon, no
  // block): the packages the system keeps are not found from a URL.
  if (req.refused && !req.redirect) {
    wwwudrr_DieRefuseRequest(ctx, 404, "The procedure \"%s\" cannot be called from a URL of this DAD.",
                             ctx->proc);
  }
}

extern "C" const char *wwwuemt_Ext2MimeType(ZhvContext *host) {
  const char *script = wwwbgev_GetEnvironmentVariable(host, "SCRIPT_NAME");
  const char *pinfo = wwwbgev_GetEnvironmentVariable(host, "PATH_INFO");
  char path[WWW_PROC_SIZE];
  swwwusnp_SNPrintf(path, sizeof path, "%s%s", script ? script : "", pinfo ? pinfo : "");
  wwwudu_DecodeURL(path);
  const char *dot = strrchr(path, '.');
  const char *ext = dot != nullptr ? dot + 1 : path[0] != '\0' ? path + 1 : path;
  return wwwbgmt_GetMimeType(host, ext);
}

extern "C" int wwwugds_GetDocumentSchema(const wwwdad *dad, char *buf, size_t size) {
  if (size == 0) return 1;
  buf[0] = '\0';
  const char *table = dad->values[WWWDAD_DOCUMENT_TABLE];
  if (table == nullptr) return 1;
  swwwsnc_StrNCpy(buf, table, size);
  char *dot = strchr(buf, '.');
  if (dot != nullptr)
    dot[1] = '\0';
  else
    buf[0] = '\0';
  return 1;
}
