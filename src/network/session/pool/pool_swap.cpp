// A packet for one session arrived on another session's transport: the
// session it belongs to takes over that transport (and its pool entry), and
// the packet waits for it in its receive buffer. The other session gets the
// transport the first one had, which a later use reopens when it was
// closed.
#include <string.h>

#include "network/session/control/session_control.h"
#include "network/session/events/session_events.h"
#include "network/session/packets/packet_layout.h"
#include "network/session/packets/packets.h"
#include "network/session/pool/connection_pool.h"
#include "network/session/pool/pool_internal.h"
#include "network/session/signals/session_signals.h"

namespace {

void exchange_transports(nsntx *a, nsntx *b) {
  ntvec *vec = a->ntvec_nsntx;
  a->ntvec_nsntx = b->ntvec_nsntx;
  b->ntvec_nsntx = vec;
  ntcxd cxd = a->ntcxd_nsntx;
  a->ntcxd_nsntx = b->ntcxd_nsntx;
  b->ntcxd_nsntx = cxd;
  ntres res = a->ntres_nsntx;
  a->ntres_nsntx = b->ntres_nsntx;
  b->ntres_nsntx = res;
  ntinfo info = a->ntinfo_nsntx;
  a->ntinfo_nsntx = b->ntinfo_nsntx;
  b->ntinfo_nsntx = info;
  nscpx *slot = a->connection_slot_nsntx;
  a->connection_slot_nsntx = b->connection_slot_nsntx;
  b->connection_slot_nsntx = slot;
  if (a->connection_slot_nsntx != nullptr) a->connection_slot_nsntx->nscpxown = a;
  if (b->connection_slot_nsntx != nullptr) b->connection_slot_nsntx->nscpxown = b;
}

// An empty DATA packet is the probe a reconnecting peer sends to name its
// session on a new transport: it carries nothing to receive.
bool is_probe(int kind, const nsbfs *packet) {
  return kind == NSPTDA && packet->nsbfsdln == NSPDADAT &&
         (nspdaget(packet->nsbfsbpt) & NSPDAFEOF) == 0;
}

// Appends bytes to the overflow of the transport's receive buffer, after
// what is already waiting there. -1 when they do not fit.
int append_overflow(nsctx *ctx, nsntx *ntx, const uint8_t *bytes, uint32_t n) {
  if (n == 0) return 0;
  nsbfs *rb = ntx->receive_buffer_nsntx;
  if (rb == nullptr) {
    if (ntx->nsntxsdu == 0) return -1;
    rb = nspbfalc(&ctx->nsctxgbd, ntx->nsntxsdu + NSPSIDLEN);
    if (rb == nullptr) return -1;
    ntx->receive_buffer_nsntx = rb;
  }
  if (rb->nsbfsoln == 0) rb->nsbfsopt = rb->nsbfsbpt;
  const size_t used = static_cast<size_t>(rb->nsbfsopt - rb->nsbfsbpt) + rb->nsbfsoln;
  if (used > rb->nsbfsbln || n > rb->nsbfsbln - used) return -1;
  memcpy(rb->nsbfsopt + rb->nsbfsoln, bytes, n);
  rb->nsbfsoln += n;
  return 0;
}

// Signal-driven notification follows the transport: the new descriptor is
// exported, the handler installed and the adapter asked to signal it.
int rearm_signals(nsctx *ctx, nsntx *ntx) {
  if (ctx->nsctxevn != NSEVN_SIGNAL) return 0;
  ntvec *vec = ntx->ntvec_nsntx;
  if (vec == nullptr || ntx->ntcxd_nsntx.ntcxdctx == nullptr) return 0;
  int handle = -1;
  if (vec->ntvecexpf(&ntx->ntcxd_nsntx, &handle) != 0)
    return nserrbc(ctx, NSOP_EVREG, NSE_EVENT_NOTIFY, NSE_TRANSPORT);
  ctx->nsctxhdl = handle;
  if (nssgset(ctx->nsctxsgt, ctx->nsctxsgv) != 0)
    return nserrbc(ctx, NSOP_EVREG, NSE_EVENT_NOTIFY, NSE_HANDLER);
  if (vec->ntvecsigf(&ntx->ntcxd_nsntx, 1, ctx->nsctxsga) != 0)
    return nserrbc(ctx, NSOP_EVREG, NSE_EVENT_NOTIFY, NSE_TRANSPORT);
  return 0;
}

}  // namespace

