// Operation states of the crypto engine: start, output sizes, apply, reset,
// finish and end, over the kit's algorithm objects.
#include <string.h>

#include "network/toolkit/engine/engine.h"
#include "network/toolkit/kit/kit.h"

namespace {

// The free space of a block and where it begins.
uint32_t nzty_room(const nzttBufferBlock *b) {
  // The comparison comes first because the lengths are unsigned and a used length beyond the
  // buffer would wrap. A 100-byte buffer with 40 used gives 60, and a full one gives 0.
  return b->usedlen_nzttBufferBlock < b->buflen_nzttBufferBlock
             ? b->buflen_nzttBufferBlock - b->usedlen_nzttBufferBlock
             : 0;
}
uint8_t *nzty_tail(nzttBufferBlock *b) {
  // An unallocated block yields null rather than an offset from null. Its room is zero as long as
  // its length is.
  return b->buffer_nzttBufferBlock != nullptr ? b->buffer_nzttBufferBlock + b->usedlen_nzttBufferBlock
                                              : nullptr;
}

// The kit object of an algorithm for an operation; *out stays null where
// the operation needs none.
nzerror nzty_make_object(nzctx *ctx, const nztyalgdesc *desc, uint32_t op, nzkalg **out) {
  *out = nullptr;
  switch (desc->alg_nztyalgdesc) {
    case NZTY_ALG_RSA:
      // Signing and verifying use a combined MD5 and RSA object that digests the data itself,
      // while plain RSA encryption needs an object matching the type of key.
      if (op == NZTY_OP_SIGN || op == NZTY_OP_VERIFY) return nztymri_init(ctx, out);
      if (op == NZTY_OP_ENCRYPT || op == NZTY_OP_DECRYPT)
        return nztyri_init(ctx, desc->key_nztyalgdesc, out);
      // No object is made here, and nzty_init_object then refuses every such operation except
      // random output.
      return NZERROR_OK;
    case NZTY_ALG_PBE:
      return nztymdi_init(ctx, desc->salt_nztyalgdesc, out);
    case NZTY_ALG_RANDOM:
      return NZERROR_OK;
    case NZTY_ALG_RC4:
      return nztyr4i_init(ctx, out);
    case NZTY_ALG_MD5:
      return nztyd5i_md5init(ctx, out);
    default:
      return NZERROR_TK_ALGORITHM;
  }
}

// Initialises the object for the operation with the key.
int32_t nzty_init_object(nzkalg *kit, const nztykey *key, uint32_t op) {
  // The key is optional at this point. Each operation that needs one tests for it below.
  const nzkkey *k = key != nullptr ? key->kit_nztykey : nullptr;
  // Must precede the test for a missing object, because random output draws on the context's
  // generator and has none.
  if (op == NZTY_OP_RANDOM) return NZK_OK;
  if (kit == nullptr) return NZK_E_STATE;
  switch (op) {
    case NZTY_OP_ENCRYPT:
      return k != nullptr ? nzk_encrypt_init(kit, k) : NZK_E_KEY;
    case NZTY_OP_DECRYPT:
      return k != nullptr ? nzk_decrypt_init(kit, k) : NZK_E_KEY;
    case NZTY_OP_SIGN:
      return k != nullptr ? nzk_sign_init(kit, k) : NZK_E_KEY;
    case NZTY_OP_VERIFY:
      return k != nullptr ? nzk_verify_init(kit, k) : NZK_E_KEY;
    case NZTY_OP_DIGEST:
      return nzk_digest_init(kit);
    default:
      return NZK_E_STATE;
  }
}

// Size of the final output of a state.
nzerror nzty_final_bytes(nzctx *ctx, const nztystate *s, uint32_t *size) {
  *size = 0;
  uint32_t modlen = 0;
  nzerror st = NZERROR_OK;
  // Counts only what the closing step may write, not what earlier apply calls produced.
  switch (s->op_nztystate) {
    case NZTY_OP_ENCRYPT:
      if (s->alg_nztystate == NZTY_ALG_RSA) {
        st = nzty1ml_ModLen(ctx, s->key_nztystate, &modlen);
        *size = modlen;
      } else {
        *size = s->alg_nztystate == NZTY_ALG_RC4 ? 0 : 8;
      }
      return st;
    case NZTY_OP_SIGN:
      st = nzty1ml_ModLen(ctx, s->key_nztystate, &modlen);
      // The digest and 11 further bytes must fit in the modulus, or the key is too small to sign
      // with.
      if (st == NZERROR_OK && s->alg_nztystate == NZTY_ALG_RSA && NZTY_DIGEST_LEN + 11 > modlen)
        st = NZERROR_TK_KEYSIZE;
      if (st == NZERROR_OK) *size = modlen;
      return st;
    case NZTY_OP_DIGEST:
      *size = NZTY_DIGEST_LEN;
      return NZERROR_OK;
    // Decryption, verification and random output report zero, so the reset does not resize the
    // block for them.
    default:
      return NZERROR_OK;
  }
}

}  // namespace

