// The walk from type descriptors to TDS cells. Types pinned on the way
// are unpinned before the walk leaves the attribute that needed them.
#include "objects/typedef/tds_walk.h"

#include "kernel/errors/kernel_errors.h"
#include "objects/cache/object_cache.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_generator.h"
#include "objects/pickler/user_type_callbacks.h"
#include "objects/typedef/type_setting.h"
#include "objects/types/type_accessors.h"
#include "objects/types/type_codes.h"

namespace {

// A string attribute described without a length is a VARCHAR2 of 30.
constexpr uint16_t kDefaultStringLength = 30;
// An attribute of type code 256 is sixteen unsigned bytes.
constexpr uint16_t kRawIdBytes = 16;

kopectx* pickler(kgsmp* ctx) { return kopugp(ctx)->ctx_kopug; }

// Raises an internal error after discarding the cells built so far, so
// that nothing of a failed walk is left for the next one.
[[noreturn]] void fail(kgsmp* ctx, const char* name) {
  koptreset(pickler(ctx));
  kgesin(ctx, ctx->kgefac, name, 0);
}
[[noreturn]] void fail(kgsmp* ctx, const char* name, uint32_t arg) {
  koptreset(pickler(ctx));
  kgesin(ctx, ctx->kgefac, name, 1, KGENUM(arg));
}

// A cell the generator refused (0) or a constructor's nonzero status is
// the internal error named.
uint32_t need(kgsmp* ctx, uint32_t cell, const char* name) {
  if (cell == 0) fail(ctx, name);
  return cell;
}
uint32_t need(kgsmp* ctx, uint32_t cell, uint8_t status, const char* name) {
  if (status != 0) fail(ctx, name, status);
  return need(ctx, cell, name);
}

void append(kgsmp* ctx, uint32_t object, uint32_t attribute) {
  if (koptadelt(pickler(ctx), object, attribute) == 0) fail(ctx, "kopoadd1");
}

uint16_t string_length(kgsmp* ctx, const void* ado, bool defaulted, const char* name) {
  uint32_t n = kotgsl(ctx, ado);
  if (n == 0 && defaulted) n = kDefaultStringLength;
  // A length the TDS cannot carry is refused rather than cut.
  if (n > 0xFFFFu) fail(ctx, name, n);
  return static_cast<uint16_t>(n);
}

// 1 when a REF names a predefined type; its type code then goes to *code.
bool predefined_code(const korfc* ref, uint16_t* code) {
  if (ref == nullptr || ref->korfcrfp == nullptr) return false;
  const uint8_t* oid = nullptr;
  if (korfpoid(ref->korfcrfp, &oid) != KOIDF_SIZE || !kotoidrsv(oid)) return false;
  *code = kotoid2tc(kotpreoid(oid));
  return true;
}

const kotad* ad_of(const void* ado) { return static_cast<const kotad*>(ado); }

// A named collection whose element is described.
bool is_collection(kgsmp* ctx, const void* tdo) {
  return kotgttc(ctx, tdo) == KOTTC_NAMEDCOLL && kotgdttc(ctx, tdo) != 0;
}

// An object cell with the cells that cell_of makes of each attribute.
template <typename CellOf>
uint32_t object_of(kgsmp* ctx, const void* tdo, uint32_t first, CellOf cell_of) {
  const uint32_t object = need(ctx, koptcadt(pickler(ctx)), "kopoadt1");
  if (first != 0) append(ctx, object, first);
  const uint32_t n = kotgtna(ctx, tdo);
  for (uint32_t i = 1; i <= n; ++i) {
    void* ado = nullptr;
    if (kotgabp(ctx, tdo, i, &ado) != 0) fail(ctx, "kopoadt2", i);
    const uint32_t cell = cell_of(ado);
    kocunp(ctx, ado, 0);
    append(ctx, object, cell);
  }
  return object;
}

// The TDS of a root cell built so far, in a block of the pickler context's
// scratch memory (the cells stay); the caller frees it with scratch_free.
uint8_t* scratch_tds(kgsmp* ctx, uint32_t root, const char* name) {
  kopectx* p = pickler(ctx);
  const uint16_t size = koptsize(p, root);
  if (size == 0) fail(ctx, name);
  auto* tds = static_cast<uint8_t*>(p->stalc_kopectx(p->stmemctx_kopectx, size));
  if (tds == nullptr) {
    koptinit(p, nullptr);
    fail(ctx, name);
  }
  koptinit(p, tds);
  return tds;
}
void scratch_free(kgsmp* ctx, void* block) {
  kopectx* p = pickler(ctx);
  p->stfre_kopectx(p->stmemctx_kopectx, block);
}

// The cell of a scalar code shared by attributes and inline varray
// elements; 0 for a code that is not one of them.
uint32_t scalar_cell(kgsmp* ctx, const void* ado, uint16_t code, const char* const names[5]) {
  kopectx* p = pickler(ctx);
  uint8_t st = 0;
  switch (code) {
    case 1:
    case 9:
      return need(ctx, koptvc2_sql(p, string_length(ctx, ado, true, names[0]), 1, 0, &st), st, names[0]);
    case 96:
      return need(ctx, koptchar_sql(p, string_length(ctx, ado, false, names[1]), 1, 0, &st), st, names[1]);
    case 95:
      return need(ctx, koptraw(p, string_length(ctx, ado, false, names[2]), &st), st, names[2]);
    case 2:
    case 3:
    case 246:
      return need(ctx, koptnumber(p, kotgnp(ctx, ado), kotgns(ctx, ado), &st), st, names[3]);
    case 7:
      return need(ctx, koptdecimal(p, kotgnp(ctx, ado), kotgns(ctx, ado), &st), st, names[4]);
    case 4:
    case 21:
    case 22:
      return need(ctx, koptfloat(p, kotgnp(ctx, ado), &st), st, code == 4 ? "kopocel2" : "kopocel1");
    case 12:
      return need(ctx, koptdate(p), "kopocel11");
    case 23:
      return need(ctx, kopt8uint(p), "kopocel11");
    case 25:
      return need(ctx, kopt16uint(p), "kopocel11");
    case 26:
      return need(ctx, kopt32uint(p), "kopocel11");
    case 27:
      return need(ctx, kopt8sint(p), "kopocel11");
    case 29:
      return need(ctx, kopt32sint(p), "kopocel11");
    default:
      return 0;
  }
}

const char* const kAttributeNames[5] = {"kopocel6", "kopocel7", "kopocel8", "kopocel3", "kopocel4"};

}  // namespace

