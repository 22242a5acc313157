// The multipart/form-data reader: the body read through ClientRead in pieces
// of at most 1023 bytes, split at the boundary, each form field turned into
// an argument of the request.
#include "gateway/forms/form_reader.h"

#include <stdlib.h>
#include <string.h>

#include "core/utils/small_utils.h"
#include "gateway/error_pages.h"
#include "gateway/sosd/sosd.h"
#include "gateway/gateway_trace.h"
#include "gateway/tracked_memory.h"

#define WWW_TRACE_MODULE "gateway/wwwp"

namespace {

const char kDisposition[] = "Content-Disposition: form-data;";
const char kContentTypeHeader[] = "Content-type: ";
const char kUnknownType[] = "application/x-unknown-content-type";
const char kOctetStream[] = "application/octet-stream";
const int32_t kLongestType = 48;
const int32_t kArgsStep = 100;

// The announced body length: CONTENT_LENGTH as a decimal number. A missing
// or unreadable length is an empty body, so the reader never reads at all.
int64_t body_length(wwwctx *ctx) {
  const char *text = wwwuwge_ZhvGetEnv(ctx, "CONTENT_LENGTH");
  if (text == nullptr) return 0;
  char *end = nullptr;
  long long n = strtoll(text, &end, 10);
  if (end == text || n < 0) return 0;
  return n;
}

// The text after the first `key` directly followed by a double quote, cut
// in place at the next double quote; null when the line has no such key.
char *quoted_after(char *line, const char *key) {
  char *at = strstr(line, key);
  if (at == nullptr || at[strlen(key)] != '"') return nullptr;
  char *text = at + strlen(key) + 1;
  char *close = strchr(text, '"');
  if (close != nullptr) *close = '\0';
  return text;
}

// A new argument at the end of the list, its array grown by kArgsStep
// entries when full.
NameValueEntry *new_argument(wwwctx *ctx) {
  if (ctx->nargs >= ctx->argcap) {
    if (ctx->argcap > INT32_MAX / static_cast<int32_t>(sizeof(NameValueEntry)) - kArgsStep) {
      wwwud_Die(ctx, "Memory Allocation failure for size %d", -1);
    }
    int32_t cap = ctx->argcap + kArgsStep;
    ctx->args = static_cast<NameValueEntry *>(wwwumrd_ReallocDebug(
        ctx, ctx->args, cap * static_cast<int32_t>(sizeof(NameValueEntry)), nullptr, 0));
    ctx->argcap = cap;
  }
  NameValueEntry *arg = &ctx->args[ctx->nargs];
  arg->name = nullptr;
  arg->value = nullptr;
  return arg;
}

}  // namespace

// The request gets an error page instead of a reader that waits for bytes
// the client never announced.
extern "C" void wwwpbe_BodyEnded(wwwctx *ctx) {
  wwwusfs_SetFailStatus(ctx, 400);
  // The gateway's formatter knows one length letter: %ld, not %lld.
  static_assert(sizeof(long) >= sizeof(int64_t), "a body length fits a long");
  wwwud_Die(ctx, "Multipart body ended before its closing delimiter (%ld of %ld bytes)",
            static_cast<long>(ctx->upload->consumed), static_cast<long>(ctx->upload->total));
}

extern "C" char *wwwppct_ParseContentType(wwwctx *ctx) {
  const char *type = wwwuwge_ZhvGetEnv(ctx, "HTTP_CONTENT_TYPE");
  if (type == nullptr) type = wwwuwge_ZhvGetEnv(ctx, "CONTENT_TYPE");
  if (type == nullptr || strstr(type, "multipart/form-data") == nullptr ||
      strstr(type, "boundary=") == nullptr) {
    wwwusfs_SetFailStatus(ctx, 400);
    wwwud_Die(ctx, "Content Type must be multipart/form-data, not %s",
              type != nullptr ? type : "*Null*");
  }
  char *copy = wwwusdd_StringDupDebug(ctx, type, nullptr, 0);
  char *boundary = strstr(copy, "boundary=") + strlen("boundary=");
  boundary[strcspn(boundary, ";\n")] = '\0';
  return boundary;
}

