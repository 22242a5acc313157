// Cursor modes, the two data engine calls and the trace of the transfer
// entries.
#include <stdarg.h>
#include <stdio.h>

#include "network/interface/transfer/ni_transfer_internal.h"
#include "network/session/control/session_control.h"
#include "network/session/global/session_internal.h"
#include "network/transport/framework/transport_internal.h"

namespace {

// The local option that makes the connection's calls return instead of
// waiting.
constexpr uint16_t kNonBlocking = 0x2;

}  // namespace

nictx *niq_connected(ifccdf *cursor) {
  if (cursor == nullptr || cursor->ifccptr == nullptr) return nullptr;
  nictx *c = static_cast<nictx *>(cursor->ifccptr);
  return (c->nictxfl & NICTX_CONNECTED) != 0 ? c : nullptr;
}

// With ifccrcl at the buffer's start, niq_sending recognises the mode and turn_to_receive counts
// the unsent bytes as ifcccur minus ifccrcl.
void niq_send_mode(ifccdf *cursor, nictx *c) {
  uint8_t *start = c->nictxbs.nsbfdbuf;
  cursor->ifccrcl = cursor->ifcccur = start;
  cursor->ifccsdl = start + c->nictxbs.nsbfdlen;
}

// Pointing ifccsdl at the receive buffer is what tells nioqrc that no turn from sending is needed;
// a len of 0 makes it fetch a packet first.
void niq_recv_mode(ifccdf *cursor, nictx *c, uint32_t len) {
  uint8_t *start = c->nictxbr.nsbfdbuf;
  cursor->ifccsdl = cursor->ifcccur = start;
  cursor->ifccrcl = start + len;
}

void niq_discard(ifccdf *cursor, nictx *c) {
  c->nictxbr.nsbfddln = 0;
  niq_recv_mode(cursor, c, 0);
}

void niq_keep_early(nictx *c, uint32_t function) {
  const uint8_t kind = c->nictxcd.nscxdwat;
  if (kind == NSWH_DATA) {
    niq_trace(c, function, "%u bytes of early data kept for the next receive\n",
              static_cast<unsigned>(c->nictxbr.nsbfddln));
    return;
  }
  if (kind == NSWH_MARKER)
    niq_trace(c, function, "%s marker during a send\n",
              c->nictxbr.nsbfddln >= 1 && c->nictxbr.nsbfdbuf[0] == NIMK_RESET ? "reset" : "bogus");
  // A length left by a marker would make niq_early report its bytes as caller data.
  c->nictxbr.nsbfddln = 0;
}

// With 60 bytes done, a repeated request of 100 returns 40 and the caller goes on at offset 60; a
// request of 50 returns -1. nictxbl holds the full length, so that a caller cut short again
// subtracts what is left to get the new progress.
int64_t niq_resume(nictx *c, uint32_t length) {
  nscxd *cd = &c->nictxcd;
  c->nictxbl = length;
  const uint32_t done = static_cast<uint32_t>(cd->nscxdapw);
  if (length < done) {
    cd->nscxdapw = 0;
    return -1;
  }
  return length - done;
}

int niq_send_buffer(nictx *c, int flags) {
  nscxd *cd = &c->nictxcd;
  const int32_t was = c->nictxns;
  c->nictxns = NICTX_NS_SEND;
  cd->nscxdwat = NSWH_DATA;
  const int rc = nsdo(cd, NSDO_SENDBFD, &c->nictxbs, nullptr, &cd->nscxdwat, flags, NSDM_STATE | NSDM_RANK);
  c->nictxns = was;
  return rc;
}

// Overwrites the receive buffer's length, so early data must be taken or ruled out before the
// call. While nictxns says receive, nioqih treats an interrupt as one that meets a waiting read.
int niq_recv_packet(nictx *c) {
  nscxd *cd = &c->nictxcd;
  const int32_t was = c->nictxns;
  c->nictxns = NICTX_NS_RECEIVE;
  cd->nscxdwat = NSWH_NONE;
  c->nictxbr.nsbfddln = 0;
  const int rc = nsdo(cd, NSDO_RECVIP, &c->nictxbr, nullptr, &cd->nscxdwat, 0, NSDM_STATE | NSDM_RANK);
  c->nictxns = was;
  return rc;
}

uint16_t niq_block(nictx *c) {
  uint16_t saved = 0;
  nscontrol(&c->nictxcd, NSCTL_LOCAL_GET, &saved);
  uint16_t off = kNonBlocking;
  if ((saved & kNonBlocking) != 0) nscontrol(&c->nictxcd, NSCTL_LOCAL_OFF, &off);
  return saved;
}

void niq_unblock(nictx *c, uint16_t saved) {
  // Only the non-blocking bit is restored, and a connection that was blocking before niq_block
  // stays so.
  uint16_t on = saved & kNonBlocking;
  if (on != 0) nscontrol(&c->nictxcd, NSCTL_LOCAL_ON, &on);
}

void niq_trace(nictx *c, uint32_t function, const char *format, ...) {
  nlstdgd *gd = c->nictxgh != nullptr ? c->nictxgh : nsgbdgd(&c->nictxcd.nscxdgbd);
  if (gd == nullptr || !nldttraced(gd->nlsgdntc)) return;
  // Longer text is cut to 255 characters.
  char line[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  // The finished text goes through "%s" so that a percent sign in it is not read as a format.
  nttrc(gd, function, NLDT_LEVEL_ERR, "%s", line);
}