extern "C" {

void kopoget(kgsmp* ctx, const void* tdo, uint32_t* cell) {
  if (is_collection(ctx, tdo)) {
    *cell = kopogce(ctx, tdo);
    return;
  }
  *cell = object_of(ctx, tdo, 0, [&](const void* ado) { return kopocel(ctx, ado); });
}

uint32_t kopocel(kgsmp* ctx, const void* ado) {
  kopectx* p = pickler(ctx);
  const uint16_t code = kotgatc(ctx, ado);
  const uint32_t scalar = scalar_cell(ctx, ado, code, kAttributeNames);
  if (scalar != 0) return scalar;
  switch (code) {
    case 245:
      return need(ctx, kopt8sint(p), "kopocel11");
    case 28:
      return need(ctx, kopt16sint(p), "kopocel11");
    case KOTTC_REF:
      return need(ctx, koptref(p), "kopocel11");
    case KOTTC_CLOB:
      return need(ctx, koptclob(p), "kopocel11");
    case KOTTC_BLOB:
      return need(ctx, koptblob(p), "kopocel11");
    case KOTTC_BFILE:
      return need(ctx, koptbfile(p), "kopocel11");
    case KOTTC_CFILE:
      return need(ctx, koptlob(p), "kopocel11");
    case 258:
      return need(ctx, koptcanonical(p), "kopocel11");
    case 256:
      return need(ctx, koptfarray(p, need(ctx, kopt8uint(p), "kopocel11"), kRawIdBytes), "kopocel11");
    case KOTTC_OBJECT: {
      void* type = nullptr;
      kotgaty(ctx, ado, &type);
      const uint32_t object = object_of(ctx, type, 0, [&](const void* a) { return kopocel(ctx, a); });
      kocunp(ctx, type, 0);
      return object;
    }
    case KOTTC_PTR: {
      // The pointer's target is the type the attribute refers to.
      void* type = nullptr;
      kotgpa(ctx, ado, &type, nullptr);
      uint32_t target = 0;
      kopoget(ctx, type, &target);
      kocunp(ctx, type, 0);
      return need(ctx, koptptr(p, target), "kopocel11");
    }
    case KOTTC_NAMEDCOLL: {
      // The collection's own TDS, embedded in a user-type cell.
      void* type = nullptr;
      kotgaty(ctx, ado, &type);
      const uint32_t coll = kopogce(ctx, type);
      kocunp(ctx, type, 0);
      uint8_t* tds = scratch_tds(ctx, coll, "kopocel12");
      const uint32_t upt = koptupt(p, KOPT_UPT_COLLECTION, tds);
      scratch_free(ctx, tds);
      return need(ctx, upt, "kopocel12");
    }
    case KOTTC_PARAMREF:
      return kopogvt(ctx, ado);
    case 105:
      fail(ctx, "kopocel5");
    case 250:
      fail(ctx, "kopocel9");
    default:
      fail(ctx, "kopocel10", code);
  }
}

uint32_t kopogce(kgsmp* ctx, const void* tdo) {
  kopectx* p = pickler(ctx);
  const uint32_t limit = kotgcne(ctx, tdo);
  const uint16_t kind_code = kotgdttc(ctx, tdo);
  // The element as an attribute whose type is the element's type.
  kotad elem = {};
  void* ado = &elem;
  kotgcel(ctx, tdo, &ado);
  uint32_t cell = kopocel(ctx, ado);
  if (kotgatc(ctx, ado) == KOTTC_OBJECT) {
    // Objects are elements through a user type carrying the element's
    // value TDS and null-structure TDS.
    void* type = nullptr;
    kotgaty(ctx, ado, &type);
    uint32_t nulls = 0;
    kopogen(ctx, type, &nulls);
    kocunp(ctx, type, 0);
    uint8_t* value = scratch_tds(ctx, cell, "kopogce1");
    uint8_t* nullstruct = scratch_tds(ctx, nulls, "kopogce1");
    uint8_t* block = kopuaasm(p, value, nullstruct);
    scratch_free(ctx, value);
    scratch_free(ctx, nullstruct);
    if (block == nullptr) fail(ctx, "kopogce1");
    cell = koptupt(p, KOPT_UPT_ELEMENTS, block);
    scratch_free(ctx, block);
    need(ctx, cell, "kopogce1");
  }
  // The element's REF records were made for this walk alone.
  kotrfree(ctx, elem.kotadtyp);
  kotrfree(ctx, elem.kotadprf);
  const uint8_t kind = kind_code == KOTTC_VARRAY ? KOLCTVARY : KOLCTNTBL;
  uint8_t st = 0;
  const uint32_t coll = koptcollection(p, cell, kind, limit, &st);
  // An element that cannot be a collection element (a pointer, an inline
  // varray) makes no TDS at all.
  need(ctx, coll, st, "kopogce2");
  need(ctx, koptcattr(p, coll), "kopogce2");
  return coll;
}

uint32_t kopogvt(kgsmp* ctx, const void* ado) {
  kopectx* p = pickler(ctx);
  static const char* const names[5] = {"kopogvt6", "kopogvt7", "kopogvt8", "kopogvt3", "kopogvt4"};
  const uint32_t max = kotgane(ctx, ado);
  const uint32_t flags = ad_of(ado)->kotadflg;
  uint32_t element = 0;
  uint16_t code = 0;
  if ((flags & KOTAD_F_REF) != 0) {
    element = need(ctx, koptref(p), "kopogvt13");
  } else if ((flags & KOTAD_F_PTR) != 0) {
    void* type = nullptr;
    kotgpa(ctx, ado, &type, nullptr);
    uint32_t target = 0;
    kopoget(ctx, type, &target);
    kocunp(ctx, type, 0);
    element = need(ctx, koptptr(p, target), "kopogvt13");
  } else if (predefined_code(ad_of(ado)->kotadprf, &code)) {
    element = scalar_cell(ctx, ado, code, names);
    if (element == 0) {
      switch (code) {
        case 28:
          // Elements of this code are stored as 32-bit integers.
          element = need(ctx, kopt32sint(p), "kopogvt13");
          break;
        case 105:
          fail(ctx, "kopogvt5");
        case KOTTC_CLOB:
        case KOTTC_BLOB:
        case KOTTC_BFILE:
        case KOTTC_CFILE:
          fail(ctx, "kopogvt10");
        case KOTTC_VARRAY:
          fail(ctx, "kopogvt9");
        case 250:
          fail(ctx, "kopogvt11");
        default:
          fail(ctx, "kopogvt12", code);
      }
    }
  } else {
    void* type = nullptr;
    kotgpa(ctx, ado, &type, nullptr);
    kopoget(ctx, type, &element);
    kocunp(ctx, type, 0);
  }
  return need(ctx, koptvarray(p, element, max), "kopogvt13");
}

void kopogen(kgsmp* ctx, const void* tdo, uint32_t* cell) {
  kopectx* p = pickler(ctx);
  const uint32_t own = need(ctx, kopt16sint(p), "kopogen3");
  *cell = object_of(ctx, tdo, own, [&](const void* ado) -> uint32_t {
    const uint16_t code = kotgatc(ctx, ado);
    switch (code) {
      case 1: case 2: case 3: case 4: case 7: case 9: case 12: case 21: case 22: case 23:
      case 25: case 26: case 27: case 28: case 29: case 32: case 95: case 96: case 105: case 110:
      case 112: case 113: case 114: case 115: case 122: case 245: case 246: case 247: case 248:
      case 256: case 258:
        return need(ctx, kopt16sint(p), "kopogen3");
      case KOTTC_OBJECT: {
        void* type = nullptr;
        kotgaty(ctx, ado, &type);
        uint32_t nested = 0;
        kopogen(ctx, type, &nested);
        kocunp(ctx, type, 0);
        return nested;
      }
      case KOTTC_PARAMREF:
        return kopognv(ctx, ado);
      case 250:
        fail(ctx, "kopogen1");
      default:
        fail(ctx, "kopogen2", code);
    }
  });
}

uint32_t kopognv(kgsmp* ctx, const void* ado) {
  kopectx* p = pickler(ctx);
  const uint32_t flags = ad_of(ado)->kotadflg;
  uint32_t element = 0;
  uint16_t code = 0;
  if ((flags & (KOTAD_F_REF | KOTAD_F_PTR)) != 0) {
    element = need(ctx, kopt16sint(p), "kopognv5");
  } else if (predefined_code(ad_of(ado)->kotadprf, &code) && code != KOTTC_OBJECT && code != KOTTC_NAMEDCOLL) {
    switch (code) {
      case 1: case 2: case 3: case 4: case 7: case 9: case 12: case 21: case 22: case 23:
      case 25: case 26: case 27: case 28: case 29: case 32: case 95: case 96: case 105: case 110: case 246:
        element = need(ctx, kopt16sint(p), "kopognv5");
        break;
      case KOTTC_CLOB:
      case KOTTC_BLOB:
      case KOTTC_BFILE:
      case KOTTC_CFILE:
        fail(ctx, "kopognv2");
      case KOTTC_VARRAY:
        fail(ctx, "kopognv1");
      case 250:
        fail(ctx, "kopognv3");
      default:
        fail(ctx, "kopognv4", code);
    }
  } else {
    void* type = nullptr;
    kotgpa(ctx, ado, &type, nullptr);
    kopogen(ctx, type, &element);
    kocunp(ctx, type, 0);
  }
  return need(ctx, koptvarray(p, element, kotgane(ctx, ado)), "kopognv5");
}

koptds* kopogtd(kgsmp* ctx, const void* tdo) {
  kopectx* p = pickler(ctx);
  // Whatever a failed walk left behind is not part of this one.
  koptreset(p);
  uint32_t root = 0;
  kopoget(ctx, tdo, &root);
  uint8_t* tds = koptgen(p, kopugp(ctx)->fcs_kopug, root);
  koptreset(p);
  if (tds == nullptr) kgesin(ctx, ctx->kgefac, "kopogtd1", 0);
  return tds;
}

koptds* kopognt(kgsmp* ctx, const void* tdo) {
  kopectx* p = pickler(ctx);
  koptreset(p);
  uint32_t root = 0;
  kopogen(ctx, tdo, &root);
  uint8_t* tds = koptgen(p, kopugp(ctx)->fcs_kopug, root);
  koptreset(p);
  if (tds == nullptr) kgesin(ctx, ctx->kgefac, "kopognt1", 0);
  return tds;
}

}  // extern "C"
