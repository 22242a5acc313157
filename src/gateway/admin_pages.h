// The administration pages through which the gateway edits its own two
// configuration files (the gateway's and the listener's), the addition of a
// DAD from request arguments, and the administrator test.
//
// Only an administrator reaches them: the administrators setting names who
// may ("all" = every user who logs on); while it is unset nobody may. An
// administrator proves who they are with the request's own Basic
// credentials, which must log on to the DAD's database. The pages never
// show a password: a posted DAD row whose password field is left empty
// keeps the password the file holds.
#ifndef MORVEX_GATEWAY_ADMIN_PAGES_H
#define MORVEX_GATEWAY_ADMIN_PAGES_H

#include <stdint.h>

#include "gateway/gateway_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Serves one administration request whose procedure text is a file path in
// the administration directory: 1 when served, 0 when the file is not an
// administration page (the caller answers with the 404 page).
int wwwahar_HandleAdminRequest(wwwctx *ctx, const char *path, int32_t mode);
// Write listener.htm or gateway.htm from the template file at template;
// changed: after a settings change, ok: that change was written, reason: why
// it was not (may be empty). Nothing is written when the configuration or
// the template cannot be read.
void wwwaglp_GenerateListenerPage(ZhvContext *host, const char *template_path, int32_t changed,
                                  int32_t ok, const char *reason);
void wwwaggp_GenerateGatewayPage(wwwctx *ctx, const char *template_path, int32_t changed,
                                 int32_t ok, const char *reason, int32_t mode);
// Apply the posted listener or gateway form, rewrite its configuration file
// and show the page again; path is the request's file path.
void wwwaslc_SetListenerCfg(ZhvContext *host, const char *path);
void wwwasgc_SetGatewayCfg(wwwctx *ctx, const char *path, int32_t mode);
// Adds a DAD named by the argument "name" to the gateway configuration file:
// every key takes the argument of its name, else the value of template_dad
// (may be null). 1 when the file was rewritten; 0 when there is no valid
// name, a DAD of that name exists or the file could not be written.
int wwwacd_CreateDad(ZhvContext *host, const wwwdad *template_dad, const NameValueEntry *args,
                     int32_t nargs);
// 1 when user may administer: administrators is "all" (any case), or one of
// its comma-separated entries equals user (any case). 0 while administrators
// is unset or empty.
int wwwaidu_IsAdminUser(wwwctx *ctx, const char *user);
// 1 when the request may use the administration pages: it came through the
// administration path, Auth logged it on with the request's own credentials
// and its user is an administrator.
int wwwaiar_IsAdminRequest(wwwctx *ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_ADMIN_PAGES_H
