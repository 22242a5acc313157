// Fatal errors, error pages and the gateway's cookies.
//
// A core function that cannot go on calls wwwud_Die (error page to the
// client) or wwwuxd_XDie (logged only). Both log "[error begin]", the
// message and a dump of the request at level 3 and jump back to the recovery
// point that the running entry point (Init, Auth or Exec) armed in the
// request context; neither returns. Functions outside those entry points
// never call them.
//
// Cookies carry state between requests: DAV_GATEWAY_LOGOUT (the user asked
// to log off), DAV_TIMESTAMP (a re-authentication time stamp) and DAV_DEBUG
// (the id of a debugging session). Cookies the core sets are saved in the
// request context and sent with the next response header.
#ifndef MORVEX_GATEWAY_ERROR_PAGES_H
#define MORVEX_GATEWAY_ERROR_PAGES_H

#include <stddef.h>
#include <stdint.h>

#include "gateway/gateway_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Fatal errors.
// The IANA name of the character set the pages are in (the client character
// set that NLS_LANG names for the gateway's connections), or null when none
// is named or the set has no IANA name.
const char *wwwucsn_CharsetName(void);
// The HTTP status a fatal error of this request is answered with, when the
// response has not begun yet: 404 (no such procedure or document), 400 (a
// request that fits no procedure: arguments or names); without one, 500
// (the procedure or the gateway failed). The first one set stays.
void wwwusfs_SetFailStatus(wwwctx *ctx, int32_t status);
[[noreturn]] void wwwud_Die(wwwctx *ctx, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
[[noreturn]] void wwwuxd_XDie(wwwctx *ctx, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
// Refuses a request before anything of it ran: the status line, a short
// page with the message (no dump of the request's values, which is what is
// too large), the message to the log; then back to the recovery point.
[[noreturn]] void wwwudrr_DieRefuseRequest(wwwctx *ctx, int32_t status, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Status pages read from the administration directory: the status line when
// status > 0, (401 only) the Basic challenge with realm, the page file
// (file, or "<status>.htm" when file is null) behind a text/html header.
// Nothing is written when the directory is unknown.
void wwwudep_DumpErrorPage(wwwctx *ctx, int32_t status, const char *file, const char *realm);
// The same, but when the page file does not open the page's body is the
// HTML text fallback (a heading and a sentence), so that the answer still
// says what happened. Nothing is written when the directory is unknown.
void wwwudpf_DumpPageOrFallback(wwwctx *ctx, int32_t status, const char *file, const char *realm,
                                const char *fallback);
// The same through the host context alone, for callers without a request
// context; a file named "debug.htm" resets the debug cookie at once.
void wwwusep_SimpleErrorPage(ZhvContext *host, int32_t status, const char *file);

// Saved cookies.
int wwwuac_AddCookie(wwwctx *ctx, const char *text);
int wwwursc_ReturnSavedCookies(wwwctx *ctx);
void wwwuslc_SetLogoutCookie(wwwctx *ctx);
void wwwurlc_ResetLogoutCookie(wwwctx *ctx);
void wwwustc_SetTimestampCookie(wwwctx *ctx, const char *value);
void wwwurtc_ResetTimestampCookie(wwwctx *ctx);
void wwwusdc_SetDebugCookie(wwwctx *ctx);
void wwwurdc_ResetDebugCookie(wwwctx *ctx);
int wwwurdi_ResetDebugImmediate(ZhvContext *host);

// The request's cookies (HTTP_COOKIE).
int wwwuils_IsLogoutSet(wwwctx *ctx);
// The DAV_TIMESTAMP value, a tracked text, or null.
const char *wwwugt_GetTimestamp(wwwctx *ctx);
int wwwuits_IsTimestampSet(wwwctx *ctx);
// Copies the DAV_DEBUG value into buf; 1, or 0 when absent or empty.
int wwwugds_GetDebugSession(ZhvContext *host, char *buf, size_t size);
int wwwuids_IsDebugSet(ZhvContext *host);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_ERROR_PAGES_H
