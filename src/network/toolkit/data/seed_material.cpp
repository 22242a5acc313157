// Seed material: the tail of the login-record file.
#include "network/toolkit/data/seed_material.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {

void snzurn01_from(const char *path, uint8_t *buf, uint32_t *len) {
  if (path == nullptr || buf == nullptr || len == nullptr) return;
  struct stat st;
  if (stat(path, &st) != 0 || st.st_size < 0) return;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // A buffer that can hold the whole file reads it all; otherwise the
  // bytes before the last one, as many as the buffer holds.
  off_t offset = 0;
  uint32_t want = *len;
  if (uint64_t{*len} >= size)
    want = static_cast<uint32_t>(size);
  else
    offset = static_cast<off_t>(size - *len - 1);
  *len = 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  uint32_t got = 0;
  while (got < want) {
    const ssize_t n = pread(fd, buf + got, want - got, offset + got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<uint32_t>(n);
  }
  close(fd);
  *len = got;
}

void snzurn01(uint8_t *buf, uint32_t *len) { snzurn01_from(SNZURN_FILE, buf, len); }

}  // extern "C"
