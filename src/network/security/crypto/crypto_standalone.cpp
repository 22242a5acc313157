// The standalone crypto operations of the remote-call layer: contexts of
// its own, created by an init and freed by a terminate, over the standalone
// encryption drivers and the checksum drivers. Every operation that takes a
// new key sets it before it works.
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/context/global_context.h"
#include "network/security/crypto/crypto_internal.h"

namespace {

// Allocates and stamps a context: 0 or 12634.
int32_t new_context(uint8_t id, uint8_t index, naescx **out) {
  auto *cx = static_cast<naescx *>(slalloc(sizeof(naescx)));
  if (cx == nullptr) return NAE_NO_MEMORY;
  // Zeroing leaves the work buffer and list pointers null, so free_context can take the context
  // even when the driver's init fails before allocating anything.
  memset(cx, 0, sizeof *cx);
  cx->eye_naescx = NAE_EYE;
  cx->release_naescx = NA_RELEASE;
  cx->algid_naescx = id;
  cx->index_naescx = index;
  *out = cx;
  return 0;
}

void free_context(naescx *cx) {
  // The work buffer belongs to the context and has to go first, because the memset below clears
  // the only pointer to it.
  naefree(cx->work_naescx);
  memset(cx, 0, sizeof *cx);
  naefree(cx);
}

// Traces a failed init through the network global context.
int32_t failed(const char *what, int32_t err) {
  // A standalone context has no nactx to trace through, so the global context is fetched for this
  // one trace and released again. The error comes back unchanged, which lets callers return this
  // call directly.
  nlstdgd *gd = nullptr;
  nlstdini(&gd);
  NAETRACEGD(gd, NAE_FN_USE, 1, NAE_MSG_FAILED, "%s: failed with error %d\n", what, err);
  nlstdtrm(&gd);
  return err;
}

// The index found in the name table also selects the row of the driver table, so the two tables
// must keep the same order.
const naeudrv *udrv(const naeectx *cx) { return &naeetau[cx->index_naescx]; }
const naecdrv *cdrv(const naecctx *cx) { return &naecta[cx->index_naescx]; }

}  // namespace

extern "C" {

int32_t naeucaa_checksum_init(uint8_t algid, naecctx **out) {
  *out = nullptr;
  uint8_t index = 0;
  if (naeindx(algid, &index, naectn, naectc) != 0)
    return failed("checksum init", NAE_NO_DRIVER_SERVER);
  naescx *cx = nullptr;
  if (int32_t err = new_context(algid, index, &cx)) return failed("checksum init", err);
  if (int32_t err = cdrv(cx)->init(cx)) {
    // A failed init gets no term call; only the context and any work buffer are freed, and *out
    // stays null.
    free_context(cx);
    return failed("checksum init", err);
  }
  // The length is kept in the context because naeucae_compute_checksum and naeucak_delt report it
  // from there.
  cx->cklen_naescx = cdrv(cx)->length();
  cx->active_naescx = 1;
  *out = cx;
  return 0;
}

int32_t naeueab_encryption_init(uint8_t algid, naeectx **out, const uint8_t *key) {
  *out = nullptr;
  // Two ids of the remote-call layer name the drivers of ids 2 and 3.
  const uint8_t lookup = algid == 7 ? 2 : algid == 9 ? 3 : algid;
  uint8_t index = 0;
  if (naeindx(lookup, &index, naeetnu, naeetcu) != 0)
    return failed("encryption init", NAE_NO_DRIVER_SERVER);
  naescx *cx = nullptr;
  // The context keeps the caller's id while the index comes from the mapped one: algid 7 finds the
  // row of id 2, yet 7 is stored and passed to the driver's init.
  if (int32_t err = new_context(algid, index, &cx)) return failed("encryption init", err);
  if (int32_t err = udrv(cx)->init(cx, algid)) {
    free_context(cx);
    return failed("encryption init", err);
  }
  udrv(cx)->setkey(cx, key);
  cx->active_naescx = 1;
  *out = cx;
  return 0;
}

int32_t naeueac_encrypt(naeectx *cx, const uint8_t *src, uint32_t len, uint8_t *dst,
                        uint32_t *outlen, const uint8_t *newkey) {
  if (newkey != nullptr) udrv(cx)->setkey(cx, newkey);
  // The driver works in place on dst, and memmove allows src and dst to overlap or be the same
  // buffer. dst needs room for the driver's additions too: 10 bytes with 6 added give an outlen of
  // 16.
  if (len > 0) memmove(dst, src, len);
  uint32_t added = 0;
  udrv(cx)->encrypt(cx, dst, &added, len);
  *outlen = len + added;
  return 0;
}

int32_t naeuead_decrypt(naeectx *cx, const uint8_t *src, uint32_t len, uint8_t *dst,
                        uint32_t *outlen, const uint8_t *newkey) {
  if (newkey != nullptr) udrv(cx)->setkey(cx, newkey);
  if (len > 0) memmove(dst, src, len);
  *outlen = len;
  // Decryption also runs in place, and the driver's result is the return value. outlen is already
  // set to len, on failure as well.
  return udrv(cx)->decrypt(cx, dst, len);
}

int32_t naeueaj_encrypt_chksum(naeectx *cx, void *a, void *b, void *c, const uint8_t *newkey) {
  if (newkey != nullptr) udrv(cx)->setkey(cx, newkey);
  return udrv(cx)->encrypt_checksum(cx, a, b, c);
}

int32_t naeucae_compute_checksum(naecctx *cx, const uint8_t *data, uint32_t len, uint8_t *dst,
                                 uint32_t *outlen, const uint8_t *newkey) {
  if (newkey != nullptr) cdrv(cx)->ssetkey(cx, newkey);
  cdrv(cx)->scompute(data, len, dst);
  *outlen = cx->cklen_naescx;
  return 0;
}

int32_t naeucaf_check_checksum(naecctx *cx, const uint8_t *data, uint32_t len,
                               const uint8_t *sum, void *, const uint8_t *newkey) {
  if (newkey != nullptr) cdrv(cx)->ssetkey(cx, newkey);
  // Any nonzero driver result becomes the one mismatch code.
  return cdrv(cx)->sverify(data, len, sum) != 0 ? NAE_CHECKSUM_MISMATCH : 0;
}

uint32_t naeueai_delt(naeectx *cx, uint32_t len) {
  // A missing context or id 0 adds no bytes.
  if (cx == nullptr || cx->algid_naescx == 0) return 0;
  return udrv(cx)->expansion(cx, len);
}

uint32_t naeucak_delt(naecctx *cx) {
  if (cx == nullptr || cx->algid_naescx == 0) return 0;
  return cx->cklen_naescx;
}

void naeueag_terminate_encryption(naeectx **cx) {
  if (cx == nullptr || *cx == nullptr) return;
  // The driver's term needs the context intact, so it runs before free_context wipes it. Nulling
  // the caller's pointer makes a repeated call return at the first check.
  if ((*cx)->algid_naescx != 0) udrv(*cx)->term(*cx);
  free_context(*cx);
  *cx = nullptr;
}

void naeucah_terminate_checksum(naecctx **cx) {
  if (cx == nullptr || *cx == nullptr) return;
  if ((*cx)->algid_naescx != 0) cdrv(*cx)->term(*cx);
  free_context(*cx);
  *cx = nullptr;
}

}  // extern "C"
