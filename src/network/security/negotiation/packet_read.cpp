// Reading the values of a service's block in the received packet, one after
// the other. Texts and raw data are handed out as pointers into the
// received bytes (valid until the next receive); numbers are converted to
// host order; arrays are checked against their sub-packet before a single
// element is read.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/security/negotiation/negotiation_internal.h"

nacomsvc *nacomgc(nacomctx *cx, uint16_t svc) {
  nacompkt *pkt = &cx->in_nacomctx;
  if (pkt->cache_nacompkt != nullptr && pkt->cache_nacompkt->id_nacomsvc == svc)
    return pkt->cache_nacompkt;
  for (nacomsvc *blk = pkt->first_nacompkt; blk != nullptr; blk = blk->next_nacomsvc) {
    if (blk->id_nacomsvc == svc) {
      pkt->cache_nacompkt = blk;
      return blk;
    }
  }
  return nullptr;
}

extern "C" {

int32_t nacomtd(nacomctx *cx, uint16_t svc, uint16_t *type) {
  nacomsvc *blk = nacomgc(cx, svc);
  if (blk == nullptr || blk->cursor_nacomsvc == nullptr) return NAE_NO_DATA;
  *type = blk->cursor_nacomsvc->type_nacomsub;
  return 0;
}

int32_t nacomrp(nacomctx *cx, uint16_t svc, uint16_t type, void *dst, uint16_t *len) {
  nacomsvc *blk = nacomgc(cx, svc);
  // Running out of values is how a service learns it has read them all.
  if (blk == nullptr || blk->cursor_nacomsvc == nullptr) return NAE_NO_DATA;
  const nacomsub *sub = blk->cursor_nacomsvc;
  if (sub->type_nacomsub != type) return NAE_TYPE_MISMATCH;
  uint32_t size = 0;
  if (int32_t err = nacomvd(type, &size, nullptr)) return err;
  if (size != 0 && sub->len_nacomsub != size) return NAE_INTERNAL;
  const uint8_t *data = sub->data_nacomsub;
  switch (type) {
    case NACOM_STRING:
      if (cx->incvt_nacomctx != nullptr) {
        cx->incvt_nacomctx(dst, data, sub->len_nacomsub);
        break;
      }
      *static_cast<const uint8_t **>(dst) = data;
      break;
    case NACOM_UB1:
      *static_cast<uint8_t *>(dst) = data[0];
      break;
    case NACOM_UB2:
    case NACOM_STATUS: {
      uint16_t v = nacomget16(data);
      memcpy(dst, &v, sizeof v);
      break;
    }
    case NACOM_UB4:
    case NACOM_VERSION_STAMP: {
      uint32_t v = nacomget32(data);
      memcpy(dst, &v, sizeof v);
      break;
    }
    default:  // raw data and the unnamed variable type
      *static_cast<const uint8_t **>(dst) = data;
      break;
  }
  if (len != nullptr) *len = sub->len_nacomsub;
  blk->cursor_nacomsvc = sub->next_nacomsub;
  return 0;
}

int32_t nacomra(nacomctx *cx, uint16_t svc, uint16_t type, uint32_t *count, void **elements) {
  const uint8_t *raw = nullptr;
  uint16_t len = 0;
  if (int32_t err = nacomrp(cx, svc, NACOM_RAW, &raw, &len)) return err;
  if (len < NACOM_ARRAY_HDR_LEN) return NAE_INTERNAL;
  if (memcmp(raw, cx->magic_nacomctx, 4) != 0) return NAE_BAD_MAGIC;
  const uint16_t got = nacomget16(raw + 4);
  if (got > NACOM_MAXTYPE) return NAE_BAD_TYPE;
  if (got != type) return NAE_TYPE_MISMATCH;
  // Only 2- and 4-byte elements are ever converted.
  const uint32_t size = nacomarraysize(type);
  if (size == 0) return NAE_BAD_TYPE;
  const uint32_t n = nacomget32(raw + 6);
  if (uint64_t{n} * size > len - NACOM_ARRAY_HDR_LEN) return NAE_INTERNAL;
  // nacomca: every element from big-endian into host order.
  auto *out = static_cast<uint8_t *>(slalloc(n == 0 ? 1 : size_t{n} * size));
  if (out == nullptr) return NAE_NO_MEMORY;
  const uint8_t *in = raw + NACOM_ARRAY_HDR_LEN;
  for (uint32_t i = 0; i < n; ++i) {
    if (size == 2) {
      uint16_t v = nacomget16(in + size_t{i} * 2);
      memcpy(out + size_t{i} * 2, &v, 2);
    } else {
      uint32_t v = nacomget32(in + size_t{i} * 4);
      memcpy(out + size_t{i} * 4, &v, 4);
    }
  }
  *count = n;
  *elements = out;
  return 0;
}

}  // extern "C"
