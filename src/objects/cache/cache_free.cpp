// Freeing descriptors and recycling their handles, the filtered free of
// the whole table, the flush registration record, the search of a load
// context, and the descriptor and type REF of a cached instance.
#include <string.h>

#include "objects/cache/cache_internal.h"
#include "objects/instances/object_instances.h"

namespace {

const uint8_t kEmptyRef[KORFP_NULL_SIZE] = {0, 2, 0, 0};

}  // namespace

namespace koc {

// Fills a REF record with a REF: shared, or copied into the record's
// buffer (or a new one of the REF's size when it has none).
void give_ref(kgsmp* ctx, korfc* out, const korfp* ref, int32_t copy) {
  if (copy == 0) {
    out->korfcrfp = const_cast<korfp*>(ref);
    return;
  }
  const uint32_t n = korfplen(ref);
  if (out->korfcrfp == nullptr) {
    out->korfcrfp = static_cast<korfp*>(kohalc(ctx, n, KOHD_SESSION, 1, "koc korfp", nullptr, nullptr));
  }
  memmove(out->korfcrfp, ref, n);
}

}  // namespace koc

extern "C" {

kocds* kocdsof(const void* instance) {
  if (instance == nullptr) return nullptr;
  const uint16_t tag = kohmtof(instance)->kohmttyp;
  if ((tag & KOHMT_KINDMASK) != KOHMT_KOBJECT) return nullptr;
  void* sta = kohohof(instance)->kohohsta;
  if (sta == nullptr || *static_cast<void**>(sta) == nullptr) return nullptr;
  kocds* d = reinterpret_cast<kocds*>(static_cast<char*>(sta) - offsetof(kocds, kocdsobj));
  return d->kocdsmag == KOCDS_MAGIC ? d : nullptr;
}

kocds* kocdsci(kgsmp* ctx, const void* instance) {
  kocds* d = kocdsof(instance);
  if (d == nullptr) kgesec0(ctx, ctx->kgefac, KOC_E_NOTCACHED);
  return d;
}

void kochdfr(kgsmp* ctx, kochd* hd, kocca* lists, kghds* heap, int32_t free_now) {
  hd->kochd_dsc = nullptr;
  if (free_now != 0) {
    kghfrf(ctx, heap, hd, "koc kochd");
    return;
  }
  // An incarnation is never seen twice: a handle at its last one retires.
  const bool last = hd->kochdinc == 0xFFFFFFFEu;
  hd->kochdinc++;
  hd->kochdnxt = nullptr;
  if (last) {
    hd->kochdnxt = lists->koccarth;
    lists->koccarth = hd;
    return;
  }
  if (lists->koccafhl != nullptr) {
    lists->koccafhl->kochdnxt = hd;
  } else {
    lists->koccafhf = hd;
  }
  lists->koccafhl = hd;
  lists->koccafhc++;
}

void kocdsfr(kgsmp* ctx, kocds* d, int32_t force) {
  const uint32_t f = d->kocdsflg;
  if (force == 0) {
    if (d->kocdspin != 0) return;
    if ((f & KOCDS_DIRTY) != 0 && (f & KOCDS_TRN) == 0) return;
  }
  if ((f & KOCDS_SOC) != 0) return;
  // A surrogate's instance belongs to its host; the services that release
  // surrogates are empty slots here, so none is ever made.
  if ((f & KOCDS_SUR) != 0) d->kocdsobj = nullptr;
  if (d->kocdspin != 0 && (f & (KOCDS_TRN | KOCDS_SUR)) == 0 && d->kocdscon != nullptr &&
      d->kocdscon->koccnpin > 0) {
    d->kocdscon->koccnpin--;
  }
  if (d->kocdsobj != nullptr) kohfri(ctx, d->kocdsobj, 0, "object instance", nullptr, nullptr);
  d->kocdsobj = nullptr;
  if (force == 0 && (f & (KOCDS_LCK | KOCDS_KEEP)) != 0) return;
  kocca* a = koccagt(ctx);
  if (koc::linked(&d->kocdsbkt)) {
    koc::unlink(&d->kocdsbkt);
    if (a->koccaht != nullptr && a->koccaht->kochtcnt > 0) a->koccaht->kochtcnt--;
  }
  if (koc::linked(&d->kocdslst)) koc::unlink(&d->kocdslst);
  if (d->kocdsscx != nullptr) {
    // A marked descriptor freed by force no longer counts among its
    // transaction's marked objects, which the cache's end checks.
    auto* tx = static_cast<koctx*>(d->kocdsscx->kocsctxs);
    if (tx != nullptr && tx->koctxcnt > 0) tx->koctxcnt--;
    if (koc::linked(&d->kocdsscx->kocscdrt)) koc::unlink(&d->kocdsscx->kocscdrt);
    kohfrm(ctx, d->kocdsscx, "koc kocsc", nullptr, nullptr);
    d->kocdsscx = nullptr;
  }
  if (d->kocdshdl != nullptr) {
    kochdfr(ctx, d->kocdshdl, a, ctx->kgsmup->kgsmug, (a->koccaflg & KOCCA_TERMINATING) != 0 ? 1 : 0);
  }
  d->kocdsmag = 0;
  kohfrm(ctx, d, "koc kocds", nullptr, nullptr);
}

void kocgtr(kgsmp* ctx, const void* instance, korfc* out, int32_t copy) {
  if (instance == nullptr || out == nullptr) koc::bad_argument(ctx, 2);
  out->korfchdl = nullptr;
  out->korfcinc = 0;
  out->korfcflg = 0;
  if ((kohmtof(instance)->kohmttyp & KOHMT_KINDMASK) == KOHMT_KOBJECT) {
    const kohty* ty = &kohohof(instance)->kohohtyp;
    if ((ty->kohtyflg & KOHTY_BYREF) != 0) {
      out->korfccon = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(ty->kohty_nul));
      koc::give_ref(ctx, out, static_cast<const korfp*>(ty->kohty_ref), copy);
      return;
    }
  }
  // A type descriptor is its own type: its descriptor names it.
  const kocds* d = kocdsof(instance);
  if (d != nullptr && d->kocdsrfp != nullptr) {
    out->korfccon = d->kocdscon != nullptr ? d->kocdscon->koccncon : 0;
    koc::give_ref(ctx, out, d->kocdsrfp, copy);
    return;
  }
  out->korfccon = 0;
  if (out->korfcrfp != nullptr && copy != 0) memcpy(out->korfcrfp, kEmptyRef, sizeof kEmptyRef);
  else out->korfcrfp = nullptr;
}

