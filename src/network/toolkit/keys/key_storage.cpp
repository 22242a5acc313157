// Storage of encrypted private keys. The calls go through the storage
// repository, which the toolkit does not hold yet: with a data layer they
// answer 28841 (not available) and touch nothing; without one they do
// nothing and give 0, as they will.
#include "network/toolkit/common/toolkit_trace.h"
#include "network/toolkit/keys/key_records.h"

extern "C" {

nzerror nzdksesv_store_enc_private(nzctx *ctx, struct nzuserinfo *, nzprivkey *) {
  nzutr_entry(ctx, NZFN_DKSESV_STORE_ENC_PRIVATE);
  if (ctx == nullptr) return NZERROR_DATA_SOURCE_INIT_FAILED;
  return nzutr_exit(ctx, NZFN_DKSESV_STORE_ENC_PRIVATE,
                    ctx->ds_nzctx == nullptr ? NZERROR_OK : NZERROR_UNSUPPORTED);
}

nzerror nzdkgesv_get_enc_private(nzctx *ctx, const nzstring *, void **out) {
  nzutr_entry(ctx, NZFN_DKGESV_GET_ENC_PRIVATE);
  if (ctx == nullptr) return NZERROR_RIO_RETRIEVE;
  if (out != nullptr) *out = nullptr;
  return nzutr_exit(ctx, NZFN_DKGESV_GET_ENC_PRIVATE,
                    ctx->ds_nzctx == nullptr ? NZERROR_OK : NZERROR_UNSUPPORTED);
}

nzerror nzdkgev_get_enc_private(nzctx *ctx, const nzstring *owner, void **out) {
  nzutr_entry(ctx, NZFN_DKGEV_GET_ENC_PRIVATE);
  return nzutr_exit(ctx, NZFN_DKGEV_GET_ENC_PRIVATE, nzdkgesv_get_enc_private(ctx, owner, out));
}

}  // extern "C"
