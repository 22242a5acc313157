// The largest expansion between two character sets (lxgratio), which
// callers use to size destination buffers.
#include "nls/charsets/charset_conversion.h"
#include "nls/charsets/conversion_engine.h"

extern "C" unsigned lxgratio(const uint8_t* dcs, const uint8_t* scs, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  if (!dcs || !scs) {
    ctx->lxgloerr = LXCV_NOSET;
    return 0;
  }
  const lxgside s = lxgsideof(scs);
  const lxgside d = lxgsideof(dcs);
  if (s.id == d.id || d.single) return 1;
  // The fixed width of the source; a variable-width source counts as 1.
  unsigned w = s.single ? 1u : (lxcsflags(scs) & LXCSF_FIXED) ? lxcsmaxw(scs) : 0u;
  if (w == 0) w = 1;
  unsigned dmax = lxcsmaxw(dcs);
  return (dmax + w - 1) / w + (d.shift ? 1u : 0u);
}
