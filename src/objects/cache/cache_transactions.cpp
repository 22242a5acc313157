// The cache's side of its connections: connections made and torn down as
// the data manager opens and closes them, each connection's own children
// of the session, transaction and call durations, the cache duration
// records under which descriptors are pinned with the callback that frees
// or unpins them when their duration ends, and the registration of
// descriptors in the connection's current transaction.
#include <string.h>

#include "objects/cache/cache_internal.h"

namespace {

// The field holding the connection's own child of 10, 11 or 12.
uint16_t* own_field(koccn* c, uint16_t dur) {
  switch (dur) {
    case KOHD_SESSION:
      return &c->koccnddr;
    case KOHD_TRANSACTION:
      return &c->koccnttd;
    case KOHD_CALL:
      return &c->koccntcd;
    default:
      return nullptr;
  }
}

// A begun own duration is a user duration, numbered above 12.
bool begun(uint16_t d) { return d > KOHD_NULL; }

using koc::of_record;
using koc::of_transaction;

koctx* new_transaction(kgsmp* ctx, koccn* c, uint32_t id, uint32_t flags) {
  auto* tx = static_cast<koctx*>(kohalc(ctx, sizeof(koctx), KOHD_SESSION, 1, "koc koctx", nullptr, nullptr));
  tx->koctxid = id;
  tx->koctxflg = flags;
  kgglkini(&tx->koctxmrk);
  kgglkini(&tx->koctxsec);
  koc::link_tail(&c->koccntxs, &tx->koctxlnk);
  return tx;
}

// Ends the connection's own durations, call first, each when begun.
void end_own(kgsmp* ctx, koccn* c) {
  kocdra arg = {ctx, c};
  static const uint16_t order[] = {KOHD_CALL, KOHD_TRANSACTION, KOHD_SESSION};
  for (uint16_t which : order) {
    uint16_t* f = own_field(c, which);
    if (begun(*f)) kohedu(ctx, *f, kocdrtr, &arg);
    *f = 0;
  }
}

}  // namespace

