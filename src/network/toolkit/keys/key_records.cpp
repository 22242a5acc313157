// Key records: public and private keys as DER, created, copied, destroyed,
// read out of certificates and generated as pairs. Private keys and
// passwords are wiped before their memory goes back.
#include "network/toolkit/keys/key_records.h"

#include <string.h>

#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/common/new_record.h"
#include "network/toolkit/common/toolkit_trace.h"
#include "network/toolkit/driver/driver.h"

namespace {

// len must be the block's full length, because it sets how much is wiped. A null block skips the
// wipe.
void nzdk_wipe_free(nzctx *ctx, void **block, uint32_t len) {
  if (*block != nullptr) nzk_wipe(*block, len);
  nzumfree(ctx, block);
}

// Empties the record but leaves it usable. Each length is reset after its block is gone, since the
// wipe needs the old value, and a later set or destroy then finds lengths that agree with the null
// pointers.
void nzdk_free_private(nzctx *ctx, nzprivkey *key) {
  nzdk_wipe_free(ctx, reinterpret_cast<void **>(&key->der_nzprivkey), key->derlen_nzprivkey);
  key->derlen_nzprivkey = 0;
  nzumfree(ctx, reinterpret_cast<void **>(&key->owner_nzprivkey.text_nzstring));
  key->owner_nzprivkey.len_nzstring = 0;
  nzdk_wipe_free(ctx, reinterpret_cast<void **>(&key->password_nzprivkey.text_nzstring),
                 key->password_nzprivkey.len_nzstring);
  key->password_nzprivkey.len_nzstring = 0;
}

// A copy of len bytes (none for 0) replacing *der: 28788 over the limit,
// the memory status when the copy cannot be made (nothing changed then).
nzerror nzdk_set_der(nzctx *ctx, nzprivkey *key, const uint8_t *der, uint32_t len) {
  // A length of 2048 passes and 2049 is refused. Null bytes with length 0 are accepted and leave
  // the record without a DER.
  if (len > NZ_PRIVKEY_DER_MAX || (der == nullptr && len != 0)) return NZERROR_INVALID_INPUT;
  // The copy is made before the old DER is wiped. This keeps the record intact when memory runs
  // out, and it also lets der point into the record's own buffer.
  uint8_t *copy = nullptr;
  if (len != 0) {
    nzerror st = NZERROR_OK;
    copy = static_cast<uint8_t *>(nzumalloc(ctx, len, &st));
    if (copy == nullptr) return st;
    memcpy(copy, der, len);
  }
  nzdk_wipe_free(ctx, reinterpret_cast<void **>(&key->der_nzprivkey), key->derlen_nzprivkey);
  key->der_nzprivkey = copy;
  key->derlen_nzprivkey = len;
  return NZERROR_OK;
}

}  // namespace

