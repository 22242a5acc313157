// Negotiation of a service: one exchange of offers fixes the protocol
// version, the options both sides need (security services, the break
// channel), the flags either side may raise, and which side converts data
// between the two representations. The network security services of the
// connection start before the exchange and connect after it over the record
// stream's own transport; the break channel's addresses are exchanged last.
//
// A feature that fails to start is switched off for the service; only a
// missing common version (or a service that failed before) fails the
// negotiation.
#include <string.h>

#include "network/rpc/core/message_core.h"
#include "network/rpc/stream/stream_internal.h"
#include "network/rpc/wire/wire_format.h"
#include "network/security/common/security_records.h"
#include "network/security/crypto/crypto.h"
#include "network/security/services/services.h"

namespace {

uint32_t send_offer(ncroscx *scx, ncronegb *offer) {
  ncromsg m = {};
  m.typ = NCROM_NEGOTIATE;
  m.tid.rem = NCRO_TID_UNKNOWN;
  m.ptr = offer;
  return ncroxmsg(scx, &m, NCROX_SEND_FLUSH, nullptr);
}

uint32_t receive_offer(ncroscx *scx, ncronegb *offer) {
  ncromsg m = {};
  m.typ = NCROM_NEGOTIATE;
  m.ptr = offer;
  if (uint32_t rc = ncroxmsg(scx, &m, NCROX_RECEIVE, nullptr)) return rc;
  return m.typ == NCROM_NEGOTIATE ? 0 : NCRO_E_NOTTHISCALL;
}

// The responder's answer to an offer: the common version (0 when there is
// none), the options both want and the flags either raised.
void answer(ncronegb *own, const ncronegb &peer) {
  if (peer.vsn.hi <= own->vsn.hi)
    own->vsn.hi = peer.vsn.hi < own->vsn.low ? 0 : peer.vsn.hi;
  else if (peer.vsn.low > own->vsn.hi)
    own->vsn.hi = 0;
  own->and_ &= peer.and_;
  own->or_ |= peer.or_;
}

void drop_security(ncroscx *scx) {
  if (scx->na != nullptr) ncrostrm(scx);
  scx->flg &= ~static_cast<uint32_t>(NCROS_SECURITY);
}

// Whether the security services of the connection checksum or encrypt.
bool security_active(const ncroscx *scx) {
  const nactx *na = scx->na;
  if (na == nullptr || na->inuse_nactx == 0) return false;
  const auto *ck = static_cast<const naecctx *>(na->cksum_nactx);
  const auto *en = static_cast<const naeectx *>(na->encr_nactx);
  return (ck != nullptr && ck->active_naescx != 0) || (en != nullptr && en->active_naescx != 0);
}

// The break-address exchange: each side sends the port and host of its
// break endpoint. Any failure, or a side that cannot take part, leaves the
// service without the channel.
void exchange_break_addresses(ncroscx *scx, bool initiator) {
  ncrogcx *gcx = scx->gcx;
  ncrobrm own = {};
  // A side whose break signals or asynchronous endpoint cannot be set up
  // says so: neither side then keeps the channel.
  if ((scx->flg & NCROS_BREAK_SIGNALS) != 0 && (ncrobrssg(scx) != 0 || ncrobrasi(scx) != 0))
    own.flg |= NCROSBS_CANNOT;
  own.ept = gcx->sbg.ept;
  own.size = gcx->sbg.add.size;
  own.addr = static_cast<char *>(gcx->sbg.add.addr);
  ncrobrm peer = {};
  ncromsg out = {};
  out.typ = NCROM_BREAKADDR;
  out.tid.rem = NCRO_TID_UNKNOWN;
  out.ptr = &own;
  ncromsg in = {};
  in.typ = NCROM_BREAKADDR;
  in.ptr = &peer;
  bool ok;
  if (initiator) {
    ok = ncroxmsg(scx, &out, NCROX_SEND_FLUSH, nullptr) == 0 &&
         ncroxmsg(scx, &in, NCROX_RECEIVE, nullptr) == 0 && in.typ == NCROM_BREAKADDR;
  } else {
    ok = ncroxmsg(scx, &in, NCROX_RECEIVE, nullptr) == 0 && in.typ == NCROM_BREAKADDR &&
         ncroxmsg(scx, &out, NCROX_SEND_FLUSH, nullptr) == 0;
  }
  ok = ok && (own.flg & NCROSBS_CANNOT) == 0 && (peer.flg & NCROSBS_CANNOT) == 0;
  if (ok) {
    ncrobrclr(scx);
    auto *text = static_cast<char *>(ncrmal(gcx->mctx, peer.size + 1u, NCRM_CLASS_OWN));
    ok = text != nullptr && peer.addr != nullptr;
    if (ok) {
      memcpy(text, peer.addr, peer.size);
      text[peer.size] = '\0';
      scx->sbs.ept = peer.ept;
      scx->sbs.des.addr = text;
      scx->sbs.des.size = peer.size;
      ok = ncrobrgad(scx) == 0;
    } else {
      ncrmfr(gcx->mctx, text, NCRM_CLASS_OWN);
    }
  }
  if (!ok) {
    ncrobrclr(scx);
    scx->flg &= ~static_cast<uint32_t>(NCROS_BREAK);
  }
}

// The security services' transfers over the record stream's back-end.
int32_t ncrossnd(void *handle, const void *buf, size_t len) {
  auto *scx = static_cast<ncroscx *>(handle);
  ncrsrst *st = ncrsr_state(scx->ses);
  const int64_t n = st->bops->write(st->bctx, static_cast<const uint8_t *>(buf),
                                    static_cast<uint32_t>(len));
  return n <= 0 ? -1 : static_cast<int32_t>(n);
}

int32_t ncrosrcv(void *handle, void *buf, size_t max) {
  auto *scx = static_cast<ncroscx *>(handle);
  ncrsrst *st = ncrsr_state(scx->ses);
  const int64_t n = st->bops->read(st->bctx, static_cast<uint8_t *>(buf),
                                   static_cast<uint32_t>(max));
  return n <= 0 ? -1 : static_cast<int32_t>(n);
}

}  // namespace

