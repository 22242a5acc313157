// Signing, verification, hashing and random numbers of the call interface.
// Each multi-part operation keeps its running state in the persona's
// protection set (one slot per crypto function) and appends its output to
// the caller's buffer block.
//
// A signed message is the signer's certificate, a reserved word, the
// signature length, the content and the signature; a detached signature is
// the same head without the length, followed by the signature. Signatures
// are RSA PKCS #1 v1.5 over an MD5 digest: kept because the message layout
// and the peers that read it fix them.
//
// The head of a message to verify is outside input: every length in it is
// checked against the bytes given before it is used. The reserved word is
// written as zeros (nothing of the caller's memory leaves in it) and is
// skipped when read. A signer counts as validated only when the store holds
// its certificate byte for byte: a certificate made by anyone with a known
// subject name is not enough.
#include <string.h>

#include "network/toolkit/interface/call_interface.h"
#include "network/toolkit/names/user_identity.h"

namespace {

// The words of a head: two header words, the certificate length.
constexpr uint32_t kNztsHeadWords = 12;
// The reserved word after the certificate, and the signature length.
constexpr uint32_t kNztsWord = 4;

bool nzts_finishes(nzttces state) { return state == NZTTCES_END || state == NZTTCES_RESET; }

void nzts_put32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t nzts_get32(const uint8_t *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Appends bytes to a block, growing it as needed.
nzerror nzts_append(nzctx *ctx, nzttBufferBlock *block, const uint8_t *bytes, uint32_t n) {
  if (n == 0) return NZERROR_OK;
  const nzerror st = nztbbSizeBlock(ctx, n, block);
  if (st != NZERROR_OK) return st;
  memcpy(block->buffer_nzttBufferBlock + block->usedlen_nzttBufferBlock, bytes, n);
  block->usedlen_nzttBufferBlock += n;
  return NZERROR_OK;
}

nzerror nzts_append32(nzctx *ctx, nzttBufferBlock *block, uint32_t v) {
  uint8_t word[4];
  nzts_put32(word, v);
  return nzts_append(ctx, block, word, sizeof word);
}

// The common start: an open persona and the slot of the function.
nzerror nzts_slot(nzctx *ctx, nzttPersona *persona, uint32_t function, nztpsrec **out) {
  *out = nullptr;
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (persona == nullptr || persona->private_nzttPersona == nullptr ||
      persona->private_nzttPersona->open_nzttPersonaPrivate == 0)
    return NZERROR_TK_NOTOPEN;
  nztpsrec **set = persona->private_nzttPersona->protection_nzttPersonaPrivate;
  const nzerror st = nztpsi_init(ctx, function, NZTTTDUFMT_TUMBIXv1, set);
  if (st != NZERROR_OK) return st;
  *out = set[function];
  return NZERROR_OK;
}

// The persona's own certificate, or 29247 when it has none.
nzerror nzts_own_cert(const nzttPersona *persona, const uint8_t **der, uint32_t *len) {
  const nzttIdentity *id = persona->myidentity_nzttPersona;
  if (id == nullptr || id->private_nzttIdentity == nullptr ||
      id->private_nzttIdentity->cert_nzttIdentityPrivate == nullptr)
    return NZERROR_TK_NOTOPEN;
  *der = id->private_nzttIdentity->cert_nzttIdentityPrivate;
  *len = id->private_nzttIdentity->certlen_nzttIdentityPrivate;
  return NZERROR_OK;
}

// Writes the head of a signed message (with_length) or of a detached
// signature, starts the signature in the slot's holder when it holds none,
// and marks the slot started. *key is the decoded key, which the caller
// destroys.
nzerror nzts_sign_head(nzctx *ctx, nzttPersona *persona, nztpsrec *slot, bool with_length,
                       nzttBufferBlock *block, nztykey **key) {
  const uint8_t *cert = nullptr;
  uint32_t certlen = 0;
  nzerror st = nzts_own_cert(persona, &cert, &certlen);
  if (st != NZERROR_OK) return st;
  const nzttPersonaPrivate *priv = persona->private_nzttPersona;
  if (priv->key_nzttPersonaPrivate == nullptr) return NZERROR_TK_NOTOPEN;
  const uint64_t head = uint64_t{certlen} + kNztsHeadWords + kNztsWord + (with_length ? kNztsWord : 0);
  if (head > UINT32_MAX) return NZERROR_TK_CANNOT_GROW;
  st = nztbbSizeBlock(ctx, static_cast<uint32_t>(head), block);
  if (st == NZERROR_OK) st = nzts_append32(ctx, block, 1);
  if (st == NZERROR_OK) st = nzts_append32(ctx, block, 1);
  if (st == NZERROR_OK) st = nzts_append32(ctx, block, certlen);
  if (st == NZERROR_OK) st = nzts_append(ctx, block, cert, certlen);
  // The reserved word: zeros, so that no bytes of the block's earlier
  // content leave with the message.
  if (st == NZERROR_OK) st = nzts_append32(ctx, block, 0);
  if (st != NZERROR_OK) return st;
  if (*slot->holder_nztpsrec == nullptr) {
    nztykeydesc kd{};
    kd.type_nztykeydesc = NZTY_KEY_RSA_PRIVATE;
    kd.enclen_nztykeydesc = priv->keylen_nzttPersonaPrivate;
    kd.enc_nztykeydesc = priv->key_nzttPersonaPrivate;
    st = nzty2kd_keydecode(ctx, &kd, key);
    if (st != NZERROR_OK) return st;
    nztyalgdesc ad{};
    ad.alg_nztyalgdesc = NZTY_ALG_RSA;
    ad.key_nztyalgdesc = *key;
    st = nzty2ss_signstart(ctx, &ad, slot->holder_nztpsrec);
    if (st != NZERROR_OK) return st;
  }
  if (with_length) {
    uint32_t size = 0;
    st = nzty2sb_signbytes(ctx, *slot->holder_nztpsrec, &size);
    if (st == NZERROR_OK) st = nzts_append32(ctx, block, size);
    if (st != NZERROR_OK) return st;
  }
  slot->started_nztpsrec = 1;
  return NZERROR_OK;
}

// nztSign and nztsd_SignDetached: the head on a first piece, the piece fed
// to the signature (and copied for an attached one), the signature on the
// last.
nzerror nzts_sign(nzctx *ctx, nzttPersona *persona, uint32_t function, nzttces state,
                  uint32_t inlen, const uint8_t *in, nzttBufferBlock *block) {
  nztpsrec *slot = nullptr;
  nzerror st = nzts_slot(ctx, persona, function, &slot);
  if (st != NZERROR_OK) return st;
  if (block == nullptr || (in == nullptr && inlen != 0)) return NZERROR_INVALID_INPUT;
  const bool attached = function == NZTTCEF_SIGNATURE;
  nztykey *key = nullptr;
  if (slot->started_nztpsrec == 0 || slot->holder_nztpsrec == nullptr)
    st = nzts_sign_head(ctx, persona, slot, attached, block, &key);
  if (st == NZERROR_OK && attached) st = nzts_append(ctx, block, in, inlen);
  if (st == NZERROR_OK) st = nzty2sn_sign(ctx, *slot->holder_nztpsrec, inlen, in);
  if (st == NZERROR_OK) {
    if (nzts_finishes(state)) {
      slot->started_nztpsrec = 0;
      st = nzty2sf_signfinish(ctx, slot->holder_nztpsrec, block);
    } else {
      st = NZERROR_TK_CE_STATE;
    }
  }
  if (key != nullptr) (void)nzty2kk_keydestroy(ctx, &key);
  return st;
}

// The head of a message or detached signature: the signer's certificate
// context, and the bytes the head takes (the certificate, the words around
// it and, when asked for, the signature length read into *siglen).
nzerror nzts_read_head(nzctx *ctx, uint32_t len, const uint8_t *in, bool with_length,
                       nzcertctx **cert, uint32_t *headlen, uint32_t *siglen) {
  if (in == nullptr || len < kNztsHeadWords) return NZERROR_TK_BAD_HEADER_LENGTH;
  const uint32_t certlen = nzts_get32(in + 8);
  const uint64_t head =
      uint64_t{kNztsHeadWords} + certlen + kNztsWord + (with_length ? kNztsWord : 0);
  if (head > len) return NZERROR_TK_BAD_HEADER_LENGTH;
  nzerror st = nzdcccx_create_certctx(ctx, cert);
  if (st == NZERROR_OK) st = nzddrdc_DER_to_cert(ctx, in + kNztsHeadWords, certlen, *cert);
  if (st != NZERROR_OK) return st;
  *headlen = static_cast<uint32_t>(head);
  *siglen = with_length ? nzts_get32(in + head - kNztsWord) : 0;
  if (*siglen > len - *headlen) return NZERROR_TK_BAD_HEADER_LENGTH;
  return NZERROR_OK;
}

// Starts a verification in the slot's holder under the certificate's
// public key; *pub and *key are the caller's to release.
nzerror nzts_verify_start(nzctx *ctx, nzcertctx *cert, nztpsrec *slot, nzpubkey *pub,
                          nztykey **key) {
  nzerror st = nzddrgu_getukey(ctx, cert, pub);
  if (st != NZERROR_OK) return st;
  nztykeydesc kd{};
  kd.type_nztykeydesc = NZTY_KEY_RSA_PUBLIC;
  kd.enclen_nztykeydesc = pub->derlen_nzpubkey;
  kd.enc_nztykeydesc = pub->der_nzpubkey;
  st = nzty2kd_keydecode(ctx, &kd, key);
  if (st != NZERROR_OK) return st;
  nztyalgdesc ad{};
  ad.alg_nztyalgdesc = NZTY_ALG_RSA;
  ad.key_nztyalgdesc = *key;
  return nzty2vs_verifystart(ctx, &ad, slot->holder_nztpsrec);
}

// What one verification call holds for its length.
struct nzts_verify_work {
  nzcertctx *cert;
  nzpubkey pub;
  nztykey *key;
  nzttIdentity *signer;
};

void nzts_verify_release(nzctx *ctx, nzts_verify_work *w) {
  (void)nzdcfcx_free_cert_ctx(ctx, &w->cert);
  if (w->pub.der_nzpubkey != nullptr) nzumfree(ctx, reinterpret_cast<void **>(&w->pub.der_nzpubkey));
  if (w->key != nullptr) (void)nzty2kk_keydestroy(ctx, &w->key);
  if (w->signer != nullptr) (void)nztiAbortIdentity(ctx, &w->signer);
}

// Hands the signer identity to the caller, or releases it when the caller
// asked for none.
void nzts_hand_out(nzts_verify_work *w, nzttIdentity **out) {
  if (out == nullptr) return;
  *out = w->signer;
  w->signer = nullptr;
}

// The head of a first piece: the signer identity and, when the slot holds
// no verification yet, its start.
nzerror nzts_verify_head(nzctx *ctx, nztpsrec *slot, uint32_t len, const uint8_t *in,
                         bool with_length, nzts_verify_work *w, uint32_t *headlen,
                         uint32_t *siglen) {
  nzerror st = nzts_read_head(ctx, len, in, with_length, &w->cert, headlen, siglen);
  if (st == NZERROR_OK) st = nztifc(ctx, w->cert, &w->signer);
  if (st == NZERROR_OK && *slot->holder_nztpsrec == nullptr)
    st = nzts_verify_start(ctx, w->cert, slot, &w->pub, &w->key);
  if (st == NZERROR_OK) slot->started_nztpsrec = 1;
  return st;
}

// The end of a verification piece: on END or RESET the signature is checked
// and the signer validated; any other state leaves the operation open.
nzerror nzts_verify_end(nzctx *ctx, nzttPersona *persona, nztpsrec *slot, nzttces state,
                        uint32_t siglen, const uint8_t *sig, nzttIdentity *signer,
                        uint32_t *verified, uint32_t *validated) {
  if (!nzts_finishes(state)) return NZERROR_TK_CE_STATE;
  slot->started_nztpsrec = 0;
  const nzerror st = nzty2vf_verifyfinish(ctx, slot->holder_nztpsrec, siglen, sig);
  if (st != NZERROR_OK) return st;
  *verified = 1;
  // A later piece carries no head, so it names no signer to validate.
  return signer != nullptr ? nztValidate(ctx, persona, signer, validated) : NZERROR_INVALID_INPUT;
}

}  // namespace

extern "C" {

nzerror nztValidate(nzctx *ctx, nzttPersona *, nzttIdentity *identity, uint32_t *validated) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (validated == nullptr) return NZERROR_INVALID_INPUT;
  *validated = 0;
  if (identity == nullptr || identity->private_nzttIdentity == nullptr ||
      identity->private_nzttIdentity->cert_nzttIdentityPrivate == nullptr)
    return NZERROR_INVALID_INPUT;
  nzuserinfo *who = nullptr;
  nzerror st = nzduui1_create_ui(ctx, &who);
  if (st == NZERROR_OK)
    st = nzstr_alloc(ctx, &who->name_nzuserinfo,
                     reinterpret_cast<const char *>(identity->comment_nzttIdentity),
                     identity->commentlen_nzttIdentity);
  nzcertctx *stored = nullptr;
  if (st == NZERROR_OK) st = nzdcgc_get_cert(ctx, who, nullptr, &stored, nullptr);
  if (st == NZERROR_OK && stored != nullptr) {
    // The stored certificate must be the signer's own, byte for byte.
    auto *area = static_cast<uint8_t *>(nzumalloc(ctx, NZDC_COPY_AREA, &st));
    uint32_t len = 0;
    if (area != nullptr &&
        nzdcgb_get_ber(ctx, stored, area, NZDC_COPY_AREA, &len) == NZERROR_OK &&
        len == identity->private_nzttIdentity->certlen_nzttIdentityPrivate &&
        memcmp(area, identity->private_nzttIdentity->cert_nzttIdentityPrivate, len) == 0)
      *validated = 1;
    if (area != nullptr) nzumfree(ctx, reinterpret_cast<void **>(&area));
  }
  (void)nzdcfcx_free_cert_ctx(ctx, &stored);
  (void)nzduui2_destroy_ui(ctx, &who);
  return st;
}

nzerror nztSign(nzctx *ctx, nzttPersona *persona, nzttces state, uint32_t inlen,
                const uint8_t *in, nzttBufferBlock *block) {
  return nzts_sign(ctx, persona, NZTTCEF_SIGNATURE, state, inlen, in, block);
}

nzerror nztsd_SignDetached(nzctx *ctx, nzttPersona *persona, nzttces state, uint32_t inlen,
                           const uint8_t *in, nzttBufferBlock *block) {
  return nzts_sign(ctx, persona, NZTTCEF_DETACHEDSIGNATURE, state, inlen, in, block);
}

nzerror nztVerify(nzctx *ctx, nzttPersona *persona, nzttces state, uint32_t inlen,
                  const uint8_t *in, nzttBufferBlock *content, uint32_t *verified,
                  uint32_t *validated, nzttIdentity **signer) {
  if (verified != nullptr) *verified = 0;
  if (validated != nullptr) *validated = 0;
  if (signer != nullptr) *signer = nullptr;
  nztpsrec *slot = nullptr;
  nzerror st = nzts_slot(ctx, persona, NZTTCEF_SIGNATURE, &slot);
  if (st != NZERROR_OK) return st;
  if (content == nullptr || verified == nullptr || validated == nullptr ||
      (in == nullptr && inlen != 0))
    return NZERROR_INVALID_INPUT;
  nzts_verify_work w{};
  uint32_t head = 0, siglen = 0;
  if (slot->started_nztpsrec == 0)
    st = nzts_verify_head(ctx, slot, inlen, in, true, &w, &head, &siglen);
  // The identity goes to the caller before the content is read, so that a
  // failed check still names the signer.
  nzttIdentity *who = w.signer;
  nzts_hand_out(&w, signer);
  const uint32_t n = inlen - head - siglen;
  if (st == NZERROR_OK) st = nzty2vv_verify(ctx, *slot->holder_nztpsrec, n, in + head);
  if (st == NZERROR_OK) st = nzts_append(ctx, content, in + head, n);
  if (st == NZERROR_OK)
    st = nzts_verify_end(ctx, persona, slot, state, siglen, in + head + n, who, verified,
                         validated);
  nzts_verify_release(ctx, &w);
  return st;
}

nzerror nztved_VerifyDetached(nzctx *ctx, nzttPersona *persona, nzttces state,
                              uint32_t contentlen, const uint8_t *content, uint32_t siglen,
                              const uint8_t *sig, uint32_t *verified, uint32_t *validated,
                              nzttIdentity **signer) {
  if (verified != nullptr) *verified = 0;
  if (validated != nullptr) *validated = 0;
  if (signer != nullptr) *signer = nullptr;
  nztpsrec *slot = nullptr;
  nzerror st = nzts_slot(ctx, persona, NZTTCEF_DETACHEDSIGNATURE, &slot);
  if (st != NZERROR_OK) return st;
  if (verified == nullptr || validated == nullptr || (content == nullptr && contentlen != 0) ||
      (sig == nullptr && siglen != 0))
    return NZERROR_INVALID_INPUT;
  nzts_verify_work w{};
  uint32_t head = 0, unused = 0;
  if (slot->started_nztpsrec == 0)
    st = nzts_verify_head(ctx, slot, siglen, sig, false, &w, &head, &unused);
  nzttIdentity *who = w.signer;
  nzts_hand_out(&w, signer);
  if (st == NZERROR_OK) st = nzty2vv_verify(ctx, *slot->holder_nztpsrec, contentlen, content);
  if (st == NZERROR_OK)
    st = nzts_verify_end(ctx, persona, slot, state, siglen - head,
                         sig != nullptr ? sig + head : nullptr, who, verified, validated);
  nzts_verify_release(ctx, &w);
  return st;
}

nzerror nztHash(nzctx *ctx, nzttPersona *persona, nzttces state, uint32_t inlen,
                const uint8_t *in, nzttBufferBlock *digest) {
  nztpsrec *slot = nullptr;
  nzerror st = nzts_slot(ctx, persona, NZTTCEF_HASH, &slot);
  if (st != NZERROR_OK) return st;
  if (digest == nullptr || (in == nullptr && inlen != 0)) return NZERROR_INVALID_INPUT;
  if (*slot->holder_nztpsrec == nullptr) {
    nztyalgdesc ad{};
    ad.alg_nztyalgdesc = NZTY_ALG_MD5;
    st = nzty2hs_digeststart(ctx, &ad, slot->holder_nztpsrec);
    if (st != NZERROR_OK) return st;
  }
  slot->started_nztpsrec = 1;
  st = nzty2hd_digest(ctx, *slot->holder_nztpsrec, inlen, in);
  if (st != NZERROR_OK) return st;
  if (!nzts_finishes(state)) return NZERROR_TK_CE_STATE;
  slot->started_nztpsrec = 0;
  return nzty2hf_digestfinish(ctx, slot->holder_nztpsrec, digest);
}

nzerror nztSeedRandom(nzctx *ctx, nzttPersona *, uint32_t len, const uint8_t *seed) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (seed == nullptr && len != 0) return NZERROR_INVALID_INPUT;
  return nzty3sr_seedrandom(ctx, len, seed);
}

nzerror nztrb_RandomBytes(nzctx *ctx, nzttPersona *, uint32_t count, nzttBufferBlock *block) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (block == nullptr) return NZERROR_INVALID_INPUT;
  return nzty3gr_genrandom(ctx, nullptr, count, block);
}

nzerror nztrn_RandomNumber(nzctx *ctx, nzttPersona *, uint32_t *number) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (number == nullptr) return NZERROR_INVALID_INPUT;
  nzttBufferBlock block{};
  nzerror st = nzty3gr_genrandom(ctx, nullptr, sizeof *number, &block);
  if (st == NZERROR_OK && block.usedlen_nzttBufferBlock == sizeof *number)
    memcpy(number, block.buffer_nzttBufferBlock, sizeof *number);
  else if (st == NZERROR_OK)
    st = NZERROR_TK_CE_ALGAPPLY;
  (void)nztbbPurgeBlock(ctx, &block);
  return st;
}

}  // extern "C"
