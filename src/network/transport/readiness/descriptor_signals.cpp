// Descriptor services of the adapters' signal slot: who receives a
// descriptor's signals, and whether input raises SIGIO.
#include <fcntl.h>
#include <unistd.h>

#include "network/transport/readiness/readiness.h"

extern "C" {

int sntsgclm(int fd, int on) {
  if (on == 0) {
    fcntl(fd, F_SETOWN, 0);
    return 0;
  }
  const int owner = fcntl(fd, F_GETOWN);
  if (owner == -1) return -1;
  const pid_t self = getpid();
  if (owner != self && fcntl(fd, F_SETOWN, self) == -1) return -1;
  return 0;
}

int sntsgasy(int fd, int on) {
  const int flags = fcntl(fd, F_GETFL);
  if (on == 0) {
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_ASYNC);
    return 0;
  }
  if (flags == -1 || fcntl(fd, F_SETFL, flags | O_ASYNC) == -1) return -1;
  return 0;
}

}  // extern "C"
