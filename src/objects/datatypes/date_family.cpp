// The object layer's date services: short adapters over the date library
// that pick the date context and reshape the arguments. The date contexts
// the object layer starts report the date library's faults through
// kolderr, which turns them into errors of the generic context that owns
// the date context.
#include <string.h>

#include "datatypes/dates/date_format.h"
#include "datatypes/dates/date_type.h"
#include "kernel/context/generic_context.h"
#include "objects/datatypes/datatypes.h"

namespace {

// Room for a compiled format.
constexpr size_t kCompiled = 255;

ldxx* default_context(kgsmp* ctx) { return static_cast<ldxx*>(ctx->kgsudtx); }

// The date context of a conversion: the default one, or one started in
// local for the named language. Names that are no language raise the date
// library's error for a language it cannot use.
ldxx* context_for(kgsmp* ctx, const char* lang, uint32_t langlen, ldxx* local, lxhnd* handle) {
  if (lang == nullptr) return default_context(ctx);
  if (lxhlntoid(lang, langlen, handle, ctx->kgelxg) == nullptr) kgesec0(ctx, ctx->kgefac, LDXE_NLS);
  memset(local, 0, sizeof *local);
  ldxini(local, handle, kolderr, ctx);
  return local;
}

// The date context and the compiled format (null: the context's default)
// of a conversion to text or, with input set, from text.
struct conversion {
  ldxx local;
  lxhnd handle;
  uint8_t compiled[kCompiled];
  ldxx* dctx;
  const uint8_t* format;
};

void prepare(kgsmp* ctx, conversion* c, const uint8_t* fmt, uint8_t fmtlen, const char* lang, uint32_t langlen,
             bool input) {
  c->dctx = context_for(ctx, lang, langlen, &c->local, &c->handle);
  c->format = nullptr;
  if (fmt == nullptr) return;
  if (input) {
    ldxsti(c->dctx, fmt, fmtlen, c->compiled, sizeof c->compiled);
  } else {
    ldxsto(c->dctx, fmt, fmtlen, c->compiled, sizeof c->compiled);
  }
  c->format = c->compiled;
}

}  // namespace

extern "C" {

void kolderr(ldxx* dctx, int32_t number) {
  kgsmp* ctx = static_cast<kgsmp*>(dctx->ldxxecx);
  lxglo* glo = dctx->ldxxgptr;
  if (glo != nullptr && glo->lxgloerr != 0) {
    const uint32_t status = glo->lxgloerr;
    glo->lxgloerr = 0;
    kgesec1(ctx, ctx->kgefac, number, KGENUM(status));
  }
  kgesec0(ctx, ctx->kgefac, number);
}

int32_t kold2s(kgsmp* ctx, const ldxg* date, const uint8_t* fmt, uint8_t fmtlen, const char* lang,
               uint32_t langlen, uint16_t bufsize, uint8_t* buf) {
  conversion c;
  prepare(ctx, &c, fmt, fmtlen, lang, langlen, false);
  return ldxdts(c.dctx, buf, bufsize, date, c.format);
}

void kolds2d(kgsmp* ctx, const uint8_t* text, uint32_t textlen, const uint8_t* fmt, uint8_t fmtlen,
             const char* lang, uint32_t langlen, ldxg* out) {
  conversion c;
  prepare(ctx, &c, fmt, fmtlen, lang, langlen, true);
  ldxg now;
  int32_t ms = 0;
  sldxgd(c.dctx, &now, &ms);
  ldxstd(c.dctx, out, &now, text, textlen, c.format);
}

int32_t koldcmp(kgsmp*, const ldxg* a, const ldxg* b) {
  const int c = ldxcmp(a, b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void koldadm(kgsmp* ctx, const ldxg* in, int32_t months, ldxg* out) { ldxadm(default_context(ctx), out, in, months); }

void koldadd(kgsmp* ctx, const ldxg* in, int32_t days, ldxg* out) {
  const ldxj interval = {days, 0};
  ldxads(default_context(ctx), out, in, &interval);
}

void koldlst(kgsmp* ctx, const ldxg* in, ldxg* out) { ldxldd(default_context(ctx), out, in); }

int32_t koldbtw(kgsmp* ctx, const ldxg* a, const ldxg* b) {
  ldxj ja;
  ldxj jb;
  ldxdtd(default_context(ctx), a, &ja);
  ldxdtd(default_context(ctx), b, &jb);
  return ja.ldxjul - jb.ldxjul;
}

void koldz2z(kgsmp* ctx, const ldxg* in, const char* zone1, uint32_t len1, const char* zone2, uint32_t len2,
             ldxg* out) {
  ldxx* dctx = default_context(ctx);
  const int32_t from = ldxgtz(dctx, zone1, len1);
  const int32_t to = ldxgtz(dctx, zone2, len2);
  ldxatz(dctx, out, to, in, from);
}

void koldndy(kgsmp* ctx, const ldxg* in, const char* day, uint32_t daylen, ldxg* out) {
  ldxx* dctx = default_context(ctx);
  const int32_t weekday = ldxdyn(dctx, day, daylen, LDXDYN_NAME);
  ldxnxd(dctx, out, in, weekday);
}

uint32_t koldchk(kgsmp* ctx, const ldxg* date) { return ldxchk(default_context(ctx), date, LDXCHK_INTERNAL); }

void koldsys(kgsmp* ctx, ldxg* out) {
  int32_t ms = 0;
  sldxgd(default_context(ctx), out, &ms);
}

void kold2i(kgsmp* ctx, const ldxg* date, uint8_t* stored) { ldxite(default_context(ctx), date, stored); }

void koldi2d(kgsmp* ctx, const uint8_t* stored, ldxg* out) { ldxeti(default_context(ctx), stored, out); }

}  // extern "C"
