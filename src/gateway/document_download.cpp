// Document downloads: the document a procedure asked for is streamed from the
// document table to the client piece by piece behind a Content-type header,
// holding one piece of 1 KB at a time whatever the document's size.
#include <string.h>
#include <strings.h>

#include "gateway/error_pages.h"
#include "gateway/gateway_database.h"
#include "gateway/gateway_trace.h"
#include "gateway/sosd/sosd.h"
#include "gateway/tracked_memory.h"

#define WWW_TRACE_MODULE "gateway/wwwd"

namespace {

constexpr uint32_t kPieceSize = 1024;

// The context the piecewise define hands back with every piece.
char define_context[] = "context pointer";

// The fetch of a name that no document has.
constexpr uint16_t kNoDocument = 1403;

// What a document may do in the browser: a stored document is anyone's
// upload, so the browser takes its type as sent (no sniffing) and shows it
// in a sandbox: no script of it runs with the site's origin and cookies.
const char kDocumentSafety[] =
    "X-Content-Type-Options: nosniff\r\nContent-Security-Policy: sandbox\r\n";

// A text type that names no character set: the document's bytes came in
// the character set the pages (and their forms) are in, which a browser
// must be told or it guesses, and UTF-8 text shows broken.
bool text_without_charset(const char *mimetype) {
  return strncasecmp(mimetype, "text/", 5) == 0 && strcasestr(mimetype, "charset=") == nullptr;
}

// The Content-Disposition line of a document: its file name (the part of
// its stored name after the last "/"), for whoever saves it. The plain
// parameter holds printable ASCII only, each other byte as "_"; the
// extended one the whole name, percent-encoded, in the pages' character set.
void disposition(const char *name, char *line, size_t size) {
  const char *slash = strrchr(name, '/');
  const char *base = slash != nullptr ? slash + 1 : name;
  char plain[256], encoded[768];
  size_t p = 0, e = 0;
  bool ascii = true;
  for (const unsigned char *c = reinterpret_cast<const unsigned char *>(base); *c != '\0'; ++c) {
    const bool safe = *c > 0x20 && *c < 0x7f && *c != '"' && *c != '\\' && *c != '%' && *c != ';';
    if (*c >= 0x80) ascii = false;
    if (p + 1 < sizeof plain) plain[p++] = safe ? static_cast<char>(*c) : '_';
    const bool bare = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') ||
                      *c == '.' || *c == '-' || *c == '_';
    if (e + 4 < sizeof encoded) {
      if (bare) {
        encoded[e++] = static_cast<char>(*c);
      } else {
        static const char hex[] = "0123456789ABCDEF";
        encoded[e++] = '%';
        encoded[e++] = hex[*c >> 4];
        encoded[e++] = hex[*c & 15];
      }
    }
  }
  plain[p] = '\0';
  encoded[e] = '\0';
  const char *charset = wwwucsn_CharsetName();
  if (!ascii && charset != nullptr)
    swwwusnp_SNPrintf(line, size, "Content-Disposition: inline; filename=\"%s\"; filename*=%s''%s\r\n", plain,
                      charset, encoded);
  else
    swwwusnp_SNPrintf(line, size, "Content-Disposition: inline; filename=\"%s\"\r\n", plain);
}

// The Content-type header of the document (with the pages' character set
// for a text type that names none), its file name, the lines that keep it
// from running as the site, the saved cookies and the empty line that ends
// the header.
void write_header(wwwctx *ctx, const char *name, const char *mimetype) {
  char header[1024];
  const char *charset = wwwucsn_CharsetName();
  if (charset != nullptr && text_without_charset(mimetype))
    swwwusnp_SNPrintf(header, sizeof header, "Content-type: %s; charset=%s\r\n", mimetype, charset);
  else
    swwwusnp_SNPrintf(header, sizeof header, "Content-type: %s\r\n", mimetype);
  WWW_TRACE(ctx, "Mime Type from ZHV for %s says %s", name, mimetype);
  wwwucw_ClientWriteOrDie(ctx, header, static_cast<int32_t>(strlen(header)));
  disposition(name, header, sizeof header);
  wwwucw_ClientWriteOrDie(ctx, header, static_cast<int32_t>(strlen(header)));
  wwwucw_ClientWriteOrDie(ctx, kDocumentSafety, static_cast<int32_t>(sizeof kDocumentSafety - 1));
  wwwursc_ReturnSavedCookies(ctx);
  wwwucw_ClientWriteOrDie(ctx, "\r\n", 2);
}

}  // namespace

extern "C" void wwwddd_DumpDocument(wwwctx *ctx, const char *name, const char *mimetype) {
  const char *table = wwwddt_DocumentTable(ctx);
  Cda_Def *cda = &ctx->dbctx->cda;
  uint8_t *piece =
      static_cast<uint8_t *>(wwwumad_AllocDebug(ctx, static_cast<int32_t>(kPieceSize), nullptr, 0));
  char statement[256];
  swwwusnp_SNPrintf(statement, sizeof statement, "select content from %s where name = :name",
                    table);
  WWW_TRACE(ctx, "%s", statement);
  if (oparse(cda, statement, -1, 0, 2) != 0) {
    WWW_TRACE(ctx, "ctx->dbctx->cda.rpc = %d, ctx->dbctx->cda.rc = %d", static_cast<int>(cda->rpc),
              cda->rc);
    wwwudce_DieCursorError(ctx);
  }
  char *bound = wwwusdd_StringDupDebug(ctx, name, nullptr, 0);
  if (wwwusb_SBind(ctx, ":name", bound, -1) != 0) wwwudce_DieCursorError(ctx);
  WWW_TRACE(ctx, "Bound");
  uint16_t rlen = 0;
  uint16_t rcode = 0;
  if (odefinps(cda, 0, 1, reinterpret_cast<uint8_t *>(define_context), 2147483647,
               CDA_TYPE_LONG_RAW, 0, nullptr, nullptr, 0, 0, &rlen, &rcode, 0, 0, 0, 0) != 0) {
    wwwudce_DieCursorError(ctx);
  }
  WWW_TRACE(ctx, "Defined");
  if (oexec(cda) != 0) wwwudce_DieCursorError(ctx);

  uint32_t length = kPieceSize;
  bool header = false;
  for (;;) {
    ofetch(cda);
    if (cda->rc == 0) {
      // A database may deliver an empty content without asking for a
      // buffer: the header still goes first, and no bytes follow it.
      if (!header) {
        write_header(ctx, name, mimetype);
        length = 0;
      }
      wwwucw_ClientWriteOrDie(ctx, piece, static_cast<int32_t>(length));
      break;
    }
    if (cda->rc != CDA_ERR_NEED_BUFFER) {
      if (cda->rc == kNoDocument) wwwusfs_SetFailStatus(ctx, 404);
      wwwudce_DieCursorError(ctx);
    }
    uint8_t type = 0;
    void *context = nullptr;
    uint32_t iteration = 0;
    uint32_t index = 0;
    if (ogetpi(cda, &type, &context, &iteration, &index) != 0) wwwudce_DieCursorError(ctx);
    if (type == CDA_PIECE_FIRST) {
      write_header(ctx, name, mimetype);
      header = true;
    } else {
      wwwucw_ClientWriteOrDie(ctx, piece, static_cast<int32_t>(length));
    }
    length = kPieceSize;
    if (osetpi(cda, type, piece, &length) != 0) wwwudce_DieCursorError(ctx);
  }
  wwwumfd_FreeDebug(ctx, piece);
}
