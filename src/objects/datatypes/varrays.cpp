// Varrays of native instances in one object-heap block: the count in the
// last 4 bytes of a 16-byte prefix, then the elements.
#include "objects/datatypes/varrays.h"

#include <string.h>

#include "kernel/errors/kernel_errors.h"
#include "objects/cache/object_cache.h"
#include "objects/datamgr/local_format.h"
#include "objects/datatypes/datatypes.h"
#include "objects/heap/object_heap.h"
#include "objects/instances/instances_by_type.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/walk/work_list.h"
#include "objects/types/type_accessors.h"
#include "objects/types/type_codes.h"
#include "objects/types/type_manager.h"

static_assert(KOLA_PREFIX == KOPE_VPFX, "the pickler frees and resizes varray blocks made here, and the other way round");

namespace {

constexpr const char kComment[] = "kol varray";

uint32_t count_of(const void* varray) {
  uint32_t n = 0;
  memcpy(&n, static_cast<const uint8_t*>(varray) - sizeof n, sizeof n);
  return n;
}

void set_count(void* varray, uint32_t n) { memcpy(static_cast<uint8_t*>(varray) - sizeof n, &n, sizeof n); }

uint8_t* element(void* varray, uint32_t size, uint32_t i) { return static_cast<uint8_t*>(varray) + size_t{i} * size; }
const uint8_t* element(const void* varray, uint32_t size, uint32_t i) {
  return static_cast<const uint8_t*>(varray) + size_t{i} * size;
}

// What the element type says about copying and dropping elements.
struct ElementType {
  uint16_t tc;
  bool deep;        // elements hold values through pointers: one by one
  const void* tds;
};

// Pins the element type and reads it; the pin the operations take.
void* pin_type(kgsmp* ctx, korfc* type) {
  return kocpin(ctx, type, 3, 2, KOHD_SESSION, KOHD_NULL, 1, 0);
}

ElementType read_type(kgsmp* ctx, korfc* type) {
  void* tdo = pin_type(ctx, type);
  const kottd* td = static_cast<const kottd*>(tdo);
  // A REF element is a pointer to its own REF record whatever the type's
  // flags say: copied bytes would share the source's records.
  ElementType e = {td->kottdtc, (td->kottdflg & KOTTD_F_NONSCALAR) != 0 || td->kottdtc == KOTTC_REF,
                   td->kottdtds};
  kocunp(ctx, tdo, 0);
  return e;
}

// Frees the values elements [from, to) hold and clears the elements, so
// that nothing can reach the freed memory through them.
void drop_values(kgsmp* ctx, korfc* type, const ElementType& e, void* varray, uint32_t size, uint32_t from,
                 uint32_t to) {
  for (uint32_t i = from; i < to; ++i) {
    uint8_t* at = element(varray, size, i);
    if (e.tc == KOTTC_REF) {
      korfc* rec = nullptr;
      memcpy(&rec, at, sizeof rec);
      if (rec != nullptr) {
        if (rec->korfcrfp != nullptr) kohfrm(ctx, rec->korfcrfp, kComment, nullptr, nullptr);
        kohfrm(ctx, rec, kComment, nullptr, nullptr);
      }
    } else {
      kopoptv(ctx, type, at, ctx, kolafrc);
    }
    memset(at, 0, size);
  }
}

// Copies n elements from src to dst, each target slot getting its own
// copy of a deep element's values.
void copy_elements(kgsmp* ctx, korfc* type, const ElementType& e, const void* src, void* dst, uint32_t size,
                   uint32_t n) {
  if (!e.deep) {
    memmove(dst, src, size_t{n} * size);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* from = element(src, size, i);
    uint8_t* to = element(dst, size, i);
    if (e.tc == KOTTC_REF) {
      const korfc* rec = nullptr;
      memcpy(&rec, from, sizeof rec);
      korfc* copy = rec != nullptr ? kolrcpy(ctx, rec, nullptr) : nullptr;
      memcpy(to, &copy, sizeof copy);
    } else {
      void* place = to;
      koiocop(ctx, e.tc, type->korfccon, KOHD_SESSION, e.tds, kodpgof(ctx), nullptr, from, &place);
    }
  }
}

// Resizes the block behind varray to n elements of size bytes.
void* resize_block(kgsmp* ctx, void* varray, uint32_t n, uint32_t size) {
  void* block = static_cast<uint8_t*>(varray) - KOLA_PREFIX;
  kohrsm(ctx, static_cast<int64_t>(KOLA_PREFIX + size_t{n} * size), &block, KOHD_SESSION, kComment, nullptr,
         nullptr);
  return static_cast<uint8_t*>(block) + KOLA_PREFIX;
}

// Resizes to n elements, initialising the new ones; the dropped ones'
// values must be gone.
void* resize_elements(kgsmp* ctx, korfc* type, void* varray, uint32_t n, uint32_t size) {
  const uint32_t old = count_of(varray);
  void* out = resize_block(ctx, varray, n, size);
  if (n > old) kolaeini(ctx, type, size, n, out);
  set_count(out, n);
  return out;
}

}  // namespace

