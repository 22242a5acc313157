// Key objects: RSA keys decoded from and encoded to DER, raw key bytes, and
// RSA key-pair generation.
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/toolkit/kit/kit_internal.h"

namespace {

// Drops whatever the key held.
void nzk_key_empty(nzkkey *key) {
  // EVP_PKEY_free ignores null, so this also serves an object fresh from nzk_key_create and one
  // that holds only raw bytes.
  EVP_PKEY_free(key->pkey);
  key->pkey = nullptr;
  key->is_private = 0;
  if (key->item != nullptr) {
    // The wipe needs itemlen as it was when the block was filled, so the length is reset only
    // after the free.
    OPENSSL_cleanse(key->item, key->itemlen);
    free(key->item);
  }
  key->item = nullptr;
  key->itemlen = 0;
}

// Takes an RSA key for the object; anything else is refused.
int32_t nzk_key_take(nzkkey *key, EVP_PKEY *pkey, int is_private) {
  // The caller gives up its reference whatever the result: a refused key is freed here, an
  // accepted one belongs to the object. Null stands for a decode that failed, which lets the
  // setters pass their result straight in.
  if (pkey == nullptr) return nzk_fail(NZK_E_KEY);
  if (!EVP_PKEY_is_a(pkey, "RSA")) {
    EVP_PKEY_free(pkey);
    return nzk_fail(NZK_E_KEY);
  }
  // The old contents go only once the new key has been accepted, so a refusal leaves the object as
  // it was.
  nzk_key_empty(key);
  key->pkey = pkey;
  key->is_private = is_private;
  return NZK_OK;
}

// The DER written by an i2d function: the length, and the bytes when out is
// given and room holds them.
template <typename Encode>
int32_t nzk_der_out(Encode encode, uint8_t *out, uint32_t room, uint32_t *len) {
  // With a null target the encoder only measures. The second call must write the same number of
  // bytes, or the output counts as failed.
  const int n = encode(nullptr);
  if (n <= 0) return nzk_fail(NZK_E_DATA);
  *len = static_cast<uint32_t>(n);
  if (out == nullptr) return NZK_OK;
  // The length is already stored at this point, so a caller with 100 bytes of room for a 294-byte
  // encoding gets NZK_E_OUTPUT and learns that it needs 294.
  if (room < *len) return NZK_E_OUTPUT;
  // The encoder moves the pointer it is given past what it wrote, hence a copy of out.
  unsigned char *p = out;
  if (encode(&p) != n) return nzk_fail(NZK_E_DATA);
  return NZK_OK;
}

}  // namespace

extern "C" {

int32_t nzk_key_create(nzkkey **out) {
  if (out == nullptr) return NZK_E_ARGUMENT;
  auto *key = static_cast<nzkkey *>(slalloc(sizeof(nzkkey)));
  *out = key;
  if (key == nullptr) return NZK_E_MEMORY;
  // All zero is the empty state that nzk_key_empty and the getters rely on: no RSA key, no raw
  // bytes, not private.
  memset(key, 0, sizeof *key);
  return NZK_OK;
}

void nzk_key_destroy(nzkkey **key) {
  if (key == nullptr || *key == nullptr) return;
  nzk_key_empty(*key);
  free(*key);
  *key = nullptr;
}

int32_t nzk_key_set_pkcs8(nzkkey *key, const uint8_t *der, uint32_t len) {
  if (key == nullptr || der == nullptr || len == 0) return NZK_E_ARGUMENT;
  const nzklib *lib = nzk_lib();
  if (lib == nullptr) return NZK_E_UNAVAILABLE;
  const unsigned char *p = der;
  PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(len));
  if (p8 == nullptr) return nzk_fail(NZK_E_KEY);
  // Trailing bytes after the structure are not part of a key.
  EVP_PKEY *pkey = p == der + len ? EVP_PKCS82PKEY_ex(p8, lib->ctx, nullptr) : nullptr;
  // The EVP_PKEY does not depend on this structure, so it can go before the key is taken.
  PKCS8_PRIV_KEY_INFO_free(p8);
  return nzk_key_take(key, pkey, 1);
}

int32_t nzk_key_set_spki(nzkkey *key, const uint8_t *der, uint32_t len) {
  if (key == nullptr || der == nullptr || len == 0) return NZK_E_ARGUMENT;
  const nzklib *lib = nzk_lib();
  if (lib == nullptr) return NZK_E_UNAVAILABLE;
  const unsigned char *p = der;
  EVP_PKEY *pkey = d2i_PUBKEY_ex(nullptr, &p, static_cast<long>(len), lib->ctx, nullptr);
  // Input longer than the structure is turned into the null case, which nzk_key_take refuses
  // without touching the old key.
  if (pkey != nullptr && p != der + len) {
    EVP_PKEY_free(pkey);
    pkey = nullptr;
  }
  return nzk_key_take(key, pkey, 0);
}

int32_t nzk_key_set_item(nzkkey *key, const uint8_t *bytes, uint32_t len) {
  if (key == nullptr || (bytes == nullptr && len != 0)) return NZK_E_ARGUMENT;
  // An empty item still gets a block of one byte, because nzk_key_item reads a null item as no raw
  // key at all.
  auto *copy = static_cast<uint8_t *>(slalloc(len == 0 ? 1 : len));
  if (copy == nullptr) return NZK_E_MEMORY;
  if (len != 0) memcpy(copy, bytes, len);
  // Copying comes before emptying, so bytes may even point into the item this object holds now,
  // and a failed allocation loses nothing.
  nzk_key_empty(key);
  key->item = copy;
  key->itemlen = len;
  return NZK_OK;
}