extern "C" {

void kocecn(kgsmp* ctx, uint8_t con) {
  if (con == KOC_CONNECTIONS_ALL) kgesicu(ctx, ctx->kgefac, KOC_E_ALLCONN, 0);
  (void)koccngt(ctx, con, 1);
}

void koccnfr(kgsmp* ctx, koccn* c) {
  kocca* a = koccagt(ctx);
  end_own(ctx, c);
  a->koccaflg |= KOCCA_WALKING;
  for (kgglk* l = a->koccalru.kgglknxt; l != &a->koccalru;) {
    kocds* d = koc::of_list(l);
    l = l->kgglknxt;
    if (d->kocdscon == c) kocdsfr(ctx, d, 1);
  }
  a->koccaflg &= ~KOCCA_WALKING;
  if (a->koccalcn == c) a->koccalcn = nullptr;
}

void koctcn(kgsmp* ctx, uint8_t con) {
  koccn* c = koccngt(ctx, con, 0);
  if (c == nullptr) return;
  kocca* a = koccagt(ctx);
  koccnfr(ctx, c);
  // Nothing reaches the connection's descriptors once it is gone, and
  // each of them points at it: they go with it, pinned in other durations
  // or not.
  for (kgglk* l = c->koccndur.kgglknxt; l != &c->koccndur;) {
    kocdr* r = of_record(l);
    l = l->kgglknxt;
    while (koc::linked(&r->kocdrdsc)) kocdsfr(ctx, koc::of_list(r->kocdrdsc.kgglknxt), 1);
    koc::unlink(&r->kocdrlnk);
    kohfrm(ctx, r, "koc kocdr", nullptr, nullptr);
  }
  // Those on no list (an operation had them in hand) are still hashed.
  const uint32_t buckets = a->koccaht != nullptr ? kochtbk(a->koccaht) : 0;
  for (uint32_t i = 0; i < buckets; i++) {
    kgglk* head = kochtbp(a->koccaht, i);
    for (kgglk* l = head->kgglknxt; l != head;) {
      kocds* d = koc::of_bucket(l);
      l = l->kgglknxt;
      if (d->kocdscon == c) kocdsfr(ctx, d, 1);
    }
  }
  while (koc::linked(&c->koccntxs)) {
    koctx* tx = of_transaction(c->koccntxs.kgglknxt);
    koc::unlink(&tx->koctxlnk);
    kohfrm(ctx, tx, "koc koctx", nullptr, nullptr);
  }
  koc::unlink(&c->koccnlst);
  kohfrm(ctx, c, "koc koccn", nullptr, nullptr);
}

uint16_t koccnod(kgsmp* ctx, koccn* c, uint16_t dur) {
  uint16_t* f = own_field(c, dur);
  if (f == nullptr) return dur;
  if (!begun(*f)) *f = kohbgu(ctx, dur, 0);
  return *f;
}

kocdr* kocdrgt(kgsmp*, koccn* c, uint16_t key) {
  for (kgglk* l = c->koccndur.kgglknxt; l != &c->koccndur; l = l->kgglknxt) {
    if (of_record(l)->kocdrkey == key) return of_record(l);
  }
  return nullptr;
}

kocdr* kocdral(kgsmp* ctx, koccn* c, uint16_t dur, int32_t map, uint8_t flags, int32_t begin) {
  const uint16_t d = map != 0 ? koccnod(ctx, c, dur) : dur;
  auto* r = static_cast<kocdr*>(kohalc(ctx, sizeof(kocdr), KOHD_SESSION, 1, "koc kocdr", nullptr, nullptr));
  kgglkini(&r->kocdrdsc);
  koc::link_tail(&c->koccndur, &r->kocdrlnk);
  r->kocdrkey = begin != 0 ? kohbgu(ctx, d, flags) : 0;
  return r;
}

kocdr* kocdrmk(kgsmp* ctx, koccn* c, uint16_t dur) {
  if (own_field(c, dur) != nullptr) (void)koccnod(ctx, c, dur);
  kocdr* r = kocdrgt(ctx, c, dur);
  if (r == nullptr) {
    r = kocdral(ctx, c, dur, 0, 0, 0);
    r->kocdrkey = dur;
  }
  return r;
}

void kocdrtr(void* arg, uint16_t dur, int32_t ended) {
  const kocdra* ra = static_cast<const kocdra*>(arg);
  kgsmp* ctx = ra->kocdractx;
  koccn* c = ra->kocdracon;
  uint16_t key = dur;
  static const uint16_t predefined[] = {KOHD_SESSION, KOHD_TRANSACTION, KOHD_CALL};
  for (uint16_t p : predefined) {
    if (begun(*own_field(c, p)) && *own_field(c, p) == dur) key = p;
  }
  // An ended own duration is forgotten even when nothing was pinned in
  // it: the next need begins a new one.
  if (ended != 0 && key != dur) *own_field(c, key) = 0;
  kocdr* r = kocdrgt(ctx, c, key);
  if (r == nullptr) return;
  for (kgglk* l = r->kocdrdsc.kgglknxt; l != &r->kocdrdsc;) {
    kocds* d = koc::of_list(l);
    l = l->kgglknxt;
    if (d->kocdsobj == nullptr || ((d->kocdsflg & KOCDS_SUR) != 0 && d->kocdsald == key)) {
      kocdsfr(ctx, d, 1);
    } else if (ended != 0) {
      kocdsup(ctx, d, 1);
    }
  }
  if (ended == 0) return;
  koc::unlink(&r->kocdrlnk);
  kohfrm(ctx, r, "koc kocdr", nullptr, nullptr);
}

void kocedd(kgsmp* ctx, uint8_t con, uint16_t dur) {
  koccn* c = koccngt(ctx, con, 0);
  if (c == nullptr) kgesec1(ctx, ctx->kgefac, KOC_E_NOCONNECTION, KGENUM(con));
  uint16_t d = dur;
  if (uint16_t* f = own_field(c, dur)) d = *f;
  if (d < KOHD_SESSION) return;
  kocdra arg = {ctx, c};
  kohedu(ctx, d, kocdrtr, &arg);
}

void koctxin(kgsmp* ctx, kocds* d, uint32_t bits) {
  koccn* c = d->kocdscon;
  if (c == nullptr) kgesicu(ctx, ctx->kgefac, KOC_E_SOCSUR, 1, KGENUM(d->kocdsflg));
  auto* tx = static_cast<koctx*>(c->koccnctx);
  if (tx == nullptr) tx = static_cast<koctx*>(c->koccnttx);
  if (tx == nullptr) {
    tx = new_transaction(ctx, c, 0, KOCTX_TOPLEVEL);
    c->koccnttx = tx;
  }
  c->koccnctx = tx;
  kocsc* sc = kocscal(ctx, d, nullptr, nullptr);
  const bool marks = (bits & KOCDS_DIRTY) != 0 || (bits & (KOCDS_LCK | KOCDS_INTXN)) == 0;
  if (marks) {
    if (sc->kocsctxs != nullptr && sc->kocsctxs != tx) kgesicu(ctx, ctx->kgefac, KOC_E_OTHERTXN, 0);
    if ((d->kocdsflg & (KOCDS_SOC | KOCDS_SUR)) != 0) kgesicu(ctx, ctx->kgefac, KOC_E_SOCSUR, 1, KGENUM(d->kocdsflg));
    kgglk* list = &tx->koctxsec;
    if ((d->kocdsflg & KOCDS_TRN) == 0) {
      list = &tx->koctxmrk;
      if (sc->kocsctxs == nullptr) {
        sc->kocsctxs = tx;
        tx->koctxcnt++;
      }
    }
    if (koc::linked(&sc->kocscdrt)) koc::unlink(&sc->kocscdrt);
    koc::link_tail(list, &sc->kocscdrt);
  } else if (!koc::linked(&sc->kocscdrt)) {
    koc::link_tail(&tx->koctxsec, &sc->kocscdrt);
  }
  d->kocdsflg |= bits;
}

}  // extern "C"

