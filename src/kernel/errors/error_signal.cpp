// Signalling: the unwind to the innermost error frame, the event hook, the
// guarded dump, the fatal path and the external signalling family.
#include <stdlib.h>

#include "kernel/errors/error_area_internal.h"

// Carries an error from the moment it is raised to the handler that receives it. The signalling
// calls put an entry on the context's error stack, run the event hook and end in kgepop, which
// takes the innermost frame off the list and long-jumps to it. The fatal path also dumps and first
// drops frames that do not stop fatal errors. With no frame open, the process ends.
const char kgedmp_riv[] = "\nkgeriv: reach the maximum nested dump count\n\n";
const char kgedmp_rniv[] = "\nkgerniv: reach the maximum nested dump count\n\n";
const char kgedmp_fec[] = "\nkgefec: reach the maximum nested dump count\n\n";
const char kgedmp_pop[] = "\nkgepop: reach the maximum nested dump count\n\n";

void kgehook(kgsmp* ctx, int32_t errnum) {
  if (ctx->kgsdtf == nullptr || *ctx->kgsdtf == 0) return;
  const kgsfpecfn pec = kgsfslot(ctx, KGSF_EVENT)->kgsfvpec;
  if (pec != nullptr) pec(ctx, errnum);
}

// The counter goes up before the dump runs, so a dump that fails and dumps again finds it higher.
// With a limit of 8, the ninth nested call writes the text instead, which ends the recursion.
void kgedmpg(kgsmp* ctx, const char* fullmsg) {
  kgepg* a = &ctx->kgepga;
  if (a->kgepgdmc >= KGE_MAXDUMP) {
    kgewrf(ctx, "%s", fullmsg);
  } else {
    a->kgepgdmc++;
    const kgsfdmpfn dmp = kgsfslot(ctx, KGSF_DUMP)->kgsfvdmp;
    if (dmp != nullptr) dmp(ctx, 3);
  }
  a->kgepgdmc = 0;
}

int32_t kgeintn(kgsmp* ctx, const kgefa* fac) {
  return fac != nullptr ? fac->kgefaint : static_cast<int32_t>(kgsfslot(ctx, KGESF_INT)->kgsfvnum);
}

// Without a facility the number comes from the service vector, so a null fac is valid here.
int32_t kgeftln(kgsmp* ctx, const kgefa* fac) {
  return fac != nullptr ? fac->kgefaftl : static_cast<int32_t>(kgsfslot(ctx, KGESF_FTL)->kgsfvnum);
}

extern "C" void kgepop(kgsmp* ctx, kgefa* fac, int32_t errnum) {
  kgepg* a = &ctx->kgepga;
  if (a->kgepgtfr == nullptr) {
    kgewrf(ctx, "kgepop: no error frame to pop to for error %d\n", errnum);
    kgedmpg(ctx, kgedmp_pop);
    a->kgepgdmc = 0;
    const kgsffatfn fatal = kgsfslot(ctx, KGSF_FATAL)->kgsfvfat;
    if (fatal != nullptr) fatal(ctx);
    // Nobody can handle the error: never go on past it.
    abort();
  }
  const kgesfpopfn pop = kgsfslot(ctx, KGESF_POP)->kgsfvpop;
  if (pop != nullptr) pop(ctx, a->kgepgtfd);
  // The barriers that handlers at this depth opened close with them.
  while (a->kgepgtba != nullptr && a->kgepgtba->kgebatfd == a->kgepgtfd) {
    a->kgepgtba = a->kgepgtba->kgebaprv;
  }
  kgefr* fr = a->kgepgtfr;
  // The frame is unlinked before the jump, so an error raised in its handler goes to the enclosing
  // frame.
  a->kgepgtfr = fr->kgefrprv;
  a->kgepgtfd--;
  fr->kgefrfac = fac;
  slgjmp(&fr->kgefrjbf, errnum);
}

void kgefatal(kgsmp* ctx, kgefa* fac, int32_t errnum, const char* fullmsg) {
  if (errnum != 0) kgerec0(ctx, fac, errnum);
  const int32_t fatal = kgeftln(ctx, fac);
  kgerec0(ctx, fac, fatal);
  kgewrf(ctx, "kgefec: fatal error %d\n", errnum);
  kgedmpg(ctx, fullmsg);
  kgepg* a = &ctx->kgepga;
  // Skipped frames never get control. The outermost frame is kept even without the flag, so an
  // open frame is always left to jump to.
  while (a->kgepgtfr != nullptr && (a->kgepgtfr->kgefrflg & KGEFR_STOPFATAL) == 0 &&
         a->kgepgtfr->kgefrprv != nullptr) {
    a->kgepgtfr = a->kgepgtfr->kgefrprv;
    a->kgepgtfd--;
  }
  kgepop(ctx, fac, fatal);
}

extern "C" void kgefec(kgsmp* ctx, kgefa* fac, int32_t errnum) {
  kgefatal(ctx, fac, errnum, kgedmp_fec);
}

// The external signalling family: record, hook, signal.

namespace {

__attribute__((noreturn)) void signal_list(kgsmp* ctx, kgefa* fac, int32_t errnum, int n,
                                           va_list* ap) {
  kgeitems it;
  it.n = n;
  it.ap = ap;
  kgeade(ctx, fac, errnum, &it);
  kgehook(ctx, errnum);
  kgepop(ctx, fac, errnum);
}

}  // namespace

extern "C" void kgesev(kgsmp* ctx, kgefa* fac, int32_t errnum, int n, va_list ap) {
  va_list cp;
  // Where va_list is an array type, the parameter is really a pointer and its address is no
  // va_list*, so a local copy is passed.
  va_copy(cp, ap);
  signal_list(ctx, fac, errnum, n, &cp);
}

extern "C" void kgesec0(kgsmp* ctx, kgefa* fac, int32_t errnum) {
  signal_list(ctx, fac, errnum, 0, nullptr);
}

KGE_FAMILY8(kgesec, signal_list)

extern "C" void kgesem(kgsmp* ctx, kgefa* fac, int32_t errnum, const void* text, size_t len) {
  kgerem(ctx, fac, errnum, text, len);
  kgepop(ctx, fac, errnum);
}

extern "C" void kgerse(kgsmp* ctx) {
  kgepg* a = &ctx->kgepga;
  if (a->kgepgter == 0) {
    kgesic0(ctx, ctx->kgefac, KGE_E_NOTHING);
    // An event may have silenced the internal error; there is still
    // nothing to go back to.
    kgepop(ctx, ctx->kgefac, kgeintn(ctx, ctx->kgefac));
  }
  // The entry stays on the stack and is not recorded again; only its facility and number travel
  // on.
  const kgeer* e = &a->kgepgerr[a->kgepgter - 1];
  kgepop(ctx, e->kgeerfac, kgeernum(e));
}
