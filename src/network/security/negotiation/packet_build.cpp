// Building the outgoing packet: service blocks are created on first use and
// values are appended to them as sub-packets. The packet's counters track
// what assembly will write, and no value may push a sub-packet or the
// packet past the 16-bit lengths of the wire: such a value is refused and
// its error kept as the block's status instead of being wrapped around.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/security/common/security_texts.h"
#include "network/security/negotiation/negotiation_internal.h"

namespace {

// Row of the table that ties a type code to its wire size. The position of a row is the code
// itself, so a new type needs its row at the matching index and a higher NACOM_MAXTYPE.
struct nacomdtype {
  uint32_t size;     // 0 = variable length
  const char *name;  // as traced
};

// Indexed by type code.
const nacomdtype nacomdtypes[NACOM_MAXTYPE + 1] = {
    {0, "string"},         {0, "raw data"},      {1, "1 byte numeric"},
    {2, "2 byte numeric"}, {4, "4 byte numeric"}, {4, "version stamp"},
    {2, "status"},         {0, ""},
};

// Bytes the packet would have with extra more: every created block, every
// sub-packet header and all data, counted as assembly will.
size_t nacomlength(const nacompkt *pkt, size_t extra) {
  // One block holding a single 2-byte number gives 13 + 8 + 4 + 2 = 27 bytes. A caller about to
  // append a value passes the new sub-packet's header and data as extra, because neither is
  // counted yet.
  return NACOM_HEADER_LEN + NACOM_BLOCK_HDR_LEN * size_t{pkt->svccount_nacompkt} +
         NACOM_SUB_HDR_LEN * size_t{pkt->subcount_nacompkt} + pkt->datalen_nacompkt + extra;
}

}  // namespace

const uint8_t nacommagic[4] = {0xDE, 0xAD, 0xBE, 0xEF};

// A request for zero bytes is raised to one, so a null result cannot stem from an empty request.
// The zero fill is relied upon: new blocks and sub-packets start with null links, status 0 and the
// owned flag off.
void *nacomzalloc(size_t size) {
  void *p = slalloc(size == 0 ? 1 : size);
  if (p != nullptr) memset(p, 0, size == 0 ? 1 : size);
  return p;
}

// The range check must come before the table lookup, since the type may come straight from a
// caller. 2-byte numbers and statuses give 2, 4-byte numbers and version stamps give 4; single
// bytes and the variable-length types give 0.
uint32_t nacomarraysize(uint16_t type) {
  if (type > NACOM_MAXTYPE) return 0;
  uint32_t size = nacomdtypes[type].size;
  return size == 2 || size == 4 ? size : 0;
}

// The cache is tried first because a service tends to add several values in a row. It lives in the
// context and not in the packet, so nacompd does not reset it: whoever discards the outgoing
// packet must also clear the cache, or it would point to a freed block.
nacomsvc *nacomfsd(nacomctx *cx, uint16_t svc) {
  nacompkt *pkt = &cx->out_nacomctx;
  if (cx->cache_nacomctx != nullptr && cx->cache_nacomctx->id_nacomsvc == svc)
    return cx->cache_nacomctx;
  // link holds the address of the pointer that leads to the current block. When the loop runs out
  // it addresses the null at the end of the list, or the list head if there are no blocks, so
  // appending needs no special case.
  nacomsvc **link = &pkt->first_nacompkt;
  for (; *link != nullptr; link = &(*link)->next_nacomsvc) {
    if ((*link)->id_nacomsvc == svc) {
      cx->cache_nacomctx = *link;
      return *link;
    }
  }
  // nacomcsd: a new zero block at the end.
  auto *blk = static_cast<nacomsvc *>(nacomzalloc(sizeof(nacomsvc)));
  if (blk == nullptr) return nullptr;
  blk->id_nacomsvc = svc;
  *link = blk;
  // Counted at creation, so the length check in nacomdp already includes this block's 8 header
  // bytes, even while the block is empty.
  pkt->svccount_nacompkt++;
  cx->cache_nacomctx = blk;
  return blk;
}

void nacomstatus(nacomctx *cx, nacomsvc *blk, uint32_t status) {
  // The header's error count counts blocks, so a block marked twice counts
  // once.
  if (blk->status_nacomsvc == 0 && status != 0) cx->out_nacomctx.errcount_nacompkt++;
  // A later error replaces an earlier one, and a zero never clears a mark. Values already added to
  // the block stay linked.
  if (status != 0) blk->status_nacomsvc = status;
}

