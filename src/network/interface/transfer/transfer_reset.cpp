// Resets: after a break both sides exchange reset markers; a side that must
// drain reads until the peer hands the right to send back. Markers go out
// of band (attention) when the connection carries breaks that way.
#include <string.h>

#include "network/interface/transfer/ni_transfer_internal.h"
#include "network/session/native/native_services.h"

namespace {

// The peer is resetting: the session refuses a marker with this pair.
int peer_resetting(const nictx *c) {
  return c->nictxcd.nscxdres.nsresns == NSE_BADSTATE && c->nictxcd.nscxdres.nsresns2 == NSE_WHAT;
}

}  // namespace

extern "C" int nioqsm(nictx *c, int type, int urgent) {
  nscxd *cd = &c->nictxcd;
  const int32_t was = c->nictxns;
  c->nictxns = NICTX_NS_SEND;
  const int oob = (type == NIMK_INTERRUPT || (type == NIMK_BREAK && (c->nictxfl & NICTX_CLIENT) != 0)) &&
                  c->nictxbt == 1;
  uint8_t byte = 0;
  size_t len = 1;
  int flags = NSDF_RTS;
  if (oob) {
    cd->nscxdwat = NSWH_ATTN;
  } else {
    byte = static_cast<uint8_t>(type);
    cd->nscxdwat = NSWH_MARKER;
    if (type == NIMK_RESET) flags = 0;
    if (urgent != 0) flags |= NSDF_PTR;
  }
  const int rc = nsdo(cd, NSDO_SEND, &byte, &len, &cd->nscxdwat, flags, NSDM_STATE | NSDM_RANK);
  int result = 0;
  if (rc != 0) {
    if (!oob && peer_resetting(c)) {
      memset(&cd->nscxdres, 0, sizeof cd->nscxdres);
      if (type == NIMK_RESET) {
        result = NSE_WHAT;
      } else {
        c->nictxif = NICTX_IF_RESETTING;
      }
    } else {
      if (type != NIMK_INTERRUPT) nioqper(c, "send-marker");
      result = NIE_MARKER;
    }
  }
  c->nictxns = was;
  return result;
}

extern "C" int nioqss(nictx *c) {
  const uint16_t saved = niq_block(c);
  int result = 0;
  for (;;) {
    if (niq_recv_packet(c) != 0) {
      result = nioqer(c, NIE_RECV);
      break;
    }
    const uint8_t kind = c->nictxcd.nscxdwat;
    if (kind == NSWH_TOSEND) break;
    niq_trace(c, NIFN_DRAIN, "drained %u bytes of %s\n", static_cast<unsigned>(c->nictxbr.nsbfddln),
              kind == NSWH_DATA ? "data" : "marker data");
  }
  c->nictxbr.nsbfddln = 0;
  niq_unblock(c, saved);
  return result;
}

extern "C" int nioqar(nictx *c) {
  const uint16_t saved = niq_block(c);
  int result = -1;
  unsigned skipped = 0;
  for (;;) {
    const int rc = niq_recv_packet(c);
    const uint8_t kind = c->nictxcd.nscxdwat;
    // An attention carries no data: it is the peer's break, passed over.
    if (rc == 0 && kind == NSWH_ATTN) {
      ++skipped;
      continue;
    }
    if (rc != 0 || c->nictxbr.nsbfddln == 0) break;
    if (kind == NSWH_MARKER) {
      const int type = c->nictxbr.nsbfdbuf[0];
      if (type == NIMK_RESET) {
        result = 0;
        break;
      }
      niq_trace(c, NIFN_AWAIT, "skipped marker of type %d\n", type);
    }
    ++skipped;
  }
  if (skipped != 0) niq_trace(c, NIFN_AWAIT, "%u packets skipped before the reset\n", skipped);
  c->nictxbr.nsbfddln = 0;
  if (result != 0) result = nioqer(c, NIE_RECV);
  niq_unblock(c, saved);
  return result;
}

extern "C" int nioqrs(ifccdf *cursor, uint32_t) {
  nictx *c = niq_connected(cursor);
  if (c == nullptr) return NIE_NOTCONN;
  niq_discard(cursor, c);
  if (c->nictxif == NICTX_IF_LOST) return NIE_LOST;
  if (c->nictxif == NICTX_IF_RESETTING) {
    // The break that the peer's reset refused goes out again.
    if (const int rc = nioqss(c)) return rc;
    if (nioqsm(c, NIMK_BREAK, 0) != 0) return nioqer(c, NIE_MARKER);
  }
  c->nictxif = NICTX_IF_NONE;
  c->nictxad = 0;
  // A failure to send our reset is not the reset's: the peer's reset or
  // the drain below finds out what the connection can still do.
  const int resetting = nioqsm(c, NIMK_RESET, 0) == NSE_WHAT;
  if (c->nictxis != NICTX_IS_RESET) {
    if (const int rc = nioqar(c)) return rc;
    if (!resetting && (c->nictxfl & (NICTX_HDX | NICTX_CLIENT)) == NICTX_HDX) {
      if (const int rc = nioqss(c)) return rc;
    }
  }
  if (resetting) {
    if (const int rc = nioqss(c)) return rc;
    if (const int rc = nioqsm(c, NIMK_RESET, (c->nictxfl & NICTX_CLIENT) != 0 ? 1 : 0))
      return rc == NSE_WHAT ? NIE_MARKER : nioqer(c, rc);
  }
  if (c->nictxif != NICTX_IF_NONE) return NIE_BREAK;
  c->nictxis = NICTX_IS_NORMAL;
  if (nsnactl(&c->nictxcd, NSNA_ALL_SERVICES, 3) != 0) {
    const int32_t err = niq_nserr(c);
    if (err != NSE_NA_UNSUPPORTED && err != NSE_UNSUPPORTED) return nioqer(c, err);
  }
  return nioqer(c, 0);
}
