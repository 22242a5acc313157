// cgigate: the gateway core run as a CGI program. The web server starts it
// once per request with the request's CGI variables in the environment and
// the body on standard input, and reads the response (CGI output) from
// standard output. One request per process; nothing is kept between requests.
#ifndef MORVEX_GATEWAY_CGI_HOST_H
#define MORVEX_GATEWAY_CGI_HOST_H

#include <stdint.h>

#include "gateway/client_binding.h"
#include "gateway/gateway_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Room for the decoded Basic credentials, terminator included.
#define WWWG_DECODED_SIZE 50
// Longest Authorization header text that is looked at.
#define WWWG_AUTH_TEXT 124
// Longest program path and sidecar line.
#define WWWG_PATH_SIZE 256

// The CGI host context, one per process, zeroed at creation.
struct ZhvContext {
  wwwctx *gateway;          // what Init produced
  int32_t frontend;         // 1: the CGI front end (the listener's is 0)
  const char *method;       // REQUEST_METHOD
  wwwxentry entry;          // filled by the core's entry function
  int32_t closed;           // CloseHTTPHeader was called
  char bits[WWWG_DECODED_SIZE];  // one base64 quantum as '0'/'1' characters
  char *groups[4];               // its 6-bit groups at 0, 6, 12 and 18
  char decoded[WWWG_DECODED_SIZE];
  char *user;      // into decoded, or null
  char *password;  // into decoded, or null
  char *realm;     // heap copy of the challenge realm, or null
  int32_t written;          // bytes written to standard output
  int32_t headdone;         // the empty line that ends the CGI head was written
  char tail[4];             // the last bytes of the head written so far
  char *argtext;            // the argument text, split in place
  NameValueEntry *entries;  // the parsed arguments
};

// Start: keeps the environment, finds the configuration file, runs the
// request. Always 0.
int wwwgmi_MainInit(int argc, char **argv, char **envp);
// 1 when GQ_GATEWAY_CFG is set at the end: from the environment the web
// server set, else from the program's sidecar file (program path with
// ".app" for its extension). Never from the request.
int wwwgccf_CheckConfigFile(const char *program);
// The host context, or null after writing a short page.
ZhvContext *wwwgcwc_CreateZhvContext(void);
void wwwgfc_FreeZhvContext(ZhvContext *host);
// One request: Init, credentials, Auth, Exec when allowed, Shut.
void wwwgOtherMain(ZhvContext *host);
int wwwgInitCartridge(ZhvContext *host);
// Decodes HTTP_AUTHORIZATION (else HTTP_AUTHORIZED) into user and password.
void wwwgsup_SetUserPassword(ZhvContext *host);
// One base64 quantum (up to 4 characters) into host->bits; the number of
// 6-bit groups it held (0 at the end or at a character outside base64).
int wwwgbtb_B64ToBit(ZhvContext *host, const char *text);
// The bytes of the bit text appended to host->decoded; the number appended.
int wwwgbtc_BitToChar(ZhvContext *host, const char *bits, int ngroups);
// The request's arguments from QUERY_STRING (GET) or the body; 0, 1 on error.
int wwwggpc_GetParsedContent(ZhvContext *host, NameValueEntry **entries, int32_t *count);
// Ends the CGI head with an empty line when the request's output has not.
void wwwgeh_EndHead(ZhvContext *host);
// Sets a process variable (HTTP_CONTENT_LENGTH as CONTENT_LENGTH, null as
// the empty text).
int wwwgiPutEnv(const char *name, const char *value);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_CGI_HOST_H
