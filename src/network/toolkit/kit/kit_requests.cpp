// PKCS #10 certificate requests: a new key pair, the subject, an MD5 with
// RSA signature, written through the caller's stream. MD5 with RSA and the
// short keys its callers ask for stay because the peers and the stored
// certificates of this system use them.
#include <openssl/x509.h>
#include <stdlib.h>
#include <string.h>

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
