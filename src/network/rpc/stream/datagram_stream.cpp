// Datagram streams: everything happens inside the buffer of the current
// direction, as one datagram holds one unit. A datagram carries the
// buffered messages, then this side's descriptor, then one byte repeating
// the descriptor's length.
#include <string.h>

#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/stream/stream_internal.h"

namespace {

ncrsdst *state(ncrsctx *s) { return static_cast<ncrsdst *>(s->private_); }

uint32_t ncrsdgby(ncrsctx *, void *, uint32_t) { return NCRS_E_NOTAVAIL; }
uint32_t ncrsdpby(ncrsctx *, const void *, uint32_t) { return NCRS_E_NOTAVAIL; }
uint32_t ncrsdfls(ncrsctx *) { return NCRS_E_DGFLUSH; }
uint32_t ncrsdskb(ncrsctx *, uint32_t) { return NCRS_E_NOTAVAIL; }

int64_t ncrsdgpo(ncrsctx *s) {
  ncrsdst *st = state(s);
  if (s->mode == NCRS_READ) return s->inpos - st->ibuf;
  if (s->mode == NCRS_WRITE) return s->outpos - st->obuf;
  return -1;
}

uint32_t ncrsdspo(ncrsctx *s, int64_t pos) {
  ncrsdst *st = state(s);
  if (s->mode == NCRS_READ) {
    if (pos < 0 || pos > st->iend - st->ibuf) return NCRS_E_NOTAVAIL;
    s->inpos = st->ibuf + pos;
    return 0;
  }
  if (s->mode == NCRS_WRITE) {
    if (pos < 0 || pos > static_cast<int64_t>(st->osz)) return NCRS_E_NOTAVAIL;
    s->outpos = st->obuf + pos;
    return 0;
  }
  return NCRS_E_NOPOS;
}

// Replaces the buffer of the current direction (both for a fresh stream)
// with a zero-filled one of len + NCRS_DGTAIL bytes whose window is len
// bytes.
uint8_t *ncrsdbuf(ncrsctx *s, uint32_t len) {
  ncrsdst *st = state(s);
  const ncrmctx *m = s->mctx;
  const bool in = s->mode == NCRS_READ || s->mode == NCRS_FRESH;
  const bool out = s->mode == NCRS_WRITE || s->mode == NCRS_FRESH;
  if (!in && !out) return nullptr;
  const size_t size = static_cast<size_t>(len) + NCRS_DGTAIL;
  uint8_t *ib = in ? static_cast<uint8_t *>(ncrmalc(m, size, NCRM_CLASS_OWN)) : nullptr;
  uint8_t *ob = out ? static_cast<uint8_t *>(ncrmalc(m, size, NCRM_CLASS_OWN)) : nullptr;
  if ((in && ib == nullptr) || (out && ob == nullptr)) {
    ncrmfr(m, ib, NCRM_CLASS_OWN);
    ncrmfr(m, ob, NCRM_CLASS_OWN);
    return nullptr;
  }
  if (in) {
    ncrmfr(m, st->ibuf, NCRM_CLASS_OWN);
    st->ibuf = ib;
    st->isz = static_cast<uint32_t>(size);
    st->iend = ib + len;
    s->inpos = ib;
    s->inlmt = ib + len;
  }
  if (out) {
    ncrmfr(m, st->obuf, NCRM_CLASS_OWN);
    st->obuf = ob;
    st->osz = len;
    s->outpos = ob;
    s->outlmt = ob + len;
  }
  return out ? ob : ib;
}

uint32_t ncrsdtrm(ncrsctx **sp) {
  ncrsctx *s = *sp;
  ncrsdst *st = state(s);
  const ncrmctx *m = s->mctx;
  ncrmfr(m, st->ibuf, NCRM_CLASS_OWN);
  ncrmfr(m, st->obuf, NCRM_CLASS_OWN);
  ncrmfr(m, s, NCRM_CLASS_OWN);
  *sp = nullptr;
  return 0;
}

const ncrsops dgops = {ncrsdgby, ncrsdpby, ncrsdfls, ncrsdskb,
                       ncrsdgpo, ncrsdspo, ncrsdbuf, ncrsdtrm};

}  // namespace

extern "C" {

uint32_t ncrsdctx(ncrogcx *gcx, ncrsctx **out, void *bctx, uint32_t mode, const ncrsdops *dops,
                  uint8_t *ibuf, uint32_t isz, uint8_t *obuf, uint32_t osz) {
  *out = nullptr;
  auto *b = static_cast<ncrsdblk *>(ncrmalc(gcx->mctx, sizeof(ncrsdblk), NCRM_CLASS_OWN));
  if (b == nullptr) return NCRS_E_NOMEM;
  ncrsctx *s = &b->head;
  ncrsdst *st = &b->st;
  ncrs_init_head(s, gcx, mode, &dgops, st, 0);
  st->bctx = bctx;
  st->dops = dops;
  st->ibuf = ibuf;
  st->isz = isz;
  st->iend = ibuf;
  s->inpos = s->inlmt = ibuf;
  st->obuf = obuf;
  st->osz = osz;
  s->outpos = obuf;
  s->outlmt = obuf + osz;
  *out = s;
  return 0;
}

uint32_t ncrsdsto(ncrsctx *s, const void *peer) {
  ncrsdst *st = state(s);
  if (s->outpos == st->obuf) return 0;
  const ncrfidn *desc = nullptr;
  if (ncrfglnf(s->ncrogbl, &desc) != 0) return NCRS_E_NOMEM;
  const uint32_t n = desc->data[0];
  // The window ends NCRS_DGTAIL bytes before the buffer's end, which holds
  // the descriptor and its length byte.
  if (n + 1 > NCRS_DGTAIL) return NCRS_E_WRITE;
  memcpy(s->outpos, desc->data, n);
  s->outpos[n] = static_cast<uint8_t>(n);
  const uint32_t len = static_cast<uint32_t>(s->outpos - st->obuf) + n + 1;
  if (uint32_t rc = st->dops->sendto(st->bctx, st->obuf, len, peer)) return rc;
  s->outpos = st->obuf;
  return 0;
}

uint32_t ncrsdrnt(ncrsctx *s, void *peer) {
  ncrsdst *st = state(s);
  uint32_t len = st->isz;
  s->inpos = s->inlmt = st->iend = st->ibuf;
  if (uint32_t rc = st->dops->recvfrom(st->bctx, st->ibuf, &len, peer)) return rc;
  if (len == 0 || len > st->isz) return NCRS_E_RECVFROM;
  // The last byte is the descriptor's length; the descriptor ends before it.
  const uint32_t n = st->ibuf[len - 1];
  if (n + 1 > len) return NCRF_E_BADREP;
  st->iend = st->ibuf + len;
  s->inlmt = st->ibuf + (len - n - 1);
  return 0;
}

uint32_t ncrsdgfs(ncrsctx *s) {
  if (s->is_rec != 0) return 0;
  ncrsdst *st = state(s);
  return s->mode == NCRS_READ ? st->isz : st->osz;
}

}  // extern "C"
