// The constructors, destructors and copiers of instances by type code, the
// three tables that hold them by predefined index, and the process's
// pickler traversal tables for an object's attributes; see
// instances_by_type.h. Each constructor, destructor and copier runs under
// an error frame of its own and answers 1 when an error was signalled
// inside (the error stays recorded), so nothing here holds an object with
// a destructor across a call that may signal.
#include <string.h>

#include "objects/instances/instances_by_type.h"

#include "kernel/errors/kernel_errors.h"
#include "kernel/heap/heap.h"
#include "objects/cache/object_cache.h"
#include "objects/datamgr/local_format.h"
#include "objects/datatypes/collections/collection_pickling.h"
#include "objects/datatypes/datatypes.h"
#include "objects/datatypes/varrays.h"
#include "objects/instances/object_instances.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/walk/instance_walks.h"
#include "objects/types/type_codes.h"

namespace {

// Runs body under an error frame: its result, or 1 after an error, when
// on_error runs (with the frame already closed) to give back what was made.
template <typename Body, typename OnError>
int32_t framed(kgsmp* ctx, Body body, OnError on_error) {
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    const int32_t rc = body();
    kgefrpop(ctx, &fr);
    return rc;
  }
  kgeba ba;
  kgebapsh(ctx, &ba);
  on_error();
  kgebapop(ctx, &ba);
  return 1;
}

template <typename Body>
int32_t framed(kgsmp* ctx, Body body) {
  return framed(ctx, body, [] {});
}

const kopfdo* format_of(kgsmp* ctx, const kopfdo* fdo) { return fdo != nullptr ? fdo : kodpgof(ctx); }

// The layout of an object operation: the given one, or one made for the
// call in duration 12 under the comment given.
const koplds* layout_of(kgsmp* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds, koplds** temp,
                        const char* comment) {
  *temp = nullptr;
  if (lds != nullptr || tds == nullptr) return lds;
  *temp = static_cast<koplds*>(kohalc(ctx, koplsize(tds), KOHD_CALL, 1, comment, nullptr, nullptr));
  kopldsinit(tds, fdo, *temp);
  return *temp;
}

void drop_layout(kgsmp* ctx, koplds** temp, const char* comment) {
  if (*temp != nullptr) kohfrm(ctx, *temp, comment, nullptr, nullptr);
  *temp = nullptr;
}

// Takes an object instance out of its duration's instance list; an
// instance out of every list already stays out.
void unlink_object(void* instance) {
  if ((kohmtof(instance)->kohmttyp & KOHMT_KINDMASK) != KOHMT_KOBJECT) return;
  kgglk* l = &kohohof(instance)->kohihlnk;
  if (l->kgglknxt == nullptr || l->kgglkprv == nullptr) return;
  l->kgglkprv->kgglknxt = l->kgglknxt;
  l->kgglknxt->kgglkprv = l->kgglkprv;
  kgglkini(l);
}

kolctx collection_context(kgsmp* ctx, uint16_t dur, uint8_t con) {
  kolctx k{};
  k.gp_kolctx = ctx;
  k.duration_kolctx = dur;
  k.con_kolctx = con;
  return k;
}

kopectx* pickler_of(kgsmp* ctx) { return kopugp(ctx)->ctx_kopug; }

// The slot of a table by type code: none past the table or for a code the
// type manager does not know.
template <typename Fn>
Fn slot_of(const Fn* table, uint32_t code) {
  const uint16_t idx = kottc2oid(code);
  return idx > 0 && idx < KOI_SLOTS ? table[idx] : nullptr;
}

// ---------------------------------------------------------------------------
// The traversal callbacks: each turns the pickler's (context, attribute
// address, user code, metadata) into the slot's arguments; 1 stops the
// walk.

