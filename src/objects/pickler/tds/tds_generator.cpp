// The TDS generator: cells and their constructors, attribute lists, and the
// emission of a TDS from a root cell.
//
// The allocators of the pickler context may leave by a long jump (the
// object layer's raise their heap errors), so nothing here holds an object
// with a destructor, and the work buffer is always reachable from the
// context.
#include <stddef.h>
#include <string.h>

#include "objects/pickler/tds/tds_generator.h"
#include "objects/pickler/tds/tds_internal.h"

// The opcode area, mark and offset keep their places; the reference
// follows at a pointer's width.
static_assert(offsetof(koptcell, coll_koptcell) == KOPT_CELL_OPAREA, "the mark follows the opcode area");
static_assert(offsetof(koptcell, emit_koptcell) == 12, "the emitted offset is the fourth word");
static_assert(offsetof(koptcell, ref_koptcell) % alignof(void*) == 0, "the reference is aligned");

namespace {

using kopt::get32;
using kopt::put16;
using kopt::put32;

// A reference waiting for its target's offset: the target cell and the
// TDS offset of the 4-byte operand.
struct Pending {
  uint32_t cell;
  uint32_t at;
};

void* st_alloc(kopectx* ctx, size_t size) { return ctx->stalc_kopectx(ctx->stmemctx_kopectx, size); }
void st_free(kopectx* ctx, void* p) { ctx->stfre_kopectx(ctx->stmemctx_kopectx, p); }

kopdar* new_list(kopectx* ctx, size_t elsize) {
  return kopdarnew(ctx->stalc_kopectx, ctx->stfre_kopectx, ctx->stmemctx_kopectx, elsize);
}

uint32_t cell_count(const kopectx* ctx) {
  return ctx->tdscells_kopectx != nullptr ? kopd_count(ctx->tdscells_kopectx) : 0;
}

koptcell* cell(const kopectx* ctx, uint32_t n) {
  if (ctx->tdscells_kopectx == nullptr) return nullptr;
  return static_cast<koptcell*>(kopd_elem(ctx->tdscells_kopectx, n));
}

uint32_t native32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

uint16_t native16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Creates the cell array on first use (koptcini) and appends a cell with
// the given opcode area; its number, or 0.
uint32_t add_cell(kopectx* ctx, const uint8_t* area, void* ref) {
  // A segment cell is its bytes: the generic adders, given the segment
  // opcode without them, would leave a cell that sizing and emission read
  // through a null pointer.
  if (area[0] == KOPT_OP_SEGMENT && ref == nullptr) return 0;
  if (ctx->tdscells_kopectx == nullptr) {
    ctx->tdscells_kopectx = new_list(ctx, sizeof(koptcell));
    if (ctx->tdscells_kopectx == nullptr) return 0;
  }
  koptcell c;
  memset(&c, 0, sizeof c);
  memcpy(c.opc_koptcell, area, KOPT_CELL_OPAREA);
  c.ref_koptcell = ref;
  if (kopd_append(ctx->tdscells_kopectx, &c) == nullptr) return 0;
  return ctx->tdscells_kopectx->curhi_kopdar - 1;
}

uint32_t add_op(kopectx* ctx, uint8_t opcode) {
  uint8_t area[KOPT_CELL_OPAREA] = {opcode};
  return add_cell(ctx, area, nullptr);
}

// Opcodes whose operand names another cell until emission.
bool names_cell(uint8_t op) { return kopt::is_reference(op) || op == KOPT_OP_FARRAY; }

void set_status(uint8_t* status, uint8_t value) {
  if (status != nullptr) *status = value;
}

// --- Attribute lists -------------------------------------------------------

// Follows a chain of fixed arrays from cell n to the cell they repeat:
// its number (0 when a link names no cell), and the product of the repeat
// counts, saturated at limit + 1.
uint32_t repeated(const kopectx* ctx, uint32_t n, uint64_t limit, uint64_t* times) {
  *times = 1;
  const koptcell* c = cell(ctx, n);
  while (c != nullptr && c->opc_koptcell[0] == KOPT_OP_FARRAY) {
    *times *= native16(c->opc_koptcell + 5);
    if (*times > limit) *times = limit + 1;
    n = native32(c->opc_koptcell + 1);
    c = cell(ctx, n);
  }
  return c != nullptr ? n : 0;
}

// Entries an appended cell takes in a list.
uint64_t entries_of(const koptcell* c) {
  if (c->opc_koptcell[0] != KOPT_OP_STARTADT) return 1;
  const kopdar* list = static_cast<const kopdar*>(c->ref_koptcell);
  return 2 + (list != nullptr ? kopd_count(list) : 0);
}

// Appends one cell (number n) to a list, an object flattened between
// brackets; false when memory is short.
bool append_one(kopectx* ctx, kopdar* list, uint32_t n) {
  const koptcell* c = cell(ctx, n);
  if (c->opc_koptcell[0] != KOPT_OP_STARTADT) return kopd_append(list, &n) != nullptr;
  const kopdar* child = static_cast<const kopdar*>(c->ref_koptcell);
  uint32_t open = add_op(ctx, KOPT_OP_STARTEMBADT);
  if (open == 0 || kopd_append(list, &open) == nullptr) return false;
  if (child != nullptr) {
    // The child's list is already flat: its own embedded objects sit
    // between their brackets.
    const uint32_t last = child->curhi_kopdar;
    for (uint32_t i = child->curlo_kopdar; i < last; ++i) {
      if (kopd_append(list, kopd_elem(child, i)) == nullptr) return false;
    }
  }
  uint32_t close = add_op(ctx, KOPT_OP_ENDEMBADT);
  return close != 0 && kopd_append(list, &close) != nullptr;
}

// --- Emission --------------------------------------------------------------

struct Emitter {
  kopectx* ctx;
  uint32_t cap;        // bytes of the work buffer (ctx->tdstmp_kopectx)
  uint32_t pos;        // write position
  uint32_t ordinal;    // next group ordinal
  kopdar* pending;     // references waiting for their targets
  bool failed;
};

uint8_t* buf(Emitter& e) { return e.ctx->tdstmp_kopectx; }

// Room for n more bytes: the buffer grows, and a TDS never passes 65535
// bytes.
bool room(Emitter& e, uint32_t n) {
  if (e.failed) return false;
  if (uint64_t{e.pos} + n > KOPT_MAX_SIZE) {
    e.failed = true;
    return false;
  }
  if (e.pos + n <= e.cap) return true;
  uint32_t cap = e.cap * 2 > e.pos + n ? e.cap * 2 : e.pos + n;
  if (cap > KOPT_MAX_SIZE) cap = KOPT_MAX_SIZE;
  uint8_t* grown = static_cast<uint8_t*>(st_alloc(e.ctx, cap));
  if (grown == nullptr) {
    e.failed = true;
    return false;
  }
  memcpy(grown, buf(e), e.pos);
  st_free(e.ctx, buf(e));
  e.ctx->tdstmp_kopectx = grown;
  e.cap = cap;
  return true;
}

bool fail(Emitter& e) {
  e.failed = true;
  return false;
}

// A leaf cell: its opcode bytes; a reference waits for its target.
bool emit_cell(Emitter& e, koptcell* c) {
  const uint8_t op = c->opc_koptcell[0];
  const uint32_t size = kopt::opsize(op);
  if (!kopt::is_leaf(op) || !room(e, size)) return fail(e);
  c->emit_koptcell = e.pos;
  memcpy(buf(e) + e.pos, c->opc_koptcell, size);
  if (kopt::is_reference(op)) {
    Pending p = {native32(c->opc_koptcell + 1), e.pos + 1};
    if (kopd_append(e.pending, &p) == nullptr) return fail(e);
  }
  e.pos += size;
  return true;
}

// A group: STARTADT, the attribute list (or a root collection's own
// opcode), ENDADT.
bool emit_group(Emitter& e, koptcell* c) {
  if (!room(e, KOPT_STARTADT_SIZE) || e.ordinal > 0xFFFF) return fail(e);
  c->emit_koptcell = e.pos;
  uint8_t* g = buf(e) + e.pos;
  g[0] = KOPT_OP_STARTADT;
  put16(g + 1, e.ordinal);
  put32(g + 3, 0);
  e.ordinal++;
  e.pos += KOPT_STARTADT_SIZE;
  if (c->opc_koptcell[0] == KOPM_OTS_COLLECTION) {
    if (!emit_cell(e, c)) return false;
    buf(e)[KOPT_KIND_AT] = KOPT_KIND_COLLECTION;
  } else if (const kopdar* list = static_cast<const kopdar*>(c->ref_koptcell)) {
    uint32_t nest = 0;
    for (uint32_t i = list->curlo_kopdar; i < list->curhi_kopdar; ++i) {
      koptcell* a = cell(e.ctx, native32(static_cast<const uint8_t*>(kopd_elem(list, i))));
      if (a == nullptr) return fail(e);
      const uint8_t op = a->opc_koptcell[0];
      if (op == KOPT_OP_STARTEMBADT || op == KOPT_OP_ENDEMBADT) {
        if (op == KOPT_OP_ENDEMBADT && nest-- == 0) return fail(e);
        if (op == KOPT_OP_STARTEMBADT) ++nest;
        if (!room(e, 1)) return false;
        a->emit_koptcell = e.pos;
        buf(e)[e.pos++] = op;
      } else if (!emit_cell(e, a)) {
        return false;
      }
    }
    if (nest != 0) return fail(e);
  }
  if (!room(e, 1)) return false;
  buf(e)[e.pos++] = KOPT_OP_ENDADT;
  return true;
}

// A descriptor named by a reference, at the write position.
bool emit_out_of_line(Emitter& e, koptcell* c) {
  const uint8_t op = c->opc_koptcell[0];
  if (op == KOPT_OP_STARTADT) return emit_group(e, c);
  if (op != KOPT_OP_SEGMENT) return emit_cell(e, c);
  const uint8_t* seg = static_cast<const uint8_t*>(c->ref_koptcell);
  const uint32_t size = get32(seg) + 4;
  if (!room(e, 1 + size)) return false;
  c->emit_koptcell = e.pos;
  buf(e)[e.pos] = KOPT_OP_SEGMENT;
  memcpy(buf(e) + e.pos + 1, seg, size);
  e.pos += 1 + size;
  return true;
}

// Resolves the pending references, oldest first.
bool resolve(Emitter& e) {
  kopdar* q = e.pending;
  while (!e.failed && q->curlo_kopdar < q->curhi_kopdar) {
    const Pending p = *static_cast<const Pending*>(kopd_elem(q, q->curlo_kopdar));
    q->curlo_kopdar++;
    koptcell* t = cell(e.ctx, p.cell);
    const uint8_t ref = buf(e)[p.at - 1];
    if (t == nullptr) return fail(e);
    const uint8_t named = t->opc_koptcell[0];
    if (!kopt::target_fits(ref, named)) return fail(e);
    if (t->emit_koptcell == 0 && !emit_out_of_line(e, t)) return false;
    put32(buf(e) + p.at, t->emit_koptcell);
  }
  return !e.failed;
}

// The position tables after the last descriptor, and the counts.
bool tables(Emitter& e) {
  const uint32_t dend = e.pos;
  uint32_t q = KOPT_ROOT_AT;
  uint32_t groups = 0;
  uint32_t entries = 0;
  while (q < dend) {
    const uint8_t op = buf(e)[q];
    if (op == KOPT_OP_SEGMENT) {
      q += 5 + get32(buf(e) + q + 1);
      continue;
    }
    if (op != KOPT_OP_STARTADT) {
      q += kopt::opsize(op);
      continue;
    }
    put32(buf(e) + q + 3, e.pos - q - 2);
    uint32_t r = q + KOPT_STARTADT_SIZE;
    for (uint8_t o; (o = buf(e)[r]) != KOPT_OP_ENDADT; r += kopt::opsize(o)) {
      if (o > KOPT_LEAF_MAX) continue;
      if (!room(e, 2)) return false;
      put16(buf(e) + e.pos, r - q);
      e.pos += 2;
      ++entries;
    }
    ++groups;
    q = r + 1;
  }
  put16(buf(e) + KOPT_GROUPS_AT, groups);
  put16(buf(e) + KOPT_ENTRIES_AT, entries);
  return true;
}

void drop_buffer(kopectx* ctx) {
  if (ctx->tdstmp_kopectx != nullptr) st_free(ctx, ctx->tdstmp_kopectx);
  ctx->tdstmp_kopectx = nullptr;
}

}  // namespace

