// Operating-system file layer: operations on files by name. Status queries,
// removal, truncation, copying, and the move that ends a protected write.
#include <fcntl.h>
#include <unistd.h>

#include "core/files/os_files_internal.h"

namespace {

// Closes a descriptor the copy opened; false when the close failed.
bool slficlosefd(int fd) { return fd < 0 || slfix_close(fd) == 0; }

// The file's status; false after recording that it cannot be read.
bool slfistat(lfictx *ctx, const slfisn *name, struct stat *st,
              uint8_t *mark) {
  if (slfix_stat(name->name_slfisn, st) == 0) return true;
  slfierr(ctx, mark, LFIERR_STAT, -1, nullptr);
  return false;
}

}  // namespace

extern "C" int32_t slfipsln(lfictx *ctx, const slfisn *name, uint64_t *len,
                            uint8_t *mark) {
  struct stat st {};
  if (!slfistat(ctx, name, &st, mark)) return -2;
  *len = static_cast<uint64_t>(st.st_size);
  return 0;
}

extern "C" int32_t slfipsbs(lfictx *ctx, const slfisn *name, uint32_t *size,
                            uint8_t *mark) {
  struct stat st {};
  if (!slfistat(ctx, name, &st, mark)) return -2;
  *size = static_cast<uint32_t>(st.st_blksize);
  return 0;
}

extern "C" int32_t slfipfoc(lfictx *ctx, const slfisn *name, uint8_t *mark) {
  struct stat st {};
  if (!slfistat(ctx, name, &st, mark)) return -2;
  return st.st_uid == geteuid() ? 0 : -2;
}

extern "C" int32_t slfirf(lfictx *ctx, const slfisn *name, uint8_t *mark) {
  if (slfix_unlink(name->name_slfisn) != 0) {
    slfierr(ctx, mark, LFIERR_REMOVE, errno, "slfirf");
    return -2;
  }
  return 0;
}

extern "C" int32_t slficf(lfictx *ctx, slfihr *, const slfisn *, const slfisn *,
                          uint8_t *mark) {
  slfierr(ctx, mark, LFIERR_SYSTEM, -1, nullptr);
  return -2;
}

extern "C" int32_t slfirn(lfictx *ctx, slfihr *hr, const slfisn *tmp,
                          const slfisn *target, uint8_t *mark) {
  // rename replaces the target in one step: readers see the old file or
  // the new one, never neither. When it fails the target is left alone
  // (removing it first to try again could lose both files).
  if (slfix_rename(tmp->name_slfisn, target->name_slfisn) == 0) return 0;
  slfierr(ctx, mark, LFIERR_REMOVE, errno, "slfirn");
  slficf(ctx, hr, tmp, target, mark);
  if (slfix_unlink(tmp->name_slfisn) != 0)
    slfierr(ctx, mark, LFIERR_REMOVE, errno, "slfirn");
  else
    slfierr(ctx, mark, LFIERR_SYSTEM, -1, "sflirn");
  return -2;
}

extern "C" int32_t slfitrim(lfictx *ctx, const slfisn *name, uint64_t len,
                            uint8_t *mark) {
  if (len > static_cast<uint64_t>(INT64_MAX) ||
      slfix_truncate(name->name_slfisn, static_cast<off_t>(len)) != 0) {
    slfierr(ctx, mark, LFIERR_TRUNC, -1, nullptr);
    return -2;
  }
  return 0;
}

extern "C" int32_t slfifcp(lfictx *ctx, const slfisn *src, const slfisn *dst,
                           uint8_t *mark) {
  const int in = slfix_open(src->name_slfisn, O_RDONLY, 0);
  if (in < 0) {
    slfierr(ctx, mark, LFIERR_OPEN, errno, nullptr);
    return -2;
  }
  struct stat st {};
  if (!slfistat(ctx, src, &st, mark)) {
    slficlosefd(in);
    return -2;
  }
  // The target must be new: a file that appeared since the caller looked
  // is refused rather than partly overwritten.
  const int out = slfix_open(dst->name_slfisn, O_WRONLY | O_CREAT | O_EXCL,
                             st.st_mode & 0777);
  if (out < 0) {
    slfierr(ctx, mark, LFIERR_OPEN, errno, nullptr);
    slficlosefd(in);
    return -2;
  }
  bool ok = true;
  auto *buf = static_cast<uint8_t *>(lfipmalloc(ctx, SLFI_COPYBUF, mark));
  if (buf == nullptr) {
    lfirec(ctx, mark, LFIERR_NOMEM, 0, static_cast<int>(lwsfttxp), "slfifcp",
           0);
    ok = false;
  }
  while (ok) {
    const ssize_t n = slfix_read(in, buf, SLFI_COPYBUF);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      slfierr(ctx, mark, LFIERR_READ, errno, "slfifcp");
      ok = false;
      break;
    }
    if (n == 0) break;
    ssize_t done = 0;
    while (ok && done < n) {
      const ssize_t w =
          slfix_write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        slfierr(ctx, mark, LFIERR_WRITE, w == 0 ? ENOSPC : errno, "slfifcp");
        ok = false;
      } else {
        done += w;
      }
    }
  }
  if (buf != nullptr && lfipfree(ctx, buf, mark) != 0)
    lfirec(ctx, mark, LFIERR_RELEASE, 0, static_cast<int>(lwsfttxp),
           "slfifcp()", 0);
  if (!slficlosefd(out) && ok) {
    slfierr(ctx, mark, LFIERR_CLOSE, errno, "slficl");
    ok = false;
  }
  slficlosefd(in);
  // A copy that did not complete is no copy: the part written goes.
  if (!ok) unlink(dst->name_slfisn);
  return ok ? 0 : -2;
}
