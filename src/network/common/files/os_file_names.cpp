// Operating-system routines for network file names: environment lookup,
// home, current and installation directories, appending a file name to a
// directory, splitting a path, changing and creating directories.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/utils/small_utils.h"
#include "network/common/files/file_names.h"
#include "network/common/files/os_files.h"

namespace {

// Builds, splits and looks up path text in buffers the caller supplies, and changes or makes
// directories. Routines that take an error record clear it first and report coded failures through
// one helper, and a null record is accepted. The directory builders end their result with a slash,
// and the file-name builder continues from the length already in the buffer, so a directory can be
// built first and a name added to it. Apart from the process's working directory, nothing is
// remembered between calls.
void snlfn_clear(slerc *err) {
  if (err != nullptr) memset(err, 0, sizeof *err);
}

// Reads errno at the moment of the call, so no other library call may come between the failure and
// this one when keep_errno is set.
int32_t snlfn_fail(slerc *err, int32_t code, bool keep_errno) {
  if (err != nullptr) {
    err->slercoer = code;
    if (keep_errno) err->slercerrno = errno;
  }
  return code;
}

// Appends "/" to the text of length *len in buf unless it is empty or
// already ends with one; false when no room is left for it and a terminator.
bool snlfn_add_slash(char *buf, size_t size, size_t *len) {
  if (*len == 0 || buf[*len - 1] == '/') return true;
  if (*len + 2 > size) return false;
  buf[(*len)++] = '/';
  return true;
}

}  // namespace

