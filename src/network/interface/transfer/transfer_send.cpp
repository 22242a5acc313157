// Send: the caller's bytes go into the send buffer through the cursor; each
// full buffer goes to the data engine as one packet, which it may hold back
// to write with the packet that ends the message (turn_to_receive). A non-blocking
// connection that would block cuts the request short: the count of bytes
// already taken is kept in the session handle, and the caller repeats the
// same request to send the rest.
#include <string.h>

#include "network/interface/transfer/ni_transfer_internal.h"

namespace {

// Input noticed by the data engine while it wrote: one packet is read so
// that a peer that sends while we send cannot stall both sides. Data is
// kept for the next receive; while earlier data is still kept, the packet
// stays queued in the session.
void take_input(nictx *c) {
  nscxd *cd = &c->nictxcd;
  cd->nscxdflg &= static_cast<uint16_t>(~NI_SES_INPUT);
  if (niq_early(c) != 0) return;
  if (niq_recv_packet(c) != 0) {
    niq_trace(c, NIFN_SEND, "receive during a send failed: %d\n", static_cast<int>(niq_nserr(c)));
    c->nictxbr.nsbfddln = 0;
    nioqce(c, 0);
    return;
  }
  niq_keep_early(c, NIFN_SEND);
}

}  // namespace

extern "C" int nioqsn(ifccdf *cursor, uint32_t, const uint8_t *data, uint32_t length) {
  nictx *c = niq_connected(cursor);
  if (c == nullptr) return NIE_NOTCONN;
  if (c->nictxif != NICTX_IF_NONE) return nioqhp(c);
  nscxd *cd = &c->nictxcd;
  uint8_t *start = c->nictxbs.nsbfdbuf;
  if (!niq_sending(cursor, c)) {
    // Leaving receive mode drops what the caller had not read.
    c->nictxbr.nsbfddln = 0;
    niq_send_mode(cursor, c);
  }
  const int64_t rest = niq_resume(c, length);
  if (rest < 0) return nioqer(c, NIE_NOSESSION);
  uint32_t left = static_cast<uint32_t>(rest);
  const uint8_t *from = data + (length - left);
  for (;;) {
    const uint32_t room = static_cast<uint32_t>(cursor->ifccsdl - cursor->ifcccur);
    if (left > 0 && room > 0) {
      const uint32_t n = left < room ? left : room;
      memcpy(cursor->ifcccur, from, n);
      cursor->ifcccur += n;
      from += n;
      left -= n;
    }
    if (cursor->ifcccur != cursor->ifccsdl) {
      if (left == 0) break;
      continue;
    }
    c->nictxbs.nsbfddln = static_cast<uint32_t>(cursor->ifcccur - start);
    // A full buffer with more of the caller's bytes to follow: its packet
    // may wait to go out in one write with the packets after them. A buffer
    // that the caller's bytes filled exactly goes out at once, since nothing
    // may follow it before the caller closes the connection, and a held
    // packet goes out only with a later one or before a read.
    const int rc = niq_send_buffer(c, left > 0 ? NSDF_HOLD : 0);
    if (rc == 0) cursor->ifcccur = start;
    if (c->nictxif != NICTX_IF_NONE) return nioqhp(c);
    if (rc != 0) {
      if (niq_would_block(c)) {
        c->nictxbl -= left;
        cd->nscxdapw = static_cast<int32_t>(c->nictxbl);
        return nioqce(c, NIE_WOULDBLOCK);
      }
      cd->nscxdapw = 0;
      nioqper(c, "nioqsn");
      return nioqer(c, NIE_SEND);
    }
    if ((cd->nscxdflg & NI_SES_INPUT) != 0) take_input(c);
    if (left == 0) break;
  }
  cd->nscxdapw = 0;
  return 0;
}
