// The administration requests: which page a path asks for, and the two
// pages, each read fresh from its configuration file and written from its
// template in the administration directory.
#include <stdlib.h>
#include <string.h>

#include "core/utils/small_utils.h"
#include "gateway/admin/admin_internal.h"
#include "gateway/error_pages.h"
#include "gateway/gateway_config.h"
#include "gateway/listener_config/listener_config.h"
#include "gateway/session_state.h"
#include "gateway/sosd/sosd.h"

namespace {

// Paths are formed in buffers of this size.
constexpr size_t kPathSize = 256;

// A HEAD request: its method begins with "H".
bool is_head(ZhvContext *host) {
  const char *method = wwwbgev_GetEnvironmentVariable(host, "REQUEST_METHOD");
  return method != nullptr && method[0] == 'H';
}

// A browser names the page a form was posted from (Origin, else Referer).
// A rewrite is taken only from a page of this server: a page of another
// site cannot make an administrator's browser, which sends the Basic
// credentials with every request, change the configuration. A client that
// names no page (not a browser form) is not affected.
bool posted_from_here(ZhvContext *host) {
  const char *from = wwwbgev_GetEnvironmentVariable(host, "HTTP_ORIGIN");
  if (from == nullptr) from = wwwbgev_GetEnvironmentVariable(host, "HTTP_REFERER");
  if (from == nullptr) return true;
  const char *own = wwwbgev_GetEnvironmentVariable(host, "HTTP_HOST");
  if (own == nullptr) return false;
  const char *scheme = strstr(from, "://");
  if (scheme == nullptr) return false;
  const char *authority = scheme + 3;
  size_t len = strcspn(authority, "/?#");
  return len == strlen(own) && lcmlcomp(authority, own, len) == 0;
}

// The schema the request's DAD works in, into buf: the owner of its
// document table, else its database user, else (a DAD that logs on with
// the request's credentials) the user the request logged on as.
void dad_schema(const wwwctx *ctx, char *buf, size_t size) {
  buf[0] = '\0';
  const wwwcfgstate *cfg = ctx->cfg;
  if (cfg == nullptr || cfg->dads == nullptr || ctx->dadindex < 0 || ctx->dadindex > cfg->lastdad)
    return;
  const wwwdad *dad = &cfg->dads[ctx->dadindex];
  wwwugds_GetDocumentSchema(dad, buf, size);
  size_t len = strlen(buf);
  if (len > 0 && buf[len - 1] == '.') buf[len - 1] = '\0';
  if (buf[0] == '\0' && dad->values[WWWDAD_USERNAME] != nullptr)
    swwwsnc_StrNCpy(buf, dad->values[WWWDAD_USERNAME], size);
  if (buf[0] == '\0' && ctx->dbctx != nullptr) swwwsnc_StrNCpy(buf, ctx->dbctx->user, size);
}

}  // namespace

extern "C" void wwwaglp_GenerateListenerPage(ZhvContext *host, const char *template_path,
                                             int32_t changed, int32_t ok, const char *reason) {
  char *file = wwwalcf_ListenerCfgFile();
  if (file == nullptr) return;
  wwwlcfg *cfg = static_cast<wwwlcfg *>(calloc(1, sizeof(wwwlcfg)));
  if (cfg != nullptr && wwwlcrs_ReadServerCfg(cfg, file)) {
    wwwapage page{};
    page.changed = changed;
    page.ok = ok;
    page.reason = reason;
    page.cfg = cfg;
    wwwact_CopyTemplate(host, template_path, &page, is_head(host) ? 0 : 1);
  }
  wwwlcfc_FreeContext(cfg);
  free(file);
}

extern "C" void wwwaggp_GenerateGatewayPage(wwwctx *ctx, const char *template_path,
                                            int32_t changed, int32_t ok, const char *reason,
                                            int32_t mode) {
  wwwcfgstate *cfg = static_cast<wwwcfgstate *>(calloc(1, sizeof(wwwcfgstate)));
  if (cfg == nullptr) return;
  cfg->lastdad = -1;
  // A file that cannot be read still gives a page, from the empty state.
  wwwsrgc_ReadGatewayCfg(cfg);
  wwwapage page{};
  page.changed = changed;
  page.ok = ok;
  page.reason = reason;
  page.cfg = cfg;
  page.gateway = 1;
  char schema[kPathSize];
  dad_schema(ctx, schema, sizeof schema);
  page.schema = schema;
  int32_t body = mode == 0 && is_head(ctx->host) ? 0 : 1;
  wwwact_CopyTemplate(ctx->host, template_path, &page, body);
  wwwsfcs_FreeConfigState(cfg);
}

extern "C" int wwwahar_HandleAdminRequest(wwwctx *ctx, const char *path, int32_t mode) {
  // Only the pages directly in the administration directory are served:
  // nothing of the request's path may lead the template elsewhere.
  char *dir = wwwagad_GetAdminDir();
  if (dir == nullptr) return 0;
  size_t dirlen = strlen(dir);
  bool inside = strncmp(path, dir, dirlen) == 0;
  free(dir);
  if (!inside) return 0;
  const char *name = path + dirlen;
  if (strchr(name, '/') != nullptr || strlen(path) >= kPathSize) return 0;

  char file[kPathSize];
  swwwsnc_StrNCpy(file, path, sizeof file);
  if (name[0] == '\0') swwwsnt_StrNCat(file, "listener.htm", sizeof file);
  const char *last = file + dirlen;
  bool rewrite = strcmp(last, "SetListenerCfg") == 0 || strcmp(last, "SetGatewayCfg") == 0;
  if (rewrite && !posted_from_here(ctx->host)) {
    wwwusep_SimpleErrorPage(ctx->host, 403, nullptr);
  } else if (strcmp(last, "SetListenerCfg") == 0) {
    wwwaslc_SetListenerCfg(ctx->host, file);
  } else if (strcmp(last, "SetGatewayCfg") == 0) {
    wwwasgc_SetGatewayCfg(ctx, file, mode);
  } else if (strcmp(last, "listener.htm") == 0) {
    wwwaglp_GenerateListenerPage(ctx->host, file, 0, 1, "");
  } else if (strcmp(last, "gateway.htm") == 0) {
    wwwaggp_GenerateGatewayPage(ctx, file, 0, 1, "", mode);
  } else {
    return 0;
  }
  return 1;
}
