// Certificate storage look-ups. They go through the data layer's
// certificate handle, opened for the call when it is not open and closed
// again after it.
#include <string.h>

#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/common/toolkit_trace.h"
#include "network/toolkit/data/security_params.h"
#include "network/toolkit/storage/repository.h"
#include "network/toolkit/storage/security_file.h"
#include "network/toolkit/system/toolkit_system.h"

extern "C" {

// The second argument is not used; the object is passed on as a list of one record.
nzerror nzdcsc_store_cert(nzctx *ctx, void *, void *object) {
  nzutr_entry(ctx, NZFN_DCSC_STORE_CERT);
  if (ctx == nullptr) return NZERROR_RIO_STORE;
  // Without a data layer nothing is stored, yet the result is success, so the status alone does
  // not prove that a record was written.
  if (ctx->ds_nzctx == nullptr) return nzutr_exit(ctx, NZFN_DCSC_STORE_CERT, NZERROR_OK);
  nzirhdl **h = &ctx->ds_nzctx->certstore_nzdsctx;
  nzerror st = nzihiad_init_ad(ctx, h, NZDCP_ID_CERTIFICATES, NZIR_CERTIFICATE, NZDF_WRITE_ONLY, 1);
  if (st == NZERROR_OK) {
    nzirrecl records{1, object};
    st = nzirstore(ctx, *h, &records);
    // The handle is closed even when storing failed, and the store's error takes precedence over
    // the close's. A close that fails after a good store is reported too.
    const nzerror cst = nzirclose(ctx, h);
    if (st == NZERROR_OK) st = cst;
  }
  return nzutr_exit(ctx, NZFN_DCSC_STORE_CERT, st);
}

// Success does not mean that a certificate was found: without a data layer, or with no match, the
// status is NZERROR_OK and the result is null. Callers must test both.
nzerror nzdcgc_get_cert(nzctx *ctx, const nzuserinfo *identity, void *, nzcertctx **out, void *) {
  nzutr_entry(ctx, NZFN_DCGC_GET_CERT);
  if (ctx == nullptr) return NZERROR_RIO_STORE;
  if (out != nullptr) *out = nullptr;
  if (ctx->ds_nzctx == nullptr) return nzutr_exit(ctx, NZFN_DCGC_GET_CERT, NZERROR_OK);
  if (out == nullptr || identity == nullptr)
    return nzutr_exit(ctx, NZFN_DCGC_GET_CERT, NZERROR_RIO_RETRIEVE);
  nzirhdl **h = &ctx->ds_nzctx->certstore_nzdsctx;
  nzerror st = nzihiad_init_ad(ctx, h, NZDCP_ID_CERTIFICATES, NZIR_CERTIFICATE, NZDF_READ_ONLY, 1);
  if (st != NZERROR_OK) return nzutr_exit(ctx, NZFN_DCGC_GET_CERT, st);
  // The subject's whole name and the certificate type of code 1.
  const char *type = nullptr;
  st = nzdcce2s(ctx, NZDC_X509V1, &type);
  // The handle is open by now, and the look-up that is given its address will not run, so this
  // path closes it itself.
  if (st != NZERROR_OK) {
    (void)nzirclose(ctx, h);
    return nzutr_exit(ctx, NZFN_DCGC_GET_CERT, st);
  }
  // The entries point into the identity and the type table without copying, so the identity must
  // stay unchanged until the look-up returns. Lengths leave out the terminator: 7 for "X.509v1".
  const nzikin fields[2] = {
      {NZIK_SUBJECT, identity->name_nzuserinfo.text_nzstring, identity->name_nzuserinfo.len_nzstring},
      {NZIK_CERT_TYPE, type, static_cast<uint32_t>(strlen(type))}};
  nzirrecl records{};
  st = nzirlookup(ctx, h, 2, fields, &records);
  if (st == NZERROR_OK && records.count_nzirrecl != 0)
    *out = static_cast<nzcertctx *>(records.records_nzirrecl);
  return nzutr_exit(ctx, NZFN_DCGC_GET_CERT, st);
}

// The kind selects the record type and src the place: the given user, password and address, or the
// default certificate storage when src is null. Unlike nzdcgc_get_cert, a missing data layer is an
// error here.
nzerror nzdcgd_get_typedcert(nzctx *ctx, uint32_t kind, nzcertctx **out, const nzdcdbsrc *src) {
  nzutr_entry(ctx, NZFN_DCGC_GET_CERT);
  if (out != nullptr) *out = nullptr;
  if (ctx == nullptr || ctx->ds_nzctx == nullptr)
    return nzutr_exit(ctx, NZFN_DCGC_GET_CERT, NZERROR_NO_MEMORY);
  if (out == nullptr) return nzutr_exit(ctx, NZFN_DCGC_GET_CERT, NZERROR_RIO_RETRIEVE);
  nzirhdl **h = &ctx->ds_nzctx->certstore_nzdsctx;
  nzerror st =
      src != nullptr
          ? nzihpad_provide_ad(ctx, h, &src->user_nzdcdbsrc, &src->password_nzdcdbsrc,
                               &src->address_nzdcdbsrc, nullptr, kind, NZDF_READ_ONLY, 1)
          : nzihiad_init_ad(ctx, h, NZDCP_ID_CERTIFICATES, kind, NZDF_READ_ONLY, 1);
  if (st != NZERROR_OK) return nzutr_exit(ctx, NZFN_DCGC_GET_CERT, st);
  nzirrecl records{};
  // No search fields are given: the kind the handle was opened with is the only selection.
  st = nzirlookup(ctx, h, 0, nullptr, &records);
  if (st == NZERROR_OK && records.count_nzirrecl != 0)
    *out = static_cast<nzcertctx *>(records.records_nzirrecl);
  return nzutr_exit(ctx, NZFN_DCGC_GET_CERT, st);
}

// Storage without a root certificate gives success and a null result, which nzdc_issue turns into
// NZERROR_NO_ELEMENT. The certificate is the caller's to free with nzdcfcx_free_cert_ctx.
nzerror nzdcgt_get_rootcert(nzctx *ctx, nzcertctx **out) {
  return nzdcgd_get_typedcert(ctx, NZDC_KIND_ROOT, out, nullptr);
}

nzerror nzdcgr_get_repositorycert(nzctx *ctx, nzcertctx **out, const nzdcdbsrc *src) {
  // The inner look-up traces its own entry and exit under NZFN_DCGC_GET_CERT, nested between the
  // two traced here.
  nzutr_entry(ctx, NZFN_DCGR_GET_REPOSITORYCERT);
  return nzutr_exit(ctx, NZFN_DCGR_GET_REPOSITORYCERT,
                    nzdcgd_get_typedcert(ctx, NZDC_KIND_REPOSITORY, out, src));
}

}  // extern "C"
