// Splitting a name text into its directory, base name and extension: the
// directory runs up to and including the last "/", the extension follows
// the last "." after it.
#include <cstring>
#include <initializer_list>

#include "core/filenames/file_names_internal.h"

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

}  // namespace

extern "C" int32_t slfipn(lfictx *ctx, lfipli *li, const char *text,
                          char **dir, char **base, char **ext, uint8_t *mark) {
  *dir = nullptr;
  *base = nullptr;
  *ext = nullptr;
  const size_t len = std::strlen(text);
  size_t slash = kNone, dot = kNone;
  lfiscan scan(li, text, len);
  size_t pos = 0;
  char sep = 0;
  while (scan.next(&pos, &sep)) {
    if (sep == '/') {
      slash = pos;
      dot = kNone;  // only a "." after the last "/" counts
    } else if (sep == '.') {
      dot = pos;
    }
  }
  const bool plain = lfiplain(li) != 0;
  const size_t bstart = slash == kNone ? 0 : slash + 1;
  const size_t bend = dot == kNone ? len : dot;
  const bool hasext = dot != kNone && (plain || dot + 1 < len);
  // An empty base name is refused after a directory; plain-byte handling
  // accepts it without one (".profile").
  if (bend == bstart && (slash != kNone || !plain)) {
    lfirec(ctx, mark, LFIERR_EMPTYBASE, 0, 0);
    return -2;
  }
  if (slash != kNone) {
    *dir = lfistrdup(ctx, text, slash + 1, "slfipn", mark);
    if (*dir == nullptr) return -2;
  }
  *base = lfistrdup(ctx, text + bstart, bend - bstart, "slfipn", mark);
  if (*base != nullptr && hasext)
    *ext = lfistrdup(ctx, text + dot + 1, len - dot - 1, "slfipn", mark);
  if (*base == nullptr || (hasext && *ext == nullptr)) {
    for (char **p : {dir, base, ext}) {
      if (*p != nullptr) lfipnfr(ctx, *p);
      *p = nullptr;
    }
    return -2;
  }
  return 0;
}
