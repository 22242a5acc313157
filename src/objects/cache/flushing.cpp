// Flushing marked objects through the data manager: one object, the
// objects an iterator names, or a connection's whole transaction. The data
// manager pulls the objects one by one through kocfsgt, which walks the
// flush selection built here; what it wrote then gets the post-flush step
// (no longer marked, locked by the server, off the marked list), and a
// failed flush leaves the objects after the failing one marked and
// unselected and gives the failing one's REF back.
#include <string.h>

#include "objects/cache/cache_internal.h"
#include "objects/datamgr/data_manager.h"
#include "objects/datatypes/datatypes.h"
#include "objects/instances/object_instances.h"

namespace {

constexpr uint32_t kNotFlushed = KOCDS_SOC | KOCDS_TRN | KOCDS_SUR;

bool flushable(const kocds* d) { return (d->kocdsflg & kNotFlushed) == 0 && (d->kocdsflg & KOCDS_DIRTY) != 0; }

// The failing object's position (from 1) that the data manager names
// after a server failure, or 0 when it names none.
uint32_t failing_position(kgsmp* ctx, uint8_t con, int32_t err) {
  if (err != KOD_E_SERVER) return 0;
  const char* text = nullptr;
  uint32_t len = 0, pos = 0;
  kodoepn(ctx, con, &text, &len, &pos);
  return pos;
}

// The clean-up of a failed flush over a transaction's marked list: the
// objects before the failing one (counted among the selected ones) were
// written and get the post-flush step, unless a flush-refresh runs; the
// failing one and those after it lose their selection, and the failing
// one's REF goes back to the caller.
void clean_up(kgsmp* ctx, koctx* tx, uint32_t failing, korfc* failed) {
  const bool refreshing = (koccagt(ctx)->koccaflg & KOCCA_REFRESHING) != 0;
  uint32_t k = 0;
  bool given = false;
  for (kgglk* l = tx->koctxmrk.kgglknxt; l != &tx->koctxmrk;) {
    kocds* d = koc::of_registration(l)->kocscdsc;
    l = l->kgglknxt;
    if ((d->kocdsflg & KOCDS_FLUSHSEL) == 0) continue;
    if (++k < failing) {
      if (!refreshing) koc::post_flush(ctx, d);
      continue;
    }
    d->kocdsflg &= ~KOCDS_FLUSHSEL;
    if (!given) {
      koc::give_failed(ctx, d, failed);
      given = true;
    }
  }
}

void clear_selection(koctx* tx) {
  for (kgglk* l = tx->koctxmrk.kgglknxt; l != &tx->koctxmrk; l = l->kgglknxt) {
    koc::of_registration(l)->kocscdsc->kocdsflg &= ~KOCDS_FLUSHSEL;
  }
}

// Runs the data manager's flush over a selection of a connection's
// transaction, cleaning up and raising again when it fails.
void run_flush(kgsmp* ctx, koccn* c, koctx* tx, kocfs* sel, korfc* failed) {
  const int32_t err = kgeframed(ctx, [&] { kodcfls(ctx, c->koccncon, sel, kocfsgt); });
  if (err == 0) return;
  clean_up(ctx, tx, failing_position(ctx, c->koccncon, err), failed);
  kgerse(ctx);
}

// Selects the objects an iterator names; each marked one must be marked
// in the connection's current transaction, else its REF goes back and
// 21701 is raised with nothing left selected.
void select_named(kgsmp* ctx, koccn* c, koctx* tx, void* itarg, kocitfn it, korfc* failed) {
  korfc* bad = nullptr;
  const int32_t err = kgeframed(ctx, [&] {
    int32_t last = 0;
    while (last == 0) {
      korfc* r = it(itarg, &last);
      if (r == nullptr) break;
      kocds* d = koc::find_named(ctx, r);
      if (d == nullptr || !flushable(d)) continue;
      if (d->kocdscon != c || d->kocdsscx == nullptr || d->kocdsscx->kocsctxs != tx) {
        bad = r;
        break;
      }
      d->kocdsflg |= KOCDS_FLUSHSEL;
    }
  });
  if (err != 0) {
    clear_selection(tx);
    kgerse(ctx);
  }
  if (bad == nullptr) return;
  clear_selection(tx);
  if (failed != nullptr) kolrcpy(ctx, bad, failed);
  kgesec0(ctx, ctx->kgefac, KOC_E_INVALID);
}

// Runs the post-flush step of the connection(s) when the connection
// exists; a failure's clean-up must not raise a second error.
void post_flush_if_any(kgsmp* ctx, uint8_t con) {
  if (con != KOC_CONNECTIONS_ALL && koccngt(ctx, con, 0) == nullptr) return;
  koctxfu(ctx, con);
}

}  // namespace

