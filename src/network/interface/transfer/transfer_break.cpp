// Breaks: the test for a break from the peer, sending a break, turning a
// noticed break into the caller's result, and the two routines that react
// to a user interrupt (client) and to urgent data (server).
#include "network/interface/transfer/ni_transfer_internal.h"
#include "network/session/listen/connection_info.h"

namespace {

int broken(nictx *c) {
  c->nictxis = NICTX_IS_INTERRUPTED;
  if (c->nictxbp != nullptr) c->nictxbp(c->nictxbc);
  return NIE_BREAK;
}

// The in-band look of the test: one packet when input is there and the
// caller has read all it had. 0, 3111 or the mapped failure.
int look(ifccdf *cursor, nictx *c) {
  nscxd *cd = &c->nictxcd;
  if ((cd->nscxdflg & NSDO_LEFTOVER) == 0 && nsmore2recv(cd, 3) <= 0) return 0;
  if (cursor->ifcccur < cursor->ifccrcl) return 0;
  const int sending = niq_sending(cursor, c);
  // Data kept during a send waits for the caller's receive first.
  if (sending && niq_early(c) != 0) return 0;
  if (niq_recv_packet(c) != 0) return nioqer(c, NIE_NOSESSION);
  if (cd->nscxdwat == NSWH_DATA) {
    // While sending, the send buffer's bytes stay where they are and the
    // data waits for the receive that turns the cursors.
    if (!sending) niq_recv_mode(cursor, c, c->nictxbr.nsbfddln);
    return 0;
  }
  c->nictxbr.nsbfddln = 0;
  return broken(c);
}

}  // namespace

extern "C" int nioqts(ifccdf *cursor, uint32_t) {
  nictx *c = niq_connected(cursor);
  if (c == nullptr) return NIE_NOTCONN;
  if (niq_nserr(c) != 0) return nioqer(c, NIE_NOSESSION);
  if (c->nictxbt == 1) {
    if (c->nictxif == NICTX_IF_LOST) return NIE_LOST;
    if (c->nictxad != 0) return NIE_BREAK;
    if (c->nictxif != NICTX_IF_NONE) return broken(c);
    return 0;
  }
  const int32_t taken = c->nictxbn++;
  if (taken < c->nictxbf) return 0;
  c->nictxbn = 1;
  return look(cursor, c);
}

extern "C" int nioqbr(ifccdf *cursor, uint32_t) {
  nictx *c = niq_connected(cursor);
  if (c == nullptr) return NIE_NOTCONN;
  c->nictxis = NICTX_IS_INTERRUPTED;
  niq_discard(cursor, c);
  if (nioqsm(c, NIMK_BREAK, 0) != 0) {
    c->nictxis = NICTX_IS_NORMAL;
    return nioqer(c, NIE_MARKER);
  }
  if (c->nictxbp != nullptr) {
    c->nictxad = 1;
    c->nictxbp(c->nictxbc);
  }
  return 0;
}

extern "C" int nioqhp(nictx *c) {
  if (c->nictxif == NICTX_IF_LOST) return NIE_LOST;
  if (c->nictxif == NICTX_IF_POSTED) {
    if (const int rc = nioqsm(c, NIMK_INTERRUPT, 0)) {
      c->nictxis = NICTX_IS_NORMAL;
      c->nictxif = NICTX_IF_NONE;
      return nioqer(c, rc);
    }
  }
  if (c->nictxif != NICTX_IF_RESETTING) c->nictxif = NICTX_IF_BREAK;
  c->nictxis = NICTX_IS_INTERRUPTED;
  return NIE_BREAK;
}

extern "C" void nioqih(void *context) {
  nictx *c = static_cast<nictx *>(context);
  if (c == nullptr) return;
  if (c->nictxis != NICTX_IS_NORMAL || c->nictxif != NICTX_IF_NONE) return;
  const int connected = (c->nictxfl & NICTX_CONNECTED) != 0;
  int urgent = 0;
  if (connected) {
    nsinf info{};
    nsgetcinfo(&c->nictxcd, &info);
    urgent = (info.nsinfchx & NI_CHX_URGENT) != 0;
  }
  c->nictxif = NICTX_IF_BREAK;
  if (connected && c->nictxns == NICTX_NS_RECEIVE) {
    // A receive waits for the peer: the interrupt goes out now when the
    // connection can carry it, else the receive sends it when it returns.
    if (!urgent || nioqsm(c, NIMK_INTERRUPT, 0) != 0) c->nictxif = NICTX_IF_POSTED;
    if (c->nictxbp != nullptr) c->nictxbp(c->nictxbc);
    return;
  }
  c->nictxif = NICTX_IF_POSTED;
}

extern "C" void nioqsoob(void *handle) {
  nscxd *cd = static_cast<nscxd *>(handle);
  if (cd == nullptr) return;
  nictx *c = static_cast<nictx *>(cd->nscxdapl[0]);
  if (c == nullptr) return;
  if (c->nictxif != NICTX_IF_NONE || c->nictxis != NICTX_IS_NORMAL) return;
  c->nictxif = NICTX_IF_BREAK;
  c->nictxis = NICTX_IS_INTERRUPTED;
  if (c->nictxns == NICTX_NS_NONE && c->nictxbp != nullptr) {
    c->nictxad = 1;
    c->nictxbp(c->nictxbc);
  }
}
