// Signing, digests, random bytes and key pairs of the crypto driver.
#include <string.h>

#include "network/toolkit/common/toolkit_trace.h"
#include "network/toolkit/driver/driver.h"
#include "network/toolkit/engine/engine.h"
#include "network/toolkit/kit/kit.h"

namespace {

// A copy of a kit key's DER into a record's fields.
nzerror nzddr_store_der(nzctx *ctx, const nzkkey *key, bool priv, uint8_t **der, uint32_t *len) {
  // First pass with no buffer: the kit only reports the DER length in n, which sizes the
  // allocation for the second pass.
  uint32_t n = 0;
  int32_t rc = priv ? nzk_key_pkcs8_der(key, nullptr, 0, &n) : nzk_key_spki_der(key, nullptr, 0, &n);
  if (rc != NZK_OK) {
    nzutr_kit(ctx, NZFN_DDRCK_CREATE_KEYPAIR, priv ? "nzk_key_pkcs8_der" : "nzk_key_spki_der", rc);
    return NZERROR_GENERIC;
  }
  nzerror st = NZERROR_OK;
  auto *copy = static_cast<uint8_t *>(nzumalloc(ctx, n, &st));
  if (copy == nullptr) return st;
  rc = priv ? nzk_key_pkcs8_der(key, copy, n, &n) : nzk_key_spki_der(key, copy, n, &n);
  if (rc != NZK_OK) {
    nzk_wipe(copy, n);
    nzumfree(ctx, reinterpret_cast<void **>(&copy));
    return NZERROR_GENERIC;
  }
  // The old encoding is dropped only once the new one is complete, so any failure above leaves the
  // record as it was. The field must therefore be null or hold a block from nzumalloc when this is
  // called; an uninitialised pointer would be wiped and freed.
  if (*der != nullptr) {
    nzk_wipe(*der, *len);
    nzumfree(ctx, reinterpret_cast<void **>(der));
  }
  *der = copy;
  *len = n;
  return NZERROR_OK;
}

}  // namespace