extern "C" {

nzerror nzdkcvk_create_privatekey(nzctx *ctx, nzprivkey **out) { return nzu_new_record(ctx, out); }

nzerror nzdkcuk_create_publickey(nzctx *ctx, nzpubkey **out) { return nzu_new_record(ctx, out); }

// The contents go first because the record holds the only pointers used to reach them.
nzerror nzdkdvk_destroy_privatekey(nzctx *ctx, nzprivkey **key) {
  if (ctx == nullptr) return NZERROR_MEMORY_FREE_FAILED;
  if (key == nullptr || *key == nullptr) return NZERROR_OK;
  nzdk_free_private(ctx, *key);
  return nzumfree(ctx, reinterpret_cast<void **>(key));
}

nzerror nzdkduk_destroy_publickey(nzctx *ctx, nzpubkey **key) {
  if (ctx == nullptr) return NZERROR_MEMORY_FREE_FAILED;
  if (key == nullptr || *key == nullptr) return NZERROR_OK;
  // A public key is no secret, so it is freed without a wipe.
  nzumfree(ctx, reinterpret_cast<void **>(&(*key)->der_nzpubkey));
  return nzumfree(ctx, reinterpret_cast<void **>(key));
}

// Unlike nzdkdvk_destroy_privatekey, this suits a record the caller wants to fill again or did not
// allocate on its own.
nzerror nzdkfsk_free_private_content(nzctx *ctx, nzprivkey *key) {
  nzutr_entry(ctx, NZFN_DKFSK_FREE_PRIVATE);
  if (ctx == nullptr) return NZERROR_MEMORY_FREE_FAILED;
  if (key != nullptr) nzdk_free_private(ctx, key);
  return nzutr_exit(ctx, NZFN_DKFSK_FREE_PRIVATE, NZERROR_OK);
}

nzerror nzdkgvber_get_privatekey_BER(nzctx *, const nzprivkey *key, uint8_t *buf, uint32_t size,
                                     uint32_t *len) {
  if (key == nullptr || len == nullptr) return NZERROR_GENERIC;
  // A record without a DER counts as length 0 whatever its length field says, and then a null buf
  // is accepted.
  const uint32_t n = key->der_nzprivkey != nullptr ? key->derlen_nzprivkey : 0;
  // *len is not written here, so a call cannot be used to ask for the needed size: a 600-byte key
  // with room for 512 gives the status alone.
  if (n > size || (buf == nullptr && n != 0)) return NZERROR_OUTPUT_BUFFER_TOO_SMALL;
  if (n != 0) memcpy(buf, key->der_nzprivkey, n);
  *len = n;
  return NZERROR_OK;
}

nzerror nzdksvber_set_privatekey_BER(nzctx *ctx, nzprivkey *key, const uint8_t *der,
                                     uint32_t len) {
  if (key == nullptr) return NZERROR_GENERIC;
  return nzdk_set_der(ctx, key, der, len);
}

// The record is created before the source is looked at, so after a failed copy *out can hold an
// empty record that the caller still has to destroy.
nzerror nzdkvcp_cp_privatekey(nzctx *ctx, nzprivkey **out, const nzprivkey *src) {
  nzerror st = nzdkcvk_create_privatekey(ctx, out);
  if (st != NZERROR_OK) return st;
  if (src == nullptr) return NZERROR_GENERIC;
  // Only the key travels: neither its owner's name nor its password.
  return nzdk_set_der(ctx, *out, src->der_nzprivkey,
                      src->der_nzprivkey != nullptr ? src->derlen_nzprivkey : 0);
}

nzerror nzddrgu_getukey(nzctx *ctx, nzcertctx *cert, nzpubkey *key) {
  if (key == nullptr) return NZERROR_GENERIC;
  nzkcertfields f;
  // An unreadable certificate and one with an empty public key give the same status, and key is
  // untouched in both cases.
  if (nzdc_read_fields(ctx, 0, cert, &f) != NZERROR_OK || f.spkilen_nzkcertfields == 0)
    return NZERROR_GENERIC;
  nzerror st = NZERROR_OK;
  auto *copy = static_cast<uint8_t *>(nzumalloc(ctx, f.spkilen_nzkcertfields, &st));
  if (copy == nullptr) return st;
  // The field pointers belong to the certificate's object and are valid only until it changes, so
  // the record needs bytes of its own. The old DER is freed only after the new copy exists.
  memcpy(copy, f.spki_nzkcertfields, f.spkilen_nzkcertfields);
  nzumfree(ctx, reinterpret_cast<void **>(&key->der_nzpubkey));
  key->der_nzpubkey = copy;
  key->derlen_nzpubkey = f.spkilen_nzkcertfields;
  return NZERROR_OK;
}

// A second name for nzddrgu_getukey, with the same results.
nzerror nzdkguk_getukey(nzctx *ctx, nzcertctx *cert, nzpubkey *key) {
  return nzddrgu_getukey(ctx, cert, key);
}

nzerror nzdkcuv_create_public_private(nzctx *ctx, nzpubkey *pub, nzprivkey *priv,
                                      const nzstring *seed) {
  nzutr_entry(ctx, NZFN_DKCUV_CREATE_PUBLIC_PRIVATE);
  if (ctx == nullptr) return NZERROR_DECRYPT_FAILED;
  // A seed counts only if it has both text and a length above 0. Anything else is passed on as
  // null and 0, so the generator call does not see a pointer without bytes or a length without a
  // pointer.
  const bool seeded = seed != nullptr && seed->text_nzstring != nullptr && seed->len_nzstring != 0;
  const nzerror st = nzddrck_create_keypair(
      ctx, pub, priv, seeded ? reinterpret_cast<const uint8_t *>(seed->text_nzstring) : nullptr,
      seeded ? seed->len_nzstring : 0);
  return nzutr_exit(ctx, NZFN_DKCUV_CREATE_PUBLIC_PRIVATE, st);
}

}  // extern "C"
