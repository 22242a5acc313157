// The pipe form of a block transfer: bytes that travel directly on the
// record stream's transport, beside the record framing, as a 4-byte count
// in the sender's order followed by the bytes. The call's transfer control
// block keeps what the pipe needs between transfers: the back-end, the
// peer's representation when the count must be converted, the bytes of the
// sender's count still to come and a partial write still pending.
#include <string.h>
#include <sys/uio.h>

#include "network/rpc/calls/call_phases.h"
#include "network/rpc/core/message_core.h"
#include "network/rpc/stream/stream_internal.h"

struct ncrotcb {
  uint8_t set;             // set up
  uint8_t conv;            // the peer's 4-byte integers differ: counts are converted
  const ncrfid *peer;      // the peer's representation (when converting)
  void *bctx;              // the record stream's back-end
  const ncrsbops *bops;
  uint32_t npipe;          // bytes of the sender's count still to come
  uint32_t pending;        // data bytes of a partial write still to go
  uint8_t head[4];         // the count of the write in progress
  uint32_t hleft;          // its bytes still to go
};

namespace {

enum { NCROX_SEND_DIR = 0x1, NCROX_CONTINUE = 0x2 };

uint32_t setup(ncroccx *ccx, ncrotcb **out) {
  ncroscx *scx = ccx->scx;
  ncrsctx *s = scx->ses;
  // A names-service stream and other streams without a transport of their
  // own have no pipe; nor has a service whose security services protect
  // what it sends, as the pipe's bytes would pass beside them.
  const bool names_stream = scx->bcx.typ != nullptr && strcmp(scx->bcx.typ, "BNS") == 0;
  if (s == nullptr || s->is_rec == 0 || names_stream || (scx->flg & NCROS_SECURITY) != 0)
    return NCRO_E_NOTAVAIL;
  if (ccx->tcb == nullptr) {
    ccx->tcb = static_cast<ncrotcb *>(ncrmalc(scx->gcx->mctx, sizeof(ncrotcb), NCRM_CLASS_OWN));
    if (ccx->tcb == nullptr) return NCRO_E_NOMEM;
  }
  ncrotcb *t = ccx->tcb;
  if (t->set == 0) {
    const ncrfctx *fmt = scx->fmt;
    if (fmt != nullptr && (fmt->flags & (NCRF_CV_B4ORDER | 0x20)) != 0) {
      if (fmt->remote == nullptr || !ncrf_b4_usable(fmt->remote)) return NCRO_E_NOTAVAIL;
      t->conv = 1;
      t->peer = fmt->remote;
    }
    const ncrsrst *st = ncrsr_state(s);
    t->bctx = st->bctx;
    t->bops = st->bops;
    t->set = 1;
  }
  *out = t;
  return 0;
}

// Writes what is left of the count and the data: the bytes written go
// from the record; a short write leaves the rest pending.
uint32_t write_out(ncrotcb *t, const uint8_t *data, ncrotfr *x) {
  const uint8_t filler = 0;
  if (x->nreq == 0) data = &filler;
  const uint32_t dlen = x->nreq == 0 ? 1u : x->nreq;
  uint32_t dleft = t->pending != 0 ? t->pending : dlen;
  const uint8_t *dat = data;
  while (t->hleft + dleft > 0) {
    int64_t n;
    const uint8_t *hp = t->head + (4 - t->hleft);
    if (t->bops->writev != nullptr && t->hleft > 0) {
      iovec v[2] = {{const_cast<uint8_t *>(hp), t->hleft}, {const_cast<uint8_t *>(dat), dleft}};
      n = t->bops->writev(t->bctx, v, 2);
    } else if (t->hleft > 0) {
      n = t->bops->write(t->bctx, hp, t->hleft);
    } else {
      n = t->bops->write(t->bctx, dat, dleft);
    }
    if (n == -1) {
      t->pending = dleft;
      return NCRS_E_WOULDBLOCK;
    }
    if (n <= 0) return NCRS_E_WRITE;
    uint32_t moved = static_cast<uint32_t>(n);
    const uint32_t h = moved < t->hleft ? moved : t->hleft;
    t->hleft -= h;
    moved -= h;
    if (moved > dleft) moved = dleft;
    dat += moved;
    dleft -= moved;
    if (x->nreq != 0) x->nact += moved;
  }
  t->pending = 0;
  return 0;
}

uint32_t pipe_send(ncroccx *ccx, ncrotcb *t, uint32_t flags, ncrotfr *x) {
  if ((flags & NCROX_CONTINUE) != 0) {
    // Only the exact remainder of the write in progress continues it.
    if (t->pending == 0 || x->nreq != t->pending) return NCRO_E_STATE;
    x->nact = 0;
    return write_out(t, static_cast<const uint8_t *>(x->buf), x);
  }
  if (t->pending != 0 || t->hleft != 0) return NCRO_E_STATE;
  // What the stream holds goes first: the pipe's bytes follow the records.
  if (uint32_t rc = ncroxfls(ccx->scx, nullptr)) return rc;
  memcpy(t->head, &x->nreq, 4);
  t->hleft = 4;
  x->nact = 0;
  return write_out(t, static_cast<const uint8_t *>(x->buf), x);
}

// Reads exactly n bytes: first those the record stream read ahead beyond
// its last record, then from the transport.
uint32_t read_exact(ncrsctx *s, ncrotcb *t, uint8_t *dst, uint32_t n) {
  ncrsrst *st = ncrsr_state(s);
  if (st->frem == 0 && s->inlmt < st->iend) {
    const uint32_t have = static_cast<uint32_t>(st->iend - s->inlmt);
    const uint32_t k = have < n ? have : n;
    if (dst != nullptr) memcpy(dst, s->inlmt, k);
    s->inlmt += k;
    s->inpos = s->inlmt;
    if (dst != nullptr) dst += k;
    n -= k;
  }
  uint8_t sink[256];
  while (n > 0) {
    uint8_t *into = dst != nullptr ? dst : sink;
    const uint32_t want = dst != nullptr ? n : (n < sizeof sink ? n : sizeof sink);
    const int64_t got = t->bops->read(t->bctx, into, want);
    if (got == -1) return NCRS_E_WOULDBLOCK;
    if (got <= 0 || got > static_cast<int64_t>(want)) return NCRS_E_WRITE;
    n -= static_cast<uint32_t>(got);
    if (dst != nullptr) dst += got;
  }
  return 0;
}

uint32_t pipe_receive(ncroccx *ccx, ncrotcb *t, ncrotfr *x) {
  ncrsctx *s = ccx->scx->ses;
  x->nact = 0;
  if (t->npipe == 0) {
    uint8_t word[16] = {};
    const uint32_t size = t->conv != 0 ? t->peer->b4_size : 4u;
    if (uint32_t rc = read_exact(s, t, word, size)) return rc;
    uint32_t count = 0;
    if (t->conv != 0) count = ncrf_get4(t->peer, word);
    else memcpy(&count, word, 4);
    // An empty block travels as one byte of filler.
    if (count == 0) {
      x->npipe = 0;
      return read_exact(s, t, nullptr, 1);
    }
    t->npipe = count;
  }
  const uint32_t n = x->nreq < t->npipe ? x->nreq : t->npipe;
  if (uint32_t rc = read_exact(s, t, static_cast<uint8_t *>(x->buf), n)) return rc;
  x->nact = n;
  t->npipe -= n;
  x->npipe = t->npipe;
  return 0;
}

}  // namespace

extern "C" {

uint32_t ncro_pipe(ncroccx *ccx, uint32_t flags, ncrotfr *x) {
  if (x == nullptr || (x->buf == nullptr && x->nreq != 0)) return NCRO_E_STATE;
  ncrotcb *t = nullptr;
  if (uint32_t rc = setup(ccx, &t)) return rc;
  return (flags & NCROX_SEND_DIR) != 0 ? pipe_send(ccx, t, flags, x) : pipe_receive(ccx, t, x);
}

}  // extern "C"
