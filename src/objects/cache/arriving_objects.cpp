// Objects the data manager delivers: whether one needs loading at all, the
// instance it is built into (a refreshed object keeps its instance), and
// its filing under a descriptor with the flags and registrations it gets.
// The request an object belongs to is found as the newest load context.
#include <string.h>

#include "objects/cache/cache_internal.h"
#include "objects/instances/object_instances.h"

namespace {

constexpr uint32_t kDirtyOrKept = KOCDS_DIRTY | KOCDS_KEEP;         // 0x5C0
constexpr uint32_t kRecentEnough = kDirtyOrKept | KOCDS_INTXN;      // 0x105C0

// The newest load context, or none.
koclc* newest(kocca* a) {
  if (!koc::linked(&a->koccalcx)) return nullptr;
  return koc::record_of<koclc>(a->koccalcx.kgglkprv, offsetof(koclc, koclclnk));
}

// A REF record over a REF of a connection.
korfc record(const korfp* ref, uint8_t con, uint8_t flags) {
  korfc r = {};
  r.korfccon = con;
  r.korfcflg = flags;
  r.korfcrfp = const_cast<korfp*>(ref);
  return r;
}

bool names(const kocls* load_req, const korfp* ref) {
  return load_req != nullptr && ref != nullptr && load_req->koclsprf != nullptr &&
         korfpequ(load_req->koclsprf, ref) != 0;
}

void take_off_list(kocds* d) {
  if (koc::linked(&d->kocdslst)) koc::unlink(&d->kocdslst);
}

uint16_t default_duration(kocca* a, uint16_t d) { return d == 0 || d == KOHD_DEFAULT ? a->koccadad : d; }

}  // namespace

namespace koc {

kocls* request_for(kocca* a, const korfp* ref, kocls* given) {
  if (given != nullptr) return given;
  koclc* lc = newest(a);
  if (lc == nullptr) return nullptr;
  kocls* s = ref != nullptr ? kocllgc(lc, ref) : nullptr;
  if (s == nullptr && (lc->koclcflg & KOCLC_TEMPLATE) != 0) s = &lc->koclctpl;
  return s;
}

void fire(kgsmp* ctx, uint32_t event, void* object) {
  const kocev* e = &koccagt(ctx)->koccaevt[event];
  if (e->kocevcbk != nullptr) e->kocevcbk(e->kocevctx, event, object);
}

}  // namespace koc

