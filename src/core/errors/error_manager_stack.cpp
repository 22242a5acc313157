// Operations of the error manager that read, mark and trim the context's
// stack: each applies the stack operation of the same name, or gives the
// empty result for a null context; and the search for an entry.
#include <cstdio>

#include "core/errors/error_manager.h"
#include "core/errors/error_manager_internal.h"

extern "C" void lempdec(lemctx *ctx, uint32_t count) {
  if (lemstk(ctx) != nullptr) lwemdec(lemstk(ctx), count);
}

// Operations take this count before they start and hand it to lemchain or lemcloseup, which
// compare it with the later count to see whether entries were pushed.
extern "C" uint32_t lempged(lemctx *ctx) {
  return lemstk(ctx) != nullptr ? lwemged(lemstk(ctx)) : 0;
}

extern "C" lwemfa *lempfaa(lemctx *ctx, void *parent, const char *product,
                           const char *facility, int32_t interr,
                           int32_t fatal) {
  if (lemstk(ctx) == nullptr || product == nullptr || facility == nullptr ||
      interr == 0 || fatal == 0)
    return nullptr;
  return lwemfaa(lemstk(ctx), parent, product, facility, interr, fatal);
}

extern "C" int32_t lempfaf(lemctx *ctx, lwemfa *fac) {
  if (lemstk(ctx) == nullptr || fac == nullptr) return 0;
  return lwemfaf(lemstk(ctx), fac);
}

// The -1 given without a stack is the same value lempchk takes from lwemgec as the end of the
// entries.
extern "C" int32_t lempgec(lemctx *ctx, uint32_t depth) {
  return lemstk(ctx) != nullptr ? lwemgec(lemstk(ctx), depth) : -1;
}

extern "C" int32_t lempgef(lemctx *ctx, uint32_t depth, char *buf,
                           int32_t len) {
  if (lemstk(ctx) == nullptr) return 0;
  const int32_t r = lwemgef(lemstk(ctx), depth, buf, len);
  // A negative result becomes 0, so a caller needs only one test for a usable name.
  return r > 0 ? r : 0;
}

extern "C" lwsfdsc *lempgep(lemctx *ctx, uint32_t depth) {
  return lemstk(ctx) != nullptr ? lwemgep(lemstk(ctx), depth) : nullptr;
}

extern "C" int32_t lempget(lemctx *ctx, uint32_t depth) {
  return lemstk(ctx) != nullptr ? lwemget(lemstk(ctx), depth) : LWEMETU;
}

extern "C" slerc *lempgse(lemctx *ctx, uint32_t depth) {
  return lemstk(ctx) != nullptr ? lwemgse(lemstk(ctx), depth) : nullptr;
}

extern "C" int32_t lempgsv(lemctx *ctx, uint32_t depth) {
  return lemstk(ctx) != nullptr ? lwemgsv(lemstk(ctx), depth) : 0;
}

extern "C" void lempces(lemctx *ctx) {
  if (lemstk(ctx) != nullptr) lwemces(lemstk(ctx));
}

extern "C" int32_t lempgpd(lemctx *ctx, uint32_t depth, char *buf,
                           int32_t len) {
  // A length of zero or less is turned away here, whereas lempgef passes its length on to the
  // stack operation.
  if (lemstk(ctx) == nullptr || len <= 0) return 0;
  return lwemgpd(lemstk(ctx), depth, buf, len);
}

extern "C" void lempres(lemctx *ctx) {
  if (lemstk(ctx) != nullptr) lwemres(lemstk(ctx));
}

extern "C" void lempbas(lemctx *ctx) {
  if (lemstk(ctx) != nullptr) lwembas(lemstk(ctx));
}

extern "C" void lempbar(lemctx *ctx) {
  if (lemstk(ctx) != nullptr) lwembar(lemstk(ctx));
}

extern "C" int32_t lempgia(lemctx *ctx, uint32_t depth) {
  return lemstk(ctx) != nullptr ? lwemgia(lemstk(ctx), depth) : -1;
}

extern "C" void lempmrk(lemctx *ctx) {
  if (lemstk(ctx) != nullptr) lwemmrk(lemstk(ctx));
}

extern "C" void lempcmk(lemctx *ctx) {
  if (lemstk(ctx) != nullptr) lwemcmk(lemstk(ctx));
}

// lemcloseup applies this same stack operation when the meta context does not record errors.
extern "C" void lempdtm(lemctx *ctx) {
  if (lemstk(ctx) != nullptr) lwemdtm(lemstk(ctx));
}

extern "C" lwsfty lempgnp(lemctx *ctx, uint32_t depth, uint32_t k,
                          void **valp) {
  return lemstk(ctx) != nullptr ? lwemgnp(lemstk(ctx), depth, k, valp) : 0;
}

namespace {

// True when the name read into a 10-byte buffer is complete (it ends with
// its NUL inside the buffer) and equals want.
bool lemchkname(const char *buf, int32_t got, const char *want) {
  // got has to count the NUL: "LEM" matches with got 4, where buf[3] is the NUL. A name cut off at
  // ten bytes has no NUL there and never matches. Testing got first keeps the index from going
  // below zero.
  return got > 0 && buf[got - 1] == '\0' && std::strcmp(buf, want) == 0;
}

}  // namespace

// Walks from start towards greater depths and returns the first depth where number, facility and
// product all agree. The result is a depth in the stack, not an offset from start, so it can be
// passed straight to the other operations. -1 stands for not found, for no stack and for a bad
// argument.
extern "C" int32_t lempchk(lemctx *ctx, const char *product,
                           const char *facility, int32_t number,
                           uint32_t start) {
  lwemictx *stk = lemstk(ctx);
  if (stk == nullptr) return -1;
  int32_t marked = 0;
  const char *bad = product == nullptr    ? "prod"
                    : facility == nullptr ? "fac"
                    : number == 0         ? "ec"
                                          : nullptr;
  // Only the first bad argument is named, and lemprc pushes the entry only when the meta context
  // records errors.
  if (bad != nullptr) {
    lemprc(ctx, lemfac(ctx), LEMERR_INTERNAL, LEMIC_ARG, nullptr, &marked,
           static_cast<int>(lwsfttxp), bad, static_cast<int>(lwsfttxp),
           "lempchk", 0);
    return -1;
  }
  constexpr int32_t kNameBuf = 10;
  for (uint32_t depth = start;; depth++) {
    const int32_t got = lwemgec(stk, depth);
    // This test comes before the comparison with number, so a search for -1 itself ends here as
    // not found.
    if (got == -1) return -1;
    if (got != number) continue;
    char fac[kNameBuf];
    char prod[kNameBuf];
    // The facility is compared first; the product name is read only when it matches.
    if (lemchkname(fac, lwemgef(stk, depth, fac, kNameBuf), facility) &&
        lemchkname(prod, lwemgpd(stk, depth, prod, kNameBuf), product))
      return static_cast<int32_t>(depth);
  }
}

// puts adds the newline, so text should not bring its own.
extern "C" void slemdsp(const char *text) { std::puts(text); }

extern "C" void lempanic(void) {
  slemdsp("lempanic: Function lempanic has not yet been implemented.");
}