int32_t nzk_key_modulus_len(const nzkkey *key, uint32_t *len) {
  if (key == nullptr || len == nullptr) return NZK_E_ARGUMENT;
  if (key->pkey == nullptr) return NZK_E_KEY;
  // For RSA this size is the modulus length in bytes: 1024 bits give 128.
  const int n = EVP_PKEY_get_size(key->pkey);
  if (n <= 0) return nzk_fail(NZK_E_KEY);
  *len = static_cast<uint32_t>(n);
  return NZK_OK;
}

int32_t nzk_key_item(const nzkkey *key, const uint8_t **bytes, uint32_t *len) {
  if (key == nullptr || bytes == nullptr || len == nullptr) return NZK_E_ARGUMENT;
  // The pointer handed out is the object's own block. It stays valid until the key is set again or
  // destroyed.
  if (key->item == nullptr) return NZK_E_KEY;
  *bytes = key->item;
  *len = key->itemlen;
  return NZK_OK;
}

int32_t nzk_key_spki_der(const nzkkey *key, uint8_t *out, uint32_t room, uint32_t *len) {
  if (key == nullptr || len == nullptr) return NZK_E_ARGUMENT;
  if (key->pkey == nullptr) return NZK_E_KEY;
  return nzk_der_out([&](unsigned char **pp) { return i2d_PUBKEY(key->pkey, pp); }, out, room,
                     len);
}

int32_t nzk_key_pkcs8_der(const nzkkey *key, uint8_t *out, uint32_t room, uint32_t *len) {
  if (key == nullptr || len == nullptr) return NZK_E_ARGUMENT;
  if (key->pkey == nullptr || !key->is_private) return NZK_E_KEY;
  // This builds a new structure with the private key in it, which has to be freed whether or not
  // the encoding succeeds.
  PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(key->pkey);
  if (p8 == nullptr) return nzk_fail(NZK_E_DATA);
  const int32_t rc = nzk_der_out(
      [&](unsigned char **pp) { return i2d_PKCS8_PRIV_KEY_INFO(p8, pp); }, out, room, len);
  PKCS8_PRIV_KEY_INFO_free(p8);
  return rc;
}

int32_t nzk_keypair_generate(uint32_t bits, const uint8_t *exponent, uint32_t explen,
                             nzkkey **pub, nzkkey **priv) {
  if (pub == nullptr || priv == nullptr || exponent == nullptr || explen == 0)
    return NZK_E_ARGUMENT;
  *pub = nullptr;
  *priv = nullptr;
  const nzklib *lib = nzk_lib();
  if (lib == nullptr) return NZK_E_UNAVAILABLE;
  EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_name(lib->ctx, "RSA", nullptr);
  // The exponent is read as big-endian bytes: 01 00 01 gives 65537.
  BIGNUM *e = BN_bin2bn(exponent, static_cast<int>(explen), nullptr);
  EVP_PKEY *pkey = nullptr;
  // The chain stops at its first failure, so a null context or exponent never reaches the calls
  // after it. The context takes its own copy of e, which is why e is freed here in either case.
  const bool made = pctx != nullptr && e != nullptr && EVP_PKEY_keygen_init(pctx) > 0 &&
                    EVP_PKEY_CTX_set_rsa_keygen_bits(pctx, static_cast<int>(bits)) > 0 &&
                    EVP_PKEY_CTX_set1_rsa_keygen_pubexp(pctx, e) > 0 &&
                    EVP_PKEY_generate(pctx, &pkey) > 0;
  BN_free(e);
  EVP_PKEY_CTX_free(pctx);
  if (!made) {
    EVP_PKEY_free(pkey);
    return nzk_fail(NZK_E_DATA);
  }
  // The public half is a key of its own, made from the pair's public DER.
  uint32_t len = 0;
  // This bounds the key size: a 4096-bit modulus takes 512 bytes and fits with a short exponent,
  // while an 8192-bit one fills 1024 by itself and ends in NZK_E_OUTPUT.
  uint8_t der[1024];
  nzkkey *pk = nullptr;
  nzkkey *vk = nullptr;
  int32_t rc = nzk_key_create(&vk);
  // From here pkey belongs to vk or is already freed, so the clean-up below must not free it
  // again.
  if (rc == NZK_OK) rc = nzk_key_take(vk, pkey, 1);
  else EVP_PKEY_free(pkey);
  if (rc == NZK_OK) rc = nzk_key_spki_der(vk, der, sizeof der, &len);
  if (rc == NZK_OK) rc = nzk_key_create(&pk);
  if (rc == NZK_OK) rc = nzk_key_set_spki(pk, der, len);
  if (rc != NZK_OK) {
    // Destroying a null key does nothing, so this covers a failure at each of the steps above. The
    // caller's two pointers then stay null.
    nzk_key_destroy(&pk);
    nzk_key_destroy(&vk);
    return rc;
  }
  *pub = pk;
  *priv = vk;
  return NZK_OK;
}

}  // extern "C"
