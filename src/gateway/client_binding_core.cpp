// The core-side functions built on the client binding: the status line, the
// cookie header and the lookup of a named request argument.
#include <stdlib.h>
#include <string.h>

#include "gateway/client_binding.h"
#include "gateway/sosd/sosd.h"

extern "C" int wwwbrhe_ReturnHTTPError(ZhvContext *host, int32_t status, const char *reason,
                                       int32_t end) {
  if (reason == nullptr) reason = "";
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
