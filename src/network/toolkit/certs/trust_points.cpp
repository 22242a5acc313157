// Trust-point lists: made with empty certificate contexts and freed with
// everything they hold.
#include "network/toolkit/certs/trust_points.h"

#include <string.h>

extern "C" {

nzerror nzdttct_create_trustpts(nzctx *ctx, nzdttlst **out, uint32_t count) {
  if (out == nullptr) return NZERROR_NO_MEMORY;
  *out = nullptr;
  nzerror st = NZERROR_OK;
  auto *l = static_cast<nzdttlst *>(nzumalloc(ctx, sizeof(nzdttlst), &st));
  if (l == nullptr) return st;
  memset(l, 0, sizeof *l);
  *out = l;
  l->area_nzdttlst = static_cast<uint8_t *>(nzumalloc(ctx, NZDTT_AREA, &st));
  if (l->area_nzdttlst == nullptr) return st;
  memset(l->area_nzdttlst, 0, NZDTT_AREA);
  if (count == 0) return NZERROR_OK;
  l->certs_nzdttlst =
      static_cast<nzcertctx **>(nzumalloc(ctx, size_t{count} * sizeof(nzcertctx *), &st));
  if (l->certs_nzdttlst == nullptr) return st;
  memset(l->certs_nzdttlst, 0, size_t{count} * sizeof(nzcertctx *));
  // The count follows the contexts made, so a partial list frees cleanly.
  for (uint32_t i = 0; i < count; ++i) {
    st = nzdcccx_create_certctx(ctx, &l->certs_nzdttlst[i]);
    if (st != NZERROR_OK) break;
    l->count_nzdttlst = i + 1;
  }
  return st;
}

nzerror nzdttft_free_trustpts(nzctx *ctx, nzdttlst **list) {
  if (ctx == nullptr) return NZERROR_NOT_INITIALIZED;
  if (list == nullptr || *list == nullptr) return NZERROR_OK;
  nzdttlst *l = *list;
  for (uint32_t i = 0; l->certs_nzdttlst != nullptr && i < l->count_nzdttlst; ++i)
    (void)nzdcfcx_free_cert_ctx(ctx, &l->certs_nzdttlst[i]);
  nzumfree(ctx, reinterpret_cast<void **>(&l->area_nzdttlst));
  nzumfree(ctx, reinterpret_cast<void **>(&l->certs_nzdttlst));
  nzumfree(ctx, &l->block_nzdttlst);
  nzumfree(ctx, reinterpret_cast<void **>(list));
  return NZERROR_OK;
}

}  // extern "C"
