// A byte stream in memory for the BER tests: what the writer sends is
// collected, what the reader reads comes from a prepared input. A read
// past the input, or a write after the armed number of writes, fails with
// the stream's own error number.
#ifndef MORVEX_TESTS_NETWORK_NAMES_BER_MEMORY_H
#define MORVEX_TESTS_NETWORK_NAMES_BER_MEMORY_H

#include <stdint.h>
#include <string.h>

#include <vector>

#include "network/names/ber/ber.h"

namespace bertest {

constexpr int32_t kStreamError = 12547;  // as a session layer would report a lost contact

struct Mem {
  std::vector<uint8_t> out;
  std::vector<uint8_t> in;
  size_t pos = 0;
  int reads = 0;
  int flushes = 0;
  int writes_left = -1;  // -1: no failure armed

  static int32_t rd(void *usr, uint8_t *buf, size_t n) {
    auto *m = static_cast<Mem *>(usr);
    m->reads++;
    if (n > m->in.size() - m->pos) return kStreamError;
    if (n != 0) memcpy(buf, m->in.data() + m->pos, n);
    m->pos += n;
    return 0;
  }
  static int32_t wr(void *usr, const uint8_t *bytes, size_t n) {
    auto *m = static_cast<Mem *>(usr);
    if (m->writes_left == 0) return kStreamError;
    if (m->writes_left > 0) m->writes_left--;
    m->out.insert(m->out.end(), bytes, bytes + n);
    return 0;
  }
  static int32_t fl(void *usr) {
    static_cast<Mem *>(usr)->flushes++;
    return 0;
  }
};

}  // namespace bertest

#endif  // MORVEX_TESTS_NETWORK_NAMES_BER_MEMORY_H
