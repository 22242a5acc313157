// Incoming events of a transport shared by several sessions: the packet
// that arrived decides which session the event belongs to. Its header is
// read ahead without consuming it, so the session that takes the event
// receives the packet whole.
#include <string.h>

#include "network/session/deferred/deferred.h"
#include "network/session/deferred/deferred_internal.h"
#include "network/session/events/session_events.h"
#include "network/session/packets/packet_layout.h"
#include "network/session/packets/packets.h"
#include "network/session/pool/connection_pool.h"

namespace {

constexpr uint8_t kRoutedIn = 0x02;
constexpr int32_t kPending = 14;
constexpr int32_t kAnswerReceiving = 3;

// Gives the connection the session events a transport read means for it:
// added to what it took in this cycle, else replacing what it had.
int report(nsctx *ctx, uint8_t tevents, nsctx **reported) {
  const uint8_t ev = nsevfnt(ctx, tevents);
  nscxd *cxd = ctx->nsctxcxd;
  if (ctx->nsctxevt[NSEVT_TAKEN] != 0) cxd->nscxdsel |= ev;
  else cxd->nscxdsel = ev;
  *reported = ctx;
  return 0;
}

int report_events(nsctx *ctx, uint8_t events, nsctx **reported) {
  nscxd *cxd = ctx->nsctxcxd;
  if (ctx->nsctxevt[NSEVT_TAKEN] != 0) cxd->nscxdsel |= events;
  else cxd->nscxdsel = events;
  *reported = ctx;
  return 0;
}

bool on_list(void *head, const nsctx *ctx) {
  for (nsctxlist *n = static_cast<nsctxlist *>(head); n != nullptr; n = n->next_nsctxlist)
    if (n->ctx_nsctxlist == ctx) return true;
  return false;
}

// Queues the connection on the listener's first stage (connect request
// arrived), at the end, on a spare node or a new one.
bool queue_request(nsctx *listener, nsctx *ctx) {
  nsctxlist *node = static_cast<nsctxlist *>(listener->free_nsctx);
  if (node != nullptr) {
    listener->free_nsctx = node->next_nsctxlist;
  } else {
    node = static_cast<nsctxlist *>(nsmal(&listener->nsctxgbd, sizeof(nsctxlist)));
    if (node == nullptr) return false;
  }
  node->ctx_nsctxlist = ctx;
  node->next_nsctxlist = nullptr;
  nsctxlist *last = static_cast<nsctxlist *>(listener->stg1_nsctx);
  while (last != nullptr && last->next_nsctxlist != nullptr) last = last->next_nsctxlist;
  if (last != nullptr) last->next_nsctxlist = node;
  else listener->stg1_nsctx = node;
  return true;
}

// A connect request for a new session of the transport.
int route_connect(nsctx *ctx, nsntx *ntx, nsctx **reported) {
  nsctx *listener = ntx->reg_call_nsntx;
  if (listener == nullptr) {
    nscxd *parent = static_cast<nscxd *>(ctx->nsctxcxd->nscxdptr[NSCXD_FROM]);
    listener = parent != nullptr ? static_cast<nsctx *>(parent->nscxdptr[NSCXD_CTX]) : nullptr;
  }
  if (listener == nullptr || (listener->nsctxevt[NSEVT_REGISTERED] & NSEV_INCOMING_CALL) == 0)
    return NSEVR_NOLISTENER;
  const bool staged = on_list(listener->stg1_nsctx, ctx);
  const bool answering = on_list(listener->stg2_nsctx, ctx);
  if (!staged && !answering) {
    if (!queue_request(listener, ctx)) return NSEVR_NOTYET;
    if ((listener->nsctxcxd->nscxdsel & NSEV_INCOMING_CALL) != 0) return NSEVR_NOTYET;
    return report_events(listener, NSEV_INCOMING_CALL, reported);
  }
  if (answering) {
    // A deferred answer waiting to read its request takes it.
    nsctx *waiting = nsevdrotate(ntx, &ntx->ocall_seq_nsntx, [](const nsctx *s) {
      return (s->nsctxevt[NSEVT_REGISTERED] & NSEV_CALL_COMPLETE) != 0 && s->nsctxcxd != nullptr &&
             s->nsctxcxd->nscxdwrd == kAnswerReceiving;
    });
    if (waiting != nullptr) return report_events(waiting, NSEV_CALL_COMPLETE, reported);
    return report(ctx, NTSEL_READ, reported);
  }
  return NSEVR_NOTYET;
}

// Drops the packet read ahead (it heads the transport's leftover).
void skip_packet(nsntx *ntx, uint32_t plen) {
  nsbfs *rb = ntx->receive_buffer_nsntx;
  if (rb == nullptr || rb->nsbfsopt == nullptr || rb->nsbfsoln < plen) return;
  rb->nsbfsopt += plen;
  rb->nsbfsoln -= plen;
}

int route(nsctx *ctx, nsntx *ntx, nsctx **reported) {
  nsbfs *peek = nspbfalc(&ctx->nsctxgbd, ntx->nsntxsdu + NSPSIDLEN);
  if (peek == nullptr) return report(ctx, NTSEL_READ, reported);
  uint8_t type = 0;
  uint8_t flags = 0;
  int rc;
  if (nsprah(ctx, &type, peek, &flags) != 0) {
    ctx->nsctxerr = 0;
    rc = nsevdnotyet(ctx) ? NSEVR_NOTYET : report(ctx, NTSEL_READ, reported);
  } else if ((flags & NSPHFSID) == 0) {
    rc = report(ctx, NTSEL_READ, reported);
  } else if (type == NSPTCN) {
    rc = route_connect(ctx, ntx, reported);
  } else {
    const uint8_t *id = peek->nsbfsbpt + peek->nsbfsdln;
    nsctx *owner = memcmp(id, ctx->session_identifier_nsctx, NSPSIDLEN) == 0
                       ? ctx
                       : static_cast<nsctx *>(
                             nlhthget(ntx->session_hash_table_nsntx, id, NSPSIDLEN));
    if (owner == ctx) {
      rc = report(ctx, NTSEL_READ, reported);
    } else if (owner != nullptr) {
      rc = owner->nsctxevt[NSEVT_REGISTERED] != 0 ? report(owner, NTSEL_READ, reported)
                                                  : NSEVR_NOTYET;
    } else if (ntx->ltimeout_nsntx != 0 && ctx->nsctxstate == kPending) {
      rc = report(ctx, NTSEL_READ, reported);
    } else {
      nttrc(nsgbdgd(&ctx->nsctxgbd), NSFN_EVINCOMING, 2, "SID not found.\n");
      skip_packet(ntx, peek->nsbfsdln + NSPSIDLEN);
      rc = NSEVR_DROPPED;
    }
  }
  nspbffre(&ctx->nsctxgbd, peek);
  return rc;
}

}  // namespace

extern "C" int nsevincoming_multiplex(nsgbu *, nsctx *ctx, nsctx **reported) {
  nsctx *none = nullptr;
  if (reported == nullptr) reported = &none;
  *reported = nullptr;
  if (ctx == nullptr || ctx->nsctxcxd == nullptr) return NSEVR_NOTYET;
  nsntx *ntx = ctx->nsctxntx;
  if (ntx == nullptr || nlhthsize(ntx->session_hash_table_nsntx) == 0)
    return report(ctx, NTSEL_READ, reported);
  if ((ntx->handled_nsntx & kRoutedIn) != 0) return NSEVR_NOTYET;
  ntx->handled_nsntx |= kRoutedIn;
  const int rc = route(ctx, ntx, reported);
  if (*reported != nullptr)
    nttrc(nsgbdgd(&ctx->nsctxgbd), NSFN_EVINCOMING, 6, "event routed to cxd %p\n",
           static_cast<void *>((*reported)->nsctxcxd));
  return rc;
}
