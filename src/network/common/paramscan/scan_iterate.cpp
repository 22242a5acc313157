// Iterating over a typed parameter source: every entry of a file (and of
// the files it includes), or every text of a list, parsed and handed to the
// caller's callback.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/files/os_files.h"
#include "network/common/paramscan/param_scan_internal.h"
#include "network/common/params/params.h"

namespace {

// Buffer the path of an included file is built in.
constexpr size_t kPathBuf = 8192;

// Parses one entry text and hands it to the callback, then releases what
// the callback left. 0, or 902 when memory ran out.
int32_t hand_over(nlstdgd *gd, const nlpusrc *src, int32_t line, const char *text, size_t len,
                  nlpucb cb, void *ctx) {
  nlpuent *ent = nlpunewent();
  if (ent == nullptr) return nlpufail(gd, NLPU_ERR_NOMEM);
  char **keys = nullptr;
  int32_t nkeys = 0;
  const int32_t rc = nlpuparse(gd, text, len, ent, &keys, &nkeys);
  if (rc != 0) {
    nlpugck(ent);
    ent = nullptr;
    if (rc == NLPU_ERR_NOMEM) return rc;
  }
  if (cb != nullptr) cb(gd, src, line, keys, nkeys, &ent, rc, ctx);
  nlpufreekeys(keys, nkeys);
  nlpugck(ent);
  return 0;
}

// A failure the scanner met instead of an entry.
void hand_failure(nlstdgd *gd, const nlpusrc *src, int32_t line, int32_t rc, nlpucb cb,
                  void *ctx) {
  nlpuent *none = nullptr;
  if (cb != nullptr) cb(gd, src, line, nullptr, 0, &none, rc, ctx);
  nlpugck(none);
}

int32_t iterate_file(nlstdgd *gd, const nlpusrc *src, nlpucb cb, void *ctx, int32_t depth) {
  const char *name = static_cast<const char *>(src->data_nlpusrc);
  const size_t namelen = src->len_nlpusrc > 0 ? static_cast<size_t>(src->len_nlpusrc) : 0;
  slerc err;
  snlfohr opened;
  if (name == nullptr || snlfohd(&err, SNLF_READ | SNLF_REGULAR, name, namelen, &opened) != 0) {
    if (name != nullptr) nlpuosfail(gd, &err);
    return nlpufailtext(gd, NLPU_ERR_OPEN, name != nullptr ? name : "", name != nullptr ? namelen : 0);
  }
  nlpuscs sc;
  memset(&sc, 0, sizeof sc);
  sc.file = opened.snlfohrhdl;
  sc.name = name;
  sc.namelen = namelen;
  sc.depth = depth;
  sc.cb = cb;
  sc.ctx = ctx;
  int32_t result = 0;
  for (;;) {
    const int32_t rc = nlpuscn(gd, &sc);
    if (rc == NLPU_EOF) break;
    if (rc == NLPU_ERR_NOMEM) {
      result = rc;
      break;
    }
    if (rc != 0) {
      // A failing entry goes to the callback and the scan goes on; a file
      // that cannot be read further ends it (reading it again would fail
      // again, without end).
      hand_failure(gd, src, sc.first, rc, cb, ctx);
      if (sc.unreadable) {
        result = rc;
        break;
      }
      continue;
    }
    if (sc.entry.len == 0 || sc.entry.text[0] == '#') continue;
    if (hand_over(gd, src, sc.first, sc.entry.text, sc.entry.len, cb, ctx) != 0) {
      result = NLPU_ERR_NOMEM;
      break;
    }
  }
  if (snlfchd(&err, sc.file) != 0) nlpuosfail(gd, &err);
  nlpubuffree(&sc.line_buf);
  nlpubuffree(&sc.entry);
  return result;
}

int32_t iterate_list(nlstdgd *gd, const nlpusrc *src, nlpucb cb, void *ctx, int32_t depth) {
  const auto *texts = static_cast<const char *const *>(src->data_nlpusrc);
  if (texts == nullptr) return 0;
  for (int32_t i = 0; i < src->len_nlpusrc; i++) {
    const char *t = texts[i];
    if (t == nullptr) continue;
    const size_t tlen = strlen(t);
    char *text = static_cast<char *>(slalloc(tlen + 1));
    if (text == nullptr) return nlpufail(gd, NLPU_ERR_NOMEM);
    nlpuqst st = {};
    const size_t len = nlpustrip(t, tlen, text, NLPU_STRIP_LINE, &st);
    int32_t rc = 0;
    if (nlpuisinclude(text, len)) {
      rc = nlpuinclude(gd, text + 6, len - 6, cb, ctx, depth);
      free(text);
      if (rc != 0) return rc;
      continue;
    }
    if (len == 0) {
      free(text);
      continue;
    }
    if (st.dq || st.sq || st.parens != 0)
      hand_failure(gd, src, 0, nlpufail(gd, NLPU_ERR_UNBALANCED), cb, ctx);
    else
      rc = hand_over(gd, src, 0, text, len, cb, ctx);
    free(text);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

int32_t nlpuiter_at(nlstdgd *gd, const nlpusrc *src, int32_t mode, nlpucb cb, void *ctx,
                    int32_t depth) {
  (void)mode;  // callers pass it on; reading does not depend on it
  if (src == nullptr) return 0;
  if (src->type_nlpusrc == NLPU_SRC_FILE) return iterate_file(gd, src, cb, ctx, depth);
  if (src->type_nlpusrc == NLPU_SRC_LIST) return iterate_list(gd, src, cb, ctx, depth);
  return 0;
}

int32_t nlpuinclude(nlstdgd *gd, const char *name, size_t len, nlpucb cb, void *ctx,
                    int32_t depth) {
  // A file that includes itself, directly or through others, would read
  // itself until the stack ran out: the nesting has the bound of the plain
  // parameter files.
  if (len == 0) return 0;
  if (depth >= NLPA_INCLUDE_LEVELS) return nlpufailtext(gd, NLPA_ERR_DEPTH, name, len);
  nlfn fn;
  memset(&fn, 0, sizeof fn);
  fn.nlfnsname = name;
  fn.nlfnssize = static_cast<uint32_t>(len);
  char *path = static_cast<char *>(slalloc(kPathBuf));
  if (path == nullptr) return nlpufail(gd, NLPU_ERR_NOMEM);
  size_t plen = 0;
  slerc err;
  int32_t rc = 0;
  if (nlfncons(&err, &fn, path, kPathBuf, &plen) != 0) {
    rc = nlpuosfail(gd, &err);
  } else if (plen != 0) {
    nlpusrc inc = {path, static_cast<int32_t>(plen), NLPU_SRC_FILE};
    rc = nlpuiter_at(gd, &inc, 3, cb, ctx, depth + 1);
  }
  free(path);
  return rc;
}

extern "C" int32_t nlpuiterate(nlstdgd *gd, const nlpusrc *src, int32_t mode, nlpucb cb,
                               void *ctx) {
  return nlpuiter_at(gd, src, mode, cb, ctx, 0);
}
