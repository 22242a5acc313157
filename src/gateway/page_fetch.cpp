// Writing the outcome of the per-request block: a document download, the
// 404 page for a page without lines, or the page itself: its own header
// lines or a default header, then the body, fetched in batches of 28 lines
// of 256 bytes with kly.get_page while a batch comes back full. A command set
// the page carries runs before or after the page.
#include <string.h>

#include "core/utils/small_utils.h"
#include "gateway/error_pages.h"
#include "gateway/gateway_database.h"
#include "gateway/gateway_trace.h"
#include "gateway/sosd/sosd.h"
#include "gateway/tracked_memory.h"

#define WWW_TRACE_MODULE "gateway/wwwd"

namespace {

const char kGetPage[] = "begin kly.get_page(:data__,:ndata__); end;";

const char *line_at(const char *lines, int32_t i) { return lines + i * WWWD_LINE_SIZE; }

bool begins(const char *line, const char *prefix) {
  size_t n = strlen(prefix);
  return strnlen(line, n) == n && lcmlcomp(line, prefix, n) == 0;
}

int32_t batch_count(int32_t n) { return n < 0 ? 0 : n > WWWD_BATCH_LINES ? WWWD_BATCH_LINES : n; }

size_t line_length(const char *lines, const uint16_t *lengths, int32_t i) {
  size_t len = strnlen(line_at(lines, i), WWWD_LINE_SIZE);
  return lengths[i] < len ? lengths[i] : len;
}

void write_line(wwwctx *ctx, const char *lines, const uint16_t *lengths, int32_t i) {
  wwwucw_ClientWriteOrDie(ctx, line_at(lines, i), static_cast<int32_t>(line_length(lines, lengths, i)));
}

// The page lines from first up to count, in one write: the front ends take
// a text in any pieces alike once the head has started, which the header
// lines before the body have done, and a write costs more than the copy.
void write_lines(wwwctx *ctx, const char *lines, const uint16_t *lengths, int32_t first,
                 int32_t count) {
  char text[WWWD_BATCH_LINES * WWWD_LINE_SIZE];
  size_t fill = 0;
  for (int32_t i = first; i < count; ++i) {
    const size_t len = line_length(lines, lengths, i);
    memcpy(text + fill, line_at(lines, i), len);
    fill += len;
  }
  wwwucw_ClientWriteOrDie(ctx, text, static_cast<int32_t>(fill));
}

// A page's own Content-type line for text without a character set gets the
// one the pages are in, put before the line's end.
void write_content_type(wwwctx *ctx, const char *lines, const uint16_t *lengths, int32_t i) {
  const char *line = line_at(lines, i);
  size_t len = strnlen(line, WWWD_LINE_SIZE);
  if (lengths[i] < len) len = lengths[i];
  const char *charset = wwwucsn_CharsetName();
  const char *value = line + strlen("Content-type:");
  while (*value == ' ') ++value;
  bool text = lcmlcomp(value, "text/", 5) == 0;
  bool named = false;
  for (size_t k = 0; k + 8 <= len; ++k) {
    if (lcmlcomp(line + k, "charset=", 8) == 0) named = true;
  }
  if (charset == nullptr || !text || named) {
    write_line(ctx, lines, lengths, i);
    return;
  }
  size_t body = len;
  while (body > 0 && (line[body - 1] == '\n' || line[body - 1] == '\r')) --body;
  while (body > 0 && line[body - 1] == ' ') --body;
  char extra[64];
  int n = swwwusnp_SNPrintf(extra, sizeof extra, "; charset=%s", charset);
  wwwucw_ClientWriteOrDie(ctx, line, static_cast<int32_t>(body));
  wwwucw_ClientWriteOrDie(ctx, extra, n);
  size_t end = body;
  while (end < len && line[end] == ' ') ++end;
  if (end < len) wwwucw_ClientWriteOrDie(ctx, line + end, static_cast<int32_t>(len - end));
  else wwwucw_ClientWriteOrDie(ctx, "\n", 1);
}

// Parses and binds the page fetch on the DAD cursor, for at most maxlines
// lines a batch.
void prepare_get_page(wwwctx *ctx, int32_t *nlines, char *lines, int16_t *indicators,
                      uint16_t *lengths, uint16_t *codes, uint32_t maxlines, uint32_t *current) {
  Cda_Def *cda = &ctx->dbctx->cda;
  char text[255];
  swwwsnc_StrNCpy(text, kGetPage, sizeof text);
  if (oparse(cda, text, -1, 0, 2) != 0 || wwwunb_NBind(ctx, ":ndata__", nlines) != 0 ||
      obndra(cda, ":data__", -1, reinterpret_cast<uint8_t *>(lines), WWWD_LINE_SIZE,
             CDA_TYPE_STRING, -1, indicators, lengths, codes, maxlines, current, nullptr, -1,
             -1) != 0) {
    wwwudce_DieCursorError(ctx);
  }
}

// One more batch of page lines.
void fetch_batch(wwwctx *ctx, int32_t *nlines) {
  *nlines = WWWD_BATCH_LINES;
  if (oexec(&ctx->dbctx->cda) != 0) {
    WWW_TRACE(ctx, "Error Hit processing get_page, ndata = %d", *nlines);
    wwwudce_DieCursorError(ctx);
  }
}

// A command set at line h: its lines copied (up to and including the closing
// line) into a null-terminated list; null when the closing line is not in
// the batch. *end receives the line after it.
char **take_command_set(wwwctx *ctx, int32_t count, const char *lines, const uint16_t *lengths,
                        int32_t h, int32_t *end) {
  int32_t close = -1;
  for (int32_t i = h; i < count; ++i) {
    if (begins(line_at(lines, i), "</ymkcmds>")) {
      close = i;
      break;
    }
  }
  if (close < 0) return nullptr;
  char **set = static_cast<char **>(wwwumad_AllocDebug(
      ctx, static_cast<int32_t>(sizeof(char *)) * (WWWD_BATCH_LINES + 1), nullptr, 0));
  for (int32_t i = h; i <= close; ++i) {
    size_t len = strnlen(line_at(lines, i), WWWD_LINE_SIZE);
    if (lengths[i] < len) len = lengths[i];
    char *copy =
        static_cast<char *>(wwwumad_AllocDebug(ctx, static_cast<int32_t>(len + 1), nullptr, 0));
    memcpy(copy, line_at(lines, i), len);
    set[i - h] = copy;
  }
  *end = close + 1;
  return set;
}

}  // namespace

