// Language-data files: directories from the environment, paths, opening and
// closing, file names and the version text of the boot format.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "core/format/formatter.h"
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

// A directory of n bytes read into buf, ended with "/" and a NUL; n <= 0
// passes through, and -1 when they do not fit.
ptrdiff_t with_slash(ptrdiff_t n, char* buf, size_t size) {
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

}  // namespace

extern "C" {

ptrdiff_t slxldgnv(const char* var, char* buf, size_t size) {
  slerc err{};
  return with_slash(slctbev(&err, var, strlen(var), buf, size, 0), buf, size);
}

ptrdiff_t slxldghm(char* buf, size_t size) {
  slerc err{};
  return with_slash(slctbhome(&err, buf, size), buf, size);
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

}  // extern "C"

namespace {

// Formats a file name through a formatting context's print operation, the
// eleventh of its operation table, over the prefix "lx" and the numbers.
void format_name(void* fmt, const char* format, char* buf, size_t size, const uint32_t* a,
                 const uint32_t* b) {
  auto* h = static_cast<lsfctx*>(fmt);
  const lslpd* pd = h->pd_lsfctx;
  using dlfn = lsfdsc* (*)(lsfctx*, ...);
  using pdfn = int32_t (*)(lsfctx*, char*, int32_t, const char*, lsfdsc*);
  using drmfn = int32_t (*)(lsfctx*, lsfdsc*);
  const auto dl = reinterpret_cast<dlfn>(lslpdop(pd, LSFDL));
  const auto print = reinterpret_cast<pdfn>(lslpdop(pd, LSFPD));
  const auto drm = reinterpret_cast<drmfn>(lslpdop(pd, LSFDRM));
  buf[0] = '\0';
  if (dl == nullptr || print == nullptr || drm == nullptr) return;
  const int t = static_cast<int>(lwsfttxp), u = static_cast<int>(lwsftub4);
  lsfdsc* args = b != nullptr ? dl(h, t, "lx", u, a, u, b, 0) : dl(h, t, "lx", u, a, 0);
  if (args == nullptr) return;
  const int32_t room = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
  const int32_t n = print(h, buf, room, format, args);
  drm(h, args);
  // The text ends at the length the print gave, always inside the buffer:
  // a name cut for lack of room keeps what fitted.
  const size_t end = n < 0 ? size - 1 : static_cast<size_t>(n);
  buf[end < size ? end : size - 1] = '\0';
}

}  // namespace

extern "C" {

void lxfgnb(void* fmt, unsigned num, char* buf, size_t size) {
  if (size == 0) return;
  if (fmt != nullptr) {
    const uint32_t n = num;
    format_name(fmt, "%s%01.01uboot", buf, size, &n, nullptr);
    return;
  }
  snprintf(buf, size, "%s%1.1uboot", "lx", num);
}

void lxfgno(void* fmt, unsigned type, unsigned id, char* buf, size_t size) {
  if (size == 0) return;
  if (fmt != nullptr) {
    const uint32_t t = type, i = id;
    format_name(fmt, "%s%01.01x%04.04x", buf, size, &t, &i);
    return;
  }
  snprintf(buf, size, "%s%1.1x%4.4x", "lx", type, id);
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
