// Numbers for names that must not repeat. The C library's generator seeded
// with the time gives two uploads of the same second the same number, and is
// shared by every thread of pagegate; the kernel's random source is neither.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "gateway/sosd/sosd.h"

namespace {

// Fills buf from the kernel; false when no random source can be read.
bool kernel_random(void *buf, size_t n) {
  unsigned char *p = static_cast<unsigned char *>(buf);
  size_t have = 0;
  while (have < n) {
    ssize_t got = getrandom(p + have, n - have, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  if (have == n) return true;
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (have < n) {
    ssize_t got = read(fd, p + have, n - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  close(fd);
  return have == n;
}

}  // namespace

extern "C" int64_t swwwun_UniqueNumber(void) {
  uint64_t bits = 0;
  if (!kernel_random(&bits, sizeof bits)) {
    // Without a random source, the process id, the clock and a counter of
    // this process still tell every draw of this machine apart.
    static std::atomic<uint32_t> counter{0};
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    bits = (static_cast<uint64_t>(getpid()) << 40) ^
           (static_cast<uint64_t>(t.tv_nsec) << 16) ^ static_cast<uint64_t>(t.tv_sec) ^
           (static_cast<uint64_t>(counter.fetch_add(1)) << 20);
  }
  return static_cast<int64_t>(bits >> 2);
}