// Durations begun and ended for callers, the cache-level free, and the
// transactions of a connection with their begin and end.
namespace {

// The own durations of a connection in the order they are ended or freed.
constexpr uint16_t kOwnOrder[] = {KOHD_CALL, KOHD_TRANSACTION, KOHD_SESSION};

koctx* newest_transaction(koccn* c) {
  return koc::linked(&c->koccntxs) ? of_transaction(c->koccntxs.kgglkprv) : nullptr;
}

// Forgets a transaction's marks (a rollback) or flushes them (a commit),
// then forgets the locks and loaded marks of its second list.
void settle_transaction(kgsmp* ctx, koccn* c, koctx* tx, int32_t commit) {
  constexpr uint32_t kForgotten = KOCDS_DIRTY | KOCDS_LCK | KOCDS_INTXN | KOCDS_FLUSHSEL;
  if (commit == 0) {
    while (koc::linked(&tx->koctxmrk)) {
      kocsc* sc = koc::of_registration(tx->koctxmrk.kgglknxt);
      sc->kocscdsc->kocdsflg &= ~kForgotten;
      sc->kocsctxs = nullptr;
      koc::unlink(&sc->kocscdrt);
    }
    tx->koctxcnt = 0;
  } else if (koc::linked(&tx->koctxmrk)) {
    kocugp(ctx)->kocugst.kocstfls++;
    koc::flush_transaction(ctx, c, tx, nullptr);
  }
  while (koc::linked(&tx->koctxsec)) {
    kocsc* sc = koc::of_registration(tx->koctxsec.kgglknxt);
    sc->kocscdsc->kocdsflg &= ~(KOCDS_LCK | KOCDS_INTXN);
    sc->kocsctxs = nullptr;
    koc::unlink(&sc->kocscdrt);
  }
}

int32_t end_transaction(kgsmp* ctx, koccn* c, koctx* tx, int32_t commit) {
  const bool top = (tx->koctxflg & KOCTX_TOPLEVEL) != 0;
  if (top) {
    for (kgglk* l = c->koccntxs.kgglkprv; l != &c->koccntxs;) {
      koctx* other = of_transaction(l);
      l = l->kgglkprv;
      if (other == tx) continue;
      if ((other->koctxflg & KOCTX_TOPLEVEL) != 0) kgesicu(ctx, ctx->kgefac, KOC_E_TOPLEVEL, 0);
      (void)end_transaction(ctx, c, other, commit);
      // The walk goes on from the newest transaction still there.
      l = c->koccntxs.kgglkprv;
    }
  }
  settle_transaction(ctx, c, tx, commit);
  const bool current = c->koccnctx == tx;
  if (top) {
    if (begun(c->koccnttd)) {
      kocdra arg = {ctx, c};
      kohedu(ctx, c->koccnttd, kocdrtr, &arg);
    }
    c->koccnttd = 0;
    tx->koctxid = 0;
  } else {
    koc::unlink(&tx->koctxlnk);
    kohfrm(ctx, tx, "koc koctx", nullptr, nullptr);
  }
  if (current) c->koccnctx = newest_transaction(c);
  return top ? 1 : 0;
}

}  // namespace

