// Fatal errors of the gateway core: report, dump the request and jump back to
// the recovery point of the running entry point.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gateway/error_pages.h"
#include "gateway/gateway_trace.h"
#include "gateway/request_args.h"
#include "gateway/sosd/sosd.h"

#define WWW_TRACE_MODULE "gateway/wwwu"

namespace {

[[noreturn]] void unwind(wwwctx *ctx) {
  ctx->dying = 0;
  siglongjmp(ctx->jmp, 1);
}

// Only an entry point that armed the recovery point may raise; anything
// else is a fault of the program.
void check_armed(wwwctx *ctx) {
  if (ctx->armed) return;
  fputs("gateway: fatal error outside a gateway entry point\n", stderr);
  abort();
}

}  // namespace

extern "C" void wwwusfs_SetFailStatus(wwwctx *ctx, int32_t status) {
  if (ctx->failstatus == 0) ctx->failstatus = status;
}

namespace {

// Reports message as the request's error page (the values of the request
// after it when dump is set) and unwinds.
[[noreturn]] void die_with(wwwctx *ctx, const char *message, bool dump) {
  if (ctx->dying) {
    // A failure while the first one is reported (a lost client, memory that
    // ran out again): log it and unwind at once.
    wwwufm_FormatMessage(ctx->host, WWW_LOG_ERROR, "[error begin]");
    wwwufm_FormatMessage(ctx->host, WWW_LOG_ERROR, "%s", message);
    unwind(ctx);
  }
  ctx->dying = 1;
  char when[64];
  if (!swwwctl_CurrentTimeLocal(when, sizeof when)) when[0] = '\0';
  wwwufm_FormatMessage(ctx->host, WWW_LOG_ERROR, "[error begin]");
  wwwufm_FormatMessage(ctx->host, WWW_LOG_ERROR, "%s\n", when);
  wwwufm_FormatMessage(ctx->host, WWW_LOG_ERROR, "%s", message);
  // The error text goes out under a status that says what happened, unless
  // the page had begun already (then the text follows what was written).
  if (!wwwbhs_HeadSent(ctx->host)) {
    int32_t status = ctx->failstatus != 0 ? ctx->failstatus : 500;
    wwwbrhe_ReturnHTTPError(ctx->host, status, nullptr, 0);
  }
  const char *charset = wwwucsn_CharsetName();
  if (charset != nullptr)
    wwwuwp_ZhvPrintf(ctx, "Content-Type: text/plain; charset=%s\r\n\r\n%s\r\n\r\n%s\r\n", charset, when, message);
  else
    wwwuwp_ZhvPrintf(ctx, "Content-Type: text/plain\r\n\r\n%s\r\n\r\n%s\r\n", when, message);
  if (dump) wwwpdv_DumpValues(ctx, 1);
  WWW_TRACE(ctx, "longjumping back to the beginning");
  unwind(ctx);
}

}  // namespace

extern "C" void wwwud_Die(wwwctx *ctx, const char *fmt, ...) {
  check_armed(ctx);
  char message[WWW_TEXT_SIZE];
  va_list ap;
  va_start(ap, fmt);
  swwwuivsnp_InternalVSNPrintf(message, sizeof message, fmt, ap);
  va_end(ap);
  die_with(ctx, message, true);
}

extern "C" void wwwuxd_XDie(wwwctx *ctx, const char *fmt, ...) {
  check_armed(ctx);
  char message[WWW_TEXT_SIZE];
  va_list ap;
  va_start(ap, fmt);
  swwwuivsnp_InternalVSNPrintf(message, sizeof message - 1, fmt, ap);
  va_end(ap);
  swwwsnt_StrNCat(message, "\n", sizeof message);
  wwwufm_FormatMessage(ctx->host, WWW_LOG_ERROR, "[error begin]");
  wwwblm_LogMessage(ctx->host, message, WWW_LOG_ERROR);
  if (!ctx->dying) {
    ctx->dying = 1;
    wwwpdv_DumpValues(ctx, 0);
  }
  unwind(ctx);
}

extern "C" void wwwudrr_DieRefuseRequest(wwwctx *ctx, int32_t status, const char *fmt, ...) {
  check_armed(ctx);
  char message[WWW_TEXT_SIZE];
  va_list ap;
  va_start(ap, fmt);
  swwwuivsnp_InternalVSNPrintf(message, sizeof message, fmt, ap);
  va_end(ap);
  ctx->failstatus = status;
  die_with(ctx, message, false);
}
