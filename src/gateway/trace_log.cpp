// Trace lines, log messages and client output of the gateway core. Every
// text is formatted with the gateway's own bounded formatter into an
// 8192-byte buffer and cut when longer.
#include <stdarg.h>
#include <string.h>

#include "core/utils/small_utils.h"
#include "gateway/error_pages.h"
#include "gateway/gateway_trace.h"
#include "gateway/sosd/sosd.h"

#define WWW_TRACE_MODULE "gateway/wwwu"

namespace {

// Whether debugModules selects module: a substring match, or "all".
bool module_selected(const char *modules, const char *module) {
  return strstr(modules, module) != nullptr || lcslcomp(modules, "all") == 0;
}

}  // namespace

extern "C" void wwwuidf_InternalDebugF(wwwctx *ctx, const char *fmt, ...) {
  if (ctx->cfg == nullptr || ctx->cfg->debugModules == nullptr || ctx->host == nullptr) return;
  const char *file = ctx->tracefile != nullptr ? ctx->tracefile : "";
  // Only the part after the last slash is matched, so "gateway/wwwu" is looked up as "wwwu", while
  // the line's prefix shows the whole text. Without a tracefile the name is empty, and strstr
  // finds an empty name in any list.
  const char *slash = strrchr(file, '/');
  const char *module = slash != nullptr ? slash + 1 : file;
  if (!module_selected(ctx->cfg->debugModules, module)) return;

  char line[WWW_TEXT_SIZE];
  int prefix = swwwuisnp_InternalSNPrintf(line, sizeof line, "(%13s,%3d) ", file, ctx->traceline);
  int msg = -1;
  if (prefix >= 0) {
    va_list ap;
    va_start(ap, fmt);
    // The message starts on the prefix's terminator, so both form one string, and it gets only the
    // room the prefix left.
    msg = swwwuivsnp_InternalVSNPrintf(line + prefix, sizeof line - static_cast<size_t>(prefix),
                                       fmt, ap);
    va_end(ap);
  }
  // The newline and the terminator need two bytes. A total of 8190 still fits, with the newline at
  // index 8190 and the terminator at 8191; a larger total or a negative formatter result puts them
  // over the last two bytes instead.
  if (prefix < 0 || msg < 0 || prefix + msg > WWW_TEXT_SIZE - 2) {
    line[WWW_TEXT_SIZE - 2] = '\n';
    line[WWW_TEXT_SIZE - 1] = '\0';
  } else {
    line[prefix + msg] = '\n';
    line[prefix + msg + 1] = '\0';
  }
  wwwblm_LogMessage(ctx->host, line, WWW_LOG_EDEBUG);
}

extern "C" void wwwufm_FormatMessage(ZhvContext *host, int32_t level, const char *fmt, ...) {
  char text[WWW_TEXT_SIZE];
  va_list ap;
  va_start(ap, fmt);
  swwwuivsnp_InternalVSNPrintf(text, sizeof text, fmt, ap);
  va_end(ap);
  size_t len = strlen(text);
  // A text that fills the buffer has 8191 characters; its last one gives way to the newline.
  if (len > sizeof text - 2) len = sizeof text - 2;
  text[len] = '\n';
  text[len + 1] = '\0';
  wwwblm_LogMessage(host, text, level);
}

extern "C" void wwwulbd_LogBinaryData(ZhvContext *host, int32_t level, const void *data,
                                      int32_t n) {
  char text[WWW_TEXT_SIZE];
  const unsigned char *bytes = static_cast<const unsigned char *>(data);
  // Each byte takes two digits, so at most 4095 bytes are shown: 8190 digits, then the terminator
  // at index 8190. A negative n logs an empty text.
  int32_t count = n < 0 ? 0 : n > (WWW_TEXT_SIZE - 2) / 2 ? (WWW_TEXT_SIZE - 2) / 2 : n;
  // Every piece of an uploaded binary file passes here: a table, not the
  // formatter, makes its pairs.
  static const char hex[] = "0123456789ABCDEF";
  for (int32_t i = 0; i < count; ++i) {
    // The high half comes first: byte 0x3A gives "3A".
    text[2 * i] = hex[bytes[i] >> 4];
    text[2 * i + 1] = hex[bytes[i] & 15];
  }
  text[2 * count] = '\0';
  wwwblm_LogMessage(host, text, level);
}

extern "C" void wwwultd_LogTextData(ZhvContext *host, int32_t level, const void *data, int32_t n) {
  char text[WWW_TEXT_SIZE];
  // The sign is tested before the cast, because a negative n turned into size_t would become a
  // huge count. One byte is held back for the terminator.
  size_t count = n < 0                                      ? 0
                 : static_cast<size_t>(n) > sizeof text - 1 ? sizeof text - 1
                                                            : static_cast<size_t>(n);
  memcpy(text, data, count);
  text[count] = '\0';
  wwwblm_LogMessage(host, text, level);
}

extern "C" void wwwucw_ClientWriteOrDie(wwwctx *ctx, const void *bytes, int32_t length) {
  // Nothing to write is not a failure, whatever the front end answers for
  // an empty write.
  if (length <= 0) return;
  if (wwwbcw_ClientWrite(ctx->host, bytes, length) == 0) {
    wwwuxd_XDie(ctx, "error writing to client");
  }
}

extern "C" void wwwuwp_ZhvPrintf(wwwctx *ctx, const char *fmt, ...) {
  char text[WWW_TEXT_SIZE];
  va_list ap;
  va_start(ap, fmt);
  swwwuivsnp_InternalVSNPrintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // The length is measured on the buffer rather than taken from the formatter's result, so a cut
  // text is sent with the length it really has.
  wwwucw_ClientWriteOrDie(ctx, text, static_cast<int32_t>(strlen(text)));
}

// A missing variable comes back as null, which callers must handle.
extern "C" const char *wwwuwge_ZhvGetEnv(wwwctx *ctx, const char *name) {
  const char *value = wwwbgev_GetEnvironmentVariable(ctx->host, name);
  if (value != nullptr)
    WWW_TRACE(ctx, "Envvar %s = %s", name, value);
  else
    WWW_TRACE(ctx, "Envvar %s is null", name);
  return value;
}

// The result is never null, so callers can use it without a check.
extern "C" const char *wwwurmt_GetReqMimeType(wwwctx *ctx) {
  WWW_TRACE(ctx, "getting request mime type");
  const char *type = wwwbgrmt_GetReqMimeType(ctx->host);
  if (type != nullptr) {
    WWW_TRACE(ctx, "returning wwwbgrmt_GetReqMimeType of %s", type);
    return type;
  }
  WWW_TRACE(ctx, "defaulting GetReqMimeType to text/html");
  return "text/html";
}
