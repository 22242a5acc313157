// Error pushes and allocation of the security services.
#include "network/security/common/security_errors.h"

#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/errors/error_record.h"
#include "network/security/common/security_errors_lock.h"
#include "network/security/common/security_texts.h"
#include "network/security/common/security_trace.h"

// Reports security errors onto the shared network error record and hands out zero-filled memory.
// Pushes run under one process-wide mutex, a function-local static built on the first call.
std::mutex &nam_error_record_lock() {
  static std::mutex lock;
  return lock;
}

extern "C" {

void nam_nlper(nlstdgd *gd, int32_t error) {
  if (gd == nullptr) return;
  std::lock_guard<std::mutex> hold(nam_error_record_lock());
  nlepepe(gd->nlsgdnpe, NAM_ERR_FACILITY, error, NAM_ERR_KIND);
}

int32_t nam_mal(nactx *ctx, size_t size, void **out) {
  // A request for 0 bytes asks for 1, so a null result can be read as failure.
  void *p = slalloc(size == 0 ? 1 : size);
  *out = p;
  if (p == nullptr) {
    // The failure is only traced, not pushed onto the error record; that is left to the caller.
    nldtcx *cx = ctx != nullptr && ctx->gd_nactx != nullptr ? ctx->gd_nactx->nlsgdntc : nullptr;
    if (nldttraced(cx))
      nldtotrc(ctx->gd_nactx->nlsgdnpe, cx, nullptr, NAM_FN_MAL, __LINE__, 1, 10,
               NA_TRC_FRAMEWORK, 1, 1, 0, NAMS_BASE + 6, static_cast<const char *>(nullptr));
    return NAE_NO_MEMORY;
  }
  memset(p, 0, size == 0 ? 1 : size);
  return 0;
}

}  // extern "C"
