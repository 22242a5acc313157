// Writing one packet. The header is built once; a write that stops short
// (a non-blocking transport that would block) leaves the count of bytes
// written in pwr_nsntx, and the repeated call continues with the rest
// instead of starting the packet again.
//
// A packet sent with NSCTX_HOLD (a full buffer in the middle of a message)
// may be held back instead: copied after the packets held before it, to go
// out in one write with the packet that ends the message. Over pipes and
// sockets each write costs a system call and, for a reader waiting on the
// other side, a wake-up and a read of its own; the bytes on the wire are the
// same. Only a blocking connection that no other session shares holds
// packets, so a write that would block never leaves a packet half held;
// and only over the pipes of a bequeathed connection (an adapter that
// spawns its peer), where the reader is the process at the other end of a
// local pipe. Elsewhere each full buffer still goes out as it fills, so
// that a peer that stops reading is met where it stops.
#include <string.h>

#include "network/session/control/session_control.h"
#include "network/session/packets/packets_internal.h"
#include "network/session/pool/connection_pool.h"

namespace {

// Takes the write side of a shared transport for the context: 0, or the
// internal code of the failure.
int32_t take_writer(nsctx *ctx, nsntx *ntx) {
  if (!nsbusytry(&ntx->snsbit_nsntx)) {
    nspnterr(ntx, NTOP_RES_WRITE, NTE_WOULDBLOCK);
    return NSPE_TRANSPORT;
  }
  if (ntx->current_writer_nsntx != nullptr && ntx->current_writer_nsntx != ctx) {
    nsbusyrel(&ntx->snsbit_nsntx);
    // A context that can be told to try again gets "would block".
    if ((ctx->nsctxevt[0] & NSP_EVT_SEND) != 0 || (ctx->nsctxlcl[1] & NSOPT_NOBLOCK) != 0) {
      nspnterr(ntx, NTOP_RES_WRITE, NTE_WOULDBLOCK);
      return NSPE_TRANSPORT;
    }
    return NSPE_SESSION;
  }
  ntx->current_writer_nsntx = ctx;
  return 0;
}

// A packet cut short keeps the write side: another session's packet must
// not land in the middle of it.
void release_writer(nsntx *ntx) {
  if (ntx->pwr_nsntx == 0) ntx->current_writer_nsntx = nullptr;
  nsbusyrel(&ntx->snsbit_nsntx);
}

// Writes bytes [pwr_nsntx, total) of the packet: one write of at most the
// TDU, then the rest in TDU pieces. 0, or -1 with pwr_nsntx counting every
// byte that did go out.
int write_rest(nsctx *ctx, nsntx *ntx, const uint8_t *packet, uint32_t total) {
  ntvec *vec = ntx->ntvec_nsntx;
  const size_t tdu = ctx->nsctxtdu != 0 ? ctx->nsctxtdu : total;
  size_t len = total - ntx->pwr_nsntx;
  if (len > tdu) len = tdu;
  int rc;
  for (;;) {
    size_t moved = len;
    rc = vec->ntvecwrf(&ntx->ntcxd_nsntx, packet + ntx->pwr_nsntx, &moved, 0);
    if (rc == 0) {
      len = moved;
      break;
    }
    if (nspntres(ntx)->ntresnt[0] != NTE_INTR) return -1;
  }
  ntx->pwr_nsntx += static_cast<uint32_t>(len);
  nsptrc(ctx, NSPF_SEND, NLDT_LEVEL_DEV, "%zu bytes to transport\n", len);
  if (ntx->pwr_nsntx >= total) return 0;
  size_t rest = total - ntx->pwr_nsntx;
  rc = nsntwrn(vec, &ntx->ntcxd_nsntx, packet + ntx->pwr_nsntx, &rest, tdu);
  ntx->pwr_nsntx += static_cast<uint32_t>(rest);
  nsptrc(ctx, NSPF_SEND, NLDT_LEVEL_DEV, "%zu bytes to transport\n", rest);
  return rc == 0 ? 0 : -1;
}

// Writes the held packets from holdoff_nsntx on, in TDU pieces: 0, or -1
// with holdoff_nsntx counting what did go out.
int write_held(nsctx *ctx, nsntx *ntx) {
  const uint32_t len = ntx->holdlen_nsntx;
  const size_t tdu = ctx->nsctxtdu != 0 ? ctx->nsctxtdu : len;
  size_t rest = len - ntx->holdoff_nsntx;
  const int rc = nsntwrn(ntx->ntvec_nsntx, &ntx->ntcxd_nsntx, ntx->hold_nsntx + ntx->holdoff_nsntx, &rest, tdu);
  ntx->holdoff_nsntx += static_cast<uint32_t>(rest);
  nsptrc(ctx, NSPF_SEND, NLDT_LEVEL_DEV, "%zu held bytes to transport\n", rest);
  if (rc != 0) return -1;
  ntx->holdlen_nsntx = ntx->holdoff_nsntx = 0;
  ntx->holdtail_nsntx = 0;
  return 0;
}

// Copies a packet after the held ones: false when there is no memory for
// it (nothing changed).
bool hold_append(nsctx *ctx, nsntx *ntx, const uint8_t *packet, uint32_t total) {
  const uint32_t need = ntx->holdlen_nsntx + total;
  if (need > ntx->holdcap_nsntx) {
    uint32_t cap = ntx->holdcap_nsntx != 0 ? ntx->holdcap_nsntx * 2 : 4096;
    while (cap < need) cap *= 2;
    uint8_t *bytes = static_cast<uint8_t *>(nsmal(&ctx->nsctxgbd, cap));
    if (bytes == nullptr) return false;
    if (ntx->hold_nsntx != nullptr) {
      memcpy(bytes, ntx->hold_nsntx, ntx->holdlen_nsntx);
      nsmfr(&ctx->nsctxgbd, ntx->hold_nsntx, ntx->holdcap_nsntx);
    }
    ntx->hold_nsntx = bytes;
    ntx->holdcap_nsntx = cap;
  }
  memcpy(ntx->hold_nsntx + ntx->holdlen_nsntx, packet, total);
  ntx->holdlen_nsntx = need;
  return true;
}

// The most bytes held: what one write takes (the TDU), at most NSP_HOLD_MOST.
uint32_t hold_most(const nsctx *ctx) {
  const uint32_t most = NSP_HOLD_MOST;
  return ctx->nsctxtdu != 0 && ctx->nsctxtdu < most ? ctx->nsctxtdu : most;
}

// Whether the connection holds packets sent with NSCTX_HOLD.
bool holds(const nsctx *ctx, const nsntx *ntx) {
  return (ctx->nsctxflg & NSCTX_HOLD) != 0 && (ntx->ntinfo_nsntx.ntinfcha & NTCHA_SPAWNER) != 0 &&
         (ctx->nsctxgbl[1] & NSOPT_MPLX) == 0 && ntx->ltimeout_nsntx == 0 && ctx->nsctxrdm == 0 &&
         (ctx->nsctxlcl[1] & NSOPT_NOBLOCK) == 0;
}

int32_t send_packet(nsctx *ctx, nsntx *ntx, uint8_t type, nsbfs *bfs) {
  uint8_t *packet = bfs->nsbfsbpt;
  uint32_t total;
  if (ntx->pwr_nsntx != 0 || ntx->holdtail_nsntx != 0) {
    // A resumed send: the header is already built (and the packet is
    // among the held ones when holdtail_nsntx says so).
    total = nspget16(packet + NSPHDLN);
  } else {
    const bool id = nsphasid(ctx) != 0;
    const uint32_t length = bfs->nsbfsdln;
    total = length + (id ? NSPSIDLEN : 0);
    if (length < NSPHDLEN || total > bfs->nsbfsbln || total > 0xFFFF) return NSE_INVALID;
    // The packet checksum covers the packet without the identifier, the
    // span the receiver verifies too.
    nsphdwr(packet, static_cast<uint16_t>(total), type, id ? NSPHFSID : 0, ctx->nsctxgbl[1],
            length);
    if (id) memcpy(packet + length, ctx->session_identifier_nsctx, NSPSIDLEN);
  }
  // A pooled transport whose slot was taken back is reopened first.
  if (ntx->ltimeout_nsntx != 0 && ntx->ntcxd_nsntx.ntcxdctx == nullptr &&
      nscpxrecon(ntx->nsntxgbu, ctx, ntx, 0) != 0)
    return NSPE_POOL;
  if (ntx->ntvec_nsntx == nullptr) return NSE_INVALID;
  if (ntx->pwr_nsntx == 0 && ntx->holdtail_nsntx == 0) {
    const bool hold = holds(ctx, ntx) && total <= hold_most(ctx);
    // Held packets that one write could not take together with this one
    // go out first.
    if (ntx->holdlen_nsntx != 0 && ntx->holdlen_nsntx + total > hold_most(ctx) && write_held(ctx, ntx) != 0) {
      nsptrc(ctx, NSPF_SEND, NLDT_LEVEL_ERR, "transport write error\n");
      return NSPE_TRANSPORT;
    }
    if ((hold || ntx->holdlen_nsntx != 0) && hold_append(ctx, ntx, packet, total)) {
      if (hold) return 0;
      // The packet goes out now, in one write with those held before it.
      ntx->holdtail_nsntx = 1;
    } else if (ntx->holdlen_nsntx != 0 && write_held(ctx, ntx) != 0) {
      // Without memory to join them, the held packets go first and this
      // one after them.
      nsptrc(ctx, NSPF_SEND, NLDT_LEVEL_ERR, "transport write error\n");
      return NSPE_TRANSPORT;
    }
  }
  if (ntx->holdtail_nsntx != 0) {
    if (write_held(ctx, ntx) != 0) {
      nsptrc(ctx, NSPF_SEND, NLDT_LEVEL_ERR, "transport write error\n");
      return NSPE_TRANSPORT;
    }
    return 0;
  }
  if (write_rest(ctx, ntx, packet, total) != 0) {
    nsptrc(ctx, NSPF_SEND, NLDT_LEVEL_ERR, "transport write error\n");
    return NSPE_TRANSPORT;
  }
  ntx->pwr_nsntx = 0;
  return 0;
}

}  // namespace