extern "C" int32_t wwwdipmh_ParseMimeHeader(wwwctx *ctx, int32_t count, const char *lines,
                                            const uint16_t *) {
  const char *headers[] = {"Content-type:", "Content-length:", "Status:", "Location:"};
  int seen[4] = {0, 0, 0, 0};
  bool any = false;
  int32_t h = 0;
  for (; h < count; ++h) {
    const char *line = line_at(lines, h);
    if (line[0] == '\n') break;
    for (int k = 0; k < 4; ++k) {
      if (begins(line, headers[k])) {
        seen[k] = 1;
        any = true;
      }
    }
    if (!any) break;
  }
  if (h > 0 && h < count && line_at(lines, h)[0] == '\n') ++h;
  WWW_TRACE(ctx, "Has Content Type %d, Content Length %d, Status %d, Location %d", seen[0], seen[1],
            seen[2], seen[3]);
  return h;
}

extern "C" void wwwdismh_ShowMimeHeader(wwwctx *ctx, int32_t count, const char *lines,
                                        const uint16_t *lengths, int32_t h) {
  if (h > 0) {
    for (int32_t i = 0; i < h && i < count; ++i) {
      if (begins(line_at(lines, i), "Content-type:")) {
        wwwursc_ReturnSavedCookies(ctx);
        write_content_type(ctx, lines, lengths, i);
      } else {
        write_line(ctx, lines, lengths, i);
      }
    }
    WWW_TRACE(ctx, "No default MIME HEADER generated for this request");
    return;
  }
  WWW_TRACE(ctx, "printing out default mime header");
  const char *charset = wwwucsn_CharsetName();
  if (charset != nullptr)
    wwwuwp_ZhvPrintf(ctx, "Content-Type: text/html; charset=%s\r\n", charset);
  else
    wwwuwp_ZhvPrintf(ctx, "Content-Type: text/html\r\n");
  WWW_TRACE(ctx, "Content-Type: text/html\n");
  wwwursc_ReturnSavedCookies(ctx);
  wwwuwp_ZhvPrintf(ctx, "\r\n");
}

extern "C" int wwwdfcb_FinishJqvBlock(wwwctx *ctx, int32_t rc, const char *filename,
                                      const char *mimetype, int32_t nlines, char *lines,
                                      int16_t *indicators, uint16_t *lengths, uint16_t *codes,
                                      uint32_t *current) {
  if (rc == 1) {
    WWW_TRACE(ctx, "Got File download for %s back from get_page", filename);
    wwwddd_DumpDocument(ctx, filename, mimetype);
    return 1;
  }
  int32_t count = batch_count(nlines);
  if (count == 0) {
    wwwusep_SimpleErrorPage(ctx->host, 404, "nodatadb.htm");
    return 1;
  }
  int32_t h = wwwdipmh_ParseMimeHeader(ctx, count, lines, lengths);
  int32_t body = h;
  char **cmdset = nullptr;
  bool before = false;
  if (h < count && begins(line_at(lines, h), "<ymkcmds>")) {
    const char *open = line_at(lines, h);
    before = strstr(open, "when=before") != nullptr;
    bool refetch = strstr(open, "when=before_with_refetch") != nullptr;
    cmdset = take_command_set(ctx, count, lines, lengths, h, &body);
    if (cmdset != nullptr && before) {
      wwwdecs_ExecuteCmdSet(ctx, cmdset);
      if (refetch) {
        prepare_get_page(ctx, &nlines, lines, indicators, lengths, codes, *current, current);
        fetch_batch(ctx, &nlines);
        count = batch_count(nlines);
        h = wwwdipmh_ParseMimeHeader(ctx, count, lines, lengths);
        body = h;
      }
    }
  }
  wwwdismh_ShowMimeHeader(ctx, count, lines, lengths, h);
  write_lines(ctx, lines, lengths, body, count);

  if (count == WWWD_BATCH_LINES && *current == WWWD_BATCH_LINES) {
    prepare_get_page(ctx, &nlines, lines, indicators, lengths, codes, WWWD_BATCH_LINES, current);
    WWW_TRACE(ctx, "Parsed begin kly.get_page(:data,:ndata);end;");
    WWW_TRACE(ctx, "Bound variables");
    int32_t total = count;
    do {
      fetch_batch(ctx, &nlines);
      count = batch_count(nlines);
      WWW_TRACE(ctx, "Got %d lines back from get_page", count);
      write_lines(ctx, lines, lengths, 0, count);
      total += count;
    } while (count == WWWD_BATCH_LINES);
    WWW_TRACE(ctx, "Got %d total lines back from get_page", total);
  }

  if (cmdset != nullptr && !before) {
    wwwbchh_CloseHTTPHeader(ctx->host);
    wwwdecs_ExecuteCmdSet(ctx, cmdset);
  }
  return 1;
}
