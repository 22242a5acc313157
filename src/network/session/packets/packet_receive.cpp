// Reading one packet. One transport read fetches as much as the receive
// buffer takes; bytes beyond the packet stay as leftover for the next
// call, which then needs no read at all. The packet is handed over by
// exchanging buffer storage with the caller; over a bequeathed connection
// the receive buffer has room past one packet (NSP_READ_AHEAD) for plain
// reads to fill, and the packet is copied out of it instead. A read that
// would block leaves the bytes it got counted in prd_nsntx, and the
// repeated call continues from there.
#include <string.h>

#include "network/session/control/session_control.h"
#include "network/session/packets/packets_internal.h"
#include "network/session/pool/connection_pool.h"
#include "network/session/pool/session_table.h"

namespace {

enum class rmode { plain, timed, ahead };

// One receive in progress.
struct nsprd {
  nsctx *ctx;
  nsntx *ntx;
  rmode mode;
  int32_t seconds;  // limit of every read (timed, ahead)
  bool read_once;   // a transport read has delivered data in this call
  uint32_t function;
};

// The first read: as many bytes as fit, at least one.
int first_read(nsprd *r, uint8_t *buf, size_t *len) {
  nsntx *ntx = r->ntx;
  ntvec *vec = ntx->ntvec_nsntx;
  int rc;
  if (r->mode == rmode::plain) {
    for (;;) {
      size_t moved = *len;
      rc = vec->ntvecrdf(&ntx->ntcxd_nsntx, buf, &moved, 0);
      if (rc == 0) {
        *len = moved;
        break;
      }
      if (nspntres(ntx)->ntresnt[0] != NTE_INTR || (r->ctx->nsctxlcl[1] & NSOPT_NOINTR) != 0)
        return -1;
    }
  } else {
    rc = nsntrdt(vec, &ntx->ntcxd_nsntx, buf, len, r->seconds);
    if (rc != 0) return -1;
  }
  if (*len == 0) {
    // Nothing arrived: a timed read that ran out reports 505 itself.
    if (nspntres(ntx)->ntresnt[0] == 0)
      nspnterr(ntx, NTOP_RES_READ, r->mode == rmode::plain ? NTE_EOF : NTE_TIMEOUT);
    return -1;
  }
  r->read_once = true;
  return 0;
}

// Reads exactly *len bytes; on failure *len is what did arrive. After a
// first read, a context waiting for events does not wait for the rest.
int exact_read(nsprd *r, uint8_t *buf, size_t *len) {
  nsntx *ntx = r->ntx;
  ntvec *vec = ntx->ntvec_nsntx;
  const bool nowait = r->read_once && (r->ctx->nsctxevt[0] & NSP_EVT_NOWAIT) != 0;
  const int rc = r->mode == rmode::plain
                     ? nsntrdn(vec, &ntx->ntcxd_nsntx, buf, len, 0, nowait ? 1 : 0)
                     : nsntrnt(vec, &ntx->ntcxd_nsntx, buf, len, 0, r->seconds);
  if (*len != 0) r->read_once = true;
  return rc;
}

// A read on a pooled transport found the peer gone. The transport is given
// up either way; a peer that closed a transport idle long enough for its
// pool to take it back is no failure: the session is re-established and
// read again (0), or, not waiting, told to come back (would block). Any
// other end of input is the connection's end. Returns 0 to read again, or
// the internal code.
int32_t pooled_read_failed(nsprd *r) {
  nsctx *ctx = r->ctx;
  nsntx *ntx = r->ntx;
  const int32_t err = nspntres(ntx)->ntresnt[0];
  if (ntx->ltimeout_nsntx == 0 || ntx->connection_slot_nsntx == nullptr ||
      (err != NTE_EOF && err != NTE_LOST))
    return NSPE_TRANSPORT;
  const uint32_t idle = nscpxtime() - ntx->connection_slot_nsntx->nscpxlast;
  const uint16_t least = nscpxmmt(ctx);
  nscpxdisc(ntx->nsntxgbu, ctx, ntx);
  if (idle < least || ctx->nsctxstate != NSP_STATE_DATA) {
    nspnterr(ntx, NTOP_RES_READ, NTE_EOF);
    return NSPE_TRANSPORT;
  }
  if (ctx->nsctxrdm != 0 || r->mode != rmode::plain) {
    nspnterr(ntx, NTOP_RES_READ, NTE_INPROGRESS);
    return NSPE_TRANSPORT;
  }
  return nscpxrecon(ntx->nsntxgbu, ctx, ntx, 0) == 0 ? 0 : NSPE_POOL;
}

// Leaves the first `have` bytes of the receive buffer as unread leftover.
void keep_as_leftover(nsntx *ntx, nsbfs *rb, uint32_t have) {
  rb->nsbfsopt = rb->nsbfsbpt;
  rb->nsbfsoln = have;
  ntx->prd_nsntx = 0;
}

// Gathers a whole packet at the start of the receive buffer. On success
// *have is the count of bytes there (the packet and any surplus).
int32_t gather(nsprd *r, nsbfs *rb, uint32_t *have_out) {
  nsntx *ntx = r->ntx;
  uint8_t *buf = rb->nsbfsbpt;
  // The room of one packet; plain reads on a transport of one session may
  // fill the buffer's room past it too.
  const uint32_t room = rb->nsbfsbln - ntx->ahead_nsntx;
  const bool fill = r->mode == rmode::plain && (r->ctx->nsctxgbl[1] & NSOPT_MPLX) == 0;
  const uint32_t cap = fill ? rb->nsbfsbln : room;
  uint32_t have = ntx->prd_nsntx;
  if (have == 0 && rb->nsbfsoln != 0) {
    memmove(buf, rb->nsbfsopt, rb->nsbfsoln);
    have = rb->nsbfsoln;
    nsptrc(r->ctx, r->function, NLDT_LEVEL_DEV, "%u bytes from leftover\n", have);
  } else {
    size_t len = cap - have;
    // A timed read asks for at most the SDU unless sessions share the transport.
    if (r->mode == rmode::timed && (r->ctx->nsctxgbl[1] & NSOPT_MPLX) == 0 && len > NSPSIDLEN)
      len -= NSPSIDLEN;
    for (;;) {
      if (first_read(r, buf + have, &len) == 0) break;
      nsptrc(r->ctx, r->function, NLDT_LEVEL_ERR, "transport read error\n");
      const int32_t code = pooled_read_failed(r);
      if (code != 0) return code;
      len = cap - have;
    }
    have += static_cast<uint32_t>(len);
    r->ctx->nsctxflg |= NSCTX_READ_TRANSPORT;
    nsptrc(r->ctx, r->function, NLDT_LEVEL_DEV, "%zu bytes from transport\n", len);
  }
  rb->nsbfsopt = nullptr;
  rb->nsbfsoln = 0;
  ntx->prd_nsntx = have;
  if (have < NSPHDLEN) {
    size_t len = NSPHDLEN - have;
    const int rc = exact_read(r, buf + have, &len);
    have += static_cast<uint32_t>(len);
    ntx->prd_nsntx = have;
    if (rc != 0) return NSPE_TRANSPORT;
  }
  // The header: a checksum the peer sent is checked whether or not one
  // was negotiated. A bad header loses the stream's framing, so the bytes
  // are dropped.
  if (nsphdck(buf, r->ctx->nsctxgbl[1]) != 0) {
    nsptrc(r->ctx, r->function, NLDT_LEVEL_ERR, "header checksum error\n");
    ntx->prd_nsntx = 0;
    return NSPE_CHECKSUM;
  }
  const uint32_t plen = nspget16(buf + NSPHDLN);
  if (plen > room || plen < NSPHDLEN) {
    nsptrc(r->ctx, r->function, NLDT_LEVEL_ERR, "bad packet header (plen=0x%x)\n", plen);
    ntx->prd_nsntx = 0;
    return NSPE_HEADER;
  }
  const uint8_t type = buf[NSPHDTYP];
  if (type == 0 || type > NSPTMAX ||
      ((buf[NSPHDFLG] & NSPHFSID) != 0 && plen < NSPHDLEN + NSPSIDLEN)) {
    nsptrc(r->ctx, r->function, NLDT_LEVEL_ERR, "bad packet header (type=0x%x)\n", type);
    ntx->prd_nsntx = 0;
    return NSPE_HEADER;
  }
  if (have < plen) {
    size_t len = plen - have;
    const int rc = exact_read(r, buf + have, &len);
    have += static_cast<uint32_t>(len);
    ntx->prd_nsntx = have;
    if (rc != 0) return NSPE_TRANSPORT;
  }
  *have_out = have;
  return 0;
}

// A pooled transport carried another session's packet: a peer that
// reconnected that session found this transport. The session the packet
// names takes the transport over (the pool's swap), with the packet and
// anything read after it; a session nobody knows means the transport is
// useless to this one and is given up.
int32_t pooled_stranger(nsctx *ctx, nsntx *ntx, uint8_t *packet, uint32_t dln, uint32_t have) {
  nsgbu *gbu = ntx->nsntxgbu;
  const uint32_t plen = dln + NSPSIDLEN;
  nsctx *owner = nullptr;
  if (gbu != nullptr && gbu->pool_nlht_nsgbu != nullptr)
    owner = static_cast<nsctx *>(nlhthget(gbu->pool_nlht_nsgbu, packet + dln, NSPSIDLEN));
  if (owner == nullptr || owner == ctx) {
    nsptrc(ctx, NSPF_RECV, NLDT_LEVEL_ERR, "packet for an unknown session\n");
    nscpxdisc(gbu, ctx, ntx);
    return NSPE_SESSION;
  }
  nsbfs view{};
  view.nsbfsbpt = packet;
  view.nsbfsbln = plen;
  view.nsbfsdln = dln;
  if (have > plen) {
    view.nsbfsopt = packet + plen;
    view.nsbfsoln = have - plen;
  }
  const int rc = nscpxswap(gbu, ctx, owner, packet[NSPHDTYP], &view);
  return rc == 0 ? NSPE_POOL : NSPE_SESSION;
}

// What the session identifier of a received packet means for this
// context: 0 to take the packet, 1 to leave it for its owner and report a
// CONNECT, or an internal code.
int32_t check_identifier(nsctx *ctx, nsntx *ntx, uint8_t *packet, uint32_t dln, uint32_t have) {
  const uint8_t type = packet[NSPHDTYP];
  const uint8_t *id = packet + dln;
  const bool shared = (ctx->nsctxgbl[1] & NSOPT_MPLX) != 0;
  const bool mine = memcmp(id, ctx->session_identifier_nsctx, NSPSIDLEN) == 0;
  if (ntx->ltimeout_nsntx != 0 && type != NSPTCN && type != NSPTAC &&
      (!shared || nlhthsize(ntx->session_hash_table_nsntx) <= 1)) {
    if (mine) return 0;
    return pooled_stranger(ctx, ntx, packet, dln, have);
  }
  if (!shared) return 0;
  if (type == NSPTCN) {
    if (ctx->nsctxstate != NSP_STATE_PENDING) return 1;
    // The pending session takes the identifier the CONNECT carries and is
    // found under it from now on.
    memcpy(ctx->session_identifier_nsctx, id, NSPSIDLEN);
    return nssesent(ntx, ctx);
  }
  if (!nsphasid(ctx)) {
    // A context without identifier takes every packet; an ACCEPT gives
    // it the identifier of its session.
    if (type != NSPTAC) return 0;
    memcpy(ctx->session_identifier_nsctx, id, NSPSIDLEN);
    return nssesent(ntx, ctx);
  }
  if (!mine) {
    nsptrc(ctx, NSPF_RECV, NLDT_LEVEL_ERR,
           "found mismatch session id: pkt is for another session\n");
    return -NSPE_SESSION;
  }
  return 0;
}

// Exchange storage: the caller takes the packet, the transport takes the
// caller's storage (at least as large) and the surplus moves there.
void exchange(const nsprd *r, nsbfs *rb, nsbfs *out, uint32_t have, uint32_t plen, uint32_t dln) {
  uint8_t *storage = out->nsbfsbpt;
  const uint32_t bln = out->nsbfsbln, eln = out->nsbfseln;
  out->nsbfsbpt = rb->nsbfsbpt;
  out->nsbfsbln = rb->nsbfsbln;
  out->nsbfseln = rb->nsbfseln;
  out->nsbfsdln = dln;
  rb->nsbfsbpt = storage;
  rb->nsbfsbln = bln;
  rb->nsbfseln = eln;
  rb->nsbfsdln = 0;
  if (have > plen) {
    memcpy(rb->nsbfsbpt, out->nsbfsbpt + plen, have - plen);
    rb->nsbfsopt = rb->nsbfsbpt;
    rb->nsbfsoln = have - plen;
    nsptrc(r->ctx, r->function, NLDT_LEVEL_DEV, "%u bytes to leftover\n", have - plen);
  }
}

int32_t receive(nsprd *r, uint8_t *type_io, nsbfs *out, uint8_t *flags_out) {
  nsctx *ctx = r->ctx;
  nsntx *ntx = r->ntx;
  nsbfs *rb = ntx->receive_buffer_nsntx;
  if (rb == nullptr) {
    if (ntx->nsntxsdu == 0) return NSE_INVALID;
    // Room to read ahead over a bequeathed connection's pipes, whose peer
    // writes the packets of a message at once (nspsend).
    const uint32_t ahead =
        (ntx->ntinfo_nsntx.ntinfcha & NTCHA_SPAWNER) != 0 && ntx->ltimeout_nsntx == 0 ? NSP_READ_AHEAD : 0;
    rb = nspbfalc(&ctx->nsctxgbd, ntx->nsntxsdu + NSPSIDLEN + ahead);
    if (rb == nullptr) return NSE_NOMEM;
    ntx->receive_buffer_nsntx = rb;
    ntx->ahead_nsntx = ahead;
  }
  if (ntx->ltimeout_nsntx != 0 && ntx->ntcxd_nsntx.ntcxdctx == nullptr &&
      nscpxrecon(ntx->nsntxgbu, ctx, ntx, 0) != 0)
    return NSPE_POOL;
  if (ntx->ntvec_nsntx == nullptr) return NSE_INVALID;
  uint32_t have = 0;
  const int32_t code = gather(r, rb, &have);
  if (code != 0) return code;
  uint8_t *buf = rb->nsbfsbpt;
  const uint32_t plen = nspget16(buf + NSPHDLN);
  const uint8_t type = buf[NSPHDTYP];
  const uint8_t hflags = buf[NSPHDFLG];
  const uint32_t dln = (hflags & NSPHFSID) != 0 ? plen - NSPSIDLEN : plen;

  if (r->mode == rmode::ahead) {
    // Everything read stays unread; the caller gets a copy.
    keep_as_leftover(ntx, rb, have);
    if (out->nsbfsbpt == nullptr || out->nsbfsbln < plen) return NSE_INVALID;
    memcpy(out->nsbfsbpt, buf, plen);
    out->nsbfsdln = dln;
    *type_io = type;
    *flags_out = hflags;
    return 0;
  }

  ntx->prd_nsntx = 0;
  if ((hflags & NSPHFSID) != 0) {
    const int32_t id = check_identifier(ctx, ntx, buf, dln, have);
    if (id == 1 || id < 0) {
      keep_as_leftover(ntx, rb, have);
      if (id == 1) {
        *type_io = NSPTCN;
        return 0;
      }
      return -id;
    }
    if (id != 0) return id;
  }
  if (out->nsbfsbpt == nullptr || out->nsbfsbln < rb->nsbfsbln - ntx->ahead_nsntx) {
    // The caller's storage could not take the receive buffer's place:
    // nothing is lost, the packet stays for a call with a proper buffer.
    keep_as_leftover(ntx, rb, have);
    return NSE_INVALID;
  }
  if (out->nsbfsbln < rb->nsbfsbln) {
    // A receive buffer with room to read ahead keeps its storage: the
    // packet is copied out, the bytes after it stay as leftover.
    memcpy(out->nsbfsbpt, buf, plen);
    out->nsbfsdln = dln;
    if (have > plen) {
      rb->nsbfsopt = buf + plen;
      rb->nsbfsoln = have - plen;
      nsptrc(ctx, r->function, NLDT_LEVEL_DEV, "%u bytes to leftover\n", have - plen);
    }
  } else {
    exchange(r, rb, out, have, plen, dln);
  }
  if (*type_io != 0 && *type_io != type) {
    nsptrc(ctx, r->function, NLDT_LEVEL_ERR, "unexpected packet type (%d)\n", type);
    return NSPE_TYPE;
  }
  *type_io = type;
  // The packet checksum spans the packet without its identifier, as the
  // sender computed it.
  if ((ctx->nsctxgbl[1] & NSPCKPKT) != 0 && nsppkck(out->nsbfsbpt, dln) != 0) {
    nsptrc(ctx, r->function, NLDT_LEVEL_ERR, "packet checksum error\n");
    return NSPE_CHECKSUM;
  }
  return 0;
}

int run(nsctx *ctx, rmode mode, int32_t seconds, uint32_t function, uint8_t *type, nsbfs *bfs,
        uint8_t *flags) {
  nsntx *ntx = ctx->nsctxntx;
  ctx->nsctxflg &= ~static_cast<uint32_t>(NSCTX_IDLE | NSCTX_READ_TRANSPORT);
  if (ntx == nullptr || bfs == nullptr || type == nullptr) {
    ctx->nsctxerr = NSE_INVALID;
    return -1;
  }
  // Packets held back go out before any read: the peer may be waiting for
  // them.
  if (ntx->holdlen_nsntx != 0 && nspflush(ctx) != 0) return -1;
  const bool shared = (ctx->nsctxgbl[1] & NSOPT_MPLX) != 0;
  if (shared && !nsbusytry(&ntx->snsbit_nsntx)) {
    nspnterr(ntx, NTOP_RES_READ, NTE_WOULDBLOCK);
    ctx->nsctxerr = NSPE_TRANSPORT;
    return -1;
  }
  nsprd r = {ctx, ntx, mode, seconds, false, function};
  const int32_t code = receive(&r, type, bfs, flags);
  if (shared) nsbusyrel(&ntx->snsbit_nsntx);
  if (code != 0) {
    ctx->nsctxerr = code;
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" int nsprecv(nsctx *ctx, uint8_t *type, nsbfs *bfs) {
  return run(ctx, rmode::plain, 0, NSPF_RECV, type, bfs, nullptr);
}

extern "C" int nsprcvs(nsctx *ctx, uint8_t *type, nsbfs *bfs) {
  return run(ctx, rmode::timed, ctx->nsctxcto, NSPF_RECVT, type, bfs, nullptr);
}

extern "C" int nsprcvt(nsctx *ctx, uint8_t *type, nsbfs *bfs, int32_t seconds) {
  return run(ctx, rmode::timed, seconds, NSPF_RECVT, type, bfs, nullptr);
}

extern "C" int nsprah(nsctx *ctx, uint8_t *type, nsbfs *bfs, uint8_t *flags) {
  uint8_t scratch = 0;
  return run(ctx, rmode::ahead, 1, NSPF_AHEAD, type, bfs, flags != nullptr ? flags : &scratch);
}
