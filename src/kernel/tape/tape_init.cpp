// Initialisation of the tape interface: takes the trace file path from the
// input list and answers the interface's versions.
#include <string.h>

#include "kernel/tape/tape_internal.h"

extern "C" int32_t sbtinit(sbterr* err, const sbtinitent* input, const sbtinitent** answer) {
  sbtpvt_start(err);
  if (answer != nullptr) *answer = nullptr;
  sbtstate_g.sbttrace[0] = '\0';
  for (const sbtinitent* e = input; e != nullptr && e->sbtinittype != SBT_LIST_END; ++e) {
    if (e->sbtinittype != SBT_INIT_TRACE) continue;
    const char* path = e->sbtinitval.sbtinittrace;
    if (path == nullptr) continue;
    const size_t len = strnlen(path, SBT_PATH_SIZE);
    if (len >= SBT_PATH_SIZE) return sbtpvt_fail(err, SBT_ERR_TRACE_NAME, 0);
    memcpy(sbtstate_g.sbttrace, path, len + 1);
  }
  sbtpvt_trc("sbtinit: initializing SBT API\n");
  if (answer != nullptr) *answer = sbtstate_g.sbtanswer;
  return 0;
}
