// The message header and the bodies of the message types, written and read
// through the formatters and the interpreter.
//
// The record forms travel as the sender lays them out; what goes out is a
// copy with every padding byte zero and the pointers null (the peer never
// follows them), so no memory of this process reaches the peer. What comes
// in is read into a scratch record from which only the values are taken:
// the peer's pointer bytes never become local pointers.
#include <stddef.h>
#include <string.h>

#include "network/rpc/format/formatters.h"
#include "network/rpc/interp/interpreter.h"
#include "network/rpc/stream/stream.h"
#include "network/rpc/wire/wire_format.h"

namespace {

// The body record size of each type that has one.
size_t body_size(uint8_t typ) {
  switch (typ) {
    case NCROM_NEGOTIATE: return sizeof(ncronegb);
    case NCROM_CALL: return sizeof(ncropid);
    case NCROM_STATUS: return sizeof(uint32_t);
    case NCROM_BREAKADDR: return sizeof(ncrobrm);
    default: return 0;
  }
}

bool known_type(uint8_t typ) { return typ >= NCROM_NEGOTIATE && typ <= NCROM_ACCEPTED && typ != 6; }

uint32_t header(ncrfctx *cx, ncromsg *msg, bool shortform) {
  if (shortform) {
    if (uint32_t rc = ncrfub1(cx, &msg->typ)) return rc;
    if (uint32_t rc = ncrfub1(cx, &msg->flg)) return rc;
    if (uint32_t rc = ncrfub2(cx, &msg->tid.loc)) return rc;
    return ncrfub2(cx, &msg->tid.rem);
  }
  ncromsg wire;
  memset(&wire, 0, sizeof wire);
  if (cx->channel->mode == NCRS_WRITE) {
    wire.typ = msg->typ;
    wire.flg = msg->flg;
    wire.tid = msg->tid;
  }
  if (uint32_t rc = ncrfintn(cx, &wire, sizeof wire, ncroxmsg_t_ctx)) return rc;
  if (cx->channel->mode == NCRS_READ) {
    msg->typ = wire.typ;
    msg->flg = wire.flg;
    msg->tid = wire.tid;
  }
  return 0;
}

uint32_t negotiation(ncrfctx *cx, ncronegb *b) {
  if (uint32_t rc = ncrfub2(cx, &b->vsn.hi)) return rc;
  if (uint32_t rc = ncrfub2(cx, &b->vsn.low)) return rc;
  if (uint32_t rc = ncrfub2(cx, &b->and_)) return rc;
  return ncrfub2(cx, &b->or_);
}

// The explicit form of a call header.
uint32_t explicit_call(ncrfctx *cx, ncropid *p, ncrolifo *stk) {
  const bool reading = cx->channel->mode == NCRS_READ;
  if (uint32_t rc = ncrfub2(cx, &p->flg)) return rc;
  if ((p->flg & NCROC_UID) != 0) {
    if (uint32_t rc = ncrfnstr(cx, &p->uid)) return rc;
    if (reading) ncro_push_alloc(stk, p->uid, NCRM_CLASS_USER);
  } else if (reading) {
    p->uid = nullptr;
  }
  uint16_t *fields[] = {&p->ver, &p->prn, &p->nin, &p->nou};
  for (uint16_t *f : fields)
    if (uint32_t rc = ncrfub2(cx, f)) return rc;
  uint32_t size = p->dfd.size;
  if (uint32_t rc = ncrfub4(cx, &size)) return rc;
  if (!reading) return size != 0 ? ncrfopaq(cx, p->dfd.addr, size) : 0;
  p->dfd.size = size;
  p->dfd.addr = nullptr;
  if (size == 0) return 0;
  // The size came off the wire: the block grows as the data arrives.
  void *data = nullptr;
  if (uint32_t rc = ncrf_move_new(cx, size, 0, NCRM_CLASS_OWN, &data)) return rc;
  p->dfd.addr = data;
  ncro_push_alloc(stk, data, NCRM_CLASS_OWN);
  return 0;
}

// The fixed form of a call header: no identity, no opaque data.
uint32_t fixed_call(ncrfctx *cx, ncropid *p) {
  ncropid wire;
  memset(&wire, 0, sizeof wire);
  const bool reading = cx->channel->mode == NCRS_READ;
  if (!reading) {
    wire.ver = p->ver;
    wire.prn = p->prn;
    wire.flg = p->flg;
    wire.nin = p->nin;
    wire.nou = p->nou;
    wire.dfd.size = p->dfd.size;
  }
  if (uint32_t rc = ncrfintn(cx, &wire, sizeof wire, ncroxpid_t_ctx)) return rc;
  if (reading) {
    p->uid = nullptr;
    p->ver = wire.ver;
    p->prn = wire.prn;
    p->flg = wire.flg;
    p->nin = wire.nin;
    p->nou = wire.nou;
    p->dfd.size = wire.dfd.size;
    p->dfd.addr = nullptr;
  }
  return 0;
}

uint32_t break_address(ncrfctx *cx, ncrobrm *b, ncrolifo *stk) {
  const bool reading = cx->channel->mode == NCRS_READ;
  if (uint32_t rc = ncrfub1(cx, &b->flg)) return rc;
  if (uint32_t rc = ncrfub2(cx, &b->ept)) return rc;
  if (uint32_t rc = ncrfub4(cx, &b->size)) return rc;
  uint32_t len = b->size;
  if (reading) b->addr = nullptr;
  if (uint32_t rc = ncrfstr(cx, &b->addr, &len)) return rc;
  if (reading) {
    b->size = len;
    ncro_push_alloc(stk, b->addr, NCRM_CLASS_USER);
  }
  return 0;
}

}  // namespace

