// Copying a page template to the client with its markers replaced, and the
// HTML writers the marker operations share.
#include <string.h>

#include "gateway/admin/admin_internal.h"
#include "gateway/sosd/sosd.h"

namespace {

// The markers of both templates, searched in this order; the first one
// that occurs in a line is replaced, any further one is written as it is.
struct Marker {
  // Matched literally by strstr. The section tags carry the "<!" or ">" of their comment edge, so
  // replacing the tag with nothing removes that edge too.
  const char *tag;
  wwwamarker_fn dump;
};
// Table order decides, not position in the line: in "#schema# #home_page#" the second is replaced
// and "#schema#" goes out as text. "#end_loop#" has no entry because wwwadl_DumpLoop reads past it
// itself.
const Marker wwwals[] = {
    {"#home_page#", wwwadhp_DumpHomePage},
    {"#default_mime#", wwwaddm_DumpDefaultMime},
    {"#file_cache#", wwwadft_DumpFileCache},
    {"#server_port#", wwwadsp_DumpServerPort},
    {"#only_client#", wwwadoc_DumpOnlyClient},
    {"#file_threads#", wwwadft_DumpFileThreads},
    {"#disp_threads#", wwwaddt_DumpDispThreads},
    {"#log_level#", wwwadll_DumpLogLevel},
    {"#dirmaps#", wwwaddm_DumpDirMaps},
    {"#mimetypes#", wwwadmt_DumpMimeTypes},
    {"<!#success_begin#", wwwadss_DumpSuccessStatus},
    {"#success_end#>", wwwadss_DumpSuccessStatus},
    {"<!#failure_begin#", wwwadfs_DumpFailureStatus},
    {"#failure_end#>", wwwadfs_DumpFailureStatus},
    {"#failure_reason#", wwwadfr_DumpFailureReason},
    {"#begin_loop#", wwwadl_DumpLoop},
    {"#default_dad#", wwwaddd_DumpDefaultDad},
    {"<!#listener_begin#", wwwadls_DumpListenerStatus},
    {"#listener_end#>", wwwadls_DumpListenerStatus},
    {"#schema#", wwwadsn_DumpSchemaName},
};

// Template lines are read in pieces of at most this many bytes.
constexpr int kPieceSize = 4096;

void write_bytes(ZhvContext *host, const char *bytes, size_t n) {
  if (n > 0) wwwbcw_ClientWrite(host, bytes, static_cast<int32_t>(n));
}

}  // namespace

extern "C" void wwwawt_WriteText(ZhvContext *host, const char *text) {
  if (text != nullptr) write_bytes(host, text, strlen(text));
}

// Unescaped characters gather in a run that is sent in one write when a special character or the
// end is reached: a<b goes out as "a", "&lt;", "b".
extern "C" void wwwawe_WriteEscaped(ZhvContext *host, const char *text) {
  if (text == nullptr) return;
  const char *run = text;
  for (const char *p = text; *p != '\0'; ++p) {
    const char *ref = nullptr;
    switch (*p) {
      case '&': ref = "&amp;"; break;
      case '<': ref = "&lt;"; break;
      case '>': ref = "&gt;"; break;
      case '"': ref = "&quot;"; break;
      case '\'': ref = "&#39;"; break;
      // Continues the for loop, not just the switch, so the character stays in the current run.
      default: continue;
    }
    write_bytes(host, run, static_cast<size_t>(p - run));
    wwwawt_WriteText(host, ref);
    run = p + 1;
  }
  wwwawt_WriteText(host, run);
}

// Only name and value are escaped; type and tail go out raw, so callers must pass fixed markup
// there, never configuration or request text.
extern "C" void wwwawf_WriteField(ZhvContext *host, const char *type, const char *name,
                                  const char *value, const char *tail) {
  wwwawt_WriteText(host, "<INPUT TYPE=\"");
  wwwawt_WriteText(host, type);
  wwwawt_WriteText(host, "\" size=\"35\" NAME=\"");
  wwwawe_WriteEscaped(host, name);
  wwwawt_WriteText(host, "\" VALUE=\"");
  wwwawe_WriteEscaped(host, value);
  wwwawt_WriteText(host, "\">");
  wwwawt_WriteText(host, tail);
}

extern "C" int wwwact_CopyTemplate(ZhvContext *host, const char *path, wwwapage *page,
                                   int32_t body) {
  FILE *f = swwwfo_FOpen(path, "rt");
  if (f == nullptr) return 0;
  // Shared with wwwadl_DumpLoop, which rereads its rows from this handle and leaves it after the
  // "#end_loop#" line, where the loop below goes on.
  page->tmpl = f;
  wwwawt_WriteText(host, "Content-Type: text/html\r\n\r\n");
  char line[kPieceSize];
  // A marker is recognised only when it lies whole within one piece.
  while (body && swwwfgs_FGetS(line, sizeof line, f) != nullptr) {
    const Marker *found = nullptr;
    const char *at = nullptr;
    for (const Marker &m : wwwals) {
      at = strstr(line, m.tag);
      if (at != nullptr) {
        found = &m;
        break;
      }
    }
    if (found == nullptr) {
      wwwawt_WriteText(host, line);
      continue;
    }
    write_bytes(host, line, static_cast<size_t>(at - line));
    // Set before the call, since the section operations write this tag back to keep a section
    // hidden.
    page->tag = found->tag;
    found->dump(host, page);
    // The operation reads template rows into its own buffer, so at still points into this line.
    wwwawt_WriteText(host, at + strlen(found->tag));
  }
  swwwfc_FClose(f);
  page->tmpl = nullptr;
  return 1;
}
