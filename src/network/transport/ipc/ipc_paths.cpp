// Socket files of IPC keys: "<directory>/s<key>" in the main directory,
// or for connecting sides in the second one. A directory that another
// local user could use to swap a listener's socket file (a symbolic link,
// not a directory, or writable by others without the sticky bit while it
// belongs to neither root nor this user) is not used.
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "network/transport/ipc/ipc_adapter.h"

const char *ntusmaindir = "/var/tmp/.tumbix";
const char *ntusseconddir = "/var/tmp/x";

namespace {

// Forms "<dir>/s<key>"; false when it does not fit.
bool form_path(const char *dir, const char *key, size_t length, char *path) {
  int n = snprintf(path, sizeof(((struct sockaddr_un *)nullptr)->sun_path), "%s/s%.*s", dir,
                   static_cast<int>(length), key);
  return n > 0 && static_cast<size_t>(n) < sizeof(((struct sockaddr_un *)nullptr)->sun_path);
}

// Tests one directory's path: 0 with *error EEXIST or ENOENT, else -1.
int probe(const char *dir, const char *key, size_t length, char *path, int *error) {
  int unsafe = sntusdirchk(dir);
  if (unsafe != 0) {
    *error = unsafe;
    return -1;
  }
  if (!form_path(dir, key, length, path)) {
    *error = ENAMETOOLONG;
    return -1;
  }
  *error = access(path, F_OK) == 0 ? EEXIST : errno;
  return *error == EEXIST || *error == ENOENT ? 0 : -1;
}

}  // namespace

extern "C" {

int sntusdirchk(const char *dir) {
  struct stat st;
  if (lstat(dir, &st) != 0) return 0;  // missing: nothing to check yet
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return EACCES;
  if (st.st_uid != 0 && st.st_uid != geteuid() && (st.st_mode & S_IWOTH) != 0 &&
      (st.st_mode & S_ISVTX) == 0)
    return EACCES;
  return 0;
}

int sntusgph(const char *key, size_t length, char *path, int remove, int mode, nlstdgd *,
             int *error) {
  char found[sizeof(((struct sockaddr_un *)nullptr)->sun_path)];
  if (probe(ntusmaindir, key, length, found, error) != 0) return -1;
  if (mode == NTUS_CONNECT && *error != EEXIST) {
    char second[sizeof found];
    if (probe(ntusseconddir, key, length, second, error) != 0) return -1;
    if (*error != EEXIST) {
      *error = ENOENT;
      return -1;
    }
    memcpy(found, second, sizeof found);
  }
  memcpy(path, found, sizeof found);
  if (remove && *error == EEXIST) {
    if (unlink(path) != 0) {
      *error = errno;
      return -1;
    }
    *error = 0;
  }
  return 0;
}

// A key holds no "/", so the file name is the text after the last one:
// a directory whose name has "/s" in it does not end up in the key.
int sntussph(const char *path, char *key, size_t size) {
  const char *s = strrchr(path, '/');
  if (s == nullptr || s[1] != 's' || size == 0) return -1;
  snprintf(key, size, "%s", s + 2);
  return 0;
}

int sntusnlk(const char *key, nlstdgd *gd) {
  char path[sizeof(((struct sockaddr_un *)nullptr)->sun_path)];
  int error = 0;
  return sntusgph(key, strlen(key), path, 1, NTUS_PLAIN, gd, &error);
}

int sntusini(void) {
  struct stat st;
  if (lstat(ntusmaindir, &st) == 0 || errno != ENOENT) return 0;
  // Like /tmp: everyone may create sockets, nobody may remove another
  // user's.
  if (mkdir(ntusmaindir, 01777) != 0 && errno != EEXIST) return -1;
  if (lstat(ntusmaindir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid())
    chmod(ntusmaindir, 01777);
  return 0;
}

}  // extern "C"
