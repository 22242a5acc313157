// cgigate's client binding: the request comes from the process environment
// and standard input, the response goes to standard output.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "gateway/cgi/cgi_host.h"
#include "gateway/gateway_trace.h"
#include "gateway/session_state.h"
#include "gateway/sosd/sosd.h"

#define WWW_TRACE_MODULE "gateway/wwwg"

#define WWWG_TRACE(host, ...)                                        \
  do {                                                               \
    if ((host) != NULL && (host)->gateway != NULL) WWW_TRACE((host)->gateway, __VA_ARGS__); \
  } while (0)

namespace {

// Reads up to size bytes; fewer only at the end of the input.
size_t read_all(void *buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    size_t n = fread(static_cast<char *>(buffer) + got, 1, size - got, stdin);
    if (n == 0) break;
    got += n;
  }
  return got;
}

// The text of a Location header: a line end in it would start a header of
// the client's choosing.
void one_line(char *text) {
  for (char *p = text; *p != '\0'; ++p) {
    if (*p == '\r' || *p == '\n') *p = ' ';
  }
}

}  // namespace

namespace {

// Follows the CGI head through the written bytes until its empty line.
void track_head(ZhvContext *host, const char *bytes, size_t n) {
  for (size_t i = 0; i < n && !host->headdone; ++i) {
    memmove(host->tail, host->tail + 1, sizeof host->tail - 1);
    host->tail[sizeof host->tail - 1] = bytes[i];
    if (memcmp(host->tail, "\r\n\r\n", 4) == 0 || memcmp(host->tail + 2, "\n\n", 2) == 0)
      host->headdone = 1;
  }
}

}  // namespace

extern "C" int wwwbcw_ClientWrite(ZhvContext *host, const void *bytes, int32_t length) {
  if (length <= 0) return 0;
  const char *text = static_cast<const char *>(bytes);
  size_t n = fwrite(bytes, 1, static_cast<size_t>(length), stdout);
  // The core writes a status alone, without a line end ("Status: 401 "),
  // for a front end that makes it a status line. Here it is a CGI header
  // line for the web server and needs its end, or the next header would run
  // into it.
  bool status = host->written == 0 && length >= 8 && memcmp(text, "Status: ", 8) == 0 &&
                memchr(text, '\n', static_cast<size_t>(length)) == nullptr;
  host->written += static_cast<int32_t>(n);
  if (status) {
    fputs("\r\n", stdout);
    track_head(host, "\r\n", 2);
  } else {
    track_head(host, text, n);
  }
  return static_cast<int>(n);
}

extern "C" void wwwgeh_EndHead(ZhvContext *host) {
  // A response that stops inside its head (a challenge without a page) would
  // otherwise reach the web server as a body without headers.
  if (host->written > 0 && !host->headdone) {
    fputs("\r\n", stdout);
    host->headdone = 1;
  }
}

extern "C" int wwwbcr_ClientRead(ZhvContext *, void *buffer, int32_t size) {
  if (size <= 0) return 0;
  return static_cast<int>(fread(buffer, 1, static_cast<size_t>(size), stdin));
}

extern "C" const char *wwwbgev_GetEnvironmentVariable(ZhvContext *, const char *name) {
  return swwwge_GetEnv(name);
}

extern "C" void wwwblm_LogMessage(ZhvContext *, const char *text, int32_t) {
  char *dir = wwwagld_GetLogDir();
  char path[256];
  swwwusnp_SNPrintf(path, sizeof path, "%symk_gateway.log", dir != nullptr ? dir : "");
  free(dir);
  FILE *f = dir != nullptr ? fopen(path, "ae") : nullptr;
  if (f == nullptr) {
    fprintf(stderr, "%s\n", text);
    return;
  }
  fprintf(f, "%s\n", text);
  fclose(f);
}

extern "C" void wwwblh_LogHeaders(ZhvContext *) {}

extern "C" char **wwwbge_GetEnvironment(ZhvContext *) { return swwwge_GetEnvironment(); }

extern "C" const char *wwwbguid_GetUserID(ZhvContext *host) { return host->user; }

extern "C" const char *wwwbgpw_GetPassword(ZhvContext *host) { return host->password; }

extern "C" int wwwbsa_SetAuthorization(ZhvContext *host, int32_t, const char *realm, int32_t) {
  free(host->realm);
  host->realm = realm != nullptr ? strdup(realm) : nullptr;
  return 0;
}

extern "C" const char *wwwbgrmt_GetReqMimeType(ZhvContext *host) { return wwwuemt_Ext2MimeType(host); }

extern "C" const char *wwwbgmt_GetMimeType(ZhvContext *, const char *) { return "text/html"; }

extern "C" int wwwbgpc_GetParsedContent(ZhvContext *host, NameValueEntry **entries,
                                        int32_t *count) {
  return wwwggpc_GetParsedContent(host, entries, count);
}

extern "C" int wwwbsc_SettingsChanged(ZhvContext *) { return 1; }

