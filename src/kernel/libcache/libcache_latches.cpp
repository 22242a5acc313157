// The latch protocol of the library cache, the owners that lock and pin
// calls name, the client record in the service vector, and the small
// helpers every part of the cache uses (recovery records, comments, mode
// compatibility).
//
// A process notes each latch it holds in its latch table. A child latch
// is taken only when neither it nor the whole-cache latch is marked, so
// under the whole-cache latch child latches are neither taken nor marked.
// The host's latch operations are called only when the service vector has
// them; without them only the marks change.
#include "kernel/libcache/libcache.h"

namespace {

const char kWholeText[] = "library cache";

kgllt* entry(kgsmp* ctx, int32_t i) { return &kglpgp(ctx)->kglpglat[i]; }
kgllt* whole(kgsmp* ctx) {
  kglpg* pg = kglpgp(ctx);
  return &pg->kglpglat[pg->kglpgnlt];
}

// Latch get through slot 9: the latch number rides in the word the heap
// manager uses for its address argument.
void host_get(kgsmp* ctx, void* latch, int32_t i, uintptr_t* loc) {
  const kgsflgtfn get = kgsfslot(ctx, KGSF_LATGET)->kgsfvlgt;
  if (get != nullptr) get(ctx, latch, 1, reinterpret_cast<void*>(static_cast<uintptr_t>(i)), loc);
}

void host_free(kgsmp* ctx, void* latch) {
  const kgsflfrfn fre = kgsfslot(ctx, KGSF_LATFRE)->kgsfvlfr;
  if (fre != nullptr) fre(ctx, latch);
}

}  // namespace

// The client record occupies exactly slots 46 to 177 of the vector.
static_assert(sizeof(kglsf) == KGLSF_SLOTS * sizeof(kgsfve), "the client record is 132 slots");
static_assert(KGSF_KGLSF + KGLSF_SLOTS == 178 && 178 <= KGSFV_SLOTS);
static_assert(offsetof(kglsf, kglsfchk) == 96 * sizeof(void*));
static_assert(offsetof(kglsf, kglsflil) == 107 * sizeof(void*));
static_assert(offsetof(kglsf, kglsfdlk) == 115 * sizeof(void*));
static_assert(offsetof(kglsf, kglsfoss) == 127 * sizeof(void*));

