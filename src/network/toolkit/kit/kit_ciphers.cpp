// The two ciphers of the kit: RC4 with raw key bytes, and pbeWithMD5AndDES-CBC
// of PKCS #5 v1.5, whose DES key and initialisation vector are the two
// halves of MD5 applied the iteration count of times over the password
// followed by the salt (the first time), then over the previous digest;
// DES-CBC with PKCS #5 padding. Both restart with the same key after their
// final call.
#include <openssl/crypto.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/toolkit/kit/kit_internal.h"

namespace {

// The DES key and initialisation vector of a password.
int32_t nzk_pbe_derive(const nzklib *lib, const nzkalg *alg, const uint8_t *password,
                       uint32_t len, uint8_t key[NZK_DES_BLOCK], uint8_t iv[NZK_DES_BLOCK]) {
  uint8_t digest[NZK_MD5_LEN];
  EVP_MD_CTX *md = EVP_MD_CTX_new();
  bool ok = md != nullptr && EVP_DigestInit_ex2(md, lib->md5, nullptr) > 0 &&
            EVP_DigestUpdate(md, password, len) > 0 &&
            EVP_DigestUpdate(md, alg->salt, NZK_PBE_SALT_LEN) > 0 &&
            EVP_DigestFinal_ex(md, digest, nullptr) > 0;
  for (uint32_t i = 1; ok && i < alg->iterations; ++i)
    ok = EVP_Digest(digest, sizeof digest, digest, nullptr, lib->md5, nullptr) > 0;
  EVP_MD_CTX_free(md);
  if (ok) {
    memcpy(key, digest, NZK_DES_BLOCK);
    memcpy(iv, digest + NZK_DES_BLOCK, NZK_DES_BLOCK);
  }
  OPENSSL_cleanse(digest, sizeof digest);
  return ok ? NZK_OK : nzk_fail(NZK_E_DATA);
}

// Sets the context up with the object's key (and vector) for a new pass.
int32_t nzk_cipher_start(nzkalg *alg) {
  const uint8_t *iv = alg->kind == NZKA_PBE_MD5_DES ? alg->iv : nullptr;
  return EVP_CipherInit_ex2(alg->cctx, nullptr, alg->ckey, iv, -1, nullptr) > 0
             ? NZK_OK
             : nzk_fail(NZK_E_DATA);
}

}  // namespace

int32_t nzk_cipher_setup(nzkalg *alg, const EVP_CIPHER *cipher, const uint8_t *key,
                         uint32_t keylen, const uint8_t *iv, int encrypt) {
  const bool cbc = iv != nullptr;
  nzk_alg_reset(alg);
  alg->ckeylen = keylen;
  alg->ckey = static_cast<uint8_t *>(slalloc(keylen == 0 ? 1 : keylen));
  alg->cctx = EVP_CIPHER_CTX_new();
  int32_t rc = alg->ckey != nullptr && alg->cctx != nullptr ? NZK_OK : NZK_E_MEMORY;
  if (rc == NZK_OK) {
    if (keylen != 0) memcpy(alg->ckey, key, keylen);
    if (cbc) memcpy(alg->iv, iv, NZK_DES_BLOCK);
  }
  // A stream cipher takes keys of any length: the length is set before the
  // key.
  if (rc == NZK_OK &&
      (EVP_CipherInit_ex2(alg->cctx, cipher, nullptr, nullptr, encrypt, nullptr) <= 0 ||
       (!cbc && EVP_CIPHER_CTX_set_key_length(alg->cctx, static_cast<int>(keylen)) <= 0) ||
       static_cast<uint32_t>(EVP_CIPHER_CTX_get_key_length(alg->cctx)) != keylen ||
       (cbc && EVP_CIPHER_CTX_get_iv_length(alg->cctx) != static_cast<int>(NZK_DES_BLOCK))))
    rc = nzk_fail(NZK_E_KEY);
  if (rc == NZK_OK) rc = nzk_cipher_start(alg);
  if (rc != NZK_OK) {
    nzk_alg_reset(alg);
    return rc;
  }
  alg->op = encrypt ? NZKOP_ENCRYPT : NZKOP_DECRYPT;
  return NZK_OK;
}

