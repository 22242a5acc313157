// Call contexts: reserved for a call in progress, ended and reused; freed
// with their service. A call of a stream service gets a conversion context
// of its own; a call of a datagram service (unless the service keeps the
// first peer) gets its own peer record and peer address as well.
#include <string.h>

#include "network/rpc/core/message_core.h"
#include "network/rpc/ops/operation_layer.h"

namespace {

// Slots may be null (not allocated yet) or hold an ended call kept for reuse; neither counts as in
// use.
bool any_in_use(const ncroscx *scx) {
  for (uint32_t i = 0; i < scx->ncc; ++i)
    if (scx->cct[i] != nullptr && (scx->cct[i]->flg & NCROCC_IN_USE) != 0) return true;
  return false;
}

// The once-per-service step: a listening binding takes no calls; a service
// not negotiated yet negotiates now.
uint32_t make_ready(ncroscx *scx, uint32_t client) {
  if ((scx->flg & NCROS_READY) != 0) return 0;
  if ((scx->bcx.flg & NCROB_LISTEN) != 0) return NCRO_E_STATE;
  scx->bcx.flg &= ~static_cast<uint32_t>(NCROB_PARTIAL);
  if ((scx->flg & NCROS_NEGOTIATED) == 0) {
    // The callback runs after negotiation for an initiator but before it for a responder. Both
    // pass 1.
    if (client != 0) {
      if (uint32_t rc = ncroneg(scx, NCRON_INITIATOR)) return rc;
      if (scx->nbl != nullptr) scx->nbl(scx, 1);
    } else {
      if (scx->nbl != nullptr) scx->nbl(scx, 1);
      if (uint32_t rc = ncroneg(scx, NCRON_RESPONDER)) return rc;
    }
  }
  // Set only once negotiation has succeeded or was not needed; an error returns above, so the next
  // reservation enters this step again.
  scx->flg |= NCROS_READY;
  return 0;
}

}  // namespace

