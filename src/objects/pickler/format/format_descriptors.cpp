// Building, querying and checking format descriptors.
#include "objects/pickler/format/format_descriptors.h"

#include <string.h>

#include "network/common/startup/standard_start.h"
#include "network/rpc/repr/representation.h"
#include "objects/pickler/context/pickler_assert.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/tds/tds_internal.h"
#include "objects/pickler/tds/type_descriptors.h"

extern "C" const kopfmap kopfmaptab[KOPF_MAPTAB_ROWS] = {
    {1, 5},     {2, 11},    {3, 12},    {3, 1001},  {4, 3},     {4, 1001},  {5, 12},
    {5, 1001},  {6, 12},    {6, 1001},  {7, 5},     {8, 4},     {9, 5},     {10, 13},
    {11, 6},    {12, 9},    {13, 7},    {14, 8},    {15, 5},    {16, 14},   {17, 5},
    {18, 6},    {19, 5},    {20, 15},   {21, 2},    {22, 1004}, {23, 1003}, {24, 1005},
    {25, 5},    {26, 10},   {27, 5},    {28, 5},    {29, 5},    {30, 5},    {31, 5},
};

namespace {

using kopt::get16;
using kopt::get32;
using kopt::put16;
using kopt::put32;

// Where the platform's data-representation descriptor describes its types.
enum {
  kRepFlags = 3,
  kRepB2 = 6,
  kRepB4 = 7,
  kRepPtr = 9,
  kRepFloat = 11,
  kRepDouble = 12,
  kRepB2Order = 13,
  kRepMin = 14,  // the bytes a descriptor must hold
};
// Byte 13 when 2-byte integers are stored most significant byte first.
constexpr uint8_t kRepB2MsbFirst = 0x01;

// Where the size bytes start (map 1 at 6 + T + 1): a failed start of the
// network global context leaves zeros from there on.
constexpr uint32_t kSizesAt = 7 + KOPF_TYPES;
static_assert(kSizesAt == 38, "the size bytes start at byte 38");

// Size byte of a fixed one-byte representation, and of the database number.
constexpr uint8_t kOneByte = 1 << 3;
constexpr uint8_t kNumberByte = 22 << 3;

uint8_t count_types(const kopfdo* f) { return f[KOPF_TYPES_AT]; }
uint8_t count_maps(const kopfdo* f) { return f[KOPF_MAPS_AT]; }
// The offset of the character-set ids: 7 + T + M.
uint32_t ids_at(const kopfdo* f) { return 7u + count_types(f) + count_maps(f); }
// Whether T and M leave room for the ids and the flags inside 100 bytes.
bool counts_fit(const kopfdo* f) {
  return count_types(f) != 0 && count_maps(f) != 0 && ids_at(f) + 5 <= KOPF_LEN;
}

// The FDO size byte of a descriptor nibble pair (mask << 4 | size).
uint8_t size_byte(uint8_t rep) { return static_cast<uint8_t>(((rep & 0x0F) << 3) | (rep >> 4)); }

// The size byte of a map code, or null when the FDO holds none for it.
const uint8_t* size_of_map(const kopfdo* f, uint32_t map) {
  if (map == 0 || map > count_maps(f) || !counts_fit(f)) return nullptr;
  return f + 6 + count_types(f) + map;
}

// The size byte of an opcode's representation, or null.
const uint8_t* size_of_op(const kopfdo* f, uint8_t op) {
  if (op == 0 || op > count_types(f) || !counts_fit(f)) return nullptr;
  return size_of_map(f, f[6 + op]);
}

// Whether the stored map byte of a type is one of the type's rows.
bool is_row(uint32_t type, uint8_t stored) {
  for (const kopfmap& r : kopfmaptab)
    if (r.OTStype_kopfmap == type && static_cast<uint8_t>(r.MAPtype_kopfmap) == stored) return true;
  return false;
}

// The size byte of a record laid out from a template (koptorld, koptrid)
// over the FDO built so far. The templates carry no entry count, so the
// layout goes into a buffer of their known words.
uint8_t record_byte(const kopfdo* f, const uint8_t* tmpl) {
  uint32_t words[KOPL_TEMPLATE_WORDS];
  memset(words, 0, sizeof words);
  const uint32_t mask = kopldsinit(tmpl, f, words);
  return static_cast<uint8_t>((words[words[0]] << 3) | mask);
}

// Steps 1 and 2 of every build: the cleared FDO with its frame and each
// type's default map code (its first row).
void write_frame(uint8_t* buf) {
  memset(buf, 0, KOPF_LEN);
  put32(buf, KOPF_BODY);
  buf[4] = KOPF_VERSION;
  buf[KOPF_TYPES_AT] = KOPF_TYPES;
  buf[KOPF_MAPS_AT] = KOPF_MAPS;
  uint32_t last = 0;
  for (const kopfmap& r : kopfmaptab) {
    if (r.OTStype_kopfmap == last) continue;
    last = r.OTStype_kopfmap;
    buf[6 + last] = static_cast<uint8_t>(r.MAPtype_kopfmap);
  }
}

}  // namespace

