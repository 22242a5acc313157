// Outgoing events of a transport shared by several sessions: a packet half
// written belongs to the session writing it, which alone may continue;
// otherwise the sessions that want to send take turns.
#include "network/session/deferred/deferred.h"
#include "network/session/deferred/deferred_internal.h"
#include "network/session/events/session_events.h"
#include "network/session/pool/connection_pool.h"

namespace {

// Kept in the transport's handled byte beside the incoming router's 0x02, so routing one direction
// does not block the other.
constexpr uint8_t kRoutedOut = 0x01;

// Muted events do not count, but a deferred call does: at stage 1, NSEV_CALL_COMPLETE maps to
// NTSEL_WRITE.
bool wants_write(const nsctx *s) {
  if (s->nsctxcxd == nullptr) return false;
  const uint8_t events = s->nsctxevt[NSEVT_REGISTERED] & s->nsctxevt[NSEVT_ENABLED];
  return events != 0 && (nsev2nt(s, events) & NTSEL_WRITE) != 0;
}

void give_write(nsctx *s, nsctx **reported) {
  uint8_t ev = nsevfnt(s, NTSEL_WRITE);
  // A writer in mid-packet may have muted NSEV_READY_SEND, which makes nsevfnt return 0; being
  // registered for it is enough to let the packet be finished.
  if (ev == 0 && (s->nsctxevt[NSEVT_REGISTERED] & NSEV_READY_SEND) != 0) ev = NSEV_READY_SEND;
  nscxd *cxd = s->nsctxcxd;
  if (s->nsctxevt[NSEVT_TAKEN] != 0) cxd->nscxdsel |= ev;
  else cxd->nscxdsel = ev;
  *reported = s;
}

}  // namespace

extern "C" int nsevoutgoing_multiplex(nsgbu *, nsctx *ctx, nsctx **reported) {
  nsctx *none = nullptr;
  if (reported == nullptr) reported = &none;
  *reported = nullptr;
  if (ctx == nullptr || ctx->nsctxcxd == nullptr) return NSEVR_NOTYET;
  nsntx *ntx = ctx->nsctxntx;
  if (ntx == nullptr) return NSEVR_NOTYET;
  if ((ntx->handled_nsntx & kRoutedOut) != 0) return NSEVR_NOTYET;
  // Set before a session is chosen, so while it stays set further calls for this transport return
  // NSEVR_NOTYET, even if nobody was given the event.
  ntx->handled_nsntx |= kRoutedOut;
  if (nlhthsize(ntx->session_hash_table_nsntx) > 1) {
    nsctx *writer = ntx->current_writer_nsntx;
    if (ntx->pwr_nsntx != 0 && writer != nullptr) {
      // The others are not tried instead, since their bytes would land inside the unfinished
      // packet.
      if (writer->nsctxevt[NSEVT_REGISTERED] == 0 || writer->nsctxcxd == nullptr)
        return NSEVR_NOTYET;
      give_write(writer, reported);
      return 0;
    }
    nsctx *next = nsevdrotate(ntx, &ntx->osend_seq_nsntx, wants_write);
    if (next == nullptr) return NSEVR_NOTYET;
    give_write(next, reported);
    return 0;
  }
  if (!wants_write(ctx)) return NSEVR_NOTYET;
  give_write(ctx, reported);
  return 0;
}