extern "C" {

uint32_t ncroneg(ncroscx *scx, uint32_t role) {
  if (scx == nullptr || scx->ses == nullptr) return NCRO_E_STATE;
  if ((scx->flg & NCROS_NEG_FAILED) != 0) return NCRO_E_NEGOTIATE;
  ncronegb own = {};
  own.vsn = (scx->flg & NCROS_OFFER_VSN) != 0 ? scx->vsn : ncrovsn{NCRO_VSN_HI, NCRO_VSN_LOW};
  uint32_t both = 0;

  // The options this side wants.
  if ((scx->flg & NCROS_SECURITY) != 0) {
    both |= NCRON_SECURITY;
    if (scx->na == nullptr && ncrosini(scx, role == NCRON_INITIATOR ? 1 : 0) != 0) {
      both |= NCRON_NO_SECURITY;
      drop_security(scx);
    }
  }
  if ((scx->flg & NCROS_NO_CONVERT) != 0)
    both |= NCRON_SENDER_CONVERTS | NCRON_CAN_CONVERT;
  else if ((scx->flg & NCROS_CANNOT_CONVERT) == 0)
    both |= NCRON_CAN_CONVERT;
  if ((scx->flg & NCROS_BREAK) != 0) {
    ncrogcx *gcx = scx->gcx;
    if ((gcx->sbg.flg & NCROSBG_OPEN) == 0 && ncrobrini(&gcx->sbg, gcx) != 0) {
      ncrobrtrm(&gcx->sbg);
      scx->flg &= ~static_cast<uint32_t>(NCROS_BREAK);
    }
  }
  if ((scx->flg & NCROS_BREAK) != 0) {
    both |= NCRON_BREAK;
    if ((scx->flg & NCROS_BREAK_SEND_ONLY) != 0) both |= NCRON_BREAK_SEND_ONLY;
  } else {
    both |= NCRON_NO_BREAK;
  }
  own.and_ = static_cast<uint16_t>(scx->and_ | both);
  own.or_ = static_cast<uint16_t>(scx->or_ | both);

  scx->vsn = {0, 0};
  scx->flg &= ~static_cast<uint32_t>(NCROS_HELD);

  // The exchange.
  ncronegb result = {};
  uint32_t step = role;
  for (;;) {
    if (step == NCRON_INITIATOR) {
      if (uint32_t rc = send_offer(scx, &own)) return rc;
      if (uint32_t rc = receive_offer(scx, &result)) return rc;
      scx->flg |= NCROS_INITIATOR;
    } else {
      if (step == NCRON_RENEGOTIATE) {
        ncronegb again = {{NCRON_AGAIN, NCRON_AGAIN}, 0, 0};
        if (uint32_t rc = send_offer(scx, &again)) return rc;
      }
      ncronegb peer = {};
      if (uint32_t rc = receive_offer(scx, &peer)) return rc;
      answer(&own, peer);
      if (uint32_t rc = send_offer(scx, &own)) return rc;
      result = own;
    }
    if ((scx->flg & NCROS_DATAGRAM) != 0) scx->flg |= NCROS_RELOAD_PEER;
    if (result.vsn.hi != NCRON_AGAIN) break;
    step = NCRON_INITIATOR;
  }
  if (result.vsn.hi == 0) {
    scx->flg |= NCROS_NEG_FAILED;
    drop_security(scx);
    return NCRO_E_NEGOTIATE;
  }
  scx->vsn = result.vsn;

  // Security services: connected when both sides want them.
  if ((result.and_ & NCRON_SECURITY) == 0 || (result.or_ & NCRON_NO_SECURITY) != 0)
    drop_security(scx);
  if ((scx->flg & NCROS_SECURITY) != 0 && ncroscon(scx) != 0) drop_security(scx);
  if ((scx->flg & NCROS_SECURITY) != 0 && scx->ses->is_rec != 0 && security_active(scx)) {
    // A full buffer, its checksum and its padding must still fit.
    const uint32_t grow = naedelt(scx->na);
    ncrsctx *s = scx->ses;
    if (static_cast<size_t>(s->outlmt - s->outpos) > grow) s->outlmt -= grow;
  }

  // Who converts.
  if ((result.or_ & NCRON_SENDER_CONVERTS) != 0) {
    if ((scx->flg & NCROS_NO_CONVERT) != 0) {
      if ((result.or_ & NCRON_CAN_CONVERT) == 0) return NCRO_E_NOREP;
      scx->fmt->smr = NCRF_SMR_PEER_CONVERTS;
    } else if ((scx->flg & NCROS_CANNOT_CONVERT) == 0) {
      scx->fmt->smr = NCRF_SMR_SENDER_CONVERTS;
    }
  }

  // The break channel.
  if ((result.and_ & NCRON_BREAK) == 0 || (result.or_ & NCRON_NO_BREAK) != 0 ||
      (result.and_ & NCRON_BREAK_SEND_ONLY) != 0)
    scx->flg &= ~static_cast<uint32_t>(NCROS_BREAK);
  if ((scx->flg & NCROS_BREAK) != 0) {
    if ((scx->flg & NCROS_BREAK_SEND_ONLY) == 0 && (result.or_ & NCRON_BREAK_SEND_ONLY) != 0)
      scx->sbs.flg |= NCROSBS_CANNOT;
    exchange_break_addresses(scx, (scx->flg & NCROS_INITIATOR) != 0);
  }

  scx->flg |= NCROS_NEGOTIATED;
  return 0;
}

int32_t ncrosini(ncroscx *scx, uint32_t initiator) {
  // The global context always has its network global context (ncroini
  // refuses to start without one), through which the security services
  // find their parameters.
  ncrsctx *s = scx->ses;
  if (s == nullptr || s->is_rec == 0) return -1;
  naconinfo local;
  nainfoini(&local);
  naconinfo *info = &local;
  if ((scx->bcx.flg & NCROB_OWN_NAINF) != 0 && scx->bcx.qrm.nainf != nullptr)
    info = scx->bcx.qrm.nainf;
  nactx *na = nullptr;
  if (nainit(initiator != 0 ? NA_ROLE_CLIENT : NA_ROLE_SERVER, 0, scx, ncrossnd, ncrosrcv, info,
             &na) != 0 ||
      na == nullptr) {
    if (na != nullptr) nadisc(&na);
    return -1;
  }
  scx->na = na;
  return 0;
}

int32_t ncroscon(ncroscx *scx) {
  if (scx->na == nullptr) return -1;
  naconinfo info;
  nainfoini(&info);
  // naconnect releases the context itself when it fails.
  if (naconnect(&scx->na, &info) != 0) return -1;
  return scx->na != nullptr ? 0 : -1;
}

int32_t ncrostrm(ncroscx *scx) {
  // The network global context belongs to the caller of ncroini: only the
  // security context is this service's to end.
  if (scx->na != nullptr) nadisc(&scx->na);
  return 0;
}

}  // extern "C"
