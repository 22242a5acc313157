// The conversion context that formatters and the interpreter work with: the
// stream, the peer representation in use with the conversion flags it
// yields, a scratch buffer and the interpreter's work tables.
//
// Installing a peer compares it with the native record (peer_cache.cpp).
#include <string.h>

#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/repr/representation.h"

namespace {

void free_tables(ncrfctx *c) {
  const ncrmctx *m = c->mctx;
  ncrmfr(m, c->addrs, NCRM_CLASS_OWN);
  ncrmfr(m, c->sstate, NCRM_CLASS_OWN);
  ncrmfr(m, c->ustate, NCRM_CLASS_OWN);
  ncrmfr(m, c->ssa, NCRM_CLASS_OWN);
  ncrmfr(m, c->frame, NCRM_CLASS_OWN);
  ncrmfr(m, c->buf, NCRM_CLASS_OWN);
  c->addrs = nullptr;
  c->sstate = c->ustate = c->ssa = nullptr;
  c->frame = nullptr;
  c->buf = nullptr;
}

// Allocates a context with its work tables, all zero-filled: null when
// memory runs out (nothing kept).
ncrfctx *make_context(const ncrmctx *m) {
  auto *c = static_cast<ncrfctx *>(ncrmalc(m, sizeof(ncrfctx), NCRM_CLASS_OWN));
  if (c == nullptr) return nullptr;
  c->mctx = m;
  c->addrs = static_cast<ncrfpadr *>(ncrmalc(m, NCRF_ADDRS * sizeof(ncrfpadr), NCRM_CLASS_OWN));
  c->sstate = static_cast<ncrfsst *>(ncrmalc(m, NCRF_SSTATE * sizeof(ncrfsst), NCRM_CLASS_OWN));
  c->ustate = static_cast<ncrfsst *>(ncrmalc(m, NCRF_USTATE * sizeof(ncrfsst), NCRM_CLASS_OWN));
  c->ssa = static_cast<ncrfsst *>(ncrmalc(m, NCRF_SSA * sizeof(ncrfsst), NCRM_CLASS_OWN));
  c->frame = static_cast<ncrfobj *>(ncrmalc(m, NCRF_FRAMES * sizeof(ncrfobj), NCRM_CLASS_OWN));
  c->buf = static_cast<uint8_t *>(ncrmalc(m, NCRF_BUFSIZE, NCRM_CLASS_OWN));
  if (c->addrs == nullptr || c->sstate == nullptr || c->ustate == nullptr || c->ssa == nullptr ||
      c->frame == nullptr || c->buf == nullptr) {
    free_tables(c);
    ncrmfr(m, c, NCRM_CLASS_OWN);
    return nullptr;
  }
  c->asz = NCRF_ADDRS;
  c->sssz = NCRF_SSTATE;
  c->ussz = NCRF_USTATE;
  c->ssaz = NCRF_SSA;
  c->frsz = NCRF_FRAMES;
  return c;
}

// Whether the owner of a context belongs to a service being destroyed.
bool owner_destroyed(const ncrfctx *c) {
  const ncroscx *scx = nullptr;
  if (c->ncroupk == NCRF_OWNER_SERVICE) scx = static_cast<const ncroscx *>(c->ncroup);
  if (c->ncroupk == NCRF_OWNER_CALL && c->ncroup != nullptr)
    scx = static_cast<const ncroccx *>(c->ncroup)->scx;
  return scx != nullptr && (scx->flg & NCROS_DESTROYING) != 0;
}

}  // namespace

extern "C" {

uint32_t ncrfcctx(ncrogcx *gcx, ncrfctx **cx, ncrsctx *channel, ncrfid *peer) {
  if (uint32_t rc = ncrfigbl(gcx)) return rc;
  ncrfctx *c = *cx;
  if (c == nullptr) {
    c = make_context(gcx->mctx);
    if (c == nullptr) return NCRF_E_NOMEM;
    *cx = c;
  } else {
    c->flags = 0;
    c->secf = 0;
    c->smr = 0;
    c->aindx = 0;
  }
  c->npd_global = ncro_netglobal(gcx);
  c->mctx = gcx->mctx;
  c->gcx = gcx;
  c->channel = channel;
  return ncrflctx(c, peer);
}

void ncrf_free_context(ncrfctx **cx) {
  if (cx == nullptr || *cx == nullptr) return;
  ncrfctx *c = *cx;
  const ncrmctx *m = c->mctx;
  free_tables(c);
  ncrmfr(m, c, NCRM_CLASS_OWN);
  *cx = nullptr;
}

uint32_t ncrfctrm(ncrfctx **cx) {
  if (cx == nullptr || *cx == nullptr) return 0;
  if ((*cx)->mctx != nullptr && owner_destroyed(*cx)) ncrf_free_context(cx);
  return 0;
}

}  // extern "C"
