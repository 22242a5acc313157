// Reading the values of a service's block in the received packet, one after
// the other. Texts and raw data are handed out as pointers into the
// received bytes (valid until the next receive); numbers are converted to
// host order; arrays are checked against their sub-packet before a single
// element is read.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/security/common/security_texts.h"
#include "network/security/negotiation/negotiation_internal.h"

// Finds the first block with the id, so if a packet repeats a service id, the later block is not
// reached. The cache belongs to the packet and is cleared with it by nacompd; a miss leaves it
// unchanged.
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

namespace {

// Asked before building trace arguments, so that service names are looked up only when tracing is
// on.
bool nacomtraced(const nacomctx *cx) {
  return nldttraced(cx->gd_nacomctx != nullptr ? cx->gd_nacomctx->nlsgdntc : nullptr);
}

// The name of a type code as traced (empty for the unnamed type).
const char *nacomtypename(uint16_t type) {
  const char *name = "";
  nacomvd(type, nullptr, &name);
  return name;
}

// nacomrp for operation fn.
int32_t nacomrp1(nacomctx *cx, uint32_t fn, uint16_t svc, uint16_t type, void *dst,
                 uint16_t *len) {
  // The cursor moves only at the very end. After a wrong type or a bad length the same value is
  // still next, and the caller can ask again with another type.
  nacomsvc *blk = nacomgc(cx, svc);
  // Running out of values is how a service learns it has read them all:
  // a detail, not a failure.
  if (blk == nullptr || blk->cursor_nacomsvc == nullptr) {
    if (nacomtraced(cx)) {
      char name[32];
      nacomtrc(cx, fn, __LINE__, NA_TRL_DETAIL, NAMS_BASE + 67, nams067,
               nacomsvcname(svc, name, sizeof name));
    }
    return NAE_NO_DATA;
  }
  const nacomsub *sub = blk->cursor_nacomsvc;
  uint32_t size = 0;
  if (int32_t err = nacomtype(cx, fn, type, &size)) return err;
  if (sub->type_nacomsub != type) {
    nacomtrc(cx, fn, __LINE__, NA_TRL_FAIL, NAMS_BASE + 71, nams071, nacomtypename(type));
    nacomtrc(cx, fn, __LINE__, NA_TRL_FAIL, NAMS_BASE + 72, nams072,
             nacomtypename(sub->type_nacomsub));
    return NAE_TYPE_MISMATCH;
  }
  // Parsing checks only that a sub-packet lies inside the packet, not that its length suits its
  // type. The fixed-size reads below depend on this test: a 4-byte number sent with length 3 is
  // refused here, before nacomget32 would read a fourth byte.
  if (size != 0 && sub->len_nacomsub != size) {
    nacomtrc(cx, fn, __LINE__, NA_TRL_FAIL, NAMS_BASE + 60, nams060,
             static_cast<unsigned>(sub->len_nacomsub), static_cast<unsigned>(size));
    return NAE_INTERNAL;
  }
  if (nacomtraced(cx)) {
    char name[32];
    nacomtrc(cx, fn, __LINE__, NA_TRL_DETAIL, NAMS_BASE + 61, nams061, nams_inbound,
             nacomsvcname(svc, name, sizeof name), nacomtypename(type),
             static_cast<unsigned>(sub->len_nacomsub));
  }
  const uint8_t *data = sub->data_nacomsub;
  switch (type) {
    case NACOM_STRING:
      // dst means two things for a string. With a converter it is a buffer that receives
      // len_nacomsub bytes; without one it is a pointer variable set into the received bytes. No
      // terminator is added in either case, so the caller needs len.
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
      // memcpy lets dst have any alignment.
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
  // Consumes the value; a null next makes the following call report that there is no more data.
  blk->cursor_nacomsvc = sub->next_nacomsub;
  return 0;
}

// The array is fetched as a raw value through nacomrp1, which moves the cursor. An array refused
// by the checks below is therefore already consumed, and the next read gets the value after it.
int32_t nacomra1(nacomctx *cx, uint16_t svc, uint16_t type, uint32_t *count, void **elements) {
  const uint8_t *raw = nullptr;
  uint16_t len = 0;
  if (int32_t err = nacomrp1(cx, NACOM_FN_RA, svc, NACOM_RAW, &raw, &len)) return err;
  // The magic, type and count are read from the first 10 bytes, so this must come before all of
  // them.
  if (len < NACOM_ARRAY_HDR_LEN) return NAE_INTERNAL;
  if (memcmp(raw, cx->magic_nacomctx, 4) != 0) {
    nacomtrc(cx, NACOM_FN_RA, __LINE__, NA_TRL_FAIL, NAMS_BASE + 49, nams049,
             static_cast<unsigned>(nacomget32(raw)),
             static_cast<unsigned>(nacomget32(cx->magic_nacomctx)));
    return NAE_BAD_MAGIC;
  }
  const uint16_t got = nacomget16(raw + 4);
  // A type code out of range is reported as a bad type; only a known code that differs from the
  // requested one counts as a mismatch.
  if (int32_t err = nacomtype(cx, NACOM_FN_RA, got, nullptr)) return err;
  if (got != type) {
    nacomtrc(cx, NACOM_FN_RA, __LINE__, NA_TRL_FAIL, NAMS_BASE + 71, nams071,
             nacomtypename(type));
    nacomtrc(cx, NACOM_FN_RA, __LINE__, NA_TRL_FAIL, NAMS_BASE + 72, nams072,
             nacomtypename(got));
    return NAE_TYPE_MISMATCH;
  }
  // Only 2- and 4-byte elements are ever converted.
  const uint32_t size = nacomarraysize(type);
  if (size == 0) {
    nacomtrc(cx, NACOM_FN_RA, __LINE__, NA_TRL_FAIL, NAMS_BASE + 66, nams066,
             static_cast<int>(type));
    return NAE_BAD_TYPE;
  }
  const uint32_t n = nacomget32(raw + 6);
  // The product is taken in 64 bits, as n comes from the peer. With len 22 there are 12 bytes of
  // elements: n = 3 of 4 bytes fits, n = 4 needs 16 and is refused. Passing this also bounds the
  // allocation below to 65525 bytes.
  if (uint64_t{n} * size > len - NACOM_ARRAY_HDR_LEN) return NAE_INTERNAL;
  nacomtrc(cx, NACOM_FN_RA, __LINE__, NA_TRL_DETAIL, NAMS_BASE + 52, nams052,
           nacomtypename(type), static_cast<int>(len), static_cast<unsigned>(n));
  // nacomca: every element from big-endian into host order.
  auto *out = static_cast<uint8_t *>(slalloc(n == 0 ? 1 : size_t{n} * size));
  // An empty array was given one byte, so null means no memory here, and the caller gets a pointer
  // to free even when the count is 0. Both outputs are set only on success.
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

}  // namespace

extern "C" {

// Looks at the cursor without moving it, so a service can choose the type to pass to nacomrp. With
// no value left, *type is not written.
int32_t nacomtd(nacomctx *cx, uint16_t svc, uint16_t *type) {
  nacomentry(cx, NACOM_FN_TD);
  nacomsvc *blk = nacomgc(cx, svc);
  int32_t err = NAE_NO_DATA;
  if (blk != nullptr && blk->cursor_nacomsvc != nullptr) {
    *type = blk->cursor_nacomsvc->type_nacomsub;
    err = 0;
  }
  return nacomexit(cx, NACOM_FN_TD, err);
}

int32_t nacomrp(nacomctx *cx, uint16_t svc, uint16_t type, void *dst, uint16_t *len) {
  nacomentry(cx, NACOM_FN_RP);
  return nacomexit(cx, NACOM_FN_RP, nacomrp1(cx, NACOM_FN_RP, svc, type, dst, len));
}

// Unlike the pointers from nacomrp, the elements are a separate copy and outlive the next receive.
int32_t nacomra(nacomctx *cx, uint16_t svc, uint16_t type, uint32_t *count, void **elements) {
  nacomentry(cx, NACOM_FN_RA);
  return nacomexit(cx, NACOM_FN_RA, nacomra1(cx, svc, type, count, elements));
}

}  // extern "C"
