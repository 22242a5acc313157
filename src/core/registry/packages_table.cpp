// The product table: names of the packages and programs linked into the
// library with their entry routines, looked up case-insensitively; and the
// choice of a versioned library file in a directory.
#include <dirent.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/format/formatter.h"
#include "core/registry/packages.h"
#include "core/utils/small_utils.h"

namespace {

// Every package is linked in: the formatter "lsf" is the only one.
const slpmpt slpmprodstab[] = {
    {"lsf", 3, "", 0, "", 0, lsfmai, SLPMPT_HASENTRY},
    {"", 0, "", 0, "", 0, nullptr, SLPMPT_END},
};

static_assert(offsetof(slpmpcx, list_slpmpcx) == 0,
              "the system list begins the system part");

}  // namespace

extern "C" const slpmpt *slpmgpt(void) { return slpmprodstab; }

extern "C" const slpmpt *slpmspt(lslmc *meta, const slpmpt *table) {
  lpmpcx *pm = lpmpgpm(meta);
  if (pm == nullptr) return nullptr;
  const slpmpt *old = pm->sys_lpmpcx.ptab_slpmpcx;
  pm->sys_lpmpcx.ptab_slpmpcx = table != nullptr ? table : slpmgpt();
  return old;
}

extern "C" int32_t slpmloc(lslmc *, slpmppb *sys, const char *name,
                           uint32_t nlen, lpmpentry *fp) {
  if (sys == nullptr || sys->list_slpmppb == nullptr || name == nullptr ||
      fp == nullptr)
    return -1;
  // The system list is the first field of the product manager's system part.
  const auto *part = reinterpret_cast<const slpmpcx *>(sys->list_slpmppb);
  for (const slpmpt *e = part->ptab_slpmpcx;
       e != nullptr && (e->flags_slpmpt & SLPMPT_END) == 0; e++) {
    if (e->nlen_slpmpt != nlen || lcmlcomp(e->name_slpmpt, name, nlen) != 0)
      continue;
    if ((e->flags_slpmpt & SLPMPT_HASENTRY) == 0 || e->fp_slpmpt == nullptr)
      return -1;
    *fp = e->fp_slpmpt;
    return 0;
  }
  return -1;
}

extern "C" int32_t slpmlocfver(const char *dir, const char *file, char *out,
                               size_t outsize) {
  if (dir == nullptr || file == nullptr || out == nullptr || outsize == 0)
    return 0;
  const size_t flen = std::strlen(file);
  if (flen <= 3) return 0;
  size_t plen = 0;
  for (size_t i = 0; i + 4 < flen; i++) {
    if (std::memcmp(file + i, ".so.", 4) == 0) {
      plen = i + 4;
      break;
    }
  }
  if (plen == 0) return 0;
  int want = 0;
  if (std::sscanf(file + plen, "%d.", &want) < 1) return 0;

  DIR *d = opendir(dir);
  if (d == nullptr) return 0;
  int32_t result = 0;
  bool seen_minor = false;
  int best_minor = 0;
  for (struct dirent *de = readdir(d); de != nullptr; de = readdir(d)) {
    const char *name = de->d_name;
    if (std::strncmp(name, file, plen) != 0) continue;
    int major = 0;
    int minor = 0;
    const int n = std::sscanf(name + plen, "%d.%d", &major, &minor);
    if (n < 1) continue;
    if (major == want) {
      result = 2;
      if (n == 2 && (!seen_minor || minor > best_minor)) {
        best_minor = minor;
        seen_minor = true;
      }
    } else if (result < 1) {
      result = 1;
    }
  }
  closedir(d);
  if (result != 2) return result;

  const int prefix = static_cast<int>(plen);
  const int w = seen_minor
                    ? std::snprintf(out, outsize, "%s/%.*s%d.%d", dir, prefix,
                                    file, want, best_minor)
                    : std::snprintf(out, outsize, "%s/%.*s%d", dir, prefix,
                                    file, want);
  if (w < 0 || static_cast<size_t>(w) >= outsize) {
    // The path does not fit the caller's buffer: no choice is made.
    out[0] = '\0';
    return 0;
  }
  return 2;
}
