// Waiting for events. A wait cycle makes two passes over the registered
// slots. The first takes what needs no waiting (events posted earlier,
// data already buffered, connect requests queued on a listener) and
// collects the transports to test with the transport events each
// connection wants. After one readiness test over those transports, the
// second pass turns what the transports report into session events; on a
// transport shared by several sessions the routers decide which session
// an event belongs to. Every connection with events then passes the event
// receipt, which also advances deferred calls and answers.
//
// The multi-transport wait (used while nsgbuntw is set) is not built:
// nothing in the session layer raises that counter, and registration is
// refused while it is set.
#include <string.h>

#include "network/session/control/session_control.h"
#include "network/session/deferred/deferred.h"
#include "network/session/events/events_internal.h"
#include "network/session/packets/packets.h"
#include "network/session/pool/connection_pool.h"
#include "network/transport/readiness/readiness.h"

namespace {

// One wait cycle over the slots lo..hi.
struct cycle {
  nsgbu *gbu;
  int32_t lo, hi;    // slots scanned
  bool wait;         // test the transports and collect connections
  bool retire_only;  // only take back failed registrations
  bool fresh;        // start a new cycle on every transport met
  int pre;           // connections with events before any test
  int32_t wlo, whi;  // first and last slot whose transport is tested
  int32_t n;         // connections collected in nsgbunsl
  nsres *err;
};

bool registered(const nsctx *ctx) {
  return ctx != nullptr && ctx->nsctxevt[NSEVT_REGISTERED] != 0;
}

bool failed_registration(const nsctx *ctx) {
  return (ctx->nsctxevt[NSEVT_POSTED] & NSEV_REG_FAILED) != 0;
}

bool listening(const nsctx *ctx) { return (ctx->nsctxflg & NSCTX_LISTENER) != 0; }

void start_transport_cycle(nsntx *ntx, bool fresh) {
  if (!fresh && ntx->nsntxcnt != ntx->nsntxrev) return;
  ntx->preposted_nsntx = 0;
  ntx->handled_nsntx = 0;
  ntx->nsntxcnt = 0;
  ntx->ntcxd_nsntx.ntcxdtst = 0;
  ntx->ntcxd_nsntx.ntcxdsel = 0;
}

// Whether the connection's registered events want the transport to read.
bool wants_read(const nsctx *ctx, uint8_t want) {
  if ((want & NSEV_INCOMING_SEND) != 0) return true;
  return (want & NSEV_CALL_COMPLETE) != 0 && (nsev2nt(ctx, NSEV_CALL_COMPLETE) & NTSEL_READ) != 0;
}

void first_visit(cycle *c, int32_t slot, nsctx *ctx) {
  nsgbu *gbu = c->gbu;
  nscxd *cxd = ctx->nsctxcxd;
  nsntx *ntx = ctx->nsctxntx;
  uint8_t *evt = ctx->nsctxevt;
  const bool failed = failed_registration(ctx);
  if (c->retire_only) {
    // Connections in good standing are left as they are: this wait may run
    // inside another (a deferred step that closes its connection).
    if (failed) {
      cxd->nscxdsel = NSEV_REG_FAILED;
      ++c->pre;
    }
    return;
  }
  evt[NSEVT_TAKEN] = 0;
  if (ntx != nullptr && !failed) start_transport_cycle(ntx, c->fresh);
  const uint8_t want = static_cast<uint8_t>(evt[NSEVT_REGISTERED] & evt[NSEVT_ENABLED] & ~NSEV_ALWAYS);
  if (c->wait && !failed) {
    const uint8_t read_event = (want & NSEV_INCOMING_SEND) != 0 ? NSEV_INCOMING_SEND : NSEV_CALL_COMPLETE;
    if (wants_read(ctx, want) && (evt[NSEVT_POSTED] & read_event) == 0 &&
        (ntx == nullptr || (ntx->preposted_nsntx & NTSEL_READ) == 0) && nsevbuffered(cxd, ctx)) {
      nsptrc(ctx, NSEVFN_WAIT, 6, "NSVDATA already available\n");
      evt[NSEVT_POSTED] |= read_event;
    }
    if (listening(ctx) && ctx->stg1_nsctx != nullptr) evt[NSEVT_POSTED] |= NSEV_INCOMING_CALL;
  }
  const uint8_t posted = evt[NSEVT_POSTED] & (evt[NSEVT_ENABLED] | NSEV_ALWAYS);
  cxd->nscxdsel = posted;
  uint8_t tw = nsev2nt(ctx, want);
  if (posted != 0) {
    ++c->pre;
    const uint8_t satisfied = nsev2nt(ctx, posted);
    if (ntx != nullptr) ntx->preposted_nsntx |= satisfied;
    tw &= static_cast<uint8_t>(~satisfied);
  }
  if (failed) return;
  const bool left_out =
      (evt[NSEVT_POSTED] & (NSEV_REG_FAILED | NSEV_ASYNC_ERROR)) != 0 ||
      (evt[NSEVT_REGISTERED] & ~evt[NSEVT_POSTED]) == 0 || tw == 0 || ntx == nullptr ||
      ntx->connection_slot_nsntx == nullptr || ntx->ntcxd_nsntx.ntcxdctx == nullptr ||
      (nsevmplx(ctx) && ntx->nsntxcnt > 0 && (ntx->ntcxd_nsntx.ntcxdtst & tw) == tw);
  if (!left_out) {
    gbu->nsgbuntl[slot] = &ntx->ntcxd_nsntx;
    ntx->ntcxd_nsntx.ntcxdsel = 0;
    ntx->ntcxd_nsntx.ntcxdtst |= tw;
    if (c->wlo < 0) c->wlo = slot;
    c->whi = slot;
  }
  if (ntx != nullptr) ++ntx->nsntxcnt;
}

// Tests the collected transports: 0, or -1 with the failure recorded.
int test_transports(cycle *c, int poll, int *woke) {
  nsgbu *gbu = c->gbu;
  *woke = 0;
  if (c->wlo < 0 || !c->wait || gbu->nsgbuntt == 0) return 0;
  const int timeout = poll != 0 || c->pre != 0 ? 0 : gbu->nsgbutim;
  int count = c->whi - c->wlo + 1;
  ntres tres{};
  if (ntctst(gbu->nsgbunpd, &gbu->nsgbuntl[c->wlo], &count, timeout, &tres, 0) == 0) {
    *woke = count;
    return 0;
  }
  nsctx *first = gbu->nsgbunst[c->wlo];
  if (first != nullptr) {
    nserrbnt(first->nsctxres, &tres, &first->nsctxgbd);
    if (first->nsctxres != nullptr) {
      first->nsctxres->nsresop = NSOP_EVWAIT;
      if (first->nsctxres->nsresns2 == 0) first->nsctxres->nsresns2 = NSE_TRANSPORT;
      if (c->err != nullptr) *c->err = *first->nsctxres;
    }
  }
  return -1;
}

bool collected(const cycle *c, const nscxd *cxd) {
  for (int32_t i = 0; i < c->n; ++i)
    if (c->gbu->nsgbunsl[i] == cxd) return true;
  return false;
}

// Hands the events in the connection's nscxdsel to the receipt and
// collects the connection when something is left for the caller.
void deliver(cycle *c, nsctx *ctx) {
  nscxd *cxd = ctx->nsctxcxd;
  if (cxd == nullptr || cxd->nscxdsel == 0) return;
  if (ctx->nsctxevt[NSEVT_TAKEN] == 0) cxd->nscxdsel = nsevrec(c->gbu, ctx, cxd->nscxdsel);
  if (cxd->nscxdsel != 0 && c->wait && !collected(c, cxd)) c->gbu->nsgbunsl[c->n++] = cxd;
}

void second_visit(cycle *c, nsctx *ctx) {
  nscxd *cxd = ctx->nsctxcxd;
  nsntx *ntx = ctx->nsctxntx;
  if (failed_registration(ctx)) {
    cxd->nscxdsel = nsevrec(c->gbu, ctx, NSEV_REG_FAILED);
    if (c->wait && !collected(c, cxd)) c->gbu->nsgbunsl[c->n++] = cxd;
    return;
  }
  if (c->retire_only) return;
  if (ntx != nullptr && ntx->handled_nsntx == 3) return;
  const uint8_t t = ntx != nullptr ? ntx->ntcxd_nsntx.ntcxdsel : 0;
  uint8_t ev = t != 0 ? nsevfnt(ctx, t) : 0;
  if (t != 0) nsevtrc(ctx, "NT", t);
  if (listening(ctx) && (ev & NSEV_INCOMING_CALL) != 0) {
    int32_t wait = 0;
    // A call that could not get a transport slot is left queued until one
    // frees up.
    if (nscpxchk(c->gbu, &wait) == 0) {
      ev &= static_cast<uint8_t>(~NSEV_INCOMING_CALL);
      nsptrc(ctx, NSEVFN_WAIT, 6, "no pool slot for an incoming call; %d cs to wait\n", wait);
      if (c->err != nullptr) nserrbr(c->err, NSOP_EVWAIT, NSE_POOL, 0, &ctx->nsctxgbd);
    }
  }
  if (nsevmplx(ctx) && !listening(ctx)) {
    const uint8_t had = static_cast<uint8_t>(cxd->nscxdsel | ev);
    if (had == 0 && t == 0) return;
    if (ctx->nsctxevt[NSEVT_TAKEN] == 0) {
      ctx->nsctxevt[NSEVT_POSTED] &= NSEV_ALWAYS;
      cxd->nscxdsel = 0;
    }
    const uint8_t call_way = (had & NSEV_CALL_COMPLETE) != 0 ? nsev2nt(ctx, NSEV_CALL_COMPLETE) : 0;
    const bool incoming = (had & (NSEV_INCOMING_CALL | NSEV_INCOMING_SEND)) != 0 ||
                          (call_way & NTSEL_READ) != 0 || (t & NTSEL_READ) != 0;
    const bool outgoing =
        (had & NSEV_READY_SEND) != 0 || (call_way & NTSEL_WRITE) != 0 || (t & NTSEL_WRITE) != 0;
    nsctx *reported = nullptr;
    if (incoming) nsevincoming_multiplex(c->gbu, ctx, &reported);
    else if (outgoing) nsevoutgoing_multiplex(c->gbu, ctx, &reported);
    if (reported != nullptr) deliver(c, reported);
    return;
  }
  cxd->nscxdsel |= ev;
  deliver(c, ctx);
}

int run_cycle(cycle *c, int poll) {
  nsgbu *gbu = c->gbu;
  c->pre = 0;
  c->wlo = c->whi = -1;
  c->n = 0;
  for (int32_t i = c->lo; i <= c->hi; ++i) gbu->nsgbuntl[i] = nullptr;
  for (int32_t i = c->lo; i <= c->hi; ++i) {
    nsctx *ctx = gbu->nsgbunst[i];
    if (registered(ctx) && ctx->nsctxcxd != nullptr) first_visit(c, i, ctx);
  }
  int woke = 0;
  const int rc = test_transports(c, poll, &woke);
  if (c->pre != 0 || woke != 0) {
    for (int32_t i = c->lo; i <= c->hi; ++i) {
      nsctx *ctx = gbu->nsgbunst[i];
      if (registered(ctx) && ctx->nsctxcxd != nullptr) second_visit(c, ctx);
    }
  }
  return rc;
}

int refuse(nsres *err, int32_t error, nsgbu *gbu) {
  nsgbd gbd{};
  gbd.nsgbdgbh = gbu;
  gbd.nsgbdnpd = gbu != nullptr && gbu->nsgbumgc == NS_MAGIC ? gbu->nsgbunpd : nullptr;
  return nserrbr(err, NSOP_EVWAIT, error, 0, &gbd);
}

}  // namespace

