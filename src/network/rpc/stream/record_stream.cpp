// Record streams: construction, the writing side and the operations that
// are not reads.
//
// Writing: the output buffer starts with the sender's descriptor (first
// write only) and a reserved length word; the open fragment runs from after
// that word to outpos. A record that ends while the buffer has room is
// padded to the alignment and the next record starts in the same buffer; a
// full buffer goes out with its fragment not last and the record continues
// in a new fragment.
#include <string.h>

#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/stream/stream_internal.h"

namespace {

const ncrsops recops = {ncrsrgby, ncrsrpby, ncrsrfls, ncrsrskb,
                        ncrsrgpo, ncrsrspo, ncrsrbuf, ncrsrtrm};

// The size of a length word in this side's representation.
uint32_t word_size(const ncrsrst *st) { return st->srep->b4_size; }

// Stores the open fragment's length in its length word.
void close_fragment(ncrsrst *st, uint32_t len, bool last) {
  ncrf_put4(st->srep, st->lenpos, len | (last ? NCRS_LAST : 0u));
}

// After a write: the buffer starts with the next fragment's length word.
void restart(ncrsctx *s, ncrsrst *st) {
  st->lenpos = st->obuf;
  s->outpos = st->obuf + word_size(st);
}

uint32_t open_length(ncrsctx *s, const ncrsrst *st) {
  return static_cast<uint32_t>(s->outpos - (st->lenpos + word_size(st)));
}

}  // namespace

uint32_t ncrsr_pad(const ncrsrst *st, uint32_t n) {
  if (st->amask == 0) return 0;
  if (st->anpow2 == 0) return (0u - n) & st->amask;
  const uint32_t unit = st->amask + 1;
  return (unit - n % unit) % unit;
}

uint32_t ncrsr_build(ncrogcx *gcx, ncrsctx **out, void *bctx, uint32_t mode, const ncrsbops *bops,
                     uint8_t *ibuf, uint32_t isz, uint8_t *obuf, uint32_t osz, const uint8_t *desc,
                     uint32_t b4_align, uint32_t struct_align) {
  *out = nullptr;
  const ncrfid *native = nullptr;
  if (ncrfglft(gcx, &native) != 0) return NCRS_E_NOMEM;
  auto *b = static_cast<ncrsrblk *>(ncrmalc(gcx->mctx, sizeof(ncrsrblk), NCRM_CLASS_OWN));
  if (b == nullptr) return NCRS_E_NOMEM;
  ncrsctx *s = &b->head;
  ncrsrst *st = &b->st;
  ncrs_init_head(s, gcx, mode, &recops, st, 1);
  st->bctx = bctx;
  st->bops = bops;
  st->srep = native;
  st->ibuf = ibuf;
  st->isz = isz;
  st->iend = ibuf + isz;
  s->inpos = s->inlmt = st->iend;
  st->last = 1;
  st->peer = NCRSR_PEER_UNREAD;
  st->amask = b4_align > struct_align ? b4_align : struct_align;
  st->anpow2 = (st->amask & (st->amask + 1)) != 0 ? 1 : 0;

  // The descriptor, its length byte holding the padded length, zero
  // padding, then the first length word.
  const uint32_t n = desc[0];
  const uint32_t padded = n + ncrsr_pad(st, n);
  const uint32_t word = word_size(st);
  if (n == 0 || padded > 0xFF || static_cast<uint64_t>(padded) + word + st->amask + 1 > osz) {
    ncrmfr(gcx->mctx, b, NCRM_CLASS_OWN);
    return NCRS_E_WRITE;
  }
  memcpy(obuf, desc, n);
  memset(obuf + n, 0, padded - n);
  obuf[0] = static_cast<uint8_t>(padded);
  st->obuf = obuf;
  st->oend = obuf + osz;
  st->lenpos = obuf + padded;
  s->outpos = st->lenpos + word;
  s->outlmt = st->oend;
  *out = s;
  return 0;
}

