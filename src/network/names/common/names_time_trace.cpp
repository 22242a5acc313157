// The TTL of a names record as the trace writes it: days, then the rest of
// the day as hh:mm:ss when there is any.
#include "network/names/common/names_params.h"

extern "C" void nngmotm_output_time_trace(nncpctx *ctx, uint32_t seconds, nldsh *stream) {
  nlepe *pe = ctx != nullptr && ctx->gbl_nncpctx != nullptr ? ctx->gbl_nncpctx->nlsgdnpe : nullptr;
  unsigned days = seconds / 86400;
  unsigned rest = seconds % 86400;
  unsigned h = rest / 3600, m = rest % 3600 / 60, s = rest % 60;
  if (days != 0) nldsfprintf(pe, stream, "%u day%s", days, days == 1 ? "" : "s");
  if (h != 0 || m != 0 || s != 0) nldsfprintf(pe, stream, "%s%02u:%02u:%02u", days != 0 ? ", " : "", h, m, s);
}
