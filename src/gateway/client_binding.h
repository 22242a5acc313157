// The contract between the gateway core and its front ends. The core never
// touches a socket, standard input or a web server: everything it needs of
// the request and everything it sends back goes through the sixteen
// client-binding functions below, which every front end (pagegate, cgigate,
// brokergate) defines under these names and links into the same program as
// the core. The front end reaches the core through the callback record that
// wwwxent_Entry fills.
//
// Responses are CGI output: a status is the first write of a response and is
// written alone ("Status: 401 " with no line end); header lines end in
// "\r\n"; an empty line ends the header; then the body.
#ifndef MORVEX_GATEWAY_CLIENT_BINDING_H
#define MORVEX_GATEWAY_CLIENT_BINDING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The front end's host context: opaque to the core, owned by the front end,
// valid from the entry point's call until Shut returns. Each front end
// defines the record.
typedef struct ZhvContext ZhvContext;

struct wwwctx;

// One parsed request argument. The texts stay the front end's; the core
// keeps pointers to them until Shut returns and may shorten a name in place.
typedef struct NameValueEntry {
  char *name;
  char *value;
} NameValueEntry;

// The front end's callback record: 13 pointer slots, of which the core's
// entry function sets Init (slot 0), Exec (1), Shut (2) and Auth (6); the
// others stay as the front end made them and are never called.
typedef int (*wwwxinit_fn)(ZhvContext *host, struct wwwctx **ctx);
typedef int (*wwwxexec_fn)(ZhvContext *host, struct wwwctx *ctx);
typedef int (*wwwxshut_fn)(ZhvContext *host, struct wwwctx *ctx);
typedef int (*wwwxauth_fn)(ZhvContext *host, struct wwwctx *ctx, int32_t *authorized);
typedef struct wwwxentry {
  wwwxinit_fn init;  // 0: 0 ok, 1 failed
  wwwxexec_fn exec;  // 1: 0
  wwwxshut_fn shut;  // 2: 0
  void *unused3[3];  // 3-5
  wwwxauth_fn auth;  // 6: 0; authorized 1 = go on to Exec
  void *unused7[6];  // 7-12
} wwwxentry;

// Authorization scheme passed to SetAuthorization.
#define WWWB_SCHEME_BASIC 2

// --- The sixteen operations every front end defines --------------------------

// Writes the bytes exactly as given; the count written, 0 = lost client.
int wwwbcw_ClientWrite(ZhvContext *host, const void *bytes, int32_t length);
// Reads request body bytes; at least 1, 0 = failure.
int wwwbcr_ClientRead(ZhvContext *host, void *buffer, int32_t size);
// A CGI variable of the request, or null. SCRIPT_NAME and PATH_INFO are
// always present.
const char *wwwbgev_GetEnvironmentVariable(ZhvContext *host, const char *name);
// One message to the front end's log when the level is wanted.
void wwwblm_LogMessage(ZhvContext *host, const char *text, int32_t level);
// Logs the request headers (may do nothing).
void wwwblh_LogHeaders(ZhvContext *host);
// The whole CGI environment: a null-terminated array of "NAME=value", or null.
char **wwwbge_GetEnvironment(ZhvContext *host);
// User name and password of the request's Basic credentials, or null.
const char *wwwbguid_GetUserID(ZhvContext *host);
const char *wwwbgpw_GetPassword(ZhvContext *host);
// The core passes WWWB_SCHEME_BASIC, the DAD name and 0.
int wwwbsa_SetAuthorization(ZhvContext *host, int32_t scheme, const char *realm, int32_t reserved);
// MIME type of the requested resource; of a file extension.
const char *wwwbgrmt_GetReqMimeType(ZhvContext *host);
const char *wwwbgmt_GetMimeType(ZhvContext *host, const char *extension);
// The request's arguments, URL-decoded, in order; 0 ok, WWWB_ARGS_NUL when
// a name or value decoded to a NUL byte (which no argument can carry: the
// core refuses the request). The core uses whatever count was stored.
#define WWWB_ARGS_NUL 2
int wwwbgpc_GetParsedContent(ZhvContext *host, NameValueEntry **entries, int32_t *count);
// The administration pages rewrote a configuration file.
int wwwbsc_SettingsChanged(ZhvContext *host);
// Answers with a redirect to that server-relative path; with end flag 1 the
// response is complete afterwards. The write result.
int wwwbrhr_ReturnHTTPRedirect(ZhvContext *host, const char *path, int32_t end);
// Ends the response: the client gets nothing more.
int wwwbchh_CloseHTTPHeader(ZhvContext *host);
// 1 while the client can still be written to, else 0.
int wwwbco_ConnectionOpen(ZhvContext *host);

// Which front end serves the request. The administration pages show the
// listener's own section only under pagegate's listener; a cartridge's host
// context belongs to the broker, so the core asks instead of looking into it.
#define WWWB_FRONTEND_LISTENER 0
#define WWWB_FRONTEND_CGI 1
#define WWWB_FRONTEND_CARTRIDGE 2
int32_t wwwbgfe_GetFrontEnd(ZhvContext *host);
// 1 when something of this request's response was already written (a status
// then can no longer be given), else 0.
int wwwbhs_HeadSent(ZhvContext *host);

// --- Core-side functions built on the binding ----------------------------------

// The standard reason phrase of an HTTP status ("Not Found" for 404).
const char *wwwbrp_ReasonPhrase(int32_t status);
// Writes "Status: <status> <reason>" (no line end), the standard phrase when
// reason is null or empty; with end nonzero the response is closed
// afterwards. The ClientWrite result.
int wwwbrhe_ReturnHTTPError(ZhvContext *host, int32_t status, const char *reason, int32_t end);
// Writes "Set-Cookie: <cookie>[; expires=..][; path=..][; domain=..]\r\n";
// 0 when cookie is null, else the ClientWrite result.
int wwwbrhc_ReturnHTTPCookie(ZhvContext *host, const char *cookie, const char *expires,
                             const char *path, const char *domain);
// The value of the first of count entries named exactly name, or null.
const char *wwwbgne_GetNamedEntry(const char *name, const NameValueEntry *entries, int32_t count);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_CLIENT_BINDING_H
