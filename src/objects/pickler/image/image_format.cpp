// The pickled image format's framing, value encodings and null bitmap.
#include "objects/pickler/image/image_format.h"

#include <stddef.h>
#include <string.h>

#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/tds/tds_internal.h"

// The record holds the six fields at fixed offsets, padded to the 2-byte
// year's alignment: the 8 bytes every format descriptor of the system
// gives a date.
static_assert(sizeof(kopi0d) == 8 && offsetof(kopi0d, time_kopi0d) == 4, "the native date record");

namespace {

using kopt::get32;

// Writes a signed integer of `size` bytes in the FDO's byte order.
void put_int(uint8_t* out, int32_t v, uint32_t size, bool msb_first) {
  for (uint32_t k = 0; k < size; ++k) {
    // Byte of significance k; bytes past 4 repeat the sign.
    const uint8_t b = k < 4 ? static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k))
                            : (v < 0 ? 0xFF : 0x00);
    out[msb_first ? size - 1 - k : k] = b;
  }
}

// Reads a signed integer of `size` bytes (at most 4 significant) in the
// FDO's byte order.
int32_t get_int(const uint8_t* in, uint32_t size, bool msb_first) {
  uint32_t v = 0;
  const uint32_t n = size < 4 ? size : 4;
  for (uint32_t k = 0; k < n; ++k) v |= uint32_t{in[msb_first ? size - 1 - k : k]} << (8 * k);
  if (n < 4 && n > 0 && (v & (1u << (8 * n - 1))) != 0) v |= ~0u << (8 * n);
  return static_cast<int32_t>(v);
}

}  // namespace

