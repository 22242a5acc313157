// Status pages read from the administration directory.
#include "gateway/error_pages.h"

#include <stdlib.h>
#include <string.h>

#include "gateway/session_state.h"
#include "gateway/sosd/sosd.h"

namespace {

// Page files are read in pieces of at most this many bytes.
constexpr size_t kPieceSize = 4096;

void write_text(ZhvContext *host, const char *text) {
  wwwbcw_ClientWrite(host, text, static_cast<int32_t>(strlen(text)));
}

// The directory of the listener configuration file (the administration
// directory), "/" included, into dir; false when it cannot be formed.
bool page_directory(char *dir, size_t size) {
  char *file = wwwalcf_ListenerCfgFile();
  if (file == nullptr) return false;
  char *slash = strrchr(file, '/');
  bool ok = slash != nullptr;
  if (ok) {
    slash[1] = '\0';
    swwwsnc_StrNCpy(dir, file, size);
  }
  free(file);
  return ok;
}

// Writes the page: status line, (401) challenge, header, the between step of
// the caller, the file's lines, or the fallback text (an HTML body) when the
// file does not open and there is one; then ends the response. The callback
// sends what goes between the Content-Type line and the empty line.
template <typename Between>
void write_page(ZhvContext *host, int32_t status, const char *file, const char *realm,
                bool challenge, const char *fallback, Between between) {
  char dir[256];
  if (!page_directory(dir, sizeof dir)) return;
  if (status > 0) wwwbrhe_ReturnHTTPError(host, status, "", 0);
  if (challenge && status == 401) {
    char line[512];
    swwwusnp_SNPrintf(line, sizeof line, "WWW-Authenticate: Basic realm=\"%s\"\r\n",
                      realm != nullptr ? realm : "");
    // The realm is a single header value, whatever it holds.
    for (char *p = line; p[2] != '\0'; ++p) {
      if (*p == '\r' || *p == '\n') *p = ' ';
    }
    write_text(host, line);
  }
  char path[512];
  if (file != nullptr)
    swwwusnp_SNPrintf(path, sizeof path, "%s%s", dir, file);
  else
    swwwusnp_SNPrintf(path, sizeof path, "%s%d.htm", dir, status);
  FILE *f = swwwfo_FOpen(path, "rt");
  if (f != nullptr) {
    write_text(host, "Content-Type: text/html\r\n");
    between();
    write_text(host, "\r\n");
    char piece[kPieceSize];
    size_t n;
    while ((n = swwwfr_FRead(piece, 1, sizeof piece - 1, f)) > 0) {
      wwwbcw_ClientWrite(host, piece, static_cast<int32_t>(n));
    }
    swwwfc_FClose(f);
  } else if (fallback != nullptr) {
    write_text(host, "Content-Type: text/html\r\n");
    between();
    write_text(host, "\r\n<html><body>");
    write_text(host, fallback);
    write_text(host, "</body></html>\n");
  }
  wwwbchh_CloseHTTPHeader(host);
}

}  // namespace

extern "C" void wwwudep_DumpErrorPage(wwwctx *ctx, int32_t status, const char *file,
                                      const char *realm) {
  write_page(ctx->host, status, file, realm, true, nullptr,
             [ctx] { wwwursc_ReturnSavedCookies(ctx); });
}

extern "C" void wwwudpf_DumpPageOrFallback(wwwctx *ctx, int32_t status, const char *file,
                                           const char *realm, const char *fallback) {
  write_page(ctx->host, status, file, realm, true, fallback,
             [ctx] { wwwursc_ReturnSavedCookies(ctx); });
}

extern "C" void wwwusep_SimpleErrorPage(ZhvContext *host, int32_t status, const char *file) {
  bool debug_page = file != nullptr && strcmp(file, "debug.htm") == 0;
  write_page(host, status, file, nullptr, false, nullptr, [host, debug_page] {
    if (debug_page) wwwurdi_ResetDebugImmediate(host);
  });
}
