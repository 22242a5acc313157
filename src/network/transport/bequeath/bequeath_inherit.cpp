// The started server's side of a bequeath connection: the pipe ends it
// was given (OSDS of its address, else ZEL_NET2_DESC) and the answer line
// that tells the client it runs.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "network/transport/bequeath/bequeath_adapter.h"

namespace {

// "<read><one character><write>", both decimal and non-negative.
bool two_numbers(const char *text, int fds[2]) {
  char *end = nullptr;
  errno = 0;
  long r = strtol(text, &end, 10);
  if (end == text || *end == '\0' || errno != 0 || r < 0 || r > 0x7FFFFFFF) return false;
  const char *second = end + 1;
  long w = strtol(second, &end, 10);
  if (end == second || errno != 0 || w < 0 || w > 0x7FFFFFFF) return false;
  fds[0] = static_cast<int>(r);
  fds[1] = static_cast<int>(w);
  return true;
}

}  // namespace

extern "C" {

int sntpinherit(ntcxd *, ntaddr *addr, int fds[2], int32_t errs[3], int32_t *pid) {
  char line[32];
  int n = snprintf(line, sizeof line, "%s%d %d\n", "NTP", 0, static_cast<int>(getpid()));
  *pid = static_cast<int32_t>(getppid());
  snlpcd *pd = ntppcd(addr);
  char text[NTP_OSDSMAX + 2];
  if (pd->snlpcdobnd != nullptr) {
    const char *value = nullptr;
    uint32_t length = 0;
    nlnvb *node = pd->snlpcdobnd;
    if (nlnvgta(node, &value, &length) != 0 || value == nullptr || length == 0 ||
        length > NTP_OSDSMAX) {
      // An empty or overlong OSDS names no descriptors.
      errs[0] = NTE_OTHER;
      errs[1] = 0;
      errs[2] = NTE_BADADDR;
      return -1;
    }
    memcpy(text, value, length);
    text[length] = '\0';
  } else {
    const char *value = getenv("ZEL_NET2_DESC");
    if (value == nullptr) value = "";
    snprintf(text, NTP_ENVMAX + 1 <= sizeof text ? NTP_ENVMAX + 1 : sizeof text, "%s", value);
  }
  if (!two_numbers(text, fds)) {
    ntp2err(errs, EBADF);
    return -1;
  }
  ssize_t w;
  do {
    w = write(fds[1], line, static_cast<size_t>(n));
  } while (w < 0 && errno == EINTR);
  if (w != n) {
    ntp2err(errs, w < 0 ? errno : EPIPE);
    return -1;
  }
  return 0;
}

}  // extern "C"
