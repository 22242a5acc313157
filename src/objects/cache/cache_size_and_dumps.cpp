// The cache's share of the object heap's size management: the reclaim
// callback that frees unpinned objects from the old end of the LRU list
// once an allocation takes the usage past the maximum; the statistics
// refresh; and the diagnostic dumps of the cache, its connections and
// single descriptors through the trace output of the generic context.
#include <string.h>

#include "objects/cache/cache_internal.h"
#include "objects/datamgr/data_manager.h"
#include "objects/datamgr/local_format.h"
#include "objects/instances/object_instances.h"
#include "objects/pickler/context/pickler_assert.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/walk/instance_walks.h"
#include "objects/types/type_accessors.h"

namespace {

kgsfwrffn output(const kgsmp* ctx) { return kgsfslot(ctx, KGSF_WRF)->kgsfvwrf; }

int width(uint32_t indent) { return static_cast<int>(indent); }

unsigned long address(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

struct FlagName {
  uint32_t bit;
  const char* name;
};
constexpr FlagName kFlagNames[] = {
    {KOCDS_SOC, "SOC/"}, {KOCDS_TRN, "TRN/"}, {KOCDS_SUR, "SUR/"}, {KOCDS_LCK, "LCK/"}, {KOCDS_EXS, "EXS/"},
    {KOCDS_NEX, "NEX/"}, {KOCDS_NEW, "NEW/"}, {KOCDS_UPD, "UPD/"}, {KOCDS_DEL, "DEL/"}, {KOCDS_INV, "INV/"},
};
static_assert(sizeof kFlagNames / sizeof kFlagNames[0] == 10, "the flags line names ten bits");

const char* flag_name(uint32_t flags, uint32_t i) { return (flags & kFlagNames[i].bit) != 0 ? kFlagNames[i].name : ""; }

uint32_t word_at(const uint8_t* p) {
  uint32_t w = 0;
  memcpy(&w, p, sizeof w);
  return w;
}

// Runs a dump with the anchor's walking flag set (no reclaim meanwhile),
// clearing it on every way out.
template <typename F>
void walking(kgsmp* ctx, kocca* a, F fn) {
  const bool was = (a->koccaflg & KOCCA_WALKING) != 0;
  a->koccaflg |= KOCCA_WALKING;
  const int32_t err = kgeframed(ctx, fn);
  if (!was) a->koccaflg &= ~KOCCA_WALKING;
  if (err != 0) kgerse(ctx);
}

}  // namespace

namespace {

void dump_value(void* arg, void* value) { kocpcdm(arg, value); }

// The type descriptor of a type known by REF: the cached one when the
// cache has it loaded (a failed look-up is no reason to stop a dump),
// else pinned for the dump; *pinned names what the caller must unpin.
const void* type_object(kgsmp* ctx, kocds* d, const korfp* tref, void** pinned) {
  koccn* c = d->kocdscon;
  korfc r = {};
  r.korfccon = c != nullptr ? c->koccncon : 0;
  r.korfcrfp = const_cast<korfp*>(tref);
  kocds* t = nullptr;
  if (kgeframed(ctx, [&] { t = kocdsgt(ctx, &r, nullptr, 0, 0, 1, 1, KOC_COPY_ORDINARY); }) != 0) kgeres(ctx);
  if (t != nullptr && t->kocdsobj != nullptr) return t->kocdsobj;
  // Pinned in the connection's dump duration when a connection dump runs,
  // so that it ends with that dump whatever happens here.
  const uint16_t pd = c != nullptr && c->koccndum != 0 ? c->koccndum : KOHD_NULL;
  *pinned = kocpin(ctx, &r, KOC_PIN_ANY, 0, KOHD_SESSION, pd, KOC_LOCK_NONE, 0);
  return *pinned;
}

// Hex dumps of the instance's variable-length values, each through
// kocpcdm, found by the pickler's value walk over the instance's type.
// False when the instance names no type.
bool dump_values(kgsmp* ctx, kocds* d, uint32_t indent) {
  const korfp* tref = nullptr;
  const koptds* tds = nullptr;
  const koptds* ntds = nullptr;
  const int32_t how = kohgty(ctx, d->kocdsobj, &tref, &tds, &ntds);
  if (how == KOHGTY_NONE) return false;
  void* pinned = nullptr;
  uint8_t st = 0;
  kocpca arg = {ctx, indent};
  kgsmp* before = koputilsetpg(ctx);
  const int32_t err = kgeframed(ctx, [&] {
    if (how == KOHGTY_BYREF) tds = kotgttds(ctx, type_object(ctx, d, tref, &pinned));
    st = kopeptv(kopugp(ctx)->ctx_kopug, tds, kodpgof(ctx), nullptr, d->kocdsobj, &arg, dump_value);
  });
  koputilsetpg(before);
  if (pinned != nullptr) kocunp(ctx, pinned, 0);
  if (err != 0) kgerse(ctx);
  // A type the walk cannot reach would leave values out of the dump
  // without a word.
  if (st != 0) kgesin(ctx, ctx->kgefac, "kocdsdm1", 1, KGENUM(st));
  return true;
}

}  // namespace

extern "C" {

void kocinu(kgsmp* ctx) { kohrcl(ctx, kochpfr); }

void kochpfr(kgsmp* ctx) {
  kocca* a = koc::anchor_if_any(ctx);
  if (a == nullptr || (a->koccaflg & KOCCA_WALKING) != 0) return;
  uint32_t optimal = 0, usage = 0;
  kohgus(ctx, &optimal, nullptr, &usage);
  for (kgglk* l = a->koccalru.kgglknxt; l != &a->koccalru && optimal < usage;) {
    kocds* d = koc::of_list(l);
    l = l->kgglknxt;
    // A busy descriptor is in the hands of the operation whose allocation
    // called this.
    if ((d->kocdsflg & KOCDS_BUSY) != 0) continue;
    kocdsfr(ctx, d, 0);
    kohgus(ctx, nullptr, nullptr, &usage);
  }
}

void kocstu(kgsmp* ctx) {
  kocca* a = koc::anchor_if_any(ctx);
  if (a == nullptr) return;
  kocst* st = &kocugp(ctx)->kocugst;
  st->kocstcnt = a->koccaht != nullptr ? a->koccaht->kochtcnt : 0;
  kohgus(ctx, nullptr, nullptr, &st->kocstsiz);
}

void kocstupnd(kgsmp* ctx) {
  kocca* a = koc::anchor_if_any(ctx);
  if (a == nullptr) return;
  uint32_t pinned = 0;
  for (kgglk* l = a->koccacns.kgglknxt; l != &a->koccacns; l = l->kgglknxt) pinned += koc::of_connection(l)->koccnpin;
  kocugp(ctx)->kocugst.kocstpnd = pinned;
}

void kocobdm(kgsmp* ctx, const void* memory, size_t len, uint32_t indent) {
  const kgsfwrffn out = output(ctx);
  const auto* m = static_cast<const uint8_t*>(memory);
  const int n = width(indent);
  out(ctx, "%*s%08lx-%08lx (%lu):", n, "", address(m), address(m + len) - 1, static_cast<unsigned long>(len));
  const size_t words = len / 4;
  size_t w = 0;
  for (; w + 8 <= words; w += 8) {
    const uint8_t* g = m + w * 4;
    out(ctx, "\n%*s%08lx %08lx %08lx %08lx %08lx %08lx %08lx %08lx", n, "", static_cast<unsigned long>(word_at(g)),
        static_cast<unsigned long>(word_at(g + 4)), static_cast<unsigned long>(word_at(g + 8)),
        static_cast<unsigned long>(word_at(g + 12)), static_cast<unsigned long>(word_at(g + 16)),
        static_cast<unsigned long>(word_at(g + 20)), static_cast<unsigned long>(word_at(g + 24)),
        static_cast<unsigned long>(word_at(g + 28)));
  }
  const bool partial = w < words;
  if (partial) {
    out(ctx, "\n%*s", n, "");
    for (; w < words; w++) out(ctx, "%08lx ", static_cast<unsigned long>(word_at(m + w * 4)));
  }
  const size_t rest = len % 4;
  if (rest != 0 && !partial) out(ctx, "\n%*s", n, "");
  for (size_t i = 0; i < rest; i++) out(ctx, "%02x", static_cast<unsigned>(m[words * 4 + i]));
  out(ctx, "\n");
}

void kocpcdm(void* arg, const void* value) {
  const auto* p = static_cast<const kocpca*>(arg);
  kocobdm(p->kocpcactx, value, kohlnm(p->kocpcactx, value, nullptr, nullptr), p->kocpcaind);
}

void kocdsdm(kgsmp* ctx, kocds* d, uint32_t level, uint32_t indent) {
  const kgsfwrffn out = output(ctx);
  const int n = width(indent + 2);
  const uint32_t f = d->kocdsflg;
  out(ctx, "%*sOBJECT HANDLE/DESCRIPTOR: hdl=%lx inc=%lu con=%d\n", n, "", address(d->kocdshdl),
      static_cast<unsigned long>(d->kocdshdl != nullptr ? d->kocdshdl->kochdinc : 0),
      d->kocdscon != nullptr ? static_cast<int>(d->kocdscon->koccncon) : 0);
  out(ctx, "%*srfp=", n, "");
  if (d->kocdsrfp != nullptr) korfpwrf(ctx, d->kocdsrfp, 0);
  out(ctx, "\n");
  out(ctx, "%*sflg=%s%s%s%s%s%s%s%s%s%s[%04x]\n", n, "", flag_name(f, 0), flag_name(f, 1), flag_name(f, 2),
      flag_name(f, 3), flag_name(f, 4), flag_name(f, 5), flag_name(f, 6), flag_name(f, 7), flag_name(f, 8),
      flag_name(f, 9), static_cast<unsigned>(f));
  out(ctx, "%*spin=%u pnd=%u ald=%u\n", n, "", static_cast<unsigned>(d->kocdspin), static_cast<unsigned>(d->kocdspnd),
      static_cast<unsigned>(d->kocdsald));
  if (d->kocdsobj != nullptr) {
    out(ctx, "%*sobj=%lx\n", n, "", address(d->kocdsobj));
    if ((f & (KOCDS_SOC | KOCDS_SUR)) == 0 && level >= KOC_DUMP_INSTANCE) {
      kocobdm(ctx, d->kocdsobj, kohlnm(ctx, d->kocdsobj, nullptr, nullptr), indent + 2);
    }
    // An instance without a type ends its dump here, without the closing
    // line.
    if ((f & (KOCDS_SOC | KOCDS_SUR)) == 0 && level >= KOC_DUMP_VALUES && !dump_values(ctx, d, indent + 2)) return;
  }
  out(ctx, "%*s-------------------------------------------\n", n, "");
}

void kocdmp(kgsmp* ctx, void* instance, uint32_t level, uint32_t indent) {
  if (instance == nullptr) koc::bad_argument(ctx, 2);
  kocdsdm(ctx, kocdsci(ctx, instance), level, indent * 2);
}

void koccndm(kgsmp* ctx, koccn* c, uint32_t level, uint32_t indent) {
  if (c == nullptr) kgesec1(ctx, ctx->kgefac, KOC_E_NOCONNECTION, KGENUM(KOC_CONNECTIONS_ALL));
  kocca* a = koccagt(ctx);
  const kgsfwrffn out = output(ctx);
  walking(ctx, a, [&] {
    // Types pinned for the dump live in a duration of its own.
    c->koccndum = kohbgu(ctx, koccnod(ctx, c, KOHD_SESSION), 0);
    out(ctx, "%*sCONNECTION OBJECT: con=%d\n", width(indent + 2), "", static_cast<int>(c->koccncon));
    for (kgglk* r = c->koccndur.kgglknxt; r != &c->koccndur; r = r->kgglknxt) {
      kocdr* rec = koc::of_record(r);
      out(ctx, "%*sDURATION OBJECT: dur=%d\n", width(indent + 4), "", static_cast<int>(rec->kocdrkey));
      for (kgglk* l = rec->kocdrdsc.kgglknxt; l != &rec->kocdrdsc; l = l->kgglknxt) {
        kocdsdm(ctx, koc::of_list(l), level, indent + 4);
      }
    }
    kocdra arg = {ctx, c};
    const uint16_t dump = c->koccndum;
    c->koccndum = 0;
    kohedu(ctx, dump, kocdrtr, &arg);
  });
}

void kocdmu(kgsmp* ctx, uint8_t con, uint32_t level, uint32_t indent) {
  const kgsfwrffn out = output(ctx);
  const uint32_t i = indent * 2;
  out(ctx, "\n%*sSESSION OBJECT CACHE:\n", width(i), "");
  kocca* a = koc::anchor_if_any(ctx);
  if (a == nullptr) return;
  walking(ctx, a, [&] {
    out(ctx, "%*sLRU LIST:\n", width(i + 2), "");
    for (kgglk* l = a->koccalru.kgglknxt; l != &a->koccalru; l = l->kgglknxt) kocdsdm(ctx, koc::of_list(l), level, i + 2);
    koc::each_connection(ctx, con, [&](koccn* c) { koccndm(ctx, c, level, i); });
  });
}

}  // extern "C"
