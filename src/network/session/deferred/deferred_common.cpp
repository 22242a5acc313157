// Tests the deferred steps share.
#include "network/session/deferred/deferred_internal.h"

bool nsevdnotyet(const nsctx *ctx) {
  if (ctx == nullptr || ctx->nsctxres == nullptr) return false;
  // The transport's own error as the failed step recorded it.
  switch (ctx->nsctxres->nsresnt[0]) {
    case NTE_TIMEOUT:
    case NTE_WOULDBLOCK:
    case NTE_PEEK:
    case NTE_INTR:
    case NTE_ALREADY:
    case NTE_INPROGRESS:
      return true;
    default:
      return false;
  }
}

bool nsevdnainprog(const nsctx *ctx) { return (ctx->nsctxflg & NSCTX_NA_EXCHANGE) != 0; }
