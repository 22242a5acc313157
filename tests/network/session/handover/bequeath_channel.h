// The parent's end of a bequeath channel for tests of connection hand-over:
// two pipes, whose child ends a forked server inherits through the
// environment as the bequeath adapter expects. Every read is bounded.
#ifndef MORVEX_TESTS_NETWORK_SESSION_HANDOVER_BEQUEATH_CHANNEL_H
#define MORVEX_TESTS_NETWORK_SESSION_HANDOVER_BEQUEATH_CHANNEL_H

#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

// The parent's end of the channel: it reads from the child's write
// pipe and writes into the child's read pipe.
struct BequeathChannel {
  int to_child[2] = {-1, -1};
  int from_child[2] = {-1, -1};
  bool open() { return pipe(to_child) == 0 && pipe(from_child) == 0; }
  // In the child: the descriptors the bequeath adapter inherits.
  void hand_down() {
    close(to_child[1]);
    close(from_child[0]);
    std::string desc = std::to_string(to_child[0]) + " " + std::to_string(from_child[1]);
    setenv("ZEL_NET2_DESC", desc.c_str(), 1);
  }
  // In the parent, once the child runs.
  void keep_parent_ends() {
    close(to_child[0]);
    close(from_child[1]);
  }
  ~BequeathChannel() {
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]})
      if (fd >= 0) close(fd);
  }
  bool send_int(int32_t v) { return write(to_child[1], &v, sizeof v) == sizeof v; }
  bool send_text(const std::string &t) {
    return write(to_child[1], t.data(), t.size()) == static_cast<ssize_t>(t.size());
  }
  // Everything the child writes until it closes its end (five seconds at
  // most), without the bequeath adapter's "NTP0 <pid>" line.
  std::string drain() {
    std::string all;
    char buf[256];
    for (;;) {
      struct pollfd p = {from_child[0], POLLIN, 0};
      if (poll(&p, 1, 5000) != 1) break;
      ssize_t n = read(from_child[0], buf, sizeof buf);
      if (n <= 0) break;
      all.append(buf, static_cast<size_t>(n));
    }
    size_t nl = all.find('\n');
    if (all.compare(0, 3, "NTP") == 0 && nl != std::string::npos) all.erase(0, nl + 1);
    return all;
  }
};

#endif  // MORVEX_TESTS_NETWORK_SESSION_HANDOVER_BEQUEATH_CHANNEL_H
