// Algorithm objects: creation, the operation calls that dispatch on the
// object's kind, and the digest and signature operations over EVP message
// digests.
#include <openssl/crypto.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/toolkit/kit/kit_internal.h"

namespace {

// Carries an algorithm object through init, update and final. The op field records which operation
// is open, and each update or final call compares it with its own operation and answers
// NZK_E_STATE on a mismatch. Encryption and decryption are routed by kind to the RSA or cipher
// routines. Digests, signatures and verifications share one EVP_MD_CTX, which nzk_md_init creates,
// nzk_md_start arms and nzk_md_finished arms again for the next message. nzk_md5 needs no object
// at all.
bool nzk_is_rsa(const nzkalg *alg) {
  return alg->kind == NZKA_RSA_PRIVATE || alg->kind == NZKA_RSA_PUBLIC;
}
bool nzk_is_cipher(const nzkalg *alg) {
  return alg->kind == NZKA_RC4 || alg->kind == NZKA_PBE_MD5_DES;
}

}  // namespace

// Returns the object to its uninitialised state but leaves kind, salt and iterations alone, so
// parameters given through nzk_alg_set_pbe survive the reset that each init performs. It can be
// repeated, since each pointer is nulled once its target is released.
void nzk_alg_reset(nzkalg *alg) {
  EVP_PKEY_free(alg->pkey);
  alg->pkey = nullptr;
  if (alg->inbuf != nullptr) {
    // modlen serves as the size of inbuf here, so it may be zeroed only after the wipe.
    OPENSSL_cleanse(alg->inbuf, alg->modlen);
    free(alg->inbuf);
  }
  alg->inbuf = nullptr;
  alg->inlen = 0;
  alg->modlen = 0;
  EVP_CIPHER_CTX_free(alg->cctx);
  alg->cctx = nullptr;
  if (alg->ckey != nullptr) {
    OPENSSL_cleanse(alg->ckey, alg->ckeylen);
    free(alg->ckey);
  }
  alg->ckey = nullptr;
  alg->ckeylen = 0;
  OPENSSL_cleanse(alg->iv, sizeof alg->iv);
  EVP_MD_CTX_free(alg->mctx);
  alg->mctx = nullptr;
  // With no operation open, update and final calls are refused before they can touch the contexts
  // freed above.
  alg->op = NZKOP_NONE;
}