extern "C" {

int32_t koccin(kgsmp* ctx, const korfp* ref, uint8_t con, const uint8_t* snapshot, kocls* load_req) {
  // An object made under no REF (a transient one) is new: nothing can be
  // cached under it, and the hash table has no key for it.
  if (ref == nullptr) return 0;
  kocca* a = koccagt(ctx);
  const kocls* s = koc::request_for(a, ref, load_req);
  uint32_t opt = a->koccadpo;
  uint8_t current = snapshot == nullptr ? 1 : 0;
  uint8_t image = 0;
  if (s != nullptr) {
    opt = s->koclspno;
    current = s->koclscur;
    image = s->koclspni;
    if (snapshot == nullptr) snapshot = s->koclssnp;
  }
  korfc r = record(ref, con, 0);
  kocds* d = kocdsgt(ctx, &r, current != 0 ? nullptr : snapshot, 0, 0, 1, 0,
                     image != 0 ? KOC_COPY_IMAGE : KOC_COPY_ORDINARY);
  const bool load = d == nullptr || d->kocdsobj == nullptr || (s != nullptr && s->koclsrfs != 0) ||
                    (d->kocdsflg & KOCDS_REFRESH) != 0 ||
                    (current != 0 && opt == KOC_PIN_LATEST && (d->kocdsflg & kDirtyOrKept) == 0) ||
                    (current != 0 && opt == KOC_PIN_RECENT && (d->kocdsflg & kRecentEnough) == 0);
  if (load) return 0;
  if (names(s, ref)) d->kocdsflg |= KOCDS_BUSY;
  return 1;
}

void* kociih(kgsmp* ctx, uint16_t tc, const korfp* ref, uint8_t con, const kopfdo* fdo, const korfp* tref,
             const koptds* tds, const koptds* ntds, const koplds* olds, const koplds* nlds, size_t size,
             int32_t trefreq, const char* comment, uint32_t iflags, void** nullout, kocls* load_req) {
  (void)fdo;
  kocca* a = koccagt(ctx);
  koccn* c = koccngt(ctx, con, 0);
  kocls* s = koc::request_for(a, ref, load_req);
  uint16_t dur = a->koccadad;
  if ((iflags & KOHAII_IMAGE) != 0) {
    if (s != nullptr) dur = default_duration(a, s->koclsadr);
  } else {
    const bool current = s == nullptr || s->koclscur != 0;
    kocds* reuse = nullptr;
    if (current && s != nullptr && s->koclsrfs != 0 && s->koclsobj != nullptr) {
      reuse = s->koclsobj->kochd_dsc;
    } else if (current && (a->koccaflg & KOCCA_REFRESHING) != 0 && ref != nullptr) {
      korfc r = record(ref, con, 0);
      kocds* d = kocdsgt(ctx, &r, nullptr, 0, 1, 0, 0, KOC_COPY_ORDINARY);
      if (d != nullptr && (d->kocdsflg & KOCDS_REFRESH) != 0) reuse = d;
    }
    if (reuse != nullptr && reuse->kocdsobj != nullptr) {
      if (reuse->kocdspin == 0 && (reuse->kocdsflg & KOCDS_BUSY) == 0) take_off_list(reuse);
      void* inst = reuse->kocdsobj;
      kohfri(ctx, inst, KOHFRI_KEEP, comment, nullptr, nullptr);
      if (nullout != nullptr) *nullout = kohohof(inst)->kohohnul;
      return inst;
    }
    if (s != nullptr) dur = default_duration(a, s->koclsadr);
  }
  if (trefreq != 0 && tref == nullptr) kgesicu(ctx, ctx->kgefac, KOC_E_TYPEREF, 0);
  // An object of the type of types is built from the type manager's own
  // descriptor segments, which come with the type manager.
  if (ref != nullptr && korfpequ(ref, a->koccatyp) != 0) kgesec1(ctx, ctx->kgefac, KOH_E_NOTYPE, KGENUM(1));
  if (c != nullptr && dur >= KOHD_SESSION && dur <= KOHD_CALL) dur = koccnod(ctx, c, dur);
  return kohaii(ctx, tc, con, tref, tds, ntds, olds, nlds, size, dur, comment, iflags, nullout, s, nullptr, nullptr);
}

void kocioc(kgsmp* ctx, const korfp* ref, uint8_t con, const uint8_t* snapshot, kocls* load_req, uint32_t dflags,
            void* instance, kohalcfn alloc, void* actx) {
  if (instance == nullptr && (dflags & KOCIOC_NODATA) == 0) koc::bad_argument(ctx, 6);
  if ((dflags & KOCDS_SOC) != 0 && alloc == nullptr) koc::bad_argument(ctx, 7);
  kocca* a = koccagt(ctx);
  koccn* c = koccngt(ctx, con, 1);
  if (c == nullptr) kgesec1(ctx, ctx->kgefac, KOC_E_NOCONNECTION, KGENUM(con));
  kocls* s = koc::request_for(a, ref, load_req);
  if (s != nullptr && s->koclslck == KOC_LOCK_X) dflags |= KOCDS_LCK;
  const bool lock = (dflags & KOCDS_LCK) != 0;
  const bool refresh = s != nullptr && s->koclsrfs != 0;
  const bool current = s != nullptr ? s->koclscur != 0 : snapshot == nullptr;
  if (snapshot == nullptr && s != nullptr) snapshot = s->koclssnp;
  const uint8_t* version = current ? nullptr : snapshot;
  kocst* st = &kocugp(ctx)->kocugst;

  kocds* d = nullptr;
  bool asked = names(s, ref);
  bool in_place = false;
  if ((dflags & KOCDS_IMAGE) != 0) {
    korfc r = record(ref, con, 0);
    d = kocdsgt(ctx, &r, version, 1, 0, 1, 0, KOC_COPY_IMAGE);
    if (d->kocdspin != 0) kgesicu(ctx, ctx->kgefac, KOC_E_IMAGEPINNED, 0);
    take_off_list(d);
    d->kocdsflg |= KOCDS_IMAGE;
    if (d->kocdsobj != nullptr && d->kocdsobj != instance) {
      kohfri(ctx, d->kocdsobj, 0, "object instance", nullptr, nullptr);
      d->kocdsobj = nullptr;
    }
    if (asked) s->koclsimg = d->kocdshdl;
  } else if (refresh) {
    d = kocdsof(instance);
    if (d == nullptr) kgesec0(ctx, ctx->kgefac, KOC_E_NOTCACHED);
    d->kocdsflg &= ~KOCDS_REFRESH;
    st->kocstorf++;
    in_place = true;
  } else if ((dflags & KOCDS_SOC) != 0) {
    d = kocdsal(ctx, ref, version, c, alloc, actx);
    auto* h = static_cast<kochd*>(kohalc(ctx, sizeof(kochd), KOHD_SESSION, 1, "koc kochd", alloc, actx));
    h->kochd_dsc = d;
    d->kocdshdl = h;
  } else {
    korfc r = record(ref, con, ref == nullptr ? KORFC_TRANSIENT : 0);
    if ((dflags & KOCDS_SUR) != 0) r.korfcflg |= KORFC_SURROGATE;
    d = kocdsgt(ctx, &r, version, 1, 0, 1, 0, KOC_COPY_ORDINARY);
    if ((d->kocdsflg & KOCDS_REFRESH) != 0) {
      d->kocdsflg &= ~KOCDS_REFRESH;
      st->kocstorf++;
      in_place = d->kocdsobj == instance;
    } else if (d->kocdspin == 0) {
      take_off_list(d);
    }
    if (asked) s->koclsobj = d->kocdshdl;
  }

  if (in_place) {
    d->kocdsflg = (d->kocdsflg & ~KOCDS_NEX) | KOCDS_EXS;
    if ((d->kocdsflg & KOCDS_INTXN) == 0 && current) koctxin(ctx, d, KOCDS_INTXN);
  } else {
    d->kocdsald = s != nullptr ? default_duration(a, s->koclsadr) : a->koccadad;
    if (d->kocdspin == 0) d->kocdspnd = 0;
    d->kocdsflg = (d->kocdsflg & KOCIOC_KEEP) | (dflags & KOCIOC_TAKE);
    if (ref == nullptr) {
      d->kocdsflg |= KOCDS_TRN;
      take_off_list(d);
      koc::link_tail(&kocdrmk(ctx, c, d->kocdsald)->kocdrdsc, &d->kocdslst);
    }
    void* old = d->kocdsobj;
    if ((d->kocdsflg & (KOCDS_SOC | KOCDS_SUR)) == 0) {
      const uint32_t bits = (dflags & (KOCDS_NEW | KOCDS_LCK)) | (current ? KOCDS_INTXN | KOCDS_CURRENT : 0);
      if (bits != 0) koctxin(ctx, d, bits);
      if (!current) d->kocdsflg |= KOCDS_SNAPSHOT;
      if (lock) koc::fire(ctx, KOC_EVENT_WHEN_LOCK, old);
    }
    // A replaced instance stays in its duration until that ends, no longer
    // pointing at the descriptor: its caller may still hold it.
    if (old != nullptr && old != instance && (d->kocdsflg & KOCDS_IMAGE) == 0) kohohof(old)->kohohsta = nullptr;
    if ((d->kocdsflg & KOCDS_SUR) == 0 && instance != nullptr) kohohof(instance)->kohohsta = &d->kocdsobj;
    d->kocdsobj = instance;
  }
  if (snapshot != nullptr) memcpy(d->kocdssnp, snapshot, KOC_SNAPSHOT);
  // An object not asked for goes to the LRU list; one asked for is pinned
  // by its requester, and until then (or when its requester only
  // refreshes) it too stays on the LRU list rather than on none.
  if ((d->kocdsflg & (KOCDS_TRN | KOCDS_SOC)) == 0 && d->kocdspin == 0 && (!asked || !koc::linked(&d->kocdslst))) {
    take_off_list(d);
    koc::link_tail(&a->koccalru, &d->kocdslst);
  }
}

}  // extern "C"