extern "C" {

const char kglmod[6] = "0NSXF";
const uint8_t kglcmx[4] = {0x0f, 0x0f, 0x07, 0x03};

int kglmcv(int32_t held, int32_t req) {
  if (held < 0 || held > 3 || req < 0 || req > 3) return 0;
  return (kglcmx[held] & ~kglcmx[req]) == 0;
}

void kglsfput(kgsfv* vec, const kglsf* sf) { memcpy(&vec->kgsfvslt[KGSF_KGLSF], sf, sizeof *sf); }

kgsso* kglown(kgsmp* ctx, int32_t kind) {
  // The words after the process word: user, session, call, transaction.
  auto owner = [ctx](int word) -> kgsso* {
    void* cell = ctx->kgsupg[word];
    return cell != nullptr ? *static_cast<kgsso**>(cell) : nullptr;
  };
  switch (kind) {
    case KGLOWN_SESSION:
      return owner(2);
    case KGLOWN_TRANSACTION: {
      kgsso* t = owner(4);
      return t != nullptr ? t : owner(3);
    }
    case KGLOWN_CALL:
      return owner(3);
    case KGLOWN_USER:
      return owner(1);
    default:
      return nullptr;
  }
}

void* kgllatp(kgsmp* ctx, int32_t i) {
  return static_cast<char*>(kglsgp(ctx)->kglsglat) + kgslatstr(ctx) * static_cast<size_t>(i);
}

void kgllcset(kgsmp* ctx, kgllc* rc, int8_t op) {
  rc->kgllcpt1 = rc->kgllcpt2 = rc->kgllcpt3 = rc->kgllcpt4 = nullptr;
  rc->kgllcub4 = 0;
  rc->kgllcopr = op;
  // The fault point stops the change right after its record is written,
  // as a process that dies there would, so that tests can repair it.
  kglpg* pg = kglpgp(ctx);
  if (pg != nullptr && pg->kglpgfij > 0 && --pg->kglpgfij == 0) kgesinw(ctx, "kgllcset", 0);
}

const char* kglcom(kgsmp* ctx, const char* own) {
  const kglsg* sg = kglsgp(ctx);
  return sg != nullptr && (sg->kglsgflg & KGLSG_COMMENTS) != 0 ? own : kWholeText;
}

int kgllatheld(kgsmp* ctx, int32_t i) { return entry(ctx, i)->kgllthld != 0 || whole(ctx)->kgllthld != 0; }

void kgllatget(kgsmp* ctx, int32_t i, uintptr_t* loc) {
  kgllt* e = entry(ctx, i);
  if (e->kgllthld != 0 || whole(ctx)->kgllthld != 0) return;
  host_get(ctx, e->kglltlat, i, loc);
  e->kgllthld = 1;
}

void kgllatfre(kgsmp* ctx, int32_t i) {
  kgllt* e = entry(ctx, i);
  if (e->kgllthld == 0) return;
  host_free(ctx, e->kglltlat);
  e->kgllthld = 0;
}

void kgllatget2(kgsmp* ctx, int32_t a, int32_t b, uintptr_t* loc) {
  kgllatget(ctx, a, loc);
  if (a == b) return;
  kgllt* e = entry(ctx, b);
  if (e->kgllthld != 0 || whole(ctx)->kgllthld != 0) return;
  const kgsfl2gfn get2 = kgsfslot(ctx, KGSF_LAT2GET)->kgsfvl2g;
  if (get2 != nullptr) get2(ctx, entry(ctx, a)->kglltlat, e->kglltlat, kWholeText, 0, loc);
  e->kgllthld = 1;
}

void kglwlget(kgsmp* ctx, uintptr_t* loc) {
  kgllt* w = whole(ctx);
  if (w->kgllthld != 0) return;
  const kgsfwlgfn get = kgsfslot(ctx, KGSF_WLATGET)->kgsfvwlg;
  if (get != nullptr) get(ctx, w->kglltlat, kWholeText, 0, loc);
  w->kgllthld = 1;
}

void kglwlfre(kgsmp* ctx) {
  kgllt* w = whole(ctx);
  if (w->kgllthld == 0) return;
  const kgsfwlffn fre = kgsfslot(ctx, KGSF_WLATFRE)->kgsfvwlf;
  if (fre != nullptr) fre(ctx, w->kglltlat, kWholeText);
  w->kgllthld = 0;
}

void kglldlget(kgsmp* ctx, uintptr_t* loc) { host_get(ctx, ctx->kgsmsp->kglllt, 0, loc); }

void kglldlfre(kgsmp* ctx) { host_free(ctx, ctx->kgsmsp->kglllt); }

void kgllatchk(kgsmp* ctx, int32_t i, const char* op, const void* record) {
  if (kgsfslot(ctx, KGSF_LATGET)->kgsfvlgt == nullptr || kgllatheld(ctx, i)) return;
  kgesicu(ctx, ctx->kgefac, KGL_E_NOLATCH, 3, KGENUM(i), KGETXT(op, strlen(op)), KGENUM(record));
}

void kglftl(kgsmp* ctx, int32_t i, int32_t j) {
  if (i != j) kgllatfre(ctx, i);
  kgllatfre(ctx, j);
}

void kglfal(kgsmp* ctx) {
  const int32_t n = kglpgp(ctx)->kglpgnlt;
  for (int32_t i = 0; i < n; i++) kgllatfre(ctx, i);
}

}  // extern "C"
