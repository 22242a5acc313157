// The adapter context of the answering adapters: made on first use,
// released by the adapter's dei operation, and read by its ans operation.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/names/cache/answer_cache.h"
#include "network/names/client/names_client.h"
#include "network/names/common/names_errors.h"

extern "C" {

// Keeps one nnfcactx per adapter, a block list plus an answer cache, in the adapter's
// adctx_nnfgsvc slot. nnfcactx_answers gets it through nnfciauto, which runs the init callback
// only while the slot is null; nnfcactx_free empties the slot, so a later use builds a new
// context. The type text is copied into the block list, and answers are read from the cache.
int32_t nnfcactx_make(nlstdgd *gbl, nnfgsvc *adapter, uint32_t n) {
  auto *ctx = static_cast<nnfcactx *>(slalloc(sizeof(nnfcactx)));
  if (ctx == nullptr) return nncpper_push_err(gbl, NNCE_NOMEM);
  // Either part may still be unset when the cleanup below runs; zeroed counts and null pointers
  // make nnfcmmde and nnfcrde harmless then.
  memset(ctx, 0, sizeof *ctx);
  nlercx *cx = gbl->nlsgdnsc;
  nlerfc fr;
  int32_t rc = slgset(&fr.nlerfcofr);
  if (rc == 0) {
    fr.nlerfcprv = cx->nlercxtfr;
    cx->nlercxtfr = &fr;
    nnfcmmin(gbl, &ctx->mem_nnfcactx, n);
    nnfcrin(gbl, &ctx->cache_nnfcactx, n);
    cx->nlercxtfr = fr.nlerfcprv;
    // Stored only after both parts are built, so a failed make leaves the slot as it was.
    adapter->adctx_nnfgsvc = ctx;
    return 0;
  }
  nnfcmmde(gbl, &ctx->mem_nnfcactx);
  nnfcrde(gbl, &ctx->cache_nnfcactx);
  free(ctx);
  return rc;
}

int32_t nnfcactx_free(nlstdgd *gbl, nnfgsvc *adapter) {
  if (gbl == nullptr || adapter == nullptr || adapter->adctx_nnfgsvc == nullptr) return 0;
  auto *ctx = static_cast<nnfcactx *>(adapter->adctx_nnfgsvc);
  nnfcmmde(gbl, &ctx->mem_nnfcactx);
  nnfcrde(gbl, &ctx->cache_nnfcactx);
  free(ctx);
  adapter->adctx_nnfgsvc = nullptr;
  return 0;
}

int32_t nnfcactx_answers(nlstdgd *gbl, nnfgsvc *adapter, nnfcinitfn init, nncirr *array,
                         uint32_t max, uint32_t *count) {
  nnfcactx *ctx = nullptr;
  *count = 0;
  int32_t rc = nnfciauto(gbl, adapter, &ctx, init);
  if (rc != 0) return rc;
  // The copies are shallow: their data pointers still refer to buffers owned by the cache slots.
  nnfcran(gbl, &ctx->cache_nnfcactx, array, max, count);
  return max > 0 ? 0 : nncpper_push_err(gbl, NNCE_NOSUCHNAME);
}

void nnfcactx_first_type(nlstdgd *gbl, nnfcactx *ctx, const char *const *types, uint32_t ntypes,
                         char **type, size_t *len, nncistx *syntax) {
  *type = nullptr;
  *len = 0;
  if (ntypes == 0 || types == nullptr || types[0] == nullptr) {
    nlersec(gbl->nlsgdnsc, NNC_FACILITY, NNCE_UNKNOWNTYPE, 0);
    return;
  }
  size_t n = strlen(types[0]);
  char *copy = static_cast<char *>(nnfcmmal(gbl, &ctx->mem_nnfcactx, n + 1));
  if (copy == nullptr) return;
  for (size_t i = 0; i < n; i++) copy[i] = static_cast<char>(tolower(static_cast<unsigned char>(types[0][i])));
  copy[n] = '\0';
  *type = copy;
  *len = n;
  nnfcagmd(gbl, copy, n, syntax, &ctx->mem_nnfcactx, nullptr);
}

}  // extern "C"
