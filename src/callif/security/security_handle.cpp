// Starting and ending the toolkit context of a security handle.
#include "callif/security/security_handle.h"

#include <stdlib.h>
#include <string.h>

#include "network/toolkit/common/toolkit.h"
#include "network/toolkit/system/toolkit_system.h"

// The toolkit's initialisation record starts with five storage-method
// words of 32 bits; the memory callbacks behind them are pointers.
static_assert(sizeof(((nzinitparams *)nullptr)->methods_nzinitparams) == 5 * sizeof(uint32_t),
              "five 32-bit storage-method words");

extern "C" {

void *kpuzalloc(void *, size_t size, int32_t *status) {
  void *p = calloc(1, size);
  if (status != nullptr) *status = p != nullptr ? 0 : -1;
  return p;
}

void *kpuzrealloc(void *, void *block, size_t size, int32_t *status) {
  void *p = realloc(block, size);
  if (status != nullptr) *status = p != nullptr ? 0 : -1;
  return p;
}

int32_t kpuzfree(void *, void **block) {
  if (block == nullptr) return 0;
  free(*block);
  *block = nullptr;
  return 0;
}

int32_t kpuzini(void) { return 0; }

int32_t kpuzterm(void) { return 0; }

int32_t kpuzhandleinit(kpdSec *sec) {
  nzuexs1_start(KPUZ_PROGRAM, &sec->pmeta_kpdSec, &sec->pnlgbl_kpdSec, &sec->pstderr_kpdSec,
                &sec->pstdout_kpdSec, 0);
  nzinitparams params;
  memset(&params, 0, sizeof params);
  for (uint32_t &m : params.methods_nzinitparams) m = NZ_METHOD_FILE;
  params.malloc_nzinitparams = kpuzalloc;
  params.realloc_nzinitparams = kpuzrealloc;
  params.free_nzinitparams = kpuzfree;
  params.memctx_nzinitparams = sec;
  const nzerror st = nzdsi_initialize(&sec->vkf_context_kpdSec, &params);
  // A handle whose start failed is given back without a release: what the
  // start made so far (a partial context, the network layer's reference)
  // is ended here, or nothing would ever end it.
  if (st != NZERROR_OK) (void)kpuzhdlterm(sec);
  return st;
}

int32_t kpuzhdlterm(kpdSec *sec) {
  nzerror st = NZERROR_OK;
  if (sec->vkf_context_kpdSec != nullptr) st = nzdst_terminate(&sec->vkf_context_kpdSec);
  nzuexs0_stop(&sec->pmeta_kpdSec, &sec->pnlgbl_kpdSec, &sec->pstderr_kpdSec,
               &sec->pstdout_kpdSec);
  return st;
}

}  // extern "C"