extern "C" {

// Signs in one call with a private key given as PKCS #8 DER. The caller supplies the signature
// buffer, and size is its capacity. An RSA signature is as long as the modulus, so a 1024-bit key
// needs 128 bytes.
nzerror nzddrs_sign(nzctx *ctx, const uint8_t *data, uint32_t len, const nzprivkey *priv,
                    const uint32_t *alg, uint8_t *sig, uint32_t size, uint32_t *siglen) {
  nzutr_entry(ctx, NZFN_DDRS_SIGN);
  // The algorithm is a pointer so that a missing choice can be told apart from an unsupported one;
  // the two get different trace texts but the same error code.
  if (alg == nullptr) {
    nzutr_textval(ctx, NZFN_DDRS_SIGN, "No Signing Algorithm Found", 0);
    return nzutr_exit(ctx, NZFN_DDRS_SIGN, NZERROR_GENERIC);
  }
  if (*alg != NZDDR_SIGN_MD5_RSA) {
    nzutr_textval(ctx, NZFN_DDRS_SIGN, "Signing Algorithm not supported",
                  static_cast<int32_t>(*alg));
    return nzutr_exit(ctx, NZFN_DDRS_SIGN, NZERROR_GENERIC);
  }
  if (priv == nullptr || siglen == nullptr || sig == nullptr || (data == nullptr && len != 0))
    return nzutr_exit(ctx, NZFN_DDRS_SIGN, NZERROR_GENERIC);
  nzkkey *key = nullptr;
  nzkalg *obj = nullptr;
  // Each step runs only while rc is still NZK_OK, so kitfn and rc together describe the first
  // failure when the trace is written.
  const char *kitfn = "nzk_key_create";
  int32_t rc = nzk_key_create(&key);
  if (rc == NZK_OK) {
    kitfn = "nzk_key_set_pkcs8";
    rc = nzk_key_set_pkcs8(key, priv->der_nzprivkey, priv->derlen_nzprivkey);
  }
  if (rc == NZK_OK) {
    kitfn = "nzk_alg_create";
    rc = nzk_alg_create(&obj, NZKA_MD5_RSA);
  }
  if (rc == NZK_OK) {
    kitfn = "nzk_sign_init";
    rc = nzk_sign_init(obj, key);
  }
  if (rc == NZK_OK) {
    kitfn = "nzk_sign_update";
    rc = nzk_sign_update(obj, data, len);
  }
  if (rc == NZK_OK) {
    kitfn = "nzk_sign_final";
    rc = nzk_sign_final(obj, sig, siglen, size);
  }
  // Reached on every path after the key was requested. Both pointers start as null, so a chain
  // that stopped early hands over null for what it did not create.
  nzk_alg_destroy(&obj);
  nzk_key_destroy(&key);
  if (rc != NZK_OK) {
    nzutr_textval(ctx, NZFN_DDRS_SIGN, kitfn, rc);
    return nzutr_exit(ctx, NZFN_DDRS_SIGN, NZERROR_GENERIC);
  }
  return nzutr_exit(ctx, NZFN_DDRS_SIGN, NZERROR_OK);
}

nzerror nzdys_sign(nzctx *ctx, const uint8_t *data, uint32_t len, const nzprivkey *priv,
                   const uint32_t *alg, uint8_t *sig, uint32_t size, uint32_t *siglen) {
  nzutr_entry(ctx, NZFN_DYS_SIGN);
  return nzutr_exit(ctx, NZFN_DYS_SIGN,
                    nzddrs_sign(ctx, data, len, priv, alg, sig, size, siglen));
}

// Does not look at the data or the signature. The three verify entries always answer
// NZERROR_UNSUPPORTED, so a caller must not read the result as a verdict on the signature.
nzerror nzdyvu_verify_by_public(nzctx *ctx, const uint8_t *, uint32_t, const nzpubkey *,
                                const uint8_t *, uint32_t) {
  nzutr_entry(ctx, NZFN_DYVU_VERIFY_BY_PUBLIC);
  return nzutr_exit(ctx, NZFN_DYVU_VERIFY_BY_PUBLIC, NZERROR_UNSUPPORTED);
}

nzerror nzdyvc_verify_by_cert(nzctx *ctx, const uint8_t *, uint32_t, void *, const uint8_t *,
                              uint32_t) {
  nzutr_entry(ctx, NZFN_DYVC_VERIFY_BY_CERT);
  return nzutr_exit(ctx, NZFN_DYVC_VERIFY_BY_CERT, NZERROR_UNSUPPORTED);
}

nzerror nzdyvs_verify_by_subject(nzctx *ctx, const uint8_t *, uint32_t, const char *, uint32_t,
                                 const uint8_t *, uint32_t) {
  nzutr_entry(ctx, NZFN_DYVS_VERIFY_BY_SUBJECT);
  return nzutr_exit(ctx, NZFN_DYVS_VERIFY_BY_SUBJECT, NZERROR_UNSUPPORTED);
}

uint32_t nzdyge_get_expansion(nzctx *ctx) {
  nzutr_entry(ctx, NZFN_DYGE_GET_EXPANSION);
  nzutr_exit(ctx, NZFN_DYGE_GET_EXPANSION, NZERROR_OK);
  // The value is a size and not a status: the expansion is zero whatever the context.
  return 0;
}

// The bytes passed in are ignored, and success says nothing about them. Mixing in more seed is the
// job of nzty3sr_seedrandom.
nzerror nzdyir_init_random(nzctx *ctx, const uint8_t *, uint32_t) {
  // The generator was seeded when the context was made.
  nzutr_entry(ctx, NZFN_DYIR_INIT_RANDOM);
  return nzutr_exit(ctx, NZFN_DYIR_INIT_RANDOM, NZERROR_OK);
}

nzerror nzdyrandom(nzctx *ctx, uint8_t *buf, uint32_t size) {
  nzutr_entry(ctx, NZFN_DYRANDOM);
  // Wraps the caller's buffer in a block with size bytes of room and none used, so the generator's
  // appended output lands at the start of buf without an extra copy.
  nzttBufferBlock block = {NZT_NO_MORE, size, 0, buf};
  nzerror st = buf == nullptr && size != 0 ? NZERROR_INVALID_INPUT
                                           : nzty3gr_genrandom(ctx, nullptr, size, &block);
  return nzutr_exit(ctx, NZFN_DYRANDOM, st);
}

// The digest buffer must hold 16 bytes, as no size is passed to check it. The length output is
// optional and is written only on success. Empty input is valid, with or without a data pointer.
nzerror nzddrmd5(nzctx *, const uint8_t *data, uint32_t len, uint8_t digest[16],
                 uint32_t *digestlen) {
  if (digest == nullptr || (data == nullptr && len != 0)) return NZERROR_GENERIC;
  if (nzk_md5(data, len, digest) != NZK_OK) return NZERROR_GENERIC;
  if (digestlen != nullptr) *digestlen = NZK_MD5_LEN;
  return NZERROR_OK;
}

nzerror nzddrck_create_keypair(nzctx *ctx, nzpubkey *pub, nzprivkey *priv, const uint8_t *seed,
                               uint32_t seedlen) {
  nzutr_entry(ctx, NZFN_DDRCK_CREATE_KEYPAIR);
  const nzdsctx *ds = ctx != nullptr ? ctx->ds_nzctx : nullptr;
  nzddrctx *drv = ds != nullptr ? ds->driver_nzdsctx : nullptr;
  // The driver record exists only between nzddri_init and nzddrdi_deinit; outside that span key
  // generation is refused.
  if (drv == nullptr || pub == nullptr || priv == nullptr)
    return nzutr_exit(ctx, NZFN_DDRCK_CREATE_KEYPAIR, NZERROR_GENERIC);
  if (seed != nullptr && seedlen != 0) {
    const int32_t rc = nzk_rand_seed(drv->gen_nzddrctx, seed, seedlen);
    if (rc != NZK_OK) {
      nzutr_kit(ctx, NZFN_DDRCK_CREATE_KEYPAIR, "nzk_rand_seed", rc);
      return nzutr_exit(ctx, NZFN_DDRCK_CREATE_KEYPAIR, NZERROR_GENERIC);
    }
  }
  // The public exponent as big-endian bytes: 1 * 65536 + 0 * 256 + 1 = 65537.
  static const uint8_t exponent[3] = {0x01, 0x00, 0x01};
  nzkkey *pk = nullptr, *vk = nullptr;
  const int32_t rc = nzk_keypair_generate(NZDDR_KEY_BITS, exponent, sizeof exponent, &pk, &vk);
  nzerror st = NZERROR_OK;
  if (rc != NZK_OK) {
    nzutr_kit(ctx, NZFN_DDRCK_CREATE_KEYPAIR, "nzk_keypair_generate", rc);
    st = NZERROR_GENERIC;
  }
  // The public half is stored as SubjectPublicKeyInfo and the private half as PKCS #8, the same
  // forms that nzddrc1_start and nzddrs_sign read back. The private half is not attempted if the
  // public one fails.
  if (st == NZERROR_OK) st = nzddr_store_der(ctx, pk, false, &pub->der_nzpubkey, &pub->derlen_nzpubkey);
  if (st == NZERROR_OK)
    st = nzddr_store_der(ctx, vk, true, &priv->der_nzprivkey, &priv->derlen_nzprivkey);
  // The records hold DER copies of their own, so the kit keys are released here after success and
  // failure alike.
  nzk_key_destroy(&pk);
  nzk_key_destroy(&vk);
  return nzutr_exit(ctx, NZFN_DDRCK_CREATE_KEYPAIR, st);
}

// Keeps no key and changes nothing; it only traces the call and reports success.
nzerror nzddrsc_store_clear_private(nzctx *ctx) {
  nzutr_entry(ctx, NZFN_DDRSC_STORE_CLEAR);
  return nzutr_exit(ctx, NZFN_DDRSC_STORE_CLEAR, NZERROR_OK);
}

}  // extern "C"