extern "C" void wwwprd_ReadData(wwwctx *ctx, char *buffer, int32_t n) {
  int32_t have = 0;
  while (have < n) {
    WWW_TRACE(ctx, "Attempting to read %d bytes", n - have);
    int got = wwwbcr_ClientRead(ctx->host, buffer + have, n - have);
    WWW_TRACE(ctx, "We read %d, had %d, to get %d bytes", got, have, n);
    if (got <= 0) wwwud_Die(ctx, "Error Reading from Client!");
    // A front end never hands back more than was asked for; if one did, the
    // surplus is not taken as body.
    have += got < n - have ? got : n - have;
  }
  buffer[n] = '\0';
}

extern "C" int32_t wwwpgc_GetChar(wwwctx *ctx) {
  wwwdulctx *r = ctx->upload;
  if (r->pushback != WWWDUL_END) {
    int32_t c = r->pushback;
    r->pushback = WWWDUL_END;
    return c;
  }
  if (r->consumed >= r->total) return WWWDUL_END;
  if (r->pos >= r->fill) {
    int64_t left = r->total - r->consumed;
    int32_t n = left < WWWDUL_READ_SIZE - 1 ? static_cast<int32_t>(left) : WWWDUL_READ_SIZE - 1;
    wwwprd_ReadData(ctx, r->buf, n);
    r->fill = n;
    r->pos = 0;
  }
  ++r->consumed;
  return static_cast<unsigned char>(r->buf[r->pos++]);
}

extern "C" void wwwpuc_UnreadChar(wwwctx *ctx, int32_t c) {
  // Only GetLine pushes back, and only right after a read: the slot is
  // always empty here.
  ctx->upload->pushback = c;
}

extern "C" int32_t wwwpgl_GetLine(wwwctx *ctx) {
  wwwdulctx *r = ctx->upload;
  int32_t n = 0;
  bool ended_by_cr = false;
  while (n < WWWDUL_LINE_SIZE) {
    int32_t c = wwwpgc_GetChar(ctx);
    if (c == WWWDUL_END) break;
    if (c == '\r') {
      ended_by_cr = true;
      int32_t next = wwwpgc_GetChar(ctx);
      if (next != '\n' && next != WWWDUL_END) wwwpuc_UnreadChar(ctx, next);
      break;
    }
    r->line[n++] = static_cast<char>(c);
  }
  r->line[n] = '\0';
  wwwultd_LogTextData(ctx->host, WWW_LOG_ETEST, r->line, n);
  if (ended_by_cr) wwwultd_LogTextData(ctx->host, WWW_LOG_ETEST, "\n", 1);
  return n;
}

extern "C" void wwwppfd_ParseFormData(wwwctx *ctx) {
  wwwdulctx *r = static_cast<wwwdulctx *>(
      wwwumad_AllocDebug(ctx, static_cast<int32_t>(sizeof(wwwdulctx)), nullptr, 0));
  ctx->upload = r;
  const char *boundary = wwwppct_ParseContentType(ctx);
  swwwsnc_StrNCpy(r->delim, "--", sizeof r->delim);
  swwwsnt_StrNCat(r->delim, boundary, sizeof r->delim);
  r->delimlen = static_cast<int32_t>(strlen(r->delim));
  r->total = body_length(ctx);
  WWW_TRACE(ctx, "Attempting to piece-wise read %ld bytes from wwwbcr_ClientRead",
            static_cast<long>(r->total));
  r->consumed = 0;
  r->pushback = WWWDUL_END;
  r->state = WWWDUL_BEFORE_FIRST;

  // The preamble: everything up to the first delimiter line.
  for (;;) {
    int32_t n = wwwpgl_GetLine(ctx);
    if (n >= r->delimlen && memcmp(r->line, r->delim, r->delimlen) == 0) break;
    if (n == 0 && r->pushback == WWWDUL_END && r->consumed >= r->total) wwwpbe_BodyEnded(ctx);
  }
  r->state = WWWDUL_PART_FOLLOWS;
  while (r->state == WWWDUL_PART_FOLLOWS) {
    if (r->pushback == WWWDUL_END && r->consumed >= r->total) wwwpbe_BodyEnded(ctx);
    wwwppp_ProcessPart(ctx);
  }
  wwwumfd_FreeDebug(ctx, r);
  ctx->upload = nullptr;
}

