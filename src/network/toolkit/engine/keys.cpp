// Key records of the crypto engine: made from key descriptions, decoded
// from DER or raw bytes, encoded (RC4 keys only), shared by copies and
// destroyed with the last reference.
#include <string.h>

#include "network/toolkit/engine/engine.h"
#include "network/toolkit/kit/kit.h"

namespace {

// A new record of the type holding the kit key (which it then owns).
nzerror nzty_new_record(nzctx *ctx, uint32_t type, nzkkey **kit, nztykey **out) {
  nzerror st = NZERROR_OK;
  auto *key = static_cast<nztykey *>(nzumalloc(ctx, sizeof(nztykey), &st));
  // The kit key is consumed on failure as well as on success, so callers have nothing to clean up
  // after this call.
  if (key == nullptr) {
    nzk_key_destroy(kit);
    return st;
  }
  // The count holds the extra references, so zero means a single holder.
  key->refcnt_nztykey = 0;
  key->type_nztykey = type;
  key->kit_nztykey = *kit;
  *kit = nullptr;
  *out = key;
  return NZERROR_OK;
}

// A kit key holding raw bytes; 29232 when it cannot be made.
nzerror nzty_item_key(const uint8_t *bytes, uint32_t len, nzerror failure, nzkkey **out) {
  // Creation and filling share one failure path, which also releases a key that was made but not
  // filled. The status returned is the one the caller chose.
  if (nzk_key_create(out) != NZK_OK || nzk_key_set_item(*out, bytes, len) != NZK_OK) {
    nzk_key_destroy(out);
    return failure;
  }
  return NZERROR_OK;
}

}  // namespace