extern "C" {

void kolaini(kgsmp* ctx, void** varray) {
  *varray = nullptr;
  auto* block = static_cast<uint8_t*>(kohalm(ctx, KOLA_PREFIX, KOHD_SESSION, kComment, nullptr, nullptr));
  memset(block, 0, KOLA_PREFIX);
  *varray = block + KOLA_PREFIX;
}

uint32_t kolasiz(kgsmp* ctx, const void* varray) {
  if (varray == nullptr) kgesec0(ctx, ctx->kgefac, KOLA_E_NULL);
  return count_of(varray);
}

void* kolarsz(kgsmp* ctx, korfc* type, uint32_t count, void* varray) {
  if (varray == nullptr) kgesec0(ctx, ctx->kgefac, KOLA_E_NULL);
  if (!kottyref(ctx, type)) return nullptr;
  return kolarst(ctx, type, count, varray, koposiz(ctx, type));
}

void* kolarst(kgsmp* ctx, korfc* type, uint32_t count, void* varray, uint32_t elemsize) {
  if (varray == nullptr) kgesec0(ctx, ctx->kgefac, KOLA_E_NULL);
  if (!kottyref(ctx, type)) return nullptr;
  const uint32_t old = count_of(varray);
  if (count == old) return varray;
  if (count == 0) kgesec0(ctx, ctx->kgefac, KOLA_E_ZERO);
  if (count < old) {
    const ElementType e = read_type(ctx, type);
    if (e.deep) drop_values(ctx, type, e, varray, elemsize, count, old);
  }
  return resize_elements(ctx, type, varray, count, elemsize);
}

void* kolalloc(kgsmp* ctx, korfc* type, uint32_t count, void* varray) {
  if (varray == nullptr || count_of(varray) != 0) kgesec0(ctx, ctx->kgefac, KOLA_E_NULL);
  if (count == 0) return varray;
  return kolarsz(ctx, type, count, varray);
}

void koladel(kgsmp* ctx, korfc* type, void** varray) {
  if (*varray == nullptr) kgesec0(ctx, ctx->kgefac, KOLA_E_NULL);
  const uint32_t n = count_of(*varray);
  if (n == 0 || !kottyref(ctx, type)) return;
  const ElementType e = read_type(ctx, type);
  if (e.deep) drop_values(ctx, type, e, *varray, koposiz(ctx, type), 0, n);
  void* out = resize_block(ctx, *varray, 0, 0);
  set_count(out, 0);
  *varray = out;
}

void* kolasg(kgsmp* ctx, korfc* type, const void* source, void* target) {
  if (target == nullptr) kgesec0(ctx, ctx->kgefac, KOLA_E_NOTARGET);
  if (source == nullptr) kgesec0(ctx, ctx->kgefac, KOLA_E_NOSOURCE);
  if (!kottyref(ctx, type)) return nullptr;
  if (source == target) return target;
  const uint32_t n = count_of(source);
  if (n == 0) {
    koladel(ctx, type, &target);
    return target;
  }
  const uint32_t size = koposiz(ctx, type);
  const ElementType e = read_type(ctx, type);
  const uint32_t had = count_of(target);
  if (had != 0 && e.deep) drop_values(ctx, type, e, target, size, 0, had);
  // The target's values are gone already: resized without a second drop.
  void* out = n != had ? resize_elements(ctx, type, target, n, size) : target;
  copy_elements(ctx, type, e, source, out, size, n);
  set_count(out, n);
  return out;
}

void* kolapp(kgsmp* ctx, uint32_t limit, korfc* type, const void* source, void* target) {
  if (target == nullptr) kgesec0(ctx, ctx->kgefac, KOLA_E_NOTARGET);
  if (source == nullptr) kgesec0(ctx, ctx->kgefac, KOLA_E_NOSOURCE);
  if (!kottyref(ctx, type)) return nullptr;
  const uint32_t available = count_of(source);
  const uint32_t n = limit < available ? limit : available;
  if (n == 0) return target;
  const uint32_t size = koposiz(ctx, type);
  const ElementType e = read_type(ctx, type);
  const uint32_t had = count_of(target);
  // Appending a varray to itself: the resize may move the source too.
  const bool self = source == target;
  void* out = kolarst(ctx, type, had + n, target, size);
  if (self) source = out;
  copy_elements(ctx, type, e, source, element(out, size, had), size, n);
  set_count(out, had + n);
  return out;
}

void kolaeini(kgsmp* ctx, korfc* type, uint32_t elemsize, uint32_t count, void* block) {
  const uint32_t from = count_of(block);
  if (count <= from) return;
  // Zero first: the new elements hold no stale bytes even when the type
  // cannot be pinned.
  memset(element(block, elemsize, from), 0, size_t{count - from} * elemsize);
  void* tdo = nullptr;
  if (kgeframed(ctx, [&] { tdo = pin_type(ctx, type); }) != 0) {
    kgeres(ctx);
    return;
  }
  const kottd* td = static_cast<const kottd*>(tdo);
  for (uint32_t i = from; i < count; ++i) {
    uint8_t* at = element(block, elemsize, i);
    switch (td->kottdtc) {
      case 2:
      case 4:
      case 7:
        // The number zero: length 1, exponent byte 0x80.
        if (elemsize >= 2) {
          at[0] = 0x01;
          at[1] = 0x80;
        }
        break;
      case KOTTC_OBJECT: {
        void* place = at;
        koiocon(ctx, KOTTC_OBJECT, type->korfccon, KOHD_SESSION, td->kottdtds, kodpgof(ctx), nullptr, elemsize,
                &place, "kolaeini", 1, nullptr, nullptr, nullptr);
        break;
      }
      default:
        break;
    }
  }
  kocunp(ctx, tdo, 0);
}

void kolafrc(void* ctx, void* value) {
  if (value != nullptr) kohfrm(static_cast<kgsmp*>(ctx), value, kComment, nullptr, nullptr);
}

}  // extern "C"
