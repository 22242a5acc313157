// Finding the listener file and writing a new one.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "network/common/files/os_files.h"
#include "tools/lsnrsetup/lsnrsetup.h"

namespace {

bool ncuxhas(const char *text) { return text != nullptr && text[0] != '\0'; }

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

int ncuxlock(const char *path) {
  char dir[NCUX_PATHSZ];
  if (!ncuxdirof(path, dir, sizeof dir)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc;
  while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    int failure = errno;
    close(fd);
    errno = failure;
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

const char *ncuxwhynot(const char *value) {
  // The characters that shape the file: group and entry marks, comments,
  // quoting, and the blanks and line ends that end a word.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(value); *p != 0; ++p) {
    if (*p == ' ') return "a blank";
    if (*p < 0x20 || *p == 0x7f) return "a control character";
    switch (*p) {
      case '(': return "\"(\"";
      case ')': return "\")\"";
      case '=': return "\"=\"";
      case '#': return "\"#\"";
      case '"': return "a double quote";
      case '\'': return "a single quote";
      case '\\': return "a backslash";
      case ',': return "a comma";
      default: break;
    }
  }
  return nullptr;
}

namespace {

// At most this many characters of a value are shown in a message.
constexpr int kShowMax = 64;

// Checks the values before anything is touched: 0, or -1 after saying why
// the file named shown is not written.
int32_t ncuxcheck(const char *shown, const char *sid, const char *domain, const char *home) {
  const struct {
    const char *option;
    const char *value;
  } values[] = {{"-s", sid}, {"-h", home}, {"-d", domain}};
  for (const auto &v : values) {
    if (v.value == nullptr) continue;
    const char *why = ncuxwhynot(v.value);
    if (why != nullptr) {
      ncuxsay("nothing written to %s: the %s value holds %s, which the file would read as its "
              "own syntax",
              shown, v.option, why);
      return -1;
    }
  }
  // The home is where the listener finds the database, whatever its own
  // current directory: a relative one would name another place.
  if (home[0] != '/') {
    ncuxsay("nothing written to %s: the -h value \"%.*s%s\" is not an absolute path (the "
            "database's installation home, such as /opt/morvex)",
            shown, kShowMax, home, strlen(home) > kShowMax ? "..." : "");
    return -1;
  }
  // SID.DOMAIN is a name of dot-separated parts: ".example.com" would give
  // "DB1..example.com".
  if (ncuxhas(domain)) {
    size_t n = strlen(domain);
    if (domain[0] == '.' || domain[n - 1] == '.' || strstr(domain, "..") != nullptr) {
      ncuxsay("nothing written to %s: the -d value \"%.*s%s\" has an empty part between dots "
              "(give the domain as example.com)",
              shown, kShowMax, domain, n > kShowMax ? "..." : "");
      return -1;
    }
  }
  return 0;
}

}  // namespace

int32_t ncuxip(const char *sid, const char *domain, const char *home, const char *password) {
  if (!ncuxhas(sid) || !ncuxhas(home)) {
    fputs("Missing parameter\n", stderr);
    fputs(ncuxusage1, stderr);
    return -1;
  }
  nlfn fn = ncuxdescriptor();
  char path[NCUX_PATHSZ] = {};
  size_t len = 0;
  slerc err = {};
  // One byte stays for the terminator the file layer's callers need.
  if (nlfncons(&err, &fn, path, sizeof path - 1, &len) != 0 || len == 0) {
    ncuxsay("nothing written: the path of listener.zel does not fit %d characters (QRM_ADMIN or "
            "the installation home is too long)",
            NCUX_PATHSZ - 1);
    return -1;
  }
  char shown[NCUX_PATHSZ + 16];
  ncuxshown(path, shown, sizeof shown);
  // A value that would shape the file instead of standing in it is
  // refused before anything is touched.
  if (ncuxcheck(shown, sid, domain, home) != 0) return -1;
  // Runs in parallel take turns from the access test to the rename: each
  // merges into what the one before it wrote.
  int lock = ncuxlock(path);
  if (lock < 0) {
    const int failure = errno;
    char dir[NCUX_PATHSZ];
    if (!ncuxdirof(shown, dir, sizeof dir)) snprintf(dir, sizeof dir, "its folder");
    const char *named = getenv("QRM_ADMIN") != nullptr && getenv("QRM_ADMIN")[0] != '\0'
                            ? ", named by QRM_ADMIN,"
                            : "";
    if (failure == ENOENT)
      ncuxsay("nothing written to %s: the folder %s%s does not exist", shown, dir, named);
    else
      ncuxsay("nothing written to %s: the folder %s%s cannot be used: %s", shown, dir, named,
              strerror(failure));
    return -1;
  }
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
  char name[NCUX_PATHSZ];
  memcpy(name, path, pathlen);
  name[pathlen] = '\0';
  char shown[NCUX_PATHSZ + 16];
  ncuxshown(name, shown, sizeof shown);
  // Every text is made before the file is: a text that cannot be made
  // leaves no file behind.
  char listener[NCUX_TEXTSZ], sids[NCUX_TEXTSZ], pwd[NCUX_TEXTSZ];
  if (ncuxaddrtext(listener, NCUX_FNEW, sid) != 0 ||
      ncuxsidtext(sids, NCUX_FNEW, sid, domain, home) != 0)
    return ncuxtoolong(shown, sid, domain, home);
  if (ncuxpwdline(pwd, password) != 0) {
    ncuxsay("nothing written to %s: the listener password could not be obscured", shown);
    return -1;
  }
  slerc err = {};
  snlfohr out = {};
  if (snlfohd(&err, SNLF_WRITE | SNLF_CREATE | SNLF_EXCLUSIVE, name, pathlen, &out) != 0) {
    if (err.slercerrno == EEXIST)
      // The access test failed, yet something has the name: a link to a
      // file that is not there, which is never written through.
      ncuxsay("nothing written to %s: it is a link to a file that does not exist, or cannot "
              "be looked at",
              shown);
    else
      ncuxsay("nothing written to %s: it cannot be created: %s", shown,
              strerror(err.slercerrno != 0 ? err.slercerrno : EIO));
    return -1;
  }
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
  int failure = 0;
  if (ncuxwall(out.snlfohrhdl, pieces, sizeof pieces / sizeof pieces[0], &failure) != 0) {
    // The file is ours and unfinished: a half-written listener file would
    // be read as a valid but wrong configuration.
    unlink(name);
    ncuxsay("nothing written to %s: writing it failed: %s", shown, strerror(failure));
    return -1;
  }
  ncuxtell("registered %s in new file %s%s%s", sid, shown, ncuxwhere(name),
           pwd[0] != '\0' ? "; the listener password was stored, obscured" : "");
  return 0;
}
