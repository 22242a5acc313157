// Multi-byte cursors over texts in the character set of the network message
// context's language, which the process-wide toolkit record refers to.
#include "network/toolkit/common/toolkit.h"
#include "network/toolkit/common/toolkit_trace.h"

extern "C" nzerror nzuons_open_nls_string(nzctx *ctx, const char *text, uint32_t len,
                                          lxstp *out) {
  nzutr_entry(ctx, NZFN_UONS_OPEN);
  const nzgblctx *gbl = ctx != nullptr ? ctx->gbl_nzctx : nullptr;
  nzerror st = NZERROR_NLS_STRING_OPEN_FAILED;
  if (gbl != nullptr && gbl->langhnd_nzgblctx != nullptr && gbl->glo_nzgblctx != nullptr &&
      out != nullptr && (text != nullptr || len == 0)) {
    // The record's call context is shared by every context of the process:
    // each call works on a copy of its own.
    lxglo glo = *gbl->glo_nzgblctx;
    glo.lxgloerr = 0;
    lxmopen(const_cast<char *>(text), len, out, gbl->langhnd_nzgblctx, &glo, LXSTP_READ);
    if (glo.lxgloerr == 0) st = NZERROR_OK;
  }
  return nzutr_exit(ctx, NZFN_UONS_OPEN, st);
}
