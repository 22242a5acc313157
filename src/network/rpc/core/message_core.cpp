// The message core: moving one message into or out of a service's stream,
// switching the stream between writing and reading, and finding the call a
// received message belongs to (holding it for that call when it arrives out
// of turn).
//
// A message is one record on a record stream and one entry of a datagram;
// its header is read in the form that matches the type expected: the
// 6-byte form for negotiation and on datagram bindings, the record form
// otherwise. Bodies read into memory the layer allocates go on the
// service's allocation stack, freed when its last call ends.
#include "network/rpc/core/message_core.h"

#include <string.h>

#include "network/rpc/stream/stream_internal.h"
#include "network/rpc/wire/wire_format.h"

namespace {

bool is_datagram(const ncroscx *scx) { return (scx->flg & NCROS_DATAGRAM) != 0; }

ncrfctx *context_of(ncroscx *scx, ncrodcx *dcx) {
  return dcx != nullptr && dcx->fmt != nullptr ? dcx->fmt : scx->fmt;
}

bool short_header(const ncroscx *scx, const ncromsg *msg) {
  return msg->typ == NCROM_NEGOTIATE || is_datagram(scx);
}

// The peer representation of the unit just positioned at: the datagram's
// trailing descriptor, the record stream's leading one, or, for a memory
// stream, this side's own.
uint32_t load_peer(ncroscx *scx, ncrodcx *dcx, ncrfctx *cx) {
  ncrsctx *s = scx->ses;
  ncrfid *peer = nullptr;
  if (s->is_rec != 0) {
    peer = ncrsrfid(s);
  } else if (is_datagram(scx)) {
    peer = ncroxdrfid(scx, dcx != nullptr ? dcx : &scx->dcx);
    if (peer == nullptr) return NCRF_E_BADREP;
  } else {
    peer = const_cast<ncrfid *>(ncrf_native_record(cx->npd_global));
    if (peer == nullptr) return NCRF_E_NOMEM;
  }
  return ncrflctx(cx, peer);
}

uint32_t send(ncroscx *scx, ncromsg *msg, uint32_t mode, ncrodcx *dcx) {
  ncrsctx *s = scx->ses;
  if (s->mode != NCRS_READ && s->mode != NCRS_FRESH && s->mode != NCRS_WRITE)
    return NCRO_E_STREAMMODE;
  if (s->mode != NCRS_WRITE) {
    s->mode = NCRS_WRITE;
  } else if (s->is_rec != 0) {
    // Every message starts a record.
    if (uint32_t rc = ncrsrend(s, 0)) return rc;
  }
  if (uint32_t rc = ncroxhdr(context_of(scx, dcx), msg, short_header(scx, msg), &scx->stk))
    return rc;
  if ((msg->flg & NCROMF_END_NOW) != 0) {
    // The receiver answers at once with an end message.
    if (uint32_t rc = ncroxfls(scx, dcx)) return rc;
    ncromsg end = {};
    end.typ = NCROM_END;
    if (uint32_t rc = ncroxmsg(scx, &end, NCROX_RECEIVE, dcx)) return rc;
    if (end.typ != NCROM_END) return NCRO_E_NOTTHISCALL;
    return 0;
  }
  return mode == NCROX_SEND_FLUSH ? ncroxfls(scx, dcx) : 0;
}

uint32_t receive(ncroscx *scx, ncromsg *msg, ncrodcx *dcx) {
  ncrsctx *s = scx->ses;
  const bool new_unit = (scx->flg & NCROS_RELOAD_PEER) != 0;
  scx->flg &= ~static_cast<uint32_t>(NCROS_RELOAD_PEER);
  if (s->mode != NCRS_READ && s->mode != NCRS_FRESH && s->mode != NCRS_WRITE)
    return NCRO_E_STREAMMODE;
  if (s->mode == NCRS_WRITE) {
    uint32_t rc = 0;
    if (is_datagram(scx))
      rc = ncroxfls(scx, dcx);
    else if (s->is_rec != 0)
      rc = ncrsrend(s, 1);
    else
      rc = s->operations->flush(s);
    if (rc != 0) return rc;
  }
  s->mode = NCRS_READ;
  if (s->is_rec != 0) {
    if (uint32_t rc = ncrsrnxt(s)) return rc;
  } else if (is_datagram(scx) && new_unit) {
    ncrodcx *d = dcx != nullptr ? dcx : &scx->dcx;
    if (uint32_t rc = ncrsdrnt(s, d->tap)) return rc;
  }
  ncrfctx *cx = context_of(scx, dcx);
  if (cx->remote == nullptr || (new_unit && (scx->flg & NCROS_KEEP_PEER) == 0))
    if (uint32_t rc = load_peer(scx, dcx, cx)) return rc;
  if ((scx->flg & NCROS_CONVERT_ALL) != 0) cx->flags = NCRF_CV_ALL;
  if (uint32_t rc = ncroxhdr(cx, msg, short_header(scx, msg), &scx->stk)) return rc;
  if ((msg->flg & NCROMF_END_NOW) != 0) {
    ncromsg end = {};
    end.typ = NCROM_END;
    end.tid.loc = msg->tid.rem;
    end.tid.rem = msg->tid.loc;
    return ncroxmsg(scx, &end, NCROX_SEND_FLUSH, dcx);
  }
  return 0;
}

}  // namespace

