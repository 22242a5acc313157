// kpulsnm: names the file a file locator refers to (its directory alias
// and file name), in the client.
//
// The object layer writes the names through kollsnm, which grows the
// locator in the object heap it came from. The locators this layer hands
// out are descriptors in the environment's heap, which kollsnm cannot
// measure or grow; until locators come from the object heap (object mode)
// the call checks its arguments and answers 21301, changing nothing.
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
  kpusebf(err, KPU_E_NOOBJECTS, 0);
  return KPU_ERROR;
}
