// Per-process set-up of the heap manager and creation of heaps in caller
// memory, directly or as copies of a template.
#include <string.h>

#include <algorithm>

#include "kernel/heap/heap_internal.h"

// Must run before kghini in a process, since kghini reads the check level set here.
extern "C" void kghinp(kgsmp* ctx, uint32_t pagesize, uintptr_t word1, uintptr_t word2) {
  kghpg* pg = &ctx->kghpga;
  pg->kghpghla = 0;
  pg->kghpgerr = 0;
  pg->kghpgcom = nullptr;
  pg->kghpgpsz = pagesize;
  pg->kghpghon = nullptr;
  pg->kghpghol = 0;
  pg->kghpghhv = 0;
  pg->kghpgu1 = word1;
  pg->kghpgu2 = word2;
  pg->kghpghch = 0;
  // The level starts at zero, so checks stay off unless the slot holds an event number; that
  // event's level then becomes the bit mask kghlevel returns.
  const int32_t event = static_cast<int32_t>(kgsfslot(ctx, KGSF_HCHKEVT)->kgsfvnum);
  if (event != 0) pg->kghpghch = static_cast<uint32_t>(kgsevlvl(ctx, event));
}

namespace {

// The header bytes a bucket class adds to a bucket size; 0 for none.
size_t class_record(uint32_t cls) {
  switch (cls) {
    case KGH_PERM:
      return sizeof(kghpm);
    case KGH_MARK:
      return sizeof(kghfm);
    case KGH_FREEABLE:
      return sizeof(kghfc);
    case KGH_RECR:
      return sizeof(kghrc);
    default:
      return 0;
  }
}

// The standard extent size of a heap asked for extsize.
int32_t standard_extent(size_t extsize) {
  // Requests of 0 to 511 bytes count as 512, larger ones are capped at KGH_MAXCHUNKG, and the
  // extent overhead is added before rounding.
  const size_t base = extsize > KGH_EXT_SMALL ? std::min(extsize, KGH_MAXCHUNKG) : KGH_EXT_DEFAULT;
  return static_cast<int32_t>(kghround(base + KGH_EXT_OVER));
}

// Reads the bucket count from the descriptor, so kghdsfrn must be set first.
void empty_lists(kghds* h) {
  kghbk* bk = kghbkts(h);
  for (int b = 0; b < h->kghdsfrn; b++) kghlkinit(&bk[b].kghbkfre);
}

}  // namespace

// The buckets lie directly behind the descriptor, so the caller's memory must hold both, with room
// for nbuckets entries.
extern "C" void kghini(kgsmp* ctx, kghds* h, size_t extsize, kghds* parent, int16_t alt,
                       int16_t het, int16_t stt, int nbuckets, const size_t* sizes,
                       const uint32_t* classes, uint32_t options, const char* name) {
  memset(h, 0, sizeof *h);
  h->kghdsalt = alt;
  h->kghdshet = het;
  h->kghdsstt = stt;
  h->kghdsest = KGSMV_NONE;
  h->kghdsprt = parent;
  if ((options & KGHINI_PAGEEXT) != 0) h->kghdsflg |= KGHDS_PAGEEXT;
  h->kghdsesz = standard_extent(extsize);
  if (nbuckets <= 0 || nbuckets > KGHDS_MAXBUCKETS) kgherror(ctx, h, KGHE_BUCKETS, h);
  const size_t guard = kghguardx(ctx, h);

  kghbk* bk = kghbkts(h);
  int n = 0;
  // A lone bucket of size 0 takes chunks of every size; sizes and classes are not read.
  if (nbuckets == 1) {
    bk[0].kghbksiz = 0;
    n = 1;
  } else {
    bool unsorted = false;
    size_t prev = 0;
    for (int i = 0; i < nbuckets; i++) {
      const size_t rec = class_record(classes[i]);
      if (rec == 0) kgherror(ctx, h, KGHE_BUCKETCLASS, h);
      // Capping before the header is added keeps a huge size from wrapping in the rounding.
      const size_t v = kghround(std::min(sizes[i], KGH_MAXCHUNKG)) + rec;
      if (n > 0 && v == prev) continue;
      if (n > 0 && v < prev) unsorted = true;
      bk[n++].kghbksiz = static_cast<int32_t>(v + guard);
      prev = v;
    }
    // The loop drops only adjacent repeats. Sums of 320, 320, 200, 320 leave 320, 200, 320 here;
    // sorting and a second pass make that 200, 320. Bucket lookup by size relies on this ascending
    // order.
    if (unsorted) {
      std::sort(bk, bk + n, [](const kghbk& a, const kghbk& b) { return a.kghbksiz < b.kghbksiz; });
      int kept = 1;
      for (int i = 1; i < n; i++) {
        if (bk[i].kghbksiz != bk[kept - 1].kghbksiz) bk[kept++].kghbksiz = bk[i].kghbksiz;
      }
      n = kept;
      for (int i = 1; i < n; i++) {
        if (bk[i].kghbksiz <= bk[i - 1].kghbksiz) kgherror(ctx, h, KGHE_UNSORTED, h);
      }
    }
  }
  const size_t namelen = name != nullptr ? strnlen(name, KGHDS_NAMEMAX) : 0;
  memcpy(h->kghdscom, name != nullptr ? name : "", namelen);
  h->kghdscom[namelen] = '\0';
  h->kghdsfrn = static_cast<uint8_t>(n);
  // List heads point to themselves, so this follows the sort, which moves buckets.
  empty_lists(h);
  // Without a latch callback the shared option is dropped and the heap stays private.
  h->kghdsrec = (options & KGHINI_SHARED) != 0 && kgsfslot(ctx, KGSF_LATGET)->kgsfvlgt != nullptr
                    ? KGHDS_SHARED
                    : 0;
  h->kghdsflg |= KGHDS_INIT;
  if ((kghlevel(ctx) & KGHCHK_HEAP) != 0) kghhchk(ctx, h);
}

extern "C" void kghinf(kgsmp* ctx, kghds* h, const kghds* templ, kghds* parent) {
  // Copies the descriptor with its buckets, so h needs room for as many as the template has.
  memcpy(static_cast<void*>(h), templ, KGHDS_SIZE(templ->kghdsfrn));
  h->kghdsprt = parent;
  // The copy owns nothing of the template's memory.
  h->kghdsfst = nullptr;
  h->kghdsprm = nullptr;
  h->kghdsmrk = nullptr;
  h->kghdslru = nullptr;
  h->kghdsnex = nullptr;
  h->kghdsxsz = 0;
  h->kghdsopc = KGHOP_NONE;
  h->kghdsflg &= static_cast<uint8_t>(~(KGHDS_FREEEXT | KGHDS_GUARDS | KGHDS_PERMFREE));
  // Adding one amount to each bucket keeps their order; a lone bucket stays at 0.
  if (h->kghdsfrn >= 2) {
    const size_t guard = kghguardx(ctx, h);
    kghbk* bk = kghbkts(h);
    for (int b = 0; b < h->kghdsfrn; b++) bk[b].kghbksiz += static_cast<int32_t>(guard);
  }
  // The copied list heads still point into the template; without this, chunks filed here would be
  // linked into its lists.
  empty_lists(h);
}
