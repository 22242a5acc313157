// Trust-point lists: made with empty certificate contexts and freed with
// everything they hold; one made from the repository certificate, and the
// encrypted trust points of a subject looked up in storage.
#include "network/toolkit/certs/trust_points.h"

#include <string.h>

#include "network/toolkit/common/toolkit_trace.h"
#include "network/toolkit/data/security_params.h"
#include "network/toolkit/driver/driver.h"
#include "network/toolkit/storage/repository.h"

extern "C" {

// The list is handed out before its parts are made, so a caller has to pass it to
// nzdttft_free_trustpts even after a failure.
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
  // A list without entries is complete here: it has its area and a null certs_nzdttlst.
  if (count == 0) return NZERROR_OK;
  l->certs_nzdttlst =
      static_cast<nzcertctx **>(nzumalloc(ctx, size_t{count} * sizeof(nzcertctx *), &st));
  if (l->certs_nzdttlst == nullptr) return st;
  memset(l->certs_nzdttlst, 0, size_t{count} * sizeof(nzcertctx *));
  // The count follows the contexts made, so a partial list frees cleanly.
  for (uint32_t i = 0; i < count; ++i) {
    st = nzdcccx_create_certctx(ctx, &l->certs_nzdttlst[i]);
    if (st != NZERROR_OK) break;
    // Asked for 3 with the third creation failing, the list says 2 and the break returns that
    // failure's status.
    l->count_nzdttlst = i + 1;
  }
  return st;
}

nzerror nzdttft_free_trustpts(nzctx *ctx, nzdttlst **list) {
  if (ctx == nullptr) return NZERROR_NOT_INITIALIZED;
  if (list == nullptr || *list == nullptr) return NZERROR_OK;
  nzdttlst *l = *list;
  // certs_nzdttlst is null in a list made for 0 entries or cut short before the array was
  // allocated.
  for (uint32_t i = 0; l->certs_nzdttlst != nullptr && i < l->count_nzdttlst; ++i)
    (void)nzdcfcx_free_cert_ctx(ctx, &l->certs_nzdttlst[i]);
  nzumfree(ctx, reinterpret_cast<void **>(&l->area_nzdttlst));
  nzumfree(ctx, reinterpret_cast<void **>(&l->certs_nzdttlst));
  nzumfree(ctx, &l->block_nzdttlst);
  nzumfree(ctx, reinterpret_cast<void **>(list));
  return NZERROR_OK;
}

nzerror nzdttgs_get_trustpoints(nzctx *ctx, nzdttlst **out, const nzprivkey *key,
                                const nzdcdbsrc *src) {
  if (out == nullptr) return NZERROR_NO_MEMORY;
  *out = nullptr;
  // The password under which the trust point is kept comes with the key.
  if (key == nullptr) return NZERROR_INVALID_INPUT;
  nzcertctx *cert = nullptr;
  nzerror st = nzdcgr_get_repositorycert(ctx, &cert, src);
  // A look-up that succeeds without a certificate counts as a failed retrieval, so the steps below
  // can rely on cert.
  if (st == NZERROR_OK && cert == nullptr) st = NZERROR_RIO_RETRIEVE;
  uint8_t *der = nullptr;
  if (st == NZERROR_OK) der = static_cast<uint8_t *>(nzumalloc(ctx, NZDC_COPY_AREA, &st));
  uint32_t len = 0;
  // The work area caps the certificate at 2048 bytes; a longer one ends with nzdcgb_get_ber's
  // too-small status.
  if (st == NZERROR_OK) st = nzdcgb_get_ber(ctx, cert, der, NZDC_COPY_AREA, &len);
  // The encrypted DER is stored in cert itself, so it moves into the list with it and is freed
  // with it.
  if (st == NZERROR_OK)
    st = nzddrpe(ctx, &key->password_nzprivkey, len, der, &cert->encderlen_nzcertctx,
                 &cert->encder_nzcertctx);
  if (der != nullptr) nzumfree(ctx, reinterpret_cast<void **>(&der));
  // A list of one entry, whose empty context gives way to the certificate.
  nzdttlst *list = nullptr;
  if (st == NZERROR_OK) st = nzdttct_create_trustpts(ctx, &list, 1);
  if (st == NZERROR_OK) {
    (void)nzdcfcx_free_cert_ctx(ctx, &list->certs_nzdttlst[0]);
    // Ownership passes to the list here. The return below skips the clean-up, which would
    // otherwise free the certificate now held by the caller's list.
    list->certs_nzdttlst[0] = cert;
    *out = list;
    return NZERROR_OK;
  }
  (void)nzdttft_free_trustpts(ctx, &list);
  (void)nzdcfcx_free_cert_ctx(ctx, &cert);
  return st;
}

nzerror nzdttge_get_enc_tps(nzctx *ctx, const nzstring *subject, void **out) {
  nzutr_entry(ctx, NZFN_DKGESV_GET_ENC_PRIVATE);
  if (ctx == nullptr) return NZERROR_RIO_RETRIEVE;
  if (out != nullptr) *out = nullptr;
  // Tested before the arguments, so without a data layer a null out or subject also gives 0. A
  // given *out is already null by then.
  if (ctx->ds_nzctx == nullptr) return nzutr_exit(ctx, NZFN_DKGESV_GET_ENC_PRIVATE, NZERROR_OK);
  if (out == nullptr || subject == nullptr)
    return nzutr_exit(ctx, NZFN_DKGESV_GET_ENC_PRIVATE, NZERROR_RIO_RETRIEVE);
  // The look-up works on the context's own certstore handle, passed by address, and its status
  // goes back unchanged.
  const nzerror st = nzirlookup_one(ctx, &ctx->ds_nzctx->certstore_nzdsctx, NZDCP_ID_SHARED,
                                    NZIR_ENC_TRUST_POINTS, NZIK_SUBJECT, subject, out);
  return nzutr_exit(ctx, NZFN_DKGESV_GET_ENC_PRIVATE, st);
}

}  // extern "C"
