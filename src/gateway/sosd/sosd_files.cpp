// Stream-file wrappers of the gateway and the atomic replacement of a file.
// The wrappers are the C library's calls; the write and put-string wrappers
// carry a failure hook so that tests can make a chosen write fail.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gateway/sosd/failure_hook.h"
#include "gateway/sosd/sosd.h"

namespace {

// Countdown of the write failure hook; 0 = off.
std::atomic<uint32_t> write_fail_countdown{0};

bool write_fails_now() {
  if (!swwwfhc_FailureHookCall(write_fail_countdown)) return false;
  errno = EIO;
  return true;
}

}  // namespace

extern "C" void swwwffail_FailWriteAt(uint32_t n) { write_fail_countdown.store(n); }

extern "C" FILE *swwwfo_FOpen(const char *path, const char *mode) {
  // Text and binary modes are the same here; keep the mode letters fopen
  // knows and drop "t".
  char m[8];
  size_t j = 0;
  for (size_t i = 0; mode[i] != '\0' && j + 1 < sizeof m; ++i) {
    if (mode[i] != 't') m[j++] = mode[i];
  }
  // Every file the gateway opens is close-on-exec: a logon may start a
  // database server, which must not inherit the gateway's files.
  if (j + 1 < sizeof m) m[j++] = 'e';
  m[j] = '\0';
  return fopen(path, m);
}

extern "C" int swwwfc_FClose(FILE *f) { return fclose(f); }

extern "C" int swwwff_FFlush(FILE *f) { return fflush(f); }

extern "C" int swwwfps_FPutS(const char *s, FILE *f) {
  if (write_fails_now()) return EOF;
  return fputs(s, f);
}

extern "C" char *swwwfgs_FGetS(char *buf, int size, FILE *f) { return fgets(buf, size, f); }

extern "C" int32_t swwwfnl_FNextLinePiece(swwwflines *lines, char *buf, int size, FILE *f, int *nul) {
  *nul = 0;
  if (size < 2) return 0;
  // fgets writes its bytes and one NUL after them and leaves the rest of
  // the buffer alone: over a buffer without NULs, the last NUL ends the piece.
  memset(buf, '\x7f', static_cast<size_t>(size));
  if (fgets(buf, size, f) == nullptr) return 0;
  size_t n = static_cast<size_t>(size) - 1;
  while (buf[n] != '\0') --n;
  if (!lines->continued) ++lines->line;
  const bool ends = (n > 0 && buf[n - 1] == '\n') || n < static_cast<size_t>(size) - 1 || feof(f);
  lines->continued = ends ? 0 : 1;
  if (strlen(buf) < n && !lines->nul_said) {
    *nul = 1;
    lines->nul_said = 1;
  }
  if (ends) lines->nul_said = 0;
  return lines->line;
}

extern "C" size_t swwwfw_FWrite(const void *p, size_t size, size_t n, FILE *f) {
  if (write_fails_now()) return 0;
  return fwrite(p, size, n, f);
}

extern "C" int swwwfwl_FWriteLine(FILE *f, char *line, int n) {
  size_t len = n < 0 ? strlen(line) : static_cast<size_t>(n);
  for (size_t i = 0; i + 1 < len; ++i) {
    if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
  }
  if (len > 0 && line[len - 1] != '\n') line[len - 1] = '\n';
  return swwwfw_FWrite(line, 1, len, f) == len ? 1 : 0;
}

extern "C" size_t swwwfr_FRead(void *p, size_t size, size_t n, FILE *f) {
  return fread(p, size, n, f);
}

extern "C" int swwwfeof_FEof(FILE *f) { return feof(f); }

extern "C" long swwwfs_FileSize(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

namespace {

// The file that path names: a symbolic link's target (so that a rewrite
// goes through the link, which a site may use to keep its configuration
// elsewhere, rather than replacing the link), else path itself.
const char *final_path(const char *path, char *buf, size_t size) {
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char real[PATH_MAX];
  if (realpath(path, real) == nullptr || strlen(real) >= size) return path;
  memcpy(buf, real, strlen(real) + 1);
  return buf;
}

}  // namespace

extern "C" FILE *swwwftc_TempCreate(const char *path, char *tmpname, size_t tmpsize) {
  char target[PATH_MAX];
  path = final_path(path, target, sizeof target);
  // The temporary file sits in the target's directory so that the final
  // rename stays within one file system and is atomic.
  const char *slash = strrchr(path, '/');
  size_t dirlen = slash ? static_cast<size_t>(slash - path) + 1 : 0;
  const char *base = path + dirlen;
  int n = snprintf(tmpname, tmpsize, "%.*s.%s.XXXXXX", static_cast<int>(dirlen), path, base);
  if (n < 0 || static_cast<size_t>(n) >= tmpsize) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  int fd = mkostemp(tmpname, O_CLOEXEC);  // mode 0600
  if (fd < 0) return nullptr;
  struct stat st;
  if (stat(path, &st) == 0) fchmod(fd, st.st_mode & 07777);
  FILE *f = fdopen(fd, "w");
  if (f == nullptr) {
    close(fd);
    unlink(tmpname);
  }
  return f;
}

extern "C" int swwwftk_TempKeep(FILE *f, const char *tmpname, const char *path) {
  bool ok = fflush(f) == 0 && ferror(f) == 0 && fsync(fileno(f)) == 0;
  if (fclose(f) != 0) ok = false;
  char target[PATH_MAX];
  if (ok && rename(tmpname, final_path(path, target, sizeof target)) == 0) return 1;
  unlink(tmpname);
  return 0;
}

extern "C" void swwwftd_TempDiscard(FILE *f, const char *tmpname) {
  fclose(f);
  unlink(tmpname);
}
