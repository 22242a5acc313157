// Creating files with an exact mode without touching the process-wide
// creation mask: the file is created exclusively, so this call knows that it
// made it, and then given its mode.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/fileio/os_layers.h"

namespace {

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The file was created by this call: give it its mode, or take it away
// again when that fails.
int set_mode(const char* path, int fd, mode_t mode) {
  if (fchmod(fd, mode) == 0) return fd;
  const int saved = errno;
  close(fd);
  unlink(path);
  errno = saved;
  return -1;
}

}  // namespace

extern "C" int skgfopenmode(const char* path, int flags, mode_t mode) {
  if ((flags & O_CREAT) == 0) return open_retrying(path, flags, mode);
  if ((flags & O_EXCL) != 0) {
    const int fd = open_retrying(path, flags, mode);
    return fd < 0 ? fd : set_mode(path, fd, mode);
  }
  // Create if missing: try to create it; when it exists, open it as it is.
  // A file removed between the two attempts is created on the next round.
  for (int round = 0; round < 8; ++round) {
    const int fd = open_retrying(path, flags | O_EXCL, mode);
    if (fd >= 0) return set_mode(path, fd, mode);
    if (errno != EEXIST) return -1;
    const int existing = open_retrying(path, flags & ~O_CREAT, mode);
    if (existing >= 0 || errno != ENOENT) return existing;
  }
  return -1;
}
