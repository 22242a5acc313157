// Starting the library cache for the whole system (kglsgi) and for each
// process (kglpgi), shutting down an empty cache (kglshu), the cache flags
// and session-state records, and the table of namespaces.
#include "kernel/libcache/frame_heaps.h"
#include "kernel/libcache/libcache.h"

namespace {

const char kCom[] = "library cache";

// Pool flags: cleared freeable chunks; handles are cleared recreatable
// chunks of the handle callback's type.
constexpr uint32_t kPoolFlags = KGH_CLEAR | KGH_FREEABLE;
constexpr uint32_t kglhdl = KGSMV_KGLHDD;
constexpr uint32_t kHandleFlags = KGH_CLEAR | KGH_RECR | kglhdl;
static_assert(kPoolFlags == 0x1002000u && kHandleFlags == 16789516u);
// Object heap descriptors are pooled heaps: option 1 keeps the first word,
// option 2 frees them as heaps.
constexpr uint32_t kDescriptorOptions = KGHXF_SAVEFIRST | KGHXF_HEAPS;
static_assert(kDescriptorOptions == 3);
// Pools the cache registers per child latch, and the load-lock pool.
constexpr uint32_t kPoolsPerLatch = 7;

// Item sizes of the pools, from the records: the named-handle classes hold
// 60, 256 and 512 bytes of name text; an object heap descriptor has one
// bucket.
constexpr size_t kSmallHandle = KGLHD_NAMED(KGLHD_STEXT);
constexpr size_t kMediumHandle = KGLHD_NAMED(KGLHD_MTEXT);
constexpr size_t kLargeHandle = KGLHD_NAMED(KGLHD_LTEXT);
constexpr size_t kObjectHeap = KGHDS_SIZE(1);
static_assert(kSmallHandle - sizeof(kglhd) - KGLNA_HDR >= KGLHD_STEXT);
static_assert(kMediumHandle - sizeof(kglhd) - KGLNA_HDR >= KGLHD_MTEXT);
static_assert(kLargeHandle - sizeof(kglhd) - KGLNA_HDR >= KGLHD_LTEXT);
static_assert(kSmallHandle < kMediumHandle && kMediumHandle < kLargeHandle);

template <typename T>
T* perm(kgsmp* ctx, size_t count) {
  return static_cast<T*>(kghalp(ctx, kgsshp(ctx), sizeof(T) * count, 1, nullptr, kCom));
}

kghxf* pool(kgsmp* ctx, size_t size, uint32_t flags, void* latch, const char* own, uint32_t options = 0) {
  return kghxrg(ctx, kgsshp(ctx), static_cast<uint32_t>(size), flags, latch, kglcom(ctx, own), options);
}

// Every pool a cache of n latches registers, reserved while the pools'
// registry is still to be made (afterwards the host reserved it), with the
// frame-heap pools that may follow.
void reserve_pools(kgsmp* ctx, int32_t n) {
  if (ctx->kgsmsp->kghxsg.kghxsgreg != nullptr) return;
  kghxrsvfl(ctx, static_cast<uint32_t>(n) * (kPoolsPerLatch + 1) + 1);
}

bool empty(const kgglk* head) { return head->kgglknxt == head; }

}  // namespace

