// Marking persistent objects new, updated or deleted and taking the marks
// back, invalidating cached copies, the per-object user value, locking an
// object on the server, enumerating a transaction's objects by property,
// and the connection-wide unpin, purge and unmark.
//
// A mark registers the descriptor in its connection's current transaction
// (koctxin), whose end flushes or forgets it; the events of the anchor are
// called as each mark is set or taken back.
#include <string.h>

#include "objects/cache/cache_internal.h"
#include "objects/datatypes/datatypes.h"

namespace {

constexpr uint32_t kSocSur = KOCDS_SOC | KOCDS_SUR;

// Raises through bad_argument for a null pointer. Callers use the pointer straight afterwards, so
// this has to come before the first access.
void need(kgsmp* ctx, const void* p) {
  if (p == nullptr) koc::bad_argument(ctx, 2);
}

// The descriptor of a cached instance; 19100 for none, 21710 for one the
// cache does not hold.
kocds* cached(kgsmp* ctx, const void* instance) {
  need(ctx, instance);
  return kocdsci(ctx, instance);
}

// Files a descriptor without instance for a REF the cache does not hold,
// so that its deletion can be flushed without loading the object.
kocds* file_without_instance(kgsmp* ctx, korfc* rec) {
  kocls req = {};
  req.koclscon = rec->korfccon;
  req.koclscur = 1;
  req.koclsprf = rec->korfcrfp;
  req.koclsadr = KOHD_SESSION;
  req.koclslck = KOC_LOCK_NONE;
  req.koclspno = KOC_PIN_ANY;
  kocioc(ctx, rec->korfcrfp, rec->korfccon, nullptr, &req, KOCIOC_NODATA, nullptr, nullptr, nullptr);
  // The request may come back without a handle, in which case the descriptor is looked up by REF
  // instead. Either way it is unpinned before it is returned, so the caller gets it with no pin of
  // its own to give back.
  kocds* d = req.koclsobj != nullptr ? req.koclsobj->kochd_dsc : nullptr;
  if (d == nullptr) d = kocdsgt(ctx, rec, nullptr, 0, 1, 1, 0, KOC_COPY_ORDINARY);
  kocdsup(ctx, d, 1);
  return d;
}

// Whether a descriptor of a transaction's list has the property.
bool has_property(const kocds* d, uint32_t property, bool marked_list) {
  // The masked comparisons test one bit as set and the others as clear in a single step. For
  // KOC_PROPERTY_LOADED, flags of INTXN and LCK pass because LCK is outside the mask, while INTXN
  // and TRN together fail.
  const uint32_t f = d->kocdsflg;
  switch (property) {
    case KOC_PROPERTY_DIRTIED:
      return marked_list && (f & KOCDS_DIRTY) != 0 && (f & (KOCDS_TRN | KOCDS_SNAPSHOT | KOCDS_IMAGE)) == 0;
    case KOC_PROPERTY_LOADED:
      return (f & (KOCDS_INTXN | KOCDS_IMAGE | KOCDS_SNAPSHOT | KOCDS_TRN)) == KOCDS_INTXN;
    case KOC_PROPERTY_LOCKED:
      return (f & (KOCDS_IMAGE | KOCDS_SNAPSHOT | KOCDS_LCK | KOCDS_TRN)) == KOCDS_LCK;
    default:
      return false;
  }
}

// Unpins every descriptor pinned under the connection's duration records.
void unpin_connection(kgsmp* ctx, koccn* c) {
  // The inner loop takes the record's first descriptor afresh each time, so it relies on kocdsup
  // moving that descriptor off the record's list.
  for (kgglk* l = c->koccndur.kgglknxt; l != &c->koccndur;) {
    kocdr* r = koc::of_record(l);
    l = l->kgglknxt;
    while (koc::linked(&r->kocdrdsc)) kocdsup(ctx, koc::of_list(r->kocdrdsc.kgglknxt), 1);
  }
}

}  // namespace

