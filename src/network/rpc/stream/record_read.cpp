// Record streams: the reading side. The input buffer holds what the last
// transport read delivered; the window is the part of it that belongs to the
// current fragment, and frem counts the fragment's bytes still to come.
// Whenever frem is not 0 the window reaches the end of the buffered data.
//
// Length words and the peer's descriptor are gathered byte by byte across
// transport reads, so that one split by the transport is still read whole;
// every length is checked against what arrived before it is used.
#include <string.h>

#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/stream/stream_internal.h"

namespace {

// Copies n raw bytes from the buffered input after the window, reading more
// when it runs out. The window is left empty after them.
uint32_t gather(ncrsctx *s, uint8_t *dst, uint32_t n) {
  ncrsrst *st = ncrsr_state(s);
  uint8_t *at = s->inlmt;
  for (uint32_t i = 0; i < n; ++i) {
    while (at == st->iend) {
      if (uint32_t rc = ncrsr_fill(s)) return rc;
      at = st->ibuf;
    }
    dst[i] = *at++;
  }
  s->inpos = s->inlmt = at;
  return 0;
}

// Reads the peer's descriptor when it has not been read, and decides how
// its length words are read.
uint32_t read_peer(ncrsctx *s) {
  ncrsrst *st = ncrsr_state(s);
  if (st->peer != NCRSR_PEER_UNREAD) return 0;
  if (uint32_t rc = ncrsrgfi(s)) return rc;
  const ncrfid *native = st->srep;
  const ncrfid *peer = &st->pfid;
  bool same = ncrf_same_fields(native, peer) != 0 || peer->b4_size == native->b4_size;
  if (same)
    for (int i = 0; i < 4; ++i) same = same && peer->b4_order[i] == native->b4_order[i];
  if (same) {
    st->peer = NCRSR_PEER_NATIVE;
    return 0;
  }
  if (!ncrf_b4_usable(peer)) return NCRS_E_PASTEND;
  st->peer = NCRSR_PEER_CONVERT;
  return 0;
}

// The next part of the current fragment, from a new transport read.
uint32_t refill_window(ncrsctx *s) {
  ncrsrst *st = ncrsr_state(s);
  if (uint32_t rc = ncrsr_fill(s)) return rc;
  const uint32_t avail = static_cast<uint32_t>(st->iend - st->ibuf);
  const uint32_t take = avail < st->frem ? avail : st->frem;
  s->inpos = st->ibuf;
  s->inlmt = st->ibuf + take;
  st->frem -= take;
  return 0;
}

// Takes len bytes of the record (copying them when dst is not null),
// crossing fragments but never the record's end.
uint32_t take(ncrsctx *s, uint8_t *dst, uint32_t len) {
  ncrsrst *st = ncrsr_state(s);
  while (len > 0) {
    const uint32_t avail = static_cast<uint32_t>(s->inlmt - s->inpos);
    if (avail > 0) {
      const uint32_t n = avail < len ? avail : len;
      if (dst != nullptr) {
        memcpy(dst, s->inpos, n);
        dst += n;
      }
      s->inpos += n;
      len -= n;
      continue;
    }
    if (st->frem > 0) {
      if (uint32_t rc = refill_window(s)) return rc;
      continue;
    }
    if (st->last != 0) return NCRS_E_PASTEND;
    if (uint32_t rc = ncrsrghd(s)) return rc;
  }
  return 0;
}

// Drops the rest of the current record, up to and including its last
// fragment.
uint32_t skip_record(ncrsctx *s) {
  ncrsrst *st = ncrsr_state(s);
  for (;;) {
    s->inpos = s->inlmt;
    while (st->frem > 0) {
      if (uint32_t rc = refill_window(s)) return rc;
      s->inpos = s->inlmt;
    }
    if (st->last != 0) return 0;
    if (uint32_t rc = ncrsrghd(s)) return rc;
  }
}

}  // namespace

uint32_t ncrsr_fill(ncrsctx *s) {
  ncrsrst *st = ncrsr_state(s);
  const int64_t n = st->bops->read(st->bctx, st->ibuf, st->isz);
  if (n == -1) return NCRS_E_WOULDBLOCK;
  if (n <= 0 || n > static_cast<int64_t>(st->isz)) return NCRS_E_EOF;
  uint32_t len = static_cast<uint32_t>(n);
  s->inpos = s->inlmt = st->iend = st->ibuf;
  if (uint32_t rc = ncrsr_unprotect(s, st->ibuf, &len)) return rc;
  st->iend = st->ibuf + len;
  return 0;
}

uint32_t ncrsr_next_window(ncrsctx *s) {
  ncrsrst *st = ncrsr_state(s);
  if (st->frem > 0) return refill_window(s);
  if (st->last != 0) return NCRS_E_PASTEND;
  return ncrsrghd(s);
}

uint32_t ncrsrgby(ncrsctx *s, void *dst, uint32_t len) {
  return take(s, static_cast<uint8_t *>(dst), len);
}

uint32_t ncrsrskb(ncrsctx *s, uint32_t len) { return take(s, nullptr, len); }

extern "C" {

uint32_t ncrsrgfi(ncrsctx *s) {
  ncrsrst *st = ncrsr_state(s);
  uint8_t desc[256];
  if (uint32_t rc = gather(s, desc, 1)) return rc;
  const uint32_t n = desc[0];
  if (n > 1)
    if (uint32_t rc = gather(s, desc + 1, n - 1)) return rc;
  return ncrfgnid(s->ncrogbl, desc, n > 1 ? n : 1, &st->pfid, nullptr, nullptr);
}

uint32_t ncrsrghd(ncrsctx *s) {
  ncrsrst *st = ncrsr_state(s);
  if (uint32_t rc = read_peer(s)) return rc;
  const ncrfid *rep = st->peer == NCRSR_PEER_NATIVE ? st->srep : &st->pfid;
  uint8_t word[16];
  if (uint32_t rc = gather(s, word, rep->b4_size)) {
    if (rc == NCRS_E_WOULDBLOCK) {
      st->last = 1;
      st->frem = 0;
      s->inpos = s->inlmt;
    }
    return rc;
  }
  const uint32_t v = ncrf_get4(rep, word);
  const uint32_t len = v & ~NCRS_LAST;
  st->last = (v & NCRS_LAST) != 0 ? 1 : 0;
  const uint32_t avail = static_cast<uint32_t>(st->iend - s->inlmt);
  const uint32_t n = avail < len ? avail : len;
  s->inpos = s->inlmt;
  s->inlmt += n;
  st->frem = len - n;
  return 0;
}

uint32_t ncrsrnxt(ncrsctx *s) {
  ncrsrst *st = ncrsr_state(s);
  s->inpos = s->inlmt;
  if (uint32_t rc = read_peer(s)) return rc;
  if (uint32_t rc = skip_record(s)) return rc;
  st->last = 0;
  return 0;
}

ncrfid *ncrsrfid(ncrsctx *s) { return &ncrsr_state(s)->pfid; }

int32_t ncrsrdat(ncrsctx *s) {
  ncrsrst *st = ncrsr_state(s);
  if (skip_record(s) != 0) return 0;
  return st->iend > s->inlmt ? 1 : 0;
}

}  // extern "C"
