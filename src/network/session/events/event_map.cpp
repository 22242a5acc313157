// Translation between session events and the transport events a readiness
// test reports. While a deferred call or answer runs, its stage decides
// whether the next step needs to read or to write, and whatever the
// transport reports becomes "OUTGOING CALL COMPLETE" progress.
#include <stdio.h>

#include "network/session/events/events_internal.h"
#include "network/session/packets/packets.h"

namespace {

int32_t stage_of(const nsctx *ctx) {
  return ctx->nsctxcxd != nullptr ? ctx->nsctxcxd->nscxdwrd : 0;
}

struct label {
  uint8_t bit;
  const char *text;
};

const label session_labels[] = {
    {NSEV_INCOMING_CALL, "INCOMING CALL"},   {NSEV_INCOMING_SEND, "INCOMING SEND"},
    {NSEV_ATTENTION, "INCOMING ATTENTION"},  {NSEV_READY_SEND, "READY FOR SEND"},
    {NSEV_CALL_COMPLETE, "OUTGOING CALL COMPLETE"},
};

const label transport_labels[] = {
    {NTSEL_WRITE, "WRITE"},
    {NTSEL_READ, "READ"},
    {NTSEL_EXCEPT, "URGENT"},
    {NTSEL_CONNECT, "CONNECTION REQUEST"},
};

}  // namespace

extern "C" {

uint8_t nsev2nt(const nsctx *ctx, uint8_t e) {
  if (ctx == nullptr) return 0;
  const int32_t s = stage_of(ctx);
  if ((e & NSEV_CALL_COMPLETE) != 0) {
    // A caller's next step after the accept (stage 3) and between passes
    // of the native services' exchange (stage 5) may have to send as well
    // as receive: either readiness wakes it, and a step that cannot go on
    // yet waits for the next.
    const uint8_t after_reply =
        (ctx->nsctxflg & NSCTX_INITIATOR) != 0 ? NTSEL_READ | NTSEL_WRITE : NTSEL_READ;
    if (s == 3 || s == 5) return after_reply;
    if (s == 1 || s == 2 || s == 4 || s == 6) return NTSEL_WRITE;
    return 0;
  }
  if ((e & (NSEV_INCOMING_SEND | NSEV_READY_SEND)) != 0) {
    uint8_t t = 0;
    if ((e & NSEV_INCOMING_SEND) != 0) t |= NTSEL_READ;
    if ((e & NSEV_READY_SEND) != 0) t |= NTSEL_WRITE;
    return t;
  }
  if ((e & NSEV_INCOMING_CALL) != 0) {
    // A session of a shared transport learns of its connect request from
    // the packet that carries it, not from the listening endpoint.
    if (nsevmplx(ctx) && (ctx->nsctxflg & NSCTX_LISTENER) == 0) return NTSEL_READ;
    return NTSEL_CONNECT;
  }
  return (e & NSEV_ATTENTION) != 0 ? NTSEL_EXCEPT : 0;
}

uint8_t nsevfnt(const nsctx *ctx, uint8_t t) {
  if (ctx == nullptr) return 0;
  const uint8_t wanted_events = ctx->nsctxevt[NSEVT_REGISTERED] & ctx->nsctxevt[NSEVT_ENABLED];
  if ((t & nsev2nt(ctx, wanted_events)) == 0) return 0;
  const bool deferred = stage_of(ctx) != 0;
  uint8_t e = 0;
  if ((t & (NTSEL_READ | NTSEL_WRITE)) != 0) {
    if ((t & NTSEL_READ) != 0) e |= deferred ? NSEV_CALL_COMPLETE : NSEV_INCOMING_SEND;
    if ((t & NTSEL_WRITE) != 0) e |= deferred ? NSEV_CALL_COMPLETE : NSEV_READY_SEND;
  } else if ((t & NTSEL_CONNECT) != 0) {
    e = deferred ? NSEV_CALL_COMPLETE : NSEV_INCOMING_CALL;
  } else if ((t & NTSEL_EXCEPT) != 0) {
    e = NSEV_ATTENTION;
  }
  // A transport shared with other sessions tests for the union of their
  // wishes: only what this connection asked for is its event.
  return static_cast<uint8_t>(e & (wanted_events | NSEV_CALL_COMPLETE));
}

void nsevtrc(const nsctx *ctx, const char *kind, uint8_t events) {
  if (ctx == nullptr) return;
  const bool ns = kind[1] == 'S';
  const label *table = ns ? session_labels : transport_labels;
  const size_t n = ns ? sizeof session_labels / sizeof *session_labels
                      : sizeof transport_labels / sizeof *transport_labels;
  char text[160];
  size_t used = 0;
  text[0] = '\0';
  for (size_t i = 0; i < n; ++i) {
    if ((events & table[i].bit) == 0) continue;
    int w = snprintf(text + used, sizeof text - used, "\n\t%s", table[i].text);
    if (w < 0 || static_cast<size_t>(w) >= sizeof text - used) break;
    used += static_cast<size_t>(w);
  }
  nsptrc(ctx, NSEVFN_TRC, 6, "cxd: 0x%lx stage %d: %s events set:%s\n",
         static_cast<unsigned long>(reinterpret_cast<uintptr_t>(ctx->nsctxcxd)), stage_of(ctx),
         kind, used != 0 ? text : " NONE");
}

}  // extern "C"
