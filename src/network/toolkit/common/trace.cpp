// The toolkit's trace path: nzutrace hands a line with the texts of its
// function and message numbers to the context's trace callback; nzutrcb,
// the callback the toolkit start installs, writes it through the network
// trace engine.
#include "network/common/messages/message_context.h"
#include "network/common/trace/trace.h"
#include "network/toolkit/common/toolkit.h"
#include "network/toolkit/common/toolkit_trace.h"

extern "C" {

nzerror nzutrcinit(nzctx *ctx) {
  nlemcx *mc = ctx != nullptr && ctx->gd_nzctx != nullptr ? ctx->gd_nzctx->nlsgdnec : nullptr;
  if (mc == nullptr) return NZERROR_OK;
  nlepe scratch{};
  return nlemfireg(&scratch, mc, NZ_FACILITY, "NETWORK", 7, "NLT", 3) == 0 ? NZERROR_OK
                                                                         : NZERROR_GENERIC;
}

void nzutrace(nzctx *ctx, int32_t level, int32_t function, ...) {
  if (!nzutraced(ctx) || ctx->trclevel_nzctx < static_cast<uint32_t>(level)) return;
  va_list args;
  va_start(args, function);
  // The message number is the first word after the event bits' 0.
  va_list scan;
  va_copy(scan, args);
  while (va_arg(scan, int) != 0) {
  }
  const int32_t msgno = va_arg(scan, int32_t);
  va_end(scan);
  char name[NZ_MSGBUF];
  char format[NZ_MSGBUF];
  nzulmsg_getmsg(ctx, NZ_FACILITY, function, name, sizeof name, nullptr);
  nzulmsg_getmsg(ctx, NZ_FACILITY, msgno, format, sizeof format, nullptr);
  ctx->trccb_nzctx(ctx->trcctx_nzctx, level, function, msgno, name, format, &args);
  va_end(args);
}

nzerror nzutr_exit(nzctx *ctx, int32_t function, nzerror status) {
  if (!nzutraced(ctx)) return status;
  if (status != NZERROR_OK)
    nzutrace(ctx, NZ_TRL_ERROR, function, NZ_TRWORDS, NZMSG_FAILED, static_cast<int>(status));
  else
    nzutrace(ctx, NZ_TRL_SUPPORT, function, NZ_TRWORDS, NZMSG_EXIT);
  return status;
}

void nzutrcb(void *, int32_t level, int32_t function, int32_t msgno, const char *,
             const char *format, va_list *args) {
  // The engine's line arguments for the toolkit's levels 1, 2 and 3.
  static const nldtcblines lines = {{185, 169, 177}, {217, 201, 209}};
  if (args == nullptr) return;
  nldtcbline(level, static_cast<uint32_t>(function), msgno, format, *args, &lines);
}

}  // extern "C"
