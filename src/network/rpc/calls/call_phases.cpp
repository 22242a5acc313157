// The call phases. A client starts a call (ncrospi), sends its in-arguments
// (ncrosin) and receives the out-results (ncrorou) or, for a one-way call,
// a status (ncrorac); a server takes the call (ncrorpi, usually after
// ncrowht showed one arrived), receives the in-arguments (ncrorin) and sends
// the out-results (ncrosou) or a status (ncrosac). Each phase moves one
// message through the message core and runs the caller's marshalling
// callback on the call's conversion context.
//
// A call's state tells the step in progress in its low bits (0x1 sending,
// 0x4 receiving) and the phase in its high bits. A failed phase leaves the
// call in state 0x242, from which only ncrodcc recovers it; a receive that
// would block, or that found another call's message, leaves the call as it
// was so that the caller can try again.
//
// The pipe form of a block transfer (a counted run of bytes written beside
// the record framing, straight on the transport) is in pipe_transfer.cpp.
#include "network/rpc/calls/call_phases.h"

#include <string.h>

#include <initializer_list>

#include "network/rpc/core/message_core.h"
#include "network/rpc/wire/wire_format.h"

namespace {

// Call states.
enum : uint16_t {
  ST_SENDING_CALL = 0x41,
  ST_CALLED = 0x42,
  ST_RECEIVING_CALL = 0x44,
  ST_CALL_RECEIVED = 0x48,
  ST_SENDING_IN = 0x81,
  ST_IN_SENT = 0x82,
  ST_RECEIVING_IN = 0x84,
  ST_IN_RECEIVED = 0x88,
  ST_SERIAL_CALLED = 0x90,
  ST_SERIAL_RECEIVED = 0xa0,
  ST_SENDING_OUT = 0xc1,
  ST_SERVER_DONE = 0xc2,
  ST_RECEIVING_OUT = 0xc4,
  ST_CLIENT_DONE = 0xc8,
  ST_SENDING_STATUS = 0x101,
  ST_ONEWAY_RECEIVED = 0x102,
  ST_RECEIVING_STATUS = 0x104,
  ST_ONEWAY_SENT = 0x108,
  ST_SENDING_END = 0x1c1,
  ST_WAITING_END = 0x1c4,
  ST_FAILED = 0x242,
  ST_STEP_SENDING = 0x1,
  ST_STEP_RECEIVING = 0x4,
};

// Procedure numbers with a fixed treatment.
enum : uint16_t { PRN_PING = 1, PRN_INTERRUPT = 2, PRN_OPAQUE = 3, PRN_ONEWAY_OUT = 4, PRN_ONE_ONE = 5 };

// The datagram and conversion context of a call: its own, or the service's.
ncrodcx *dcx_of(ncroccx *c) {
  return (c->flg & (NCROCC_OWN_DGRAM | NCROCC_OWN_FMT)) != 0 ? &c->dcx : nullptr;
}

ncrfctx *fmt_of(ncroccx *c) {
  if ((c->flg & (NCROCC_OWN_DGRAM | NCROCC_OWN_FMT)) != 0 && c->dcx.fmt != nullptr) return c->dcx.fmt;
  return c->scx->fmt;
}

// A true datagram is in use: sends go out at once.
bool true_datagram(const ncroccx *c) {
  const ncroscx *scx = c->scx;
  if ((c->flg & (NCROCC_OWN_DGRAM | NCROCC_OWN_FMT)) != 0) return (c->dcx.flg & 0x1) == 0;
  return (scx->flg & NCROS_DATAGRAM) != 0 && (scx->dcx.flg & 0x1) == 0;
}

bool serial(const ncroscx *scx) { return (scx->flg & NCROS_SERIAL) != 0; }

bool no_results(const ncroccx *c) { return c->pid.nou == 0 || (c->pid.flg & NCROC_V200) != 0; }

// The call must be in use and in one of the states listed.
uint32_t require(const ncroccx *c, std::initializer_list<uint16_t> states) {
  if (c == nullptr || (c->flg & NCROCC_IN_USE) == 0) return NCRO_E_NOTINUSE;
  for (uint16_t s : states)
    if (c->sta == s) return 0;
  return (c->sta & (ST_STEP_SENDING | ST_STEP_RECEIVING)) != 0 ? NCRO_E_BUSY : NCRO_E_STATE;
}

ncromsg header(const ncroccx *c, uint8_t typ, uint8_t flg) {
  ncromsg m{};
  m.typ = typ;
  m.flg = flg;
  m.tid = c->tid;
  return m;
}

// Runs a marshalling callback, between the blocking notifications when the
// service has them; keeps its status in xfe.
uint32_t run_callback(ncroccx *c, ncrocbf cb, void *arg) {
  ncroscx *scx = c->scx;
  if (scx->nbl != nullptr) scx->nbl(scx, 0);
  c->xfe = cb(fmt_of(c), arg);
  if (scx->nbl != nullptr) scx->nbl(scx, 1);
  return c->xfe;
}

uint32_t fail(ncroccx *c, uint32_t rc) {
  c->sta = ST_FAILED;
  return rc;
}

// Waits for the end message of the call.
uint32_t wait_end(ncroccx *c) {
  ncromsg end{};
  end.typ = NCROM_END;
  ncroccx *cc = c;
  const uint32_t rc = ncrocnxm(c->scx, &end, NCROM_END, &cc, dcx_of(c));
  if (rc == 0) c->tid.rem = end.tid.loc;
  return rc;
}

uint32_t send_end(ncroccx *c) {
  ncromsg end = header(c, NCROM_END, 0);
  return ncroxmsg(c->scx, &end, NCROX_SEND_FLUSH, dcx_of(c));
}

// Receives the message of the given type for the call, leaving the call in
// its previous state when it would block or found another call's message.
uint32_t receive_for(ncroccx *c, ncromsg *m, uint8_t typ, uint16_t step) {
  const uint16_t prev = c->sta;
  c->sta = step;
  m->typ = typ;
  ncroccx *cc = c;
  const uint32_t rc = ncrocnxm(c->scx, m, typ, &cc, dcx_of(c));
  if (rc == NCRS_E_WOULDBLOCK || rc == NCRO_E_NOTTHISCALL) {
    c->sta = prev;
    return rc;
  }
  if (rc != 0) return fail(c, rc);
  c->scx->lmc[1] = c;
  return 0;
}

bool any_call(const ncroscx *scx, uint16_t step) {
  for (uint32_t i = 0; i < scx->ncc; ++i) {
    const ncroccx *c = scx->cct[i];
    if (c != nullptr && (c->flg & NCROCC_IN_USE) != 0 && (c->sta & step) != 0) return true;
  }
  return false;
}

// Sends a header alone on the service (reset and interrupt messages that
// belong to no call).
uint32_t send_alone(ncroscx *scx, uint8_t typ) {
  ncromsg m{};
  m.typ = typ;
  m.tid.loc = NCRO_TID_UNKNOWN;
  m.tid.rem = NCRO_TID_UNKNOWN;
  return ncroxmsg(scx, &m, NCROX_SEND_FLUSH, nullptr);
}

// Waits until a reset message arrives, dropping what comes before it.
uint32_t wait_reset(ncroscx *scx) {
  for (;;) {
    ncromsg m{};
    const uint32_t rc = ncrocnxm(scx, &m, NCROM_RESET, nullptr, nullptr);
    scx->flg &= ~static_cast<uint32_t>(NCROS_HELD);
    if (rc == 0 && m.typ == NCROM_RESET) return 0;
    if (rc != 0 && rc != NCRO_E_NOTTHISCALL && rc != NCRO_E_NOCALL && rc != NCRO_E_STATUS &&
        rc != NCRO_E_IDS)
      return rc;
  }
}

uint32_t interrupt_one(ncroscx *scx, const ncropid *pid) {
  if (any_call(scx, ST_STEP_SENDING)) return NCRO_E_BUSY;
  ncropid p{};
  if (pid != nullptr) p = *pid;
  p.prn = PRN_INTERRUPT;
  ncroccx *c = nullptr;
  if (uint32_t rc = ncrospi(scx, &c, &p)) return rc;
  return ncrodcc(c);
}

}  // namespace

