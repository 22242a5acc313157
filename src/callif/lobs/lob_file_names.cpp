// kpulsnm: names the file a file locator refers to (its directory alias
// and file name), in the client.
//
// The locators this call is handed are mostly descriptors of the
// environment's heap, in front of which the object heap finds no header of
// its own: it can neither measure nor grow them. A file locator descriptor
// is allocated with a file locator's full room, and every file locator
// keeps that room, so the names are written where the locator is
// (kollsnm_in_place); a locator without that room (a LOB locator
// descriptor) is refused with 22275 instead of being grown.
#include "callif/lobs/lob_calls.h"
#include "callif/lobs/lob_internal.h"

using namespace kpul;

extern "C" int32_t kpulsnm(kpdEnv *env, kpdErr *err, kollloc **filep, const char *alias, uint16_t aliaslen,
                           const char *name, uint16_t namelen) {
  if (!kpuhvld(env, KPU_HTYPE_ENV) || !kpuhvld(err, KPU_HTYPE_ERROR) || filep == nullptr || *filep == nullptr)
    return KPU_INVALID_HANDLE;
  if (alias == nullptr || aliaslen == 0 || name == nullptr || namelen == 0) {
    kpusebf(err, KPUL_E_ARGUMENT, 0);
    return KPU_ERROR;
  }
  kollloc *const loc = *filep;
  return loc_run(env, err, [&](kgsmp *ctx) { kollsnm_in_place(ctx, loc, alias, aliaslen, name, namelen); });
}