extern "C" void wwwppp_ProcessPart(wwwctx *ctx) {
  wwwdulctx *r = ctx->upload;
  wwwpgl_GetLine(ctx);
  char *header = wwwusdd_StringDupDebug(ctx, r->line, nullptr, 0);
  if (strncmp(header, kDisposition, sizeof kDisposition - 1) != 0) {
    wwwusfs_SetFailStatus(ctx, 400);
    wwwud_Die(ctx, "Not supported Content-Disposition");
  }

  // The file name keeps its opening quote; the document upload drops it.
  // Cutting it at its closing quote hides a field name written after it.
  const char *filename = "";
  char *at = strstr(header, " filename=\"");
  if (at != nullptr) {
    char *text = at + strlen(" filename=");
    WWW_TRACE(ctx, "Content Filename before '%s'", text);
    char *close = strchr(text + 1, '"');
    if (close != nullptr) *close = '\0';
    filename = text;
    WWW_TRACE(ctx, "Content Filename = '%s'", filename);
  }
  const char *name = quoted_after(header, " name=");
  if (name == nullptr) name = "";
  WWW_TRACE(ctx, "Content Name = '%s'", name);

  // The remaining header lines, up to the empty line.
  char *type = nullptr;
  for (;;) {
    int32_t n = wwwpgl_GetLine(ctx);
    if (n == 0) break;
    size_t key = sizeof kContentTypeHeader - 1;
    if (static_cast<size_t>(n) >= key && lcmlcomp(r->line, kContentTypeHeader, key) == 0) {
      type = wwwusdd_StringDupDebug(ctx, r->line + key, nullptr, 0);
    }
  }
  const char *contenttype = type != nullptr ? type : "text/plain";
  if (strlen(contenttype) > static_cast<size_t>(kLongestType) ||
      strncmp(contenttype, kUnknownType, sizeof kUnknownType - 1) == 0) {
    contenttype = kOctetStream;
  }
  WWW_TRACE(ctx, "Content_Type = '%s'", contenttype);
  r->binary = strlen(contenttype) < 5 || lcmlcomp(contenttype, "text/", 5) != 0;

  NameValueEntry *arg = new_argument(ctx);
  arg->name = wwwusdd_StringDupDebug(ctx, name, nullptr, 0);
  arg->value = filename[0] != '\0' ? wwwppd_ProcessDocument(ctx, contenttype, filename)
                                   : wwwppfe_ProcessFormElement(ctx);
  ++ctx->nargs;
}

extern "C" char *wwwppfe_ProcessFormElement(wwwctx *ctx) {
  wwwdulctx *r = ctx->upload;
  r->state = WWWDUL_IN_PART;
  int32_t cap = 64;
  char *value = static_cast<char *>(wwwumad_AllocDebug(ctx, cap, nullptr, 0));
  int32_t n = 0;
  int32_t start = 0;  // where a possible delimiter began
  for (;;) {
    int32_t c = wwwpgc_GetChar(ctx);
    if (c == WWWDUL_END) wwwpbe_BodyEnded(ctx);
    if (n + 1 >= cap) {
      // Doubling keeps a long value from being copied once per 64 bytes.
      if (cap > INT32_MAX / 2) wwwud_Die(ctx, "Memory Allocation failure for size %d", -1);
      cap *= 2;
      value = static_cast<char *>(wwwumrd_ReallocDebug(ctx, value, cap, nullptr, 0));
    }
    value[n++] = static_cast<char>(c);
    if (wwwpmd_MatchDelimiter(r, c, n, &start)) break;
  }
  value[n] = '\0';
  wwwultd_LogTextData(ctx->host, WWW_LOG_ETEST, value, n);
  wwwpgl_GetLine(ctx);
  r->state = strncmp(r->line, "--", 2) == 0 ? WWWDUL_CLOSED : WWWDUL_PART_FOLLOWS;

  value[wwwpdl_DataLength(value, start)] = '\0';
  return value;
}

extern "C" int wwwpmd_MatchDelimiter(wwwdulctx *r, int32_t c, int32_t n, int32_t *start) {
  if (r->state == WWWDUL_IN_PART) {
    if (c == '-') {
      r->state = WWWDUL_IN_DELIMITER;
      *start = n - 1;
    }
  } else if (c != static_cast<unsigned char>(r->delim[n - 1 - *start])) {
    r->state = WWWDUL_IN_PART;
  }
  return r->state == WWWDUL_IN_DELIMITER && n - *start == r->delimlen;
}

extern "C" int32_t wwwpdl_DataLength(const char *data, int32_t start) {
  int32_t end = start;
  if (end > 0 && data[end - 1] == '\n') --end;
  if (end > 0 && data[end - 1] == '\r') --end;
  return end;
}
