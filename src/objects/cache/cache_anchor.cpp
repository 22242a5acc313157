// The cache's records in the generic context, the anchor made on first
// use, its defaults, event callbacks and pending type code.
#include <string.h>

#include "objects/cache/cache_internal.h"

namespace {

// Allocates the cache's records in the generic context and manages the anchor, which holds the
// settings, callbacks and list heads. Almost everything passes through koccagt, so whichever
// setter, getter or connection call runs first creates the anchor. The kocug record must already
// exist by then, because the anchor is stored in it.
bool valid_duration(uint16_t d) {
  return d == 0 || d == KOHD_DEFAULT || d == KOHD_SESSION || d == KOHD_TRANSACTION || d == KOHD_CALL;
}

}  // namespace

extern "C" {

const char kocname[] = "object cache";

const uint8_t koctyoid[KOIDF_SIZE] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

void kocsgi(kgsmp* ctx) {
  ctx->kgsmsp->kocsga = kghalp(ctx, ctx->kgsmsp->kgsmsg, sizeof(kocsg), 1, nullptr, "kocsg");
}

void kocpgi(kgsmp* ctx) { ctx->kocpga = kghalp(ctx, ctx->kgsmpg, sizeof(kocpg), 1, nullptr, "kocpg"); }

void kocugi(kgsmp* ctx) {
  ctx->kgsmup->kocuga = kghalp(ctx, ctx->kgsmup->kgsmug, sizeof(kocug), 1, nullptr, "kocug");
}

kocca* koccagt(kgsmp* ctx) {
  kocug* ug = kocugp(ctx);
  // The next line reads through ug, so this relies on kgesin not returning.
  if (ug == nullptr) kgesin(ctx, ctx->kgefac, "koccagt1", 0);
  if (ug->kocugcac != nullptr) return ug->kocugcac;
  auto* a = static_cast<kocca*>(kghalf(ctx, ctx->kgsmup->kgsmug, sizeof(kocca), 1, nullptr, "kocca"));
  korfpini(a->koccatyp, 0, koctyoid, 0, 0, nullptr, 0);
  a->koccadpo = KOC_PIN_ANY;
  a->koccadad = KOHD_SESSION;
  a->koccadpd = KOHD_TRANSACTION;
  kgglkini(&a->koccalru);
  kgglkini(&a->koccacns);
  kgglkini(&a->koccalcx);
  // Stored last, so an error raised during the setup above leaves no half-made anchor for later
  // calls to find.
  ug->kocugcac = a;
  return a;
}

// Zero leaves a setting as it is, while the default code restores koccagt's starting value. With
// alloc 0 and pin KOHD_DEFAULT, the allocation duration stays and the pin duration becomes
// KOHD_TRANSACTION.
void kocsdp(kgsmp* ctx, uint32_t pinopt, uint16_t alloc, uint16_t pin) {
  if (!valid_duration(alloc)) koc::bad_argument(ctx, 4);
  if (!valid_duration(pin)) koc::bad_argument(ctx, 5);
  kocca* a = koccagt(ctx);
  if (pinopt != 0) a->koccadpo = pinopt == KOC_PIN_DEFAULT ? KOC_PIN_ANY : pinopt;
  if (alloc == 0 && pin == 0) return;
  const uint16_t ad = alloc == 0 ? a->koccadad : alloc == KOHD_DEFAULT ? KOHD_SESSION : alloc;
  const uint16_t pd = pin == 0 ? a->koccadpd : pin == KOHD_DEFAULT ? KOHD_TRANSACTION : pin;
  // Checked after zeros and defaults are resolved, so a single new duration is also tested against
  // the stored other one. A rejected pair changes neither duration.
  if (kohcdr(ctx, ad, pd) > 1) kgesec2(ctx, ctx->kgefac, KOC_E_PINDURATION, KGENUM(pd), KGENUM(ad));
  a->koccadad = ad;
  a->koccadpd = pd;
}

void kocgdp(kgsmp* ctx, uint32_t* pinopt, uint16_t* alloc, uint16_t* pin) {
  const kocca* a = koccagt(ctx);
  if (pinopt != nullptr) *pinopt = a->koccadpo;
  if (alloc != nullptr) *alloc = a->koccadad;
  if (pin != nullptr) *pin = a->koccadpd;
}

void kocscb(kgsmp* ctx, uint32_t event, void* cbctx, kocevfn callback) {
  // The event number indexes koccaevt directly, so it must be below KOC_EVENTS.
  if (event == 0 || event >= KOC_EVENTS) koc::bad_argument(ctx, event);
  kocev* e = &koccagt(ctx)->koccaevt[event];
  e->kocevctx = cbctx;
  e->kocevcbk = callback;
}

void kocstc(kgsmp* ctx, uint16_t tc) { koccagt(ctx)->koccaptc = tc; }

// Reading clears the pending code: a second call returns 0 unless kocstc has set another.
uint16_t kocgtc(kgsmp* ctx) {
  kocca* a = koccagt(ctx);
  const uint16_t tc = a->koccaptc;
  a->koccaptc = 0;
  return tc;
}

void kocssn(const void*, const uint8_t*) {}

koccn* koccnal(kgsmp* ctx, uint8_t con) {
  kocca* a = koccagt(ctx);
  auto* c = static_cast<koccn*>(kohalc(ctx, sizeof(koccn), KOHD_SESSION, 1, "koc koccn", nullptr, nullptr));
  c->koccncon = con;
  c->koccncac = a;
  kgglkini(&c->koccntxs);
  kgglkini(&c->koccndur);
  koc::link_head(&a->koccacns, &c->koccnlst);
  return c;
}

koccn* koccngt(kgsmp* ctx, uint8_t con, int32_t create) {
  kocca* a = koccagt(ctx);
  for (kgglk* l = a->koccacns.kgglknxt; l != &a->koccacns; l = l->kgglknxt) {
    koccn* c = koc::of_connection(l);
    if (c->koccncon == con) return c;
  }
  // KOC_CONNECTIONS_ALL stands for all connections, so no record is made under that number and the
  // result can be null even with create set.
  return create != 0 && con != KOC_CONNECTIONS_ALL ? koccnal(ctx, con) : nullptr;
}

}  // extern "C"
