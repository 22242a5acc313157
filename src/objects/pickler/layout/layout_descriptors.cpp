// Generating layout descriptor segments and reaching attributes through
// them.
#include "objects/pickler/layout/layout_descriptors.h"

#include <string.h>

#include "objects/pickler/tds/tds_internal.h"

// The callback table holds one pointer per type code: 128 bytes where
// pointers take 4, 256 here.
static_assert(sizeof(kopetcb) == sizeof(void*), "a callback slot is one pointer");

namespace {

using kopt::get16;

// Rounds an offset up to the alignment mask (alignment - 1).
uint32_t align_to(uint32_t s, uint32_t mask) { return (s + mask) & ~mask; }

// The alignment mask of an opcode, 0 when the FDO gives it none.
uint32_t mask_of(uint8_t op, const kopfdo* fdo) {
  const int32_t a = kopfgalign(op, fdo);
  return a < 0 ? 0 : static_cast<uint32_t>(a);
}

// Steps past the opcode at p (an embedded segment as a unit, at least one
// byte).
const uint8_t* step(const uint8_t* p) {
  if (*p == KOPT_OP_SEGMENT) return p + 5 + kopt::get32(p + 1);
  const uint32_t size = kopt::opsize(*p);
  return p + (size != 0 ? size : 1);
}

// Lays out the opcodes after a STARTADT or STARTEMBADT up to the end that
// closes it: writes each leaf's offset at *w (advancing it), leaves the
// padded size in *size and the cursor past the end, and returns the
// alignment mask.
uint32_t lay_out(const uint8_t** cursor, const kopfdo* fdo, uint32_t** w, uint32_t* size) {
  const uint8_t* p = *cursor;
  uint32_t s = 0;
  uint32_t m = 0;
  for (;;) {
    const uint8_t op = *p;
    if (op == KOPT_OP_ENDEMBADT || op == KOPT_OP_ENDADT) {
      ++p;
      break;
    }
    if (op == KOPT_OP_STARTEMBADT) {
      ++p;
      uint32_t* first = *w;
      uint32_t inner = 0;
      const uint32_t a = lay_out(&p, fdo, w, &inner);
      s = align_to(s, a);
      for (uint32_t* q = first; q < *w; ++q) *q += s;
      s += inner;
      if (a > m) m = a;
      continue;
    }
    if (op >= 1 && op <= KOPT_LEAF_MAX) {
      const uint32_t a = mask_of(op, fdo);
      s = align_to(s, a);
      *(*w)++ = s;
      s += kopfgsize(op, fdo);
      if (a > m) m = a;
    }
    p = step(p);
  }
  *cursor = p;
  *size = align_to(s, m);
  return m;
}

// The opcode of attribute n of the root group, found by walking it; null
// when the group has fewer attributes.
const uint8_t* walk_to(const koptds* tds, uint32_t n) {
  if (n == 0) return nullptr;
  uint32_t k = 0;
  for (const uint8_t* p = tds + KOPT_ROOT_AT + KOPT_STARTADT_SIZE; *p != KOPT_OP_ENDADT; p = step(p)) {
    if (*p >= 1 && *p <= KOPT_LEAF_MAX && ++k == n) return p;
  }
  return nullptr;
}

// The LDS to use: the caller's, or a temporary one from the scratch
// allocator (kept in *made for release).
const koplds* use_lds(kopectx* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds,
                      koplds** made) {
  *made = nullptr;
  if (lds != nullptr) return lds;
  *made = kopligen(ctx, tds, fdo);
  return *made;
}

// The LOB codes, whose attributes point to locators.
bool is_lob(uint8_t op) {
  return op == KOPM_OTS_LOB || op == KOPM_OTS_CLOB || op == KOPM_OTS_BLOB || op == KOPM_OTS_BFILE;
}

// Locator capacities.
constexpr uint32_t kLobCapacity = 86;
constexpr uint32_t kFileCapacity = 530;

}  // namespace