extern "C" {

uint32_t ncroxhdr(ncrfctx *cx, ncromsg *msg, uint32_t shortform, ncrolifo *stk) {
  const bool reading = cx->channel->mode == NCRS_READ;
  if (!reading && cx->channel->mode != NCRS_WRITE) return NCRF_E_MODE;
  if (!reading && !known_type(msg->typ)) return NCRO_E_BADTYPE;
  const uint8_t expected = msg->typ;
  if (uint32_t rc = header(cx, msg, shortform != 0)) return rc;
  // A caller's body record is sized for the type it names: a message of
  // another type gets a record of its own.
  if (reading && expected != 0 && msg->typ != expected && body_size(msg->typ) != 0)
    msg->ptr = nullptr;
  if (!known_type(msg->typ)) return NCRO_E_BADTYPE;
  const size_t size = body_size(msg->typ);
  if (size == 0) return 0;
  bool allocated = false;
  if (reading && msg->ptr == nullptr) {
    msg->ptr = ncrmalc(cx->mctx, size, NCRM_CLASS_USER);
    if (msg->ptr == nullptr) return NCRF_E_NOMEM;
    allocated = true;
  }
  uint32_t rc = 0;
  switch (msg->typ) {
    case NCROM_NEGOTIATE: rc = negotiation(cx, static_cast<ncronegb *>(msg->ptr)); break;
    case NCROM_STATUS: rc = ncrfuwrd(cx, static_cast<uint32_t *>(msg->ptr)); break;
    case NCROM_BREAKADDR: rc = break_address(cx, static_cast<ncrobrm *>(msg->ptr), stk); break;
    case NCROM_CALL: {
      auto *p = static_cast<ncropid *>(msg->ptr);
      rc = (msg->flg & NCROMF_FIXED) != 0 ? fixed_call(cx, p) : explicit_call(cx, p, stk);
      break;
    }
    default: break;
  }
  if (allocated) {
    if (rc != 0) {
      ncrmfr(cx->mctx, msg->ptr, NCRM_CLASS_USER);
      msg->ptr = nullptr;
    } else {
      ncro_push_alloc(stk, msg->ptr, NCRM_CLASS_USER);
    }
  }
  return rc;
}

}  // extern "C"
