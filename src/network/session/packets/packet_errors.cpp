// Turning the packet routines' internal code into a session error: the
// mapping table reads like the one the layer documents, one row per
// transport error, with the error of a send and of a receive side by side.
#include "network/session/control/session_control.h"
#include "network/session/packets/packets_internal.h"

namespace {

// A transport failure (code 1) by the transport's error.
struct nsptmap {
  int32_t nterr;     // transport error; 0 ends the table (any other)
  int32_t send;      // session error of a send
  int32_t recv;      // session error of a receive
  bool broken;       // a receive failure breaks the connection
};

const nsptmap nsptmaps[] = {
    {NTE_TIMEOUT, NSE_WRITE, NSE_TIMEOUT, false},
    {NTE_WOULDBLOCK, NSE_WOULDBLOCK, NSE_WOULDBLOCK, false},  // see partial writes below
    {NTE_EOF, NSE_WRITE, NSE_EOF, true},
    {NTE_LOST, NSE_LOST, NSE_LOST, true},
    {NTE_INTR, NSE_INTR, NSE_INTR, false},
    {NTE_OS65, NSE_INTR, NSE_INTR, false},
    {NTE_INPROGRESS, NSE_WOULDBLOCK, NSE_WOULDBLOCK, false},
    {0, NSE_WRITE, NSE_READ, true},
};

// The other codes: the same on both sides, no secondary error.
struct nspcmap {
  int32_t code;
  int32_t error;
};

const nspcmap nspcmaps[] = {
    {NSPE_CHECKSUM, NSE_CHECKSUM},
    {NSPE_HEADER, NSE_BADPACKET},
    {NSPE_TYPE, NSE_PROTOCOL},
    {NSPE_SESSION, NSE_SESSION_ID},
    {NSPE_POOL, NSE_POOL},
};

}  // namespace

extern "C" int nsperr(nsctx *ctx, int sending) {
  const int32_t op = sending ? NSOP_SEND : NSOP_RECEIVE;
  const int32_t code = ctx->nsctxerr;
  ctx->nsctxerr = 0;
  nsptrc(ctx, NSPF_ERR, NLDT_LEVEL_ERR, "code %d, %s\n", code, sending ? "send" : "receive");
  if (code != NSPE_TRANSPORT) {
    for (const nspcmap &row : nspcmaps)
      if (row.code == code) return nserrbc(ctx, op, row.error, 0);
    // A session error stands for itself.
    return nserrbc(ctx, op, code, 0);
  }
  nsntx *ntx = ctx->nsctxntx;
  const int32_t nterr = ntx != nullptr ? nspntres(ntx)->ntresnt[0] : 0;
  const nsptmap *row = nsptmaps;
  while (row->nterr != 0 && row->nterr != nterr) ++row;
  int32_t error = sending ? row->send : row->recv;
  // A send cut short after part of the packet went out cannot be simply
  // repeated from the start: the caller is told the packet is incomplete.
  if (sending && nterr == NTE_WOULDBLOCK && ntx != nullptr && ntx->pwr_nsntx != 0)
    error = NSE_PARTIAL;
  if (!sending && row->broken) ctx->nsctxstate = NSP_STATE_BROKEN;
  return nserrbc(ctx, op, error, NSE_TRANSPORT);
}
