// The date services' reads of language data: the territory's first day of
// the week, the day names of the handle's date language and its default
// date format, through the handle items.
#include "datatypes/dates/date_language.h"

#include <string.h>

#include "datatypes/dates/date_format.h"
#include "nls/handles/handle_items.h"
#include "nls/boot/nls_objects.h"
#include "nls/text/string_cursor.h"

extern "C" {

int32_t ldx_week_start(ldxx* ctx) {
  const lxhnd* h = ctx->ldxxenv;
  if (!h) return 0;
  int opened = ldxlxi(ctx);
  const int32_t first = lxhninfo(h, LXWSTD, ctx->ldxxgptr);
  if (first < 0) ldxerr(ctx, LDXE_NLS);
  ldxlxt(ctx, opened);
  return first % 7;
}

int32_t ldx_day_name(ldxx* ctx, const uint8_t* text, size_t length) {
  const lxhnd* h = ctx->ldxxenv;
  if (!h) return 0;
  int opened = ldxlxi(ctx);
  lxglo* glo = ctx->ldxxgptr;
  if (!lxdgetobj(h->lxhnddid, LXOT_LANGUAGE, glo)) ldxerr(ctx, LDXE_NLS);
  int32_t found = 0;
  if (length > 0 && length < LXHN_NUL_TERMINATED) {
    lxstp c;
    lxmcpen(text, static_cast<uint32_t>(length), &c, h, glo);
    const int item = lxlfind(&c, static_cast<uint32_t>(length), LXDAY_1, LXABD_7, glo);
    // The name must be the whole text.
    const size_t taken = static_cast<size_t>(c.lxstpcur.lxstpcon - text);
    if (item != LXNOITEM && taken == length) found = item % 7 + 1;
  }
  ldxlxt(ctx, opened);
  return found;
}

int32_t ldx_compile_default(ldxx* ctx, lxglo* area, size_t max) {
  const lxhnd* h = ctx->ldxxenv;
  if (!h) return 0;
  char text[LDX_DEFAULT_FORMAT_REREAD + 1];
  if (max > LDX_DEFAULT_FORMAT_REREAD) max = LDX_DEFAULT_FORMAT_REREAD;
  const int opened = ldxlxi(ctx);
  lxglo* glo = area ? area : ctx->ldxxgptr;
  lxhlinfo(h, LXCDATEFM, text, max + 1, glo);
  if (glo->lxgloerr != 0 || text[0] == '\0') ldxerr(ctx, LDXE_NLS);
  const int32_t length = ldxsti(ctx, reinterpret_cast<const uint8_t*>(text), strlen(text),
                                ctx->ldxxlxdf, sizeof ctx->ldxxlxdf);
  ldxlxt(ctx, opened);
  return length;
}

}  // extern "C"
