/*
 * Lends a host definition another set of memory callbacks for a while, then restores its own. The
 * caller's saved record carries the originals from lend to return, so the two calls must be paired
 * on the same record.
 */
#include "callif/server/host_memory.h"

#include <string.h>

void kpu_host_memory_lend(hstdef *hst, hstmalcf alloc, hstmfref release, void *ctx, kpu_host_memory *saved) {
  saved->alloc = hst->hstmalc;
  saved->release = hst->hstmfre;
  saved->ctx = hst->hstmctx;
  saved->warning = hst->hstwmsg;
  // Cleared so that a non-null value at return means a warning allocated by the lent callbacks.
  hst->hstwmsg = nullptr;
  hst->hstmalc = alloc;
  hst->hstmfre = release;
  hst->hstmctx = ctx;
}

void kpu_host_memory_return(hstdef *hst, const kpu_host_memory *saved) {
  uint8_t *fresh = hst->hstwmsg;
  hstmfref lent_free = hst->hstmfre;
  void *lent_ctx = hst->hstmctx;
  hst->hstmalc = saved->alloc;
  hst->hstmfre = saved->release;
  hst->hstmctx = saved->ctx;
  if (fresh == nullptr) {
    hst->hstwmsg = saved->warning;
    return;
  }
  if (saved->warning != nullptr && saved->release != nullptr)
    saved->release(saved->ctx, saved->warning, "warning message alloc");
  // The text is copied into the host's own memory before the lent block is freed; if that
  // allocation fails, the warning ends up null.
  const size_t n = strlen(reinterpret_cast<const char *>(fresh)) + 1;
  auto *copy = saved->alloc != nullptr ? static_cast<uint8_t *>(saved->alloc(saved->ctx, n, "warning message alloc"))
                                       : nullptr;
  if (copy != nullptr) memcpy(copy, fresh, n);
  hst->hstwmsg = copy;
  if (lent_free != nullptr) lent_free(lent_ctx, fresh, "warning message alloc");
}
