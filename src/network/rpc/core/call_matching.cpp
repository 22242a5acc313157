// Receiving the next message for a call: the message core reads (or takes
// the header held for later), answers what needs no caller (renegotiation,
// pings, ends of datagrams), and matches the rest to a call by its call
// ids. A message that belongs to another call is held in the service so
// that the call it belongs to finds it on its next receive.
#include <string.h>

#include "network/rpc/core/message_core.h"
#include "network/rpc/wire/wire_format.h"

namespace {

enum : uint32_t { MATCHED = 0 };

bool is_datagram(const ncroscx *scx) { return (scx->flg & NCROS_DATAGRAM) != 0; }

// Whether a message belongs to the call: 0, NCRO_E_NOTTHISCALL or NCRO_E_IDS.
uint32_t belongs(const ncroscx *scx, const ncroccx *c, const ncromsg *msg) {
  if ((scx->flg & NCROS_INARGS_NEXT) != 0)
    return c == scx->lmc[1] ? MATCHED : NCRO_E_NOTTHISCALL;
  if (msg->tid.rem == NCRO_TID_UNKNOWN) {
    // The sender does not know the call: only in-arguments, or the
    // out-results of procedure 3, on a connection.
    const bool allowed = msg->typ == NCROM_INARGS || (msg->typ == NCROM_OUTRES && c->pid.prn == 3);
    if (!allowed || is_datagram(scx)) return NCRO_E_IDS;
    return c->tid.rem == msg->tid.loc ? MATCHED : NCRO_E_NOTTHISCALL;
  }
  if (msg->tid.rem != c->tid.loc) return NCRO_E_NOTTHISCALL;
  if (c->tid.rem != NCRO_TID_UNKNOWN && c->tid.rem != msg->tid.loc) return NCRO_E_IDS;
  return MATCHED;
}

// Finds the call: the one given, else the first call in use that matches.
uint32_t match(ncroscx *scx, ncroccx **ccx, const ncromsg *msg) {
  if (ccx != nullptr && *ccx != nullptr) return belongs(scx, *ccx, msg);
  uint32_t first_error = 0;
  for (uint32_t i = 0; i < scx->ncc; ++i) {
    ncroccx *c = scx->cct[i];
    if (c == nullptr || (c->flg & NCROCC_IN_USE) == 0) continue;
    const uint32_t rc = belongs(scx, c, msg);
    if (rc == MATCHED) {
      if (ccx != nullptr) *ccx = c;
      return MATCHED;
    }
    if (rc == NCRO_E_IDS && first_error == 0) first_error = rc;
  }
  scx->flg &= ~static_cast<uint32_t>(NCROS_HELD);
  return first_error != 0 ? first_error : NCRO_E_NOCALL;
}

// A type other than the one expected.
uint32_t check_type(const ncromsg *msg, uint32_t expected) {
  if (expected == 0 || msg->typ == expected) return 0;
  if (msg->typ == NCROM_STATUS) return expected == NCROM_ACK ? 0 : NCRO_E_STATUS;
  return NCRO_E_NOTTHISCALL;
}

void hold(ncroscx *scx, const ncromsg *msg) {
  scx->msg = *msg;
  scx->flg |= NCROS_HELD;
}

// Gives a datagram call the peer representation and address the service
// received with the held header, and reloads its conversion context.
uint32_t hand_over_peer(ncroscx *scx, ncroccx *c) {
  if (!is_datagram(scx) || (scx->flg & NCROS_KEEP_PEER) != 0 || c == nullptr) return 0;
  if ((c->flg & NCROCC_OWN_DGRAM) == 0 || c->dcx.fid == nullptr || scx->dcx.fid == nullptr) return 0;
  ncrf_free_tables(scx->gcx->mctx, c->dcx.fid);
  *c->dcx.fid = *scx->dcx.fid;
  scx->dcx.fid->word_order = scx->dcx.fid->bigzel_order = nullptr;
  scx->dcx.fid->float_order = scx->dcx.fid->double_order = nullptr;
  const uint32_t n = c->dcx.tsz < scx->dcx.tsz ? c->dcx.tsz : scx->dcx.tsz;
  memcpy(c->dcx.tap, scx->dcx.tap, n);
  memset(scx->dcx.fid, 0, sizeof *scx->dcx.fid);
  return c->dcx.fmt != nullptr ? ncrflctx(c->dcx.fmt, c->dcx.fid) : 0;
}

// A call header of procedure 1: a ping, acknowledged by the core.
bool is_ping(const ncromsg *msg) {
  return msg->ptr != nullptr && static_cast<const ncropid *>(msg->ptr)->prn == 1;
}

}  // namespace

