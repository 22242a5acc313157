// Creating, altering and destroying a trace context from the values of the
// trace keys. An alteration is built on a copy of the context and stored
// back only when every step succeeded, so a failed alteration leaves the
// context, its stream and its function list as they were.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/messages/message_context.h"
#include "network/common/trace/trace_collection.h"
#include "network/common/trace/trace_internal.h"

void nldtregfac(nldtcx *cx) {
  cx->nmpglobal_nldtcx = &nlstdgbl;
  if (nlstdgbl.nlsgdnec != nullptr)
    nlemfireg(nullptr, nlstdgbl.nlsgdnec, NLDT_FACILITY, NLDT_PRODUCT, strlen(NLDT_PRODUCT),
              NLDT_FACCODE, strlen(NLDT_FACCODE));
}

extern "C" {

int32_t nldtincfg(nlepe *pe, nldtcx **out, nldsh *stream, const nldtcfg *cfg) {
  if (out == nullptr) return nldtfail(pe, NLDT_ERR_NOCONTEXT);
  *out = nullptr;
  if (stream == nullptr) return nldtfail(pe, NLDT_ERR_NOSTREAM);
  auto *cx = static_cast<nldtcx *>(slalloc(sizeof(nldtcx)));
  if (cx == nullptr) return nldtfail(pe, NLDT_ERR_NOMEM);
  memset(cx, 0, sizeof *cx);
  cx->nldtcxepc = &nldtepcon;
  int32_t rc = nldtaltcfg(pe, cx, stream, cfg);
  if (rc != 0) {
    nldtqfree(&cx->nldtcxq);
    free(cx);
    return rc;
  }
  nldtregfac(cx);
  *out = cx;
  return 0;
}

int32_t nldtaltcfg(nlepe *pe, nldtcx *cx, nldsh *stream, const nldtcfg *cfg) {
  if (cx == nullptr) return nldtfail(pe, NLDT_ERR_NOCONTEXT);
  nldtcx copy = *cx;

  if (cfg != nullptr && cfg->nldtcfghasmask && cfg->nldtcfgnmask > 0) {
    memset(copy.nldtcxmask, 0, sizeof copy.nldtcxmask);
    for (uint32_t i = 0; i < cfg->nldtcfgnmask; i++) {
      int32_t bit = cfg->nldtcfgmask[i];
      if (bit < 1 || bit > NLDT_MASK_MAXBIT) continue;
      nldtsetbit(copy.nldtcxmask, static_cast<uint32_t>(bit));
      copy.nldtcxflag |= NLDT_FLAG_ON;
    }
  } else {
    // No mask asked for: every event counts, and whether the trace is on
    // is left to the level and to event collection.
    memset(copy.nldtcxmask, 0xFF, sizeof copy.nldtcxmask);
    bool on = (cx->nldtcxflag & NLDT_FLAG_ON) != 0 ||
              (cx->nldtcxevents != nullptr && cx->nldtcxevents[1] == 1);
    if (on)
      copy.nldtcxflag |= NLDT_FLAG_ON;
    else
      copy.nldtcxflag &= static_cast<uint8_t>(~NLDT_FLAG_ON);
  }

  // The new function list is built beside the old one, which is freed only
  // once the alteration is stored.
  bool newfuncs = cfg != nullptr && cfg->nldtcfghasfuncs;
  if (newfuncs) {
    copy.nldtcxq = nullptr;
    copy.nldtcxflag &= static_cast<uint8_t>(~NLDT_FLAG_FUNCS);
    for (uint32_t i = 0; i < cfg->nldtcfgnfuncs; i++) {
      const nldttext &f = cfg->nldtcfgfuncs[i];
      if (!nldtqins(&copy.nldtcxq, f.nldttextp, f.nldttextl)) {
        nldtqfree(&copy.nldtcxq);
        return nldtfail(pe, NLDT_ERR_NOMEM);
      }
      copy.nldtcxflag |= NLDT_FLAG_ON | NLDT_FLAG_FUNCS;
    }
  }

  // A new stream starts closed at level 0, so that the level step opens it.
  bool newstream = stream != nullptr && stream != cx->nldtcxsh;
  if (newstream) {
    copy.nldtcxsh = stream;
    copy.nldtcxlevel = 0;
    copy.nldtcxflag &= static_cast<uint8_t>(~NLDT_FLAG_ON);
  }

  int32_t rc = 0;
  if (cfg != nullptr && cfg->nldtcfghaslevel) {
    const nldttext &lv = cfg->nldtcfglevel;
    uint8_t level = lv.nldttextp != nullptr ? nldtstr2lv(pe, lv.nldttextp, lv.nldttextl) : 0;
    rc = nldtlvlalter(pe, &copy, level);
  } else if (newstream) {
    rc = nldtlvlalter(pe, &copy, cx->nldtcxlevel);
  }
  if (rc != 0) {
    if (newfuncs) nldtqfree(&copy.nldtcxq);
    return rc;
  }
  if (newstream) nldtlvlalter(pe, cx, 0);  // closes the old stream
  if (newfuncs) nldtqfree(&cx->nldtcxq);
  *cx = copy;
  return 0;
}

int32_t nldtshget(nlepe *pe, nldtcx *cx, nldsh **out) {
  if (cx == nullptr) return nldtfail(pe, NLDT_ERR_NOCONTEXT);
  if (out == nullptr) return nldtfail(pe, NLDT_ERR_NOSTREAM);
  *out = cx->nldtcxsh;
  return 0;
}

int32_t nldtdestroy(nlepe *pe, nldtcx **cx) {
  if (cx == nullptr || *cx == nullptr) return nldtfail(pe, NLDT_ERR_NOCONTEXT);
  nldtqfree(&(*cx)->nldtcxq);
  free(*cx);
  *cx = nullptr;
  return 0;
}

}  // extern "C"