extern "C" {

uint16_t kocbgd(kgsmp* ctx, uint8_t con, uint16_t parent, uint8_t flags) {
  koccn* c = koccngt(ctx, con, 1);
  if (c == nullptr) kgesec1(ctx, ctx->kgefac, KOC_E_NOCONNECTION, KGENUM(con));
  return kohbgu(ctx, koccnod(ctx, c, parent), flags);
}

void kocfrd(kgsmp* ctx, uint8_t con) {
  if (koc::anchor_if_any(ctx) == nullptr) return;
  koc::each_connection(ctx, con, [&](koccn* c) {
    kocdra arg = {ctx, c};
    for (uint16_t which : kOwnOrder) {
      const uint16_t d = *own_field(c, which);
      if (begun(d)) kohfrd(ctx, d, 1, kocdrtr, &arg);
    }
  });
}

void kocedc(kgsmp* ctx, uint8_t con) {
  if (koc::anchor_if_any(ctx) == nullptr) return;
  if (con != KOC_CONNECTIONS_ALL && koccngt(ctx, con, 0) == nullptr) return;
  koc::each_connection(ctx, con, [&](koccn* c) {
    if (begun(c->koccntcd)) {
      kocdra arg = {ctx, c};
      kohedu(ctx, c->koccntcd, kocdrtr, &arg);
    }
    c->koccntcd = 0;
  });
}

void kocbeg(kgsmp* ctx, uint8_t con, uint32_t id, int32_t toplevel) {
  auto begin = [&](koccn* c) {
    auto* top = static_cast<koctx*>(c->koccnttx);
    if (toplevel != 0 && top != nullptr) {
      top->koctxid = id;
      return;
    }
    koctx* tx = new_transaction(ctx, c, id, toplevel != 0 ? KOCTX_TOPLEVEL : 0);
    c->koccnctx = tx;
    if (toplevel != 0) c->koccnttx = tx;
  };
  if (con != KOC_CONNECTIONS_ALL) {
    begin(koccngt(ctx, con, 1));
    return;
  }
  koc::each_connection(ctx, con, begin);
}

int32_t koctxed(kgsmp* ctx, koccn* c, uint32_t id, int32_t commit) {
  for (kgglk* l = c->koccntxs.kgglkprv; l != &c->koccntxs; l = l->kgglkprv) {
    koctx* tx = of_transaction(l);
    if (tx->koctxid == id) return end_transaction(ctx, c, tx, commit);
  }
  return 0;
}

int32_t kocend(kgsmp* ctx, uint8_t con, uint32_t id, int32_t commit) {
  if (koc::anchor_if_any(ctx) == nullptr) return 0;
  if (con != KOC_CONNECTIONS_ALL) {
    koccn* c = koccngt(ctx, con, 0);
    return c != nullptr ? koctxed(ctx, c, id, commit) : 0;
  }
  int32_t result = 0;
  koc::each_connection(ctx, con, [&](koccn* c) { result |= koctxed(ctx, c, id, commit); });
  return result;
}

int32_t koccdr(kgsmp* ctx, uint8_t con, uint32_t id) {
  if (koc::anchor_if_any(ctx) == nullptr) return 0;
  koccn* c = koccngt(ctx, con, 0);
  if (c == nullptr) return 0;
  for (kgglk* l = c->koccntxs.kgglkprv; l != &c->koccntxs; l = l->kgglkprv) {
    const koctx* tx = of_transaction(l);
    if (tx->koctxid == id) return (tx->koctxflg & KOCTX_TOPLEVEL) != 0 ? 1 : 0;
  }
  return 0;
}

void koctmu(kgsmp* ctx) {
  kocca* a = koc::anchor_if_any(ctx);
  if (a == nullptr) return;
  // Checked before the cache starts ending: a caller told of marked
  // objects can still unmark or flush them with the cache intact.
  for (kgglk* l = a->koccacns.kgglknxt; l != &a->koccacns; l = l->kgglknxt) {
    koccn* c = koc::of_connection(l);
    for (kgglk* t = c->koccntxs.kgglknxt; t != &c->koccntxs; t = t->kgglknxt) {
      if (of_transaction(t)->koctxcnt != 0) kgesec0(ctx, ctx->kgefac, KOC_E_MARKEDLEFT);
    }
  }
  a->koccaflg |= KOCCA_TERMINATING;
  while (koc::linked(&a->koccacns)) koctcn(ctx, koc::of_connection(a->koccacns.kgglknxt)->koccncon);
  kghds* heap = ctx->kgsmup->kgsmug;
  while (kochd* h = a->koccafhf) {
    a->koccafhf = h->kochdnxt;
    kghfrf(ctx, heap, h, "koc kochd");
  }
  a->koccafhl = nullptr;
  a->koccafhc = 0;
  while (kochd* h = a->koccarth) {
    a->koccarth = h->kochdnxt;
    kghfrf(ctx, heap, h, "koc kochd");
  }
}

}  // extern "C"