extern "C" int nscpxswap(nsgbu *gbu, nsctx *from, nsctx *to, int kind, nsbfs *packet) {
  if (gbu == nullptr || from == nullptr || to == nullptr || packet == nullptr ||
      packet->nsbfsbpt == nullptr)
    return -1;
  nsntx *fx = from->nsctxntx;
  nsntx *tx = to->nsctxntx;
  if (fx == nullptr || tx == nullptr || fx == tx) return -1;
  nttrc(gbu->nsgbunpd, NSFN_CPXSWAP, 6, "moving a packet of type %d to its session\n", kind);

  // The shared table is keyed by the transport information the exchange
  // rewrites: both leave it first.
  uint8_t *busy = nsgbubusy(gbu);
  const bool shared = (fx->flags_nsntx & NSNTX_SHARED) != 0 || (tx->flags_nsntx & NSNTX_SHARED) != 0;
  if (shared && gbu->mplx_ht_nsgbu != nullptr) {
    while (busy != nullptr && !nsbusytry(busy)) {
    }
    if ((fx->flags_nsntx & NSNTX_SHARED) != 0) nlhthdel(gbu->mplx_ht_nsgbu, fx, sizeof(nsntx));
    if ((tx->flags_nsntx & NSNTX_SHARED) != 0) nlhthdel(gbu->mplx_ht_nsgbu, tx, sizeof(nsntx));
    if (busy != nullptr) nsbusyrel(busy);
  }

  exchange_transports(fx, tx);
  if (tx->ltimeout_nsntx != 0 || tx->rtimeout_nsntx != 0) nscpxmru(gbu, to);

  const bool sid = (packet->nsbfsbpt[NSPHDFLG] & NSPHFSID) != 0;
  const uint32_t whole = packet->nsbfsdln + (sid ? NSPSIDLEN : 0);
  int rc = 0;
  if (!is_probe(kind, packet)) {
    rc = append_overflow(to, tx, packet->nsbfsbpt, whole);
    if (rc == 0) nsevpost(to, NSEV_INCOMING_SEND);
  }
  // Bytes read after the packet came over the same transport: they follow it.
  if (rc == 0 && packet->nsbfsopt != nullptr && packet->nsbfsoln != 0)
    rc = append_overflow(to, tx, packet->nsbfsopt, packet->nsbfsoln);
  packet->nsbfsopt = nullptr;
  packet->nsbfsoln = 0;
  packet->nsbfsdln = 0;
  packet->nsbfsgtn = packet->nsbfsgtc = 0;

  if (rc == 0 && ((to->nsctxevt[0] & NSEV_READY_SEND) != 0 || to->nsctxrdm != 0) &&
      tx->ntvec_nsntx != nullptr && tx->ntcxd_nsntx.ntcxdctx != nullptr)
    ntctls(tx->ntvec_nsntx, &tx->ntcxd_nsntx, NTOPT_NOBLOCK);
  if (rc == 0 && gbu->nsgbuevf != nullptr) {
    gbu->nsgbuevf(gbu->nsgbueva);
    rc = rearm_signals(to, tx);
  }

  if (shared && gbu->mplx_ht_nsgbu != nullptr) {
    // Only the transport that carries the live session stays findable; the
    // one handed back may be closed and must not match new sessions.
    while (busy != nullptr && !nsbusytry(busy)) {
    }
    fx->flags_nsntx &= ~static_cast<uint32_t>(NSNTX_SHARED);
    if (nlhthput(gbu->mplx_ht_nsgbu, tx, sizeof(nsntx), tx) != nullptr)
      tx->flags_nsntx |= NSNTX_SHARED;
    else
      tx->flags_nsntx &= ~static_cast<uint32_t>(NSNTX_SHARED);
    if (busy != nullptr) nsbusyrel(busy);
  }
  from->nsctxerr = NSPE_SESSION;
  return rc;
}
