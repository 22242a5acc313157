// The answering queue of a listening connection on a shared transport: a
// session whose connect request has been taken for answering leaves it once
// its request is read, and its node is kept as a spare for the next one.
// The listener's close frees the nodes.
#include "network/session/pool/connection_pool.h"

extern "C" void nsmplxdelstg2(nsctx *ctx) {
  if (ctx == nullptr || (ctx->nsctxflg & NSCTX_STAGED) == 0 || ctx->nsctxcxd == nullptr) return;
  nscxd *lcxd = static_cast<nscxd *>(ctx->nsctxcxd->nscxdptr[NSCXD_FROM]);
  nsctx *listener = lcxd != nullptr ? static_cast<nsctx *>(lcxd->nscxdptr[NSCXD_CTX]) : nullptr;
  if (listener == nullptr) return;
  nsctxlist *prev = nullptr;
  for (nsctxlist *node = static_cast<nsctxlist *>(listener->stg2_nsctx); node != nullptr;
       prev = node, node = node->next_nsctxlist) {
    if (node->ctx_nsctxlist == nullptr || node->ctx_nsctxlist->nsctxntx != ctx->nsctxntx) continue;
    if (prev != nullptr) prev->next_nsctxlist = node->next_nsctxlist;
    else listener->stg2_nsctx = node->next_nsctxlist;
    node->ctx_nsctxlist = nullptr;
    node->next_nsctxlist = static_cast<nsctxlist *>(listener->free_nsctx);
    listener->free_nsctx = node;
    return;
  }
}

extern "C" void nsmplxfreeq(nsctx *ctx) {
  if (ctx == nullptr) return;
  void **heads[] = {&ctx->stg1_nsctx, &ctx->stg2_nsctx, &ctx->free_nsctx};
  for (void **head : heads) {
    nsctxlist *node = static_cast<nsctxlist *>(*head);
    while (node != nullptr) {
      nsctxlist *next = node->next_nsctxlist;
      nsmfr(&ctx->nsctxgbd, node, sizeof *node);
      node = next;
    }
    *head = nullptr;
  }
}