namespace {

// (Re)starts the message-digest context for the object's operation with
// the object's key: a digest, or a signature or verification over MD5.
int32_t nzk_md_start(nzkalg *alg) {
  const nzklib *lib = nzk_lib();
  if (lib == nullptr || lib->md5 == nullptr) return NZK_E_UNAVAILABLE;
  // A context that has been through a final call cannot take more data, so it is cleared before
  // each new start.
  if (EVP_MD_CTX_reset(alg->mctx) <= 0) return nzk_fail(NZK_E_DATA);
  int ok = 0;
  if (alg->op == NZKOP_DIGEST) {
    ok = EVP_DigestInit_ex2(alg->mctx, lib->md5, nullptr);
  } else if (alg->op == NZKOP_SIGN) {
    // The digest is fetched by name from the library context here, and the key comes from the
    // object, which is why a restart needs nothing from the caller.
    ok = EVP_DigestSignInit_ex(alg->mctx, nullptr, "MD5", lib->ctx, nullptr, alg->pkey, nullptr);
  } else {
    ok = EVP_DigestVerifyInit_ex(alg->mctx, nullptr, "MD5", lib->ctx, nullptr, alg->pkey,
                                 nullptr);
  }
  return ok > 0 ? NZK_OK : nzk_fail(NZK_E_DATA);
}

// Initialises the object for a digest, signature or verification.
int32_t nzk_md_init(nzkalg *alg, const nzkkey *key, uint32_t op) {
  nzk_alg_reset(alg);
  alg->mctx = EVP_MD_CTX_new();
  if (alg->mctx == nullptr) return nzk_fail(NZK_E_MEMORY);
  if (key != nullptr) {
    // The object takes its own reference, so the caller may drop the key while the operation is
    // still open. nzk_alg_reset gives this reference back.
    if (EVP_PKEY_up_ref(key->pkey) <= 0) return nzk_fail(NZK_E_KEY);
    alg->pkey = key->pkey;
  }
  // op must be set before nzk_md_start, which chooses between digest, sign and verify by it.
  alg->op = op;
  const int32_t rc = nzk_md_start(alg);
  if (rc != NZK_OK) nzk_alg_reset(alg);
  return rc;
}

// After a final call the object is ready for another pass with the same
// key; when that cannot be had, it is no longer initialised.
int32_t nzk_md_finished(nzkalg *alg, int32_t rc) {
  // The restart's own failure is not reported: the caller gets the result of the finished pass,
  // and the next update answers NZK_E_STATE.
  if (nzk_md_start(alg) != NZK_OK) alg->op = NZKOP_NONE;
  return rc;
}

// Initialisation for encryption or decryption.
int32_t nzk_crypt_init(nzkalg *alg, const nzkkey *key, uint32_t op) {
  if (alg == nullptr || key == nullptr) return NZK_E_ARGUMENT;
  if (nzk_is_rsa(alg)) return nzk_rsa_init(alg, key, op);
  if (nzk_is_cipher(alg)) return nzk_cipher_init(alg, key, op == NZKOP_ENCRYPT ? 1 : 0);
  // Kinds that are neither RSA nor cipher, such as NZKA_MD5, have no encryption to start.
  return NZK_E_STATE;
}

int32_t nzk_crypt_update(nzkalg *alg, uint32_t op, uint8_t *out, uint32_t *outlen, uint32_t room,
                         const uint8_t *in, uint32_t inlen) {
  if (alg == nullptr || outlen == nullptr || (in == nullptr && inlen != 0)) return NZK_E_ARGUMENT;
  *outlen = 0;
  if (alg->op != op) return NZK_E_STATE;
  // The RSA branch is given no output buffer, so an update reports zero bytes written and the
  // result comes from the final call. The ciphers may write output on each update.
  if (nzk_is_rsa(alg)) return nzk_rsa_update(alg, in, inlen);
  return nzk_cipher_update(alg, out, outlen, room, in, inlen);
}

int32_t nzk_crypt_final(nzkalg *alg, uint32_t op, uint8_t *out, uint32_t *outlen,
                        uint32_t room) {
  if (alg == nullptr || outlen == nullptr) return NZK_E_ARGUMENT;
  *outlen = 0;
  if (alg->op != op) return NZK_E_STATE;
  if (nzk_is_rsa(alg)) return nzk_rsa_final(alg, out, outlen, room);
  return nzk_cipher_final(alg, out, outlen, room);
}

}  // namespace

