// Instances by type code, as far as objects whose attributes lie inside
// the instance go; see instances_by_type.h. Every step may raise through
// the kernel error area, so nothing here holds an object with a destructor.
#include <string.h>

#include "objects/instances/instances_by_type.h"

#include "objects/cache/object_cache.h"
#include "objects/datamgr/local_format.h"
#include "objects/instances/object_instances.h"
#include "objects/pickler/pickler_glue.h"

namespace {

[[noreturn]] void unsupported(kgsmp* ctx, uint16_t tc) { kgesec1(ctx, ctx->kgefac, KOI_E_NOOP, KGENUM(tc)); }

int32_t stop_walk(void*, void*, uint32_t, const void*) { return 1; }

// Whether every attribute of the type lies inside the instance: a walk
// whose only callback, given to each attribute the format holds through a
// pointer, stops it.
bool flat_type(kgsmp* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds) {
  kopetcb table[KOPET_ENTRIES];
  kopetinit(0, nullptr, stop_walk, fdo, table);
  uint8_t scratch[8] = {};
  // The walk only hands out attribute addresses; an instance of the
  // attributes' offsets is never read.
  return kopetrv(kopugp(ctx)->ctx_kopug, tds, fdo, lds, nullptr, table, scratch) == 0;
}

// The format and layout of an object operation: the local format when none
// is given, and a layout in duration 12 when none is.
struct Shape {
  const kopfdo* fdo;
  const koplds* lds;
  koplds* temp;
};

Shape shape_of(kgsmp* ctx, const void* tds, const void* fdo, const void* lds) {
  Shape s = {static_cast<const kopfdo*>(fdo), static_cast<const koplds*>(lds), nullptr};
  if (s.fdo == nullptr) s.fdo = kodpgof(ctx);
  if (s.lds == nullptr && tds != nullptr) {
    const auto* t = static_cast<const koptds*>(tds);
    s.temp = static_cast<koplds*>(kohalc(ctx, koplsize(t), KOHD_CALL, 1, "koh koplds", nullptr, nullptr));
    kopldsinit(t, s.fdo, s.temp);
    s.lds = s.temp;
  }
  return s;
}

void drop_shape(kgsmp* ctx, Shape* s) {
  if (s->temp != nullptr) kohfrm(ctx, s->temp, "koh koplds", nullptr, nullptr);
  s->temp = nullptr;
}

// Refuses an object type with attributes held through pointers, after
// giving back a temporary layout.
void require_flat(kgsmp* ctx, uint16_t tc, const void* tds, Shape* s) {
  if (tds == nullptr || flat_type(ctx, static_cast<const koptds*>(tds), s->fdo, s->lds)) return;
  drop_shape(ctx, s);
  unsupported(ctx, tc);
}

}  // namespace

