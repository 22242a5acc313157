// The key exchange the checksum service carries after its choice, when the
// shared record asks for one. This system has no exchange algorithm:
// generating the parameters, the public value and the shared key each fail
// with 2518, and so does every step that depends on them.
//
// Server, first call: the 16-bit value and the bit count, the two parameter
// values, its public value and the key material; second call: the client's
// public value. Client, after the choice: the parameters (each value must
// be (bit count + 7) / 8 bytes), its own public value sent back, then the
// server's public value and the key material.
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/security/crypto/crypto_internal.h"
#include "network/security/negotiation/negotiation.h"

namespace {

// A heap copy of a received value; null without memory.
uint8_t *copy_of(const uint8_t *p, uint32_t len) {
  auto *c = static_cast<uint8_t *>(slalloc(len == 0 ? 1 : len));
  if (c != nullptr && len > 0) memcpy(c, p, len);
  return c;
}

int32_t keep_keymat(naeshared *sh, const uint8_t *p, uint32_t len) {
  uint8_t *c = copy_of(p, len);
  if (c == nullptr) return NAE_KEY_EXCHANGE;
  naefree(sh->keymat_naeshared);
  sh->keymat_naeshared = c;
  sh->keymat_len_naeshared = static_cast<uint16_t>(len);
  return 0;
}

int32_t raw(nacomctx *nc, const uint8_t **p, uint16_t *len) {
  return nacomrp(nc, NA_SVC_CHECKSUM, NACOM_RAW, p, len) == 0 ? 0 : NAE_KEY_EXCHANGE;
}

int32_t send_raw(nacomctx *nc, const void *p, size_t len) {
  return nacomsd(nc, NA_SVC_CHECKSUM, 0, NACOM_RAW, p, len) == 0 ? 0 : NAE_KEY_EXCHANGE;
}

}  // namespace

extern "C" {

int32_t naedhp(naeshared *) { return NAE_KEY_EXCHANGE; }
int32_t naedhpk(naeshared *) { return NAE_KEY_EXCHANGE; }
int32_t naedhsk(naeshared *, const uint8_t *, uint32_t) { return NAE_KEY_EXCHANGE; }

}  // extern "C"

int32_t naekxserver(nactx *ctx, naecctx *cx, int second, uint32_t *done) {
  naeshared *sh = cx->shared_naescx;
  nacomctx *nc = ctx->nacom_nactx;
  if (!second) {
    // First call: parameters, public value and key material out.
    if (naedhp(sh) != 0 || sh->dh_naeshared == nullptr) return NAE_KEY_EXCHANGE;
    const naedhparm *dh = sh->dh_naeshared;
    const uint32_t n = (uint32_t{dh->bits_naedhparm} + 7) / 8;
    if (nacomsu(nc, NA_SVC_CHECKSUM, NACOM_UB2, dh->value_naedhparm) != 0 ||
        nacomsu(nc, NA_SVC_CHECKSUM, NACOM_UB2, dh->bits_naedhparm) != 0)
      return NAE_KEY_EXCHANGE;
    if (send_raw(nc, dh->first_naedhparm, n) != 0 || send_raw(nc, dh->second_naedhparm, n) != 0)
      return NAE_KEY_EXCHANGE;
    if (naedhpk(sh) != 0 || sh->pubval_naeshared == nullptr) return NAE_KEY_EXCHANGE;
    if (send_raw(nc, sh->pubval_naeshared, sh->pubval_len_naeshared) != 0 ||
        send_raw(nc, naekeymat, NAE_KEYMAT_LEN) != 0)
      return NAE_KEY_EXCHANGE;
    if (keep_keymat(sh, naekeymat, NAE_KEYMAT_LEN) != 0) return NAE_KEY_EXCHANGE;
    *done = 0;
    return 0;
  }
  // Second call: the client's public value.
  const uint8_t *peer = nullptr;
  uint16_t len = 0;
  if (raw(nc, &peer, &len) != 0) return NAE_KEY_EXCHANGE;
  *done = 1;
  return naedhsk(sh, peer, len) == 0 ? 0 : NAE_KEY_EXCHANGE;
}

int32_t naekxclient(nactx *ctx, naecctx *cx) {
  naeshared *sh = cx->shared_naescx;
  nacomctx *nc = ctx->nacom_nactx;
  uint16_t value = 0, bits = 0;
  if (nacomrp(nc, NA_SVC_CHECKSUM, NACOM_UB2, &value, nullptr) != 0 ||
      nacomrp(nc, NA_SVC_CHECKSUM, NACOM_UB2, &bits, nullptr) != 0)
    return NAE_KEY_EXCHANGE;
  const uint32_t n = (uint32_t{bits} + 7) / 8;
  const uint8_t *first = nullptr, *second = nullptr;
  uint16_t flen = 0, slen = 0;
  if (raw(nc, &first, &flen) != 0 || raw(nc, &second, &slen) != 0 || flen != n || slen != n)
    return NAE_KEY_EXCHANGE;
  if (sh->dh_naeshared == nullptr) {
    auto *dh = static_cast<naedhparm *>(slalloc(sizeof(naedhparm)));
    if (dh == nullptr) return NAE_KEY_EXCHANGE;
    memset(dh, 0, sizeof *dh);
    sh->dh_naeshared = dh;
  }
  naedhparm *dh = sh->dh_naeshared;
  dh->value_naedhparm = value;
  dh->bits_naedhparm = bits;
  naefree(dh->first_naedhparm);
  naefree(dh->second_naedhparm);
  dh->first_naedhparm = copy_of(first, n);
  dh->second_naedhparm = copy_of(second, n);
  if (dh->first_naedhparm == nullptr || dh->second_naedhparm == nullptr) return NAE_KEY_EXCHANGE;
  if (naedhpk(sh) != 0 || sh->pubval_naeshared == nullptr) return NAE_KEY_EXCHANGE;
  if (send_raw(nc, sh->pubval_naeshared, sh->pubval_len_naeshared) != 0) return NAE_KEY_EXCHANGE;
  const uint8_t *peer = nullptr, *keymat = nullptr;
  uint16_t plen = 0, klen = 0;
  if (raw(nc, &peer, &plen) != 0 || raw(nc, &keymat, &klen) != 0) return NAE_KEY_EXCHANGE;
  if (keep_keymat(sh, keymat, klen) != 0) return NAE_KEY_EXCHANGE;
  return naedhsk(sh, peer, plen) == 0 ? 0 : NAE_KEY_EXCHANGE;
}
