// The more-data poll the built-in adapters share.
#include <poll.h>

#include "network/transport/framework/transport_internal.h"

int ntpollrd(int fd) {
  struct pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0 ? 2 : 0;
}
