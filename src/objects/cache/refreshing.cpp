// Refreshing cached objects from the server: the objects an iterator
// names, those loaded in the transaction, those a flush-refresh just
// wrote, one descriptor, or a whole connection (its unpinned clean objects
// invalidated, its pinned clean ones loaded again). All are loaded in one
// call into their own instances; an object that no longer comes back is
// marked as not existing.
#include <string.h>

#include "objects/cache/cache_internal.h"
#include "objects/datamgr/data_manager.h"

namespace {

// Kept from a refresh: SOC, TRN, SUR, the marks, 0x400, snapshot and
// image copies.
constexpr uint32_t kNotRefreshed = 0x2DC7;
// What a vanished object keeps of its flags.
constexpr uint32_t kKeptWhenGone = 0x14408;
constexpr uint32_t kLoadedMask = 0x12C02;
constexpr uint32_t kFlushedMask = 0x22C02;
constexpr uint32_t kGrowth = 10;

// The load requests of a refresh, grown ten at a time in the call
// duration.
struct Batch {
  kocls* arr;
  uint32_t n;
  uint32_t cap;
};

void grow(kgsmp* ctx, Batch* b) {
  const uint32_t cap = b->cap + kGrowth;
  auto* arr = static_cast<kocls*>(kohalc(ctx, cap * sizeof(kocls), KOHD_CALL, 1, "koc kocls", nullptr, nullptr));
  if (b->n != 0) memcpy(arr, b->arr, b->n * sizeof(kocls));
  if (b->arr != nullptr) kohfrm(ctx, b->arr, "koc kocls", nullptr, nullptr);
  b->arr = arr;
  b->cap = cap;
}

kocds* of_entry(const kocls* s) { return s->koclsobj != nullptr ? s->koclsobj->kochd_dsc : nullptr; }

// Adds a descriptor: a load request that refills its own instance, with
// the descriptor marked refresh-pending and busy.
void add(kgsmp* ctx, Batch* b, koccn* c, kocds* d, uint32_t lock) {
  if (d->kocdsobj == nullptr || d->kocdshdl == nullptr || d->kocdscon != c) return;
  if ((d->kocdsflg & KOCDS_REFRESH) != 0) return;
  if (b->n == b->cap) grow(ctx, b);
  kocls* s = &b->arr[b->n++];
  memset(s, 0, sizeof *s);
  s->koclscon = c->koccncon;
  s->koclsrfs = 1;
  s->koclscur = 1;
  s->koclsprf = d->kocdsrfp;
  s->koclsadr = d->kocdsald;
  s->koclslck = lock;
  s->koclspno = KOC_PIN_LATEST;
  s->koclsobj = d->kocdshdl;
  d->kocdsflg |= KOCDS_REFRESH | KOCDS_BUSY;
}

// Takes the marks of every entry back (refresh-pending too when asked)
// and frees the requests.
void release(kgsmp* ctx, Batch* b, bool pending) {
  for (uint32_t i = 0; i < b->n; i++) {
    if (kocds* d = of_entry(&b->arr[i])) d->kocdsflg &= ~(KOCDS_BUSY | (pending ? KOCDS_REFRESH : 0u));
  }
  if (b->arr != nullptr) kohfrm(ctx, b->arr, "koc kocls", nullptr, nullptr);
  b->arr = nullptr;
  b->n = b->cap = 0;
}

// Invalidates a connection's unpinned clean objects; transient ones go.
void invalidate_unpinned(kgsmp* ctx, kocca* a, koccn* c) {
  a->koccaflg |= KOCCA_WALKING;
  for (kgglk* l = a->koccalru.kgglknxt; l != &a->koccalru;) {
    kocds* d = koc::of_list(l);
    l = l->kgglknxt;
    if (d->kocdscon != c || d->kocdspin != 0 || (d->kocdsflg & (KOCDS_DIRTY | KOCDS_BUSY)) != 0) continue;
    if ((d->kocdsflg & KOCDS_TRN) != 0) {
      kocdsfr(ctx, d, 1);
    } else {
      d->kocdsflg |= KOCDS_INV;
    }
  }
  a->koccaflg &= ~KOCCA_WALKING;
}

// Chooses what to refresh.
void choose(kgsmp* ctx, Batch* b, koccn* c, kocds* one, uint32_t kind, void* itarg, kocitfn it, uint32_t lock) {
  if (it != nullptr) {
    int32_t last = 0;
    while (last == 0) {
      korfc* r = it(itarg, &last);
      if (r == nullptr) break;
      kocds* d = (r->korfcflg & KORFC_TRANSIENT) != 0 ? nullptr : kocdsgt(ctx, r, nullptr, 0, 0, 0, 0, KOC_COPY_ORDINARY);
      if (d != nullptr && (d->kocdsflg & kNotRefreshed) == 0) add(ctx, b, c, d, lock);
    }
    return;
  }
  koctx* tx = koc::current_transaction(c);
  if (kind == KOC_REFRESH_LOADED || kind == KOC_REFRESH_FLUSHED) {
    if (tx == nullptr) return;
    const bool loaded = kind == KOC_REFRESH_LOADED;
    kgglk* head = loaded ? &tx->koctxsec : &tx->koctxmrk;
    for (kgglk* l = head->kgglknxt; l != head; l = l->kgglknxt) {
      kocds* d = koc::of_registration(l)->kocscdsc;
      if (loaded ? (d->kocdsflg & kLoadedMask) != KOCDS_INTXN : (d->kocdsflg & kFlushedMask) != KOCDS_FLUSHSEL) {
        continue;
      }
      // What a flush-refresh wrote is no longer to be written.
      if (!loaded) d->kocdsflg &= ~KOCDS_DIRTY;
      add(ctx, b, c, d, lock);
    }
    return;
  }
  if (one != nullptr) {
    if ((one->kocdsflg & KOCDS_DIRTY) != 0) kgesec0(ctx, ctx->kgefac, KOC_E_REFRESHMARKED);
    if ((one->kocdsflg & kNotRefreshed) == 0) add(ctx, b, c, one, lock);
    return;
  }
  invalidate_unpinned(ctx, koccagt(ctx), c);
  for (kgglk* r = c->koccndur.kgglknxt; r != &c->koccndur; r = r->kgglknxt) {
    kgglk* list = &koc::of_record(r)->kocdrdsc;
    for (kgglk* l = list->kgglknxt; l != list; l = l->kgglknxt) {
      kocds* d = koc::of_list(l);
      if ((d->kocdsflg & kNotRefreshed) == 0) add(ctx, b, c, d, lock);
    }
  }
}

// Files what came back: an image copy would be unpickled into its
// descriptor, which comes with the pickler's glue; an object that did not
// come back is gone.
bool settle(Batch* b) {
  bool image = false;
  for (uint32_t i = 0; i < b->n; i++) {
    kocds* d = of_entry(&b->arr[i]);
    if (d == nullptr) continue;
    if (b->arr[i].koclsimg != nullptr) {
      image = true;
      d->kocdsflg &= ~KOCDS_REFRESH;
    } else if ((d->kocdsflg & KOCDS_REFRESH) != 0) {
      d->kocdsflg = (d->kocdsflg & kKeptWhenGone) | KOCDS_NEX;
    }
    d->kocdsflg &= ~KOCDS_BUSY;
  }
  return image;
}

void fire_all(kgsmp* ctx, const Batch* b, uint32_t event) {
  for (uint32_t i = 0; i < b->n; i++) {
    if (kocds* d = of_entry(&b->arr[i])) koc::fire(ctx, event, d->kocdsobj);
  }
}

}  // namespace

