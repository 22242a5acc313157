// Certificate contexts: made from DER, expanded into their fields, turned
// back into DER, copied and freed; and the certificate type texts.
#include <string.h>

#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/common/new_record.h"
#include "network/toolkit/common/toolkit_trace.h"

namespace {

// What expansion filled in, freed again.
void nzdc_free_fields(nzctx *ctx, nzcertctx *cert) {
  // The kit certificate in cert_nzcertctx and the plain values (type, signature algorithm,
  // validity) are left as they are. That lets expansion call this both before it refills the
  // fields and after a failure halfway.
  nzumfree(ctx, reinterpret_cast<void **>(&cert->serial_nzcertctx));
  cert->seriallen_nzcertctx = 0;
  nzduui2_destroy_ui(ctx, &cert->issuer_nzcertctx);
  nzduui2_destroy_ui(ctx, &cert->subject_nzcertctx);
}

// A new identity from a kit name: 28750 when the name cannot be converted,
// the creation's own status when no record can be made.
nzerror nzdc_identity(nzctx *ctx, const nzkname *name, nzuserinfo **out) {
  nzerror st = nzduui1_create_ui(ctx, out);
  if (st != NZERROR_OK) return st;
  // An identity without its name is of no use to the caller, so it is destroyed here.
  if (nzddrsn_set_name(ctx, *out, nullptr, name) != NZERROR_OK) {
    nzduui2_destroy_ui(ctx, out);
    return NZERROR_GENERIC;
  }
  return NZERROR_OK;
}

// The certificate type table.
struct nzdc_typetext {
  uint32_t code;
  const char *text;
};
// Both look-ups, nzdcce2s by code and nzdccs2e by text, walk this one table, so a type added here
// is known in both directions.
constexpr nzdc_typetext kTypes[] = {{NZDC_X509V1, "X.509v1"}, {NZDC_X509V3, "X.509v3"}};

}  // namespace