namespace koc {

// Looks the connection up without creating it. KOC_CONNECTIONS_ALL names no single connection and
// raises the same error as an unknown one.
koccn* existing_connection(kgsmp* ctx, uint8_t con) {
  koccn* c = con != KOC_CONNECTIONS_ALL ? koccngt(ctx, con, 0) : nullptr;
  if (c == nullptr) kgesec1(ctx, ctx->kgefac, KOC_E_NOCONNECTION, KGENUM(con));
  return c;
}

// Tries the handle named by the REF first. A transient REF has no other way to be found, and a
// persistent one without KORFP_SET in its third byte is not looked up at all. Null therefore means
// either not cached or not a usable REF, and callers such as kocdel have to tell these apart.
kocds* find_named(kgsmp* ctx, korfc* rec) {
  kocds* d = kocrfhd(rec);
  if (d != nullptr || (rec->korfcflg & KORFC_TRANSIENT) != 0) return d;
  if (rec->korfcrfp == nullptr || (rec->korfcrfp[2] & KORFP_SET) == 0) return nullptr;
  return kocdsgt(ctx, rec, nullptr, 0, 1, 1, 0, KOC_COPY_ORDINARY);
}

// Takes back the mark and repairs the registration. With koctxcnt at 3, unmarking an object that
// is also locked leaves the count at 2 and moves it to the tail of koctxsec; without a lock or
// loaded mark it ends on no list. A registration with no kocsctxs, as koctxin leaves for a marked
// transient object, was never counted, so only its link may need removing.
void unmark(kgsmp* ctx, kocds* d, bool event) {
  if ((d->kocdsflg & KOCDS_DIRTY) == 0) return;
  d->kocdsflg &= ~KOCDS_DIRTY;
  kocsc* sc = d->kocdsscx;
  if (sc != nullptr) {
    auto* tx = static_cast<koctx*>(sc->kocsctxs);
    const bool second = (d->kocdsflg & (KOCDS_LCK | KOCDS_INTXN)) != 0;
    if (tx != nullptr) {
      if (linked(&sc->kocscdrt)) unlink(&sc->kocscdrt);
      if (tx->koctxcnt > 0) tx->koctxcnt--;
      sc->kocsctxs = nullptr;
      // The transaction's end still clears its lock and its loaded mark.
      if (second) link_tail(&tx->koctxsec, &sc->kocscdrt);
    } else if (!second && linked(&sc->kocscdrt)) {
      unlink(&sc->kocscdrt);
    }
  }
  // Fired last, so that the callback finds the flags and the transaction's lists already settled.
  if (event) fire(ctx, KOC_EVENT_WHEN_UNMARK, d->kocdsobj);
}

// Builds a temporary REF for the descriptor and copies it into the caller's record. A transient
// object is named by its handle and that handle's kochdinc as well. Nothing happens when the
// caller passed no record.
void give_failed(kgsmp* ctx, const kocds* d, korfc* failed) {
  if (failed == nullptr || d == nullptr) return;
  korfc src = {};
  src.korfccon = d->kocdscon != nullptr ? d->kocdscon->koccncon : 0;
  src.korfcrfp = d->kocdsrfp;
  if ((d->kocdsflg & KOCDS_TRN) != 0) {
    src.korfcflg = KORFC_TRANSIENT;
    src.korfchdl = d->kocdshdl;
    src.korfcinc = d->kocdshdl != nullptr ? d->kocdshdl->kochdinc : 0;
  }
  kolrcpy(ctx, &src, failed);
}

}  // namespace koc

