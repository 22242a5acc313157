// The library cache's hash table: named handles in buckets of pages of
// 256, built in one of ten sizes and doubled while the cache fills. The
// child latch of a hash value depends only on the value modulo the base
// size, so growth moves handles between buckets of the same latch.
#include "kernel/hash/generic_hash.h"
#include "kernel/libcache/libcache.h"

namespace {

// Hash pages: permanent chunks with the operation tag of the journal.
constexpr uint32_t kPageFlags = 0x10000u | KGH_PERM;
static_assert(kPageFlags == 0x11000u);

// 256 buckets a page, 1024 pages at most: 1025 page words cover
// 131071 x 128 buckets with room for the end.
static_assert(KGLHT_PAGESIZE == KGLHT_PERPAGE * sizeof(kgglk));
static_assert(static_cast<uint64_t>(131071) * 2 <= static_cast<uint64_t>(KGLHT_MAXPAGES) * KGLHT_PERPAGE);

void empty_page(kgglk* page) {
  for (uint32_t b = 0; b < KGLHT_PERPAGE; b++) kgglkini(&page[b]);
}

// Allocates the page at word p of the table into that word.
void new_page(kgsmp* ctx, kglht* ht, uint32_t p, void* latch) {
  int32_t got = 0;
  kghalo(ctx, kgsshp(ctx), KGLHT_PAGESIZE, KGH_MINISSIZE, &got, reinterpret_cast<void**>(&ht->kglhttab[p]),
         kPageFlags, latch, kglcom(ctx, "KGL hash table"));
  empty_page(ht->kglhttab[p]);
}

}  // namespace

extern "C" {

const uint32_t kglhts[KGLHT_SIZES + 1] = {251,  509,   1021,  2039,  4093,  8191,
                                          16381, 32749, 65521, 131071, 0xffffffffu};

uint32_t kglhths(const kglnm* nm, int32_t ns) {
  uint32_t h = kgghash(nm->kglnmobj, nm->kglnmobl, 0);
  h = kgghash(nm->kglnmown, nm->kglnmowl, h);
  h = kgghash(nm->kglnmdlk, nm->kglnmdll, h);
  h = kgghash(nm->kglnmo1n, nm->kglnmo1l, h);
  return h + static_cast<uint32_t>(ns);
}

uint32_t kglhtbkt(const kglht* ht, uint32_t v) {
  uint32_t b = v % ht->kglhtsiz;
  if (ht->kglhtfac != 1) b += ht->kglhtsiz * (v % ht->kglhtfac);
  return b;
}

kgglk* kglhtbp(const kglht* ht, uint32_t b) { return &ht->kglhttab[b / KGLHT_PERPAGE][b % KGLHT_PERPAGE]; }

int32_t kglhtlat(const kglsg* sg, uint32_t v) {
  return static_cast<int32_t>((v % sg->kglsghts->kglhtsiz) % static_cast<uint32_t>(sg->kglsgnlt));
}

void kglhtal(kgsmp* ctx, uint32_t index) {
  kglsg* sg = kglsgp(ctx);
  kglht* ht = static_cast<kglht*>(kghalp(ctx, kgsshp(ctx), sizeof(kglht), 1, nullptr, "library cache"));
  ht->kglhtsiz = kglhts[index];
  ht->kglhtfac = 1;
  ht->kglhtcnt = 0;
  const uint32_t pages = 1u << index;
  for (uint32_t p = 0; p < pages; p++) new_page(ctx, ht, p, nullptr);
  sg->kglsghts = ht;
}

void kglhtgr(kgsmp* ctx) {
  kglsg* sg = kglsgp(ctx);
  kgllatchk(ctx, sg->kglsgnlt, "kglhtgr", sg->kglsghts);
  kglht* ht = sg->kglsghts;
  const uint64_t f = ht->kglhtfac;
  const uint64_t s = ht->kglhtsiz;
  const uint64_t n = (2 * s * f) / KGLHT_PERPAGE + 1;
  if (s * f > 0x7ffffffe || 2 * f > 255 || n > KGLHT_MAXPAGES) {
    sg->kglsgflg |= KGLSG_NOGROW;
    return;
  }
  kgllc* rc = &sg->kglsgplc[0];
  kgllcset(ctx, rc, KGLLC_HTGROW);
  rc->kgllcub4 = static_cast<uint32_t>(f);
  ht->kglhtfac = static_cast<uint8_t>(2 * f);
  for (uint64_t p = n / 2; p < n; p++) {
    if (ht->kglhttab[p] != nullptr) continue;
    rc->kgllcpt3 = &ht->kglhttab[p];
    new_page(ctx, ht, static_cast<uint32_t>(p), ctx->kgsmsp->kgllat);
    rc->kgllcpt3 = nullptr;
  }
  kglhtrh(ctx);
  kglhtvf(ctx);
  rc->kgllcopr = 0;
}

void kglhtrh(kgsmp* ctx) {
  kglsg* sg = kglsgp(ctx);
  kglht* ht = sg->kglsghts;
  kgllc* rc = &sg->kglsgplc[0];
  const uint64_t last = static_cast<uint64_t>(rc->kgllcub4) * ht->kglhtsiz / KGLHT_PERPAGE;
  for (uint64_t p = 0; p <= last; p++) {
    kgglk* page = ht->kglhttab[p];
    if (page == nullptr) break;
    for (uint32_t b = 0; b < KGLHT_PERPAGE; b++) {
      kgglk* head = &page[b];
      rc->kgllcpt2 = head;
      for (kgglk* l = head->kgglknxt; l != head;) {
        kgglk* next = l->kgglknxt;
        kglhd* hd = kglhdof(l);
        kgglk* to = kglhtbp(ht, kglhtbkt(ht, hd->kglhdnam->kglnahsh));
        if (to != head) {
          rc->kgllcpt1 = hd;
          kgllstrm(l);
          kgllstfr(to, l);
        }
        l = next;
      }
      rc->kgllcpt1 = nullptr;
    }
  }
}

void kglhtvf(kgsmp* ctx) {
  kglht* ht = kglsgp(ctx)->kglsghts;
  uint32_t count = 0;
  for (uint32_t p = 0; p < KGLHT_PAGES && ht->kglhttab[p] != nullptr; p++) {
    for (uint32_t b = 0; b < KGLHT_PERPAGE; b++) {
      kgglk* head = &ht->kglhttab[p][b];
      count += static_cast<uint32_t>(kgllstcnt(head));
    }
  }
  if (ht->kglhtcnt != count) ht->kglhtcnt = count;
}

}  // extern "C"
