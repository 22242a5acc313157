// Finding the listener file and writing a new one.
#include <stdio.h>
#include <string.h>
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

}  // namespace

int32_t ncuxip(const char *sid, const char *domain, const char *home, const char *password) {
  if (!ncuxhas(sid) || !ncuxhas(home)) {
    fputs("Missing parameter\n", stderr);
    return -1;
  }
  nlfn fn = ncuxdescriptor();
  char path[NCUX_PATHSZ] = {};
  size_t len = 0;
  slerc err = {};
  // One byte stays for the terminator the file layer's callers need.
  if (nlfncons(&err, &fn, path, sizeof path - 1, &len) != 0 || len == 0) return -1;
  // Any failure of the access test means a new file; creating it
  // exclusively keeps a file that exists but failed the test intact.
  if (snlfacc(&err, F_OK, path, len) != 0) return ncuxipnw(path, len, sid, domain, home, password);
  return ncuxipud(&fn, sid, domain, home, password, path, len);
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