namespace koc {

void post_flush(kgsmp* ctx, kocds* d) {
  if ((d->kocdsflg & KOCDS_FLUSHSEL) == 0) return;
  d->kocdsflg &= ~(KOCDS_DIRTY | KOCDS_FLUSHSEL);
  // What the server wrote is locked by the writing transaction.
  d->kocdsflg |= KOCDS_LCK;
  kocsc* sc = d->kocdsscx;
  if (sc != nullptr) {
    auto* was = static_cast<koctx*>(sc->kocsctxs);
    if (was != nullptr && was->koctxcnt > 0) was->koctxcnt--;
    sc->kocsctxs = nullptr;
    if (linked(&sc->kocscdrt)) unlink(&sc->kocscdrt);
    koctx* tx = d->kocdscon != nullptr ? current_transaction(d->kocdscon) : nullptr;
    if (tx == nullptr) tx = was;
    if (tx != nullptr) link_tail(&tx->koctxsec, &sc->kocscdrt);
  }
  while_busy(ctx, d, [&] { fire(ctx, KOC_EVENT_AFTER_FLUSH, d->kocdsobj); });
}

void flush_transaction(kgsmp* ctx, koccn* c, koctx* tx, korfc* failed) {
  if (tx == nullptr || !linked(&tx->koctxmrk)) return;
  kocfs sel = {KOCFS_MARKED, nullptr, &tx->koctxmrk, nullptr};
  run_flush(ctx, c, tx, &sel, failed);
  if ((koccagt(ctx)->koccaflg & KOCCA_REFRESHING) != 0) return;
  for (kgglk* l = tx->koctxmrk.kgglknxt; l != &tx->koctxmrk;) {
    kocds* d = of_registration(l)->kocscdsc;
    l = l->kgglknxt;
    post_flush(ctx, d);
  }
}

}  // namespace koc

