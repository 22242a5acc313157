// The negotiation context's life, and the report of the error statuses a
// packet carries.
#include <stdlib.h>
#include <string.h>

#include "network/security/common/security_errors.h"
#include "network/security/negotiation/negotiation_internal.h"

extern "C" {

int32_t nacomin(nactx *ctx, void *handle, nacomsndf send, nacomrcvf receive, nacomctx **out) {
  auto *cx = static_cast<nacomctx *>(nacomzalloc(sizeof(nacomctx)));
  if (cx == nullptr) return NAE_NO_MEMORY;
  cx->eye_nacomctx = NACOM_EYE;
  cx->version_nacomctx = NACOM_VERSION;
  cx->handle_nacomctx = handle;
  cx->gd_nacomctx = ctx != nullptr ? ctx->gd_nactx : nullptr;
  memcpy(cx->magic_nacomctx, nacommagic, sizeof cx->magic_nacomctx);
  cx->send_nacomctx = send;
  cx->receive_nacomctx = receive;
  cx->nactx_nacomctx = ctx;
  *out = cx;
  return 0;
}

int32_t nacomer(nacomctx *cx, int32_t direction) {
  const nacompkt *pkt = direction == NACOM_OUTGOING ? &cx->out_nacomctx : &cx->in_nacomctx;
  if (pkt->errcount_nacompkt == 0) return 0;
  int32_t first = 0;
  for (const nacomsvc *blk = pkt->first_nacompkt; blk != nullptr; blk = blk->next_nacomsvc) {
    if (blk->status_nacomsvc == 0) continue;
    const int32_t status = static_cast<int32_t>(blk->status_nacomsvc);
    nam_nlper(cx->gd_nacomctx, status);
    if (first == 0) first = status;
  }
  // A peer's internal error means nothing outside its own process.
  if (direction != NACOM_OUTGOING && first >= NAE_INTERNAL_FIRST && first <= NAE_INTERNAL_LAST)
    return NAE_INTERNAL;
  return first;
}

int32_t nacomtm(nacomctx *cx) {
  if (cx == nullptr) return 0;
  nacompd(&cx->in_nacomctx);
  nacompd(&cx->out_nacomctx);
  memset(cx, 0, sizeof *cx);
  free(cx);
  return 0;
}

}  // extern "C"
