// Name strings over texts in the client character set.
#include "network/security/common/name_strings.h"

#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/security/common/security_texts.h"
#include "network/security/common/security_trace.h"
#include "nls/sorts/linguistic_compare.h"

namespace {

bool nam_empty(const lxstp *s) {
  return s == nullptr || s->lxstpbeg.lxstpcon == nullptr || s->lxstpsiz == 0;
}

// A call context of this call's own, started from the global's. The
// global's context is shared by every connection of the process, and the
// calls write its error word and character-set caches: concurrent
// connections must not write it, so each call works on a copy and the
// global's stays as its start-up left it.
lxglo nam_callctx(const nagbl *gbl) { return gbl->nlsctx_nagbl; }

}  // namespace

extern "C" {

int32_t nam_ngso(nagbl *gbl, void *text, uint32_t len, int32_t flag, lxstp *out) {
  if (gbl == nullptr || out == nullptr) return NAE_NAME_CONVERSION;
  lxglo lx = nam_callctx(gbl);
  lx.lxgloerr = 0;
  lxmopen(text, len, out, &gbl->handle_nagbl, &lx, flag);
  return lx.lxgloerr != 0 ? NAE_NAME_CONVERSION : 0;
}

int32_t nam_ngcso(nagbl *gbl, const void *text, uint32_t len, lxstp *out) {
  if (gbl == nullptr || out == nullptr) return NAE_NAME_CONVERSION;
  lxglo lx = nam_callctx(gbl);
  lx.lxgloerr = 0;
  lxmcpen(text, len, out, &gbl->handle_nagbl, &lx);
  return lx.lxgloerr != 0 ? NAE_NAME_CONVERSION : 0;
}

int32_t nam_ngmcso(nagbl *gbl, const void *text, uint32_t len, lxstp *out) {
  // One byte more than the text keeps the copy terminated for callers
  // that hand it on as a C string.
  auto *copy = static_cast<uint8_t *>(slalloc(size_t{len} + 1));
  if (copy == nullptr) return NAE_NO_MEMORY;
  memset(copy, 0, size_t{len} + 1);
  if (len > 0) memcpy(copy, text, len);
  int32_t err = nam_ngcso(gbl, copy, len, out);
  if (err != 0) free(copy);
  return err;
}

int32_t nam_nscmp(nagbl *gbl, const lxstp *a, const lxstp *b) {
  if (gbl == nullptr || a == nullptr || b == nullptr) return 0;
  if (a->lxstpsiz != b->lxstpsiz) return 0;
  if (a->lxstpsiz == 0) return 1;
  lxglo lx = nam_callctx(gbl);
  return lxicml(a, a->lxstpsiz, b, b->lxstpsiz, &lx) == 0 ? 1 : 0;
}

int32_t nam_vpw(nactx *ctx, const lxstp *a, const lxstp *b) {
  const bool ea = nam_empty(a), eb = nam_empty(b);
  int32_t same;
  if (ea || eb)
    same = ea && eb ? 1 : 0;
  else
    same = nam_nscmp(ctx != nullptr ? ctx->gbl_nactx : nullptr, a, b);
  nldtcx *cx = ctx != nullptr && ctx->gd_nactx != nullptr ? ctx->gd_nactx->nlsgdntc : nullptr;
  if (nldttraced(cx))
    nldtotrc(ctx->gd_nactx->nlsgdnpe, cx, nullptr, NAM_FN_VPW, __LINE__, NLDT_LEVEL_SUPPORT, 10,
             NA_TRC_AUTH, 1, 1, 0, same ? NAMS_BASE + 85 : NAMS_BASE + 84,
             static_cast<const char *>(nullptr));
  return same;
}

}  // extern "C"
