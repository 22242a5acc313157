// The date services' reads of language data: the territory's first day of
// the week and the day names of the handle's date language through the
// handle items, and the default date format the handle holds.
#include "datatypes/dates/date_language.h"

#include "nls/handles/handle_items.h"
#include "nls/boot/nls_objects.h"
#include "nls/text/string_cursor.h"

namespace {

// The slot through which the default date format is compiled for input; it
// names the date-format compiler once that is part of the library, and
// while it is empty the compiled format stays cleared.
using compile_fn = int32_t (*)(ldxx* ctx, const uint8_t* format, size_t length, uint8_t* out,
                               size_t size);
constexpr compile_fn compile_input = nullptr;

}  // namespace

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

int32_t ldx_compile_default(ldxx* ctx) {
  const lxhnd* h = ctx->ldxxenv;
  if (!h || !compile_input) return 0;
  size_t length = h->lxhnddal;
  if (length > sizeof h->lxhnddat) length = sizeof h->lxhnddat;
  return compile_input(ctx, h->lxhnddat, length, ctx->ldxxlxdf, sizeof ctx->ldxxlxdf);
}

}  // extern "C"
