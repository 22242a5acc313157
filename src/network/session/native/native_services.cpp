// Native services are negotiated only when a connection asks for them
// (request flag 0x10, or a service required by the configuration). No
// service is configured yet, so a connection that does not ask runs
// without them; one that requires them is refused: connecting without the
// protection it asked for would be worse than not connecting.
#include "network/session/control/session_control.h"
#include "network/session/native/native_services.h"

namespace {

constexpr uint32_t NA_WANTED = 0x10;
constexpr uint32_t NA_DISABLED = 0x40;

bool wanted(const nsinf *inf) {
  return inf != nullptr && (inf->nainf_nsinf.naflags_nsnainf & NA_WANTED) != 0 &&
         (inf->nainf_nsinf.naflags_nsnainf & NA_DISABLED) == 0;
}

}  // namespace

extern "C" {

int nsnainit(nscxd *cxd, int, nsinf *inf, ntinfo *, void *, nsres *res) {
  if (cxd == nullptr) return -1;
  cxd->nscxdnaf = 0;
  if (!wanted(inf)) return 0;
  return nserrbr(res, NSOP_OPEN, NSE_NA_REQUIRED, NSE_NA_UNSUPPORTED, &cxd->nscxdgbd);
}

int nsnaconn(nscxd *cxd, nsinf *) { return cxd == nullptr ? -1 : 0; }

void nsnadisc(nscxd *cxd) {
  if (cxd != nullptr) cxd->nscxdnaf = 0;
}

}  // extern "C"
