// The core-side functions built on the client binding: the status line, the
// cookie header and the lookup of a named request argument.
#include <stdlib.h>
#include <string.h>

#include "gateway/client_binding.h"
#include "gateway/sosd/sosd.h"

extern "C" const char *wwwbrp_ReasonPhrase(int32_t status) {
  // The statuses the gateway and its pages give; a client shows the phrase
  // with the code, and some take a status line without one for a broken
  // answer.
  static const struct {
    int32_t status;
    const char *phrase;
  } phrases[] = {
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {204, "No Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {413, "Request Entity Too Large"},
      {414, "Request-URI Too Long"},
      {415, "Unsupported Media Type"},
      {431, "Request Header Fields Too Large"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  for (const auto &p : phrases) {
    if (p.status == status) return p.phrase;
  }
  // A status of no known meaning still reads as its class.
  if (status >= 200 && status < 300) return "OK";
  if (status >= 300 && status < 400) return "Redirection";
  if (status >= 400 && status < 500) return "Bad Request";
  return "Internal Server Error";
}

extern "C" int wwwbrhe_ReturnHTTPError(ZhvContext *host, int32_t status, const char *reason,
                                       int32_t end) {
  // A status line carries its phrase even where the caller gave none.
  if (reason == nullptr || reason[0] == '\0') reason = wwwbrp_ReasonPhrase(status);
  size_t size = strlen(reason) + 20;
  char *text = static_cast<char *>(malloc(size));
  if (text == nullptr) return 0;
  swwwusnp_SNPrintf(text, size, "Status: %d %s", status, reason);
  int rc = wwwbcw_ClientWrite(host, text, static_cast<int32_t>(strlen(text)));
  free(text);
  if (end != 0) wwwbchh_CloseHTTPHeader(host);
  return rc;
}

extern "C" int wwwbrhc_ReturnHTTPCookie(ZhvContext *host, const char *cookie, const char *expires,
                                        const char *path, const char *domain) {
  if (cookie == nullptr) return 0;
  size_t size = strlen(cookie) + 100;
  const char *names[] = {"; expires=", "; path=", "; domain="};
  const char *parts[] = {expires, path, domain};
  for (const char *part : parts) {
    if (part != nullptr) size += strlen(part);
  }
  char *text = static_cast<char *>(malloc(size));
  if (text == nullptr) return 0;
  swwwusnp_SNPrintf(text, size, "Set-Cookie: %s", cookie);
  for (int i = 0; i < 3; ++i) {
    if (parts[i] == nullptr) continue;
    swwwsnt_StrNCat(text, names[i], size);
    swwwsnt_StrNCat(text, parts[i], size);
  }
  // A cookie is one header line whatever its texts hold.
  for (char *p = text; *p != '\0'; ++p) {
    if (*p == '\r' || *p == '\n') *p = ' ';
  }
  swwwsnt_StrNCat(text, "\r\n", size);
  int rc = wwwbcw_ClientWrite(host, text, static_cast<int32_t>(strlen(text)));
  free(text);
  return rc;
}

extern "C" const char *wwwbgne_GetNamedEntry(const char *name, const NameValueEntry *entries,
                                             int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (entries[i].name != nullptr && strcmp(entries[i].name, name) == 0) return entries[i].value;
  }
  return nullptr;
}
