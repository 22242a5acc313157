// Certificate storage look-ups and issuing. Both go through the storage
// repository and the wallet, which the toolkit does not hold yet: where a
// call would reach them it answers 28841 (not available) and touches
// nothing. What the calls answer before that point is as it will stay.
#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/common/toolkit_trace.h"

extern "C" {

nzerror nzdcsc_store_cert(nzctx *ctx, void *, void *) {
  nzutr_entry(ctx, NZFN_DCSC_STORE_CERT);
  if (ctx == nullptr) return NZERROR_RIO_STORE;
  const nzerror st = ctx->ds_nzctx == nullptr ? NZERROR_OK : NZERROR_UNSUPPORTED;
  return nzutr_exit(ctx, NZFN_DCSC_STORE_CERT, st);
}

nzerror nzdcgc_get_cert(nzctx *ctx, const nzuserinfo *, void *, nzcertctx **out, void *) {
  nzutr_entry(ctx, NZFN_DCGC_GET_CERT);
  if (ctx == nullptr) return NZERROR_RIO_STORE;
  if (out != nullptr) *out = nullptr;
  const nzerror st = ctx->ds_nzctx == nullptr ? NZERROR_OK : NZERROR_UNSUPPORTED;
  return nzutr_exit(ctx, NZFN_DCGC_GET_CERT, st);
}

nzerror nzdcgd_get_typedcert(nzctx *ctx, uint32_t, nzcertctx **out, const nzdcdbsrc *) {
  nzutr_entry(ctx, NZFN_DCGC_GET_CERT);
  if (out != nullptr) *out = nullptr;
  if (ctx == nullptr || ctx->ds_nzctx == nullptr)
    return nzutr_exit(ctx, NZFN_DCGC_GET_CERT, NZERROR_NO_MEMORY);
  return nzutr_exit(ctx, NZFN_DCGC_GET_CERT, NZERROR_UNSUPPORTED);
}

nzerror nzdcgt_get_rootcert(nzctx *ctx, nzcertctx **out) {
  return nzdcgd_get_typedcert(ctx, NZDC_KIND_ROOT, out, nullptr);
}

nzerror nzdcgr_get_repositorycert(nzctx *ctx, nzcertctx **out, const nzdcdbsrc *src) {
  nzutr_entry(ctx, NZFN_DCGR_GET_REPOSITORYCERT);
  return nzutr_exit(ctx, NZFN_DCGR_GET_REPOSITORYCERT,
                    nzdcgd_get_typedcert(ctx, NZDC_KIND_REPOSITORY, out, src));
}

nzerror nzdccc_create_cert(nzctx *ctx, nzduuiadm *, const nzuserinfo *, nzcertctx *, nzprivkey *) {
  nzutr_entry(ctx, NZFN_DCCC_CREATE_CERT);
  return nzutr_exit(ctx, NZFN_DCCC_CREATE_CERT, NZERROR_UNSUPPORTED);
}

nzerror nzdcfcr_fufill_cert_req(nzctx *ctx, nzduuiadm *profile, nzduckio *, nzcertctx *) {
  nzutr_entry(ctx, NZFN_DCFCR_FULFILL_CERT_REQ);
  return nzutr_exit(ctx, NZFN_DCFCR_FULFILL_CERT_REQ,
                    profile == nullptr ? NZERROR_NOT_INITIALIZED : NZERROR_UNSUPPORTED);
}

nzerror nzdcfcc_fulfill_client_cert_req(nzctx *ctx, nzduuiadm *profile, const nzdcnsreq *,
                                        nzcertctx *) {
  nzutr_entry(ctx, NZFN_DCFCC_FULFILL_CLIENT_REQ);
  return nzutr_exit(ctx, NZFN_DCFCC_FULFILL_CLIENT_REQ,
                    profile == nullptr ? NZERROR_NOT_INITIALIZED : NZERROR_UNSUPPORTED);
}

nzerror nzdcicf_init_certfields(nzctx *, nzkcertfields *, const nzdcprof *, const uint8_t *,
                                uint32_t) {
  return NZERROR_UNSUPPORTED;
}

}  // extern "C"
