// The TDS format's tables: opcode sizes and names, the predefined segments,
// the rules for what a reference may name, and printing.
#include <stdio.h>

#include "objects/pickler/tds/tds_internal.h"

extern "C" {

const uint8_t koptosmap[KOPT_OPCODES] = {
    0, 6, 1, 3, 1, 2, 3, 6, 1, 1,   // 0-9
    9, 1, 1, 1, 1, 1, 0, 1, 0, 3,   // 10-19
    1, 0, 0, 0, 0, 5, 1, 6, 10, 1,  // 20-29
    1, 1, 0, 0, 0, 0, 0, 0, 7, 1,   // 30-39
    1, 7, 1,                        // 40-42
};

const char* const koptost[KOPT_OPCODES] = {
    "",
    "KOPM_OTS_SQL_CHAR",
    "KOPM_OTS_DATE",
    "KOPM_OTS_DECIMAL",
    "KOPM_OTS_DOUBLE",
    "KOPM_OTS_FLOAT",
    "KOPM_OTS_NUMBER",
    "KOPM_OTS_SQL_VARCHAR2",
    "KOPM_OTS_SINT32",
    "KOPM_OTS_REF",
    "KOPM_OTS_VARRAY",
    "KOPM_OTS_UINT8",
    "KOPM_OTS_SINT8",
    "KOPM_OTS_UINT16",
    "KOPM_OTS_UINT32",
    "KOPM_OTS_LOB",
    "",
    "KOPM_OTS_CANONICAL",
    "",
    "KOPM_OTS_RAW",
    "KOPM_OTS_ROWID",
    "",
    "",
    "",
    "",
    "KOPM_OTS_PTR",
    "KOPM_OTS_SINT16",
    "KOPM_OTS_UPT",
    "KOPM_OTS_COLLECTION",
    "KOPM_OTS_CLOB",
    "KOPM_OTS_BLOB",
    "KOPM_OTS_BFILE",
    "",
    "",
    "",
    "",
    "",
    "",
    "KOPT_OP_VERSION",
    "KOPT_OP_STARTEMBADT",
    "KOPT_OP_ENDEMBADT",
    "KOPT_OP_STARTADT",
    "KOPT_OP_ENDADT",
};

// The frame of the native records: no length, one group, no entries.
#define KOPT_NATIVE_HEAD 0, 0, 0, 0, 38, 1, 0, 1, 0, 0, 0, 41, 0, 0, 0, 0, 0, 0

// date: year (2 bytes), month, day, then the time: hour, minute, second.
const uint8_t koptorld[27] = {KOPT_NATIVE_HEAD, 13, 11, 11, 39, 11, 11, 11, 40, 42};
// row id: 4, 2, 1, 4 and 2 bytes.
const uint8_t koptrid[24] = {KOPT_NATIVE_HEAD, 14, 13, 11, 14, 13, 42};

// A one-attribute template: length 17 + s, one group, one entry, kind 0;
// STARTADT with P = 6 + s; the attribute (s bytes); ENDADT; entry 7.
#define KOPT_ONE_HEAD(len, p) 0, 0, 0, len, 38, 1, 0, 1, 0, 1, 0, 41, 0, 0, 0, 0, 0, p
#define KOPT_ONE_TAIL 42, 0, 7

const uint8_t kopt_date[22] = {KOPT_ONE_HEAD(18, 7), 2, KOPT_ONE_TAIL};
const uint8_t kopt_decimal[24] = {KOPT_ONE_HEAD(20, 9), 3, 0, 0, KOPT_ONE_TAIL};
const uint8_t kopt_double[22] = {KOPT_ONE_HEAD(18, 7), 4, KOPT_ONE_TAIL};
const uint8_t kopt_float[23] = {KOPT_ONE_HEAD(19, 8), 5, 0, KOPT_ONE_TAIL};
const uint8_t kopt_number[24] = {KOPT_ONE_HEAD(20, 9), 6, 0, 0, KOPT_ONE_TAIL};
const uint8_t kopt_32sint[22] = {KOPT_ONE_HEAD(18, 7), 8, KOPT_ONE_TAIL};
const uint8_t kopt_ref[22] = {KOPT_ONE_HEAD(18, 7), 9, KOPT_ONE_TAIL};
const uint8_t kopt_lob[22] = {KOPT_ONE_HEAD(18, 7), 15, KOPT_ONE_TAIL};
const uint8_t kopt_u8int[22] = {KOPT_ONE_HEAD(18, 7), 11, KOPT_ONE_TAIL};
const uint8_t kopt_8sint[22] = {KOPT_ONE_HEAD(18, 7), 12, KOPT_ONE_TAIL};
const uint8_t kopt_u16int[22] = {KOPT_ONE_HEAD(18, 7), 13, KOPT_ONE_TAIL};
const uint8_t kopt_16sint[22] = {KOPT_ONE_HEAD(18, 7), 26, KOPT_ONE_TAIL};
const uint8_t kopt_u32int[22] = {KOPT_ONE_HEAD(18, 7), 14, KOPT_ONE_TAIL};
const uint8_t kopt_rowid[22] = {KOPT_ONE_HEAD(18, 7), 20, KOPT_ONE_TAIL};
// RAW of at most 65535 bytes; VARCHAR2 of at most 65535 bytes, form 1.
const uint8_t kopt_raw[24] = {KOPT_ONE_HEAD(20, 9), 19, 0xFF, 0xFF, KOPT_ONE_TAIL};
const uint8_t kopt_vc2[27] = {KOPT_ONE_HEAD(23, 12), 7, 0xFF, 0xFF, 1, 0, 0, KOPT_ONE_TAIL};

// A collection type whose element is a user-defined type with an empty
// segment: VERSION (kind 255), STARTADT (P 27), COLLECTION (element at 29,
// maximum 0, kind 0), ENDADT, UPT at 29 (segment at 35, code 0), the empty
// segment, entry 7.
const uint8_t kopt_collupt[42] = {
    0, 0, 0, 38, 38, 1, 0, 1, 0, 1, 255,
    41, 0, 0, 0, 0, 0, 27,
    28, 0, 0, 0, 29, 0, 0, 0, 0, 0,
    42,
    27, 0, 0, 0, 35, 0,
    253, 0, 0, 0, 0,
    0, 7,
};
const uint32_t koptsz_collupt = sizeof kopt_collupt;

const char* koptopn(uint8_t opcode) { return opcode < KOPT_OPCODES ? koptost[opcode] : ""; }

void koptprtds(const koptds* tds) {
  const uint32_t len = kopt::get32(tds);
  printf("Length: %d:\n", static_cast<int>(len));
  const uint8_t* p = tds + KOPT_VERSION_AT;
  const uint8_t* const end = p + len;
  int index = 0;
  while (p < end) {
    const uint8_t op = *p;
    printf("%d:\t%d\t%s\n", index++, op, koptopn(op));
    const uint32_t size = kopt::opsize(op);
    uint32_t k = 1;
    for (; k < size && p + k < end; ++k) printf("%d:\t%d\n", index++, p[k]);
    p += k;
    if (op == KOPT_OP_ENDADT) break;
  }
  for (; p < end; ++p) printf("%d:\t%d\n", index++, *p);
}

}  // extern "C"