extern "C" {

void* koiocon(kgsmp* ctx, uint16_t tc, uint8_t, uint16_t dur, const void* tds, const void* fdo, const void* lds,
              size_t size, void** place, const char* comment, int32_t, void*, void* alloc, void* actx) {
  if (tc != KOH_TC_OBJECT) unsupported(ctx, tc);
  Shape s = shape_of(ctx, tds, fdo, lds);
  require_flat(ctx, tc, tds, &s);
  int64_t n = static_cast<int64_t>(size);
  void* inst = nullptr;
  if (n >= 1 && place != nullptr && *place != nullptr) {
    // The caller's memory, of the size it gives.
    inst = *place;
    memset(inst, 0, static_cast<size_t>(n));
  } else {
    if (n < 1) n = s.lds != nullptr ? kopesiz(s.lds) : 0;
    if (n < 1) n = 1;
    inst = kohrsc(ctx, n, nullptr, dur, 1, comment, reinterpret_cast<kohrlcfn>(alloc), actx);
  }
  drop_shape(ctx, &s);
  if (place != nullptr) *place = inst;
  return inst;
}

int32_t koiocop(kgsmp* ctx, uint16_t tc, uint8_t, uint16_t, const void* tds, const void* fdo, const void* lds,
                const void* src, void** place) {
  if (place != nullptr && *place == src) return 0;
  if (tc != KOH_TC_OBJECT) unsupported(ctx, tc);
  if (place == nullptr || *place == nullptr || src == nullptr) kgesicu(ctx, ctx->kgefac, KOI_I_ARGS, 1, KGENUM(tc));
  Shape s = shape_of(ctx, tds, fdo, lds);
  require_flat(ctx, tc, tds, &s);
  const uint32_t n = s.lds != nullptr ? kopesiz(s.lds) : 0;
  drop_shape(ctx, &s);
  memmove(*place, src, n);
  return 0;
}

int32_t koiodes(kgsmp* ctx, uint16_t tc, const void* tds, const void* fdo, void* lds, void* instance, int32_t free) {
  if (instance == nullptr) return 0;
  if (tc != KOH_TC_OBJECT) unsupported(ctx, tc);
  Shape s = shape_of(ctx, tds, fdo, lds);
  require_flat(ctx, tc, tds, &s);
  const uint32_t n = s.lds != nullptr ? kopesiz(s.lds) : 0;
  drop_shape(ctx, &s);
  if (free != 0) {
    // The object heap has unlinked the instance and cleared its type code,
    // so freeing it here gives its memory back.
    kohfrm(ctx, instance, "objects", nullptr, nullptr);
  } else {
    memset(instance, 0, n);
  }
  return 0;
}

void koiugi(kgsmp* ctx) { kohugp(ctx)->kohugcbk = kohcb{koiocon, koiocop, koiodes}; }

void* koionew(kgsmp* ctx, uint8_t con, const kopfdo*, const korfc* tref, const koptds* tds, const koptds* ntds,
              const koplds* olds, const koplds* nlds, size_t size, const korfc*, uint16_t dur, uint16_t,
              const char* comment, int32_t value, korfc*, void** nullout, uint32_t) {
  if (ctx == nullptr) return nullptr;
  if (con == KOH_NOCONNECTION) kgesicu(ctx, ctx->kgefac, KOI_I_ARGS, 1, KGENUM(con));
  if (tref == nullptr && tds == nullptr && size < 1) kgesicu(ctx, ctx->kgefac, KOI_I_ARGS, 1, KGENUM(KOH_TC_OBJECT));
  // Persistent objects are made by the object cache with a REF.
  if (value == 0 && tref != nullptr && dur > 6) unsupported(ctx, KOH_TC_OBJECT);
  return kohaii(ctx, KOH_TC_OBJECT, con, nullptr, tds, ntds, olds, nlds, size, dur, comment, 0, nullout, nullptr,
                nullptr, nullptr);
}

void* koiopnm(kgsmp* ctx, uint8_t con, uint16_t nsp, const char* schema, uint32_t schemalen, const char* name,
              uint32_t namelen, const korfc* tref, uint32_t pinopt, uint16_t alloc, uint16_t pin) {
  // The name record holds 30 bytes of each; a longer name would be cut to
  // another object's name.
  if (schemalen > KONAM_TEXT || namelen > KONAM_TEXT || (schemalen != 0 && schema == nullptr) || name == nullptr) {
    kgesicu(ctx, ctx->kgefac, KOI_I_ARGS, 2, KGENUM(schemalen), KGENUM(namelen));
  }
  konam nm = {};
  nm.konamnsp = nsp;
  if (schemalen != 0) memcpy(nm.konamsch, schema, schemalen);
  nm.konamscl = static_cast<uint8_t>(schemalen);
  nm.konamscp = tref != nullptr ? tref->korfcrfp : nullptr;
  memcpy(nm.konamtxt, name, namelen);
  nm.konamlen = static_cast<uint8_t>(namelen);
  uint8_t buf[KORFP_BUFFER] = {};
  korfc rec = {};
  rec.korfccon = con;
  rec.korfcrfp = buf;
  return kocpnm(ctx, &nm, pinopt, alloc, pin, &rec);
}

void koiofre(kgsmp* ctx, void* instance, const char* comment, uint32_t) {
  if (ctx == nullptr || instance == nullptr) {
    if (ctx != nullptr) kgesicu(ctx, ctx->kgefac, KOI_I_ARGS, 0);
    return;
  }
  if (kocdsof(instance) != nullptr) kgesec0(ctx, ctx->kgefac, KOI_E_NOFREE);
  kohfri(ctx, instance, 0, comment, nullptr, nullptr);
}

}  // extern "C"
