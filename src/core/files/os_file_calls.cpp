// The system calls of the file layer behind a fault-injection hook, so that
// tests can make a chosen call fail, or a write take only part of its data,
// and exercise the paths that handle it.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "core/files/os_files_internal.h"

namespace {

// The armed failure of each kind of call: calls left until it is due (0:
// none armed), the system error it sets and whether it stays once due.
struct slfiarm {
  std::atomic<uint32_t> left{0};
  std::atomic<int32_t> err{0};
  std::atomic<bool> persist{false};
};
slfiarm slfiarms[SLFISC_TRUNCATE + 1];
// One armed short transfer: writes left until it is due, bytes it keeps.
std::atomic<uint32_t> slfisleft{0};
std::atomic<uint32_t> slfiskeep{0};

// Counts one call down: true when this call is the armed one.
bool slficountdown(std::atomic<uint32_t> &left) {
  uint32_t n = left.load(std::memory_order_relaxed);
  while (n != 0) {
    if (left.compare_exchange_weak(n, n - 1, std::memory_order_relaxed))
      return n == 1;
  }
  return false;
}

}  // namespace

extern "C" void slfifailnth(uint32_t kind, uint32_t n, int32_t err,
                            int32_t persist) {
  if (kind > SLFISC_TRUNCATE) return;
  if (kind == 0) {
    // Kind 0 disarms every kind.
    for (slfiarm &a : slfiarms) a.left.store(0, std::memory_order_relaxed);
    return;
  }
  slfiarm &a = slfiarms[kind];
  a.left.store(0, std::memory_order_relaxed);
  a.err.store(err, std::memory_order_relaxed);
  a.persist.store(persist != 0, std::memory_order_relaxed);
  a.left.store(n, std::memory_order_relaxed);
}

extern "C" void slfishortnth(uint32_t n, uint32_t keep) {
  slfiskeep.store(keep == 0 ? 1 : keep, std::memory_order_relaxed);
  slfisleft.store(n, std::memory_order_relaxed);
}

bool slfifault(slfisc kind) {
  slfiarm &a = slfiarms[kind];
  const bool due = slficountdown(a.left);
  if (!due) return false;
  // A persistent failure stays armed at its last step.
  if (a.persist.load(std::memory_order_relaxed))
    a.left.store(1, std::memory_order_relaxed);
  errno = a.err.load(std::memory_order_relaxed);
  return true;
}

size_t slfishort(size_t len) {
  if (!slficountdown(slfisleft)) return len;
  const size_t keep = slfiskeep.load(std::memory_order_relaxed);
  return keep < len ? keep : len;
}

int slfix_open(const char *name, int flags, mode_t mode) {
  if (slfifault(SLFISC_OPEN)) return -1;
  return open(name, flags, mode);
}

int slfix_close(int fd) {
  if (slfifault(SLFISC_CLOSE)) {
    // The descriptor goes all the same, as it does when close fails.
    const int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return close(fd);
}

int slfix_fclose(FILE *fp) {
  if (slfifault(SLFISC_CLOSE)) {
    const int err = errno;
    fclose(fp);
    errno = err;
    return EOF;
  }
  return fclose(fp);
}

ssize_t slfix_read(int fd, void *buf, size_t len) {
  if (slfifault(SLFISC_READ)) return -1;
  return read(fd, buf, len);
}

size_t slfix_fread(void *buf, size_t len, FILE *fp, bool *failed) {
  *failed = false;
  if (slfifault(SLFISC_READ)) {
    *failed = true;
    return 0;
  }
  errno = 0;
  const size_t n = fread(buf, 1, len, fp);
  if (n < len && ferror(fp)) *failed = true;
  return n;
}

char *slfix_fgets(char *buf, int size, FILE *fp) {
  if (slfifault(SLFISC_READ)) return nullptr;
  return fgets(buf, size, fp);
}

ssize_t slfix_write(int fd, const void *data, size_t len) {
  if (slfifault(SLFISC_WRITE)) return -1;
  return write(fd, data, slfishort(len));
}

size_t slfix_fwrite(const void *data, size_t len, FILE *fp) {
  if (slfifault(SLFISC_WRITE)) return 0;
  return fwrite(data, 1, slfishort(len), fp);
}

off_t slfix_lseek(int fd, off_t offset, int whence) {
  if (slfifault(SLFISC_SEEK)) return -1;
  return lseek(fd, offset, whence);
}

int slfix_fseek(FILE *fp, long offset, int whence) {
  if (slfifault(SLFISC_SEEK)) return -1;
  return fseek(fp, offset, whence);
}

int slfix_fflush(FILE *fp) {
  if (slfifault(SLFISC_SYNC)) return EOF;
  return fflush(fp);
}

int slfix_fsync(int fd) {
  if (slfifault(SLFISC_SYNC)) return -1;
  return fsync(fd);
}

int slfix_rename(const char *from, const char *to) {
  if (slfifault(SLFISC_RENAME)) return -1;
  return rename(from, to);
}

int slfix_unlink(const char *name) {
  if (slfifault(SLFISC_UNLINK)) return -1;
  return unlink(name);
}

int slfix_stat(const char *name, struct stat *st) {
  if (slfifault(SLFISC_STAT)) return -1;
  return stat(name, st);
}

int slfix_fchmod(int fd, mode_t mode) {
  if (slfifault(SLFISC_STAT)) return -1;
  return fchmod(fd, mode);
}

int slfix_truncate(const char *name, off_t len) {
  if (slfifault(SLFISC_TRUNCATE)) return -1;
  return truncate(name, len);
}
