// A peer process speaking session packets on a plain socket, and a session
// in data transfer over the connection it made, for the data engine's
// tests. Every wait of the peer is bounded.
#ifndef MORVEX_TESTS_NETWORK_SESSION_DATA_DATA_PEER_H
#define MORVEX_TESTS_NETWORK_SESSION_DATA_DATA_PEER_H

#include <unistd.h>

#include <string>
#include <vector>

#include "network/session/connect/fake_listener.h"
#include "network/session/data/data_engine.h"
#include "network/session/packets/packet_layout.h"
#include "network/session/packets/packets.h"
#include "network/session/session_fixture.h"

namespace data_peer {

// Reads one packet: its type, DATA flags and data bytes.
inline bool read_packet(int fd, uint8_t *type, uint16_t *flags, std::string *data) {
  uint8_t head[8];
  if (!read_exact(fd, head, 8)) return false;
  const uint16_t len = nspget16(head);
  if (len < 8) return false;
  std::vector<uint8_t> rest(len - 8);
  if (!rest.empty() && !read_exact(fd, rest.data(), rest.size())) return false;
  *type = head[NSPHDTYP];
  *flags = rest.size() >= 2 ? nspget16(rest.data()) : 0;
  data->assign(rest.size() > 2 ? reinterpret_cast<char *>(rest.data()) + 2 : "",
               rest.size() > 2 ? rest.size() - 2 : 0);
  return true;
}

// The bytes of one DATA packet and of one MARKER, for peers that send
// several packets in one write.
inline std::string data_bytes(uint16_t flags, const std::string &data) {
  std::string pkt(NSPDADAT + data.size(), '\0');
  auto *p = reinterpret_cast<uint8_t *>(&pkt[0]);
  nspput16(p, static_cast<uint16_t>(pkt.size()));
  p[NSPHDTYP] = NSPTDA;
  nspput16(p + 8, flags);
  memcpy(p + NSPDADAT, data.data(), data.size());
  return pkt;
}

inline std::string marker_bytes(uint8_t type, uint8_t byte, uint16_t version = 310) {
  uint8_t pkt[NSPMKLEN + 1] = {};
  const size_t n = nspmkbld(pkt, version, type, byte);
  nspput16(pkt, static_cast<uint16_t>(n));
  pkt[NSPHDTYP] = NSPTMK;
  return std::string(reinterpret_cast<char *>(pkt), n);
}

inline bool write_bytes(int fd, const std::string &bytes) {
  return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

inline bool write_data(int fd, uint16_t flags, const std::string &data) {
  return write_bytes(fd, data_bytes(flags, data));
}

inline bool write_marker(int fd, uint8_t type, uint8_t byte, uint16_t version = 310) {
  return write_bytes(fd, marker_bytes(type, byte, version));
}

class DataEngine : public SessionTest {
 protected:
  // A session in data transfer (full duplex unless hdx) with buffers for sdu.
  template <typename Part>
  pid_t start(Part part, uint32_t sdu = 2048, uint16_t gbl = 0) {
    pid_t pid = peer_session(&listener, &s, part);
    if (pid < 0) return pid;
    s.cxd.nscxdmgc = NS_MAGIC;
    s.ctx.nsctxvsn[0] = 310;
    s.ctx.nsctxvsn[1] = 300;
    s.ctx.nsctxgbl[1] = gbl;
    s.ntx.nsntxsdu = sdu;
    s.ctx.nsctxstate = 8;
    s.ctx.nsctxflg |= NSCTX_DATA_XFER;
    if (nsbalc(&s.ctx, sdu, 0, 1) != 0) return -1;
    return pid;
  }
  void TearDown() override {
    nsbfrc(&s.ctx);
    nspntfre(&s.ctx.nsctxgbd, &s.ntx);
    close_all({&listener});
    SessionTest::TearDown();
  }
  Endpoint listener;
  Session s;
};

}  // namespace data_peer

#endif  // MORVEX_TESTS_NETWORK_SESSION_DATA_DATA_PEER_H