extern "C" {

int32_t nzk_alg_create(nzkalg **out, uint32_t kind) {
  if (out == nullptr) return NZK_E_ARGUMENT;
  *out = nullptr;
  // The range test relies on the valid kinds lying between these two constants, so a kind added
  // outside them must widen it.
  if (kind < NZKA_RSA_PRIVATE || kind > NZKA_MD5) return NZK_E_ARGUMENT;
  auto *alg = static_cast<nzkalg *>(slalloc(sizeof(nzkalg)));
  if (alg == nullptr) return NZK_E_MEMORY;
  // The first init calls nzk_alg_reset, which frees whatever the pointer fields hold, so they must
  // start out null.
  memset(alg, 0, sizeof *alg);
  alg->kind = kind;
  *out = alg;
  return NZK_OK;
}

// Must precede the init of an NZKA_PBE_MD5_DES object, as nzk_cipher_init answers NZK_E_STATE
// while iterations is 0. The key and vector are derived during init, so a later change of salt or
// count takes effect at the next init.
int32_t nzk_alg_set_pbe(nzkalg *alg, const uint8_t salt[NZK_PBE_SALT_LEN], uint32_t iterations) {
  if (alg == nullptr || salt == nullptr || iterations == 0 || alg->kind != NZKA_PBE_MD5_DES)
    return NZK_E_ARGUMENT;
  memcpy(alg->salt, salt, NZK_PBE_SALT_LEN);
  alg->iterations = iterations;
  return NZK_OK;
}

void nzk_alg_destroy(nzkalg **alg) {
  if (alg == nullptr || *alg == nullptr) return;
  nzk_alg_reset(*alg);
  // The reset has to come first: this wipe also clears the pointers it needs to release the
  // buffers and contexts.
  OPENSSL_cleanse(*alg, sizeof **alg);
  free(*alg);
  *alg = nullptr;
}

int32_t nzk_encrypt_init(nzkalg *alg, const nzkkey *key) {
  return nzk_crypt_init(alg, key, NZKOP_ENCRYPT);
}
int32_t nzk_encrypt_update(nzkalg *alg, uint8_t *out, uint32_t *outlen, uint32_t room,
                           const uint8_t *in, uint32_t inlen) {
  return nzk_crypt_update(alg, NZKOP_ENCRYPT, out, outlen, room, in, inlen);
}
int32_t nzk_encrypt_final(nzkalg *alg, uint8_t *out, uint32_t *outlen, uint32_t room) {
  return nzk_crypt_final(alg, NZKOP_ENCRYPT, out, outlen, room);
}
int32_t nzk_decrypt_init(nzkalg *alg, const nzkkey *key) {
  return nzk_crypt_init(alg, key, NZKOP_DECRYPT);
}
int32_t nzk_decrypt_update(nzkalg *alg, uint8_t *out, uint32_t *outlen, uint32_t room,
                           const uint8_t *in, uint32_t inlen) {
  return nzk_crypt_update(alg, NZKOP_DECRYPT, out, outlen, room, in, inlen);
}
int32_t nzk_decrypt_final(nzkalg *alg, uint8_t *out, uint32_t *outlen, uint32_t room) {
  return nzk_crypt_final(alg, NZKOP_DECRYPT, out, outlen, room);
}

int32_t nzk_sign_init(nzkalg *alg, const nzkkey *key) {
  if (alg == nullptr || key == nullptr) return NZK_E_ARGUMENT;
  if (alg->kind != NZKA_MD5_RSA) return NZK_E_STATE;
  // Signing needs the private half of the key, whereas nzk_verify_init accepts a key with or
  // without it.
  if (key->pkey == nullptr || !key->is_private) return NZK_E_KEY;
  return nzk_md_init(alg, key, NZKOP_SIGN);
}

int32_t nzk_sign_update(nzkalg *alg, const uint8_t *in, uint32_t inlen) {
  if (alg == nullptr || (in == nullptr && inlen != 0)) return NZK_E_ARGUMENT;
  if (alg->op != NZKOP_SIGN) return NZK_E_STATE;
  return EVP_DigestSignUpdate(alg->mctx, in, inlen) > 0 ? NZK_OK : nzk_fail(NZK_E_DATA);
}

int32_t nzk_sign_final(nzkalg *alg, uint8_t *out, uint32_t *outlen, uint32_t room) {
  if (alg == nullptr || out == nullptr || outlen == nullptr) return NZK_E_ARGUMENT;
  *outlen = 0;
  if (alg->op != NZKOP_SIGN) return NZK_E_STATE;
  size_t need = 0;
  // Passing a null buffer asks for the signature size without finishing the pass. When room is too
  // small the operation stays open, and the caller can call again with a larger buffer.
  if (EVP_DigestSignFinal(alg->mctx, nullptr, &need) <= 0) return nzk_fail(NZK_E_DATA);
  if (need > room) return NZK_E_OUTPUT;
  // len goes in as the space available and comes back as the bytes written.
  size_t len = room;
  if (EVP_DigestSignFinal(alg->mctx, out, &len) <= 0)
    return nzk_md_finished(alg, nzk_fail(NZK_E_DATA));
  *outlen = static_cast<uint32_t>(len);
  return nzk_md_finished(alg, NZK_OK);
}

int32_t nzk_verify_init(nzkalg *alg, const nzkkey *key) {
  if (alg == nullptr || key == nullptr) return NZK_E_ARGUMENT;
  if (alg->kind != NZKA_MD5_RSA) return NZK_E_STATE;
  if (key->pkey == nullptr) return NZK_E_KEY;
  return nzk_md_init(alg, key, NZKOP_VERIFY);
}

int32_t nzk_verify_update(nzkalg *alg, const uint8_t *in, uint32_t inlen) {
  if (alg == nullptr || (in == nullptr && inlen != 0)) return NZK_E_ARGUMENT;
  if (alg->op != NZKOP_VERIFY) return NZK_E_STATE;
  return EVP_DigestVerifyUpdate(alg->mctx, in, inlen) > 0 ? NZK_OK : nzk_fail(NZK_E_DATA);
}

int32_t nzk_verify_final(nzkalg *alg, const uint8_t *sig, uint32_t siglen) {
  if (alg == nullptr || (sig == nullptr && siglen != 0)) return NZK_E_ARGUMENT;
  if (alg->op != NZKOP_VERIFY) return NZK_E_STATE;
  // EVP_DigestVerifyFinal gives 1 for a match, 0 for a mismatch and possibly a negative value for
  // an error. Comparing with 1 turns the last two into NZK_E_SIGNATURE, where a plain truth test
  // would accept a negative result.
  const int32_t rc =
      EVP_DigestVerifyFinal(alg->mctx, sig, siglen) == 1 ? NZK_OK : nzk_fail(NZK_E_SIGNATURE);
  return nzk_md_finished(alg, rc);
}

int32_t nzk_digest_init(nzkalg *alg) {
  if (alg == nullptr) return NZK_E_ARGUMENT;
  if (alg->kind != NZKA_MD5) return NZK_E_STATE;
  return nzk_md_init(alg, nullptr, NZKOP_DIGEST);
}

int32_t nzk_digest_update(nzkalg *alg, const uint8_t *in, uint32_t inlen) {
  if (alg == nullptr || (in == nullptr && inlen != 0)) return NZK_E_ARGUMENT;
  if (alg->op != NZKOP_DIGEST) return NZK_E_STATE;
  return EVP_DigestUpdate(alg->mctx, in, inlen) > 0 ? NZK_OK : nzk_fail(NZK_E_DATA);
}

int32_t nzk_digest_final(nzkalg *alg, uint8_t *out, uint32_t *outlen, uint32_t room) {
  if (alg == nullptr || out == nullptr || outlen == nullptr) return NZK_E_ARGUMENT;
  *outlen = 0;
  if (alg->op != NZKOP_DIGEST) return NZK_E_STATE;
  // Checked before finishing, because EVP_DigestFinal_ex takes no buffer size. A refusal here
  // leaves the data digested so far in place for another try.
  if (room < NZK_MD5_LEN) return NZK_E_OUTPUT;
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(alg->mctx, out, &len) <= 0)
    return nzk_md_finished(alg, nzk_fail(NZK_E_DATA));
  *outlen = len;
  return nzk_md_finished(alg, NZK_OK);
}

// One-shot digest that holds no state between calls. A null input with length 0 is accepted and
// gives the digest of the empty message.
int32_t nzk_md5(const uint8_t *in, size_t inlen, uint8_t out[NZK_MD5_LEN]) {
  if (out == nullptr || (in == nullptr && inlen != 0)) return NZK_E_ARGUMENT;
  const nzklib *lib = nzk_lib();
  if (lib == nullptr || lib->md5 == nullptr) return NZK_E_UNAVAILABLE;
  unsigned int len = 0;
  return EVP_Digest(in, inlen, out, &len, lib->md5, nullptr) > 0 ? NZK_OK : nzk_fail(NZK_E_DATA);
}

}  // extern "C"
