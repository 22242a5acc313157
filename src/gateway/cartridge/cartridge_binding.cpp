// brokergate's client binding: each operation is one of the broker's calls
// with the broker's host context passed back unchanged.
#include "gateway/cartridge/cartridge.h"

namespace {

// The request this thread serves and whether anything of its response was
// written: the broker runs a request's calls on one thread, and its own
// calls do not tell whether the response has begun.
thread_local const void *written_host = nullptr;
thread_local bool written = false;

}  // namespace

extern "C" void wwwrbnr_NewRequest(const void *host) {
  written_host = host;
  written = false;
}

extern "C" int wwwbcw_ClientWrite(ZhvContext *host, const void *bytes, int32_t length) {
  if (host == written_host && length > 0) written = true;
  return ZHVClientWrite(host, bytes, length);
}

extern "C" int wwwbcr_ClientRead(ZhvContext *host, void *buffer, int32_t size) {
  return ZHVClientRead(host, buffer, size);
}

extern "C" const char *wwwbgev_GetEnvironmentVariable(ZhvContext *host, const char *name) {
  return ZHVGetEnvironmentVariable(host, name);
}

extern "C" void wwwblm_LogMessage(ZhvContext *host, const char *text, int32_t level) {
  ZHVLogMessage(host, text, level);
}

extern "C" void wwwblh_LogHeaders(ZhvContext *) {}

extern "C" char **wwwbge_GetEnvironment(ZhvContext *host) { return ZHVGetEnvironment(host); }

extern "C" const char *wwwbguid_GetUserID(ZhvContext *host) { return ZHVGetUserID(host); }

extern "C" const char *wwwbgpw_GetPassword(ZhvContext *host) { return ZHVGetPassword(host); }

extern "C" int wwwbsa_SetAuthorization(ZhvContext *host, int32_t scheme, const char *realm,
                                       int32_t reserved) {
  return wwwrcrc_ConvertBackReturnCode(ZHVSetAuthorization(host, scheme, realm, reserved));
}

extern "C" const char *wwwbgrmt_GetReqMimeType(ZhvContext *host) { return ZHVGetReqMimeType(host); }

extern "C" const char *wwwbgmt_GetMimeType(ZhvContext *host, const char *extension) {
  return ZHVGetMimeType(host, extension);
}

extern "C" int wwwbgpc_GetParsedContent(ZhvContext *host, NameValueEntry **entries,
                                        int32_t *count) {
  return wwwrcrc_ConvertBackReturnCode(ZHVGetParsedContent(host, entries, count));
}

extern "C" int wwwbsc_SettingsChanged(ZhvContext *) { return 1; }

extern "C" int wwwbrhr_ReturnHTTPRedirect(ZhvContext *host, const char *path, int32_t end) {
  return ZHVReturnHTTPRedirect(host, path, end);
}

extern "C" int wwwbchh_CloseHTTPHeader(ZhvContext *host) { return ZHVCloseHTTPHeader(host); }

extern "C" int wwwbco_ConnectionOpen(ZhvContext *) { return 1; }

extern "C" int32_t wwwbgfe_GetFrontEnd(ZhvContext *) { return WWWB_FRONTEND_CARTRIDGE; }

// Whether the response has begun, as this binding saw its writes; for a
// host it does not know, taken as begun, so that no status is written
// into a page.
extern "C" int wwwbhs_HeadSent(ZhvContext *host) { return host != written_host || written ? 1 : 0; }