extern "C" {

int32_t kocfsgt(kgsmp* ctx, void* selection, int32_t* last, korfp** ref, korfc* typeref, void** instance,
                void** nulls, void** type, uint32_t* op, int32_t* pinned) {
  *last = 0;
  if (koc::anchor_if_any(ctx) == nullptr) {
    *last = 1;
    return 0;
  }
  auto* sel = static_cast<kocfs*>(selection);
  kocds* d = nullptr;
  if ((sel->kocfsflg & KOCFS_ONE) != 0) {
    d = sel->kocfsdsc;
    sel->kocfsdsc = nullptr;
    *last = 1;
    if (d == nullptr || !flushable(d)) return 0;
    koc::fire(ctx, KOC_EVENT_BEFORE_FLUSH, d->kocdsobj);
    d->kocdsflg |= KOCDS_FLUSHSEL;
  } else {
    const bool selected_only = (sel->kocfsflg & KOCFS_SELECTED) != 0;
    kgglk* head = sel->kocfshed;
    kgglk* from = sel->kocfspos != nullptr ? sel->kocfspos : head;
    for (kgglk* l = from->kgglknxt; l != head; l = l->kgglknxt) {
      kocds* e = koc::of_registration(l)->kocscdsc;
      if (!flushable(e) || (selected_only && (e->kocdsflg & KOCDS_FLUSHSEL) == 0)) continue;
      d = e;
      sel->kocfspos = l;
      break;
    }
    if (d == nullptr) {
      sel->kocfspos = nullptr;
      *last = 1;
      return 0;
    }
    *last = sel->kocfspos->kgglknxt == head ? 1 : 0;
    koc::fire(ctx, KOC_EVENT_BEFORE_FLUSH, d->kocdsobj);
    if (!selected_only) d->kocdsflg |= KOCDS_FLUSHSEL;
  }
  kocugp(ctx)->kocugst.kocstofs++;
  if (d->kocdshdl == nullptr) return 0;
  uint32_t code = 0;
  if ((d->kocdsflg & KOCDS_NEW) != 0) code |= KOC_FLUSH_INSERT;
  if ((d->kocdsflg & KOCDS_UPD) != 0) code |= KOC_FLUSH_UPDATE;
  if ((d->kocdsflg & KOCDS_DEL) != 0) code |= KOC_FLUSH_DELETE;
  *op = code;
  *ref = d->kocdsrfp;
  if ((code & KOC_FLUSH_DELETE) != 0) return 1;
  *instance = d->kocdsobj;
  *nulls = kohohof(d->kocdsobj)->kohohnul;
  kocgtr(ctx, d->kocdsobj, typeref, 0);
  // An instance whose type is not known by REF names itself as its type:
  // there is no other object to pin, and pinning and keeping the object
  // itself would hold it in the cache for good.
  if (typeref->korfcrfp == nullptr || korfpequ(typeref->korfcrfp, d->kocdsrfp) != 0) return 1;
  void* t = kocgpn(ctx, typeref, nullptr, nullptr, KOC_PIN_ANY, 0, KOHD_SESSION, KOHD_NULL, KOC_LOCK_NONE, 0);
  kocmkl(ctx, t);
  *type = t;
  *pinned = 1;
  return 1;
}

void kocfls(kgsmp* ctx, void* instance) {
  if (instance == nullptr) koc::bad_argument(ctx, 2);
  kocds* d = kocdsci(ctx, instance);
  const uint32_t f = d->kocdsflg;
  if ((f & (KOCDS_SOC | KOCDS_SUR)) != 0) kgesicu(ctx, ctx->kgefac, KOC_E_SOCSUR, 1, KGENUM(f));
  if ((f & KOCDS_INV) != 0 && (f & KOCDS_DIRTY) == 0) kgesec0(ctx, ctx->kgefac, KOC_E_INVALID);
  if ((f & KOCDS_DIRTY) == 0) kgesec0(ctx, ctx->kgefac, KOC_E_NOTMARKED);
  if ((f & KOCDS_TRN) != 0) kgesec0(ctx, ctx->kgefac, KOC_E_TRNFLUSH);
  koccn* c = d->kocdscon;
  kocfs sel = {KOCFS_ONE, d, nullptr, nullptr};
  const int32_t err = kgeframed(ctx, [&] { kodcfls(ctx, c->koccncon, &sel, kocfsgt); });
  if (err != 0) {
    d->kocdsflg &= ~KOCDS_FLUSHSEL;
    if (koctx* tx = koc::current_transaction(c)) clear_selection(tx);
    kgerse(ctx);
  }
  koctxfl(ctx, d, nullptr, nullptr);
}

void kocfrh(kgsmp* ctx, void* instance) {
  if (instance == nullptr) koc::bad_argument(ctx, 2);
  kocds* d = kocdsci(ctx, instance);
  kocfls(ctx, instance);
  kocrfh(ctx, nullptr, d, KOC_REFRESH_PINNED, nullptr, nullptr, KOC_LOCK_NONE, nullptr);
}

void kocfsu(kgsmp* ctx, uint8_t con, void* itarg, kocitfn it, korfc* failed) {
  kocca* a = koc::anchor_if_any(ctx);
  if (a == nullptr) return;
  kocugp(ctx)->kocugst.kocstfls++;
  if (it != nullptr) {
    koccn* c = koc::existing_connection(ctx, con);
    koctx* tx = koc::current_transaction(c);
    if (tx == nullptr || tx->koctxcnt == 0) return;
    select_named(ctx, c, tx, itarg, it, failed);
    kocfs sel = {KOCFS_SELECTED, nullptr, &tx->koctxmrk, nullptr};
    run_flush(ctx, c, tx, &sel, failed);
    if ((a->koccaflg & KOCCA_REFRESHING) == 0) koctxfl(ctx, nullptr, c, nullptr);
    return;
  }
  koc::each_connection(ctx, con, [&](koccn* c) { koccnfl(ctx, c, failed); });
}

void koccnfl(kgsmp* ctx, koccn* c, korfc* failed) {
  koc::flush_transaction(ctx, c, koc::current_transaction(c), failed);
}

void kocfru(kgsmp* ctx, uint8_t con, void* itarg, kocitfn it, korfc* failed) {
  kocca* a = koc::anchor_if_any(ctx);
  if (a == nullptr) return;
  a->koccaflg |= KOCCA_REFRESHING;
  int32_t err = kgeframed(ctx, [&] { kocfsu(ctx, con, itarg, it, failed); });
  if (err == 0) err = kgeframed(ctx, [&] { kocrfu(ctx, con, KOC_REFRESH_FLUSHED, nullptr, nullptr, failed); });
  a->koccaflg &= ~KOCCA_REFRESHING;
  // What the data manager wrote gets its post-flush step whether the
  // flush, the refresh or neither failed.
  if (err != 0) {
    kgeframed(ctx, [&] { post_flush_if_any(ctx, con); });
    kgerse(ctx);
  }
  koctxfu(ctx, con);
}

void koctxfl(kgsmp* ctx, kocds* d, koccn* c, kgglk* list) {
  if (koc::anchor_if_any(ctx) == nullptr) return;
  if (d != nullptr) koc::post_flush(ctx, d);
  koctx* tx = c != nullptr ? koc::current_transaction(c) : nullptr;
  kgglk* lists[] = {tx != nullptr ? &tx->koctxmrk : nullptr, list};
  for (kgglk* head : lists) {
    if (head == nullptr) continue;
    for (kgglk* l = head->kgglknxt; l != head;) {
      kocds* e = koc::of_registration(l)->kocscdsc;
      l = l->kgglknxt;
      koc::post_flush(ctx, e);
    }
  }
}

void koctxcl(kgsmp* ctx, koccn* c, uint32_t failing, korfc* failed) {
  if (koctx* tx = koc::current_transaction(c)) clean_up(ctx, tx, failing, failed);
}

void koctxfu(kgsmp* ctx, uint8_t con) {
  if (koc::anchor_if_any(ctx) == nullptr) return;
  koc::each_connection(ctx, con, [&](koccn* c) { koctxfl(ctx, nullptr, c, nullptr); });
}

}  // extern "C"
