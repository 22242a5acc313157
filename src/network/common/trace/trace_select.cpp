// The selective trace of older callers: a call is traced when its function
// is on the context's function list, or when its level and event bits pass
// the context's level and mask. The function list holds names and prefixes
// ending in "*".
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/trace/trace_internal.h"

namespace {

// A node ending in "*" matches every name that begins with the text before
// it (a lone "*" matches all); any other node matches its own name only.
bool nldtqmatch(const nldtfq *q, const char *name, size_t len) {
  for (; q != nullptr; q = q->nldtfqnext) {
    size_t n = q->nldtfqlen;
    if (n > 0 && q->nldtfqtext[n - 1] == '*') {
      if (len >= n - 1 && memcmp(q->nldtfqtext, name, n - 1) == 0) return true;
    } else if (n == len && memcmp(q->nldtfqtext, name, n) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" {

int32_t nldtqins(nldtfq **list, const char *text, size_t len) {
  if (list == nullptr || (text == nullptr && len > 0)) return 0;
  auto *q = static_cast<nldtfq *>(slalloc(sizeof(nldtfq)));
  if (q == nullptr) return 0;
  q->nldtfqtext = static_cast<char *>(slalloc(len > 0 ? len : 1));
  if (q->nldtfqtext == nullptr) {
    free(q);
    return 0;
  }
  if (len > 0) memcpy(q->nldtfqtext, text, len);
  q->nldtfqlen = len;
  q->nldtfqnext = *list;
  *list = q;
  return 1;
}

void nldtqfree(nldtfq **list) {
  if (list == nullptr) return;
  for (nldtfq *q = *list; q != nullptr;) {
    nldtfq *next = q->nldtfqnext;
    free(q->nldtfqtext);
    free(q);
    q = next;
  }
  *list = nullptr;
}

int32_t nldtqsearch(nldtcx *cx, const char *name, size_t len) {
  if (cx == nullptr || name == nullptr) return 0;
  return nldtqmatch(cx->nldtcxq, name, len) ? 1 : 0;
}

int32_t nldtfire(nldtcx *cx, const char *fname, uint32_t level, uint32_t bit1, uint32_t bit2,
                 uint32_t bit3) {
  if (cx == nullptr) return 0;
  bool matched = (cx->nldtcxflag & NLDT_FLAG_FUNCS) != 0 && fname != nullptr &&
                 nldtqmatch(cx->nldtcxq, fname, strlen(fname));
  if (!matched && level > cx->nldtcxlevel) return 0;
  const uint32_t bits[3] = {bit1, bit2, bit3};
  bool any = false, all = true, given = false;
  for (uint32_t bit : bits) {
    if (bit == 0) continue;
    given = true;
    bool set = matched || nldttestbit(cx->nldtcxmask, bit);
    any = any || set;
    all = all && set;
  }
  if (!given) return matched ? 1 : 0;
  return ((cx->nldtcxflag & NLDT_FLAG_ALLBITS) != 0 ? all : any) ? 1 : 0;
}

int32_t nldtr3(nlepe *pe, nldtcx *cx, const char *fname, uint32_t level, uint32_t bit1,
               uint32_t bit2, uint32_t bit3, uint32_t, const uint8_t *bytes, size_t len) {
  if (cx == nullptr) return nldtfail(pe, NLDT_ERR_NOCONTEXT);
  if (!nldtfire(cx, fname, level, bit1, bit2, bit3)) return 0;
  return nldthdump(pe, cx->nldtcxsh, fname, 0, bytes, len);
}

}  // extern "C"
