// The in-memory wire of the two-ended security fixtures: each end keeps
// the packets its peer sent in an inbox, and a receive takes from the
// oldest one.
#ifndef MORVEX_TESTS_NETWORK_SECURITY_PACKET_INBOX_H
#define MORVEX_TESTS_NETWORK_SECURITY_PACKET_INBOX_H

#include <stdint.h>
#include <string.h>

#include <deque>
#include <vector>

namespace sectest {

// Moves up to max bytes of the oldest packet into buf and returns how
// many; a packet read in part keeps its rest for the next receive. -1 when
// nothing waits.
inline int32_t take_packet(std::deque<std::vector<uint8_t>> &inbox, void *buf, size_t max) {
  if (inbox.empty()) return -1;
  std::vector<uint8_t> &b = inbox.front();
  size_t n = b.size() < max ? b.size() : max;
  memcpy(buf, b.data(), n);
  b.erase(b.begin(), b.begin() + static_cast<long>(n));
  if (b.empty()) inbox.pop_front();
  return static_cast<int32_t>(n);
}

}  // namespace sectest

#endif  // MORVEX_TESTS_NETWORK_SECURITY_PACKET_INBOX_H