namespace kopt {

bool target_fits(uint8_t ref, uint8_t target) {
  switch (ref) {
    case KOPM_OTS_VARRAY:
      return is_leaf(target) || target == KOPT_OP_STARTADT;
    case KOPM_OTS_COLLECTION:
      return is_leaf(target) && target != KOPM_OTS_VARRAY && target != KOPM_OTS_PTR &&
             target != KOPM_OTS_COLLECTION;
    case KOPM_OTS_PTR:
      return target == KOPT_OP_STARTADT || target == KOPM_OTS_COLLECTION;
    case KOPM_OTS_UPT:
      return target == KOPT_OP_SEGMENT;
    default:
      return false;
  }
}

Shape shape_of(const uint8_t* block, size_t avail) {
  // A TDS block has its VERSION opcode right after its length; a pair block
  // has the first TDS's length there (whose high byte is 0 in a TDS of at
  // most 65535 bytes) and then that TDS's VERSION.
  const uint32_t len = get32(block);
  if (len >= 1 && avail > 4 && block[4] == KOPT_OP_VERSION) return kTds;
  if (len >= 5 && avail > 8 && block[4] == 0 && block[8] == KOPT_OP_VERSION) return kPair;
  return kOpaque;
}

bool shape_fits(uint8_t code, Shape shape) {
  if (code == KOPT_UPT_COLLECTION) return shape == kTds;
  if (code == KOPT_UPT_ELEMENTS) return shape == kPair;
  return true;
}

}  // namespace kopt
