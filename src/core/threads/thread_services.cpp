// Single-threaded forms of the thread services: the context is a token
// without state and a mutex record is a flag word that never waits.
#include "core/threads/thread_services.h"

namespace {
// The one token every sltsini hands out; nothing is ever stored in it.
char sltstoken;
}  // namespace

extern "C" sltsctx *sltsini(void) {
  return reinterpret_cast<sltsctx *>(&sltstoken);
}

extern "C" int sltster(sltsctx *) { return 0; }

extern "C" void sltspin(void) {}

extern "C" void sltsmda(sltsctx *, sltsmx *mx) {
  mx->mutex_sltsmx = sltsimAcq;
  if (mx->ivChk_sltsmx != nullptr) mx->ivChk_sltsmx(mx->ivArg_sltsmx);
}

extern "C" void sltsmdr(sltsctx *, sltsmx *mx) {
  if (mx->ivChk_sltsmx != nullptr) mx->ivChk_sltsmx(mx->ivArg_sltsmx);
  mx->mutex_sltsmx = sltsimFree;
}

extern "C" int sltsmdt(sltsctx *, sltsmx *mx) {
  if (mx->mutex_sltsmx != sltsimFree) return -1;
  mx->mutex_sltsmx = sltsimAcq;
  if (mx->ivChk_sltsmx != nullptr) mx->ivChk_sltsmx(mx->ivArg_sltsmx);
  return 0;
}