extern "C" {

void kocrfh(kgsmp* ctx, koccn* con, kocds* d, uint32_t kind, void* itarg, kocitfn it, uint32_t lock,
            korfc* failed) {
  kocca* a = koc::anchor_if_any(ctx);
  if (a == nullptr) return;
  koccn* c = con != nullptr ? con : d != nullptr ? d->kocdscon : nullptr;
  if (c == nullptr) return;
  Batch b = {nullptr, 0, 0};
  int32_t err = kgeframed(ctx, [&] { choose(ctx, &b, c, d, kind, itarg, it, lock); });
  if (err != 0) {
    release(ctx, &b, true);
    kgerse(ctx);
  }
  if (b.n == 0) {
    release(ctx, &b, true);
    return;
  }
  koclc lc = {};
  lc.koclcarr = b.arr;
  lc.koclccnt = b.n;
  err = kgeframed(ctx, [&] {
    fire_all(ctx, &b, KOC_EVENT_BEFORE_REFRESH);
    a->koccaflg |= KOCCA_REFRESHING;
    koc::link_tail(&a->koccalcx, &lc.koclclnk);
    kodclod(ctx, c->koccncon, b.arr, static_cast<uint16_t>(b.n));
  });
  if (koc::linked(&lc.koclclnk)) koc::unlink(&lc.koclclnk);
  if (err != 0) {
    a->koccaflg &= ~KOCCA_REFRESHING;
    if (err == KOD_E_SERVER) {
      const char* text = nullptr;
      uint32_t len = 0, pos = 0;
      kodoepn(ctx, c->koccncon, &text, &len, &pos);
      if (pos >= 1 && pos <= b.n) koc::give_failed(ctx, of_entry(&b.arr[pos - 1]), failed);
    }
    release(ctx, &b, true);
    kgerse(ctx);
  }
  const bool image = settle(&b);
  a->koccaflg &= ~KOCCA_REFRESHING;
  err = kgeframed(ctx, [&] { fire_all(ctx, &b, KOC_EVENT_AFTER_REFRESH); });
  release(ctx, &b, false);
  if (err != 0) kgerse(ctx);
  if (image) kgesec0(ctx, ctx->kgefac, KOD_E_PICKLE);
}

void kocrfu(kgsmp* ctx, uint8_t con, uint32_t kind, void* itarg, kocitfn it, korfc* failed) {
  if (koc::anchor_if_any(ctx) == nullptr) return;
  kocugp(ctx)->kocugst.kocstrfs++;
  koc::each_connection(ctx, con, [&](koccn* c) { kocrfh(ctx, c, nullptr, kind, itarg, it, KOC_LOCK_NONE, failed); });
}

}  // extern "C"
