// Receive: the caller takes bytes through the cursor and calls here when
// the receive buffer is empty; each call delivers exactly the length asked
// for, packet by packet. A marker in the data path ends the receive with a
// break; a non-blocking connection that would block cuts it short and the
// caller repeats the same request.
#include <string.h>

#include "network/interface/transfer/ni_transfer_internal.h"

namespace {

// The caller was sending: what it put in the send buffer goes out with the
// right to send, then the cursors turn to the receive buffer, on data that
// arrived during the send when there is any. 0, or the entry's result.
int turn_to_receive(ifccdf *cursor, nictx *c) {
  c->nictxbs.nsbfddln = static_cast<uint32_t>(cursor->ifcccur - cursor->ifccrcl);
  if (c->nictxbs.nsbfddln != 0) {
    const int rc = niq_send_buffer(c, NSDF_PTR);
    if (c->nictxif != NICTX_IF_NONE) return nioqhp(c);
    if (rc != 0) {
      if (niq_would_block(c)) {
        c->nictxcd.nscxdapw = 0;
        return nioqce(c, NIE_WOULDBLOCK);
      }
      nioqper(c, "nioqrc");
      return nioqer(c, NIE_SEND);
    }
  }
  niq_recv_mode(cursor, c, niq_early(c));
  return 0;
}

// A marker met in the data path: 3111 with the break state it sets, or the
// unknown type's error.
int marker(nictx *c) {
  const int type = c->nictxbr.nsbfddln >= 1 ? c->nictxbr.nsbfdbuf[0] : 0;
  if (type == NIMK_BREAK || type == NIMK_INTERRUPT) {
    c->nictxis = NICTX_IS_INTERRUPTED;
  } else if (type == NIMK_RESET) {
    c->nictxis = NICTX_IS_RESET;
  } else {
    niq_trace(c, NIFN_RECV, "unknown marker type %d\n", type);
    return nioqer(c, NIE_MARKTYPE);
  }
  return nioqce(c, NIE_BREAK);
}

}  // namespace

extern "C" int nioqrc(ifccdf *cursor, uint32_t, uint8_t *buffer, uint32_t length) {
  nictx *c = niq_connected(cursor);
  if (c == nullptr) return NIE_NOTCONN;
  if (c->nictxif != NICTX_IF_NONE) {
    const int rc = nioqhp(c);
    c->nictxns = NICTX_NS_NONE;
    return rc;
  }
  nscxd *cd = &c->nictxcd;
  if (cursor->ifccsdl != c->nictxbr.nsbfdbuf) {
    if (const int rc = turn_to_receive(cursor, c)) return rc;
  }
  const int64_t rest = niq_resume(c, length);
  if (rest < 0) return nioqer(c, NIE_NOSESSION);
  uint32_t want = static_cast<uint32_t>(rest);
  if (length == 0) {
    cd->nscxdapw = 0;
    return 0;
  }
  uint8_t *to = buffer + (length - want);
  int last = 0;  // the failed receive that still delivered bytes
  while (want > 0) {
    const uint32_t ready = static_cast<uint32_t>(cursor->ifccrcl - cursor->ifcccur);
    if (ready > 0) {
      const uint32_t n = want < ready ? want : ready;
      memcpy(to, cursor->ifcccur, n);
      cursor->ifcccur += n;
      to += n;
      want -= n;
      continue;
    }
    if (last != 0) break;
    const int rc = niq_recv_packet(c);
    niq_recv_mode(cursor, c, 0);
    const int32_t err = niq_nserr(c);
    if (rc != 0 && err == NSE_INTR && c->nictxif == NICTX_IF_NONE) continue;
    if (rc != 0 && err == NSE_READ) return nioqce(c, NIE_LOST);
    const uint8_t kind = cd->nscxdwat;
    if (rc == 0 && kind == NSWH_ATTN) {
      c->nictxis = NICTX_IS_INTERRUPTED;
      return nioqce(c, NIE_BREAK);
    }
    if (rc == 0 && kind == NSWH_MARKER) return marker(c);
    if (c->nictxif != NICTX_IF_NONE) return nioqhp(c);
    if (rc == 0 && kind == NSWH_DATA) {
      niq_recv_mode(cursor, c, c->nictxbr.nsbfddln);
      continue;
    }
    if (rc != 0 && err == NSE_WOULDBLOCK && c->nictxbr.nsbfddln > 0) {
      niq_recv_mode(cursor, c, c->nictxbr.nsbfddln);
      last = 1;
      continue;
    }
    break;
  }
  if (want == 0) {
    cd->nscxdapw = 0;
    return last != 0 ? nioqce(c, 0) : 0;
  }
  c->nictxbl -= want;
  if (c->nictxbl != 0) {
    cd->nscxdapw = static_cast<int32_t>(c->nictxbl);
    return nioqce(c, NIE_WOULDBLOCK);
  }
  if (niq_would_block(c)) return nioqer(c, NIE_RECV);
  const int32_t err = niq_nserr(c);
  if (err != 0 && err != NSE_EOF) nioqper(c, "nioqrc");
  cd->nscxdapw = 0;
  return nioqer(c, NIE_RECV);
}
