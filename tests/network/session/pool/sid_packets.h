// Packets that carry a session identifier, as a peer of pooled or shared
// transports writes them, and the identifiers the tests give sessions.
#ifndef MORVEX_TESTS_NETWORK_SESSION_POOL_SID_PACKETS_H
#define MORVEX_TESTS_NETWORK_SESSION_POOL_SID_PACKETS_H

#include <unistd.h>

#include <string>

#include "network/session/packets/packet_layout.h"

// A 16-byte identifier, different for each seed.
inline std::string identifier(uint8_t seed) {
  std::string id(NSPSIDLEN, '\0');
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<char>(seed + i + 1);
  return id;
}

// A DATA packet with the given data and a trailing session identifier.
inline std::string data_with_id(const std::string &data, const std::string &id) {
  std::string p(NSPDADAT, '\0');
  p += data;
  p += id;
  nsphdwr(reinterpret_cast<uint8_t *>(&p[0]), static_cast<uint16_t>(p.size()), NSPTDA, NSPHFSID,
          0, p.size() - id.size());
  return p;
}

// A peer's part that writes the bytes at once: 0 when all went out.
inline auto peer_writes(const std::string &bytes) {
  return [bytes](int fd) {
    return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) ? 0 : 1;
  };
}

#endif  // MORVEX_TESTS_NETWORK_SESSION_POOL_SID_PACKETS_H