void kochtfc(kgsmp* ctx, kocds* d, uint32_t filter) {
  if ((d->kocdsflg & (KOCDS_TRN | KOCDS_NEX)) == 0 && d->kocdsobj != nullptr) {
    korfc type = {};
    kocgtr(ctx, d->kocdsobj, &type, 0);
    const korfp* own = d->kocdsrfp;
    const korfp* tref = type.korfcrfp;
    bool keep = true;
    if ((filter & KOCHT_KEEPTYPES) != 0) keep = keep && tref != nullptr && korfpequ(tref, koccagt(ctx)->koccatyp) != 0;
    if ((filter & KOCHT_KEEPSELF) != 0) keep = keep && tref != nullptr && korfpequ(own, tref) != 0;
    if ((filter & KOCHT_KEEPOTHERS) != 0) keep = keep && (tref == nullptr || korfpequ(own, tref) == 0);
    if (keep) return;
  }
  kocdsfr(ctx, d, 1);
}

void kochtfr(kgsmp* ctx, kocht* table) {
  static const uint32_t passes[] = {KOCHT_KEEPTYPES, KOCHT_KEEPSELF, KOCHT_KEEPOTHERS};
  for (uint32_t filter : passes) {
    const uint32_t n = kochtbk(table);
    for (uint32_t i = 0; i < n; i++) {
      kgglk* head = kochtbp(table, i);
      for (kgglk* l = head->kgglknxt; l != head;) {
        kgglk* next = l->kgglknxt;
        kochtfc(ctx, koc::of_bucket(l), filter);
        l = next;
      }
    }
  }
  table->kochtcnt = 0;
}

kocsc* kocscal(kgsmp* ctx, kocds* d, kohalcfn alloc, void* actx) {
  if (d->kocdsscx != nullptr) return d->kocdsscx;
  auto* sc = static_cast<kocsc*>(kohalc(ctx, sizeof(kocsc), KOHD_SESSION, 1, "koc kocsc", alloc, actx));
  sc->kocscdsc = d;
  kgglkini(&sc->kocscdrt);
  d->kocdsscx = sc;
  return sc;
}

kocls* kocllgc(koclc* lctx, const korfp* ref) {
  for (uint32_t i = 0; i < lctx->koclccnt; i++) {
    if (korfpequ(lctx->koclcarr[i].koclsprf, ref) != 0) return &lctx->koclcarr[i];
  }
  return nullptr;
}

}  // extern "C"