extern "C" {

uint32_t ncrospi(ncroscx *scx, ncroccx **out, ncropid *pid) {
  if (out == nullptr) return NCRO_E_STATE;
  *out = nullptr;
  ncroccx *c = nullptr;
  if (uint32_t rc = ncroccc(scx, 1, &c)) return rc;
  if (pid == nullptr) {
    memset(&c->pid, 0, sizeof c->pid);
    *out = c;
    return 0;
  }
  ncrodcx *dcx = dcx_of(c);
  bool flush = true_datagram(c) && !serial(scx);
  c->sta = ST_SENDING_CALL;
  c->pid = *pid;
  uint32_t rc = 0;
  if ((pid->flg & NCROC_V200) != 0 && scx->vsn.hi < 200) rc = NCRO_E_NOTAVAIL;
  if (rc == 0) {
    ncropid *p = &c->pid;
    if ((p->flg & NCROC_V200) == 0 && p->prn != PRN_OPAQUE && p->prn != PRN_ONEWAY_OUT) p->dfd = ncrodes{0, nullptr};
    if (p->dfd.addr == nullptr) p->dfd.size = 0;
    if (p->uid != nullptr) p->flg |= NCROC_UID;
    uint8_t mflg = 0;
    switch (p->prn) {
      case PRN_PING:
        p->nin = p->nou = 0;
        mflg |= NCROMF_END_NOW;
        flush = true;
        break;
      case PRN_INTERRUPT:
        p->flg = static_cast<uint16_t>(p->flg & (0xff00u | NCROC_UID));
        flush = true;
        break;
      case PRN_OPAQUE:
        if (flush) mflg |= NCROMF_CONFIRM;
        break;
      case PRN_ONEWAY_OUT:
        p->flg |= NCROC_ONEWAY;
        p->nin = 0;
        p->nou = 1;
        break;
      case PRN_ONE_ONE:
        p->nin = 1;
        p->nou = 1;
        break;
      default:
        if (flush)
          mflg |= NCROMF_CONFIRM;
        else if (serial(scx) && p->nou != 0)
          mflg |= NCROMF_SERIAL;
        break;
    }
    if (p->dfd.addr == nullptr && p->uid == nullptr) mflg |= NCROMF_FIXED;
    if ((scx->flg & NCROS_NO_ACK) != 0) {
      mflg &= static_cast<uint8_t>(~(NCROMF_END_NOW | NCROMF_CONFIRM));
      p->flg &= static_cast<uint16_t>(~NCROC_ONEWAY);
    }
    ncromsg m = header(c, NCROM_CALL, mflg);
    m.ptr = p;
    rc = ncroxmsg(scx, &m, flush ? NCROX_SEND_FLUSH : NCROX_SEND, dcx);
    if (rc == 0) {
      scx->lmc[0] = c;
      if ((mflg & NCROMF_CONFIRM) != 0) {
        c->sta = ST_WAITING_END;
        rc = wait_end(c);
      }
    }
    if (rc == 0) {
      c->mflg = static_cast<uint16_t>(c->mflg | (p->flg & NCROC_MFLG));
      if (p->prn == PRN_INTERRUPT) {
        p->flg = 0;
        p->nin = p->nou = 0;
      }
      if ((mflg & NCROMF_SERIAL) != 0)
        c->sta = ST_SERIAL_CALLED;
      else if ((p->flg & NCROC_ONEWAY) != 0)
        c->sta = ST_ONEWAY_SENT;
      else if (p->prn == PRN_OPAQUE)
        c->sta = ST_IN_RECEIVED;
      else if (p->nin == 0)
        c->sta = no_results(c) ? ST_CLIENT_DONE : ST_IN_SENT;
      else
        c->sta = ST_CALLED;
    }
  }
  if (rc != 0) {
    ncrodcc(c);
    return rc;
  }
  *out = c;
  return 0;
}

uint32_t ncrorpi(ncroscx *scx, ncroccx **out, ncropid *pid) {
  if (out == nullptr) return NCRO_E_STATE;
  *out = nullptr;
  ncroccx *c = nullptr;
  if (uint32_t rc = ncroccc(scx, 0, &c)) return rc;
  if (pid == nullptr) {
    memset(&c->pid, 0, sizeof c->pid);
    *out = c;
    return 0;
  }
  ncrodcx *dcx = dcx_of(c);
  c->sta = ST_RECEIVING_CALL;
  ncromsg m{};
  m.typ = NCROM_CALL;
  uint32_t rc = ncrocnxm(scx, &m, NCROM_CALL, nullptr, dcx);
  if (rc == 0 && (m.typ != NCROM_CALL || m.ptr == nullptr)) rc = NCRO_E_NOTTHISCALL;
  if (rc == 0) {
    scx->flg &= ~static_cast<uint32_t>(NCROS_HELD);
    scx->lmc[1] = c;
    c->tid.rem = m.tid.loc;
    c->pid = *static_cast<const ncropid *>(m.ptr);
    *pid = c->pid;
    if ((m.flg & NCROMF_CONFIRM) != 0) {
      c->sta = ST_SENDING_END;
      rc = send_end(c);
    }
  }
  if (rc != 0) {
    ncrodcc(c);
    return rc;
  }
  ncropid *p = &c->pid;
  c->mflg = static_cast<uint16_t>(c->mflg | (p->flg & NCROC_MFLG));
  if (p->prn == PRN_INTERRUPT) {
    p->flg = 0;
    p->nin = p->nou = 0;
  }
  if ((m.flg & NCROMF_SERIAL) != 0) {
    c->sta = ST_SERIAL_RECEIVED;
    scx->flg |= NCROS_HELD | NCROS_INARGS_NEXT;
  } else if ((p->flg & NCROC_ONEWAY) != 0) {
    c->sta = ST_ONEWAY_RECEIVED;
  } else if (p->prn == PRN_OPAQUE) {
    c->sta = ST_IN_SENT;
  } else if (p->nin == 0) {
    c->sta = no_results(c) ? ST_SERVER_DONE : ST_IN_RECEIVED;
  } else {
    c->sta = ST_CALL_RECEIVED;
  }
  *out = c;
  return 0;
}

uint32_t ncrosin(ncroccx *ccx, ncrocbf cb, void *arg) {
  if (uint32_t rc = require(ccx, {ST_CALLED, ST_SERIAL_CALLED})) return rc;
  ncroscx *scx = ccx->scx;
  if (ccx->sta == ST_CALLED) {
    if (serial(scx) && scx->lmc[0] != ccx) return NCRO_E_STATE;
    ccx->sta = ST_SENDING_IN;
    ncromsg m = header(ccx, NCROM_INARGS, serial(scx) ? NCROMF_SERIAL : 0);
    if (uint32_t rc = ncroxmsg(scx, &m, NCROX_SEND, dcx_of(ccx))) return fail(ccx, rc);
    scx->lmc[0] = ccx;
  }
  ccx->sta = ST_SENDING_IN;
  if (cb != nullptr && run_callback(ccx, cb, arg) != 0) return fail(ccx, NCRO_E_CALLBACK);
  if (true_datagram(ccx) && ncroxfls(scx, dcx_of(ccx)) != 0) return fail(ccx, NCRO_E_CALLBACK);
  ccx->sta = no_results(ccx) ? ST_CLIENT_DONE : ST_IN_SENT;
  return 0;
}

uint32_t ncrorin(ncroccx *ccx, ncrocbf cb, void *arg) {
  if (uint32_t rc = require(ccx, {ST_CALL_RECEIVED, ST_SERIAL_RECEIVED})) return rc;
  ncroscx *scx = ccx->scx;
  if (ccx->sta == ST_CALL_RECEIVED) {
    ncromsg m{};
    if (uint32_t rc = receive_for(ccx, &m, NCROM_INARGS, ST_RECEIVING_IN)) return rc;
  }
  ccx->sta = ST_RECEIVING_IN;
  if (cb != nullptr) {
    if (run_callback(ccx, cb, arg) != 0) return fail(ccx, NCRO_E_CALLBACK);
  } else if (true_datagram(ccx)) {
    scx->flg |= NCROS_RELOAD_PEER;
  }
  scx->flg &= ~static_cast<uint32_t>(NCROS_HELD | NCROS_INARGS_NEXT);
  ccx->sta = no_results(ccx) ? ST_SERVER_DONE : ST_IN_RECEIVED;
  return 0;
}

uint32_t ncrosou(ncroccx *ccx, ncrocbf cb, void *arg) {
  if (uint32_t rc = require(ccx, {ST_IN_RECEIVED})) return rc;
  ncroscx *scx = ccx->scx;
  const bool serial_out = ccx->pid.prn == PRN_OPAQUE && serial(scx);
  if (serial_out && scx->lmc[0] != ccx) return NCRO_E_STATE;
  ccx->sta = ST_SENDING_OUT;
  ncromsg m = header(ccx, NCROM_OUTRES, serial_out ? NCROMF_SERIAL : 0);
  if (uint32_t rc = ncroxmsg(scx, &m, NCROX_SEND, dcx_of(ccx))) return fail(ccx, rc);
  scx->lmc[0] = ccx;
  if (cb != nullptr && run_callback(ccx, cb, arg) != 0) return fail(ccx, NCRO_E_CALLBACK);
  if (true_datagram(ccx) && ncroxfls(scx, dcx_of(ccx)) != 0) return fail(ccx, NCRO_E_CALLBACK);
  if ((ccx->pid.flg & NCROC_END) != 0) {
    ccx->sta = ST_WAITING_END;
    if (uint32_t rc = wait_end(ccx)) return fail(ccx, rc);
  }
  ccx->sta = ST_SERVER_DONE;
  return 0;
}

uint32_t ncrorou(ncroccx *ccx, ncrocbf cb, void *arg) {
  if (uint32_t rc = require(ccx, {ST_IN_SENT})) return rc;
  ncroscx *scx = ccx->scx;
  ncromsg m{};
  if (uint32_t rc = receive_for(ccx, &m, NCROM_OUTRES, ST_RECEIVING_OUT)) return rc;
  ccx->tid.rem = m.tid.loc;
  if (cb != nullptr && run_callback(ccx, cb, arg) != 0) return fail(ccx, NCRO_E_CALLBACK);
  scx->flg &= ~static_cast<uint32_t>(NCROS_HELD);
  if ((ccx->pid.flg & NCROC_END) != 0) {
    ccx->sta = ST_SENDING_END;
    if (uint32_t rc = send_end(ccx)) return fail(ccx, rc);
  }
  ccx->sta = ST_CLIENT_DONE;
  return 0;
}

uint32_t ncrosac(ncroccx *ccx, uint32_t status) {
  if (ccx == nullptr || (ccx->flg & NCROCC_IN_USE) == 0) return NCRO_E_NOTINUSE;
  const uint16_t s = ccx->sta;
  const bool allowed = status != 0 ? (s == ST_CALL_RECEIVED || s == ST_IN_RECEIVED ||
                                      s == ST_SERIAL_RECEIVED || s == ST_ONEWAY_RECEIVED)
                                   : s == ST_ONEWAY_RECEIVED;
  if (!allowed) return NCRO_E_STATE;
  if (s == ST_CALL_RECEIVED || s == ST_SERIAL_RECEIVED) {
    if (uint32_t rc = ncrorin(ccx, nullptr, nullptr)) return rc;
  }
  ncroscx *scx = ccx->scx;
  ccx->sta = ST_SENDING_STATUS;
  uint32_t word = status;
  ncromsg m = header(ccx, status != 0 ? NCROM_STATUS : NCROM_ACK, 0);
  if (status != 0) m.ptr = &word;
  if (uint32_t rc = ncroxmsg(scx, &m, NCROX_SEND_FLUSH, dcx_of(ccx))) return fail(ccx, rc);
  scx->lmc[0] = ccx;
  const ncropid *p = &ccx->pid;
  if (status != 0)
    ccx->sta = ST_SERVER_DONE;
  else if (p->prn == PRN_OPAQUE)
    ccx->sta = ST_IN_RECEIVED;
  else if (p->nin != 0)
    ccx->sta = ST_CALL_RECEIVED;
  else
    ccx->sta = p->nou != 0 ? ST_IN_RECEIVED : ST_SERVER_DONE;
  return 0;
}

uint32_t ncrorac(ncroccx *ccx, uint32_t *status) {
  if (uint32_t rc = require(ccx, {ST_ONEWAY_SENT})) return rc;
  ncromsg m{};
  if (uint32_t rc = receive_for(ccx, &m, NCROM_ACK, ST_RECEIVING_STATUS)) return rc;
  // An acknowledgement carries no word and leaves the caller's as it was.
  if (m.typ == NCROM_STATUS && m.ptr != nullptr && status != nullptr)
    memcpy(status, m.ptr, sizeof *status);
  ccx->tid.rem = m.tid.loc;
  ccx->scx->flg &= ~static_cast<uint32_t>(NCROS_HELD);
  const ncropid *p = &ccx->pid;
  if (status != nullptr && *status != 0)
    ccx->sta = ST_CLIENT_DONE;
  else if (p->nin != 0)
    ccx->sta = ST_CALLED;
  else
    ccx->sta = p->nou != 0 ? ST_IN_SENT : ST_CLIENT_DONE;
  return 0;
}

uint32_t ncrowht(ncroscx *scx, uint8_t *type, ncroccx **ccx) {
  if (scx == nullptr) return NCRO_E_STATE;
  if ((scx->flg & NCROS_READY) == 0) {
    if (uint32_t rc = ncroccc(scx, 0, nullptr)) return rc;
  }
  ncromsg m{};
  ncroccx *c = nullptr;
  if (uint32_t rc = ncrocnxm(scx, &m, 0, &c, nullptr)) return rc;
  // The header waits for the phase that takes it.
  scx->msg = m;
  scx->flg |= NCROS_HELD;
  if (type != nullptr) *type = m.typ;
  if (ccx != nullptr) *ccx = c;
  return 0;
}

uint32_t ncrofls(ncroscx *scx) {
  if (scx == nullptr) return NCRO_E_STATE;
  return ncroxfls(scx, nullptr);
}

uint32_t ncrorls(ncroccx *ccx, ncrocbf cb, void *arg) {
  if (ccx == nullptr || ccx->scx == nullptr || ccx->scx->ses == nullptr) return NCRO_E_STATE;
  ncrsctx *s = ccx->scx->ses;
  const uint32_t mode = s->mode;
  s->mode = NCRS_FREE;
  const uint32_t rc = cb(fmt_of(ccx), arg);
  if (rc == 0) s->mode = mode;
  return rc;
}

uint32_t ncroint(ncrogcx *gcx, ncroscx *scx, ncropid *pid) {
  if (scx != nullptr) return interrupt_one(scx, pid);
  if (gcx == nullptr) return NCRO_E_STATE;
  uint32_t last = 0;
  for (uint32_t i = 0; i < gcx->nsc; ++i) {
    ncroscx *s = gcx->sct[i];
    if (s == nullptr || s->ses == nullptr) continue;
    if (uint32_t rc = interrupt_one(s, pid)) last = rc;
  }
  return last;
}

uint32_t ncroxfr(ncroccx *ccx, uint32_t flags, ncrocbf cb, void *arg) {
  if (ccx == nullptr || (ccx->flg & NCROCC_IN_USE) == 0) return NCRO_E_NOTINUSE;
  if (cb == nullptr) return ncro_pipe(ccx, flags, static_cast<ncrotfr *>(arg));
  ncroscx *scx = ccx->scx;
  const bool sending = (flags & 0x1) != 0;
  if ((flags & 0x2) == 0) {
    ncromsg m = header(ccx, NCROM_TRANSFER, 0);
    uint32_t rc = 0;
    if (sending) {
      rc = ncroxmsg(scx, &m, NCROX_SEND, dcx_of(ccx));
    } else {
      ncroccx *cc = ccx;
      rc = ncrocnxm(scx, &m, NCROM_TRANSFER, &cc, dcx_of(ccx));
    }
    if (rc != 0) return fail(ccx, rc);
  }
  if (run_callback(ccx, cb, arg) != 0) return fail(ccx, NCRO_E_CALLBACK);
  if (sending && true_datagram(ccx) && ncroxfls(scx, dcx_of(ccx)) != 0)
    return fail(ccx, NCRO_E_CALLBACK);
  return 0;
}

uint32_t ncrores(ncroscx *scx, uint32_t initiator) {
  if (scx == nullptr) return NCRO_E_STATE;
  if ((scx->flg & NCROS_BREAK) == 0) return NCRO_E_NOTAVAIL;
  // The break channel is only known once the service has negotiated: a
  // peer that refuses it leaves no channel to reset over.
  if ((scx->flg & NCROS_READY) == 0) {
    if (uint32_t rc = ncroccc(scx, initiator != 0 ? 1 : 0, nullptr)) return rc;
    if ((scx->flg & NCROS_BREAK) == 0) return NCRO_E_NOTAVAIL;
  }
  if (initiator != 0) {
    if (any_call(scx, ST_STEP_SENDING)) return NCRO_E_BUSY;
    if (uint32_t rc = send_alone(scx, NCROM_RESET)) return rc;
    if (any_call(scx, ST_STEP_RECEIVING)) return NCRO_E_BUSY;
    return wait_reset(scx);
  }
  if (any_call(scx, ST_STEP_RECEIVING)) return NCRO_E_BUSY;
  if (uint32_t rc = wait_reset(scx)) return rc;
  if (any_call(scx, ST_STEP_SENDING)) return NCRO_E_BUSY;
  return send_alone(scx, NCROM_RESET);
}

}  // extern "C"
