// Basic credentials of a CGI request: the Authorization header's text after
// the scheme, base64-decoded into the host context's fixed buffer.
#include <string.h>

#include "gateway/cgi/cgi_host.h"
#include "gateway/sosd/sosd.h"

namespace {

int b64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

extern "C" int wwwgbtb_B64ToBit(ZhvContext *host, const char *text) {
  memset(host->bits, '0', 24);
  host->bits[24] = '\0';
  int n = 0;
  for (; n < 4 && text[n] != '\0'; ++n) {
    int v = b64_value(text[n]);
    if (v < 0) break;
    for (int bit = 0; bit < 6; ++bit) host->groups[n][bit] = (v & (0x20 >> bit)) ? '1' : '0';
  }
  return n;
}

extern "C" int wwwgbtc_BitToChar(ZhvContext *host, const char *bits, int ngroups) {
  // Two groups carry one byte, three two, four three.
  int nbytes = ngroups <= 1 ? 0 : ngroups - 1;
  size_t len = strlen(host->decoded);
  int added = 0;
  for (int i = 0; i < nbytes; ++i) {
    // The decoded text holds at most 49 characters: a longer header is cut
    // rather than written past the buffer.
    if (len + 1 >= sizeof host->decoded) break;
    unsigned value = 0;
    for (int bit = 0; bit < 8; ++bit) value = (value << 1) | (bits[8 * i + bit] == '1' ? 1u : 0u);
    host->decoded[len++] = static_cast<char>(value);
    ++added;
  }
  host->decoded[len] = '\0';
  return added;
}

extern "C" void wwwgsup_SetUserPassword(ZhvContext *host) {
  host->user = nullptr;
  host->password = nullptr;
  host->decoded[0] = '\0';
  const char *header = swwwge_GetEnv("HTTP_AUTHORIZATION");
  if (header == nullptr) header = swwwge_GetEnv("HTTP_AUTHORIZED");
  if (header == nullptr) return;
  char text[WWWG_AUTH_TEXT + 1];
  swwwsnc_StrNCpy(text, header, sizeof text);
  char *p = text;
  while (*p == ' ') ++p;
  while (*p != '\0' && *p != ' ') ++p;  // the scheme
  while (*p == ' ') ++p;
  if (*p == '\0') return;
  while (*p != '\0') {
    int n = wwwgbtb_B64ToBit(host, p);
    if (n == 0) break;
    wwwgbtc_BitToChar(host, host->bits, n);
    if (n < 4) break;
    p += 4;
  }
  host->user = host->decoded;
  char *colon = strchr(host->decoded, ':');
  if (colon == nullptr) return;
  *colon = '\0';
  host->password = colon + 1;
  char *newline = strchr(host->password, '\n');
  if (newline != nullptr) *newline = '\0';
}
