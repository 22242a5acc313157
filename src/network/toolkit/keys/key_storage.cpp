// Storage of encrypted private keys through the data layer's key handle.
// A store leaves the handle open for the stores that follow; a look-up
// opens it when it is closed and closes it after itself, so each look-up
// reads the source afresh. Without a data layer both do nothing and give 0.
#include "network/toolkit/common/toolkit_trace.h"
#include "network/toolkit/data/security_params.h"
#include "network/toolkit/keys/key_records.h"
#include "network/toolkit/storage/repository.h"
#include "network/toolkit/storage/security_file.h"

extern "C" {

nzerror nzdksesv_store_enc_private(nzctx *ctx, struct nzuserinfo *, nzprivkey *key) {
  nzutr_entry(ctx, NZFN_DKSESV_STORE_ENC_PRIVATE);
  if (ctx == nullptr) return NZERROR_DATA_SOURCE_INIT_FAILED;
  if (ctx->ds_nzctx == nullptr) return nzutr_exit(ctx, NZFN_DKSESV_STORE_ENC_PRIVATE, NZERROR_OK);
  nzirhdl **h = &ctx->ds_nzctx->keystore_nzdsctx;
  nzerror st = nzihiad_init_ad(ctx, h, NZDCP_ID_ENCKEY_FILE, NZIR_ENCRYPTED_KEY, NZDF_WRITE_ONLY, 1);
  if (st == NZERROR_OK) {
    nzirrecl records{1, key};
    st = nzirstore(ctx, *h, &records);
  }
  return nzutr_exit(ctx, NZFN_DKSESV_STORE_ENC_PRIVATE, st);
}

nzerror nzdkgesv_get_enc_private(nzctx *ctx, const nzstring *owner, void **out) {
  nzutr_entry(ctx, NZFN_DKGESV_GET_ENC_PRIVATE);
  if (ctx == nullptr) return NZERROR_RIO_RETRIEVE;
  if (out != nullptr) *out = nullptr;
  if (ctx->ds_nzctx == nullptr) return nzutr_exit(ctx, NZFN_DKGESV_GET_ENC_PRIVATE, NZERROR_OK);
  if (out == nullptr || owner == nullptr)
    return nzutr_exit(ctx, NZFN_DKGESV_GET_ENC_PRIVATE, NZERROR_RIO_RETRIEVE);
  const nzerror st = nzirlookup_one(ctx, &ctx->ds_nzctx->keystore_nzdsctx, NZDCP_ID_ENCKEY_DB,
                                    NZIR_ENCRYPTED_KEY, NZIK_KEY_OWNER, owner, out);
  return nzutr_exit(ctx, NZFN_DKGESV_GET_ENC_PRIVATE, st);
}

nzerror nzdkgev_get_enc_private(nzctx *ctx, const nzstring *owner, void **out) {
  nzutr_entry(ctx, NZFN_DKGEV_GET_ENC_PRIVATE);
  return nzutr_exit(ctx, NZFN_DKGEV_GET_ENC_PRIVATE, nzdkgesv_get_enc_private(ctx, owner, out));
}

}  // extern "C"
