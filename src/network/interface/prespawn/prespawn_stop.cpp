// The pre-spawned server between clients: whether to stay after one, and
// giving up the registration and the listening endpoint.
#include <stdlib.h>
#include <string.h>

#include "network/interface/prespawn/ni_prespawn.h"
#include "network/interface/startup/startup_trace.h"
#include "network/session/open/session_open.h"

namespace {

constexpr int32_t kDiscAbort = 0x40;
// The ninth byte of an identifier made by the listener is never zero.
constexpr size_t kIdMark = 8;

}  // namespace

extern "C" void niqpsptrm(nlstdgd *gd, niqps *ps) {
  if (ps == nullptr) return;
  nlu_trace_io(gd, NIFN_PSPTRM, 1);
  if (ps->initflag_niqps & NIQPS_REGISTERED) {
    ps->initflag_niqps &= static_cast<uint16_t>(~NIQPS_REGISTERED);
    nsgiunr(&ps->nsgihdl_niqps);
  }
  // A handle left after a shutdown request is released without a withdraw:
  // the listener already let this server go.
  if (ps->nsgihdl_niqps != nullptr) nsgidsty(&ps->nsgihdl_niqps);
  if ((ps->initflag_niqps & NIQPS_IDLEARMED) && !(ps->initflag_niqps & NIQPS_ENDAFTER))
    ps->initflag_niqps &= static_cast<uint16_t>(~NIQPS_IDLEARMED);
  if (ps->lsncxd_niqps.nscxdmgc != 0) nsdisc(&ps->lsncxd_niqps, kDiscAbort);
  memset(&ps->lsncxd_niqps, 0, sizeof ps->lsncxd_niqps);
  free(ps->lsnadd_niqps);
  ps->lsnadd_niqps = nullptr;
  ps->lsnaddl_niqps = 0;
  free(ps->nsgidat_niqps.info_nsgidat);
  ps->nsgidat_niqps.info_nsgidat = nullptr;
  nlu_trace_io(gd, NIFN_PSPTRM, 0);
}

extern "C" int32_t niqpsds(nlstdgd *gd, niqps *ps) {
  if (ps == nullptr || ps->srvid_niqps[kIdMark] == 0 || ps->nsgihdl_niqps == nullptr) return 0;
  nlu_trace_io(gd, NIFN_PSDS, 1);
  int32_t result = NIQPS_STAY;
  if (nsgirld(&ps->nsgihdl_niqps, 0) != 0 || ps->nsgihdl_niqps == nullptr) {
    ni_trace(gd, NIFN_PSDS, __LINE__, NLDT_LEVEL_USER, NIMSG_PSRELOAD, nullptr);
    result = NIQPS_RELOADFAIL;
  } else if (ps->nsgihdl_niqps->timeout_nsgihdl != 0) {
    if (ps->initflag_niqps & NIQPS_ENDAFTER) {
      niqpsptrm(gd, ps);
      result = 0;
    } else {
      ps->initflag_niqps |= NIQPS_IDLEARMED;
    }
  } else {
    ps->initflag_niqps &= static_cast<uint16_t>(~NIQPS_IDLEARMED);
  }
  nlu_trace_io(gd, NIFN_PSDS, 0);
  return result;
}
