// The type-code tables and the predefined types' object ids. The tables are
// the type manager's fixed data: the code maps a code to the index that the
// instance layer's operation tables use, and back.
#include "objects/types/type_codes.h"

#include <string.h>

#include "nls/text/counted_strings.h"
#include "objects/datatypes/number_family.h"

extern "C" {

const kottcmap kottctbl[KOTTCTBL_PAIRS + 1] = {
    {1, 27},   {2, 15},   {3, 22},   {4, 14},   {7, 16},   {9, 25},   {12, 8},   {21, 12},
    {22, 13},  {23, 17},  {25, 18},  {26, 19},  {27, 9},   {28, 10},  {29, 11},  {32, 24},
    {69, 42},  {95, 23},  {96, 26},  {102, 45}, {105, 28}, {108, 31}, {110, 4},  {112, 34},
    {113, 35}, {114, 37}, {115, 36}, {122, 32}, {228, 1},  {229, 3},  {230, 5},  {231, 6},
    {232, 2},  {233, 7},  {245, 20}, {246, 21}, {247, 29}, {248, 30}, {250, 44}, {251, 43},
    {252, 46}, {256, 38}, {257, 39}, {258, 40}, {259, 41}, {260, 54}, {261, 55}, {262, 47},
    {263, 48}, {264, 49}, {265, 50}, {266, 51}, {267, 52}, {268, 53}, {269, 56}, {0, 0},
};

const uint16_t kotoidtbl[KOTOIDTBL_SIZE] = {
    0,   108, 108, 108, 110, 108, 108, 108, 12,  27,  28,  29,  21,  22,  4,   2,
    7,   23,  25,  26,  245, 246, 3,   95,  32,  9,   96,  1,   105, 247, 248, 228,
    228, 0,   112, 113, 115, 114, 256, 257, 258, 259, 69,  251, 250, 102, 252, 262,
    263, 264, 265, 266, 267, 268, 260, 261, 269, 0,
};

#define KOTSTN_OID(index) {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, index}
const kotstn kotstn2o[KOTSTN2O_ENTRIES] = {
    {"KOTTD", 5, 1, KOTSTN_OID(KOTPRE_KOTTD)}, {"KOTTB", 5, 1, KOTSTN_OID(KOTPRE_KOTTB)},
    {"KOTAD", 5, 1, KOTSTN_OID(KOTPRE_KOTAD)}, {"KOTMD", 5, 1, KOTSTN_OID(KOTPRE_KOTMD)},
    {"KOTMI", 5, 1, KOTSTN_OID(KOTPRE_KOTMI)}, {"KOTEX", 5, 1, KOTSTN_OID(KOTPRE_KOTEX)},
};
#undef KOTSTN_OID

uint16_t kottc2oid(uint32_t code) {
  // Binary search over the pairs; the terminator is not searched.
  uint32_t low = 0;
  uint32_t high = KOTTCTBL_PAIRS;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    if (kottctbl[mid].kottccode == code) return static_cast<uint16_t>(kottctbl[mid].kottcidx);
    if (code < kottctbl[mid].kottccode) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return 0;
}

uint16_t kotoid2tc(uint32_t index) {
  // An index past the table names no type: answer the "no type" code
  // rather than read beyond it.
  return index < KOTOIDTBL_SIZE ? kotoidtbl[index] : 0;
}

uint16_t kotpreoid(const uint8_t* oid) { return static_cast<uint16_t>((oid[14] << 8) | oid[15]); }

int kotoidrsv(const uint8_t* oid) {
  return memcmp(oid, koidfrsv, KOIDFRSV_SIZE) == 0 && oid[12] == 0 && oid[13] == 0;
}

void kotpreset(uint8_t* oid, uint16_t index) {
  memcpy(oid, koidfrsv, KOIDFRSV_SIZE);
  oid[12] = 0;
  oid[13] = 0;
  oid[14] = static_cast<uint8_t>(index >> 8);
  oid[15] = static_cast<uint8_t>(index);
}

void kotoini(void*, korfp* ref, uint16_t index) {
  uint8_t oid[KOIDF_SIZE];
  kotpreset(oid, index);
  korfpini(ref, 0, oid, 0, 0, nullptr, 0);
}

void kottn2oid(kgsmp* ctx, const uint8_t* name, uint32_t length, uint8_t* oid, uint16_t* version) {
  const lxhnd* lid = kolnlid(ctx);
  lxglo* glo = ctx->kgelxg;
  for (const kotstn& st : kotstn2o) {
    const uint32_t stored = lxnbyte(st.kotstnnm, KOTSTN_NAME, lid, glo);
    if (lxncmp(st.kotstnnm, stored, name, length, lid, glo) == 0) {
      memcpy(oid, st.kotstnoid, KOIDF_SIZE);
      *version = st.kotstnvs;
      return;
    }
  }
  *version = 0;
}

}  // extern "C"
