// CONTROL packets sent by the control requests: this side's pool time-out
// and the address advertised for pooled reconnects.
#include <string.h>

#include "network/session/control/control_packets.h"
#include "network/session/packets/packets.h"

namespace {

// Room for the longest command (an address text), an appended session
// identifier and the spare byte of the checksum.
constexpr size_t kRoom = 12 + NSPADRMAX + NSPSIDLEN + 1;

int send_control(nsctx *ctx, uint8_t *packet, size_t length) {
  nsbfs bfs;
  memset(&bfs, 0, sizeof bfs);
  bfs.nsbfsbpt = packet;
  bfs.nsbfsbln = static_cast<uint32_t>(kRoom - 1);
  bfs.nsbfsdln = static_cast<uint32_t>(length);
  if (nspsend(ctx, NSPTCNL, &bfs) != 0) return nsperr(ctx, 1);
  return 0;
}

}  // namespace

int nsclsendpto(nsctx *ctx, uint16_t timeout) {
  uint8_t packet[kRoom];
  return send_control(ctx, packet, nspclpto(packet, timeout));
}

int nsclsendaddr(nsctx *ctx, const char *text, size_t length) {
  if (length > NSPADRMAX) return -1;
  uint8_t packet[kRoom];
  size_t n = nspcladr(packet, kRoom - NSPSIDLEN - 1, reinterpret_cast<const uint8_t *>(text),
                      static_cast<uint16_t>(length));
  if (n == 0) return -1;
  return send_control(ctx, packet, n);
}