// Failures are collected in err and handled in one place below, which frees what was allocated and
// leaves the error as the block's status. The packet's lists and size counters change only once
// nothing can fail any more.
int32_t nacomdp(nacomctx *cx, uint32_t fn, nacomsvc *blk, uint16_t type, const void *data,
                size_t len, uint8_t *owned) {
  nacompkt *pkt = &cx->out_nacomctx;
  int32_t err = 0;
  // len is tested on its own first, so that the sum inside nacomlength cannot overflow for a huge
  // value. In a packet with one block and no values yet, the largest value that fits is 65535 - 13
  // - 8 - 4 = 65510 bytes.
  if (len > NACOM_MAX_PACKET || nacomlength(pkt, NACOM_SUB_HDR_LEN + len) > NACOM_MAX_PACKET ||
      pkt->subcount_nacompkt == UINT16_MAX || blk->count_nacomsvc == UINT16_MAX)
    err = NAE_INTERNAL;
  auto *sub = err ? nullptr : static_cast<nacomsub *>(nacomzalloc(sizeof(nacomsub)));
  if (err == 0 && sub == nullptr) err = NAE_NO_MEMORY;
  // Up to 8 bytes fit into the sub-packet itself, which spares numbers and short texts a second
  // allocation; 9 bytes or more get a heap copy.
  if (err == 0 && owned == nullptr && len > NACOM_INLINE) {
    owned = static_cast<uint8_t *>(slalloc(len));
    if (owned == nullptr) {
      err = NAE_NO_MEMORY;
    } else if (type == NACOM_STRING && cx->outcvt_nacomctx != nullptr) {
      // The converter gets a destination of exactly len bytes, so it must not lengthen the text.
      cx->outcvt_nacomctx(owned, data, len);
    } else {
      memcpy(owned, data, len);
    }
  } else if (err == 0 && owned == nullptr && len > 0) {
    if (type == NACOM_STRING && cx->outcvt_nacomctx != nullptr)
      cx->outcvt_nacomctx(sub->inline_nacomsub, data, len);
    else
      memcpy(sub->inline_nacomsub, data, len);
  }
  if (err != 0) {
    free(sub);
    free(owned);  // a buffer handed over is the packet's from now on
    nacomstatus(cx, blk, static_cast<uint32_t>(err));
    return err;
  }
  if (nldttraced(cx->gd_nacomctx != nullptr ? cx->gd_nacomctx->nlsgdntc : nullptr)) {
    char svc[32];
    nacomtrc(cx, fn, __LINE__, NA_TRL_DETAIL, NAMS_BASE + 61, nams061, nams_outbound,
             nacomsvcname(blk->id_nacomsvc, svc, sizeof svc), nacomdtypes[type].name,
             static_cast<unsigned>(len));
  }
  // The cast loses nothing, as len was checked against 65535 above. The fields must be set before
  // nacomlink, which adds len_nacomsub to the packet's data total.
  sub->len_nacomsub = static_cast<uint16_t>(len);
  sub->type_nacomsub = type;
  sub->owned_nacomsub = owned != nullptr ? 1 : 0;
  // For inline data this points into the sub-packet's own memory, so a sub-packet must not be
  // copied or moved once it is set up.
  sub->data_nacomsub = owned != nullptr ? owned : sub->inline_nacomsub;
  nacomlink(pkt, blk, sub);
  blk->count_nacomsvc++;
  return 0;
}

int32_t nacomtype(const nacomctx *cx, uint32_t fn, uint16_t type, uint32_t *size) {
  if (type <= NACOM_MAXTYPE) return nacomvd(type, size, nullptr);
  nacomtrc(cx, fn, __LINE__, NA_TRL_FAIL, NAMS_BASE + 66, nams066, static_cast<int>(type));
  return NAE_BAD_TYPE;
}

