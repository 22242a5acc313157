// The tape interface's process-wide state: no piece open, no trace, and the
// answer lists that initialisation and information hand out.
#include "kernel/tape/tape_internal.h"

sbtstate sbtstate_g = {
    -1,
    0,
    {0},
    {{SBT_INIT_API_VERSION, {.sbtinitversion = SBT_API_VERSION}},
     {SBT_INIT_MMS_VERSION, {.sbtinitversion = SBT_MMS_VERSION}},
     {SBT_LIST_END, {.sbtinittrace = nullptr}}},
    {sbtstate_g.sbtdevno, nullptr},
    {0},
};

void sbtpvt_start(sbterr* err) { err->sbtererrno = 0; }

int32_t sbtpvt_handle(sbterr* err, int32_t handle, const char* call, int32_t code) {
  if (sbtstate_g.sbtfd < 0) {
    sbtpvt_trcf("%s: no file is open\n", call);
    return sbtpvt_fail(err, code, 0);
  }
  if (handle != sbtstate_g.sbtfd) {
    sbtpvt_trcf("%s: client handle does not match API handle\n", call);
    return sbtpvt_fail(err, code, 0);
  }
  return 0;
}

int32_t sbtpvt_fail(sbterr* err, int32_t code, int32_t sys) {
  err->sbtercode = code;
  err->sbtererrno = sys;
  return -1;
}
