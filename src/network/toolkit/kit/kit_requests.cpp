// PKCS #10 certificate requests: a new key pair, the subject, an MD5 with
// RSA signature, written through the caller's stream; and a request read
// back from a stream, checked against its own key and turned into a
// certificate to issue. MD5 with RSA and the short keys its callers ask
// for stay because the peers and the stored certificates of this system
// use them.
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "core/os/os_alloc.h"
#include "network/toolkit/kit/kit_internal.h"

namespace {

// The DER of one key of a pair in a new block (private keys wiped when
// freed by the caller).
int32_t nzk_key_der_block(const nzkkey *key, bool priv, uint8_t **out, uint32_t *len) {
  *out = nullptr;
  int32_t rc = priv ? nzk_key_pkcs8_der(key, nullptr, 0, len) : nzk_key_spki_der(key, nullptr, 0, len);
  if (rc != NZK_OK) return rc;
  *out = static_cast<uint8_t *>(slalloc(*len));
  if (*out == nullptr) return NZK_E_MEMORY;
  rc = priv ? nzk_key_pkcs8_der(key, *out, *len, len) : nzk_key_spki_der(key, *out, *len, len);
  if (rc != NZK_OK) {
    nzk_wipe(*out, *len);
    free(*out);
    *out = nullptr;
  }
  return rc;
}

// Signs the request with md5WithRSAEncryption under the kit's library
// context.
int32_t nzk_request_sign(X509_REQ *req, EVP_PKEY *pkey) {
  const nzklib *lib = nzk_lib();
  EVP_MD_CTX *mctx = EVP_MD_CTX_new();
  const bool ok = mctx != nullptr &&
                  EVP_DigestSignInit_ex(mctx, nullptr, "MD5", lib->ctx, nullptr, pkey, nullptr) == 1 &&
                  X509_REQ_sign_ctx(req, mctx) > 0;
  EVP_MD_CTX_free(mctx);
  return ok ? NZK_OK : nzk_fail(NZK_E_DATA);
}

}  // namespace

extern "C" int32_t nzk_request_generate(const nzkname *subject, uint32_t bits, uint32_t sigalg,
                                        nzkinsertkey_fn insert, void *inserthandle,
                                        nzkstream_write write, void *writehandle) {
  if (subject == nullptr || subject->name == nullptr || sigalg != NZK_SIG_MD5_RSA ||
      insert == nullptr || write == nullptr)
    return NZK_E_ARGUMENT;
  const nzklib *lib = nzk_lib();
  if (lib == nullptr) return NZK_E_UNAVAILABLE;
  static const uint8_t kExponent[3] = {0x01, 0x00, 0x01};
  nzkkey *pub = nullptr;
  nzkkey *priv = nullptr;
  int32_t rc = nzk_keypair_generate(bits, kExponent, sizeof kExponent, &pub, &priv);
  X509_REQ *req = nullptr;
  if (rc == NZK_OK) {
    req = X509_REQ_new_ex(lib->ctx, nullptr);
    if (req == nullptr || X509_REQ_set_version(req, 0) != 1 ||
        X509_REQ_set_subject_name(req, subject->name) != 1 ||
        X509_REQ_set_pubkey(req, priv->pkey) != 1)
      rc = nzk_fail(NZK_E_MEMORY);
  }
  if (rc == NZK_OK) rc = nzk_request_sign(req, priv->pkey);
  // The key pair goes to the caller's database before the request is
  // written, so that whoever reads the request can find its key.
  uint8_t *pubder = nullptr;
  uint8_t *privder = nullptr;
  uint32_t publen = 0;
  uint32_t privlen = 0;
  if (rc == NZK_OK) rc = nzk_key_der_block(pub, false, &pubder, &publen);
  if (rc == NZK_OK) rc = nzk_key_der_block(priv, true, &privder, &privlen);
  if (rc == NZK_OK && insert(pubder, publen, privder, privlen, inserthandle) != 0)
    rc = NZK_E_OUTPUT;
  if (rc == NZK_OK) {
    unsigned char *der = nullptr;
    const int n = i2d_X509_REQ(req, &der);
    if (n <= 0)
      rc = nzk_fail(NZK_E_DATA);
    else if (write(der, static_cast<uint32_t>(n), writehandle) != 0)
      rc = NZK_E_OUTPUT;
    OPENSSL_free(der);
  }
  if (privder != nullptr) nzk_wipe(privder, privlen);
  free(privder);
  free(pubder);
  X509_REQ_free(req);
  nzk_key_destroy(&pub);
  nzk_key_destroy(&priv);
  return rc;
}

