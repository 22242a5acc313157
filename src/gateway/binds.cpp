// Bind helpers: the few shapes in which the gateway binds the placeholders of
// its blocks by name on the DAD cursor. Every buffer a helper makes is a
// tracked block of the request, so it stays in place until the block has run.
#include <string.h>

#include "gateway/error_pages.h"
#include "gateway/gateway_database.h"
#include "gateway/gateway_trace.h"
#include "gateway/tracked_memory.h"

#define WWW_TRACE_MODULE "gateway/wwwu"

namespace {

// The largest slot an array element may take: its size travels in 16 bits.
constexpr size_t kMaxSlot = 65535;

}  // namespace

extern "C" int wwwunb_NBind(wwwctx *ctx, const char *name, int32_t *value) {
  int rc = obndrv(&ctx->dbctx->cda, name, -1, reinterpret_cast<uint8_t *>(value), 4,
                  CDA_TYPE_INTEGER, -1, nullptr, nullptr, -1, -1);
  WWW_TRACE(ctx, "return code %d from wwwunb_NBind( '%s', '%d' )", rc, name, *value);
  return rc;
}

extern "C" int wwwusb_SBind(wwwctx *ctx, const char *name, char *text, int32_t len) {
  if (len == -1) {
    size_t n = strlen(text);
    if (n > INT32_MAX - 2) wwwud_Die(ctx, "Value of %s is too long to be bound", name);
    len = static_cast<int32_t>(n) + 2;
  }
  int rc = obndrv(&ctx->dbctx->cda, name, -1, reinterpret_cast<uint8_t *>(text), len,
                  CDA_TYPE_STRING, -1, nullptr, nullptr, -1, -1);
  WWW_TRACE(ctx, "return code %d from wwwusb_SBind( '%s', '%.80s...' )", rc, name, text);
  return rc;
}

extern "C" int wwwurb_RBind(wwwctx *ctx, const char *name, uint8_t *raw) {
  int32_t length;
  memcpy(&length, raw, sizeof length);
  int rc = obndrv(&ctx->dbctx->cda, name, -1, raw, -1, CDA_TYPE_COUNTED_RAW, -1, nullptr, nullptr,
                  -1, -1);
  WWW_TRACE(ctx, "return code %d from wwwurb_RBind( '%s', hex %d bytes )", rc, name, length);
  return rc;
}

extern "C" int wwwuab_ABind(wwwctx *ctx, const char *name, char **list, void **out) {
  size_t n = 0;
  size_t longest = 0;
  for (; list[n] != nullptr; ++n) {
    size_t len = strlen(list[n]);
    if (len > longest) longest = len;
  }
  // The slot size travels in 16 bits: a longer element cannot be bound and
  // is refused rather than wrapped into a short slot.
  if (longest + 2 > kMaxSlot || n > INT32_MAX / (longest + 2)) {
    wwwud_Die(ctx, "Value of %s is too long to be bound", name);
  }
  uint16_t maxl = static_cast<uint16_t>(longest + 2);
  int32_t count = static_cast<int32_t>(n);
  char *values = static_cast<char *>(wwwumad_AllocDebug(ctx, count * maxl, nullptr, 0));
  uint16_t *lengths = static_cast<uint16_t *>(wwwumad_AllocDebug(ctx, count * 2, nullptr, 0));
  int16_t *indicators = static_cast<int16_t *>(wwwumad_AllocDebug(ctx, count * 2, nullptr, 0));
  uint16_t *codes = static_cast<uint16_t *>(wwwumad_AllocDebug(ctx, count * 2, nullptr, 0));
  uint32_t *current = static_cast<uint32_t *>(wwwumad_AllocDebug(ctx, 4, nullptr, 0));
  *current = static_cast<uint32_t>(n);
  if (out != nullptr) {
    out[0] = values;
    out[1] = lengths;
    out[2] = indicators;
    out[3] = codes;
    out[4] = current;
  }
  WWW_TRACE(ctx, "In wwwuab_ABind, name = %s, maxl = %d, elements = %ld", name, maxl,
            static_cast<long>(n));
  for (size_t i = 0; i < n; ++i) {
    memcpy(values + i * maxl, list[i], strlen(list[i]) + 1);
    lengths[i] = maxl;
    indicators[i] = 0;
    WWW_TRACE(ctx, "bind-%d, val='%.10s...', len = %d, null = %d", static_cast<int>(i), list[i],
              lengths[i], indicators[i]);
  }
  int rc =
      obndra(&ctx->dbctx->cda, name, -1, reinterpret_cast<uint8_t *>(values), maxl, CDA_TYPE_STRING,
             -1, indicators, lengths, codes, static_cast<uint32_t>(n), current, nullptr, -1, -1);
  WWW_TRACE(ctx, "rc = %d from wwwuab_ABind of %s with %d values", rc, name, count);
  return rc;
}
