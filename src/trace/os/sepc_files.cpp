// Unbuffered file handles of trace collection, and the fault-injection
// hook of this layer.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "trace/os/sepc.h"

namespace {

// Implements unbuffered file access over single descriptors, plus the test hook that makes this
// layer's calls fail on demand. A handle carries nothing but its descriptor, so position and
// append mode live in the kernel's open file, and reads and writes go straight to the system.
// Closing a handle ends its descriptor too. The one state shared here is this array: sepcfailnth
// sets a kind's count, and open, seek, read, write and size calls ask sepcfault_due before their
// system call, with 0 meaning disarmed.
std::atomic<uint32_t> countdown[SEPCFT_KINDS];

}  // namespace

extern "C" void sepcfailnth(sepcfault kind, uint32_t n) {
  if (kind < SEPCFT_KINDS) countdown[kind].store(n, std::memory_order_relaxed);
}

extern "C" int32_t sepcfault_due(sepcfault kind) {
  std::atomic<uint32_t> &c = countdown[kind];
  uint32_t n = c.load(std::memory_order_relaxed);
  while (n != 0) {
    // A failed exchange reloads n, so concurrent calls each take their own step. Armed with 3, two
    // calls move the count to 2 and 1 and return 0; the third brings it to 0, sets errno and
    // returns 1.
    if (c.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
      if (n == 1) {
        errno = EIO;
        return 1;
      }
      return 0;
    }
  }
  return 0;
}

extern "C" sepcfile *sepcffopen(const char *path, uint32_t flags) {
  int oflags = (flags & SEPCF_RDWR) ? O_RDWR : O_RDONLY;
  if (flags & SEPCF_CREATE) oflags |= O_CREAT;
  if (flags & SEPCF_TRUNC) oflags |= O_TRUNC;
  if (flags & SEPCF_APPEND) oflags |= O_APPEND;
  if (sepcfault_due(SEPCFT_OPEN)) return nullptr;
  const int fd = open(path, oflags | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  sepcfile *fh = sepcffdopen(fd);
  // sepcffdopen leaves the descriptor with its caller when memory runs out, so it is closed here
  // or it would leak.
  if (fh == nullptr) close(fd);
  return fh;
}

extern "C" sepcfile *sepcffdopen(int fd) {
  sepcfile *fh = static_cast<sepcfile *>(epcmem_alloc(sizeof(sepcfile)));
  if (fh != nullptr) fh->fd = fd;
  return fh;
}

extern "C" int32_t sepcffclose(sepcfile *fh) {
  if (fh == nullptr) return 0;
  const int rc = close(fh->fd);
  epcmem_free(fh);
  return rc == 0 ? 0 : -1;
}

extern "C" int32_t sepcffseek(sepcfile *fh, int64_t offset, int32_t origin) {
  if (fh == nullptr) return 0;
  const int whence = origin == SEPCF_CUR ? SEEK_CUR : origin == SEPCF_END ? SEEK_END : SEEK_SET;
  if (sepcfault_due(SEPCFT_SEEK)) return -1;
  return lseek(fh->fd, static_cast<off_t>(offset), whence) < 0 ? -1 : 0;
}

extern "C" int64_t sepcffread(void *buf, size_t size, size_t count, sepcfile *fh) {
  if (fh == nullptr || size == 0 || count == 0) return 0;
  if (count > SIZE_MAX / size) return -1;
  const size_t want = size * count;
  if (sepcfault_due(SEPCFT_READ)) return -1;
  size_t got = 0;
  while (got < want) {
    const ssize_t n = read(fh->fd, static_cast<char *>(buf) + got, want - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // Only whole items count: 20 bytes read for 4 items of 8 give 2, though the file position has
  // moved by all 20.
  return static_cast<int64_t>(got / size);
}

extern "C" int64_t sepcffwrite(const void *buf, size_t size, size_t count, sepcfile *fh) {
  if (fh == nullptr || size == 0 || count == 0) return 0;
  if (count > SIZE_MAX / size) return 0;
  const size_t want = size * count;
  if (sepcfault_due(SEPCFT_WRITE)) return 0;
  size_t put = 0;
  while (put < want) {
    const ssize_t n = write(fh->fd, static_cast<const char *>(buf) + put, want - put);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    put += static_cast<size_t>(n);
  }
  // After an error the items already written whole are still counted, so the caller compares the
  // result with count.
  return static_cast<int64_t>(put / size);
}

extern "C" int32_t sepcffflush(sepcfile *) { return 0; }

extern "C" int32_t sepcffileno(const sepcfile *fh) { return fh == nullptr ? 0 : fh->fd; }

extern "C" int64_t sepcffoffset(const sepcfile *fh) {
  if (fh == nullptr) return -1;
  return static_cast<int64_t>(lseek(fh->fd, 0, SEEK_CUR));
}

extern "C" int64_t sepcffsize(int fd) {
  struct stat st;
  if (sepcfault_due(SEPCFT_STAT) || fstat(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

extern "C" int32_t sepcfchmodrw(const char *path) { return chmod(path, 0666) == 0 ? 0 : -1; }

extern "C" int32_t sepcffsync(int fd) { return fsync(fd) == 0 ? 0 : -1; }

extern "C" int32_t sepcfdel(const char *path) { return unlink(path) == 0 ? 0 : -1; }
