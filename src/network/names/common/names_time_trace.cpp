// The TTL of a names record as the trace writes it: days, then the rest of
// the day as hh:mm:ss when there is any.
#include "network/common/diag/diag_line.h"
#include "network/names/common/names_params.h"

void nngmotm_time_text(nldsline &line, uint32_t seconds) {
  unsigned days = seconds / 86400;
  unsigned rest = seconds % 86400;
  unsigned h = rest / 3600, m = rest % 3600 / 60, s = rest % 60;
  if (days != 0) line.add("%u day%s", days, days == 1 ? "" : "s");
  if (h != 0 || m != 0 || s != 0) line.add("%s%02u:%02u:%02u", days != 0 ? ", " : "", h, m, s);
}

extern "C" void nngmotm_output_time_trace(nncpctx *ctx, uint32_t seconds, nldsh *stream) {
  // A TTL of 0 writes nothing, so it opens no stream either.
  if (seconds == 0) return;
  nlepe *pe = ctx != nullptr && ctx->gbl_nncpctx != nullptr ? ctx->gbl_nncpctx->nlsgdnpe : nullptr;
  nldswritebuilt(pe, stream, [seconds](nldsline &line) { nngmotm_time_text(line, seconds); });
}