extern "C" {

uint32_t kopta0(kopectx* ctx, uint8_t opcode) { return add_op(ctx, opcode); }

uint32_t kopta1b2(kopectx* ctx, uint8_t opcode, uint16_t value) {
  uint8_t area[KOPT_CELL_OPAREA] = {opcode};
  put16(area + 1, value);
  return add_cell(ctx, area, nullptr);
}

uint32_t kopta1_b4(kopectx* ctx, uint8_t opcode, uint32_t value) {
  // A reference names a cell that exists.
  if (names_cell(opcode) && cell(ctx, value) == nullptr) return 0;
  uint8_t area[KOPT_CELL_OPAREA] = {opcode};
  memcpy(area + 1, &value, sizeof value);
  return add_cell(ctx, area, nullptr);
}

uint32_t kopta2b1(kopectx* ctx, uint8_t opcode, uint8_t b1, uint8_t b2) {
  uint8_t area[KOPT_CELL_OPAREA] = {opcode, b1, b2};
  return add_cell(ctx, area, nullptr);
}

uint32_t koptctype(kopectx* ctx, uint8_t opcode, uint16_t maxlen, uint8_t form, uint16_t csid) {
  uint8_t area[KOPT_CELL_OPAREA] = {opcode};
  put16(area + 1, maxlen);
  area[3] = form;
  put16(area + 4, form == 3 ? csid : 0);
  return add_cell(ctx, area, nullptr);
}

uint32_t koptchar_sql(kopectx* ctx, uint16_t maxlen, uint8_t form, uint16_t csid, uint8_t* status) {
  set_status(status, 0);
  return koptctype(ctx, KOPM_OTS_SQL_CHAR, maxlen, form, csid);
}

uint32_t koptvc2_sql(kopectx* ctx, uint16_t maxlen, uint8_t form, uint16_t csid, uint8_t* status) {
  set_status(status, 0);
  return koptctype(ctx, KOPM_OTS_SQL_VARCHAR2, maxlen, form, csid);
}

uint32_t koptnumber(kopectx* ctx, uint8_t precision, int8_t scale, uint8_t* status) {
  set_status(status, 0);
  return kopta2b1(ctx, KOPM_OTS_NUMBER, precision, static_cast<uint8_t>(scale));
}

uint32_t koptdecimal(kopectx* ctx, uint8_t precision, int8_t scale, uint8_t* status) {
  set_status(status, 0);
  return kopta2b1(ctx, KOPM_OTS_DECIMAL, precision, static_cast<uint8_t>(scale));
}

uint32_t koptfloat(kopectx* ctx, uint8_t precision, uint8_t* status) {
  set_status(status, 0);
  return kopta2b1(ctx, KOPM_OTS_FLOAT, precision, 0);
}

uint32_t koptraw(kopectx* ctx, uint16_t maxlen, uint8_t* status) {
  set_status(status, 0);
  return kopta1b2(ctx, KOPM_OTS_RAW, maxlen);
}

uint32_t koptdate(kopectx* ctx) { return add_op(ctx, KOPM_OTS_DATE); }
uint32_t koptdouble(kopectx* ctx) { return add_op(ctx, KOPM_OTS_DOUBLE); }
uint32_t koptref(kopectx* ctx) { return add_op(ctx, KOPM_OTS_REF); }
uint32_t koptlob(kopectx* ctx) { return add_op(ctx, KOPM_OTS_LOB); }
uint32_t koptblob(kopectx* ctx) { return add_op(ctx, KOPM_OTS_BLOB); }
uint32_t koptclob(kopectx* ctx) { return add_op(ctx, KOPM_OTS_CLOB); }
uint32_t koptbfile(kopectx* ctx) { return add_op(ctx, KOPM_OTS_BFILE); }
uint32_t kopt32uint(kopectx* ctx) { return add_op(ctx, KOPM_OTS_UINT32); }
uint32_t kopt32sint(kopectx* ctx) { return add_op(ctx, KOPM_OTS_SINT32); }
uint32_t kopt16uint(kopectx* ctx) { return add_op(ctx, KOPM_OTS_UINT16); }
uint32_t kopt16sint(kopectx* ctx) { return add_op(ctx, KOPM_OTS_SINT16); }
uint32_t kopt8uint(kopectx* ctx) { return add_op(ctx, KOPM_OTS_UINT8); }
uint32_t kopt8sint(kopectx* ctx) { return add_op(ctx, KOPM_OTS_SINT8); }
uint32_t koptrowid(kopectx* ctx) { return add_op(ctx, KOPM_OTS_ROWID); }
uint32_t koptcanonical(kopectx* ctx) { return add_op(ctx, KOPM_OTS_CANONICAL); }

uint32_t koptptr(kopectx* ctx, uint32_t target) { return kopta1_b4(ctx, KOPM_OTS_PTR, target); }

uint32_t koptcadt(kopectx* ctx) {
  kopdar* list = new_list(ctx, sizeof(uint32_t));
  if (list == nullptr) return 0;
  uint8_t area[KOPT_CELL_OPAREA] = {KOPT_OP_STARTADT};
  const uint32_t n = add_cell(ctx, area, list);
  if (n == 0) kopd_free(list);
  return n;
}

uint32_t koptvarray(kopectx* ctx, uint32_t element, uint32_t maxcount) {
  if (cell(ctx, element) == nullptr) return 0;
  uint8_t area[KOPT_CELL_OPAREA] = {KOPM_OTS_VARRAY};
  memcpy(area + 1, &element, sizeof element);
  put32(area + 5, maxcount);
  return add_cell(ctx, area, nullptr);
}

uint32_t koptfarray(kopectx* ctx, uint32_t element, uint16_t count) {
  if (cell(ctx, element) == nullptr) return 0;
  uint8_t area[KOPT_CELL_OPAREA] = {KOPT_OP_FARRAY};
  memcpy(area + 1, &element, sizeof element);
  memcpy(area + 5, &count, sizeof count);
  return add_cell(ctx, area, nullptr);
}

uint32_t koptcollection(kopectx* ctx, uint32_t element, uint8_t kind, uint32_t maxcount,
                        uint8_t* status) {
  set_status(status, 0);
  if (cell_count(ctx) == 0) {
    set_status(status, KOPT_ST_NOCELLS);
    return 0;
  }
  const koptcell* e = cell(ctx, element);
  const uint8_t op = e != nullptr ? e->opc_koptcell[0] : 0;
  if (e == nullptr || op == KOPM_OTS_VARRAY || op == KOPM_OTS_PTR || op == KOPM_OTS_COLLECTION ||
      op > 31) {
    set_status(status, KOPT_ST_ELEMENT);
    return 0;
  }
  uint8_t area[KOPT_CELL_OPAREA] = {KOPM_OTS_COLLECTION};
  memcpy(area + 1, &element, sizeof element);
  put32(area + 5, maxcount);
  area[9] = kind;
  return add_cell(ctx, area, nullptr);
}

uint32_t koptupt(kopectx* ctx, uint8_t code, const uint8_t* segment) {
  if (segment == nullptr) return 0;
  const uint64_t size = uint64_t{get32(segment)} + 4;
  if (size > KOPT_MAX_SIZE) return 0;
  // What a UPT of this code names must be what the readers of the TDS
  // will take it for.
  const kopt::Shape shape = kopt::shape_of(segment, size);
  if (!kopt::shape_fits(code, shape)) return 0;
  if (kopt::check_block(segment, size) != KOPTCHK_OK) return 0;
  uint8_t* copy = static_cast<uint8_t*>(st_alloc(ctx, size));
  if (copy == nullptr) return 0;
  memcpy(copy, segment, size);
  uint8_t area[KOPT_CELL_OPAREA] = {KOPT_OP_SEGMENT};
  const uint32_t seg = add_cell(ctx, area, copy);
  if (seg == 0) {
    st_free(ctx, copy);
    return 0;
  }
  uint8_t upt[KOPT_CELL_OPAREA] = {KOPM_OTS_UPT};
  memcpy(upt + 1, &seg, sizeof seg);
  upt[5] = code;
  return add_cell(ctx, upt, nullptr);
}

uint32_t koptadelt(kopectx* ctx, uint32_t object, uint32_t attribute) {
  koptcell* o = cell(ctx, object);
  if (o == nullptr || cell(ctx, attribute) == nullptr || object == attribute ||
      o->opc_koptcell[0] != KOPT_OP_STARTADT || o->ref_koptcell == nullptr) {
    return 0;
  }
  kopdar* list = static_cast<kopdar*>(o->ref_koptcell);
  uint64_t times = 0;
  const uint32_t unit = repeated(ctx, attribute, KOPT_MAX_SIZE, &times);
  if (unit == 0 || unit == object) return 0;
  // A list longer than a TDS has bytes can never be emitted: refuse it
  // before it grows.
  if (kopd_count(list) + times * entries_of(cell(ctx, unit)) > KOPT_MAX_SIZE) return 0;
  const uint32_t before = list->curhi_kopdar;
  for (uint64_t i = 0; i < times; ++i) {
    if (!append_one(ctx, list, unit)) {
      list->curhi_kopdar = before;
      return 0;
    }
  }
  return object;
}

uint32_t koptcattr(kopectx* ctx, uint32_t n) {
  koptcell* c = cell(ctx, n);
  if (c == nullptr || c->opc_koptcell[0] != KOPM_OTS_COLLECTION) return 0;
  c->coll_koptcell = KOPT_CELL_COLLROOT;
  return n;
}

uint16_t koptsize(kopectx* ctx, uint32_t root) {
  drop_buffer(ctx);
  koptcell* r = cell(ctx, root);
  if (r == nullptr) return 0;
  const uint8_t op = r->opc_koptcell[0];
  if (op != KOPT_OP_STARTADT && !(op == KOPM_OTS_COLLECTION && r->coll_koptcell == KOPT_CELL_COLLROOT)) {
    return 0;
  }
  // The first guess at the size, and a fresh generation.
  uint64_t estimate = 30;
  const uint32_t ncells = cell_count(ctx);
  for (uint32_t i = 1; i <= ncells; ++i) {
    koptcell* c = cell(ctx, i);
    c->emit_koptcell = 0;
    const uint8_t code = c->opc_koptcell[0];
    if (code <= KOPT_OP_STARTADT) estimate += kopt::opsize(code);
    if (code == KOPT_OP_SEGMENT) estimate += get32(static_cast<const uint8_t*>(c->ref_koptcell));
  }
  estimate *= 6;
  Emitter e = {ctx, static_cast<uint32_t>(estimate < KOPT_MAX_SIZE ? estimate : KOPT_MAX_SIZE),
               0, 0, nullptr, false};
  ctx->tdstmp_kopectx = static_cast<uint8_t*>(st_alloc(ctx, e.cap));
  if (ctx->tdstmp_kopectx == nullptr) return 0;
  e.pending = new_list(ctx, sizeof(Pending));
  if (e.pending == nullptr) {
    drop_buffer(ctx);
    return 0;
  }
  static const uint8_t version[KOPT_ROOT_AT] = {0, 0, 0, 0, KOPT_OP_VERSION, KOPT_FORMAT, 0, 0, 0, 0,
                                                KOPT_KIND_OBJECT};
  memcpy(buf(e), version, sizeof version);
  e.pos = KOPT_ROOT_AT;
  const bool made = emit_group(e, r) && resolve(e);
  kopd_free(e.pending);
  if (!made || !tables(e)) {
    drop_buffer(ctx);
    return 0;
  }
  put32(buf(e), e.pos - 4);
  return static_cast<uint16_t>(e.pos);
}

void koptinit(kopectx* ctx, uint8_t* dest) {
  if (ctx->tdstmp_kopectx == nullptr) return;
  memcpy(dest, ctx->tdstmp_kopectx, koptlen(ctx->tdstmp_kopectx));
  drop_buffer(ctx);
}

uint8_t* koptgen(kopectx* ctx, const kopefcs* callbacks, uint32_t root) {
  const uint16_t size = koptsize(ctx, root);
  if (size == 0) return nullptr;
  uint8_t* tds = nullptr;
  if (callbacks != nullptr && callbacks->tdsalc_kopefcs != nullptr) {
    tds = static_cast<uint8_t*>(callbacks->tdsalc_kopefcs(callbacks->tdsctx_kopefcs, size));
  }
  if (tds == nullptr) {
    drop_buffer(ctx);
    return nullptr;
  }
  koptinit(ctx, tds);
  return tds;
}

void koptreset(kopectx* ctx) {
  kopdar* cells = ctx->tdscells_kopectx;
  if (cells == nullptr) return;
  for (uint32_t i = cells->curlo_kopdar; i < cells->curhi_kopdar; ++i) {
    koptcell* c = static_cast<koptcell*>(kopd_elem(cells, i));
    if (c->opc_koptcell[0] == KOPT_OP_STARTADT && c->ref_koptcell != nullptr) {
      kopd_free(static_cast<kopdar*>(c->ref_koptcell));
    } else if (c->opc_koptcell[0] == KOPT_OP_SEGMENT && c->ref_koptcell != nullptr) {
      st_free(ctx, c->ref_koptcell);
    }
  }
  kopd_free(cells);
  ctx->tdscells_kopectx = nullptr;
}

}  // extern "C"