extern "C" {

uint32_t kopilobsize(uint8_t opcode) {
  switch (opcode) {
    case KOPM_OTS_LOB:
    case KOPM_OTS_CLOB:
    case KOPM_OTS_BLOB:
      return KOPI_LOB_IMAGE;
    case KOPM_OTS_BFILE:
      return KOPI_FILE_IMAGE;
    default:
      return 0;
  }
}

uint8_t kopidxtoi(const uint8_t* ext, const kopfdo* fdo, uint8_t* out) {
  const uint32_t size = kopfgsize(KOPM_OTS_DATE, fdo);
  if (size == 0) return 2;
  // The record's layout in this FDO: year, month, day, hour, minute, second.
  koplds lds[KOPL_TEMPLATE_WORDS];
  memset(lds, 0, sizeof lds);
  kopldsinit(koptorld, fdo, lds);
  memset(out, 0, size);
  const int32_t year = ext[0] * 100 + ext[1] - 10100;
  put_int(out + kopeaof(lds, 1), year, kopfgsize(KOPM_OTS_UINT16, fdo),
          (kopfgflg(fdo) & KOPF_B2_MSB_FIRST) != 0);
  const uint8_t rest[5] = {ext[2], ext[3], static_cast<uint8_t>(ext[4] - 1),
                           static_cast<uint8_t>(ext[5] - 1), static_cast<uint8_t>(ext[6] - 1)};
  for (uint32_t k = 0; k < 5; ++k) out[kopeaof(lds, k + 2)] = rest[k];
  return 0;
}

uint8_t kopiitox(const uint8_t* in, const kopfdo* fdo, uint8_t* ext) {
  const uint32_t size = kopfgsize(KOPM_OTS_DATE, fdo);
  if (size == 0) return 2;
  koplds lds[KOPL_TEMPLATE_WORDS];
  memset(lds, 0, sizeof lds);
  kopldsinit(koptorld, fdo, lds);
  const int32_t year = get_int(in + kopeaof(lds, 1), kopfgsize(KOPM_OTS_UINT16, fdo),
                               (kopfgflg(fdo) & KOPF_B2_MSB_FIRST) != 0);
  // Years before 0 count down from 100 in both bytes.
  if (year >= 0) {
    ext[0] = static_cast<uint8_t>(year / 100 + 100);
    ext[1] = static_cast<uint8_t>(year % 100 + 100);
  } else {
    ext[0] = static_cast<uint8_t>(100 - (-year) / 100);
    ext[1] = static_cast<uint8_t>(100 - (-year) % 100);
  }
  ext[2] = in[kopeaof(lds, 2)];
  ext[3] = in[kopeaof(lds, 3)];
  ext[4] = static_cast<uint8_t>(in[kopeaof(lds, 4)] + 1);
  ext[5] = static_cast<uint8_t>(in[kopeaof(lds, 5)] + 1);
  ext[6] = static_cast<uint8_t>(in[kopeaof(lds, 6)] + 1);
  return 0;
}

uint8_t kopichkver(uint8_t version, const koptds* tds) {
  if (version != KOPI_VERSION && version != KOPI_VERSION_OLD) return KOPIFR_VERSION;
  if (version == KOPI_VERSION_OLD &&
      tds[KOPT_ROOT_AT + KOPT_STARTADT_SIZE] == KOPM_OTS_COLLECTION)
    return KOPIFR_V1COLL;
  return KOPIFR_OK;
}

uint8_t kopirdfrm(const uint8_t* img, size_t held, const koptds* tds, kopifrm* out) {
  memset(out, 0, sizeof *out);
  if (held < 4) return KOPIFR_SHORT;
  const uint64_t len = get32(img);
  out->len_kopifrm = static_cast<uint32_t>(len);
  out->size_kopifrm = static_cast<uint32_t>(len + 4 > UINT32_MAX ? UINT32_MAX : len + 4);
  if (len == 0) {
    out->kind_kopifrm = KOPI_KIND_ATOMIC;
    return KOPIFR_OK;
  }
  if (len + 4 > held) return KOPIFR_SHORT;
  if (len < 2) return KOPIFR_LENGTH;
  out->vers_kopifrm = img[4];
  out->flags_kopifrm = img[5];
  const uint8_t v = kopichkver(img[4], tds);
  if (v != KOPIFR_OK) return v;
  if (img[5] == KOPI_FLAG_NULL) {
    out->kind_kopifrm = KOPI_KIND_NULL;
    return KOPIFR_OK;
  }
  if (len < 6) return KOPIFR_LENGTH;
  const uint64_t p = get32(img + 6);
  out->plen_kopifrm = static_cast<uint32_t>(p);
  if (len == 6 + p) {
    out->kind_kopifrm = KOPI_KIND_PREFIX;
    return KOPIFR_OK;
  }
  if (len < 10 + p) return KOPIFR_LENGTH;
  const uint64_t d = get32(img + KOPI_PREAMBLE + p);
  out->dlen_kopifrm = static_cast<uint32_t>(d);
  if (len != 10 + p + d) return KOPIFR_LENGTH;
  out->kind_kopifrm = KOPI_KIND_FULL;
  return KOPIFR_OK;
}

uint32_t kopinullcount(const koptds* tds) {
  // The object itself, then every leaf and every embedded object's start
  // up to the root group's end.
  uint32_t n = 1;
  const uint8_t* p = tds + KOPT_ROOT_AT + KOPT_STARTADT_SIZE;
  for (; *p != KOPT_OP_ENDADT; p += kopt::opsize(*p) != 0 ? kopt::opsize(*p) : 1) {
    if ((*p >= 1 && *p <= KOPT_LEAF_MAX) || *p == KOPT_OP_STARTEMBADT) ++n;
  }
  return n;
}

uint32_t kopinullsize(const koptds* tds) { return (kopinullcount(tds) - 1) / 4 + 7; }

void kopinbpack(const int16_t* ind, uint32_t n, uint8_t* bitmap) {
  memset(bitmap, 0, (n + 3) / 4);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t code = static_cast<uint32_t>(-static_cast<int32_t>(ind[k])) & 3u;
    bitmap[k / 4] = static_cast<uint8_t>(bitmap[k / 4] | (code << (2 * (k % 4))));
  }
}

void kopinbunpack(const uint8_t* bitmap, uint32_t n, int16_t* ind) {
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t code = (bitmap[k / 4] >> (2 * (k % 4))) & 3u;
    ind[k] = static_cast<int16_t>(-static_cast<int32_t>(code));
  }
}

uint32_t kopinullimg(const koptds* tds, const int16_t* nullstruct, uint8_t* out) {
  const uint32_t n = kopinullcount(tds);
  const uint32_t size = (n - 1) / 4 + 7;
  kopt::put32(out, size - 4);
  out[4] = KOPI_VERSION;
  out[5] = KOPI_FLAG_NULL;
  kopinbpack(nullstruct, n, out + KOPI_NULL_HEAD);
  return size;
}

}  // extern "C"
