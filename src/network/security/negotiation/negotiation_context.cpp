// The negotiation context's life, and the report of the error statuses a
// packet carries.
#include <stdlib.h>
#include <string.h>

#include "network/security/common/security_errors.h"
#include "network/security/common/security_texts.h"
#include "network/security/negotiation/negotiation_internal.h"

extern "C" {

// Creates the context from zero-filled memory, so both packets start empty, no block is cached and
// both string converters are null until someone sets them. When memory runs out, *out is left
// untouched and a local probe stands in for the context, because the trace helpers need one to
// find the global.
int32_t nacomin(nactx *ctx, void *handle, nacomsndf send, nacomrcvf receive, nacomctx **out) {
  auto *cx = static_cast<nacomctx *>(nacomzalloc(sizeof(nacomctx)));
  if (cx == nullptr) {
    // No context yet: the security context's global traces the failure.
    nacomctx probe{};
    probe.gd_nacomctx = ctx != nullptr ? ctx->gd_nactx : nullptr;
    nacomtrc(&probe, NACOM_FN_IN, __LINE__, NA_TRL_FAIL, NAMS_BASE + 64, nams064,
             static_cast<int>(sizeof(nacomctx)), static_cast<int>(NAE_NO_MEMORY));
    return nacomexit(&probe, NACOM_FN_IN, NAE_NO_MEMORY);
  }
  cx->eye_nacomctx = NACOM_EYE;
  cx->version_nacomctx = NACOM_VERSION;
  cx->handle_nacomctx = handle;
  cx->gd_nacomctx = ctx != nullptr ? ctx->gd_nactx : nullptr;
  memcpy(cx->magic_nacomctx, nacommagic, sizeof cx->magic_nacomctx);
  cx->send_nacomctx = send;
  cx->receive_nacomctx = receive;
  cx->nactx_nacomctx = ctx;
  *out = cx;
  nacomentry(cx, NACOM_FN_IN);
  return nacomexit(cx, NACOM_FN_IN, 0);
}

// Walks the whole block list and traces each non-zero status, but returns only the first in list
// order. With blocks carrying 0, 2501 and 2503 it traces two lines and returns 2501.
int32_t nacomer(nacomctx *cx, int32_t direction) {
  const nacompkt *pkt = direction == NACOM_OUTGOING ? &cx->out_nacomctx : &cx->in_nacomctx;
  // The packet's error count decides whether the list is walked at all. At zero the call returns
  // without even an entry line.
  if (pkt->errcount_nacompkt == 0) return 0;
  nacomentry(cx, NACOM_FN_ER);
  int32_t first = 0;
  for (const nacomsvc *blk = pkt->first_nacompkt; blk != nullptr; blk = blk->next_nacomsvc) {
    if (blk->status_nacomsvc == 0) continue;
    const int32_t status = static_cast<int32_t>(blk->status_nacomsvc);
    char name[32];
    nacomsvcname(blk->id_nacomsvc, name, sizeof name);
    if (direction == NACOM_OUTGOING)
      nacomtrc(cx, NACOM_FN_ER, __LINE__, NA_TRL_FAIL, NAMS_BASE + 62, nams062,
               static_cast<int>(status), name);
    else
      nacomtrc(cx, NACOM_FN_ER, __LINE__, NA_TRL_FAIL, NAMS_BASE + 63, nams063,
               static_cast<unsigned>(status), name);
    nam_nlper(cx->gd_nacomctx, status);
    if (first == 0) first = status;
  }
  // A peer's internal error means nothing outside its own process.
  if (direction != NACOM_OUTGOING && first >= NAE_INTERNAL_FIRST && first <= NAE_INTERNAL_LAST)
    first = NAE_INTERNAL;
  return nacomexit(cx, NACOM_FN_ER, first);
}

// Both packets go before the context, since it holds the only heads of their block lists. The exit
// line has to precede the memset because nacomexit reads the global context out of cx. Pointers
// that nacomrp handed out into the received bytes end here as well.
int32_t nacomtm(nacomctx *cx) {
  if (cx == nullptr) return 0;
  nacomentry(cx, NACOM_FN_TM);
  nacompd(&cx->in_nacomctx);
  nacompd(&cx->out_nacomctx);
  nacomexit(cx, NACOM_FN_TM, 0);
  memset(cx, 0, sizeof *cx);
  free(cx);
  return 0;
}

}  // extern "C"