extern "C" int wwwbrhr_ReturnHTTPRedirect(ZhvContext *host, const char *path, int32_t) {
  const char *server = swwwge_GetEnv("SERVER_NAME");
  const char *port = swwwge_GetEnv("SERVER_PORT");
  if (server == nullptr) server = "";
  if (path == nullptr) path = "";
  char text[4096];
  if (port != nullptr && port[0] != '\0' && strcmp(port, "80") != 0)
    swwwusnp_SNPrintf(text, sizeof text, "Location: http://%s:%s%s", server, port, path);
  else
    swwwusnp_SNPrintf(text, sizeof text, "Location: http://%s%s", server, path);
  one_line(text);
  swwwsnt_StrNCat(text, "\r\n\r\n", sizeof text);
  return wwwbcw_ClientWrite(host, text, static_cast<int32_t>(strlen(text)));
}

extern "C" int wwwbchh_CloseHTTPHeader(ZhvContext *host) {
  host->closed = 1;
  return 1;
}

extern "C" int wwwbco_ConnectionOpen(ZhvContext *host) { return host->closed ? 0 : 1; }

extern "C" int wwwgiPutEnv(const char *name, const char *value) {
  if (strcmp(name, "HTTP_CONTENT_LENGTH") == 0) name = "CONTENT_LENGTH";
  return swwwpe_PutEnv(name, value != nullptr ? value : "");
}

extern "C" int wwwggpc_GetParsedContent(ZhvContext *host, NameValueEntry **entries,
                                        int32_t *count) {
  *count = 0;
  WWWG_TRACE(host, "Enter wwwggpc_GetParsedContent");
  const char *method = swwwge_GetEnv("REQUEST_METHOD");
  if (method == nullptr) {
    WWWG_TRACE(host, "Returning wwwbrcERROR since REQUEST_METHOD is null");
    return 1;
  }
  free(host->argtext);
  host->argtext = nullptr;
  char *text = nullptr;
  if (method[0] == 'G') {
    WWWG_TRACE(host, "Getting Values from QUERY_STRING");
    const char *query = swwwge_GetEnv("QUERY_STRING");
    if (query == nullptr) {
      WWWG_TRACE(host, "Returning wwwbrcERROR since QUERY_STRING is null");
      return 1;
    }
    text = strdup(query);
  } else {
    const char *length = swwwge_GetEnv("CONTENT_LENGTH");
    if (length == nullptr) {
      WWWG_TRACE(host, "Returning wwwbrcERROR");
      return 1;
    }
    // The length comes from the client: a text that is not a plain count,
    // or one no buffer can hold, is an error rather than a huge allocation.
    errno = 0;
    char *end = nullptr;
    long long n = strtoll(length, &end, 10);
    if (end == length || *end != '\0' || errno != 0 || n < 0 || n > 0x7ffffff0LL) {
      WWWG_TRACE(host, "Returning wwwbrcERROR");
      return 1;
    }
    text = static_cast<char *>(malloc(static_cast<size_t>(n) + 5));
    if (text == nullptr) return 1;
    // A body shorter than CONTENT_LENGTH: the text ends after what came.
    size_t got = read_all(text, static_cast<size_t>(n));
    text[got] = '\0';
  }
  if (text == nullptr) return 1;
  host->argtext = text;
  WWWG_TRACE(host, "The string is %.80s...", text);
  if (text[0] == '\0') {
    WWWG_TRACE(host, "Done, return");
    return 0;
  }
  int32_t n = 1;
  for (const char *p = text; *p != '\0'; ++p) n += (*p == '&');
  WWWG_TRACE(host, "There are %d entries to parse", n);
  free(host->entries);
  host->entries = static_cast<NameValueEntry *>(calloc(static_cast<size_t>(n) + 1, sizeof(NameValueEntry)));
  if (host->entries == nullptr) return 1;
  int32_t stored = 0;
  int nul = 0;
  char *save = nullptr;
  for (char *piece = strtok_r(text, "&", &save); piece != nullptr;
       piece = strtok_r(nullptr, "&", &save)) {
    char *eq = strchr(piece, '=');
    if (eq == nullptr) continue;
    *eq = '\0';
    NameValueEntry *e = &host->entries[stored++];
    e->name = piece;
    e->value = eq + 1;
    WWWG_TRACE(host, "Parsed '%s' = '%s'", e->name, e->value);
    nul |= wwwudcn_DecodeURLCheckNul(e->name);
    nul |= wwwudcn_DecodeURLCheckNul(e->value);
    WWWG_TRACE(host, "Decoded '%s' = '%s'", e->name, e->value);
  }
  *entries = host->entries;
  *count = stored;
  WWWG_TRACE(host, "Done, return");
  return nul ? WWWB_ARGS_NUL : 0;
}

extern "C" int32_t wwwbgfe_GetFrontEnd(ZhvContext *) { return WWWB_FRONTEND_CGI; }

extern "C" int wwwbhs_HeadSent(ZhvContext *host) { return host->written > 0 ? 1 : 0; }
