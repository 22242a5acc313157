// Sending: data packed into the send buffer, prepared buffers, requests for
// confirmation, confirmations, markers and attention.
#include <string.h>

#include "network/common/trace/trace.h"
#include "network/session/connect/session_connect.h"
#include "network/session/control/session_control.h"
#include "network/session/data/data_engine_internal.h"
#include "network/session/packets/packets.h"

namespace {

// Performs one send operation on a session. nsdo_send settles the kind of data, hands a raw
// connection's bytes straight to raw_write, has send_states check or advance the connection state,
// and then acts by kind. Plain data gathers in the context's send buffer, where the bytes from
// nsbfspti up to nsbfsptn are still pending. Prepared buffers, markers and attention do not pass
// through that buffer, so they flush it first to keep the order of bytes; only a purging marker
// discards it instead.
int raw_write(nsctx *ctx, const uint8_t *buf, size_t len) {
  nsntx *ntx = ctx->nsctxntx;
  const size_t tdu = ctx->nsctxtdu != 0 ? ctx->nsctxtdu : len;
  size_t n = len;
  // The transport updates n to what it wrote, so a short write counts as an error just as a failed
  // call does.
  if (ntx == nullptr || nsntwrn(ntx->ntvec_nsntx, &ntx->ntcxd_nsntx, buf, &n, tdu) != 0 || n != len) {
    nsptrc(ctx, NSDF_FN_DO, NLDT_LEVEL_ERR, "transport write error\n");
    return ntx != nullptr ? nserrbnt(ctx->nsctxres, &ntx->ntres_nsntx, &ctx->nsctxgbd) : -1;
  }
  ctx->nsctxmvd = static_cast<uint32_t>(len);
  return 0;
}

// The marker is built in a local packet, so the send buffer is never overwritten. Of the caller's
// flags only NSDF_PTR reaches the closing nsdoacts, which is always told to flush.
int send_marker(nsctx *ctx, int type, uint8_t byte, int flags) {
  nsbfs *sb = ctx->nsctxsb;
  if ((flags & NSDF_PURGE) != 0) {
    sb->nsbfsptn = sb->nsbfspti;
    // With the pending bytes dropped there is nothing left to protect; a flag left set would make
    // the next data send flush before it copies.
    ctx->nsctxflg &= ~static_cast<uint32_t>(NSCTX_SEND_PROTECTED);
  } else if (sb->nsbfsptn > sb->nsbfspti && nsdofls(sb, ctx, 0) != 0) {
    return -1;
  }
  uint8_t pkt[NSPMKLEN + NSPSIDLEN + 1];
  nsbfs one{};
  one.nsbfsbpt = pkt;
  one.nsbfsbln = sizeof pkt - 1;
  one.nsbfsdln = static_cast<uint32_t>(nspmkbld(pkt, ctx->nsctxvsn[0], static_cast<uint8_t>(type),
                                                byte));
  if (nspsend(ctx, NSPTMK, &one) != 0) return nsperr(ctx, 1);
  return nsdoacts(sb, ctx, (flags & NSDF_PTR) | NSDF_FLUSH);
}

// State checks of a send; 1 when the handshake took the operation.
int send_states(nscxd *cxd, nsctx *ctx, int op, uint8_t *buf, size_t *len, uint8_t *what, int *flags,
                int *rc) {
  const int w = *what;
  switch (ctx->nsctxstate) {
    case NSDS_HANDSHAKE:
    case NSDS_PENDING:
      // Only plain data flagged NSDF_CONNECTDATA, which the handshake itself sends, passes on to
      // the buffer; anything else goes to nscon, whose result becomes the result of the send.
      if (w != NSWH_DATA || (*flags & NSDF_CONNECTDATA) == 0) {
        uint32_t l = len != nullptr ? static_cast<uint32_t>(*len) : 0;
        *rc = nscon(cxd, op, buf, &l, what, static_cast<uint32_t>(*flags));
        if (len != nullptr) *len = l;
        return 1;
      }
      break;
    case NSDS_EOD: *rc = nserrbc(ctx, op, NSE_NOTREADY, 0); return 1;
    // Clearing these can bring flags to 0, and plain data then stays in the buffer without a call
    // of nsdoacts.
    case NSDS_DATA: *flags &= ~(NSDF_RTS | NSDF_PTR); break;
    case NSDS_TOSEND:
      if (!nsdo_consumed(ctx)) { *rc = nserrbc(ctx, op, NSE_BADSTATE, NSE_WHAT); return 1; }
      ctx->nsctxstate = NSDS_MAYSEND;
      break;
    case NSDS_HANDOVER: *rc = nserrbc(ctx, op, NSE_PROTOCOL, NSE_WHAT); return 1;
    case NSDS_RECEIVING:
      if (w != NSWH_CONFIRM) { *rc = nserrbc(ctx, op, NSE_BADSTATE, NSE_WHAT); return 1; }
      if ((*flags & NSDF_RTS) != 0 && nsdoacts(ctx->nsctxsb, ctx, *flags) != 0) { *rc = -1; return 1; }
      break;
    case NSDS_ASKED:
      if (!nsdo_consumed(ctx)) { *rc = nserrbc(ctx, op, NSE_BADSTATE, NSE_WHAT); return 1; }
      // A confirmation can thus be given in one call: NSDS_ASKED becomes NSDS_MUSTCONF here, which
      // the NSWH_CONFIRM case of nsdo_send requires.
      ctx->nsctxstate = NSDS_MUSTCONF;
      break;
    case NSDS_MUSTCONF:
      if (w != NSWH_CONFIRM) { *rc = nserrbc(ctx, op, NSE_BADSTATE, NSE_WHAT); return 1; }
      break;
    case NSDS_HDXINIT:
      if (w == NSWH_CONFREQ || w == NSWH_CONFIRM) {
        *rc = nserrbc(ctx, op, NSE_BADSTATE, NSE_WHAT);
        return 1;
      }
      if ((ctx->nsctxlcl[1] & NSDL_NOHANDSHAKE) == 0) {
        ctx->nsctxstk[0] = NSDS_TOSEND;
        // Reads until the peer's packets move the state on; only NSDS_TOSEND with everything
        // received consumed then allows the send.
        while (ctx->nsctxstate == NSDS_HDXINIT) {
          if (nsrdr(ctx, ctx->nsctxrb) == 0) { *rc = -1; return 1; }
        }
        if (ctx->nsctxstate != NSDS_TOSEND || !nsdo_consumed(ctx)) {
          *rc = nserrbc(ctx, op, NSE_BADSTATE, NSE_WHAT);
          return 1;
        }
        ctx->nsctxstate = NSDS_MAYSEND;
      }
      break;
    default: break;
  }
  return 0;
}

}  // namespace