extern "C" {

uint32_t ncrocnxm(ncroscx *scx, ncromsg *msg, uint32_t expected, ncroccx **ccx, ncrodcx *dcx) {
  if (scx == nullptr || msg == nullptr) return NCRO_E_STATE;
  void *body = msg->ptr;
  for (;;) {
    const bool was_held = (scx->flg & NCROS_HELD) != 0;
    if (was_held) {
      if ((scx->flg & NCROS_INARGS_NEXT) != 0) {
        msg->typ = NCROM_INARGS;
        msg->flg = 0;
      } else {
        *msg = scx->msg;
        if (uint32_t rc = hand_over_peer(scx, ccx != nullptr ? *ccx : nullptr)) return rc;
      }
    } else {
      msg->ptr = body;
      msg->typ = static_cast<uint8_t>(expected);
      const bool notify = expected == NCROM_END && scx->nbl != nullptr;
      if (notify) scx->nbl(scx, 0);
      const uint32_t rc = ncroxmsg(scx, msg, NCROX_RECEIVE, dcx);
      if (notify) scx->nbl(scx, 1);
      if (rc != 0) return rc;
    }

    switch (msg->typ) {
      case NCROM_NEGOTIATE:
        scx->flg |= NCROS_RELOAD_PEER;
        if (uint32_t rc = ncroneg(scx, NCRON_RENEGOTIATE)) return rc;
        continue;
      case NCROM_CALL:
        if (is_ping(msg)) {
          scx->flg &= ~static_cast<uint32_t>(NCROS_HELD);
          continue;
        }
        break;
      case NCROM_DGEND:
        scx->flg |= NCROS_RELOAD_PEER;
        scx->flg &= ~static_cast<uint32_t>(NCROS_HELD);
        continue;
      case NCROM_RESET:
        if (expected != 0 && expected != NCROM_RESET) {
          hold(scx, msg);
          return NCRO_E_RESET;
        }
        break;
      case NCROM_TRANSFER:
      case NCROM_ACCEPTED:
        break;
      case NCROM_INARGS:
      case NCROM_OUTRES:
      case NCROM_STATUS:
      case NCROM_ACK:
      case NCROM_END: {
        if ((msg->typ == NCROM_INARGS || msg->typ == NCROM_OUTRES) &&
            (msg->flg & NCROMF_SERIAL) != 0 && msg->tid.rem == NCRO_TID_UNKNOWN &&
            scx->lmc[1] != nullptr)
          msg->tid.rem = scx->lmc[1]->tid.loc;
        uint32_t rc = match(scx, ccx, msg);
        if (rc == MATCHED) rc = check_type(msg, expected);
        if (rc == NCRO_E_NOTTHISCALL) {
          if (!was_held) hold(scx, msg);
          return rc;
        }
        if (rc != 0) return rc;
        scx->flg &= ~static_cast<uint32_t>(NCROS_HELD);
        if (ccx != nullptr && *ccx != nullptr) scx->lmc[1] = *ccx;
        return 0;
      }
      default:
        return NCRO_E_BADTYPE;
    }
    scx->flg &= ~static_cast<uint32_t>(NCROS_HELD);
    return check_type(msg, expected);
  }
}

}  // extern "C"