extern "C" {

int ncro_push_alloc(ncrolifo *stk, void *mem, uint16_t cls) {
  // On 0 nothing was recorded, so the block will not be freed by ncro_free_allocs.
  if (stk == nullptr || stk->top >= stk->bot) return 0;
  stk->stk[stk->top].stk = mem;
  stk->stk[stk->top].cls = cls;
  ++stk->top;
  return 1;
}

void ncro_free_allocs(ncrogcx *gcx, ncrolifo *stk) {
  while (stk->top > 0) {
    --stk->top;
    ncrmfr(gcx->mctx, stk->stk[stk->top].stk, stk->stk[stk->top].cls);
    stk->stk[stk->top].stk = nullptr;
  }
}

uint32_t ncroccc(ncroscx *scx, uint32_t client, ncroccx **out) {
  if (scx == nullptr) return NCRO_E_NOTAVAIL;
  if (uint32_t rc = make_ready(scx, client)) return rc;
  if (out == nullptr) return 0;
  *out = nullptr;
  ncrogcx *gcx = scx->gcx;
  const ncrmctx *m = gcx->mctx;

  uint32_t slot = 0;
  // Takes the first slot that is empty or holds an ended call. With slots 0 and 1 in use and slot
  // 2 null, the scan stops at 2 and a block is allocated there.
  while (slot < scx->ncc && scx->cct[slot] != nullptr &&
         (scx->cct[slot]->flg & NCROCC_IN_USE) != 0)
    ++slot;
  if (slot == scx->ncc) return NCRO_E_NOSLOT;
  const bool own_peer = (scx->flg & NCROS_DATAGRAM) != 0 && (scx->flg & NCROS_KEEP_PEER) == 0;
  if (scx->cct[slot] == nullptr) {
    static_assert(sizeof(ncroccx) % alignof(ncrfid) == 0, "the peer record follows the call");
    const size_t size = sizeof(ncroccx) + (own_peer ? sizeof(ncrfid) + scx->dcx.tsz : 0);
    scx->cct[slot] = static_cast<ncroccx *>(ncrmalc(m, size, NCRM_CLASS_OWN));
    if (scx->cct[slot] == nullptr) return NCRO_E_NOMEM;
  }
  ncroccx *c = scx->cct[slot];

  // A reused block still holds the last call's state. dcx.fmt is left alone on purpose, as
  // ncrfcctx below receives its address and a kept context can serve again.
  c->flg = 0;
  c->mflg = 0;
  c->sta = 0;
  c->pid.uid = nullptr;
  c->pid.dfd.addr = nullptr;
  c->dcx.flg = 0;
  // Frees the previous call's control block. A new block must come zeroed from ncrmalc, because
  // tcb is read here before it is set.
  ncrmfr(m, c->tcb, NCRM_CLASS_OWN);
  c->tcb = nullptr;
  c->pd = scx->pd;
  c->gcx = gcx;
  c->scx = scx;
  c->tid.loc = static_cast<uint16_t>(slot);
  c->tid.rem = NCRO_TID_UNKNOWN;
  c->vsn = scx->vsn;
  if (own_peer) {
    auto *peer = reinterpret_cast<ncrfid *>(c + 1);
    memset(peer, 0, sizeof *peer);
    auto *tap = reinterpret_cast<uint8_t *>(peer + 1);
    memcpy(tap, scx->dcx.tap, scx->dcx.tsz);
    c->dcx.fid = peer;
    c->dcx.tap = tap;
    c->dcx.tsz = scx->dcx.tsz;
    const uint32_t rc = ncrfcctx(gcx, &c->dcx.fmt, scx->ses, peer);
    // The owner is recorded before rc is checked, since a context may exist even when the call
    // failed.
    if (c->dcx.fmt != nullptr) {
      c->dcx.fmt->ncroup = c;
      c->dcx.fmt->ncroupk = NCRF_OWNER_CALL;
    }
    if (rc != 0) return rc;
    c->flg |= NCROCC_OWN_DGRAM;
  } else if ((scx->flg & NCROS_STREAM) != 0) {
    const uint32_t rc = ncrfcctx(gcx, &c->dcx.fmt, scx->ses, nullptr);
    if (c->dcx.fmt != nullptr) {
      c->dcx.fmt->ncroup = c;
      c->dcx.fmt->ncroupk = NCRF_OWNER_CALL;
    }
    if (rc != 0) return rc;
    c->flg |= NCROCC_OWN_FMT;
    c->dcx.flg = 0x1;
  }
  // Marked in use last: after an error above the slot stays free, and its block is picked up by a
  // later reservation.
  c->flg |= (client != 0 ? NCROCC_CLIENT : 0) | NCROCC_IN_USE;
  *out = c;
  return 0;
}

// Ends a call. Normally the block stays in its slot for ncroccc to reuse; when ncrodsc has set
// NCROS_DESTROYING, the block is freed too.
uint32_t ncrodcc(ncroccx *ccx) {
  if (ccx == nullptr) return 0;
  ncroscx *scx = ccx->scx;
  ncrogcx *gcx = scx->gcx;
  const ncrmctx *m = gcx->mctx;
  if ((ccx->flg & NCROCC_IN_USE) != 0)
    ncroxfls(scx, (ccx->flg & NCROCC_OWN_DGRAM) != 0 ? &ccx->dcx : nullptr);
  if ((ccx->flg & NCROCC_OWN_DGRAM) != 0) ncrf_free_tables(m, ccx->dcx.fid);
  if ((ccx->flg & (NCROCC_OWN_DGRAM | NCROCC_OWN_FMT)) != 0) ncrfctrm(&ccx->dcx.fmt);
  // The service must not keep pointing at an ended call as its last sender or receiver.
  if (scx->lmc[0] == ccx) scx->lmc[0] = nullptr;
  if (scx->lmc[1] == ccx) scx->lmc[1] = nullptr;
  ccx->flg &= ~static_cast<uint16_t>(NCROCC_IN_USE);
  if ((scx->flg & NCROS_DESTROYING) != 0) {
    ncrmfr(m, ccx->tcb, NCRM_CLASS_OWN);
    ccx->tcb = nullptr;
    // A conversion context kept for reuse goes with the call.
    ncrf_free_context(&ccx->dcx.fmt);
    const uint16_t slot = ccx->tid.loc;
    // The slot is cleared before the block is freed, because any_in_use below reads every slot
    // that is not null.
    if (slot < scx->ncc && scx->cct[slot] == ccx) scx->cct[slot] = nullptr;
    ncrmfr(m, ccx, NCRM_CLASS_OWN);
  }
  // The stack is shared by all calls of the service, so with two calls in use, ending the first
  // frees nothing and ending the second empties it.
  if (!any_in_use(scx)) ncro_free_allocs(gcx, &scx->stk);
  return 0;
}

}  // extern "C"
