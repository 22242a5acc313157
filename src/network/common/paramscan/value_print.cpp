// Printing typed values back to text, and the independent copy made by
// printing and parsing again.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/paramscan/param_scan_internal.h"

extern "C" {

int32_t nlpuszs(nlstdgd *gd, const nlpuval *val, size_t *outlen) {
  if (!nlpuvalid(val)) return nlpufail(gd, NLPU_ERR_INVALID);
  if (outlen != nullptr) *outlen = nlpupsv(val, nullptr);
  return 0;
}

int32_t nlpucrs(nlstdgd *gd, const nlpuval *val, char *buf, size_t size, size_t *outlen) {
  if (!nlpuvalid(val)) return nlpufail(gd, NLPU_ERR_INVALID);
  const size_t len = nlpupsv(val, nullptr);
  // The caller's buffer is left as it was when the text and its
  // terminator do not fit.
  if (buf == nullptr || len + 1 > size) return nlpufail(gd, NLPU_ERR_BUFFER);
  memset(buf, 0, size);
  nlpupsv(val, buf);
  if (outlen != nullptr) *outlen = len;
  return 0;
}

int32_t nlpucpv(nlstdgd *gd, const nlpuval *val, nlpuval **out) {
  if (out == nullptr) return nlpufail(gd, NLPU_ERR_NULLARG);
  *out = nullptr;
  size_t len = 0;
  int32_t rc = nlpuszs(gd, val, &len);
  if (rc != 0) return rc;
  char *text = static_cast<char *>(slalloc(len + 1));
  if (text == nullptr) return nlpufail(gd, NLPU_ERR_NOMEM);
  rc = nlpucrs(gd, val, text, len + 1, &len);
  if (rc == 0) {
    bool nomem = false;
    const char *p = text;
    nlpuval *copy = nlpuval_parse(&p, 0, &nomem);
    // A value built by hand may print as text that reads back otherwise.
    if (copy == nullptr || *p != '\0') {
      nlpugcv(copy);
      rc = nlpufail(gd, nomem ? NLPU_ERR_NOMEM : NLPU_ERR_VALUE);
    } else {
      *out = copy;
    }
  }
  free(text);
  return rc;
}

int32_t nlpucval(nlstdgd *gd, nlpuval **out, const char *text, size_t len) {
  (void)gd;
  if (out == nullptr) return 0;
  *out = nullptr;
  if (text == nullptr) return 0;
  // Room for the text and the two quotes that may wrap it.
  char *work = static_cast<char *>(slalloc(len + 3));
  if (work == nullptr) return 0;
  nlpuqst st = {};
  size_t n = nlpustrip(text, len, work + 1, NLPU_STRIP_NEWLINE, &st);
  char *start = work + 1;
  // A text with commas but no list or quote is one text, not a list.
  const char *body = start;
  if (memchr(body, ',', n) != nullptr && memchr(body, '(', n) == nullptr &&
      memchr(body, '"', n) == nullptr && memchr(body, '\'', n) == nullptr) {
    work[0] = '\'';
    work[n + 1] = '\'';
    work[n + 2] = '\0';
    start = work;
  }
  bool nomem = false;
  const char *p = start;
  nlpuval *v = nlpuval_parse(&p, 0, &nomem);
  if (v != nullptr && *p != '\0') {
    nlpugcv(v);
    v = nullptr;
  }
  *out = v;
  free(work);
  return 0;
}

}  // extern "C"
