// Checksum and encryption of a record stream's transport writes, for a
// service that uses the network security services once they are active.
// Each transport write is protected whole, descriptor and length words
// included: the checksum is appended, then data and checksum are encrypted
// in place with the driver's padding and one byte holding the padding
// length is appended. A read is checked and decrypted the reverse way.
//
// The output limit leaves room for the expansion; a write that would not
// fit in the buffer's real end is refused rather than written past it, and
// every length taken from a received write is checked against its size.
#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/stream/stream_internal.h"
#include "network/security/common/security_records.h"
#include "network/security/crypto/crypto.h"

namespace {

// The security context of the stream's service, when its services are in
// use on this connection.
nactx *active_security(const ncrsctx *s) {
  const ncroscx *scx = s->sct;
  if (scx == nullptr || (scx->flg & NCROS_SECURITY) == 0 || scx->na == nullptr) return nullptr;
  return scx->na->inuse_nactx != 0 ? scx->na : nullptr;
}

naecctx *checksum_of(nactx *na) {
  auto *cx = static_cast<naecctx *>(na->cksum_nactx);
  return cx != nullptr && cx->active_naescx != 0 ? cx : nullptr;
}

naeectx *encryption_of(nactx *na) {
  auto *cx = static_cast<naeectx *>(na->encr_nactx);
  return cx != nullptr && cx->active_naescx != 0 ? cx : nullptr;
}

}  // namespace

uint32_t ncrsr_protect(ncrsctx *s, uint32_t *len) {
  nactx *na = active_security(s);
  if (na == nullptr) return 0;
  ncrsrst *st = ncrsr_state(s);
  const size_t room = static_cast<size_t>(st->oend - st->obuf);
  uint32_t n = *len;
  if (naecctx *ck = checksum_of(na)) {
    if (static_cast<size_t>(n) + ck->cklen_naescx > room) return NCRS_E_WRITE;
    uint32_t sumlen = 0;
    naeucae_compute_checksum(ck, st->obuf, n, st->obuf + n, &sumlen, nullptr);
    n += sumlen;
  }
  if (naeectx *en = encryption_of(na)) {
    const uint32_t pad = naeueai_delt(en, n) & 0xFFu;
    if (static_cast<size_t>(n) + pad + 1 > room) return NCRS_E_WRITE;
    uint32_t out = 0;
    naeueac_encrypt(en, st->obuf, n, st->obuf, &out, nullptr);
    if (out < n || out > n + pad) return NCRS_E_WRITE;
    st->obuf[out] = static_cast<uint8_t>(out - n);
    n = out + 1;
  }
  *len = n;
  return 0;
}

uint32_t ncrsr_unprotect(ncrsctx *s, uint8_t *buf, uint32_t *len) {
  nactx *na = active_security(s);
  if (na == nullptr) return 0;
  uint32_t n = *len;
  if (naeectx *en = encryption_of(na)) {
    if (n == 0) return NCRS_E_DECRYPT;
    const uint32_t pad = buf[n - 1];
    --n;
    uint32_t out = 0;
    if (naeuead_decrypt(en, buf, n, buf, &out, nullptr) != 0 || pad > n) return NCRS_E_DECRYPT;
    n -= pad;
  }
  if (naecctx *ck = checksum_of(na)) {
    const uint32_t sumlen = ck->cklen_naescx;
    if (n < sumlen) return NCRS_E_CHECKSUM;
    n -= sumlen;
    if (naeucaf_check_checksum(ck, buf, n, buf + n, nullptr, nullptr) != 0) return NCRS_E_CHECKSUM;
  }
  *len = n;
  return 0;
}