extern "C" {

uint32_t ncrsrctx(ncrogcx *gcx, ncrsctx **out, void *bctx, uint32_t mode, const ncrsbops *bops,
                  uint8_t *ibuf, uint32_t isz, uint8_t *obuf, uint32_t osz) {
  const ncrfid *native = nullptr;
  const ncrfidn *desc = nullptr;
  if (ncrfglft(gcx, &native) != 0 || ncrfglnf(gcx, &desc) != 0) return NCRS_E_NOMEM;
  return ncrsr_build(gcx, out, bctx, mode, bops, ibuf, isz, obuf, osz, desc->data,
                     native->b4_align, native->struct_align);
}

uint32_t ncrsrwrt(ncrsctx *s, uint32_t last) {
  ncrsrst *st = ncrsr_state(s);
  close_fragment(st, open_length(s, st), last != 0);
  uint32_t total = static_cast<uint32_t>(s->outpos - st->obuf);
  if (uint32_t rc = ncrsr_protect(s, &total)) return rc;
  const int64_t n = st->bops->write(st->bctx, st->obuf, total);
  if (n != static_cast<int64_t>(total)) return n == -1 ? NCRS_E_WOULDBLOCK : NCRS_E_WRITE;
  restart(s, st);
  return 0;
}

uint32_t ncrsrend(ncrsctx *s, uint32_t final) {
  ncrsrst *st = ncrsr_state(s);
  const uint32_t len = open_length(s, st);
  const uint32_t pad = ncrsr_pad(st, len);
  const uint32_t need = (pad != 0 ? pad : st->amask + 1) + word_size(st);
  if (final == 0 && st->spilled == 0 && static_cast<size_t>(s->outlmt - s->outpos) >= need) {
    close_fragment(st, len + pad, true);
    memset(s->outpos, 0, pad);
    s->outpos += pad;
    st->lenpos = s->outpos;
    s->outpos += word_size(st);
    return 0;
  }
  st->spilled = 0;
  return ncrsrwrt(s, 1);
}

}  // extern "C"

uint32_t ncrsrpby(ncrsctx *s, const void *src, uint32_t len) {
  ncrsrst *st = ncrsr_state(s);
  const auto *p = static_cast<const uint8_t *>(src);
  while (len > 0) {
    const uint32_t room = static_cast<uint32_t>(s->outlmt - s->outpos);
    const uint32_t n = room < len ? room : len;
    if (n != 0) memcpy(s->outpos, p, n);
    s->outpos += n;
    p += n;
    len -= n;
    if (len > 0) {
      st->spilled = 1;
      if (uint32_t rc = ncrsrwrt(s, 0)) return rc;
    }
  }
  return 0;
}

uint32_t ncrsrfls(ncrsctx *s) {
  ncrsrst *st = ncrsr_state(s);
  const uint32_t len = open_length(s, st);
  if (len != 0)
    close_fragment(st, len, false);
  else
    s->outpos = st->lenpos;
  uint32_t total = static_cast<uint32_t>(s->outpos - st->obuf);
  if (total != 0) {
    if (uint32_t rc = ncrsr_protect(s, &total)) return rc;
    const int64_t n = st->bops->flush(st->bctx, st->obuf, total);
    if (n != static_cast<int64_t>(total)) return NCRS_E_FLUSH;
  }
  restart(s, st);
  return 0;
}

int64_t ncrsrgpo(ncrsctx *s) {
  ncrsrst *st = ncrsr_state(s);
  if (s->mode == NCRS_READ) return st->bops->position(st->bctx) + (s->inpos - s->inlmt);
  if (s->mode == NCRS_WRITE) return st->bops->position(st->bctx) + (s->outpos - st->obuf);
  return -1;
}

uint32_t ncrsrspo(ncrsctx *s, int64_t pos) {
  ncrsrst *st = ncrsr_state(s);
  if (s->mode != NCRS_READ && s->mode != NCRS_WRITE) return NCRS_E_NOPOS;
  const int64_t offset = pos - st->bops->position(st->bctx);
  if (s->mode == NCRS_READ) {
    // Within the buffered input, not past the window's end.
    const int64_t lo = st->ibuf - s->inlmt;
    if (offset < lo || offset > 0) return NCRS_E_NOTAVAIL;
    s->inpos = s->inlmt + offset;
    return 0;
  }
  const int64_t lo = (st->lenpos + word_size(st)) - st->obuf;
  const int64_t hi = s->outlmt - st->obuf;
  if (offset < lo || offset >= hi) return NCRS_E_NOTAVAIL;
  s->outpos = st->obuf + offset;
  return 0;
}

uint8_t *ncrsrbuf(ncrsctx *s, uint32_t len) {
  if (s->mode == NCRS_WRITE) {
    if (static_cast<size_t>(s->outlmt - s->outpos) < len) return nullptr;
    uint8_t *p = s->outpos;
    s->outpos += len;
    return p;
  }
  if (s->mode != NCRS_READ) return nullptr;
  if (s->inpos == s->inlmt && ncrsr_next_window(s) != 0) return nullptr;
  if (static_cast<size_t>(s->inlmt - s->inpos) < len) return nullptr;
  uint8_t *p = s->inpos;
  s->inpos += len;
  return p;
}

uint32_t ncrsrtrm(ncrsctx **sp) {
  ncrsctx *s = *sp;
  ncrsrst *st = ncrsr_state(s);
  const ncrmctx *m = s->mctx;
  if (st->bops->terminate != nullptr) st->bops->terminate(s, st->ibuf, st->obuf, st->bctx);
  ncrf_free_tables(m, &st->pfid);
  ncrmfr(m, s, NCRM_CLASS_OWN);
  *sp = nullptr;
  return 0;
}
