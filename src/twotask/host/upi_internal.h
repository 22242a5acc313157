// Helpers the files of the user program interface share.
#ifndef MORVEX_TWOTASK_HOST_UPI_INTERNAL_H
#define MORVEX_TWOTASK_HOST_UPI_INTERNAL_H

#include "twotask/host/upi.h"

// The host an operation works on: the caller's, or the default host (whose
// status record upioep then names).
inline hstdef *upi_host(hstdef *hst) {
  if (hst != nullptr) return hst;
  upioep = &upihst.hstoer;
  return &upihst;
}

// The host extension when it is allocated for this connection, else null
// (an area detached and not cleared since may still point at an old one).
inline hstex1 *upi_ext(hstdef *hst) {
  return (hst->hstflg & UPI_HST_EXTENSION) != 0 ? hst->hsteun.hstext : nullptr;
}

inline bool upi_connected(const hstdef *hst) { return (hst->hstflg & HST_CONNECTED) != 0; }

// Stores an error in the status record (the text of an earlier error no
// longer applies) and returns it.
inline int32_t upi_store(hstdef *hst, int32_t code) {
  hst->hstoer.oerrcd = static_cast<uint16_t>(code);
  if (code != 0) hst->hstebfl = 0;
  return code;
}

// The non-blocking state of the host (the extension must exist).
inline hstnb *upi_nb(hstdef *hst) { return &hst->hsteun.hstext->hx1nblk; }

// The extension is needed and the guard taken (with the busy test): 0, or
// the error stored. *taken tells whether the caller releases the guard.
int32_t upi_enter(hstdef *hst, int *taken);

// The hooks of the handle interface's service context the host belongs to
// (hstv8Svc). Before a call: the before-call hook's answer with the call
// record given, 0 when there is no hook. After a call: the after-call
// hook runs and its answer replaces a result of 0; without a hook the
// result stands.
int32_t upi_before_call(hstdef *hst, void *call);
int32_t upi_after_call(hstdef *hst, void *call, int32_t result, int32_t flag, int32_t last);

#endif  // MORVEX_TWOTASK_HOST_UPI_INTERNAL_H
