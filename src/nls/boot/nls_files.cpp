// Language-data files: directories from the environment, paths, opening and
// closing, file names and the version text of the boot format.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "core/os/os_services.h"
#include "nls/boot/nls_context.h"
#include "nls/boot/nls_loader.h"

namespace {

// "%s/%s%s" when dir is non-empty and lacks its "/", else "%s%s%s"; "%s%s"
// without dir. Returns a malloc'd path, or null.
char* build_path(const char* dir, const char* name, const char* ext) {
  size_t room = std::max(strlen(ext), static_cast<size_t>(5)) + strlen(name) +
                (dir ? strlen(dir) + 2 : 1);
  auto* path = static_cast<char*>(malloc(room));
  if (!path) return nullptr;
  int n;
  if (!dir) {
    n = snprintf(path, room, "%s%s", name, ext);
  } else if (*dir && dir[strlen(dir) - 1] != '/') {
    n = snprintf(path, room, "%s/%s%s", dir, name, ext);
  } else {
    n = snprintf(path, room, "%s%s%s", dir, name, ext);
  }
  if (n < 0 || static_cast<size_t>(n) >= room) {
    free(path);
    return nullptr;
  }
  return path;
}

void release(slxcfh* fh) {
  free(fh->path);
  free(fh->tmppath);
  free(fh);
}

}  // namespace

extern "C" {

ptrdiff_t slxldgnv(const char* var, char* buf, size_t size) {
  slerc err{};
  ptrdiff_t n = slctbev(&err, var, strlen(var), buf, size, 0);
  if (n <= 0) return n;
  size_t len = static_cast<size_t>(n);
  if (buf[len - 1] != '/') {
    if (len + 2 > size) return -1;  // the "/" and the NUL
    buf[len++] = '/';
  }
  if (len + 1 > size) return -1;
  buf[len] = '\0';
  return static_cast<ptrdiff_t>(len);
}

slxcfh* slxcfot(const char* dir, const char* name, const char* ext, const char* mode) {
  if (!name || !ext) return nullptr;
  auto* fh = static_cast<slxcfh*>(calloc(1, sizeof(slxcfh)));
  if (!fh) return nullptr;
  fh->fd = -1;
  fh->path = build_path(dir, name, ext);
  if (!fh->path) {
    release(fh);
    return nullptr;
  }
  if (strcmp(mode, "r") == 0) {
    fh->fd = open(fh->path, O_RDONLY | O_CLOEXEC);
  } else if (access(fh->path, F_OK) == 0) {
    // An existing file is replaced at close through a temporary one.
    fh->tmppath = build_path(dir, name, ".tmp");
    fh->replace = 1;
    if (fh->tmppath) fh->fd = open(fh->tmppath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  } else {
    fh->fd = open(fh->path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  if (fh->fd < 0) {
    release(fh);
    return nullptr;
  }
  return fh;
}

int slxcfct(slxcfh* fh) {
  if (!fh) return 0;
  int r = close(fh->fd);
  if (fh->replace && r == 0) r = rename(fh->tmppath, fh->path);
  release(fh);
  return r;
}

void lxfgnb(void*, unsigned num, char* buf, size_t size) {
  if (size) snprintf(buf, size, "%s%uboot", "lx", num);
}

void lxfgno(void*, unsigned type, unsigned id, char* buf, size_t size) {
  if (size) snprintf(buf, size, "%s%x%04x", "lx", type, id);
}

void lxfgver(char* buf) { memcpy(buf, LXLD_VERSION_TEXT, sizeof LXLD_VERSION_TEXT); }

uint32_t lxfbver(uint32_t* out, const char* text) {
  static constexpr unsigned shifts[5] = {24, 20, 12, 8, 0};
  if (!text) return LXE_BOOTDATA;
  uint32_t packed = 0;
  for (int k = 0; k < 5; ++k) {
    uint32_t v = 0;
    while (*text >= '0' && *text <= '9') v = v * 10 + static_cast<uint32_t>(*text++ - '0');
    packed |= v << shifts[k];
    if (k < 4) {
      if (*text != '.') return LXE_BOOTDATA;
      ++text;
    }
  }
  *out = packed;
  return 0;
}

}  // extern "C"