extern "C" {

int32_t snlfngenv(slerc *err, const char *var, size_t varlen, char *buf, size_t size,
                  size_t *outlen) {
  snlfn_clear(err);
  if (buf == nullptr || outlen == nullptr) return snlfn_fail(err, NLFN_ERR_NOBUF, false);
  *outlen = 0;
  // A size of 1 would hold the terminator but no value, so it is refused before the lookup and buf
  // is left untouched.
  if (var == nullptr || varlen == 0 || size < 2) return snlfn_fail(err, NLFN_ERR_NOENV, false);
  // One byte is kept for the terminator: a value that does not fit with it
  // counts as unset, and so do an empty value and an over-long name.
  slerc env = {};
  ptrdiff_t n = slctbev(&env, var, varlen, buf, size - 1, 0);
  if (n <= 0) {
    buf[0] = '\0';
    return snlfn_fail(err, NLFN_ERR_NOENV, false);
  }
  buf[n] = '\0';
  *outlen = static_cast<size_t>(n);
  return 0;
}

// With home "/opt/x", prod "net" and sprod "adm" the result is "/opt/x/net/adm/", length 15, which
// needs 16 bytes. A missing prod or sprod adds no second slash, because the slash helper does
// nothing when one is already there.
int32_t snlfndddir(slerc *err, const char *prod, size_t prodlen, const char *sprod,
                   size_t sprodlen, char *buf, size_t size, size_t *outlen) {
  snlfn_clear(err);
  size_t len = 0;
  if (outlen != nullptr) *outlen = 0;
  if (buf == nullptr || size == 0) return snlfn_fail(err, NLFN_ERR_NAMELONG, false);
  slerc home = {};
  ptrdiff_t n = slctbhome(&home, buf, size);
  // The result -2 has more than one cause, and only the code in the local record tells an unusable
  // setting from other failures. Callers must check for length 0, since this case also returns 0.
  if (n == -1 || (n == -2 && home.slercoer == SLERC_ENV_BAD)) {
    // No installation home (or an empty one): no directory, and no error.
    buf[0] = '\0';
    return 0;
  }
  if (n < 0) return snlfn_fail(err, NLFN_ERR_NAMELONG, false);
  len = static_cast<size_t>(n);
  if (!snlfn_add_slash(buf, size, &len)) return snlfn_fail(err, NLFN_ERR_NAMELONG, false);
  if (prod != nullptr && prodlen != 0) {
    if (len + prodlen + 1 > size) return snlfn_fail(err, NLFN_ERR_NAMELONG, false);
    lcmlo(buf + len, prod, prodlen);
    len += prodlen;
  }
  if (!snlfn_add_slash(buf, size, &len)) return snlfn_fail(err, NLFN_ERR_NAMELONG, false);
  if (sprod != nullptr && sprodlen != 0) {
    if (len + sprodlen + 1 > size) return snlfn_fail(err, NLFN_ERR_NAMELONG, false);
    lcmlo(buf + len, sprod, sprodlen);
    len += sprodlen;
  }
  if (!snlfn_add_slash(buf, size, &len)) return snlfn_fail(err, NLFN_ERR_NAMELONG, false);
  buf[len] = '\0';
  if (outlen != nullptr) *outlen = len;
  return 0;
}

// On entry *len is the length of the directory text in buf, on success the length of the whole
// name. On failure *len keeps its old value, although buf may already have been changed behind it.
// The extension is passed without its dot.
int32_t snlfnfname(slerc *err, const char *name, size_t namelen, const char *ext, size_t extlen,
                   int32_t flags, char *buf, size_t size, size_t *len) {
  snlfn_clear(err);
  if (buf == nullptr || len == nullptr || *len >= size) return snlfn_fail(err, NLFN_ERR_NAMELONG, false);
  size_t at = *len;
  if (!snlfn_add_slash(buf, size, &at)) return snlfn_fail(err, NLFN_ERR_NAMELONG, false);
  if (name == nullptr) namelen = 0;
  if (ext == nullptr) extlen = 0;
  // A name that already carries ".<extension>" loses it here; the extension
  // is added back below.
  if (extlen != 0 && namelen > extlen + 1 && name[namelen - extlen - 1] == '.' &&
      lcmlcomp(name + namelen - extlen, ext, extlen) == 0) {
    // With name "a.cfg" and extension "cfg", 5 is greater than 4 and the dot is at index 1, so the
    // length drops to 1. A name that is only ".cfg" is not longer than 4 and stays whole.
    namelen -= extlen + 1;
  }
  if (at + namelen + 1 > size) return snlfn_fail(err, NLFN_ERR_NAMELONG, false);
  lcmlo(buf + at, name, namelen);
  size_t base = at + namelen;

  // Without the unique flag the name is finished here and no look is taken at the file system.
  if ((flags & NLFN_UNIQUE) == 0) {
    size_t total = base + (extlen != 0 ? 1 + extlen : 0);
    if (total + 1 > size) return snlfn_fail(err, NLFN_ERR_NAMELONG, false);
    if (extlen != 0) {
      buf[base] = '.';
      memcpy(buf + base + 1, ext, extlen);
    }
    buf[total] = '\0';
    *len = total;
    return 0;
  }

  // A unique name carries the process number, and from the second attempt
  // on a counter; after the last attempt that name is taken even if it
  // exists.
  long pid = static_cast<long>(getpid());
  if (pid > NLFN_UNIQUE_MAXPID) pid = 0;
  size_t total = 0;
  for (int attempt = 0; attempt < NLFN_UNIQUE_TRIES; ++attempt) {
    char suffix[32];
    // For base "log", extension "trc" and process 42 the first attempt gives "log_42.trc" and the
    // second "log_42_1.trc". Each attempt writes again from base, so suffixes replace one another
    // and do not pile up.
    int n = attempt == 0 ? snprintf(suffix, sizeof suffix, "_%ld", pid)
                         : snprintf(suffix, sizeof suffix, "_%ld_%d", pid, attempt);
    size_t slen = static_cast<size_t>(n);
    total = base + slen + (extlen != 0 ? 1 + extlen : 0);
    if (total + 1 > size) return snlfn_fail(err, NLFN_ERR_NAMELONG, false);
    memcpy(buf + base, suffix, slen);
    if (extlen != 0) {
      buf[base + slen] = '.';
      memcpy(buf + base + slen + 1, ext, extlen);
    }
    buf[total] = '\0';
    slerc probe = {};
    // Only a definite "does not exist" ends the search early. Any other outcome, such as
    // permission denied, counts as a name in use.
    if (snlfacc(&probe, F_OK, buf, total) == SNLF_ERR_ACCNOENT) break;
  }
  *len = total;
  return 0;
}

// The results point into path and are not terminated, so they are valid only with their lengths
// and as long as path is. "/a/b.c.trc" gives "/a", "b.c" and "trc"; "/x" gives a directory of
// length 0 with a pointer that is not null.
void snlfninit(const char *path, size_t pathlen, const char **dir, size_t *dirlen,
               const char **name, size_t *namelen, const char **ext, size_t *extlen) {
  const char *d = nullptr, *n = nullptr, *e = nullptr;
  size_t dl = 0, nl = 0, el = 0;
  if (path != nullptr) {
    const char *slash = nullptr;
    const char *dot = nullptr;
    for (size_t i = pathlen; i-- > 0;) {
      if (path[i] == '/') {
        slash = path + i;
        break;
      }
      // Scanning backwards keeps the last dot, and stopping at the slash keeps dots in directory
      // names out: "/a.b/c" has no extension.
      if (path[i] == '.' && dot == nullptr) dot = path + i;
    }
    const char *end = path + pathlen;
    if (slash != nullptr) {
      d = path;
      dl = static_cast<size_t>(slash - path);
    }
    n = slash != nullptr ? slash + 1 : path;
    nl = static_cast<size_t>((dot != nullptr ? dot : end) - n);
    // A trailing dot, as in "x.", is dropped from the name but yields a null extension.
    if (dot != nullptr && dot + 1 < end) {
      e = dot + 1;
      el = static_cast<size_t>(end - e);
    }
  }
  if (dir != nullptr) *dir = d;
  if (dirlen != nullptr) *dirlen = dl;
  if (name != nullptr) *name = n;
  if (namelen != nullptr) *namelen = nl;
  if (ext != nullptr) *ext = e;
  if (extlen != nullptr) *extlen = el;
}

int32_t snlfnisabs(const char *name) {
  if (name == nullptr) return 0;
  // "./x" counts as absolute, while "../x" and "x" do not. The second character is read only after
  // a leading dot, so an empty name is not read past its terminator.
  return name[0] == '/' || (name[0] == '.' && name[1] == '/');
}

// Returns -1 when HOME is unset and 1 when it does not fit; in the second case *outlen tells the
// length, and a retry needs a buffer at least one byte larger. The copy carries no terminator, so
// callers must go by *outlen.
int32_t snlfnhdir(slerc *err, char *buf, size_t size, size_t *outlen) {
  snlfn_clear(err);
  if (outlen != nullptr) *outlen = 0;
  const char *home = getenv("HOME");
  if (home == nullptr) return -1;
  size_t n = strlen(home);
  if (buf == nullptr || n >= size) {
    if (outlen != nullptr) *outlen = n;
    snlfn_fail(err, NLFN_ERR_HOMELONG, false);
    return 1;
  }
  memcpy(buf, home, n);
  if (outlen != nullptr) *outlen = n;
  return 0;
}

int32_t snlfncdir(slerc *err, char *buf, size_t size, size_t *outlen) {
  snlfn_clear(err);
  if (outlen != nullptr) *outlen = 0;
  // Even "/" needs two bytes with its terminator. This early return leaves the record clear,
  // unlike a getcwd failure, which stores errno.
  if (buf == nullptr || size <= 1) return 1;
  if (getcwd(buf, size) == nullptr) {
    snlfn_fail(err, NLFN_ERR_GETCWD, true);
    return 1;
  }
  if (outlen != nullptr) *outlen = strlen(buf);
  return 0;
}

// Without a home it returns 0 with *outlen at 0; a result that does not fit returns 1 with the
// record still clear.
int32_t snlfnexed(slerc *err, char *buf, size_t size, size_t *outlen) {
  snlfn_clear(err);
  if (buf == nullptr || outlen == nullptr) return 0;
  *outlen = 0;
  slerc home = {};
  ptrdiff_t n = slctbhome(&home, buf, size);
  if (n == -1 || (n == -2 && home.slercoer == SLERC_ENV_BAD)) return 0;
  static const char bin[] = "/bin/";
  const size_t binlen = sizeof bin - 1;
  // Only the counted characters are checked and copied: a home of 6 characters needs 11 bytes, and
  // no terminator is added.
  if (n < 0 || static_cast<size_t>(n) + binlen > size) return 1;
  memcpy(buf + n, bin, binlen);
  *outlen = static_cast<size_t>(n) + binlen;
  return 0;
}

// The working directory belongs to the whole process, so a change affects relative names in every
// thread.
int32_t snlfncwd(slerc *err, const char *path) {
  snlfn_clear(err);
  if (path == nullptr || chdir(path) != 0) {
    // chdir was not called, so errno is set by hand to give the record a cause that fits.
    if (path == nullptr) errno = EINVAL;
    return snlfn_fail(err, NLFN_ERR_CWD, true);
  }
  return 0;
}

int32_t snlfnmkd(slerc *err, const char *path) {
  snlfn_clear(err);
  // The process's umask reduces the mode 0777. Only the last directory is made: a missing parent
  // or an existing entry of that name is a failure.
  if (path == nullptr || mkdir(path, 0777) != 0) {
    if (path == nullptr) errno = EINVAL;
    return snlfn_fail(err, NLFN_ERR_MKDIR, true);
  }
  return 0;
}

}  // extern "C"
