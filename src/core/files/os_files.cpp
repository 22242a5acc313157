// Operating-system file layer: handle records of the file manager.
#include <cstdio>

#include "core/files/os_files.h"

extern "C" slfihr *slfigf(lfictx *ctx, int32_t stream, uint8_t *mark) {
  FILE *fp = nullptr;
  switch (stream) {
    case 1:
      fp = stdin;
      break;
    case 2:
      fp = stdout;
      break;
    case 3:
      fp = stderr;
      break;
    default:
      lfirec(ctx, mark, LFIERR_INTERNAL, LFIIC_BADKIND,
             static_cast<int>(lwsfttxp), "slfigf", 0);
      return nullptr;
  }
  auto *hr = static_cast<slfihr *>(lfipmalloc(ctx, sizeof(slfihr), mark));
  if (hr == nullptr) {
    lfirec(ctx, mark, LFIERR_NOMEM, 0, static_cast<int>(lwsfttxp), "slfigf",
           0);
    return nullptr;
  }
  hr->stream_slfihr = fp;
  hr->fd_slfihr = 0;
  hr->kind_slfihr = SLFIH_STREAM;
  hr->name_slfihr = nullptr;
  hr->mode_slfihr = nullptr;
  hr->oflags_slfihr = 0;
  return hr;
}

extern "C" int32_t slfiff(lfictx *ctx, slfihr *hr, uint8_t *mark) {
  if (hr == nullptr) return 0;
  bool failed = false;
  if (hr->mode_slfihr != nullptr && lfipfree(ctx, hr->mode_slfihr, mark) != 0) {
    lfirec(ctx, mark, LFIERR_RELEASE, 0, static_cast<int>(lwsfttxp),
           "slfiff()", 0);
    failed = true;
  }
  if (lfipfree(ctx, hr, mark) != 0) {
    lfirec(ctx, mark, LFIERR_RELEASE, 0, static_cast<int>(lwsfttxp),
           "slfiff()", 0);
    failed = true;
  }
  if (failed) {
    lfirec(ctx, mark, LFIERR_SYSTEM, 0, static_cast<int>(lwsfttxp), "slfiff",
           0);
    return -2;
  }
  return 0;
}
