// The security layer's transport: its negotiation packets travel as
// session data over the connection they protect.
#include "network/session/control/session_control.h"
#include "network/session/data/data_engine.h"
#include "network/session/native/native_internal.h"

extern "C" {

int32_t nsnasend(void *handle, const void *data, size_t len) {
  auto *cxd = static_cast<nscxd *>(handle);
  if (cxd == nullptr) return -1;
  cxd->nscxdwat = NSWH_DATA;
  size_t n = len;
  uint8_t what = NSWH_DATA;
  if (nsdo(cxd, NSDO_SEND, const_cast<void *>(data), &n, &what, NSDF_FLUSH | NSDF_PTR,
           NSDM_STATE | NSDM_RANK) != 0)
    return -1;
  return static_cast<int32_t>(n);
}

int32_t nsnareceive(void *handle, void *buffer, size_t max) {
  auto *cxd = static_cast<nscxd *>(handle);
  if (cxd == nullptr) return -1;
  auto *buf = static_cast<uint8_t *>(buffer);
  size_t total = 0;
  for (;;) {
    size_t n = max - total;
    uint8_t what = 0;
    if (nsdo(cxd, NSDO_RECV, buf + total, &n, &what, 0, NSDM_STATE | NSDM_RANK) != 0) return -1;
    if (what != NSWH_DATA) return nserrbd(cxd, NSDO_RECV, NSE_INVALID, NSE_KIND);
    total += n;
    // A message longer than one packet arrives in pieces.
    if ((cxd->nscxdflg & (NSDO_MORE | NSDO_PEERMORE)) == 0 || total >= max) break;
  }
  return static_cast<int32_t>(total);
}

}  // extern "C"