int32_t cv_ref(void* c, void* attr, uint32_t, const void*) {
  return koicref(static_cast<koicc*>(c), static_cast<void**>(attr), 0, nullptr);
}
int32_t cv_var(void* c, void* attr, uint32_t, const void*) {
  return koicvar(static_cast<koicc*>(c), static_cast<void**>(attr), 0, nullptr);
}
int32_t cv_lob(void* c, void* attr, uint32_t code, const void*) {
  return koiclob(static_cast<koicc*>(c), static_cast<void**>(attr), code, nullptr);
}
int32_t cv_upt(void* c, void* attr, uint32_t code, const void* seg) {
  return koicupt(static_cast<koicc*>(c), static_cast<void**>(attr), code, static_cast<const koptds*>(seg));
}
int32_t cv_vst(void* c, void* attr, uint32_t, const void*) {
  return koicvst(static_cast<koicc*>(c), static_cast<void**>(attr), 0, nullptr);
}
int32_t dv_upt(void* c, void* attr, uint32_t code, const void* seg) {
  return koidupt(static_cast<koidc*>(c), static_cast<void**>(attr), code, static_cast<const koptds*>(seg));
}
// A PTR attribute is destroyed as the pointer type (code 32) it holds.
constexpr uint32_t kPointerCode = 32;
int32_t dv_ptr(void* c, void* attr, uint32_t, const void*) {
  return koidupt(static_cast<koidc*>(c), static_cast<void**>(attr), kPointerCode, nullptr);
}

