// The date context: setting it up for a language handle, opening and closing
// the globalization layer around the services that need names or formats,
// and reporting faults through the owner's callback.
#include <stdlib.h>
#include <string.h>

#include "datatypes/dates/date_language.h"
#include "datatypes/dates/date_type.h"

extern "C" {

int ldxlxi(ldxx* ctx) {
  if (ctx->ldxxmlx) return 0;
  uint32_t status = 0;
  void** table = lxlinit(nullptr, 1, &status);
  if (!table) ldxerr(ctx, LDXE_NLS);
  ctx->ldxxmlx = table;
  lxinitc(&ctx->ldxxglo, table, nullptr, 0);
  return 1;
}

void ldxlxt(ldxx* ctx, int opened) {
  if (!opened || !ctx->ldxxmlx) return;
  lxlterm(&ctx->ldxxglo);
  ctx->ldxxmlx = nullptr;
}

void ldxerr(ldxx* ctx, int32_t number) {
  if (ctx->ldxxmlx && ctx->ldxxgptr == &ctx->ldxxglo) ldxlxt(ctx, 1);
  if (ctx->ldxxerr) ctx->ldxxerr(ctx, number);
  // The callback must leave; a service cannot go on after a fault.
  abort();
}

int32_t ldxbegin(ldxx* ctx, lx_langid langid, ldxerrf callback, void* cbctx) {
  memset(ctx, 0, sizeof *ctx);
  ctx->ldxxerr = callback;
  ctx->ldxxecx = cbctx;
  ctx->ldxxenv = langid;
  ctx->ldxxgptr = &ctx->ldxxglo;
  ldxlxi(ctx);
  if (!langid) return 0;
  return ldx_compile_default(ctx, nullptr, LDX_DEFAULT_FORMAT_BEGIN);
}

int32_t ldxini(ldxx* ctx, lx_langid langid, ldxerrf callback, void* cbctx) {
  int32_t result = ldxbegin(ctx, langid, callback, cbctx);
  ldxlxt(ctx, 1);
  return result;
}

}  // extern "C"
