// Paths of trace collection below the installation home, and the
// administration files' paths that an environment variable may name
// instead.
#include <string.h>

#include "core/os/os_services.h"
#include "trace/os/sepc.h"

namespace {

constexpr char kAdmin[] = "/evcoll/admin";
constexpr char kProduct[] = "/evcoll";

// The installation home into home (NUL-terminated): its length, or -1 when
// it is unset, empty, longer than 255 bytes, or too long for the
// administration directory to fit a 256-byte path.
ptrdiff_t read_home(char (&home)[SEPC_HOME_MAX + 1]) {
  slerc err{};
  const ptrdiff_t n = slctbhome(&err, home, SEPC_HOME_MAX);
  if (n <= 0 || static_cast<size_t>(n) > SEPC_HOME_ROOM) return -1;
  home[n] = '\0';
  return n;
}

// The home followed by tail, freshly allocated; memnum follows 15 when no
// memory can be had.
epcstatvec *home_with(const char *tail, size_t taillen, int32_t memnum, char **path) {
  *path = nullptr;
  char home[SEPC_HOME_MAX + 1];
  const ptrdiff_t n = read_home(home);
  if (n < 0) return epcstat_new(SEPC_ST_HOME);
  char *out = static_cast<char *>(epcmem_alloc(static_cast<size_t>(n) + taillen + 1));
  if (out == nullptr) return epcstat_add(epcstat_new(EPC_ST_NOMEM), memnum);
  memcpy(out, home, static_cast<size_t>(n));
  memcpy(out + n, tail, taillen);
  out[static_cast<size_t>(n) + taillen] = '\0';
  *path = out;
  return nullptr;
}

}  // namespace

extern "C" epcstatvec *sepcfadmin_dir(char **path) {
  return home_with(kAdmin, sizeof kAdmin - 1, SEPC_ST_ADMIN_MEM, path);
}

extern "C" epcstatvec *sepcfproduct_dir(char **path) {
  return home_with(kProduct, sizeof kProduct - 1, SEPC_ST_PRODUCT_MEM, path);
}

extern "C" epcstatvec *sepcfgof_get_zel_fpath(const char *rel, char **path) {
  return home_with(rel, strlen(rel), SEPC_ST_ZEL_MEM, path);
}

extern "C" epcstatvec *sepcfget_admin_path(char **path, const char *envname, const char *file,
                                          int32_t slash) {
  *path = nullptr;
  if (envname != nullptr) {
    // A value that is set, not empty and fits 255 bytes is the path;
    // anything else falls back to the administration directory.
    char value[SEPC_ENV_PATH_MAX + 1];
    slerc err{};
    const ptrdiff_t n = slctbev(&err, envname, strlen(envname), value, SEPC_ENV_PATH_MAX, 0);
    if (n > 0) {
      value[n] = '\0';
      *path = epcmem_strdup(value);
      return *path == nullptr ? epcstat_new(EPC_ST_NOMEM) : nullptr;
    }
  }
  char *dir = nullptr;
  epcstatvec *sv = sepcfadmin_dir(&dir);
  if (sv != nullptr) return sv;
  const size_t dirlen = strlen(dir);
  const size_t filelen = strlen(file);
  char *out = static_cast<char *>(epcmem_alloc(dirlen + 1 + filelen + (slash ? 1 : 0) + 1));
  if (out == nullptr) {
    epcmem_free(dir);
    return epcstat_new(EPC_ST_NOMEM);
  }
  char *p = out;
  memcpy(p, dir, dirlen);
  p += dirlen;
  *p++ = '/';
  memcpy(p, file, filelen);
  p += filelen;
  if (slash) *p++ = '/';
  *p = '\0';
  epcmem_free(dir);
  *path = out;
  return nullptr;
}
