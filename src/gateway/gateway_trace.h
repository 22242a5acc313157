// Trace lines, log messages and client output of the gateway core.
//
// Every place in the core that traces uses WWW_TRACE: when the
// configuration's debugModules value is set it records its module and line
// in the request context and formats the line with wwwuidf_InternalDebugF,
// which writes it at level 5 when debugModules selects the module; when
// debugModules is unset nothing at all is done.
#ifndef MORVEX_GATEWAY_TRACE_H
#define MORVEX_GATEWAY_TRACE_H

#include <stddef.h>
#include <stdint.h>

#include "gateway/gateway_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Log levels of the core and pagegate.
enum {
  WWW_LOG_NONE = 0,
  WWW_LOG_STANDARD = 1,
  WWW_LOG_EXTENDED = 2,
  WWW_LOG_ERROR = 3,
  WWW_LOG_DEBUG = 4,
  WWW_LOG_EDEBUG = 5,
  WWW_LOG_TEST = -1,
  WWW_LOG_ETEST = -2
};

// Size of every formatted trace, log and client text; longer ones are cut.
#define WWW_TEXT_SIZE 8192

// A module debug line (see above), from the module and line stored in ctx.
void wwwuidf_InternalDebugF(wwwctx *ctx, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
// Formats within 8192 bytes, appends "\n" and logs the text at level.
void wwwufm_FormatMessage(ZhvContext *host, int32_t level, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
// Logs bytes as upper-case hexadecimal pairs (at most 4095 bytes), no newline.
void wwwulbd_LogBinaryData(ZhvContext *host, int32_t level, const void *data, int32_t n);
// Logs at most 8191 bytes of text as they are.
void wwwultd_LogTextData(ZhvContext *host, int32_t level, const void *data, int32_t n);
// Formats within 8192 bytes and writes the text to the client; a failed
// write ends the request with "error writing to client".
void wwwuwp_ZhvPrintf(wwwctx *ctx, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// A CGI variable of the request (null when unset), traced.
const char *wwwuwge_ZhvGetEnv(wwwctx *ctx, const char *name);
// The front end's request MIME type, "text/html" when it has none.
const char *wwwurmt_GetReqMimeType(wwwctx *ctx);

// Writes bytes to the client; a failed write ends the request with "error
// writing to client".
void wwwucw_ClientWriteOrDie(wwwctx *ctx, const void *bytes, int32_t length);

#define WWW_TRACE(ctx, ...)                                       \
  do {                                                            \
    if ((ctx)->cfg != NULL && (ctx)->cfg->debugModules != NULL) { \
      (ctx)->tracefile = WWW_TRACE_MODULE;                        \
      (ctx)->traceline = __LINE__;                                \
      wwwuidf_InternalDebugF((ctx), __VA_ARGS__);                 \
    }                                                             \
  } while (0)

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_TRACE_H
