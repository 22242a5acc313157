// Shared keyed token tables: the shared area with its latches and its
// pool of tables, taking a table from the pool and giving it back, the
// state-object operations of shared tables and the clean-up after a
// process that died holding the pool latch.
//
// Every pool operation holds the pool latch and sets the recovery byte;
// the item it works on sits in the area's item word, which is also the
// pool's cell. A process that dies in the middle leaves both set, and
// kgklcu, run by the host with the pool latch, finishes the release of
// that item. An error inside a pool operation is finished the same way
// before the latch is let go, so an error never leaves the latch held or
// an item half taken.
#include <string.h>

#include "kernel/keytable/keyed_tokens_internal.h"

namespace {

const char* const kAreaName = "KGK sga";
const char* const kLatchesName = "KGK latches";
const char* const kPoolName = "KGK contexts";
// Pool flags: items are cleared, freeable chunks.
constexpr uint32_t kPoolFlags = KGH_CLEAR | KGH_FREEABLE;
static_assert(kPoolFlags == 0x1002000u);

void* latch_at(kgsmp* ctx, const kgksga* sga, uint32_t index) {
  return sga->kgksgalat + kgslatstr(ctx) * index;
}

// Finishes giving back the item in the area's item word: out of its
// owner's list, no longer live, back in the pool (which clears the word).
void release_item(kgsmp* ctx, kgksga* sga) {
  kgkcx* cx = static_cast<kgkcx*>(sga->kgksgaitm);
  cx->kgkcxso.kgssoflg &= static_cast<uint8_t>(~KGSSO_INIT);
  if (cx->kgkcxso.kgssoown != nullptr) kgssrm(ctx, &cx->kgkcxso);
  cx->kgkcxchk = 0;
  kghxfr(ctx, sga->kgksgapl, &sga->kgksgaitm, KGHXF_TAG);
}

// What the pool latch's holder left unfinished: the pool's own operation,
// then the release of the recorded item.
void recover(kgsmp* ctx, kgksga* sga) {
  kghxcu(ctx, nullptr, sga->kgksgaplt);
  if (sga->kgksgarcv == 1 && sga->kgksgaitm != nullptr) release_item(ctx, sga);
  sga->kgksgaitm = nullptr;
  sga->kgksgarcv = 0;
}

// Runs op under the pool latch with the recovery byte set.
template <typename Op>
void under_pool_latch(kgsmp* ctx, kgksga* sga, uintptr_t* loc, Op&& op) {
  kgklget(ctx, sga->kgksgaplt, loc);
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    sga->kgksgarcv = 1;
    op();
    sga->kgksgaitm = nullptr;
    sga->kgksgarcv = 0;
    kgefrpop(ctx, &fr);
    kgklfre(ctx, sga->kgksgaplt);
    return;
  }
  kgeba ba;
  kgebapsh(ctx, &ba);
  recover(ctx, sga);
  kgebapop(ctx, &ba);
  kgklfre(ctx, sga->kgksgaplt);
  kgerse(ctx);
}

// The type operations, called with the object alone: the context is the
// one of the state-object walk that calls them.
int delete_op(kgsso* obj, void*) { return kgkidel(kgsscx(), reinterpret_cast<kgkcx*>(obj)); }
void dump_op(kgsso* obj, int32_t depth) { kgkidmp(kgsscx(), reinterpret_cast<kgkcx*>(obj), depth); }

}  // namespace

// The state-object header opens the table, so the object is the table.
static_assert(offsetof(kgkcx, kgkcxso) == 0, "a shared table is its state object");

extern "C" const kgssx kgkiop = {delete_op, dump_op, nullptr};

void kgklget(kgsmp* ctx, void* latch, uintptr_t* loc) {
  const kgsflgtfn get = kgsfslot(ctx, KGSF_LATGET)->kgsfvlgt;
  if (get != nullptr) get(ctx, latch, 1, nullptr, loc);
}