int32_t nzk_cipher_init(nzkalg *alg, const nzkkey *key, int encrypt) {
  const nzklib *lib = nzk_lib();
  if (lib == nullptr) return NZK_E_UNAVAILABLE;
  if (alg->kind == NZKA_RC4) {
    if (lib->rc4 == nullptr) return NZK_E_UNAVAILABLE;
    if (key->item == nullptr || key->itemlen == 0) return NZK_E_KEY;
    return nzk_cipher_setup(alg, lib->rc4, key->item, key->itemlen, nullptr, encrypt);
  }
  if (lib->des_cbc == nullptr || lib->md5 == nullptr) return NZK_E_UNAVAILABLE;
  if (key->item == nullptr) return NZK_E_KEY;
  if (alg->iterations == 0) return NZK_E_STATE;
  uint8_t des[NZK_DES_BLOCK];
  uint8_t iv[NZK_DES_BLOCK];
  int32_t rc = nzk_pbe_derive(lib, alg, key->item, key->itemlen, des, iv);
  if (rc == NZK_OK) rc = nzk_cipher_setup(alg, lib->des_cbc, des, sizeof des, iv, encrypt);
  OPENSSL_cleanse(des, sizeof des);
  OPENSSL_cleanse(iv, sizeof iv);
  return rc;
}

int32_t nzk_cipher_update(nzkalg *alg, uint8_t *out, uint32_t *outlen, uint32_t room,
                          const uint8_t *in, uint32_t inlen) {
  if (inlen == 0) return NZK_OK;
  // libcrypto writes up to a block more than the input without a bound of
  // its own: short room goes through a work area of that size.
  const size_t most = size_t{inlen} + NZK_DES_BLOCK;
  uint8_t *dest = out;
  uint8_t *work = nullptr;
  if (out == nullptr || room < most) {
    work = static_cast<uint8_t *>(slalloc(most));
    if (work == nullptr) return NZK_E_MEMORY;
    dest = work;
  }
  int len = 0;
  int32_t rc = EVP_CipherUpdate(alg->cctx, dest, &len, in, static_cast<int>(inlen)) > 0
                   ? NZK_OK
                   : nzk_fail(NZK_E_DATA);
  if (rc == NZK_OK && work != nullptr) {
    if (static_cast<uint32_t>(len) > room || (out == nullptr && len != 0))
      rc = NZK_E_OUTPUT;
    else if (len != 0)
      memcpy(out, work, static_cast<size_t>(len));
  }
  if (work != nullptr) {
    OPENSSL_cleanse(work, most);
    free(work);
  }
  if (rc == NZK_OK) *outlen = static_cast<uint32_t>(len);
  return rc;
}

int32_t nzk_cipher_final(nzkalg *alg, uint8_t *out, uint32_t *outlen, uint32_t room) {
  uint8_t last[EVP_MAX_BLOCK_LENGTH];
  int len = 0;
  int32_t rc = EVP_CipherFinal_ex(alg->cctx, last, &len) > 0 ? NZK_OK : nzk_fail(NZK_E_DATA);
  if (rc == NZK_OK && (static_cast<uint32_t>(len) > room || (out == nullptr && len != 0)))
    rc = NZK_E_OUTPUT;
  if (rc == NZK_OK) {
    if (len != 0) memcpy(out, last, static_cast<size_t>(len));
    *outlen = static_cast<uint32_t>(len);
  }
  OPENSSL_cleanse(last, sizeof last);
  if (nzk_cipher_start(alg) != NZK_OK) alg->op = NZKOP_NONE;
  return rc;
}