extern "C" {

uint32_t ncroxmsg(ncroscx *scx, ncromsg *msg, uint32_t mode, ncrodcx *dcx) {
  if (scx == nullptr || scx->ses == nullptr || msg == nullptr) return NCRO_E_STATE;
  if (mode == NCROX_RECEIVE) return receive(scx, msg, dcx);
  if (mode != NCROX_SEND && mode != NCROX_SEND_FLUSH) return NCRO_E_STATE;
  return send(scx, msg, mode, dcx);
}

uint32_t ncroxdfls(ncroscx *scx, ncrodcx *dcx) {
  ncrsctx *s = scx->ses;
  ncrfctx *cx = dcx->fmt != nullptr ? dcx->fmt : scx->fmt;
  ncromsg end = {};
  end.typ = NCROM_DGEND;
  if (uint32_t rc = ncroxhdr(cx, &end, 1, nullptr)) return rc;
  return ncrsdsto(s, dcx->tap);
}

uint32_t ncroxfls(ncroscx *scx, ncrodcx *dcx) {
  ncrsctx *s = scx->ses;
  if (s == nullptr || s->mode != NCRS_WRITE) return 0;
  uint32_t rc = 0;
  if (s->is_rec != 0) {
    rc = ncrsrend(s, 0);
    if (rc == 0) rc = s->operations->flush(s);
  } else if (is_datagram(scx)) {
    rc = ncroxdfls(scx, dcx != nullptr ? dcx : &scx->dcx);
  } else {
    rc = s->operations->flush(s);
  }
  if (rc != 0) return rc;
  s->mode = NCRS_READ;
  return 0;
}

ncrfid *ncroxdrfid(ncroscx *scx, ncrodcx *dcx) {
  ncrsctx *s = scx->ses;
  if (s == nullptr || s->is_rec != 0 || dcx == nullptr || dcx->fid == nullptr) return nullptr;
  const ncrsdst *st = &reinterpret_cast<ncrsdblk *>(s)->st;
  // The descriptor lies between the end of the messages and the length
  // byte that closes the datagram.
  if (st->iend == nullptr || s->inlmt == nullptr || st->iend <= s->inlmt) return nullptr;
  const uint32_t avail = static_cast<uint32_t>(st->iend - s->inlmt) - 1;
  if (ncrfgnid(scx->gcx, s->inlmt, avail, dcx->fid, nullptr, nullptr) != 0) return nullptr;
  return dcx->fid;
}

}  // extern "C"
