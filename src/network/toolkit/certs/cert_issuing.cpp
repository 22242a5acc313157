// Issuing certificates: the toolkit as a small certificate authority. A
// PKCS #10 request or a signed public key and challenge becomes a
// certificate signed (MD5 with RSA, which the stored certificates and the
// peers of this system use) by the wallet's certificate and key, or by the
// root certificate of the storage when the wallet has none.
#include <string.h>

#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/common/toolkit_trace.h"
#include "network/toolkit/keys/key_records.h"
#include "network/toolkit/kitcb/kit_callbacks.h"
#include "network/toolkit/storage/wallet_files.h"
#include "network/toolkit/system/toolkit_system.h"

namespace {

// What the request is: a PKCS #10 request in a stream, or a signed public
// key and challenge.
struct nzdcreqsrc {
  nzduckio *io;
  const nzdcnsreq *spkac;
};

// Adds the issuer's key pair to the in-memory database unless a slot holds
// it already: issuing again with the same wallet needs no new slot, and
// the database has only a few.
nzerror nzdc_add_issuer_key(nzctx *ctx, const nzpubkey *pub, const nzprivkey *priv) {
  nzprivkey found{};
  const nzerror st =
      nzduck_find_privatekey(ctx, pub->der_nzpubkey, pub->derlen_nzpubkey, &found);
  (void)nzdkfsk_free_private_content(ctx, &found);
  return st == NZERROR_OK ? NZERROR_OK : nzducka_addkey(ctx, pub, priv);
}

// Signs the certificate with the private key the in-memory database holds
// for the issuer's public key.
nzerror nzdc_sign(nzctx *ctx, int32_t fn, nzkcert *cert, const nzpubkey *issuer) {
  nzprivkey priv{};
  nzerror st = nzduck_find_privatekey(ctx, issuer->der_nzpubkey, issuer->derlen_nzpubkey, &priv);
  nzkkey *key = nullptr;
  int32_t rc = NZK_OK;
  if (st == NZERROR_OK) {
    rc = nzk_key_create(&key);
    if (rc == NZK_OK) rc = nzk_key_set_pkcs8(key, priv.der_nzprivkey, priv.derlen_nzprivkey);
    if (rc == NZK_OK) rc = nzk_cert_sign(cert, key);
    if (rc != NZK_OK) {
      nzutr_kit(ctx, fn, "nzk_cert_sign", rc);
      st = NZERROR_GENERIC;
    }
  }
  nzk_key_destroy(&key);
  (void)nzdkfsk_free_private_content(ctx, &priv);
  return st;
}

// Reads the request into the certificate: its subject and public key, and
// the digest that becomes the serial number. A request form's own validity
// (a signed public key and challenge's) is kept in *keep.
nzerror nzdc_read_request(nzctx *ctx, int32_t fn, const nzdcreqsrc &src, nzkcert *cert,
                          uint8_t *digest, uint32_t *digestlen, bool *keep) {
  int32_t rc;
  if (src.spkac != nullptr) {
    *keep = true;
    rc = DecomposeNSCR(ctx, cert, nullptr, nullptr, src.spkac, digest, digestlen);
    if (rc != 0) nzutr_kit(ctx, fn, "DecomposeNSCR", rc);
  } else {
    *keep = false;
    rc = src.io == nullptr || src.io->read_nzduckio == nullptr
             ? NZK_E_ARGUMENT
             : nzk_request_decompose(cert, src.io->read_nzduckio, src.io->handle_nzduckio, digest,
                                     NZDC_ID_MAX, digestlen);
    if (rc != 0) nzutr_kit(ctx, fn, "nzk_request_decompose", rc);
  }
  return rc == 0 ? NZERROR_OK : NZERROR_GENERIC;
}

// Issues a certificate for the request into out (steps shared by both
// request forms); everything temporary is freed on every path.
nzerror nzdc_issue(nzctx *ctx, int32_t fn, nzduuiadm *profile, const nzdcreqsrc &src,
                   nzcertctx *out) {
  if (profile == nullptr) return NZERROR_NOT_INITIALIZED;
  if (ctx == nullptr || out == nullptr || profile->identity_nzduuiadm == nullptr)
    return NZERROR_GENERIC;
  nzpubkey pub{};
  nzprivkey *priv = nullptr;
  nzkcert *cert = nullptr;
  nzkname *issuer = nullptr;
  uint8_t *serial = nullptr;
  uint8_t *spki = nullptr;
  // The issuer: the wallet's certificate, else the storage's root.
  nzcertctx *issuercert = nullptr;
  nzerror st = nzihcwg_wallet_get(ctx, nullptr, &issuercert, nullptr);
  if (st != NZERROR_OK) st = nzdcgt_get_rootcert(ctx, &issuercert);
  if (st == NZERROR_OK && issuercert == nullptr) st = NZERROR_NO_ELEMENT;
  if (st == NZERROR_OK) st = nzduui5_set_name(ctx, profile->identity_nzduuiadm, issuercert);
  if (st == NZERROR_OK) st = nzddrgu_getukey(ctx, issuercert, &pub);
  if (st == NZERROR_OK) st = nzihkwg_wallet_get(ctx, profile->identity_nzduuiadm, &priv);
  if (st == NZERROR_OK) st = nzdc_add_issuer_key(ctx, &pub, priv);
  if (st == NZERROR_OK && nzk_cert_create(&cert) != NZK_OK) st = NZERROR_GENERIC;
  uint8_t digest[NZDC_ID_MAX];
  uint32_t digestlen = 0;
  bool keep = false;
  if (st == NZERROR_OK) st = nzdc_read_request(ctx, fn, src, cert, digest, &digestlen, &keep);
  nzkcertfields f;
  memset(&f, 0, sizeof f);
  if (st == NZERROR_OK && nzk_cert_fields(cert, &f) != NZK_OK) st = NZERROR_GENERIC;
  if (st == NZERROR_OK) st = nzdurcn_createname(ctx, &issuer, profile->identity_nzduuiadm);
  if (st == NZERROR_OK) {
    serial = static_cast<uint8_t *>(nzumalloc(ctx, NZDC_ID_MAX, &st));
    // The public key handed out goes when the fields change: a copy is set.
    if (serial != nullptr)
      spki = static_cast<uint8_t *>(nzumalloc(ctx, f.spkilen_nzkcertfields, &st));
  }
  if (st == NZERROR_OK) {
    memcpy(spki, f.spki_nzkcertfields, f.spkilen_nzkcertfields);
    f.spki_nzkcertfields = spki;
    f.issuer_nzkcertfields = issuer;
    memcpy(serial, digest, digestlen);
    if (keep) {
      // A signed public key and challenge keeps its own validity.
      f.serial_nzkcertfields = serial;
      f.seriallen_nzkcertfields = digestlen;
    } else {
      f.serial_nzkcertfields = serial;
      (void)nzdcicf_init_certfields(ctx, &f, profile->profile_nzduuiadm, serial, digestlen);
    }
    if (nzk_cert_set_fields(cert, &f) != NZK_OK) st = NZERROR_MEMORY_ALLOC_FAILED;
  }
  if (st == NZERROR_OK) st = nzdc_sign(ctx, fn, cert, &pub);
  if (st == NZERROR_OK) {
    out->cert_nzcertctx = cert;
    cert = nullptr;
    out->label_nzcertctx.text_nzstring = const_cast<char *>(NZDC_ISSUED_LABEL);
    out->label_nzcertctx.len_nzstring = 2;
  }
  nzumfree(ctx, reinterpret_cast<void **>(&spki));
  nzumfree(ctx, reinterpret_cast<void **>(&serial));
  nzk_name_destroy(&issuer);
  nzk_cert_destroy(&cert);
  (void)nzdcfcx_free_cert_ctx(ctx, &issuercert);
  nzumfree(ctx, reinterpret_cast<void **>(&pub.der_nzpubkey));
  (void)nzdkdvk_destroy_privatekey(ctx, &priv);
  return st;
}

}  // namespace