extern "C" int nspflush(nsctx *ctx) {
  nsntx *ntx = ctx->nsctxntx;
  if (ntx == nullptr || ntx->holdlen_nsntx == 0) return 0;
  if (ntx->ntvec_nsntx == nullptr) {
    ctx->nsctxerr = NSE_INVALID;
    return -1;
  }
  if (write_held(ctx, ntx) != 0) {
    nsptrc(ctx, NSPF_SEND, NLDT_LEVEL_ERR, "transport write error\n");
    ctx->nsctxerr = NSPE_TRANSPORT;
    return -1;
  }
  return 0;
}

extern "C" int nspsend(nsctx *ctx, uint8_t type, nsbfs *bfs) {
  nsntx *ntx = ctx->nsctxntx;
  ctx->nsctxflg &= ~static_cast<uint32_t>(NSCTX_IDLE);
  if (ntx == nullptr || bfs == nullptr || bfs->nsbfsbpt == nullptr) {
    ctx->nsctxerr = NSE_INVALID;
    return -1;
  }
  const bool shared = (ctx->nsctxgbl[1] & NSOPT_MPLX) != 0;
  if (shared) {
    const int32_t code = take_writer(ctx, ntx);
    if (code != 0) {
      ctx->nsctxerr = code;
      return -1;
    }
  }
  const int32_t code = send_packet(ctx, ntx, type, bfs);
  if (shared) release_writer(ntx);
  if (code != 0) {
    ctx->nsctxerr = code;
    return -1;
  }
  if (ntx->ltimeout_nsntx != 0) nscpxmru(ntx->nsntxgbu, ctx);
  return 0;
}
