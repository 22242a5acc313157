// RSA PKCS #1 v1.5 encryption and decryption with either key. The input of
// the updates is collected and the operation runs at the final call:
//   private key, encrypt: block type 1 (EVP_PKEY_sign without a digest)
//   private key, decrypt: block type 2 (EVP_PKEY_decrypt)
//   public key, encrypt:  block type 2 (EVP_PKEY_encrypt)
//   public key, decrypt:  recovers block type 1 data (EVP_PKEY_verify_recover)
//
// Decryption with the private key is exposed to peers that send blocks of
// their choosing, so every failure of it looks the same from outside: the
// result always goes through a work area of the modulus length, every
// failure is NZK_E_DATA, and libcrypto's error queue is emptied. Implicit
// rejection (libcrypto 3.2 and later answer a bad block with random bytes)
// is switched off for this call only: callers rely on a bad block failing.
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/rsa.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/toolkit/kit/kit_internal.h"

// Older libcrypto releases lack the name; they know no implicit rejection
// and ignore a parameter they do not know.
#ifndef OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION
#define OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION "implicit-rejection"
#endif

namespace {

// Runs the object's operation over the collected input into work (the
// modulus length); the length of the result in *len.
int nzk_rsa_run(const nzklib *lib, nzkalg *alg, uint8_t *work, size_t *len) {
  EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_pkey(lib->ctx, alg->pkey, nullptr);
  if (pctx == nullptr) return 0;
  int pad = RSA_PKCS1_PADDING;
  unsigned int implicit = 0;
  const OSSL_PARAM plain[] = {OSSL_PARAM_construct_int(OSSL_ASYM_CIPHER_PARAM_PAD_MODE, &pad),
                              OSSL_PARAM_construct_end()};
  const OSSL_PARAM explicit_rejection[] = {
      OSSL_PARAM_construct_int(OSSL_ASYM_CIPHER_PARAM_PAD_MODE, &pad),
      OSSL_PARAM_construct_uint(OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION, &implicit),
      OSSL_PARAM_construct_end()};
  const bool with_private = alg->kind == NZKA_RSA_PRIVATE;
  int ok = 0;
  *len = alg->modlen;
  if (alg->op == NZKOP_ENCRYPT && with_private) {
    ok = EVP_PKEY_sign_init_ex(pctx, plain) > 0 &&
         EVP_PKEY_sign(pctx, work, len, alg->inbuf, alg->inlen) > 0;
  } else if (alg->op == NZKOP_ENCRYPT) {
    ok = EVP_PKEY_encrypt_init_ex(pctx, plain) > 0 &&
         EVP_PKEY_encrypt(pctx, work, len, alg->inbuf, alg->inlen) > 0;
  } else if (with_private) {
    ok = EVP_PKEY_decrypt_init_ex(pctx, explicit_rejection) > 0 &&
         EVP_PKEY_decrypt(pctx, work, len, alg->inbuf, alg->inlen) > 0;
  } else {
    ok = EVP_PKEY_verify_recover_init_ex(pctx, plain) > 0 &&
         EVP_PKEY_verify_recover(pctx, work, len, alg->inbuf, alg->inlen) > 0;
  }
  EVP_PKEY_CTX_free(pctx);
  return ok && *len <= alg->modlen;
}

}  // namespace

int32_t nzk_rsa_init(nzkalg *alg, const nzkkey *key, uint32_t op) {
  if (key->pkey == nullptr) return NZK_E_KEY;
  if (alg->kind == NZKA_RSA_PRIVATE && !key->is_private) return NZK_E_KEY;
  nzk_alg_reset(alg);
  const int size = EVP_PKEY_get_size(key->pkey);
  if (size <= 0) return nzk_fail(NZK_E_KEY);
  alg->inbuf = static_cast<uint8_t *>(slalloc(static_cast<size_t>(size)));
  if (alg->inbuf == nullptr) return NZK_E_MEMORY;
  if (EVP_PKEY_up_ref(key->pkey) <= 0) {
    nzk_alg_reset(alg);
    return nzk_fail(NZK_E_KEY);
  }
  alg->pkey = key->pkey;
  alg->modlen = static_cast<uint32_t>(size);
  alg->inlen = 0;
  alg->op = op;
  return NZK_OK;
}

int32_t nzk_rsa_update(nzkalg *alg, const uint8_t *in, uint32_t inlen) {
  if (inlen > alg->modlen - alg->inlen) return NZK_E_INPUT;
  if (inlen != 0) memcpy(alg->inbuf + alg->inlen, in, inlen);
  alg->inlen += inlen;
  return NZK_OK;
}

int32_t nzk_rsa_final(nzkalg *alg, uint8_t *out, uint32_t *outlen, uint32_t room) {
  const nzklib *lib = nzk_lib();
  if (lib == nullptr) return NZK_E_UNAVAILABLE;
  auto *work = static_cast<uint8_t *>(slalloc(alg->modlen));
  if (work == nullptr) return NZK_E_MEMORY;
  size_t len = 0;
  int32_t rc = nzk_rsa_run(lib, alg, work, &len) ? NZK_OK : nzk_fail(NZK_E_DATA);
  if (rc == NZK_OK && (len > room || (out == nullptr && len != 0))) rc = NZK_E_OUTPUT;
  if (rc == NZK_OK) {
    if (len != 0) memcpy(out, work, len);
    *outlen = static_cast<uint32_t>(len);
  }
  OPENSSL_cleanse(work, alg->modlen);
  free(work);
  // The next pass starts with no input.
  OPENSSL_cleanse(alg->inbuf, alg->modlen);
  alg->inlen = 0;
  return rc;
}
