// The client binding of pagegate: each operation the gateway core calls
// forwards to the listener's host context of the request.
#include <stdlib.h>
#include <string.h>

#include "gateway/listener/listener.h"
#include "gateway/session_state.h"

// Adapts the gateway core's C-linkage callbacks to the listener: input, output, logging and
// redirects go on to listener functions, while credentials, environment and connection flags are
// read straight from the host context. It keeps no state of its own. The environment and
// credential pointers it hands out belong to the context, which frees them.
extern "C" int wwwbcw_ClientWrite(ZhvContext *host, const void *bytes, int32_t length) {
  return wwwlcw_ClientWrite(host, bytes, length);
}

// Exactly the requested count of body bytes, or 0 when the client closed.
extern "C" int wwwbcr_ClientRead(ZhvContext *host, void *buffer, int32_t size) {
  // A size of zero or less gives the same 0 as a closed client.
  if (size <= 0) return 0;
  return swwwlsr_SRead(host, buffer, 1, size) ? size : 0;
}

extern "C" const char *wwwbgev_GetEnvironmentVariable(ZhvContext *host, const char *name) {
  return wwwlGetEnv(host, name);
}

extern "C" void wwwblm_LogMessage(ZhvContext *host, const char *text, int32_t level) {
  wwwllm_LogMessage(host, text, level);
}

extern "C" void wwwblh_LogHeaders(ZhvContext *host) { wwwllh_LogHeaders(host); }

extern "C" char **wwwbge_GetEnvironment(ZhvContext *host) { return host->env; }

extern "C" const char *wwwbguid_GetUserID(ZhvContext *host) { return host->user; }

extern "C" const char *wwwbgpw_GetPassword(ZhvContext *host) { return host->password; }

extern "C" int wwwbsa_SetAuthorization(ZhvContext *host, int32_t, const char *realm, int32_t) {
  // The context owns the challenge, so the old one is freed before it is replaced; realm must not
  // point into it.
  free(host->challenge);
  host->challenge = realm != nullptr ? wwwlsd_StrDup(realm) : nullptr;
  return 0;
}

extern "C" const char *wwwbgrmt_GetReqMimeType(ZhvContext *host) {
  return wwwuemt_Ext2MimeType(host);
}

extern "C" const char *wwwbgmt_GetMimeType(ZhvContext *host, const char *extension) {
  const wwwlcfg *cfg = host->lctx != nullptr ? wwwlgcf_Config(host->lctx) : nullptr;
  if (cfg == nullptr) return "text/html";
  return wwwlcemt_Ext2MimeType(cfg, extension);
}

// Arguments are parsed once and kept in the context, as a POST body can be read only once; later
// calls return the same array.
extern "C" int wwwbgpc_GetParsedContent(ZhvContext *host, NameValueEntry **entries,
                                        int32_t *count) {
  return wwwlgpc_GetParsedContent(host, entries, count);
}

extern "C" int wwwbsc_SettingsChanged(ZhvContext *) { return swwwlsc_SettingsChanged(); }

extern "C" int wwwbrhr_ReturnHTTPRedirect(ZhvContext *host, const char *path, int32_t end) {
  return wwwlrhr_ReturnHTTPRedirect(host, path, end);
}

extern "C" int wwwbchh_CloseHTTPHeader(ZhvContext *host) { return swwwlsc_SClose(host); }

extern "C" int wwwbco_ConnectionOpen(ZhvContext *host) { return host->closed ? 0 : 1; }

extern "C" int32_t wwwbgfe_GetFrontEnd(ZhvContext *) { return WWWB_FRONTEND_LISTENER; }

// The flag is set before the status line is written, so a failed first write also counts as sent.
extern "C" int wwwbhs_HeadSent(ZhvContext *host) { return host->headstarted ? 1 : 0; }
