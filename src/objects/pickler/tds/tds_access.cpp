// Reading a finished TDS: attributes by position through the root group's
// position table, walks opcode by opcode, reference operands, collection
// and user-type metadata, and the small patches of template copies.
#include "objects/pickler/context/pickler_assert.h"
#include "objects/pickler/tds/tds_internal.h"

namespace {

using kopt::get16;
using kopt::get32;

const uint8_t* root(const koptds* tds) { return tds + KOPT_ROOT_AT; }

// Attribute n of the root group: the opcode its position entry names.
const uint8_t* attribute(const koptds* tds, uint32_t n) {
  const uint8_t* g = root(tds);
  const uint32_t p = get32(g + 3);
  return g + get16(g + p + 2 * n);
}

// Steps past the opcode at p (at least one byte, so that no walk stands
// still on a byte without a TDS form).
const uint8_t* next(const uint8_t* p) {
  const uint32_t size = kopt::opsize(*p);
  return p + (size != 0 ? size : 1);
}

// The maximum length operand of codes 1, 7 and 19.
bool has_length(uint8_t op) {
  return op == KOPM_OTS_SQL_CHAR || op == KOPM_OTS_SQL_VARCHAR2 || op == KOPM_OTS_RAW;
}

}  // namespace

extern "C" {

uint32_t koptlen(const koptds* tds) { return get32(tds) + 4; }

uint16_t koptgna(const koptds* tds) {
  if (get16(tds + KOPT_GROUPS_AT) == 1) return get16(tds + KOPT_ENTRIES_AT);
  return koptgadtattrs(root(tds));
}

uint16_t koptgadtattrs(const uint8_t* cursor) {
  if (*cursor != KOPT_OP_STARTADT) koputilassert(KOPU_A_NOT_GROUP);
  uint16_t n = 0;
  for (const uint8_t* p = cursor + KOPT_STARTADT_SIZE; *p != KOPT_OP_ENDADT; p = next(p)) {
    if (*p <= KOPT_LEAF_MAX) ++n;
  }
  return n;
}

uint8_t koptgabp(const koptds* tds, uint8_t n, uint16_t* len, const uint8_t** segment) {
  const uint8_t* a = attribute(tds, n);
  if (has_length(*a)) {
    *len = get16(a + 1);
  } else if (*a == KOPM_OTS_UPT) {
    *segment = koptogudata(tds, a);
  }
  return *a;
}

uint16_t koptgnds(const koptds* tds, uint16_t n) {
  const uint8_t* q = attribute(tds, n);
  const uint8_t* p = n <= 1 ? root(tds) : next(attribute(tds, n - 1));
  uint8_t before = *p;
  while (p != q) {
    before = *p;
    p = next(p);
  }
  if (before != KOPT_OP_STARTEMBADT && before != KOPT_OP_STARTADT) return 1;
  // The first attribute of an embedded object (or of the group): count the
  // leaves up to where it closes.
  uint16_t count = 1;
  uint32_t depth = 1;
  for (p = next(q); depth > 0; p = next(p)) {
    const uint8_t op = *p;
    if (op == KOPT_OP_ENDEMBADT || op == KOPT_OP_ENDADT) {
      --depth;
    } else if (op == KOPT_OP_STARTEMBADT || op == KOPT_OP_STARTADT) {
      ++depth;
    } else if (op <= KOPT_LEAF_MAX) {
      ++count;
    }
    if (op == KOPT_OP_ENDADT && depth > 0) break;
  }
  return count;
}

uint8_t koptgcmd(const koptds* tds, uint8_t n, uint32_t* elop, uint16_t* ellen, uint32_t* maxcount,
                 uint8_t* kind, uint8_t* uptcode, const uint8_t** segment) {
  const uint8_t* a = attribute(tds, n);
  if (*a != KOPM_OTS_COLLECTION) return 3;
  const uint8_t* e = koptogvo(tds, a);
  *elop = *e;
  *maxcount = get32(a + 5);
  *kind = a[9];
  if (*e == KOPM_OTS_SQL_CHAR || *e == KOPM_OTS_SQL_VARCHAR2) {
    *ellen = get16(e + 1);
  } else if (*e == KOPM_OTS_UPT) {
    *segment = koptogudata(tds, e);
    *uptcode = e[5];
  }
  return 0;
}

uint8_t koptguc(const koptds* tds, uint8_t n, uint8_t* status) {
  const uint8_t* a = attribute(tds, n);
  if (*a != KOPM_OTS_UPT) {
    *status = 4;
    return 0;
  }
  *status = 0;
  return a[5];
}

const uint8_t* koptgut(const koptds* tds, uint8_t n, uint8_t* status) {
  const uint8_t* a = attribute(tds, n);
  if (*a != KOPM_OTS_UPT) {
    *status = 4;
    return nullptr;
  }
  *status = 0;
  return koptogudata(tds, a);
}

void koptiinit(const koptds* tds, const uint8_t** cursor) { *cursor = root(tds); }

uint8_t koptinext(const koptds* tds, const uint8_t** cursor, uint16_t* len, uint8_t* uptcode,
                  const uint8_t** segment) {
  const uint8_t* p = *cursor;
  const uint8_t op = *p;
  if (has_length(op)) {
    *len = get16(p + 1);
  } else if (op == KOPM_OTS_UPT) {
    *segment = koptogudata(tds, p);
    *uptcode = p[5];
  }
  if (op != KOPT_OP_ENDADT) *cursor = next(p);
  return op;
}

const uint8_t* koptogvo(const koptds* tds, const uint8_t* cursor) { return tds + get32(cursor + 1); }

uint8_t* koptopvo(koptds* tds, const uint8_t* cursor) { return tds + get32(cursor + 1); }

const uint8_t* koptogudata(const koptds* tds, const uint8_t* cursor) {
  return koptogvo(tds, cursor) + 1;
}

uint8_t koptsetcollen(koptds* tds, uint32_t count) {
  uint8_t* first = tds + KOPT_ROOT_AT + KOPT_STARTADT_SIZE;
  if (*first != KOPM_OTS_COLLECTION) return 3;
  kopt::put32(first + 5, count);
  return 0;
}

uint8_t koptmsz(koptds* tds, uint16_t len) {
  uint8_t* first = tds + KOPT_ROOT_AT + KOPT_STARTADT_SIZE;
  if (!has_length(*first)) return 2;
  kopt::put16(first + 1, len);
  return 0;
}

void koptsudsc(koptds* tds, uint8_t kind) {
  if (tds[KOPT_KIND_AT] != KOPT_KIND_COLLECTION) tds[KOPT_KIND_AT] = kind;
}

uint8_t koptgudsc(const koptds* tds) { return tds[KOPT_KIND_AT]; }

}  // extern "C"