extern "C" {

const char kglnsp[KGL_NAMESPACES][15] = {"CRSR", "TABL/PRCD/TYPE", "BODY/TYBD", "TRGR", "INDX", "CLST",
                                         "OBJE", "PIPE", "?",    "?",              "?",         "?",
                                         "?",    "?",    "?",    "?"};

const char* kglnspnm(int32_t ns) { return ns >= 0 && ns < KGL_NAMESPACES ? kglnsp[ns] : "?"; }

const uint8_t kglnet[7] = {0x93, 0x70, 0x0c, 0x1f, 0x18, 0x3c, 0x3c};

void kglsgi(kgsmp* ctx, int32_t nlatches, uint32_t index) {
  if (nlatches <= 0 || nlatches > KGL_MAXLATCHES || index >= KGLHT_SIZES) {
    kgesicu(ctx, ctx->kgefac, KGL_E_STARTUP, 2, KGENUM(static_cast<intptr_t>(nlatches)), KGENUM(index));
  }
  kgsms* sh = ctx->kgsmsp;
  const size_t n = static_cast<size_t>(nlatches);
  kglsg* sg = perm<kglsg>(ctx, 1);
  sh->kglsga = sg;
  sg->kglsgnlt = nlatches;

  sg->kglsglat = kghalp(ctx, kgsshp(ctx), kgslatstr(ctx) * n, 1, nullptr, kCom);
  kgllc* rcs = perm<kgllc>(ctx, KGLLC_PERLATCH * n + 4);
  sg->kglsglcs = rcs;
  sg->kglsgplc = rcs + KGLLC_PERLATCH * n;
  sg->kglsgllc = sg->kglsgplc + KGLLC_PERLATCH;
  const kgsflinfn init = kgsfslot(ctx, KGSF_LATINI)->kgsfvlin;
  if (init != nullptr) {
    for (int32_t i = nlatches - 1; i >= 0; i--) init(ctx, sh->kgllat, kgllatp(ctx, i));
  }

  const int32_t event = static_cast<int32_t>(KGLSF(ctx, kglsfprt));
  if (event != 0 && kgsevlvl(ctx, event) == 10100) sg->kglsgflg |= KGLSG_COMMENTS;

  reserve_pools(ctx, nlatches);
  sg->kglsgofr = pool(ctx, sizeof(kglll), kPoolFlags, sh->kglllt, "KGL load lock");

  sg->kglsgpfr = perm<kghxf*>(ctx, n);
  sg->kglsglfr = perm<kghxf*>(ctx, n);
  sg->kglsgdfr = perm<kghxf*>(ctx, n);
  sg->kglsgsfr = perm<kghxf*>(ctx, n);
  sg->kglsgmfr = perm<kghxf*>(ctx, n);
  sg->kglsgrfr = perm<kghxf*>(ctx, n);
  sg->kglsgafr = perm<kghxf*>(ctx, n);
  sg->kglsgano = perm<kgglk>(ctx, n);
  sg->kglsgfre = perm<kgglk>(ctx, n);
  sg->kglsgnem = perm<int32_t>(ctx, n);
  sg->kglsgprc = perm<kglhd*>(ctx, n);
  sg->kglsgflg |= KGLSG_LOCKIL | KGLSG_PINIL | KGLSG_INVIL;
  for (size_t i = 0; i < n; i++) kgglkini(&sg->kglsgfre[i]);

  for (int32_t i = 0; i < nlatches; i++) {
    void* latch = kgllatp(ctx, i);
    sg->kglsgpfr[i] = pool(ctx, sizeof(kglpn), kPoolFlags, latch, "KGL pins");
    sg->kglsglfr[i] = pool(ctx, sizeof(kgllk), kPoolFlags, latch, "KGL locks");
    sg->kglsgsfr[i] = pool(ctx, kSmallHandle, kHandleFlags, latch, "KGL S handles");
    sg->kglsgmfr[i] = pool(ctx, kMediumHandle, kHandleFlags, latch, "KGL M handles");
    sg->kglsgrfr[i] = pool(ctx, kLargeHandle, kHandleFlags, latch, "KGL L handles");
    sg->kglsgafr[i] = pool(ctx, sizeof(kglhd), kHandleFlags, latch, "KGL A handles");
    sg->kglsgdfr[i] = pool(ctx, kObjectHeap, kPoolFlags, latch, "KGL objects", kDescriptorOptions);
    kgglkini(&sg->kglsgano[i]);
  }
  kglhtal(ctx, index);
}

kglpg* kglpgi(kgsmp* ctx) {
  const kglsg* sg = kglsgp(ctx);
  const int32_t n = sg->kglsgnlt;
  kglpg* pg = static_cast<kglpg*>(kghalp(ctx, ctx->kgsmpg, sizeof(kglpg), 1, nullptr, kCom));
  pg->kglpglat = static_cast<kgllt*>(
      kghalp(ctx, ctx->kgsmpg, sizeof(kgllt) * (static_cast<size_t>(n) + 1), 1, nullptr, kCom));
  for (int32_t i = 0; i < n; i++) pg->kglpglat[i].kglltlat = kgllatp(ctx, i);
  pg->kglpglat[n].kglltlat = ctx->kgsmsp->kgllat;
  pg->kglpgnlt = n;
  pg->kglpgdsp = nullptr;
  ctx->kglpga = pg;
  return pg;
}

void kglsmi(kgsmp* ctx, int a, int b, int c) {
  kglsg* sg = kglsgp(ctx);
  if (a != 0) sg->kglsgflg |= KGLSG_LOCKIL;
  if (b != 0) sg->kglsgflg |= KGLSG_PINIL;
  if (c != 0) sg->kglsgflg |= KGLSG_INVIL;
}

void kglssi(kgsmp*, kglss* ss) { memset(ss, 0, sizeof *ss); }

void kglssr(kgsmp* ctx, kglss* ss) {
  kgllatget(ctx, 0, &ctx->kgsmsp->kglla14);
  memset(ss, 0, sizeof *ss);
  kgllatfre(ctx, 0);
}

void kglshu(kgsmp* ctx) {
  kgluka(ctx);
  for (int i = 0; i < 3; i++) kghfsh(ctx, kgsshp(ctx));
  kglsg* sg = kglsgp(ctx);
  const kglht* ht = sg->kglsghts;
  bool left = false;
  for (uint32_t p = 0; p < KGLHT_PAGES && ht->kglhttab[p] != nullptr && !left; p++) {
    for (uint32_t b = 0; b < KGLHT_PERPAGE && !left; b++) left = !empty(&ht->kglhttab[p][b]);
  }
  for (int32_t i = 0; i < sg->kglsgnlt && !left; i++) left = !empty(&sg->kglsgano[i]);
  if (left) {
    kgldmc(ctx, 4);
    const kgsfdmpfn dump = kgsfslot(ctx, KGSF_DUMP)->kgsfvdmp;
    if (dump != nullptr) dump(ctx, 9999);
    kgesicu(ctx, ctx->kgefac, KGL_E_NOTEMPTY, 0);
  }
  for (int32_t i = 0; i < sg->kglsgnlt; i++) {
    kghxur(ctx, sg->kglsgpfr[i]);
    kghxur(ctx, sg->kglsglfr[i]);
    kghxur(ctx, sg->kglsgdfr[i]);
    kghxur(ctx, sg->kglsgsfr[i]);
    kghxur(ctx, sg->kglsgmfr[i]);
    kghxur(ctx, sg->kglsgrfr[i]);
    kghxur(ctx, sg->kglsgafr[i]);
  }
  kghxur(ctx, sg->kglsgofr);
}

}  // extern "C"
