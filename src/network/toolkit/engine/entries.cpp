// The engine's public entries, each forwarding to the shared
// implementation, and the one-shot calls.
#include "network/toolkit/engine/engine.h"
#include "network/toolkit/kit/kit.h"

namespace {

// Start, apply, finish and end in one call; the state ends also on
// failure. Signatures and digests are fed without a block and write only
// at the finish.
nzerror nzty_oneshot(nzctx *ctx, const nztyalgdesc *desc, uint32_t op, uint32_t n,
                     const uint8_t *data, nzttBufferBlock *block, uint32_t siglen,
                     const uint8_t *sig) {
  // Given a block, the shared apply step sizes it for any operation. Passing null for these two
  // leaves the caller's block untouched until the finish, which does its own sizing.
  const bool feed_only = op == NZTY_OP_SIGN || op == NZTY_OP_DIGEST;
  nztystate *s = nullptr;
  // A failed start leaves s null, so the ending call below then has nothing to release.
  nzerror st = nzty1as_algstart(ctx, desc, op, &s);
  if (st == NZERROR_OK) st = nzty1aa_algapply(ctx, s, n, data, feed_only ? nullptr : block);
  // The finish ends the state whatever its own result is, so this path returns at once and must
  // not end it again.
  if (st == NZERROR_OK) return nzty1af_algfinish(ctx, &s, block, siglen, sig);
  // Reached only when the start or the apply failed. The status of ending is dropped so that the
  // caller sees the first error.
  nzty1at_algterm(ctx, &s);
  return st;
}

}  // namespace