extern "C" {

// An instance without a descriptor is ignored here, not reported. The checks come before koctxin
// so that a refused object is never registered; one marked deleted has lost KOCDS_EXS and gets
// KOC_E_NOTFOUND.
void kocupd(kgsmp* ctx, void* instance) {
  need(ctx, instance);
  if (koc::anchor_if_any(ctx) == nullptr) return;
  kocds* d = kocdsof(instance);
  if (d == nullptr) return;
  if ((d->kocdsflg & KOCDS_EXS) == 0) kgesec0(ctx, ctx->kgefac, KOC_E_NOTFOUND);
  if ((d->kocdsflg & KOCDS_INV) != 0) kgesec0(ctx, ctx->kgefac, KOC_E_INVALID);
  koctxin(ctx, d, KOCDS_UPD);
  koc::fire(ctx, KOC_EVENT_WHEN_MARK_UPDATED, instance);
}

void kocdel(kgsmp* ctx, korfc* rec) {
  need(ctx, rec);
  if (koc::anchor_if_any(ctx) == nullptr) return;
  if ((rec->korfcflg & KORFC_SURROGATE) != 0) kgesicu(ctx, ctx->kgefac, KOC_E_SOCSUR, 0);
  kocds* d = koc::find_named(ctx, rec);
  if (d == nullptr) {
    if ((rec->korfcflg & KORFC_TRANSIENT) != 0) kgesec0(ctx, ctx->kgefac, KOC_E_TRANSIENT);
    if (rec->korfcrfp == nullptr || (rec->korfcrfp[2] & KORFP_SET) == 0) koc::bad_argument(ctx, 2);
    // Only a persistent REF gets this far, since a transient object that is not found cannot be
    // filed from its REF.
    d = file_without_instance(ctx, rec);
  } else if ((d->kocdsflg & KOCDS_EXS) == 0) {
    kgesec0(ctx, ctx->kgefac, KOC_E_NOTFOUND);
  }
  koc::while_busy(ctx, d, [&] {
    koctxin(ctx, d, KOCDS_DEL);
    // Swapping EXS for NEX makes a later kocupd or a second kocdel on this descriptor raise
    // KOC_E_NOTFOUND.
    d->kocdsflg = (d->kocdsflg & ~KOCDS_EXS) | KOCDS_NEX;
    koc::fire(ctx, KOC_EVENT_WHEN_MARK_DELETED, d->kocdsobj);
  });
}

void kocumd(kgsmp* ctx, void* instance) { koc::unmark(ctx, cached(ctx, instance), true); }

// A REF that finds no descriptor is not an error, as there is then no mark to take back.
void kocumr(kgsmp* ctx, korfc* rec) {
  need(ctx, rec);
  if (koc::anchor_if_any(ctx) == nullptr) return;
  kocds* d = koc::find_named(ctx, rec);
  if (d == nullptr) return;
  koc::while_busy(ctx, d, [&] { koc::unmark(ctx, d, true); });
}

void kocmkl(kgsmp* ctx, void* instance) {
  need(ctx, instance);
  if (kocds* d = kocdsof(instance)) d->kocdsflg |= KOCDS_KEEP;
}

void kocuml(kgsmp* ctx, void* instance) {
  need(ctx, instance);
  if (kocds* d = kocdsof(instance)) d->kocdsflg &= ~KOCDS_KEEP;
}

// Only sets the flag: a mark stays, and kocfls still accepts an invalid object as long as it is
// marked.
void kocpud(kgsmp* ctx, void* instance) { cached(ctx, instance)->kocdsflg |= KOCDS_INV; }

void kocpur(kgsmp* ctx, void* instance) {
  kocds* d = cached(ctx, instance);
  // The mark goes first, while the descriptor still exists, because a transient object's
  // descriptor is freed just below. No unmark event is fired on this path.
  koc::unmark(ctx, d, false);
  if ((d->kocdsflg & KOCDS_TRN) != 0) {
    kocdsfr(ctx, d, 1);
  } else {
    d->kocdsflg |= KOCDS_INV;
  }
}

void kocrpd(kgsmp* ctx, korfc* rec) {
  need(ctx, rec);
  if (koc::anchor_if_any(ctx) == nullptr) return;
  if (kocds* d = koc::find_named(ctx, rec)) d->kocdsflg |= KOCDS_INV;
}

// Unlike kocrpd, this also drops the object's mark, so its change will not be flushed.
void kocrpr(kgsmp* ctx, korfc* rec) {
  need(ctx, rec);
  if (koc::anchor_if_any(ctx) == nullptr) return;
  kocds* d = koc::find_named(ctx, rec);
  if (d == nullptr) return;
  koc::unmark(ctx, d, false);
  d->kocdsflg |= KOCDS_INV;
}

// The value is stored as a bare pointer in the same kocsc record that carries the transaction
// registration. kocguc returns null for an object that has no such record yet.
void kocsuc(kgsmp* ctx, void* instance, void* value, kohalcfn alloc, void* actx) {
  kocds* d = cached(ctx, instance);
  if ((d->kocdsflg & KOCDS_SUR) != 0) kgesicu(ctx, ctx->kgefac, KOC_E_SURVALUE, 0);
  kocscal(ctx, d, alloc, actx)->kocscscs = value;
}

void* kocguc(kgsmp* ctx, void* instance) {
  const kocds* d = cached(ctx, instance);
  if ((d->kocdsflg & KOCDS_SUR) != 0) kgesicu(ctx, ctx->kgefac, KOC_E_SURVALUE, 0);
  return d->kocdsscx != nullptr ? d->kocdsscx->kocscscs : nullptr;
}

// The handle must already have a descriptor, and surrogates are not refused here as they are in
// kocsuc.
void kocssc(kgsmp* ctx, kochd* handle, void* value) {
  kocscal(ctx, handle->kochd_dsc, nullptr, nullptr)->kocscscs = value;
}

void* kocgsc(kgsmp*, kochd* handle) {
  const kocds* d = handle->kochd_dsc;
  return d->kocdsscx != nullptr ? d->kocdsscx->kocscscs : nullptr;
}

void koclck(kgsmp* ctx, void* instance) {
  need(ctx, instance);
  if (koc::anchor_if_any(ctx) == nullptr) return;
  kocds* d = kocdsci(ctx, instance);
  if ((d->kocdsflg & kSocSur) != 0) kgesicu(ctx, ctx->kgefac, KOC_E_SOCSUR, 1, KGENUM(d->kocdsflg));
  if ((d->kocdsflg & KOCDS_INV) != 0) kgesec0(ctx, ctx->kgefac, KOC_E_INVALID);
  if ((d->kocdsflg & KOCDS_TRN) != 0) kgesec0(ctx, ctx->kgefac, KOC_E_TRNFLUSH);
  korfc rec = {};
  kocgor(ctx, instance, &rec, 0);
  (void)kocobld(ctx, &rec, nullptr, nullptr, KOHD_SESSION, KOC_LOCK_X, KOC_PIN_ANY, 0, KOCOBLD_LOAD);
  // Set only once kocobld has returned, so an error raised by the lock request leaves the object
  // without the flag.
  d->kocdsflg |= KOCDS_LCK;
  koc::fire(ctx, KOC_EVENT_WHEN_LOCK, d->kocdsobj);
}

void kocgpr(kgsmp* ctx, uint8_t con, uint32_t property, void* cbctx, kocgpfn callback) {
  if (koc::anchor_if_any(ctx) == nullptr) return;
  koctx* tx = koc::current_transaction(koc::existing_connection(ctx, con));
  if (tx == nullptr) return;
  kgglk* lists[] = {&tx->koctxmrk, &tx->koctxsec};
  for (kgglk* head : lists) {
    // Marked transient objects sit on the second list, but has_property rejects that list for this
    // property, so walking it would find nothing.
    if (property == KOC_PROPERTY_DIRTIED && head != &tx->koctxmrk) continue;
    for (kgglk* l = head->kgglknxt; l != head;) {
      kocds* d = koc::of_registration(l)->kocscdsc;
      // The next link is read before the callback runs, so the callback may unmark the object it
      // is given.
      l = l->kgglknxt;
      if (d->kocdsobj != nullptr && has_property(d, property, head == &tx->koctxmrk)) callback(cbctx, d->kocdsobj);
    }
  }
}

void kocupu(kgsmp* ctx, uint8_t con) {
  if (koc::anchor_if_any(ctx) == nullptr) return;
  koc::each_connection(ctx, con, [&](koccn* c) { unpin_connection(ctx, c); });
}

void kocpru(kgsmp* ctx, uint8_t con) {
  kocca* a = koc::anchor_if_any(ctx);
  if (a == nullptr) return;
  // Resolved before the walking flag is set, so an unknown connection raises with the anchor
  // unchanged.
  koccn* only = con != KOC_CONNECTIONS_ALL ? koc::existing_connection(ctx, con) : nullptr;
  a->koccaflg |= KOCCA_WALKING;
  // The frame catches an error so that KOCCA_WALKING is cleared before the error is raised again.
  const int32_t err = kgeframed(ctx, [&] {
    // A descriptor has a single list link, used either by a duration record or by koccalru. Those
    // still pinned would be missed by the walk below, so they are unpinned first.
    kocupu(ctx, con);
    for (kgglk* l = a->koccalru.kgglknxt; l != &a->koccalru;) {
      kocds* d = koc::of_list(l);
      l = l->kgglknxt;
      if (only == nullptr || d->kocdscon == only) kocdsfr(ctx, d, 1);
    }
  });
  a->koccaflg &= ~KOCCA_WALKING;
  if (err != 0) kgerse(ctx);
}

// Covers only each connection's current transaction; marks held by its other transactions stay.
void kocumu(kgsmp* ctx, uint8_t con) {
  if (koc::anchor_if_any(ctx) == nullptr) return;
  koc::each_connection(ctx, con, [&](koccn* c) {
    koctx* tx = koc::current_transaction(c);
    if (tx == nullptr) return;
    while (koc::linked(&tx->koctxmrk)) {
      kocsc* sc = koc::of_registration(tx->koctxmrk.kgglknxt);
      koc::unmark(ctx, sc->kocscdsc, true);
      // A registration left at the head (its marks were already gone)
      // leaves the list all the same, so that the walk ends.
      if (tx->koctxmrk.kgglknxt == &sc->kocscdrt) {
        koc::unlink(&sc->kocscdrt);
        // Counted down by hand because unmark returned without touching this registration. A count
        // left too high would make koctmu refuse to end the cache.
        if (sc->kocsctxs == tx && tx->koctxcnt > 0) tx->koctxcnt--;
        sc->kocsctxs = nullptr;
      }
    }
  });
}

}  // extern "C"