extern "C" {

// Generates both halves at once and hands them to the caller, who owns them. The public exponent
// must come from the description, as there is no default.
nzerror nztyrc_create(nzctx *, const nztykeydesc *desc, nzkkey **pub, nzkkey **priv) {
  if (desc->exp_nztykeydesc == nullptr || desc->explen_nztykeydesc == 0)
    return NZERROR_TK_CE_KEYINIT;
  const int32_t rc = nzk_keypair_generate(desc->bits_nztykeydesc, desc->exp_nztykeydesc,
                                          desc->explen_nztykeydesc, pub, priv);
  // A kit that cannot generate pairs is reported apart from bad parameters or a failed generation.
  if (rc == NZK_E_UNAVAILABLE) return NZERROR_TK_CE_ALGINIT;
  return rc == NZK_OK ? NZERROR_OK : NZERROR_TK_CE_KEYINIT;
}

// A private key is read as PKCS #8 and any other type as SubjectPublicKeyInfo, so the caller must
// have limited the type to RSA first.
nzerror nztyrd_decode(nzctx *, const nztykeydesc *desc, nzkkey **out) {
  if (nzk_key_create(out) != NZK_OK) return NZERROR_TK_CE_KEYINIT;
  const bool priv = desc->type_nztykeydesc == NZTY_KEY_RSA_PRIVATE;
  const int32_t rc = priv ? nzk_key_set_pkcs8(*out, desc->enc_nztykeydesc, desc->enclen_nztykeydesc)
                          : nzk_key_set_spki(*out, desc->enc_nztykeydesc, desc->enclen_nztykeydesc);
  if (rc != NZK_OK) {
    nzk_key_destroy(out);
    return NZERROR_TK_CE_KEYINIT;
  }
  return NZERROR_OK;
}

nzerror nztymdk_key(nzctx *, const nztykeydesc *desc, nzkkey **out) {
  // A null pointer is accepted only with a zero length, which stands for an empty password.
  if (desc->mat_nztykeydesc == nullptr && desc->matlen_nztykeydesc != 0)
    return NZERROR_TK_CE_KEYINIT;
  return nzty_item_key(desc->mat_nztykeydesc, desc->matlen_nztykeydesc, NZERROR_TK_CE_KEYINIT,
                       out);
}

// Makes the key from the supplied material if there is any, otherwise from the context's
// generator.
nzerror nztyr4k_key(nzctx *ctx, const nztykeydesc *desc, nzkkey **out) {
  // Fewer than 8 bits would round down to an empty key.
  if (desc->bits_nztykeydesc < 8) return NZERROR_TK_CE_KEYINIT;
  // Spare bits are dropped: 128 bits give 16 bytes, and 44 bits give 5.
  const uint32_t len = desc->bits_nztykeydesc / 8;
  if (desc->mat_nztykeydesc != nullptr) {
    // Key material shorter than the key is refused rather than read past.
    if (desc->matlen_nztykeydesc < len) return NZERROR_TK_CE_KEYINIT;
    // Only the first len bytes are used, so longer material is cut to the key size.
    return nzty_item_key(desc->mat_nztykeydesc, len, NZERROR_TK_CE_KEYINIT, out);
  }
  nzkrand *gen = ctx != nullptr && ctx->rand_nzctx != nullptr ? *ctx->rand_nzctx : nullptr;
  if (gen == nullptr) return NZERROR_TK_CE_KEYINIT;
  nzerror st = NZERROR_OK;
  auto *bytes = static_cast<uint8_t *>(nzumalloc(ctx, len, &st));
  if (bytes == nullptr) return st;
  st = nzk_rand_bytes(gen, bytes, len) == NZK_OK
           ? nzty_item_key(bytes, len, NZERROR_TK_CE_KEYINIT, out)
           : NZERROR_TK_CE_KEYINIT;
  // The raw key bytes are wiped on success and failure alike, before their memory is given back.
  nzk_wipe(bytes, len);
  nzumfree(ctx, reinterpret_cast<void **>(&bytes));
  return st;
}

// Takes the whole encoding as the key. Its length decides the key size and the bit count is not
// consulted.
nzerror nztyr4d_decode(nzctx *, const nztykeydesc *desc, nzkkey **out) {
  if (desc->enc_nztykeydesc == nullptr || desc->enclen_nztykeydesc == 0)
    return NZERROR_TK_CE_DECODE_KEY;
  return nzty_item_key(desc->enc_nztykeydesc, desc->enclen_nztykeydesc, NZERROR_TK_CE_DECODE_KEY,
                       out);
}

// The kit keeps ownership of its own bytes, so the description receives a separate copy allocated
// from the context. The description is changed only once that copy exists.
nzerror nztyr4e_encode(nzctx *ctx, const nztykey *key, nztykeydesc *desc) {
  const uint8_t *bytes = nullptr;
  uint32_t len = 0;
  if (nzk_key_item(key->kit_nztykey, &bytes, &len) != NZK_OK || len == 0)
    return NZERROR_TK_CE_ENCODE_KEY;
  nzerror st = NZERROR_OK;
  auto *copy = static_cast<uint8_t *>(nzumalloc(ctx, len, &st));
  if (copy == nullptr) return st;
  memcpy(copy, bytes, len);
  desc->enc_nztykeydesc = copy;
  desc->enclen_nztykeydesc = len;
  return NZERROR_OK;
}

nzerror nzty1ki_keyfromdesc(nzctx *ctx, const nztykeydesc *desc, nztykey **out, nztykey **second) {
  if (out == nullptr) return NZERROR_INVALID_INPUT;
  *out = nullptr;
  // Both outputs are cleared before any check that can fail, so a refused description leaves no
  // stale pointers.
  if (second != nullptr) *second = nullptr;
  if (desc == nullptr) return NZERROR_TK_KEYTYPE;
  nzkkey *kit = nullptr;
  nzerror st = NZERROR_OK;
  switch (desc->type_nztykeydesc) {
    case NZTY_KEY_RSA_PAIR: {
      nzkkey *priv = nullptr;
      st = nztyrc_create(ctx, desc, &kit, &priv);
      if (st != NZERROR_OK) return st;
      // The public half is the key; the private half goes to the second
      // output (and is dropped when there is none).
      st = nzty_new_record(ctx, NZTY_KEY_RSA_PUBLIC, &kit, out);
      // The pair is delivered whole or not at all: if the private record cannot be made, the
      // public one already stored is destroyed too.
      if (st == NZERROR_OK && second != nullptr) {
        st = nzty_new_record(ctx, NZTY_KEY_RSA_PRIVATE, &priv, second);
        if (st != NZERROR_OK) nzty1kk_keydestroy(ctx, out);
      }
      // Once a record has taken the private half, priv is null and nothing is lost here. Otherwise
      // this releases a half that nobody owns.
      nzk_key_destroy(&priv);
      return st;
    }
    case NZTY_KEY_PASSWORD:
      st = nztymdk_key(ctx, desc, &kit);
      break;
    case NZTY_KEY_RC4:
      st = nztyr4k_key(ctx, desc, &kit);
      break;
    default:
      return NZERROR_TK_KEYTYPE;
  }
  if (st != NZERROR_OK) return st;
  return nzty_new_record(ctx, desc->type_nztykeydesc, &kit, out);
}

// Accepts either RSA half or an RC4 key. Passwords and key pairs have no encoded form here and are
// refused.
nzerror nzty1kd_keydecode(nzctx *ctx, const nztykeydesc *desc, nztykey **out) {
  if (out == nullptr) return NZERROR_INVALID_INPUT;
  *out = nullptr;
  if (desc == nullptr) return NZERROR_TK_CE_DECODE_KEY;
  nzkkey *kit = nullptr;
  nzerror st = NZERROR_OK;
  switch (desc->type_nztykeydesc) {
    case NZTY_KEY_RSA_PRIVATE:
    case NZTY_KEY_RSA_PUBLIC:
      st = nztyrd_decode(ctx, desc, &kit);
      break;
    case NZTY_KEY_RC4:
      st = nztyr4d_decode(ctx, desc, &kit);
      break;
    default:
      return NZERROR_TK_CE_DECODE_KEY;
  }
  if (st != NZERROR_OK) return st;
  return nzty_new_record(ctx, desc->type_nztykeydesc, &kit, out);
}

nzerror nzty1ke_keyencode(nzctx *ctx, const nztykey *key, nztykeydesc *desc) {
  if (key == nullptr || desc == nullptr || key->type_nztykey != NZTY_KEY_RC4)
    return NZERROR_TK_CE_ENCODE_KEY;
  return nztyr4e_encode(ctx, key, desc);
}

// With two extra references the count is 2: the first two calls lower it to 1 and then 0, and the
// third frees the record.
nzerror nzty1kk_keydestroy(nzctx *ctx, nztykey **key) {
  if (key == nullptr || *key == nullptr) return NZERROR_OK;
  if ((*key)->refcnt_nztykey != 0) {
    --(*key)->refcnt_nztykey;
    *key = nullptr;
    return NZERROR_OK;
  }
  // The kit key must go before the record, which holds the only pointer to it.
  nzk_key_destroy(&(*key)->kit_nztykey);
  return nzumfree(ctx, reinterpret_cast<void **>(key));
}

// No key bytes are duplicated: both pointers name one record, and each holder must call
// nzty1kk_keydestroy once.
nzerror nzty1kc_keycopy(nzctx *, nztykey *key, nztykey **out) {
  if (key == nullptr || out == nullptr) return NZERROR_INVALID_INPUT;
  ++key->refcnt_nztykey;
  *out = key;
  return NZERROR_OK;
}

}  // extern "C"
