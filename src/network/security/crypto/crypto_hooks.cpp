// The packet hooks of the session layer: protect each outgoing data packet
// in place and undo it on each incoming one, with the checksum behind the
// data, encryption over both, and a flag byte at the end for a peer whose
// checksum service is of release 2 or later. They allocate nothing; a
// re-key asked for by control request 3 happens with the next packet.
#include <string.h>

#include "network/security/crypto/crypto_internal.h"

namespace {

naescx *active(void *p) {
  auto *cx = static_cast<naescx *>(p);
  return cx != nullptr && cx->active_naescx ? cx : nullptr;
}

// Whether the peer's checksum service carries the flag byte (release 2 or
// later in the most significant byte).
bool flagged(const nactx *ctx) {
  const auto *ck = static_cast<const naescx *>(ctx->cksum_nactx);
  return ck != nullptr && (ck->peer_naescx >> 24) > 1;
}

bool folded(const nactx *ctx) {
  const auto *sh = static_cast<const naeshared *>(ctx->crypto_nactx);
  return sh != nullptr && sh->fold_naeshared == NAE_FOLDED;
}

bool key_stored(const nactx *ctx) { return ctx->key_nactx != nullptr && ctx->key_len_nactx > 0; }

void rekey_if_pending(const naekind *k, naescx *cx) {
  if (!cx->rekey_naescx) return;
  naedrekey(k, cx);
  cx->rekey_naescx = 0;
}

}  // namespace

extern "C" {

void naeeaac(nactx *ctx, uint8_t *buf, uint32_t len, uint32_t *count) {
  if (ctx == nullptr || !ctx->inuse_nactx) return;
  naescx *enc = active(ctx->encr_nactx);
  naescx *ck = active(ctx->cksum_nactx);
  if (ctx->role_nactx != 1 && flagged(ctx) && !folded(ctx) && key_stored(ctx)) naeakfi(ctx);
  if (enc != nullptr) rekey_if_pending(&naekenc, enc);
  if (ck != nullptr) {
    rekey_if_pending(&naekck, ck);
    naecta[ck->index_naescx].compute(ck, buf, buf + len, len);
    len += ck->cklen_naescx;
    *count += ck->cklen_naescx;
  }
  if (enc != nullptr) {
    uint32_t added = 0;
    naeeta[enc->index_naescx].encrypt(enc, buf, &added, len);
    len += added;
    *count += added;
  }
  if (flagged(ctx)) {
    buf[len] = folded(ctx) ? 1 : 0;
    *count += 1;
  }
}

int32_t naedacc(nactx *ctx, uint8_t *buf, uint32_t len, uint32_t *count) {
  if (ctx == nullptr || !ctx->inuse_nactx) return 0;
  naescx *enc = active(ctx->encr_nactx);
  naescx *ck = active(ctx->cksum_nactx);
  const bool flag = flagged(ctx);
  // A packet too short for its flag byte and checksum is refused before a
  // byte of it is read.
  const uint64_t trailer = (flag ? 1u : 0u) + (ck != nullptr ? uint64_t{ck->cklen_naescx} : 0u);
  if (len < trailer) return NAE_CHECKSUM_MISMATCH;
  if (flag) {
    const uint8_t f = buf[--len];
    *count -= 1;
    if (ctx->role_nactx == 1 && f == 1 && !folded(ctx) && key_stored(ctx)) naeakfi(ctx);
  }
  int32_t result = 0;
  if (enc != nullptr) {
    rekey_if_pending(&naekenc, enc);
    uint32_t removed = 0;
    result = naeeta[enc->index_naescx].decrypt(enc, buf, &removed, len);
    if (removed > len) return NAE_CHECKSUM_MISMATCH;
    len -= removed;
    *count -= removed;
  }
  if (ck != nullptr) {
    rekey_if_pending(&naekck, ck);
    if (len < ck->cklen_naescx) return NAE_CHECKSUM_MISMATCH;
    len -= ck->cklen_naescx;
    *count -= ck->cklen_naescx;
    if (naecta[ck->index_naescx].verify(ck, buf, buf + len, len) != 0)
      return NAE_CHECKSUM_MISMATCH;
  }
  return result;
}

uint32_t naedelt(nactx *ctx) {
  if (ctx == nullptr || !ctx->inuse_nactx) return 0;
  uint32_t grow = 1;
  if (naescx *ck = active(ctx->cksum_nactx)) grow += ck->cklen_naescx;
  if (naescx *enc = active(ctx->encr_nactx)) grow += naeeta[enc->index_naescx].expansion();
  return grow;
}

uint32_t naemdel(void) { return 1; }

void naeakfi(nactx *ctx) {
  if (ctx == nullptr || !key_stored(ctx) || ctx->key_nactx[0] == 0) return;
  auto *sh = static_cast<naeshared *>(ctx->crypto_nactx);
  if (sh == nullptr || sh->key_naeshared == nullptr) return;
  // Only the bytes of the key that was stored: a short key sits in the
  // context's 4-byte inline buffer.
  const uint32_t n = ctx->key_len_nactx < NAE_KEY_LEN ? ctx->key_len_nactx : NAE_KEY_LEN;
  for (uint32_t i = 0; i < n; i++) sh->key_naeshared[i] ^= ctx->key_nactx[i];
  sh->fold_naeshared = NAE_FOLDED;
  if (naescx *ck = active(ctx->cksum_nactx)) naedsetkey(&naekck, ck);
  if (naescx *enc = active(ctx->encr_nactx)) naedsetkey(&naekenc, enc);
  NAETRACE(ctx, NAE_FN_HOOK, 16, NAE_MSG_FOLDED, "session key folded in\n");
}

}  // extern "C"
