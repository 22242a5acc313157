// Memory streams over a memory descriptor's buffers: the window is the
// whole buffer of each direction, so reading or writing beyond it is the
// end of the input or a full output.
#include <string.h>

#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/stream/stream_internal.h"

namespace {

ncrsmem *mem_of(ncrsctx *s) { return static_cast<ncrsmem *>(s->private_); }

uint32_t ncrsmgby(ncrsctx *s, void *dst, uint32_t len) {
  // The length is checked before anything moves, so a refused read copies nothing and leaves the
  // position where it was.
  if (static_cast<size_t>(s->inlmt - s->inpos) < len) return NCRS_E_EOF;
  // memcpy must not be given a null pointer even for zero bytes, and a direction with no buffer
  // may have one.
  if (len != 0) memcpy(dst, s->inpos, len);
  s->inpos += len;
  return 0;
}

uint32_t ncrsmpby(ncrsctx *s, const void *src, uint32_t len) {
  if (static_cast<size_t>(s->outlmt - s->outpos) < len) return NCRS_E_WRITE;
  if (len != 0) memcpy(s->outpos, src, len);
  s->outpos += len;
  return 0;
}

// Written bytes already sit in the descriptor's output buffer, so there is nothing to push out.
uint32_t ncrsmfls(ncrsctx *) { return 0; }

uint32_t ncrsmskb(ncrsctx *, uint32_t) { return NCRS_E_NOTAVAIL; }

int64_t ncrsmgpo(ncrsctx *s) {
  ncrsmem *m = mem_of(s);
  if (s->mode == NCRS_READ) return s->inpos - m->ibuf;
  if (s->mode == NCRS_WRITE) return s->outpos - m->obuf;
  return -1;
}

uint32_t ncrsmspo(ncrsctx *s, int64_t pos) {
  ncrsmem *m = mem_of(s);
  if (s->mode == NCRS_READ) {
    // The end itself is a valid position: with ilen 10, 0 to 10 are accepted and 11 is refused; at
    // 10 a one-byte read gives NCRS_E_EOF.
    if (pos < 0 || pos > static_cast<int64_t>(m->ilen)) return NCRS_E_NOTAVAIL;
    s->inpos = m->ibuf + pos;
    return 0;
  }
  if (s->mode == NCRS_WRITE) {
    if (pos < 0 || pos > static_cast<int64_t>(m->olen)) return NCRS_E_NOTAVAIL;
    s->outpos = m->obuf + pos;
    return 0;
  }
  return NCRS_E_NOPOS;
}

// Hands out len bytes of the buffer itself and steps past them, so the caller works in place
// without a copy; null, with the position unchanged, when fewer remain.
uint8_t *ncrsmgdb(ncrsctx *s, uint32_t len) {
  if (s->mode == NCRS_READ) {
    if (static_cast<size_t>(s->inlmt - s->inpos) < len) return nullptr;
    uint8_t *p = s->inpos;
    s->inpos += len;
    return p;
  }
  if (s->mode == NCRS_WRITE) {
    if (static_cast<size_t>(s->outlmt - s->outpos) < len) return nullptr;
    uint8_t *p = s->outpos;
    s->outpos += len;
    return p;
  }
  return nullptr;
}

uint32_t ncrsmtrm(ncrsctx **sp) {
  ncrsctx *s = *sp;
  // Frees the whole block through its head, which must therefore stay the first member of
  // ncrsmblk. The descriptor and its buffers are left alone.
  ncrmfr(s->mctx, s, NCRM_CLASS_OWN);
  *sp = nullptr;
  return 0;
}

const ncrsops memops = {ncrsmgby, ncrsmpby, ncrsmfls, ncrsmskb,
                        ncrsmgpo, ncrsmspo, ncrsmgdb, ncrsmtrm};

}  // namespace

extern "C" {

uint32_t ncrsmctx(ncrogcx *gcx, ncrsctx **sp, ncrsmem *mem, uint32_t mode) {
  if (mem == nullptr) return NCRS_E_NOTAVAIL;
  // *sp must be null or an existing memory stream, which is then reused and rewound.
  ncrsctx *s = *sp;
  if (s == nullptr) {
    auto *b = static_cast<ncrsmblk *>(ncrmalc(gcx->mctx, sizeof(ncrsmblk), NCRM_CLASS_OWN));
    if (b == nullptr) return NCRS_E_NOMEM;
    s = &b->head;
    *sp = s;
  }
  ncrs_init_head(s, gcx, mode, &memops, mem, 0);
  // The window is copied from the descriptor here, so changing the descriptor later requires
  // another call to this function.
  s->inpos = mem->ibuf;
  s->inlmt = mem->ibuf + mem->ilen;
  s->outpos = mem->obuf;
  s->outlmt = mem->obuf + mem->olen;
  return 0;
}

uint32_t ncrsmcmem(ncrogcx *gcx, ncrsmem **mem, uint8_t *ibuf, uint32_t ilen, uint8_t *obuf,
                   uint32_t olen) {
  if (*mem == nullptr) {
    *mem = static_cast<ncrsmem *>(ncrmalc(gcx->mctx, sizeof(ncrsmem), NCRM_CLASS_OWN));
    if (*mem == nullptr) return NCRS_E_NOMEM;
  }
  // Only the pointers are recorded, so the buffers must outlive the descriptor's use.
  ncrsmem *m = *mem;
  m->gcx = gcx;
  m->ibuf = ibuf;
  m->ilen = ilen;
  m->obuf = obuf;
  m->olen = olen;
  return 0;
}

uint32_t ncrsmtmem(ncrsmem **mem) {
  if (mem == nullptr || *mem == nullptr) return 0;
  ncrmfr((*mem)->gcx->mctx, *mem, NCRM_CLASS_OWN);
  *mem = nullptr;
  return 0;
}

}  // extern "C"
