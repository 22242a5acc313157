// The system calls of the tape interface, each repeated while it fails with
// EINTR so that a signal the media layer catches does not fail a transfer.
#include <errno.h>
#include <unistd.h>

#include "kernel/fileio/os_layers.h"
#include "kernel/tape/tape_internal.h"

int sbtpvt_open(const char* path, int flags, mode_t mode) { return skgfopenmode(path, flags, mode); }

int sbtpvt_close(int fd) {
  int rc;
  do {
    rc = close(fd);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

ssize_t sbtpvt_read(int fd, void* buf, size_t len) {
  ssize_t n;
  do {
    n = read(fd, buf, len);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t sbtpvt_write(int fd, const void* buf, size_t len) {
  ssize_t n;
  do {
    n = write(fd, buf, len);
  } while (n < 0 && errno == EINTR);
  return n;
}