// The pickler's callbacks of an object copy: the copy context is their
// context.
void* koipmrz(void* c, void* old, size_t size) {
  const auto* pc = static_cast<const koipc*>(c);
  void* p = old;
  return kohrsc(pc->ctx_koipc, static_cast<int64_t>(size != 0 ? size : 1), &p, pc->dur_koipc, 1, "koipmrz", nullptr,
                nullptr);
}
int32_t copy_upt(void* c, void** slot, const void* value, uint8_t code, const uint8_t* segment) {
  return koipupt(static_cast<koipc*>(c), slot, value, code, segment);
}
// Frees one out-of-line value of an object being destroyed.
void koipcfr(void* c, void* value) {
  if (value == nullptr) return;
  kgsmp* ctx = static_cast<koidc*>(c)->ctx_koidc;
  unlink_object(value);
  kohfrm(ctx, value, "koipcfr", nullptr, nullptr);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Constructors.

int32_t koicref(koicc* c, void** place, uint32_t, const koptds*) {
  kgsmp* ctx = c->ctx_koicc;
  return framed(
      ctx,
      [&] {
        // What the place holds already is kept and made a null REF.
        auto* rec = static_cast<korfc*>(kohrsc(ctx, sizeof(korfc), place, c->dur_koicc, 1, "koi korfc", nullptr,
                                               nullptr));
        *place = rec;
        void* body = rec->korfcrfp;
        rec->korfcrfp = static_cast<korfp*>(kohrsc(ctx, KORFP_BUFFER, &body, c->dur_koicc, 1, "koi korfp", nullptr,
                                                   nullptr));
        kolrclr(rec);
        rec->korfccon = c->con_koicc;
        return 0;
      },
      [&] {
        auto* rec = static_cast<korfc*>(*place);
        if (rec != nullptr) kohfrm(ctx, rec, "koi korfc", nullptr, nullptr);
        *place = nullptr;
      });
}

int32_t koicval(koicc* c, void** place, uint32_t, const koptds*) {
  return framed(c->ctx_koicc, [&] {
    *place = kolpalc(c->ctx_koicc, c->tc_koicc, c->dur_koicc);
    return 0;
  });
}

int32_t koicvst(koicc* c, void** place, uint32_t, const koptds*) {
  return framed(c->ctx_koicc, [&] {
    *place = kolvrsz(c->ctx_koicc, 1, c->dur_koicc, static_cast<kolvstr*>(*place));
    return 0;
  });
}

int32_t koicraw(koicc* c, void** place, uint32_t, const koptds*) {
  return framed(c->ctx_koicc, [&] {
    *place = kolwrsz(c->ctx_koicc, 1, c->dur_koicc, static_cast<kolraw*>(*place));
    return 0;
  });
}

int32_t koicvar(koicc* c, void** place, uint32_t, const koptds*) {
  return framed(c->ctx_koicc, [&] {
    kolaini(c->ctx_koicc, place);
    return 0;
  });
}

int32_t koiclob(koicc* c, void** place, uint32_t code, const koptds*) {
  kgsmp* ctx = c->ctx_koicc;
  if (code == 0) code = c->tc_koicc;
  return framed(ctx, [&] {
    kollloc* loc = nullptr;
    if (code == 114 || code == KOPM_OTS_BFILE) {
      // The sizes are the whole locator's, length field included, as the
      // locator layer's assignment and size checks count them.
      loc = kollalo(ctx, KOLL_FILE_SIZE, c->dur_koicc);
      loc[4] = KOLL_F1_BFILE;
    } else {
      loc = kollalo(ctx, KOLL_LOB_SIZE, c->dur_koicc);
      loc[5] = KOLL_F2_INIT | KOLL_F2_EMPTY;
      if (code == 112 || code == KOPM_OTS_CLOB) {
        loc[4] = KOLL_F1_CLOB;
      } else if (code == 113 || code == KOPM_OTS_BLOB) {
        loc[4] = KOLL_F1_BLOB;
      } else {
        // No locator of this kind is made: the error is recorded and the
        // call fails.
        kollfre(ctx, loc);
        kgerec1(ctx, ctx->kgefac, KOI_E_LOBKIND, KGENUM(4));
        return 1;
      }
    }
    *place = loc;
    return 0;
  });
}

int32_t koiccol(koicc* c, void** place, uint32_t, const koptds* tds) {
  kolctx k = collection_context(c->ctx_koicc, c->dur_koicc, c->con_koicc);
  // Memory of the caller's (an instance the object heap made) takes the
  // record in place.
  if (*place != nullptr && c->siz_koicc >= static_cast<int64_t>(sizeof(kolcol))) {
    return kolcpcin(&k, tds, static_cast<kolcol*>(*place));
  }
  return kolcpcon(&k, tds, place);
}

int32_t koicadt(koicc* c, void** place, uint32_t, const koptds* tds) {
  kgsmp* ctx = c->ctx_koicc;
  koplds* volatile temp = nullptr;
  void* volatile inst = nullptr;
  volatile bool ours = false;
  const kopfdo* fdo = format_of(ctx, c->fdo_koicc);
  // A failure once the instance is chosen destroys the attributes already
  // made; an instance made here is freed, the caller's memory is left
  // zeroed for its owner.
  const auto undo = [&] {
    void* i = inst;
    koplds* t = temp;
    if (i != nullptr && tds != nullptr) {
      koidc d = {ctx, t != nullptr ? t : c->lds_koicc, fdo, static_cast<uint16_t>(ours ? 1 : 0)};
      void* p = i;
      koidadt(&d, &p, KOH_TC_OBJECT, tds);
    }
    drop_layout(ctx, &t, "koh koplds");
    temp = nullptr;
    *place = nullptr;
  };
  return framed(
      ctx,
      [&] {
        koplds* t = nullptr;
        const koplds* lds = layout_of(ctx, tds, fdo, c->lds_koicc, &t, "koh koplds");
        temp = t;
        int64_t size = c->siz_koicc;
        if (size >= 1 && *place != nullptr) {
          inst = *place;
          memset(inst, 0, static_cast<size_t>(size));
        } else {
          if (size < 1) size = lds != nullptr ? kopesiz(lds) : 0;
          if (size < 1) size = 1;
          inst = kohrsc(ctx, size, nullptr, c->dur_koicc, 1, c->cmt_koicc, c->alc_koicc, c->actx_koicc);
          ours = true;
        }
        *place = inst;
        // An attribute whose constructor failed stops the walk with its
        // error recorded.
        if (c->flg_koicc != 0 && tds != nullptr && koipgp(ctx) != nullptr &&
            kopetrv(pickler_of(ctx), tds, fdo, lds, c, koipgp(ctx)->koipgcv, inst) != 0) {
          undo();
          return 1;
        }
        t = temp;
        drop_layout(ctx, &t, "koh koplds");
        temp = nullptr;
        return 0;
      },
      undo);
}

int32_t koicupt(koicc* c, void** place, uint32_t code, const koptds* tds) {
  const koicfn make = slot_of(koicsca, code);
  return make != nullptr ? make(c, place, code, tds) : 1;
}

// ---------------------------------------------------------------------------
// Destructors.

int32_t koidmem(koidc* c, void** place, uint32_t, const koptds*) {
  if (*place == nullptr) return 0;
  return framed(c->ctx_koidc, [&] {
    if (c->free_koidc != 0) {
      unlink_object(*place);
      kohfrm(c->ctx_koidc, *place, "koidmem", nullptr, nullptr);
      *place = nullptr;
    }
    return 0;
  });
}

int32_t koidref(koidc* c, void** place, uint32_t tc, const koptds* tds) {
  auto* rec = static_cast<korfc*>(*place);
  if (rec == nullptr) return 0;
  if (c->free_koidc == 0) return 0;
  const int32_t rc = framed(c->ctx_koidc, [&] {
    if (rec->korfcrfp != nullptr) kohfrm(c->ctx_koidc, rec->korfcrfp, "koi korfp", nullptr, nullptr);
    rec->korfcrfp = nullptr;
    return 0;
  });
  return rc != 0 ? rc : koidmem(c, place, tc, tds);
}

int32_t koidvar(koidc* c, void** place, uint32_t, const koptds*) {
  if (*place == nullptr || c->free_koidc == 0) return 0;
  return framed(c->ctx_koidc, [&] {
    // The value is the element area after the block's prefix.
    kohfrm(c->ctx_koidc, static_cast<uint8_t*>(*place) - KOLA_PREFIX, "koidvar", nullptr, nullptr);
    *place = nullptr;
    return 0;
  });
}

int32_t koidlob(koidc* c, void** place, uint32_t, const koptds*) {
  if (*place == nullptr || c->free_koidc == 0) return 0;
  return framed(c->ctx_koidc, [&] {
    kollfre(c->ctx_koidc, static_cast<kollloc*>(*place));
    *place = nullptr;
    return 0;
  });
}

int32_t koidcol(koidc* c, void** place, uint32_t, const koptds*) {
  auto* coll = static_cast<kolcol*>(*place);
  if (coll == nullptr) return 0;
  kolctx k = collection_context(c->ctx_koidc, coll->collmd_kolcol.duration_kolcmd, coll->collmd_kolcol.con_kolcmd);
  if (c->free_koidc == 0) return kolcprel(&k, coll);
  const int32_t rc = kolcpdst(&k, coll);
  if (rc == 0) *place = nullptr;
  return rc;
}

int32_t koidptr(koidc* c, void** place, uint32_t, const koptds*) {
  void* v = *place;
  if (v == nullptr) return 0;
  // Plain memory a PTR leads to is the caller's own.
  if ((kohmtof(v)->kohmttyp & KOHMT_KINDMASK) == KOHMT_KPLAIN) return 0;
  return framed(c->ctx_koidc, [&] {
    koiofre(c->ctx_koidc, v, "objects", KOIOFRE_FORCE);
    *place = nullptr;
    return 0;
  });
}

int32_t koidadt(koidc* c, void** place, uint32_t, const koptds* tds) {
  void* inst = *place;
  if (inst == nullptr) return 0;
  kgsmp* ctx = c->ctx_koidc;
  koplds* volatile temp = nullptr;
  return framed(
      ctx,
      [&] {
        const kopfdo* fdo = format_of(ctx, c->fdo_koidc);
        koplds* t = nullptr;
        const koplds* lds = layout_of(ctx, tds, fdo, c->lds_koidc, &t, "koh koplds");
        temp = t;
        if (tds != nullptr) {
          koidc inner = *c;
          inner.fdo_koidc = fdo;
          inner.lds_koidc = lds;
          // Every attribute's value is freed, whatever the flag says of
          // the instance itself.
          inner.free_koidc = 1;
          if (koipgp(ctx) != nullptr) kopetrv(pickler_of(ctx), tds, fdo, lds, &inner, koipgp(ctx)->koipgdv, inst);
          kopeptv(pickler_of(ctx), tds, fdo, lds, inst, &inner, koipcfr);
        }
        const uint32_t n = lds != nullptr ? kopesiz(lds) : 0;
        if (c->free_koidc != 0) {
          unlink_object(inst);
          kohfrm(ctx, inst, "objects", nullptr, nullptr);
          *place = nullptr;
        } else {
          memset(inst, 0, n);
        }
        drop_layout(ctx, &t, "koh koplds");
        temp = nullptr;
        return 0;
      },
      [&] {
        koplds* t = temp;
        drop_layout(ctx, &t, "koh koplds");
      });
}

int32_t koidupt(koidc* c, void** place, uint32_t code, const koptds* tds) {
  const koidfn destroy = slot_of(koidsca, code);
  return destroy != nullptr ? destroy(c, place, code, tds) : 1;
}

// ---------------------------------------------------------------------------
// Copiers.

int32_t koipref(koipc* c, void** place, const void* src, uint32_t, const koptds*) {
  return framed(c->ctx_koipc, [&] {
    *place = kolrcpy(c->ctx_koipc, static_cast<const korfc*>(src), static_cast<korfc*>(*place));
    return 0;
  });
}

int32_t koipcol(koipc* c, void** place, const void* src, uint32_t, const koptds*) {
  kolctx k = collection_context(c->ctx_koipc, c->dur_koipc, c->con_koipc);
  return kolcpcpy(&k, static_cast<kolcol*>(const_cast<void*>(src)), reinterpret_cast<kolcol**>(place));
}

int32_t koipadt(koipc* c, void** place, const void* src, uint32_t, const koptds* tds) {
  kgsmp* ctx = c->ctx_koipc;
  koplds* volatile temp = nullptr;
  return framed(
      ctx,
      [&] {
        const kopfdo* fdo = format_of(ctx, c->fdo_koipc);
        koplds* t = nullptr;
        const koplds* lds = layout_of(ctx, tds, fdo, c->lds_koipc, &t, "koi koplds");
        temp = t;
        kopefcs v = *kopugp(ctx)->fcs_kopug;
        v.omemctx_kopefcs = c;
        v.orsz_kopefcs = koipmrz;
        v.ucpyctx_kopefcs = c;
        v.uptcopy_kopefcs = copy_upt;
        uint32_t attrno = 0;
        const int32_t rc = kopecpy(pickler_of(ctx), tds, lds, &v, src, place, 0, &attrno);
        drop_layout(ctx, &t, "koi koplds");
        temp = nullptr;
        return rc == KOPECPY_OK ? 0 : 1;
      },
      [&] {
        koplds* t = temp;
        drop_layout(ctx, &t, "koi koplds");
      });
}

int32_t koipupt(koipc* c, void** place, const void* src, uint32_t code, const koptds* tds) {
  const koipfn copy = slot_of(koicpca, code);
  if (copy == nullptr) return 0;
  if (*place == nullptr) {
    const koicfn make = slot_of(koicsca, code);
    koicc cc = {};
    cc.ctx_koicc = c->ctx_koipc;
    cc.con_koicc = c->con_koipc;
    cc.dur_koicc = c->dur_koipc;
    cc.flg_koicc = 1;
    cc.cmt_koicc = "koipupt";
    cc.fdo_koicc = c->fdo_koipc;
    cc.tc_koicc = static_cast<uint16_t>(code);
    if (make != nullptr && make(&cc, place, code, tds) != 0) return 1;
  }
  return copy(c, place, src, code, tds);
}

// ---------------------------------------------------------------------------
// The tables, by predefined index.

constinit const koicfn koicsca[KOI_SLOTS] = {
    nullptr,  nullptr, nullptr, nullptr, koicref, nullptr, nullptr, nullptr,  // 0-7
    koicval,  koicval, koicval, koicval, koicval, koicval, koicval, koicval,  // 8-15
    koicval,  koicval, koicval, koicval, koicval, koicval, koicval, koicraw,  // 16-23
    nullptr,  koicvst, koicvst, koicvst, nullptr, koiccol, koiccol, koicadt,  // 24-31
    koiccol,  nullptr, koiclob, koiclob, koiclob, koiclob, nullptr, koicvar,  // 32-39
    nullptr,  nullptr, nullptr, koiccol, nullptr, nullptr, nullptr, nullptr,  // 40-47
    nullptr,  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 48-55
    nullptr,                                                                  // 56
};

constinit const koidfn koidsca[KOI_SLOTS] = {
    nullptr,  nullptr, nullptr, nullptr, koidref, nullptr, nullptr, nullptr,  // 0-7
    koidmem,  koidmem, koidmem, koidmem, koidmem, koidmem, koidmem, koidmem,  // 8-15
    koidmem,  koidmem, koidmem, koidmem, koidmem, koidmem, koidmem, koidmem,  // 16-23
    koidptr,  koidmem, koidmem, koidmem, nullptr, koidcol, koidcol, koidadt,  // 24-31
    koidcol,  nullptr, koidlob, koidlob, koidlob, koidlob, nullptr, koidvar,  // 32-39
    koidmem,  nullptr, nullptr, koidcol, nullptr, nullptr, nullptr, nullptr,  // 40-47
    nullptr,  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 48-55
    nullptr,                                                                  // 56
};

constinit const koipfn koicpca[KOI_SLOTS] = {
    nullptr, nullptr, nullptr, nullptr, koipref, nullptr, nullptr, nullptr,  // 0-7
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 8-15
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 16-23
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, koipadt,  // 24-31
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 32-39
    nullptr, nullptr, nullptr, koipcol, nullptr, nullptr, nullptr, nullptr,  // 40-47
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 48-55
    nullptr,                                                                 // 56
};

void koipgi(kgsmp* ctx) {
  kghds* heap = ctx->kgsmpg;
  auto* pg = static_cast<koipg*>(kghalp(ctx, heap, sizeof(koipg), 1, nullptr, "koipgi koipg"));
  const kopfdo* fdo = kodpgof(ctx);
  const size_t n = kopetsize(fdo);
  static const kopetcell construct[] = {
      {KOPM_OTS_REF, cv_ref},  {KOPM_OTS_VARRAY, cv_var}, {KOPM_OTS_LOB, cv_lob},  {KOPM_OTS_UPT, cv_upt},
      {KOPM_OTS_SQL_CHAR, cv_vst}, {KOPM_OTS_CLOB, cv_lob}, {KOPM_OTS_BLOB, cv_lob}, {KOPM_OTS_BFILE, cv_lob},
  };
  static const kopetcell destruct[] = {{KOPM_OTS_UPT, dv_upt}, {KOPM_OTS_PTR, dv_ptr}};
  pg->koipgcv = static_cast<kopetcb*>(kghalp(ctx, heap, n, 1, nullptr, "koipgi koipgcv"));
  kopetinit(sizeof construct / sizeof construct[0], construct, nullptr, fdo, pg->koipgcv);
  pg->koipgdv = static_cast<kopetcb*>(kghalp(ctx, heap, n, 1, nullptr, "koi koipgdv"));
  kopetinit(sizeof destruct / sizeof destruct[0], destruct, nullptr, fdo, pg->koipgdv);
  ctx->koipga = pg;
}

}  // extern "C"