namespace {

// Longest request read from a stream, and the piece each read asks for.
constexpr uint32_t kRequestMax = 32767;
constexpr uint32_t kReadPiece = 1000;

// The whole stream into buf (kRequestMax bytes): NZK_E_INPUT when it holds
// more. A read that answers non-zero ends the stream.
int32_t nzk_read_all(nzkstream_read read, void *handle, uint8_t *buf, uint32_t *len) {
  *len = 0;
  for (;;) {
    uint32_t n = 0;
    const uint32_t room = kRequestMax - *len;
    if (read(buf + *len, &n, room < kReadPiece ? room : kReadPiece, handle) != 0 || n == 0)
      break;
    if (n > room) return NZK_E_INPUT;
    *len += n;
    if (*len == kRequestMax) {
      uint8_t extra = 0;
      uint32_t more = 0;
      if (read(&extra, &more, 1, handle) == 0 && more != 0) return NZK_E_INPUT;
      break;
    }
  }
  return *len != 0 ? NZK_OK : NZK_E_INPUT;
}

// The digest of the request's bytes under the digest of its signature
// algorithm (MD5 when the algorithm names none), cut to room bytes.
int32_t nzk_request_digest(const X509_REQ *req, const uint8_t *der, uint32_t derlen, uint8_t *out,
                           uint32_t room, uint32_t *len) {
  const nzklib *lib = nzk_lib();
  int mdnid = NID_undef;
  int pknid = NID_undef;
  if (OBJ_find_sigid_algs(X509_REQ_get_signature_nid(req), &mdnid, &pknid) != 1 ||
      mdnid == NID_undef)
    mdnid = NID_md5;
  EVP_MD *md = EVP_MD_fetch(lib->ctx, OBJ_nid2sn(mdnid), nullptr);
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  const bool ok = md != nullptr && EVP_Digest(der, derlen, digest, &n, md, nullptr) == 1;
  EVP_MD_free(md);
  if (!ok) return nzk_fail(NZK_E_DATA);
  *len = n < room ? n : room;
  memcpy(out, digest, *len);
  return NZK_OK;
}

}  // namespace

extern "C" int32_t nzk_request_decompose(nzkcert *cert, nzkstream_read read, void *handle,
                                         uint8_t *digest, uint32_t room, uint32_t *digestlen) {
  if (cert == nullptr || read == nullptr || digest == nullptr || digestlen == nullptr)
    return NZK_E_ARGUMENT;
  const nzklib *lib = nzk_lib();
  if (lib == nullptr) return NZK_E_UNAVAILABLE;
  auto *buf = static_cast<uint8_t *>(slalloc(kRequestMax));
  if (buf == nullptr) return NZK_E_MEMORY;
  uint32_t len = 0;
  int32_t rc = nzk_read_all(read, handle, buf, &len);
  X509_REQ *req = nullptr;
  if (rc == NZK_OK) {
    const unsigned char *p = buf;
    req = d2i_X509_REQ(nullptr, &p, static_cast<long>(len));
    if (req == nullptr || p != buf + len) rc = nzk_fail(NZK_E_INPUT);
  }
  // The request must be signed by the key it asks a certificate for.
  EVP_PKEY *pkey = rc == NZK_OK ? X509_REQ_get0_pubkey(req) : nullptr;
  if (rc == NZK_OK && (pkey == nullptr || EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA))
    rc = nzk_fail(NZK_E_KEY);
  if (rc == NZK_OK && X509_REQ_verify_ex(req, pkey, lib->ctx, nullptr) != 1)
    rc = nzk_fail(NZK_E_SIGNATURE);
  if (rc == NZK_OK) rc = nzk_request_digest(req, buf, len, digest, room, digestlen);
  unsigned char *spki = nullptr;
  const int spkilen = rc == NZK_OK ? i2d_PUBKEY(pkey, &spki) : 0;
  if (rc == NZK_OK && spkilen <= 0) rc = nzk_fail(NZK_E_KEY);
  if (rc == NZK_OK) {
    // Subject and key from the request; the rest are placeholders the
    // issuer replaces: issuer the subject, valid from now to now.
    const uint32_t now = static_cast<uint32_t>(time(nullptr));
    nzkname subject{X509_REQ_get_subject_name(req), 0};
    nzkcertfields f;
    memset(&f, 0, sizeof f);
    f.sigalg_nzkcertfields = NZK_SIG_MD5_RSA;
    f.subject_nzkcertfields = &subject;
    f.issuer_nzkcertfields = &subject;
    f.notbefore_nzkcertfields = now;
    f.notafter_nzkcertfields = now;
    f.spki_nzkcertfields = spki;
    f.spkilen_nzkcertfields = static_cast<uint32_t>(spkilen);
    rc = nzk_cert_set_fields(cert, &f);
  }
  OPENSSL_free(spki);
  X509_REQ_free(req);
  free(buf);
  return rc;
}