void kgklfre(kgsmp* ctx, void* latch) {
  const kgsflfrfn fre = kgsfslot(ctx, KGSF_LATFRE)->kgsfvlfr;
  if (fre != nullptr) fre(ctx, latch);
}

kgkcx* kgkpltake(kgsmp* ctx, kgksga* sga, kgsso* parent) {
  kgsms* sh = ctx->kgsmsp;
  kgkcx* got = nullptr;
  under_pool_latch(ctx, sga, &sh->kgkla1, [&] {
    kghxal(ctx, sga->kgksgapl, &sga->kgksgaitm, KGHXF_TAG);
    kgkcx* cx = static_cast<kgkcx*>(sga->kgksgaitm);
    memset(cx, 0, sizeof *cx);
    kgssad(ctx, static_cast<uint8_t>(sh->kgki), &cx->kgkcxso, parent);
    if (parent != nullptr) cx->kgkcxso.kgssoflg |= KGSSO_INIT;
    // Tables take the table latches in turn; with none, the pool latch.
    const uint32_t n = sga->kgksganlt;
    cx->kgkcxlat = latch_at(ctx, sga, n > 0 ? sga->kgksgarr % n : n);
    sga->kgksgarr++;
    got = cx;
  });
  return got;
}

void kgkplgive(kgsmp* ctx, kgksga* sga, kgkcx* cx, uintptr_t* loc) {
  under_pool_latch(ctx, sga, loc, [&] {
    sga->kgksgaitm = cx;
    release_item(ctx, sga);
  });
}

extern "C" void kgksgi(kgsmp* ctx, uint32_t nlatches) {
  kgsms* sh = ctx->kgsmsp;
  kghds* heap = kgsshp(ctx);
  kgksga* sga = static_cast<kgksga*>(kghalp(ctx, heap, sizeof(kgksga), 1, nullptr, kAreaName));
  sga->kgksganlt = nlatches;
  const size_t count = static_cast<size_t>(nlatches) + 1;
  sga->kgksgalat = static_cast<char*>(kghalp(ctx, heap, kgslatstr(ctx) * count, 1, nullptr, kLatchesName));
  const kgsflinfn init = kgsfslot(ctx, KGSF_LATINI)->kgsfvlin;
  if (init != nullptr) {
    for (uint32_t i = 0; i < count; i++) init(ctx, sh->kgklat, latch_at(ctx, sga, i));
  }
  sga->kgksgaplt = latch_at(ctx, sga, nlatches);
  sga->kgksgapl = kghxrg(ctx, heap, sizeof(kgkcx), kPoolFlags, sga->kgksgaplt, kPoolName, 0);
  sh->kgksg = sga;
}

extern "C" void kgkshu(kgsmp* ctx) {
  kgksga* sga = kgksgap(ctx);
  if (sga != nullptr) kghxur(ctx, sga->kgksgapl);
}

extern "C" int kgkidel(kgsmp* ctx, kgkcx* cx) {
  cx->kgkcxchk = 0;
  kghfrh(ctx, &cx->kgkcxhp);
  kgkplgive(ctx, kgksgap(ctx), cx, &ctx->kgsmsp->kgkla3);
  return 1;
}

extern "C" void kgkidmp(kgsmp* ctx, kgkcx* cx, int32_t level) {
  kgssdc(ctx, &cx->kgkcxso, level);
  kgsfslot(ctx, KGSF_WRF)->kgsfvwrf(ctx, "KGK INSTANCE: buckets=%d, slots=%d\n", static_cast<int>(cx->kgkcxnbk),
                                    static_cast<int>(cx->kgkcxnsl));
}

extern "C" void kgklcu(kgsmp* ctx, void*, void* latch) {
  kgksga* sga = kgksgap(ctx);
  if (sga == nullptr || latch != sga->kgksgaplt) return;
  recover(ctx, sga);
}