extern "C" {

// The description must carry a key, since encryption cannot be initialised without one. The state
// holds its own reference to that key until it ends.
nzerror nzty2cg_cryptoencstart(nzctx *ctx, const nztyalgdesc *desc, nztystate **out) {
  return nzty1as_algstart(ctx, desc, NZTY_OP_ENCRYPT, out);
}
// The answer depends on the algorithm: the modulus length for RSA, n itself for RC4, and n + 8 for
// the password-based cipher.
nzerror nzty2cb_cryptoencbytes(nzctx *ctx, nztystate *state, uint32_t n, uint32_t *size) {
  return nzty1ab_algbytes(ctx, state, n, size);
}
// Sizes the block ahead of time for n bytes of input. The apply call does the same sizing itself,
// so this step is optional.
nzerror nzty2cx_cryptoencexpand(nzctx *ctx, nztystate *state, uint32_t n, nzttBufferBlock *block) {
  return nzty1ax_algexpand(ctx, state, n, block);
}
// Output goes after the bytes already used in the block, so successive calls append. With a null
// block the output lands in a temporary block and is discarded.
nzerror nzty2ce_cryptoencrypt(nzctx *ctx, nztystate *state, uint32_t n, const uint8_t *data,
                              nzttBufferBlock *block) {
  return nzty1aa_algapply(ctx, state, n, data, block);
}
// Writes the closing output but keeps the state allocated, unlike the finish. The zero length and
// null pointer fill the signature arguments, which only verification reads.
nzerror nzty2ch_cryptoencreset(nzctx *ctx, nztystate *state, nzttBufferBlock *block) {
  return nzty1ar_algreset(ctx, state, block, 0, nullptr);
}
// Takes the address of the state pointer because the state is ended here, even when the closing
// output fails.
nzerror nzty2ci_cryptoencfinish(nzctx *ctx, nztystate **state, nzttBufferBlock *block) {
  return nzty1af_algfinish(ctx, state, block, 0, nullptr);
}
nzerror nzty2cj_cryptodecstart(nzctx *ctx, const nztyalgdesc *desc, nztystate **out) {
  return nzty1as_algstart(ctx, desc, NZTY_OP_DECRYPT, out);
}
// Reports n, the room that the apply step reserves for decrypting n bytes.
nzerror nzty2cc_cryptodecbytes(nzctx *ctx, nztystate *state, uint32_t n, uint32_t *size) {
  return nzty1ab_algbytes(ctx, state, n, size);
}
nzerror nzty2cy_cryptodecexpand(nzctx *ctx, nztystate *state, uint32_t n, nzttBufferBlock *block) {
  return nzty1ax_algexpand(ctx, state, n, block);
}
nzerror nzty2cd_cryptodecrypt(nzctx *ctx, nztystate *state, uint32_t n, const uint8_t *data,
                              nzttBufferBlock *block) {
  return nzty1aa_algapply(ctx, state, n, data, block);
}
nzerror nzty2ck_cryptodecreset(nzctx *ctx, nztystate *state, nzttBufferBlock *block) {
  return nzty1ar_algreset(ctx, state, block, 0, nullptr);
}
// The final step does not enlarge the block for decryption. It writes into the room the block
// still has.
nzerror nzty2cl_cryptodecfinish(nzctx *ctx, nztystate **state, nzttBufferBlock *block) {
  return nzty1af_algfinish(ctx, state, block, 0, nullptr);
}
nzerror nzty2ss_signstart(nzctx *ctx, const nztyalgdesc *desc, nztystate **out) {
  return nzty1as_algstart(ctx, desc, NZTY_OP_SIGN, out);
}
// Takes no data length: an RSA signature covers a fixed-length digest, so its size is the modulus
// length however much data is fed.
nzerror nzty2sb_signbytes(nzctx *ctx, nztystate *state, uint32_t *size) {
  return nzty1ab_algbytes(ctx, state, 0, size);
}
nzerror nzty2sx_signexpand(nzctx *ctx, nztystate *state, nzttBufferBlock *block) {
  return nzty1ax_algexpand(ctx, state, 0, block);
}
// Only feeds the data. The signature appears at the reset or finish, so there is no block to pass.
nzerror nzty2sn_sign(nzctx *ctx, nztystate *state, uint32_t n, const uint8_t *data) {
  return nzty1aa_algapply(ctx, state, n, data, nullptr);
}
nzerror nzty2sr_signreset(nzctx *ctx, nztystate *state, nzttBufferBlock *block) {
  return nzty1ar_algreset(ctx, state, block, 0, nullptr);
}
nzerror nzty2sf_signfinish(nzctx *ctx, nztystate **state, nzttBufferBlock *block) {
  return nzty1af_algfinish(ctx, state, block, 0, nullptr);
}
nzerror nzty2vs_verifystart(nzctx *ctx, const nztyalgdesc *desc, nztystate **out) {
  return nzty1as_algstart(ctx, desc, NZTY_OP_VERIFY, out);
}
nzerror nzty2vv_verify(nzctx *ctx, nztystate *state, uint32_t n, const uint8_t *data) {
  return nzty1aa_algapply(ctx, state, n, data, nullptr);
}
// The signature is needed only here, after all the data has been fed. A mismatch comes back as the
// same status as any other failed final step.
nzerror nzty2vr_verifyreset(nzctx *ctx, nztystate *state, uint32_t siglen, const uint8_t *sig) {
  return nzty1ar_algreset(ctx, state, nullptr, siglen, sig);
}
// Ends the state whether or not the signature matches, so another attempt needs a new start.
nzerror nzty2vf_verifyfinish(nzctx *ctx, nztystate **state, uint32_t siglen, const uint8_t *sig) {
  return nzty1af_algfinish(ctx, state, nullptr, siglen, sig);
}
// Digests need no key, so the description may leave it null.
nzerror nzty2hs_digeststart(nzctx *ctx, const nztyalgdesc *desc, nztystate **out) {
  return nzty1as_algstart(ctx, desc, NZTY_OP_DIGEST, out);
}
nzerror nzty2hd_digest(nzctx *ctx, nztystate *state, uint32_t n, const uint8_t *data) {
  return nzty1aa_algapply(ctx, state, n, data, nullptr);
}
nzerror nzty2hf_digestfinish(nzctx *ctx, nztystate **state, nzttBufferBlock *block) {
  return nzty1af_algfinish(ctx, state, block, 0, nullptr);
}
nzerror nzty2hr_digestreset(nzctx *ctx, nztystate *state, nzttBufferBlock *block) {
  return nzty1ar_algreset(ctx, state, block, 0, nullptr);
}
// Abandons an operation of any kind without producing its final output. A null pointer or an
// already empty state counts as success.
nzerror nzty2at_algterm(nzctx *ctx, nztystate **state) { return nzty1at_algterm(ctx, state); }
nzerror nzty2ki_keyfromdesc(nzctx *ctx, const nztykeydesc *desc, nztykey **out, nztykey **second) {
  return nzty1ki_keyfromdesc(ctx, desc, out, second);
}
nzerror nzty2kd_keydecode(nzctx *ctx, const nztykeydesc *desc, nztykey **out) {
  return nzty1kd_keydecode(ctx, desc, out);
}
nzerror nzty2ke_keyencode(nzctx *ctx, const nztykey *key, nztykeydesc *desc) {
  return nzty1ke_keyencode(ctx, key, desc);
}
// Gives up one reference. The record itself goes only when no other copy holds it.
nzerror nzty2kk_keydestroy(nzctx *ctx, nztykey **key) { return nzty1kk_keydestroy(ctx, key); }

// Both the apply and the finish append to the same block, so the caller gets one continuous
// output.
nzerror nzty3ec_encrypt(nzctx *ctx, const nztyalgdesc *desc, uint32_t n, const uint8_t *data,
                        nzttBufferBlock *block) {
  return nzty_oneshot(ctx, desc, NZTY_OP_ENCRYPT, n, data, block, 0, nullptr);
}
nzerror nzty3dc_decrypt(nzctx *ctx, const nztyalgdesc *desc, uint32_t n, const uint8_t *data,
                        nzttBufferBlock *block) {
  return nzty_oneshot(ctx, desc, NZTY_OP_DECRYPT, n, data, block, 0, nullptr);
}
nzerror nzty3si_sign(nzctx *ctx, const nztyalgdesc *desc, uint32_t n, const uint8_t *data,
                     nzttBufferBlock *block) {
  return nzty_oneshot(ctx, desc, NZTY_OP_SIGN, n, data, block, 0, nullptr);
}
// Success means that the signature matched. No block is passed because verification writes
// nothing.
nzerror nzty3ve_verify(nzctx *ctx, const nztyalgdesc *desc, uint32_t n, const uint8_t *data,
                       uint32_t siglen, const uint8_t *sig) {
  return nzty_oneshot(ctx, desc, NZTY_OP_VERIFY, n, data, nullptr, siglen, sig);
}
nzerror nzty3di_digest(nzctx *ctx, const nztyalgdesc *desc, uint32_t n, const uint8_t *data,
                       nzttBufferBlock *block) {
  return nzty_oneshot(ctx, desc, NZTY_OP_DIGEST, n, data, block, 0, nullptr);
}
// The count travels as the data length with a null data pointer, which the apply step accepts for
// this operation alone.
nzerror nzty3gr_genrandom(nzctx *ctx, const nztyalgdesc *desc, uint32_t count,
                          nzttBufferBlock *block) {
  // The zeroed fallback has no key, so none is referenced. It can live on the stack because the
  // state copies what it needs from the description and ends before this call returns.
  nztyalgdesc random = {};
  random.alg_nztyalgdesc = NZTY_ALG_RANDOM;
  return nzty_oneshot(ctx, desc != nullptr ? desc : &random, NZTY_OP_RANDOM, count, nullptr, block,
                      0, nullptr);
}

nzerror nzty1sr_seedrandom(nzctx *ctx, uint32_t len, const uint8_t *bytes) {
  // The context holds a cell that points to the generator, so both levels are tested. The
  // generator exists only between nztysi0_init and nztyst0_term.
  nzkrand *gen = ctx != nullptr && ctx->rand_nzctx != nullptr ? *ctx->rand_nzctx : nullptr;
  if (gen == nullptr || nzk_rand_seed(gen, bytes, len) != NZK_OK) return NZERROR_TK_SEED_RANDOM;
  return NZERROR_OK;
}
nzerror nzty3sr_seedrandom(nzctx *ctx, uint32_t len, const uint8_t *bytes) {
  return nzty1sr_seedrandom(ctx, len, bytes);
}

}  // extern "C"
