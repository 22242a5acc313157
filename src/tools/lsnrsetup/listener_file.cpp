// Finding the listener file and writing a new one.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "network/common/files/os_files.h"
#include "tools/lsnrsetup/lsnrsetup.h"

namespace {

bool ncuxhas(const char *text) { return text != nullptr && text[0] != '\0'; }

// Where the listener file lives: QRM_ADMIN's directory, else the
// installation home's network/admin directory.
nlfn ncuxdescriptor() {
  nlfn fn = {};
  fn.nlfnprod = "NETWORK";
  fn.nlfnpsize = 7;
  fn.nlfnsprod = "admin";
  fn.nlfnspsize = 5;
  fn.nlfnevname = "QRM_ADMIN";
  fn.nlfnevsize = 9;
  fn.nlfnsname = "listener";
  fn.nlfnssize = 8;
  fn.nlfnename = "zel";
  fn.nlfnesize = 3;
  fn.nlfnflag = 0;
  return fn;
}

// The directory part of path ("." for a bare name) into dir.
bool ncuxdirof(const char *path, char *dir, size_t size) {
  const char *slash = strrchr(path, '/');
  if (slash == nullptr) return snprintf(dir, size, ".") < static_cast<int>(size);
  size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
  if (n >= size) return false;
  memcpy(dir, path, n);
  dir[n] = '\0';
  return true;
}

}  // namespace

bool ncuxplain(const char *value) {
  // The characters that shape the file: group and entry marks, comments,
  // quoting, and the blanks and line ends that end a word.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(value); *p != 0; ++p)
    if (*p < 0x20 || *p == 0x7f || *p == ' ' || strchr("()=#\"'\\,", *p) != nullptr) return false;
  return true;
}

int ncuxlock(const char *path) {
  char dir[NCUX_PATHSZ];
  if (!ncuxdirof(path, dir, sizeof dir)) return -1;
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc;
  while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int ncuxlockother(const char *name, const char *target) {
  char mine[NCUX_PATHSZ], theirs[NCUX_PATHSZ];
  if (!ncuxdirof(name, mine, sizeof mine) || !ncuxdirof(target, theirs, sizeof theirs)) return -2;
  struct stat a, b;
  if (stat(mine, &a) != 0 || stat(theirs, &b) != 0) return -2;
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return -1;
  int fd = ncuxlock(target);
  return fd < 0 ? -2 : fd;
}

int32_t ncuxip(const char *sid, const char *domain, const char *home, const char *password) {
  if (!ncuxhas(sid) || !ncuxhas(home)) {
    fputs("Missing parameter\n", stderr);
    return -1;
  }
  // A value that would shape the file instead of standing in it is
  // refused: the exit status says so.
  if (!ncuxplain(sid) || !ncuxplain(home) || (domain != nullptr && !ncuxplain(domain))) return -1;
  nlfn fn = ncuxdescriptor();
  char path[NCUX_PATHSZ] = {};
  size_t len = 0;
  slerc err = {};
  // One byte stays for the terminator the file layer's callers need.
  if (nlfncons(&err, &fn, path, sizeof path - 1, &len) != 0 || len == 0) return -1;
  // Runs in parallel take turns from the access test to the rename: each
  // merges into what the one before it wrote.
  int lock = ncuxlock(path);
  if (lock < 0) return -1;
  // Any failure of the access test means a new file; creating it
  // exclusively keeps a file that exists but failed the test intact.
  int32_t rc = snlfacc(&err, F_OK, path, len) != 0
                   ? ncuxipnw(path, len, sid, domain, home, password)
                   : ncuxipud(&fn, sid, domain, home, password, path, len);
  close(lock);
  return rc;
}

int32_t ncuxipnw(const char *path, size_t pathlen, const char *sid, const char *domain,
                 const char *home, const char *password) {
  if (path == nullptr || pathlen == 0 || pathlen >= NCUX_PATHSZ) return -1;
  // Every text is made before the file is: a text that cannot be made
  // leaves no file behind.
  char listener[NCUX_TEXTSZ], sids[NCUX_TEXTSZ], pwd[NCUX_TEXTSZ];
  if (ncuxaddrtext(listener, 0, sid) != 0 || ncuxsidtext(sids, 0, sid, domain, home) != 0 ||
      ncuxpwdline(pwd, password) != 0)
    return -1;
  char name[NCUX_PATHSZ];
  memcpy(name, path, pathlen);
  name[pathlen] = '\0';
  slerc err = {};
  snlfohr out = {};
  if (snlfohd(&err, SNLF_WRITE | SNLF_CREATE | SNLF_EXCLUSIVE, name, pathlen, &out) != 0)
    return -1;
  static const char kWait[] = "STARTUP_WAIT_TIME_LISTENER = 0\n";
  static const char kTimeout[] = "CONNECT_TIMEOUT_LISTENER = 10\n\n";
  static const char kTrace[] = "TRACE_LEVEL_LISTENER = OFF\n";
  const ncuxpiece pieces[] = {
      {listener, strlen(listener)},
      {kWait, sizeof kWait - 1},
      {kTimeout, sizeof kTimeout - 1},
      {sids, strlen(sids)},
      {kTrace, sizeof kTrace - 1},
      {ncuxckp, strlen(ncuxckp)},
      {ncuxpnp, strlen(ncuxpnp)},
      {pwd, strlen(pwd)},
  };
  if (ncuxwall(out.snlfohrhdl, pieces, sizeof pieces / sizeof pieces[0]) != 0) {
    // The file is ours and unfinished: a half-written listener file would
    // be read as a valid but wrong configuration.
    unlink(name);
    return -1;
  }
  return 0;
}