extern "C" {

const koplds kopl_number[3] = {1, 22, 0};
const koplds kopl_date[3] = {1, 8, 0};
const koplds kopl_rowid[3] = {1, 16, 0};
const koplds kopl_ptrtype[3] = {1, sizeof(void*), 0};

uint32_t koplsize(const koptds* tds) {
  return (uint32_t{get16(tds + KOPT_ENTRIES_AT)} + 2u * get16(tds + KOPT_GROUPS_AT)) * 4u;
}

uint32_t kopldsinit(const koptds* tds, const kopfdo* fdo, koplds* lds) {
  const uint32_t groups = get16(tds + KOPT_GROUPS_AT);
  uint32_t next = groups;
  uint32_t mask = 0;
  const uint8_t* p = tds + KOPT_ROOT_AT;
  for (uint32_t g = 0; g < groups; ++g) {
    while (*p != KOPT_OP_STARTADT) p = step(p);
    lds[g] = next;
    p += KOPT_STARTADT_SIZE;
    uint32_t* w = lds + next + 1;
    uint32_t size = 0;
    mask = lay_out(&p, fdo, &w, &size);
    lds[next] = size;
    next = static_cast<uint32_t>(w - lds);
  }
  return mask;
}

koplds* kopldsgen(void* ctx, kopealc alc, const koptds* tds, const kopfdo* fdo) {
  auto* lds = static_cast<koplds*>(alc(ctx, koplsize(tds)));
  if (lds != nullptr) kopldsinit(tds, fdo, lds);
  return lds;
}

koplds* kopligen(kopectx* ctx, const koptds* tds, const kopfdo* fdo) {
  return kopldsgen(ctx->stmemctx_kopectx, ctx->stalc_kopectx, tds, fdo);
}

void koplidst(kopectx* ctx, koplds* lds) {
  if (lds != nullptr) ctx->stfre_kopectx(ctx->stmemctx_kopectx, lds);
}

uint32_t kopesiz(const koplds* lds) { return lds[lds[0]]; }

uint32_t kopeaof(const koplds* lds, uint32_t n) { return lds[lds[0] + n]; }

uint32_t kopevsiz(kopectx* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds) {
  koplds* made = nullptr;
  const koplds* use = use_lds(ctx, tds, fdo, lds, &made);
  const uint32_t size = use != nullptr ? kopesiz(use) : 0;
  koplidst(ctx, made);
  return size;
}

uint32_t kopevaof(kopectx* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds,
                  uint32_t n) {
  koplds* made = nullptr;
  const koplds* use = use_lds(ctx, tds, fdo, lds, &made);
  const uint32_t off = use != nullptr ? kopeaof(use, n) : 0;
  koplidst(ctx, made);
  return off;
}

void kopedgp(kopectx* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds, void* inst,
             uint32_t n, void** addr) {
  if (walk_to(tds, n) == nullptr) return;
  koplds* made = nullptr;
  const koplds* use = use_lds(ctx, tds, fdo, lds, &made);
  if (use != nullptr) *addr = static_cast<uint8_t*>(inst) + kopeaof(use, n);
  koplidst(ctx, made);
}

void kopedga(kopectx* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds,
             const void* inst, uint32_t n, void* dst) {
  const uint8_t* op = walk_to(tds, n);
  if (op == nullptr) return;
  void* at = nullptr;
  kopedgp(ctx, tds, fdo, lds, const_cast<void*>(inst), n, &at);
  if (at != nullptr) memcpy(dst, at, kopfgsize(*op, fdo));
}

void kopedsa(kopectx* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds, void* inst,
             uint32_t n, const void* src) {
  const uint8_t* op = walk_to(tds, n);
  if (op == nullptr) return;
  void* at = nullptr;
  kopedgp(ctx, tds, fdo, lds, inst, n, &at);
  if (at != nullptr) memcpy(at, src, kopfgsize(*op, fdo));
}

uint8_t kopescn(const void* inst, const koptds* tds, const kopfdo* fdo, const koplds* lds,
                const koplds* nlds, uint32_t n, uint32_t* map, void** addr, uint32_t* len,
                uint32_t* maxlen, uint32_t* nulloff) {
  const uint8_t* g = tds + KOPT_ROOT_AT;
  const uint8_t op = g[get16(g + kopt::get32(g + 3) + 2 * n)];
  uint8_t err = 0;
  *map = kopfgmap(fdo, op, &err);
  *len = *maxlen = kopfgsize(op, fdo);
  *nulloff = kopeaof(nlds, n);
  auto* at = static_cast<uint8_t*>(const_cast<void*>(inst)) + kopeaof(lds, n);
  *addr = at;
  if (is_lob(op)) {
    uint8_t* loc = nullptr;
    memcpy(&loc, at, sizeof loc);
    *addr = loc;
    *len = loc != nullptr ? get16(loc) : 0;
    *maxlen = op == KOPM_OTS_BFILE ? kFileCapacity : kLobCapacity;
  }
  return 0;
}

uint32_t kopetsize(const kopfdo* /*fdo*/) { return KOPET_ENTRIES * sizeof(kopetcb); }

void kopetinit(uint32_t ncells, const kopetcell* cells, kopetcb ptrcb, const kopfdo* fdo,
               kopetcb* table) {
  for (uint32_t t = 0; t < KOPET_ENTRIES; ++t) table[t] = nullptr;
  for (uint32_t i = 0; i < ncells; ++i)
    if (cells[i].otstype_kopetcell < KOPET_ENTRIES) table[cells[i].otstype_kopetcell] = cells[i].callback_kopetcell;
  for (uint32_t t = 0; t < KOPET_ENTRIES; ++t)
    if (table[t] == nullptr && kopfipt(static_cast<uint8_t>(t), fdo) != 0) table[t] = ptrcb;
}

// The user code and metadata each type code's callback gets:
//   UPT (27)          the user-type code    the embedded segment
//   COLLECTION (28)   the collection kind   the TDS
//   CHAR (1)          0                     a native 16-bit copy of the declared length
//   LOB codes         the type code         the attribute's opcode
//   others            0                     null
uint8_t kopetrv(kopectx* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds,
                void* cctx, const kopetcb* table, void* inst) {
  koplds* made = nullptr;
  const koplds* use = use_lds(ctx, tds, fdo, lds, &made);
  uint8_t stopped = 0;
  uint32_t k = 0;
  for (const uint8_t* p = tds + KOPT_ROOT_AT + KOPT_STARTADT_SIZE;
       use != nullptr && *p != KOPT_OP_ENDADT; p = step(p)) {
    const uint8_t op = *p;
    if (op < 1 || op > KOPT_LEAF_MAX) continue;
    ++k;
    if (op >= KOPET_ENTRIES || table[op] == nullptr) continue;
    uint32_t ucode = 0;
    const void* meta = nullptr;
    uint16_t declared = 0;
    if (op == KOPM_OTS_UPT) {
      ucode = p[5];
      meta = koptogudata(tds, p);
    } else if (op == KOPM_OTS_COLLECTION) {
      ucode = p[9];
      meta = tds;
    } else if (op == KOPM_OTS_SQL_CHAR) {
      declared = get16(p + 1);
      meta = &declared;
    } else if (is_lob(op)) {
      ucode = op;
      meta = p;
    }
    if (table[op](cctx, static_cast<uint8_t*>(inst) + kopeaof(use, k), ucode, meta) == 1) {
      stopped = 1;
      break;
    }
  }
  koplidst(ctx, made);
  return stopped;
}

}  // extern "C"