extern "C" {

nzerror nzdccc_create_cert(nzctx *ctx, nzduuiadm *profile, const nzuserinfo *subject,
                           nzcertctx *out, nzprivkey *key) {
  nzutr_entry(ctx, NZFN_DCCC_CREATE_CERT);
  if (out == nullptr || key == nullptr)
    return nzutr_exit(ctx, NZFN_DCCC_CREATE_CERT, NZERROR_GENERIC);
  memset(out, 0, sizeof *out);
  nzduckio io;
  memset(&io, 0, sizeof io);
  nzerror st = nzducki_initio(ctx, &io);
  if (st == NZERROR_OK) st = nzdcccr_create_cert_req(ctx, &io, subject);
  if (st == NZERROR_OK) st = nzdcfcr_fufill_cert_req(ctx, profile, &io, out);
  if (st == NZERROR_OK) st = nzduckb_getvkey(ctx, out, key);
  (void)nzduckj_deinitio(ctx, &io);
  return nzutr_exit(ctx, NZFN_DCCC_CREATE_CERT, st);
}

nzerror nzdcfcr_fufill_cert_req(nzctx *ctx, nzduuiadm *profile, nzduckio *io, nzcertctx *out) {
  nzutr_entry(ctx, NZFN_DCFCR_FULFILL_CERT_REQ);
  const nzdcreqsrc src{io, nullptr};
  return nzutr_exit(ctx, NZFN_DCFCR_FULFILL_CERT_REQ,
                    nzdc_issue(ctx, NZFN_DCFCR_FULFILL_CERT_REQ, profile, src, out));
}

nzerror nzdcfcc_fulfill_client_cert_req(nzctx *ctx, nzduuiadm *profile, const nzdcnsreq *request,
                                        nzcertctx *out) {
  nzutr_entry(ctx, NZFN_DCFCC_FULFILL_CLIENT_REQ);
  if (request == nullptr && profile != nullptr)
    return nzutr_exit(ctx, NZFN_DCFCC_FULFILL_CLIENT_REQ, NZERROR_GENERIC);
  const nzdcreqsrc src{nullptr, request};
  return nzutr_exit(ctx, NZFN_DCFCC_FULFILL_CLIENT_REQ,
                    nzdc_issue(ctx, NZFN_DCFCC_FULFILL_CLIENT_REQ, profile, src, out));
}

nzerror nzdcicf_init_certfields(nzctx *ctx, nzkcertfields *fields, const nzdcprof *profile,
                                const uint8_t *serial, uint32_t seriallen) {
  if (fields == nullptr) return NZERROR_OK;
  uint32_t now = 0, micros = 0;
  (void)snzdgmt_time(ctx, &now, &micros);
  fields->notbefore_nzkcertfields = now;
  // Fields without a serial number to replace are left with their validity
  // start alone.
  if (fields->serial_nzkcertfields == nullptr) return NZERROR_OK;
  uint32_t period = 0;
  if (profile == nullptr || nzutmtts_tsecs(ctx, &profile->validity_nzdcprof, &period) != NZERROR_OK)
    period = NZDC_DEFAULT_VALIDITY;
  // A period that would carry the end past 32 bits ends at the last second
  // they hold, not before the start.
  fields->notafter_nzkcertfields = period > UINT32_MAX - now ? UINT32_MAX : now + period;
  if (profile != nullptr) {
    fields->version_nzkcertfields = profile->version_nzdcprof;
    fields->sigalg_nzkcertfields = profile->sigalg_nzdcprof;
  }
  fields->serial_nzkcertfields = serial;
  fields->seriallen_nzkcertfields = seriallen > NZDC_ID_MAX ? NZDC_ID_MAX : seriallen;
  return NZERROR_OK;
}

}  // extern "C"
