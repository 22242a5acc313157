// The trace keys of a parameter table: nldtin2 and nldtalter read the level,
// mask and functions keys the caller names and hand their values to
// nldtincfg and nldtaltcfg; nldtotswitch reads "use_evcoll". A key is given
// when its text and length are; a given key without a value counts as one
// with no values. Lookups use a scratch error record: a missing key is an
// ordinary answer here, not the caller's error.
//
// Nothing here raises, and the frames hold only plain buffers.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/params/params.h"
#include "network/common/trace/trace_internal.h"

namespace {

bool given(const char *key, size_t len) { return key != nullptr && len != 0; }

// Number of values of a list key: 0 when it is absent or not a list.
int32_t count_values(nlpatab *tab, const char *key, size_t len, uint32_t *count) {
  nlepe scratch = {};
  *count = 0;
  int32_t rc = nlpagvc(&scratch, tab, key, len, count);
  if (rc == NLPA_ERR_NOMEM) return NLDT_ERR_NOMEM;
  if (rc != 0) *count = 0;
  return 0;
}

// The settings the named keys give; the arrays are allocated here and
// released by release().
int32_t read_keys(nlepe *pe, nlpatab *tab, const char *lkey, size_t llen, const char *mkey,
                  size_t mlen, const char *fkey, size_t flen, nldtcfg *cfg) {
  memset(cfg, 0, sizeof *cfg);
  if (given(lkey, llen)) {
    cfg->nldtcfghaslevel = 1;
    nlepe scratch = {};
    const char *text = nullptr;
    size_t len = 0;
    if (nlpagsp(&scratch, tab, lkey, llen, 1, &text, &len) == 0) cfg->nldtcfglevel = {text, len};
  }
  if (given(mkey, mlen)) {
    cfg->nldtcfghasmask = 1;
    uint32_t n = 0;
    if (count_values(tab, mkey, mlen, &n) != 0) return nldtfail(pe, NLDT_ERR_NOMEM);
    if (n > 0) {
      auto *bits = static_cast<int32_t *>(slalloc(n * sizeof(int32_t)));
      if (bits == nullptr) return nldtfail(pe, NLDT_ERR_NOMEM);
      for (uint32_t i = 0; i < n; i++) {
        nlepe scratch = {};
        // A value that cannot be read is passed over like one out of range.
        if (nlpagip(&scratch, tab, mkey, mlen, i + 1, &bits[i]) != 0) bits[i] = 0;
      }
      cfg->nldtcfgmask = bits;
      cfg->nldtcfgnmask = n;
    }
  }
  if (given(fkey, flen)) {
    cfg->nldtcfghasfuncs = 1;
    uint32_t n = 0;
    if (count_values(tab, fkey, flen, &n) != 0) return nldtfail(pe, NLDT_ERR_NOMEM);
    if (n > 0) {
      auto *funcs = static_cast<nldttext *>(slalloc(n * sizeof(nldttext)));
      if (funcs == nullptr) return nldtfail(pe, NLDT_ERR_NOMEM);
      uint32_t kept = 0;
      for (uint32_t i = 0; i < n; i++) {
        nlepe scratch = {};
        const char *text = nullptr;
        size_t len = 0;
        if (nlpagsp(&scratch, tab, fkey, flen, i + 1, &text, &len) == 0 && len != 0)
          funcs[kept++] = {text, len};
      }
      cfg->nldtcfgfuncs = funcs;
      cfg->nldtcfgnfuncs = kept;
    }
  }
  return 0;
}

void release(nldtcfg *cfg) {
  free(const_cast<int32_t *>(cfg->nldtcfgmask));
  free(const_cast<nldttext *>(cfg->nldtcfgfuncs));
  cfg->nldtcfgmask = nullptr;
  cfg->nldtcfgfuncs = nullptr;
}

}  // namespace

extern "C" {

int32_t nldtin2(nlepe *pe, nldtcx **out, nlpatab *tab, nldsh *stream, const char *lkey,
                size_t llen, const char *mkey, size_t mlen, const char *fkey, size_t flen) {
  if (out == nullptr) return nldtfail(pe, NLDT_ERR_NOCONTEXT);
  *out = nullptr;
  if (stream == nullptr) return nldtfail(pe, NLDT_ERR_NOSTREAM);
  nldtcfg cfg;
  int32_t rc = read_keys(pe, tab, lkey, llen, mkey, mlen, fkey, flen, &cfg);
  if (rc == 0) rc = nldtincfg(pe, out, stream, &cfg);
  release(&cfg);
  return rc;
}

int32_t nldtalter(nlepe *pe, nldtcx *cx, nlpatab *tab, nldsh *stream, const char *lkey,
                  size_t llen, const char *mkey, size_t mlen, const char *fkey, size_t flen) {
  if (cx == nullptr) return nldtfail(pe, NLDT_ERR_NOCONTEXT);
  nldtcfg cfg;
  int32_t rc = read_keys(pe, tab, lkey, llen, mkey, mlen, fkey, flen, &cfg);
  if (rc == 0) rc = nldtaltcfg(pe, cx, stream, &cfg);
  release(&cfg);
  return rc;
}

}  // extern "C"

// "use_evcoll" of the global's parameter table: 1 only when it is there and
// reads as true.
int32_t nldtotswitch(nldtcx *cx) {
  if (cx == nullptr || cx->nmpglobal_nldtcx == nullptr) return 0;
  nlpatab *tab = cx->nmpglobal_nldtcx->nlsgdnpc;
  if (tab == nullptr) return 0;
  nlepe scratch = {};
  int32_t on = 0;
  return nlpagbp(&scratch, tab, "use_evcoll", strlen("use_evcoll"), 1, &on) == 0 && on == 1;
}
