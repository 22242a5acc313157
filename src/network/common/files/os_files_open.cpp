// Opening and closing files of the network library, and its temporary files.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "network/common/files/os_files_internal.h"

namespace {

// The C library mode text of snlfohd's mode bits, or null when none fits.
const char *snlf_mode_text(uint32_t mode) {
  if (mode & SNLF_READ) {
    if ((mode & SNLF_WRITE) && (mode & SNLF_APPEND)) return "a+";
    if ((mode & SNLF_WRITE) && (mode & SNLF_CREATE)) return "w+";
    if (mode & SNLF_WRITE) return "r+";
    return "r";
  }
  if ((mode & SNLF_WRITE) && (mode & SNLF_APPEND)) return "a";
  // Exclusive creation: an existing file (or a link, even a dangling one)
  // of that name makes the open fail instead of being truncated.
  if ((mode & SNLF_WRITE) && (mode & SNLF_EXCLUSIVE)) return "wx";
  if (mode & SNLF_WRITE) return "w";
  return nullptr;
}

// Opens a regular file for reading, or fails with errno set. The open does
// not wait (a FIFO would wait for a writer); what it opened is looked at
// before anything is read, so a FIFO, a device or a directory put in the
// file's place is never read: EISDIR for a directory, ENODEV for the rest.
FILE *snlf_open_regular(const char *path, const char *how) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st {};
  int failure = 0;
  if (fstat(fd, &st) != 0) {
    failure = errno;
  } else if (!S_ISREG(st.st_mode)) {
    failure = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
  } else {
    const int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) < 0) failure = errno;
  }
  FILE *fp = failure == 0 ? fdopen(fd, how) : nullptr;
  if (fp == nullptr) {
    if (failure == 0) failure = errno;
    close(fd);
    errno = failure;
  }
  return fp;
}

// Serial number of the next temporary file of this process; it rises with
// every call, whether or not the file could be made. Threads that make
// temporary files at once each draw their own number.
std::atomic<uint32_t> snlftmp_serial{0};

}  // namespace

extern "C" {

int32_t snlfohd(slerc *err, uint32_t mode, const char *name, size_t namelen, snlfohr *out) {
  snlf_clear(err);
  if (out == nullptr) return snlf_fail(err, SNLF_ERR_OHDOUT, false);
  if (namelen > SNLF_MAXNAME || (name == nullptr && namelen != 0))
    return snlf_fail(err, SNLF_ERR_OHDNAME, false);
  const char *base = snlf_mode_text(mode);
  if (base == nullptr) return snlf_fail(err, SNLF_ERR_OHDMODE, false);
  char how[4];
  snprintf(how, sizeof how, "%s%s", base, (mode & SNLF_BINARY) ? "b" : "");
  char path[SNLF_MAXNAME + 1];
  if (namelen != 0) memcpy(path, name, namelen);
  path[namelen] = '\0';
  FILE *fp = (mode & SNLF_REGULAR) && mode == (mode & (SNLF_READ | SNLF_BINARY | SNLF_REGULAR))
                 ? snlf_open_regular(path, how)
                 : fopen(path, how);
  if (fp == nullptr) return snlf_fail(err, SNLF_ERR_OHD, true);
  // Programs started later must not inherit the file.
  int fd = fileno(fp);
  int flags = fcntl(fd, F_GETFD);
  if (flags < 0 || fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0) {
    int saved = errno;
    fclose(fp);
    errno = saved;
    return snlf_fail(err, SNLF_ERR_OHD, true);
  }
  out->snlfohrhdl = fp;
  return 0;
}

int32_t snlfoty(slerc *err, uint32_t type, snlfohr *out) {
  snlf_clear(err);
  FILE *fp = nullptr;
  switch (type) {
    case SNLF_STDIN: fp = stdin; break;
    case SNLF_STDOUT: fp = stdout; break;
    case SNLF_STDERR: fp = stderr; break;
    default:
      if (err != nullptr) err->slercose[0] = type;
      return snlf_fail(err, SNLF_ERR_OTY, false);
  }
  if (out != nullptr) out->snlfohrhdl = fp;
  return 0;
}

int32_t snlfchd(slerc *err, FILE *hdl) {
  if (hdl == nullptr) return snlf_fail(err, SNLF_ERR_CHDNONE, false);
  if (hdl == stdin || hdl == stdout || hdl == stderr) return 0;
  if (fclose(hdl) != 0) return snlf_fail(err, SNLF_ERR_CHD, true);
  return 0;
}

int32_t snlftmp(slerc *err, const char *prefix, size_t prefixlen, char *buf, size_t size,
                size_t *outlen, snlfohr *out) {
  snlf_clear(err);
  if (outlen != nullptr) *outlen = 0;
  uint32_t serial = snlftmp_serial.fetch_add(1, std::memory_order_relaxed);
  if (buf == nullptr || size < SNLFTMP_RESERVE) return snlf_fail(err, SNLF_ERR_OTHER, false);
  size_t keep = prefix == nullptr ? 0 : prefixlen;
  if (keep > size - SNLFTMP_RESERVE) keep = size - SNLFTMP_RESERVE;
  if (keep != 0) memcpy(buf, prefix, keep);
  int n = snprintf(buf + keep, size - keep, "%d.%u", static_cast<int>(getpid()), serial);
  size_t len = keep + static_cast<size_t>(n);
  if (outlen != nullptr) *outlen = len;
  // The name is predictable: create it, never open what is already there,
  // so an existing file is not truncated and no link is followed.
  int fd = open(buf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return snlf_fail(err, SNLF_ERR_TMPCREATE, true);
  FILE *fp = fdopen(fd, "w");
  if (fp == nullptr) {
    int saved = errno;
    close(fd);
    unlink(buf);
    errno = saved;
    return snlf_fail(err, SNLF_ERR_TMPCREATE, true);
  }
  if (out != nullptr) {
    out->snlfohrhdl = fp;
  } else {
    fclose(fp);
  }
  return 0;
}

}  // extern "C"