namespace {

// The type is checked before the block is looked up, so a bad type does not leave a new empty
// block in the packet.
int32_t nacomsu1(nacomctx *cx, uint16_t svc, uint16_t type, uint32_t value) {
  uint32_t size = 0;
  if (int32_t err = nacomtype(cx, NACOM_FN_SU, type, &size)) return err;
  nacomsvc *blk = nacomfsd(cx, svc);
  if (blk == nullptr) return NAE_NO_MEMORY;
  uint8_t bytes[4];
  // The value is cut to the size of its type: 0x12345 sent as a 2-byte number goes out as 23 45.
  // With size 0 the bytes stay unset, and nacomdp reads none of them.
  switch (size) {
    case 1: bytes[0] = static_cast<uint8_t>(value); break;
    case 2: nacomput16(bytes, static_cast<uint16_t>(value)); break;
    case 4: nacomput32(bytes, value); break;
    default: break;  // variable-length types: an empty value
  }
  return nacomdp(cx, NACOM_FN_SU, blk, type, bytes, size, nullptr);
}

int32_t nacomsd1(nacomctx *cx, uint16_t svc, uint32_t status, uint16_t type, const void *data,
                 size_t len) {
  // With a non-zero status the type, data and length are ignored, so a caller reporting an error
  // may pass anything there.
  if (status == 0) {
    if (int32_t err = nacomtype(cx, NACOM_FN_SD, type, nullptr)) return err;
  }
  nacomsvc *blk = nacomfsd(cx, svc);
  if (blk == nullptr) return NAE_NO_MEMORY;
  if (status != 0) {
    nacomstatus(cx, blk, status);
    return 0;
  }
  if (data == nullptr && len > 0) return NAE_INTERNAL;
  return nacomdp(cx, NACOM_FN_SD, blk, type, data, len, nullptr);
}

// Builds the array header and the big-endian elements in one heap buffer, then passes it to
// nacomdp as a raw sub-packet. The element type therefore travels only inside the array header.
int32_t nacomsa1(nacomctx *cx, uint16_t svc, uint16_t type, uint32_t count,
                 const void *elements) {
  uint32_t size = nacomarraysize(type);
  if (size == 0) {
    nacomtrc(cx, NACOM_FN_SA, __LINE__, NA_TRL_FAIL, NAMS_BASE + 66, nams066,
             static_cast<int>(type));
    return NAE_BAD_TYPE;
  }
  nacomtrc(cx, NACOM_FN_SA, __LINE__, NA_TRL_DETAIL, NAMS_BASE + 53, nams053,
           nacomdtypes[type].name, static_cast<unsigned>(count));
  nacomsvc *blk = nacomfsd(cx, svc);
  if (blk == nullptr) return NAE_NO_MEMORY;
  // Computed in 64 bits because count is the caller's: 0x40000000 elements of 4 bytes would wrap
  // to 0 in 32 bits and pass the check. Three 2-byte elements give 10 + 6 = 16. Whether the array
  // also fits beside the values already added is left to nacomdp.
  uint64_t len = NACOM_ARRAY_HDR_LEN + uint64_t{count} * size;
  if (len > NACOM_MAX_PACKET || (count > 0 && elements == nullptr)) {
    nacomstatus(cx, blk, NAE_INTERNAL);
    return NAE_INTERNAL;
  }
  auto *payload = static_cast<uint8_t *>(slalloc(static_cast<size_t>(len)));
  if (payload == nullptr) {
    nacomstatus(cx, blk, NAE_NO_MEMORY);
    return NAE_NO_MEMORY;
  }
  memcpy(payload, nacommagic, 4);
  nacomput16(payload + 4, type);
  nacomput32(payload + 6, count);
  const auto *in = static_cast<const uint8_t *>(elements);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t *outp = payload + NACOM_ARRAY_HDR_LEN + size_t{i} * size;
    if (size == 2) {
      uint16_t v;
      // Copied through a local, so the caller's elements need no particular alignment.
      memcpy(&v, in + size_t{i} * 2, 2);
      nacomput16(outp, v);
    } else {
      uint32_t v;
      memcpy(&v, in + size_t{i} * 4, 4);
      nacomput32(outp, v);
    }
  }
  // The payload is handed over: no second copy, freed after assembly.
  return nacomdp(cx, NACOM_FN_SA, blk, NACOM_RAW, nullptr, static_cast<size_t>(len), payload);
}

}  // namespace

extern "C" {

// Either output may be null when the caller does not want it. For a bad type both are left as they
// were, which nacomtypename relies on for its empty default.
int32_t nacomvd(uint16_t type, uint32_t *size, const char **name) {
  if (type > NACOM_MAXTYPE) return NAE_BAD_TYPE;
  if (size != nullptr) *size = nacomdtypes[type].size;
  if (name != nullptr) *name = nacomdtypes[type].name;
  return 0;
}

int32_t nacomsu(nacomctx *cx, uint16_t svc, uint16_t type, uint32_t value) {
  nacomentry(cx, NACOM_FN_SU);
  return nacomexit(cx, NACOM_FN_SU, nacomsu1(cx, svc, type, value));
}

int32_t nacomsd(nacomctx *cx, uint16_t svc, uint32_t status, uint16_t type, const void *data,
                size_t len) {
  nacomentry(cx, NACOM_FN_SD);
  return nacomexit(cx, NACOM_FN_SD, nacomsd1(cx, svc, status, type, data, len));
}

int32_t nacomsa(nacomctx *cx, uint16_t svc, uint16_t type, uint32_t count,
                const void *elements) {
  nacomentry(cx, NACOM_FN_SA);
  return nacomexit(cx, NACOM_FN_SA, nacomsa1(cx, svc, type, count, elements));
}

}  // extern "C"
