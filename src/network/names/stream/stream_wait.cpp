// Waiting for a response on a stream, and the translation of session
// errors into the names client's error stack.
#include "network/names/stream/stream_internal.h"
#include "network/session/control/session_control.h"
#include "network/session/events/session_events.h"

extern "C" {

int32_t nngswts_wait_seconds(int32_t centiseconds) {
  if (centiseconds <= 0) return -1;
  // Rounded to the nearest second, never below one: the event wait counts
  // whole seconds and 0 there would mean "do not wait".
  const int32_t s = static_cast<int32_t>((static_cast<int64_t>(centiseconds) + 50) / 100);
  return s < 1 ? 1 : s;
}

int32_t snngscv_client_event_wait(nncpctx *ctx, nngsstrm *stream, int32_t centiseconds) {
  nngsgbl *pool = nngs_pool(ctx);
  if (pool == nullptr || pool->sginit_nngsgbl == 0 || stream == nullptr) return 0;
  nsgbu *sg = pool->sg_nngsgbl;
  const int32_t seconds = nngswts_wait_seconds(centiseconds);
  nngs_trace(ctx, NNTR_SCV, __LINE__, NNTR_SWAIT, "%d %u", static_cast<int>(seconds), stream->serial_nngsstrm);
  sg->nsgbutim = seconds;
  nscxd *cxd = &stream->cxd_nngsstrm;
  cxd->nscxdsel = 0;
  if (nsevwtsg(sg, cxd, 0) != 0) {
    nngsxne_xlate_ns_err(ctx, nngs_result(cxd), 1);
    return 0;
  }
  return cxd->nscxdsel;
}

int32_t nngsxne_xlate_ns_err(nncpctx *ctx, const nsres *res, int32_t raise) {
  nlstdgd *gbl = nngs_gbl(ctx);
  nlercx *cx = nngs_cx(ctx);
  if (res == nullptr) return 0;
  nlepe *pe = gbl != nullptr ? gbl->nlsgdnpe : nullptr;
  if (pe != nullptr) {
    pe->nlepenerrs = 0;
    pe->nlepesie = 0;
    memset(&pe->nlepesrc, 0, sizeof pe->nlepesrc);
    nserr2pe(res, gbl);
    if (cx != nullptr) nlerlpe(cx, pe);
  }
  int32_t error = res->nsresns2;
  if (res->nsresns != 0) {
    error = res->nsresns;
    // The copy is skipped while the session global is busy: the error is
    // recorded all the same.
    if (cx != nullptr && (nlergmfi(cx, 1) != NNGS_NS_FACILITY || nlergoc(cx, 1) != error))
      nlerrec(cx, NNGS_NS_FACILITY, error, 0);
  }
  if (raise != 0 && cx != nullptr) nlerrse(cx);
  return error;
}

}  // extern "C"