extern "C" {

int nsevwait(nsgbu *gbu, nscxd ***out, int32_t *nout, int poll, nsres *err) {
  nsres scratch{};
  if (err == nullptr) err = &scratch;
  memset(err, 0, sizeof *err);
  err->nsresop = NSOP_EVWAIT;
  if (out != nullptr) *out = nullptr;
  if (nout != nullptr) *nout = 0;
  if (gbu == nullptr || gbu->nsgbumgc != NS_MAGIC) return refuse(err, NSE_BADGLOBAL, nullptr);
  if (gbu->nsgbuinc != 0) return refuse(err, NSE_INCONSISTENT, gbu);
  if (gbu->nsgbuntn == 0 || gbu->nsgbunst == nullptr) return refuse(err, NSE_NOREG, gbu);
  cycle c{};
  c.gbu = gbu;
  c.lo = gbu->nsgbutlo;
  c.hi = gbu->nsgbuthi;
  c.wait = out != nullptr;
  // Without a list the wait only takes back failed registrations: other
  // events stay posted for the caller's next wait.
  c.retire_only = out == nullptr;
  c.err = err;
  if (c.lo < 0 || c.hi >= gbu->nsgbunos || c.lo > c.hi) return refuse(err, NSE_INCONSISTENT, gbu);
  const int rc = run_cycle(&c, poll);
  nttrc(gbu->nsgbunpd, NSEVFN_WAIT, 6, "%d connection(s) with events\n", c.n);
  if (out != nullptr) *out = c.n != 0 ? gbu->nsgbunsl : nullptr;
  if (nout != nullptr) *nout = c.n;
  return rc;
}

int nsevwtsg(nsgbu *gbu, nscxd *cxd, int poll) {
  nsctx *ctx = nsevctx(cxd);
  if (ctx == nullptr) return cxd != nullptr ? nserrbd(cxd, NSOP_EVWAIT, NSE_INVALID, 0) : -1;
  if (ctx->nsctxres == nullptr) ctx->nsctxres = &cxd->nscxdres;
  nsres *res = ctx->nsctxres;
  memset(res, 0, sizeof *res);
  res->nsresop = NSOP_EVWAIT;
  cxd->nscxdsel = 0;
  if (gbu == nullptr || gbu->nsgbumgc != NS_MAGIC) return nserrbc(ctx, NSOP_EVWAIT, NSE_BADGLOBAL, 0);
  if (gbu->nsgbuinc != 0) return nserrbc(ctx, NSOP_EVWAIT, NSE_INCONSISTENT, 0);
  const int32_t slot = cxd->nscxdcid;
  if (!registered(ctx) || slot < 0 || slot >= gbu->nsgbunos || gbu->nsgbunst[slot] != ctx)
    return nserrbc(ctx, NSOP_EVWAIT, NSE_NOREG, 0);
  cycle c{};
  c.gbu = gbu;
  c.lo = c.hi = slot;
  c.wait = true;
  c.fresh = true;
  c.err = nullptr;
  // The step of a deferred call may have closed the connection: only the
  // caller's handle is looked at afterwards.
  const int rc = run_cycle(&c, poll);
  nttrc(gbu->nsgbunpd, NSEVFN_WTSG, 6, "events 0x%x\n", cxd->nscxdsel);
  return rc;
}

}  // extern "C"