extern "C" {

nzerror nzdcccx_create_certctx(nzctx *ctx, nzcertctx **out) { return nzu_new_record(ctx, out); }

// Reads from the kit certificate, not from the expanded fields, so it works whether or not the
// context has been expanded. Missing arguments give the generic error without a kit trace line; a
// kit failure is traced under fn, unless fn is 0.
nzerror nzdc_read_fields(nzctx *ctx, int32_t fn, nzcertctx *cert, nzkcertfields *f) {
  if (cert == nullptr || cert->cert_nzcertctx == nullptr || f == nullptr) return NZERROR_GENERIC;
  const int32_t rc = nzk_cert_fields(cert->cert_nzcertctx, f);
  if (rc == NZK_OK) return NZERROR_OK;
  if (fn != 0) nzutr_kit(ctx, fn, "nzk_cert_fields", rc);
  return NZERROR_GENERIC;
}

// Fills the context's fields from the kit certificate it already holds. A failed read returns
// before anything is freed, so earlier fields survive it; a failure after that leaves no serial
// number or identities. The kit certificate stays in either case, and nzddrdc_DER_to_cert destroys
// it itself.
nzerror nzdcec_expand_cert(nzctx *ctx, nzcertctx *cert) {
  nzutr_entry(ctx, NZFN_DCEC_EXPAND_CERT);
  nzkcertfields f;
  if (ctx == nullptr || nzdc_read_fields(ctx, NZFN_DCEC_EXPAND_CERT, cert, &f) != NZERROR_OK)
    return nzutr_exit(ctx, NZFN_DCEC_EXPAND_CERT, NZERROR_GENERIC);
  // The old serial number and identities must go before the pointers are overwritten below, or a
  // second expansion would leak them.
  nzdc_free_fields(ctx, cert);
  // Version 0 is recorded as NZDC_X509V1. Another version, or a signature algorithm other than MD5
  // with RSA, is recorded as 0 and does not fail the expansion.
  cert->type_nzcertctx = f.version_nzkcertfields == 0 ? NZDC_X509V1 : 0;
  cert->sigalg_nzcertctx = f.sigalg_nzkcertfields == NZK_SIG_MD5_RSA ? NZDC_SIG_MD5_RSA : 0;
  cert->validfrom_nzcertctx = f.notbefore_nzkcertfields;
  cert->validuntil_nzcertctx = f.notafter_nzkcertfields;
  nzerror st = NZERROR_OK;
  // An empty serial number is accepted: nothing is allocated and the length stays at the 0 that
  // nzdc_free_fields set.
  if (f.seriallen_nzkcertfields != 0) {
    cert->serial_nzcertctx =
        static_cast<uint8_t *>(nzumalloc(ctx, f.seriallen_nzkcertfields, &st));
    if (cert->serial_nzcertctx == nullptr) {
      st = NZERROR_GENERIC;
    } else {
      memcpy(cert->serial_nzcertctx, f.serial_nzkcertfields, f.seriallen_nzkcertfields);
      // Set only after the copy, so the length never counts bytes that are not there.
      cert->seriallen_nzcertctx = f.seriallen_nzkcertfields;
    }
  }
  if (st == NZERROR_OK) st = nzdc_identity(ctx, f.issuer_nzkcertfields, &cert->issuer_nzcertctx);
  if (st == NZERROR_OK) st = nzdc_identity(ctx, f.subject_nzkcertfields, &cert->subject_nzcertctx);
  // Whichever of the serial number, issuer and subject was made before the failing step is freed
  // together here.
  if (st != NZERROR_OK) nzdc_free_fields(ctx, cert);
  return nzutr_exit(ctx, NZFN_DCEC_EXPAND_CERT, st);
}

// Empties the context, loads the DER into a new kit certificate and expands it. The old contents
// are gone even when the new DER is refused. The DER must not lie in memory that the context's old
// contents own, since that is freed before the DER is read.
nzerror nzddrdc_DER_to_cert(nzctx *ctx, const uint8_t *der, uint32_t len, nzcertctx *cert) {
  nzutr_entry(ctx, NZFN_DDRDC_DER_TO_CERT);
  if (ctx == nullptr || cert == nullptr)
    return nzutr_exit(ctx, NZFN_DDRDC_DER_TO_CERT, NZERROR_GENERIC);
  // What the context held before gives way to the new certificate.
  nzdcfsc_free_cert_content(ctx, cert);
  int32_t rc = nzk_cert_create(&cert->cert_nzcertctx);
  if (rc == NZK_OK) rc = nzk_cert_set_der(cert->cert_nzcertctx, der, len);
  if (rc != NZK_OK) {
    nzutr_kit(ctx, NZFN_DDRDC_DER_TO_CERT, "nzk_cert_set_der", rc);
    nzk_cert_destroy(&cert->cert_nzcertctx);
    return nzutr_exit(ctx, NZFN_DDRDC_DER_TO_CERT, NZERROR_GENERIC);
  }
  const nzerror st = nzdcec_expand_cert(ctx, cert);
  // The expansion leaves no fields behind when it fails, so only the kit certificate remains to be
  // destroyed.
  if (st != NZERROR_OK) nzk_cert_destroy(&cert->cert_nzcertctx);
  return nzutr_exit(ctx, NZFN_DDRDC_DER_TO_CERT, st);
}

nzerror nzdcdtc_der_to_cert(nzctx *ctx, const uint8_t *der, uint32_t len, nzcertctx *cert) {
  return nzddrdc_DER_to_cert(ctx, der, len, cert);
}

// A null context has a status of its own, while a context without a kit certificate gives the
// generic error.
nzerror nzddrgb_get_ber(nzctx *, nzcertctx *cert, uint8_t *buf, uint32_t size, uint32_t *len) {
  if (cert == nullptr) return NZERROR_CERTIFICATE_VERIFY;
  const uint8_t *der = nullptr;
  uint32_t n = 0;
  const int32_t rc =
      cert->cert_nzcertctx != nullptr ? nzk_cert_der(cert->cert_nzcertctx, &der, &n) : NZK_E_STATE;
  if (rc != NZK_OK) {
    return NZERROR_GENERIC;
  }
  // The caller's buffer is a fixed size: a certificate that does not fit
  // is refused rather than written past it.
  if (buf == nullptr || len == nullptr || n > size) return NZERROR_OUTPUT_BUFFER_TOO_SMALL;
  // An encoding of exactly size bytes still fits. The length is set only on success, so a caller
  // refused for size is not told how much room is needed.
  memcpy(buf, der, n);
  *len = n;
  return NZERROR_OK;
}

nzerror nzdcgb_get_ber(nzctx *ctx, nzcertctx *cert, uint8_t *buf, uint32_t size, uint32_t *len) {
  return nzddrgb_get_ber(ctx, cert, buf, size, len);
}

// Copies by way of the DER: the source is encoded, and a new context is loaded and expanded from
// that. The copy therefore has its own fields, but what the DER does not carry, such as the label,
// is not taken over. A null out or src counts as success with nothing done.
nzerror nzdccp_cp_cert(nzctx *ctx, nzcertctx **out, nzcertctx *src) {
  if (out == nullptr || src == nullptr) return NZERROR_OK;
  *out = nullptr;
  // This bounds what can be copied: a longer encoding fails with NZERROR_OUTPUT_BUFFER_TOO_SMALL.
  uint8_t area[NZDC_COPY_AREA];
  uint32_t len = 0;
  nzerror st = nzdcgb_get_ber(ctx, src, area, sizeof area, &len);
  nzcertctx *copy = nullptr;
  if (st == NZERROR_OK) st = nzdcccx_create_certctx(ctx, &copy);
  if (st == NZERROR_OK) st = nzdcdtc_der_to_cert(ctx, area, len, copy);
  if (st != NZERROR_OK) {
    // The copy is still null when the encoding could not be had, which the free function accepts.
    nzdcfcx_free_cert_ctx(ctx, &copy);
    return st;
  }
  *out = copy;
  return NZERROR_OK;
}

// Empties a context but keeps the record, so that nzddrdc_DER_to_cert can fill it again. The label
// and the encoded copy in encder_nzcertctx are not touched.
nzerror nzdcfsc_free_cert_content(nzctx *ctx, nzcertctx *cert) {
  nzutr_entry(ctx, NZFN_DCFCX_FREE_CERT_CTX);
  if (ctx == nullptr) return NZERROR_MEMORY_FREE_FAILED;
  if (cert != nullptr) {
    nzdc_free_fields(ctx, cert);
    nzk_cert_destroy(&cert->cert_nzcertctx);
  }
  return nzutr_exit(ctx, NZFN_DCFCX_FREE_CERT_CTX, NZERROR_OK);
}

// Frees only the kit certificate and the record. The fields and the encoded copy must be freed
// first, as nzdcfcx_free_cert_ctx does, because their pointers are lost with the record.
nzerror nzddrfco_free_certobj(nzctx *ctx, nzcertctx **cert) {
  if (ctx == nullptr) return NZERROR_MEMORY_FREE_FAILED;
  if (cert == nullptr || *cert == nullptr) return NZERROR_OK;
  nzk_cert_destroy(&(*cert)->cert_nzcertctx);
  return nzumfree(ctx, reinterpret_cast<void **>(cert));
}

nzerror nzdcfcx_free_cert_ctx(nzctx *ctx, nzcertctx **cert) {
  nzutr_entry(ctx, NZFN_DCFCX_FREE_CERT_CTX);
  if (ctx == nullptr) return NZERROR_MEMORY_FREE_FAILED;
  if (cert == nullptr || *cert == nullptr) return nzutr_exit(ctx, NZFN_DCFCX_FREE_CERT_CTX, NZERROR_OK);
  // What the record points at goes first and the record last; the status returned is that of the
  // last step alone.
  nzdc_free_fields(ctx, *cert);
  nzumfree(ctx, reinterpret_cast<void **>(&(*cert)->encder_nzcertctx));
  (*cert)->encderlen_nzcertctx = 0;
  return nzutr_exit(ctx, NZFN_DCFCX_FREE_CERT_CTX, nzddrfco_free_certobj(ctx, cert));
}

nzerror nzddrcs_store_cert(nzctx *ctx, nzcertctx *cert) {
  nzutr_entry(ctx, NZFN_DDRCS_STORE_CERT);
  const uint8_t *der = nullptr;
  uint32_t len = 0;
  nzkcertfields f;
  // The chain stops at the first thing that cannot be read. The DER, its length and the fields
  // serve only this test and are not kept.
  const bool have = cert != nullptr && cert->cert_nzcertctx != nullptr &&
                    nzk_cert_der(cert->cert_nzcertctx, &der, &len) == NZK_OK &&
                    nzdc_read_fields(ctx, NZFN_DDRCS_STORE_CERT, cert, &f) == NZERROR_OK;
  return nzutr_exit(ctx, NZFN_DDRCS_STORE_CERT, have ? NZERROR_OK : NZERROR_GENERIC);
}

nzerror nzdcdc_destroy_cert(nzctx *ctx) {
  nzutr_entry(ctx, NZFN_DCDC_DESTROY_CERT);
  return nzutr_exit(ctx, NZFN_DCDC_DESTROY_CERT, NZERROR_OK);
}

// The text handed out belongs to the table and must not be freed. An unknown code leaves it null.
nzerror nzdcce2s(nzctx *ctx, uint32_t code, const char **text) {
  nzutr_entry(ctx, NZFN_DCCE2S);
  if (text == nullptr) return nzutr_exit(ctx, NZFN_DCCE2S, NZERROR_NO_ELEMENT);
  *text = nullptr;
  for (const nzdc_typetext &t : kTypes)
    if (t.code == code) {
      *text = t.text;
      return nzutr_exit(ctx, NZFN_DCCE2S, NZERROR_OK);
    }
  return nzutr_exit(ctx, NZFN_DCCE2S, NZERROR_NO_ELEMENT);
}

// The text needs no terminator, but its length must match exactly: "X.509v1" is found with len 7,
// not with 6 or 8. Lengths are compared first, so memcmp stays within both texts. When nothing
// matches, the code is 0.
nzerror nzdccs2e(nzctx *ctx, const char *text, uint32_t len, uint32_t *code) {
  nzutr_entry(ctx, NZFN_DCCS2E);
  if (code == nullptr) return nzutr_exit(ctx, NZFN_DCCS2E, NZERROR_NO_ELEMENT);
  *code = 0;
  for (const nzdc_typetext &t : kTypes)
    if (text != nullptr && strlen(t.text) == len && memcmp(t.text, text, len) == 0) {
      *code = t.code;
      return nzutr_exit(ctx, NZFN_DCCS2E, NZERROR_OK);
    }
  return nzutr_exit(ctx, NZFN_DCCS2E, NZERROR_NO_ELEMENT);
}

}  // extern "C"