extern "C" int nsdo_send(nscxd *cxd, nsctx *ctx, int op, uint8_t *buf, size_t *len, uint8_t *what,
                         int flags, int mode) {
  uint8_t w = what != nullptr ? *what : static_cast<uint8_t>(NSWH_DATA);
  // Holding is a wish about one prepared buffer's packet, no request of its
  // own: every other step sees the flags without it.
  const bool hold = flags == NSDF_HOLD && op == NSDO_SENDBFD && w == NSWH_DATA;
  // The test above is for equality, so a hold wish combined with another flag is dropped here and
  // the buffer is sent as usual.
  flags &= ~NSDF_HOLD;
  // From here on the kind alone tells whether buf points to bytes or to an nsbfd descriptor.
  if (op == NSDO_SENDBFD && w == NSWH_DATA) w = NSWH_BFD;
  else if (op == NSDO_SENDBFD && w == NSWH_MARKER) w = NSWH_MARKERBFD;
  const size_t want = len != nullptr ? *len : 0;
  // Sending takes the ready-for-send event off the delivered ones.
  if ((ctx->nsctxevt[0] & 0x10) != 0) {
    cxd->nscxdsel &= static_cast<uint8_t>(~0x10);
    ctx->nsctxevt[2] &= static_cast<uint8_t>(~0x10);
    ctx->nsctxevt[3] |= 0x10;
  }
  // Raw connections leave before any state check and ignore the flags; they have no packets, so
  // markers and confirmations are refused.
  if ((ctx->nsctxlcl[1] & NSDL_RAW) != 0) {
    if (w == NSWH_DATA) return raw_write(ctx, buf, want);
    if (w == NSWH_BFD) {
      const nsbfd *bfd = reinterpret_cast<const nsbfd *>(buf);
      return raw_write(ctx, bfd->nsbfdbuf, bfd->nsbfddln);
    }
    return nserrbc(ctx, op, NSE_INVALID, NSE_KIND);
  }
  if ((ctx->nsctxflg & NSCTX_MIN_BUFFERS) != 0 && ctx->nsctxstate != NSDS_HANDSHAKE &&
      ctx->nsctxstate != NSDS_PENDING)
    return nserrbc(ctx, op, NSE_BADSTATE, NSE_EVENT_SIGNAL);
  // The connect phase belongs to the handshake whatever the mode: the
  // handshake itself moves its data with flag 0x4000.
  const int32_t st = ctx->nsctxstate;
  if ((mode & NSDM_STATE) != 0 || st == NSDS_HANDSHAKE || st == NSDS_PENDING) {
    int rc = 0;
    if (send_states(cxd, ctx, op, buf, len, &w, &flags, &rc)) return rc;
  }
  nsbfs *sb = ctx->nsctxsb;
  if (sb == nullptr) return nserrbc(ctx, op, NSE_BADSTATE, NSE_WHAT);
  if ((flags & NSDF_CONFIRM) != 0 && !nsdo_consumed(ctx)) return nserrbc(ctx, op, NSE_BADSTATE, NSE_WHAT);
  // Both flags have served their purpose by now; left in, they would make flags nonzero and cause
  // a needless nsdoacts below.
  flags &= ~(NSDF_CONNECTDATA | NSDF_RTS);
  switch (w) {
    case NSWH_DATA: {
      size_t done = 0;
      while (done < want) {
        // The subtraction is unsigned, so nsbfsptn must never exceed nsbfsptc. With room for 100
        // bytes after each flush, 250 bytes go in as 100, 100 and 50, and the last 50 stay
        // pending.
        const uint32_t room = sb->nsbfsptc - sb->nsbfsptn;
        if (room == 0 || (ctx->nsctxflg & NSCTX_SEND_PROTECTED) != 0) {
          if (nsdofls(sb, ctx, NSPDAFMOR) != 0) {
            // The length reports how many bytes were taken into the buffer, even when the send
            // fails partway.
            if (len) *len = done;
            return -1;
          }
          continue;
        }
        const size_t n = want - done < room ? want - done : room;
        memcpy(sb->nsbfsbpt + sb->nsbfsptn, buf + done, n);
        sb->nsbfsptn += static_cast<uint32_t>(n);
        done += n;
        ctx->nsctxmvd = static_cast<uint32_t>(done);
        // A full buffer waits for more data or the caller's flush: a packet
        // is only marked "more follows" when data really follows.
        if (sb->nsbfsptn == sb->nsbfsptc && done < want && nsdofls(sb, ctx, NSPDAFMOR) != 0) {
          if (len) *len = done;
          return -1;
        }
      }
      if (len) *len = done;
      if (flags != 0) return nsdoacts(sb, ctx, flags);
      return 0;
    }
    case NSWH_BFD: {
      nsbfd *bfd = reinterpret_cast<nsbfd *>(buf);
      if (sb->nsbfsptn > sb->nsbfspti && nsdofls(sb, ctx, 0) != 0) return -1;
      if (bfd == nullptr || bfd->nsbfdbfs == nullptr) return nserrbc(ctx, op, NSE_INVALID, NSE_APPBUF);
      nsbfs *p = bfd->nsbfdbfs;
      if (bfd->nsbfddln > sb->nsbfseln - NSPDADAT) return nserrbc(ctx, op, NSE_INVALID, NSE_BUFSIZE);
      // The payload already lies in the prepared buffer behind NSPDADAT bytes of header room, so
      // only the positions are set and nothing is copied.
      p->nsbfspti = NSPDADAT;
      p->nsbfsptn = NSPDADAT + bfd->nsbfddln;
      int rc;
      if (hold) {
        ctx->nsctxflg |= NSCTX_HOLD;
        rc = nsdofls(p, ctx, 0);
        // The hold covers this single flush and is lifted whether or not it succeeded.
        ctx->nsctxflg &= ~static_cast<uint32_t>(NSCTX_HOLD);
      } else {
        rc = flags != 0 ? nsdoacts(p, ctx, flags) : nsdofls(p, ctx, 0);
      }
      // After a failure the buffer counts as empty again.
      if (rc != 0) p->nsbfsptn = NSPDADAT;
      return rc;
    }
    case NSWH_CONFREQ: {
      if (!nsdo_hdx(ctx)) return nserrbc(ctx, op, NSE_BADSTATE, 0);
      const size_t l = want;
      size_t n = l;
      uint8_t one = NSWH_DATA;
      // The inner call has mode 0 and no flags, so it skips the state checks and leaves the tail
      // of the data pending for the flush below.
      if (l > 0 && nsdo_send(cxd, ctx, op, buf, &n, &one, 0, 0) != 0) return -1;
      ctx->nsctxstk[0] = NSDS_MAYSEND;
      // Set before the flush, so that nsdofls runs with the connection already waiting for
      // confirmation.
      ctx->nsctxstate = NSDS_WAITCONF;
      if (nsdofls(sb, ctx, 0) != 0) return -1;
      ctx->nsctxstate = NSDS_MAYSEND;
      return 0;
    }
    case NSWH_CONFIRM:
      if (ctx->nsctxstate != NSDS_MUSTCONF) return nserrbc(ctx, op, NSE_BADSTATE, 0);
      if (nsdofls(sb, ctx, 0) != 0) return -1;
      // Reached only after a successful flush; a failed one leaves NSDS_MUSTCONF, and the
      // confirmation is still owed.
      ctx->nsctxstate = NSDS_RECEIVING;
      return 0;
    case NSWH_ATTN: {
      if ((ctx->nsctxgbl[1] & NSDG_SENDATTN) == 0) return nserrbc(ctx, op, NSE_UNSUPPORTED, 0);
      if (sb->nsbfsptn > sb->nsbfspti && nsdofls(sb, ctx, 0) != 0) return -1;
      nsntx *ntx = ctx->nsctxntx;
      static const uint8_t bang = '!';
      size_t one = 1;
      // The single byte goes through the transport's own entry, outside the packet stream; a
      // marker follows unless NSDG_NOMARKER is set.
      if (ntx->ntvec_nsntx->ntvecwruf == nullptr ||
          ntx->ntvec_nsntx->ntvecwruf(&ntx->ntcxd_nsntx, &bang, &one) != 0)
        return nserrbnt(ctx->nsctxres, &ntx->ntres_nsntx, &ctx->nsctxgbd);
      if ((ctx->nsctxgbl[1] & NSDG_NOMARKER) != 0) return 0;
      return send_marker(ctx, NSPMKATN, 0, flags);
    }
    case NSWH_MARKER:
    case NSWH_MARKERBFD: {
      const uint8_t *data = buf;
      size_t l = want;
      if (w == NSWH_MARKERBFD && buf != nullptr) {
        const nsbfd *bfd = reinterpret_cast<const nsbfd *>(buf);
        data = bfd->nsbfdbuf;
        l = bfd->nsbfddln;
      }
      // A marker carries at most one byte. With length 0 data is not read, so buf may be null.
      if (l > 1) return nserrbc(ctx, op, NSE_INVALID, NSE_BUFSIZE);
      return send_marker(ctx, l == 1 ? NSPMKDT1 : NSPMKDAT, l == 1 ? data[0] : 0, flags);
    }
    default: return nserrbc(ctx, op, NSE_INVALID, NSE_KIND);
  }
}