extern "C" {

// Works for either RSA half. A missing key or one of another type is a key-type error, kept apart
// from a kit that cannot report the length.
nzerror nzty1ml_ModLen(nzctx *, const nztykey *key, uint32_t *len) {
  if (key == nullptr || (key->type_nztykey != NZTY_KEY_RSA_PRIVATE &&
                         key->type_nztykey != NZTY_KEY_RSA_PUBLIC))
    return NZERROR_TK_KEYTYPE;
  return nzk_key_modulus_len(key->kit_nztykey, len) == NZK_OK ? NZERROR_OK
                                                              : NZERROR_TK_CE_GEYKEYINFO;
}

// Builds the state in order: memory, kit object, key reference, then initialisation with that key.
// The caller receives it only when all four have succeeded.
nzerror nzty1as_algstart(nzctx *ctx, const nztyalgdesc *desc, uint32_t op, nztystate **out) {
  if (out == nullptr) return NZERROR_INVALID_INPUT;
  *out = nullptr;
  if (desc == nullptr) return NZERROR_TK_ALGORITHM;
  nzerror st = NZERROR_OK;
  auto *s = static_cast<nztystate *>(nzumalloc(ctx, sizeof(nztystate), &st));
  if (s == nullptr) return st;
  // Zeroing makes the key pointer null, which the failure path below relies on when no key has
  // been referenced yet.
  memset(s, 0, sizeof *s);
  nzkalg *kit = nullptr;
  st = nzty_make_object(ctx, desc, op, &kit);
  // The state takes its own reference, so the caller may destroy their key while the operation is
  // still running.
  if (st == NZERROR_OK && desc->key_nztyalgdesc != nullptr)
    st = nzty1kc_keycopy(ctx, desc->key_nztyalgdesc, &s->key_nztystate);
  if (st == NZERROR_OK && nzty_init_object(kit, s->key_nztystate, op) != NZK_OK)
    st = NZERROR_TK_CE_ALGINIT;
  // One cleanup serves every failure. The object is released through the local pointer because it
  // has not been stored in the state yet.
  if (st != NZERROR_OK) {
    nzk_alg_destroy(&kit);
    nzty1kk_keydestroy(ctx, &s->key_nztystate);
    nzumfree(ctx, reinterpret_cast<void **>(&s));
    return st;
  }
  s->alg_nztystate = desc->alg_nztyalgdesc;
  s->word_nztystate = desc->word_nztyalgdesc;
  s->op_nztystate = op;
  s->kit_nztystate = kit;
  *out = s;
  return NZERROR_OK;
}

// Gives the room that n bytes of input call for, without touching the kit object or any block.
nzerror nzty1ab_algbytes(nzctx *ctx, nztystate *s, uint32_t n, uint32_t *size) {
  if (s == nullptr || size == nullptr) return NZERROR_NO_MEMORY;
  *size = 0;
  uint32_t modlen = 0;
  nzerror st = NZERROR_OK;
  switch (s->op_nztystate) {
    case NZTY_OP_ENCRYPT:
      if (s->alg_nztystate == NZTY_ALG_RSA) {
        st = nzty1ml_ModLen(ctx, s->key_nztystate, &modlen);
        // The sum is made in 64 bits so that a length near the 32-bit limit cannot wrap and pass.
        // With a 64-byte modulus, 53 bytes are accepted and 54 refused.
        if (st == NZERROR_OK && uint64_t{n} + 11 > modlen) st = NZERROR_TK_KEYSIZE;
        if (st == NZERROR_OK) *size = modlen;
      } else if (s->alg_nztystate == NZTY_ALG_RC4) {
        *size = n;
      } else {
        // Refuses lengths for which n + 8 would wrap to a small size.
        if (n > UINT32_MAX - 8) return NZERROR_TK_KEYSIZE;
        *size = n + 8;
      }
      return st;
    case NZTY_OP_DECRYPT:
    case NZTY_OP_RANDOM:
      *size = n;
      return NZERROR_OK;
    case NZTY_OP_SIGN: {
      st = nzty1ml_ModLen(ctx, s->key_nztystate, &modlen);
      // RSA signs the digest, so the amount of data does not matter. For any other algorithm the
      // data length itself is measured against the modulus.
      const uint64_t need = s->alg_nztystate == NZTY_ALG_RSA ? NZTY_DIGEST_LEN : uint64_t{n};
      if (st == NZERROR_OK && need + 11 > modlen) st = NZERROR_TK_KEYSIZE;
      if (st == NZERROR_OK) *size = modlen;
      return st;
    }
    case NZTY_OP_DIGEST:
      *size = NZTY_DIGEST_LEN;
      return NZERROR_OK;
    // Verification ends up here because it has no output to size. The apply step clears this
    // status for it.
    default:
      return NZERROR_TK_BYTES_NEEDED;
  }
}

// The block is left alone when the size cannot be worked out.
nzerror nzty1ax_algexpand(nzctx *ctx, nztystate *s, uint32_t n, nzttBufferBlock *block) {
  uint32_t size = 0;
  const nzerror st = nzty1ab_algbytes(ctx, s, n, &size);
  if (st != NZERROR_OK) return st;
  return nztbbSizeBlock(ctx, size, block);
}

// Feeds n bytes to the operation. Ciphers and random output write at once, while signing,
// verifying and digesting only take in data and give their result at the reset or finish.
nzerror nzty1aa_algapply(nzctx *ctx, nztystate *s, uint32_t n, const uint8_t *data,
                         nzttBufferBlock *block) {
  if (s == nullptr) return NZERROR_NO_MEMORY;
  // Null data is allowed with a zero length, and for random output, where n is the number of bytes
  // wanted.
  if (data == nullptr && n != 0 && s->op_nztystate != NZTY_OP_RANDOM) return NZERROR_INVALID_INPUT;
  nzttBufferBlock local = {};
  // Without a caller's block a temporary one stands in, so the code below has a single path. It is
  // purged before returning.
  const bool own = block == nullptr;
  if (own) block = &local;
  nzerror sizing = NZERROR_OK;
  // The three writing operations need room even in the temporary block. The others are sized only
  // when the caller supplied a block.
  if (!own || s->op_nztystate == NZTY_OP_RANDOM || s->op_nztystate == NZTY_OP_ENCRYPT ||
      s->op_nztystate == NZTY_OP_DECRYPT) {
    sizing = nzty1ax_algexpand(ctx, s, n, block);
    if (s->op_nztystate == NZTY_OP_VERIFY) sizing = NZERROR_OK;
  }
  // Encryption and random output stop here, before any input is consumed or byte written. For the
  // remaining operations the sizing status is kept and returned after the update.
  if (sizing != NZERROR_OK &&
      (s->op_nztystate == NZTY_OP_ENCRYPT || s->op_nztystate == NZTY_OP_RANDOM)) {
    nztbbPurgeBlock(ctx, &local);
    return sizing;
  }
  int32_t rc = NZK_OK;
  uint32_t out = 0;
  switch (s->op_nztystate) {
    case NZTY_OP_ENCRYPT:
      rc = nzk_encrypt_update(s->kit_nztystate, nzty_tail(block), &out, nzty_room(block), data, n);
      break;
    case NZTY_OP_DECRYPT:
      rc = nzk_decrypt_update(s->kit_nztystate, nzty_tail(block), &out, nzty_room(block), data, n);
      break;
    case NZTY_OP_SIGN:
      rc = nzk_sign_update(s->kit_nztystate, data, n);
      break;
    case NZTY_OP_VERIFY:
      rc = nzk_verify_update(s->kit_nztystate, data, n);
      break;
    case NZTY_OP_DIGEST:
      rc = nzk_digest_update(s->kit_nztystate, data, n);
      break;
    case NZTY_OP_RANDOM: {
      nzkrand *gen = ctx != nullptr && ctx->rand_nzctx != nullptr ? *ctx->rand_nzctx : nullptr;
      // The generator call is told only how many bytes to write, not how much room there is, so it
      // depends on the sizing above having succeeded.
      rc = gen == nullptr ? NZK_E_STATE : nzk_rand_bytes(gen, nzty_tail(block), n);
      if (rc == NZK_OK) out = n;
      break;
    }
    default:
      rc = NZK_E_STATE;
      break;
  }
  // Moves the used length past the new bytes so that the next call appends after them.
  block->usedlen_nzttBufferBlock += out;
  if (own) nztbbPurgeBlock(ctx, &local);
  // A failure in the kit takes precedence over the sizing status.
  if (rc != NZK_OK) return NZERROR_TK_CE_ALGAPPLY;
  return sizing;
}

// Produces the closing output of the operation, or checks the signature, and leaves the state
// allocated. nzty1af_algfinish builds on it.
nzerror nzty1ar_algreset(nzctx *ctx, nztystate *s, nzttBufferBlock *block, uint32_t siglen,
                         const uint8_t *sig) {
  if (s == nullptr) return NZERROR_NO_MEMORY;
  nzttBufferBlock local = {};
  const bool own = block == nullptr;
  if (own) block = &local;
  uint32_t size = 0;
  nzerror st = nzty_final_bytes(ctx, s, &size);
  // Operations with no final output skip the sizing, so a null block costs no allocation for them.
  if (st == NZERROR_OK && size != 0) st = nztbbSizeBlock(ctx, size, block);
  if (st != NZERROR_OK) {
    nztbbPurgeBlock(ctx, &local);
    return st;
  }
  int32_t rc = NZK_OK;
  uint32_t out = 0;
  switch (s->op_nztystate) {
    case NZTY_OP_ENCRYPT:
      rc = nzk_encrypt_final(s->kit_nztystate, nzty_tail(block), &out, nzty_room(block));
      break;
    case NZTY_OP_DECRYPT:
      rc = nzk_decrypt_final(s->kit_nztystate, nzty_tail(block), &out, nzty_room(block));
      break;
    case NZTY_OP_SIGN:
      rc = nzk_sign_final(s->kit_nztystate, nzty_tail(block), &out, nzty_room(block));
      break;
    case NZTY_OP_VERIFY:
      // The signature is compared with the data fed so far. Nothing is written, so the used length
      // stays as it was.
      rc = nzk_verify_final(s->kit_nztystate, sig, siglen);
      break;
    case NZTY_OP_DIGEST:
      rc = nzk_digest_final(s->kit_nztystate, nzty_tail(block), &out, nzty_room(block));
      break;
    // Random output has nothing pending and succeeds without doing anything.
    default:
      break;
  }
  block->usedlen_nzttBufferBlock += out;
  if (own) nztbbPurgeBlock(ctx, &local);
  return rc == NZK_OK ? NZERROR_OK : NZERROR_TK_CE_ALGFINISH;
}

nzerror nzty1af_algfinish(nzctx *ctx, nztystate **state, nzttBufferBlock *block, uint32_t siglen,
                          const uint8_t *sig) {
  if (state == nullptr) return NZERROR_NO_MEMORY;
  // The result is saved before the state goes, and the status of ending is not reported. An empty
  // state fails here and is then ignored by the ending call.
  const nzerror st = nzty1ar_algreset(ctx, *state, block, siglen, sig);
  nzty1at_algterm(ctx, state);
  return st;
}

// Drops the state's key reference, then the kit object, then the memory. A key that the caller
// still holds survives this.
nzerror nzty1at_algterm(nzctx *ctx, nztystate **state) {
  if (state == nullptr || *state == nullptr) return NZERROR_OK;
  nztystate *s = *state;
  nzty1kk_keydestroy(ctx, &s->key_nztystate);
  nzk_alg_destroy(&s->kit_nztystate);
  return nzumfree(ctx, reinterpret_cast<void **>(state));
}

// The object follows the type of the key, not the direction: either half may encrypt or decrypt,
// and nzty_init_object sets which.
nzerror nztyri_init(nzctx *, const nztykey *key, nzkalg **out) {
  uint32_t kind = 0;
  if (key != nullptr && key->type_nztykey == NZTY_KEY_RSA_PRIVATE)
    kind = NZKA_RSA_PRIVATE;
  else if (key != nullptr && key->type_nztykey == NZTY_KEY_RSA_PUBLIC)
    kind = NZKA_RSA_PUBLIC;
  else
    return NZERROR_TK_KEYTYPE;
  return nzk_alg_create(out, kind) == NZK_OK ? NZERROR_OK : NZERROR_TK_CE_ALGINIT;
}

nzerror nztymri_init(nzctx *, nzkalg **out) {
  return nzk_alg_create(out, NZKA_MD5_RSA) == NZK_OK ? NZERROR_OK : NZERROR_TK_CE_ALGINIT;
}

nzerror nztymdi_init(nzctx *, const uint8_t *salt, nzkalg **out) {
  // The salt comes without a length, so the description must point to as many bytes as the kit
  // reads for this scheme.
  if (salt == nullptr) return NZERROR_TK_CE_ALGINIT;
  if (nzk_alg_create(out, NZKA_PBE_MD5_DES) != NZK_OK ||
      nzk_alg_set_pbe(*out, salt, NZTY_PBE_ITERATIONS) != NZK_OK) {
    // Also releases an object that was created but refused its salt or iteration count, so the
    // caller never receives one half set up.
    nzk_alg_destroy(out);
    return NZERROR_TK_CE_ALGINIT;
  }
  return NZERROR_OK;
}

// One kind of object serves both directions. The key and the direction are set afterwards by
// nzty_init_object.
nzerror nztyr4i_init(nzctx *, nzkalg **out) {
  return nzk_alg_create(out, NZKA_RC4) == NZK_OK ? NZERROR_OK : NZERROR_TK_CE_ALGINIT;
}

nzerror nztyd5i_md5init(nzctx *, nzkalg **out) {
  return nzk_alg_create(out, NZKA_MD5) == NZK_OK ? NZERROR_OK : NZERROR_TK_CE_ALGINIT;
}

}  // extern "C"