extern "C" {

uint32_t kopflen(void) { return KOPF_LEN; }

uint8_t* kopfinitrep(uint8_t* buf, const uint8_t* rep, uint16_t csid, uint16_t ncsid) {
  if (rep == nullptr || rep[0] < kRepMin) return nullptr;
  write_frame(buf);
  uint8_t* sizes = buf + 6 + KOPF_TYPES;  // sizes[m] is map m's byte
  sizes[kopm_map_charn] = kOneByte;
  sizes[kopm_map_float] = size_byte(rep[kRepFloat]);
  sizes[kopm_map_double] = size_byte(rep[kRepDouble]);
  sizes[kopm_map_sb4] = size_byte(rep[kRepB4]);
  sizes[kopm_map_ptr] = size_byte(rep[kRepPtr]);
  sizes[kopm_map_ub1] = kOneByte;
  sizes[kopm_map_ub2] = size_byte(rep[kRepB2]);
  sizes[kopm_map_ub4] = size_byte(rep[kRepB4]);
  sizes[kopm_map_sb1] = kOneByte;
  sizes[kopm_map_sb2] = size_byte(rep[kRepB2]);
  // The date and row-id records are laid out over the integers above.
  sizes[kopm_map_orln] = kNumberByte;
  sizes[kopm_map_orlva] = size_byte(rep[kRepPtr]);
  sizes[kopm_map_orlmlslabel] = 0;
  sizes[kopm_map_orld] = record_byte(buf, koptorld);
  sizes[kopm_map_orlrowid] = record_byte(buf, koptrid);
  uint8_t* ids = buf + ids_at(buf);
  put16(ids, csid);
  put16(ids + 2, ncsid);
  ids[4] = static_cast<uint8_t>(rep[kRepFlags] | (rep[kRepB2Order] == kRepB2MsbFirst ? KOPF_B2_MSB_FIRST : 0));
  return ids + 5;
}

uint8_t* kopfinit(uint8_t* buf, uint16_t csid, uint16_t ncsid, char* msgbuf, size_t msglen,
                  int32_t* err) {
  *err = 0;
  nlstdatt att;
  memset(&att, 0, sizeof att);
  att.mask_nlstdatt = NLSTD_PARAMOK;
  nlstdgd* gd = nullptr;
  size_t errlen = 0;
  const int32_t rc = nlstdgg(&gd, &att, msgbuf, msglen, &errlen);
  const uint8_t* rep = nullptr;
  uint8_t copy[NCRF_IDN_MAX + 1];
  if (rc == 0) {
    const ncrfidn* native = ncrf_native_descriptor(gd);
    if (native != nullptr) {
      memcpy(copy, native->data, sizeof copy);
      rep = copy;
    }
    nlstdstp(gd);
  }
  uint8_t* end = rep != nullptr ? kopfinitrep(buf, rep, csid, ncsid) : nullptr;
  if (end != nullptr) return end;
  // No descriptor: the frame and the map codes, zeros from the size bytes on.
  *err = rc != 0 ? rc : NLSTD_ERR_HOSTDATA;
  write_frame(buf);
  return buf + kSizesAt;
}

void* koputilcpyraw(void* ctx, kopealc alc, const uint8_t* block) {
  const size_t size = size_t{get32(block)} + 4;
  void* copy = alc(ctx, size);
  if (copy != nullptr) memcpy(copy, block, size);
  return copy;
}

uint8_t* kopfcreate(kopfraw* holder, uint16_t csid, uint16_t ncsid, char* msgbuf, size_t msglen,
                    int32_t* err) {
  uint8_t local[KOPF_LEN];
  kopfinit(local, csid, ncsid, msgbuf, msglen, err);
  holder->fdo_kopfraw = static_cast<uint8_t*>(koputilcpyraw(holder->ctx_kopfraw, holder->alc_kopfraw, local));
  return holder->fdo_kopfraw;
}

uint8_t kopfsmap(kopfdo* fdo, uint32_t type, uint32_t map) {
  if (type == 0 || type > count_types(fdo) || type > KOPF_TYPES) return 1;
  for (const kopfmap& r : kopfmaptab) {
    if (r.OTStype_kopfmap == type && r.MAPtype_kopfmap == map) {
      fdo[6 + type] = static_cast<uint8_t>(map);
      return 0;
    }
  }
  return 2;
}

uint32_t kopfgmap(const kopfdo* fdo, uint32_t type, uint8_t* err) {
  if (type == 0 || type > count_types(fdo) || type > KOPF_TYPES) {
    *err = 1;
    return 0;
  }
  return fdo[6 + type];
}

uint8_t kopfisptr(const kopfdo* fdo, uint32_t type) {
  if (type == 0 || type > count_types(fdo) || type > KOPF_TYPES) return 0;
  const uint8_t map = fdo[6 + type];
  return map == kopm_map_ptr || map == kopm_map_orlva ? 1 : 0;
}

uint8_t kopfipt(uint8_t opcode, const kopfdo* fdo) { return kopfisptr(fdo, opcode); }

uint32_t kopfgsize(uint8_t opcode, const kopfdo* fdo) {
  const uint8_t* b = size_of_op(fdo, opcode);
  return b != nullptr ? *b >> 3 : 0;
}

int32_t kopfgalign(uint8_t opcode, const kopfdo* fdo) {
  const uint8_t* b = size_of_op(fdo, opcode);
  return b != nullptr ? (*b & 7) : -1;
}

int16_t kopfgcset(const kopfdo* fdo) {
  return counts_fit(fdo) ? static_cast<int16_t>(get16(fdo + ids_at(fdo))) : 0;
}

int16_t kopfgncset(const kopfdo* fdo) {
  return counts_fit(fdo) ? static_cast<int16_t>(get16(fdo + ids_at(fdo) + 2)) : 0;
}

uint8_t kopfgflg(const kopfdo* fdo) { return counts_fit(fdo) ? fdo[ids_at(fdo) + 4] : 0; }

int kopfchk(const kopfdo* fdo) {
  if (get32(fdo) != KOPF_BODY) return KOPFCHK_LENGTH;
  if (!counts_fit(fdo)) return KOPFCHK_COUNTS;
  for (uint32_t t = 1; t <= count_types(fdo); ++t) {
    const uint8_t map = fdo[6 + t];
    if (map > count_maps(fdo) && !is_row(t, map)) return KOPFCHK_MAP;
  }
  return KOPFCHK_OK;
}

void kopfbadfdo(const kopfdo* fdo) {
  if (kopfchk(fdo) != KOPFCHK_OK) koputilassert(KOPU_A_BAD_FDO);
}

}  // extern "C"
