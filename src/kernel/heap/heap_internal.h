// Shared pieces of the heap manager: the chunk header word, bucket lists,
// filing and merging free chunks, the permanent chunk's tail, latches of
// shared heaps, notifications, and the sizes derived from the records.
#ifndef MORVEX_KERNEL_HEAP_INTERNAL_H
#define MORVEX_KERNEL_HEAP_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/context/generic_context.h"

// Derived sizes.

// Bytes an extent costs beyond its standard size: the header of the
// recreatable chunk that holds a sub-heap's first extent and the extent
// header.
constexpr size_t KGH_EXT_OVER = sizeof(kghrc) + sizeof(kghex);
// The first extent of a sub-heap is a recreatable chunk of the parent,
// later ones freeable chunks: the first asks this much less so that both
// make parent chunks of one size.
constexpr size_t KGH_EXT_FIRSTLESS = sizeof(kghrc) - sizeof(kghfc);
// Chunk space that the smallest extent offers.
constexpr size_t KGH_EXT_MINSPACE = 200;
// Smallest extent asked for: the first one, and later ones.
constexpr size_t KGH_EXT_MINFIRST =
    (KGH_EXT_MINSPACE + sizeof(kghex) + KGH_GRAIN - 1) / KGH_GRAIN * KGH_GRAIN;
constexpr size_t KGH_EXT_MINLATER = KGH_EXT_MINFIRST + KGH_EXT_FIRSTLESS;
// Extent sizes asked of kghini up to this get the default standard size.
constexpr size_t KGH_EXT_SMALL = 511;
constexpr size_t KGH_EXT_DEFAULT = 512;
// Slack a guard-page or page-aligned request adds beyond two pages.
constexpr size_t KGH_GUARD_SLACK = 2 * KGH_MINCHUNK;
// Largest chunk size that is a whole number of grains.
constexpr size_t KGH_MAXCHUNKG = KGH_MAXCHUNK & ~static_cast<size_t>(KGH_GRAIN - 1);
// Offset of the first chunk in an extent.
constexpr size_t KGH_EXT_HDR = (sizeof(kghex) + KGH_GRAIN - 1) / KGH_GRAIN * KGH_GRAIN;

static_assert(KGH_GRAIN % alignof(kghfr) == 0 && KGH_GRAIN % alignof(kghrc) == 0);
static_assert(sizeof(kghfc) % KGH_GRAIN == 0 && sizeof(kghfm) % KGH_GRAIN == 0 &&
              sizeof(kghpm) % KGH_GRAIN == 0 && sizeof(kghrc) % KGH_GRAIN == 0);
static_assert(KGH_MINCHUNK >= sizeof(kghfc) && KGH_MINCHUNK >= sizeof(kghfm));
static_assert(KGH_MINCHUNK % KGH_GRAIN == 0);
static_assert(sizeof(kghds) % alignof(kghbk) == 0, "buckets lie directly behind the descriptor");
// Marks and reserve stoppers are carved like chunks; a stopper is a
// freeable chunk whose comment sits where every freeable chunk keeps it.
static_assert(sizeof(kghmk) % KGH_GRAIN == 0 && sizeof(kghstp) % KGH_GRAIN == 0);
static_assert(sizeof(kghstp) >= KGH_MINCHUNK && offsetof(kghstp, kghstpcom) == offsetof(kghfc, kghfccom));
static_assert(offsetof(kghmk, kghmkhdr) == 0 && offsetof(kghstp, kghstphdr) == 0);

// Header size of each allocation class code, indexed by code >> 12.
extern const uint32_t kghacsiz[8];

inline size_t kghround(size_t n) { return (n + KGH_GRAIN - 1) & ~static_cast<size_t>(KGH_GRAIN - 1); }
inline size_t kghtrunc(size_t n) { return n & ~static_cast<size_t>(KGH_GRAIN - 1); }

// The header word.
inline bool kghvalid(uint32_t w) { return (w & KGHHD_MAGICMASK) == KGHHD_MAGIC; }
inline uint32_t kghsize(const kghhd* c) { return c->kghhdszf & KGHHD_SIZEMASK; }
inline int kghclass(const kghhd* c) { return static_cast<int>(c->kghhdszf >> KGHHD_CLASSSHIFT); }
inline bool kghislast(const kghhd* c) { return (c->kghhdszf & KGHHD_LAST) != 0; }
inline bool kghisfree(const kghhd* c) { return kghclass(c) == KGHCL_FREE; }
inline uint32_t kghword(int cls, size_t size, uint32_t keep) {
  return (static_cast<uint32_t>(cls) << KGHHD_CLASSSHIFT) | (keep & (KGHHD_LAST | KGHHD_RESERVED)) |
         KGHHD_MAGIC | (static_cast<uint32_t>(size) & KGHHD_SIZEMASK);
}
inline kghhd* kghnext(kghhd* c) { return reinterpret_cast<kghhd*>(reinterpret_cast<char*>(c) + kghsize(c)); }
inline char* kghat(void* p, size_t off) { return static_cast<char*>(p) + off; }
inline kghhd* kghhdof(void* area, size_t hdr) {
  return reinterpret_cast<kghhd*>(static_cast<char*>(area) - hdr);
}
inline kghhd* kghfirst(kghex* ext) { return reinterpret_cast<kghhd*>(kghat(ext, KGH_EXT_HDR)); }
inline uint32_t kghlevel(kgsmp* ctx) { return ctx->kghpga.kghpghch; }

// Buckets and lists.
inline kghbk* kghbkts(kghds* h) { return reinterpret_cast<kghbk*>(h + 1); }
inline void kghlkinit(kghlk* l) { l->kghlkprv = l->kghlknxt = l; }
inline void kghlkrem(kghlk* l) {
  l->kghlkprv->kghlknxt = l->kghlknxt;
  l->kghlknxt->kghlkprv = l->kghlkprv;
  l->kghlkprv = l->kghlknxt = nullptr;
}
inline void kghlkhead(kghlk* head, kghlk* l) {
  l->kghlknxt = head->kghlknxt;
  l->kghlkprv = head;
  head->kghlknxt->kghlkprv = l;
  head->kghlknxt = l;
}
inline kghfr* kghfrof(kghlk* l) {
  return reinterpret_cast<kghfr*>(reinterpret_cast<char*>(l) - offsetof(kghfr, kghfrfre));
}
// Bucket of a size: the last bucket whose size is at most it.
int kghbkt(kghds* h, size_t size);
// The first chunk of at least minsz on the lists of buckets from..to.
kghhd* kghscan(kghds* h, int from, int to, size_t minsz);

// Puts a free chunk (its header already says so) at the head of its list.
void kghfile(kghds* h, kghhd* c);
// Takes a free chunk off its list.
inline void kghunfile(kghhd* c) { kghlkrem(&reinterpret_cast<kghfr*>(c)->kghfrfre); }
// Merges a chunk with free neighbours, files the result as free and
// returns it.
kghhd* kghfrmrg(kgsmp* ctx, kghds* h, kghhd* c);
// Cuts a free chunk of at least need bytes from the permanent chunk's
// unused tail (the whole tail, or half when need is below an eighth of
// it), filed; null when the tail is shorter.
kghhd* kghpmcut(kgsmp* ctx, kghds* h, size_t need);
// Divides a chunk at `at` bytes into two free chunks (the second keeps the
// last-chunk bit) and returns the second.
kghhd* kghdivide(kghhd* c, size_t at);
// Takes the high `size` bytes of an unlinked free chunk when enough is
// left for a free chunk in front (which is filed); returns the chunk used.
kghhd* kghsplit(kghds* h, kghhd* c, size_t size);
// Cuts an unlinked chunk at `at` bytes: the tail becomes a free chunk,
// merged and filed.
void kghcuttail(kgsmp* ctx, kghds* h, kghhd* c, size_t at);

// Free-chunk search, new extents and running out of space.
kghhd* kghfnd(kgsmp* ctx, kghds* h, size_t size, size_t minsz, void* data);
kghhd* kghgex(kgsmp* ctx, kghds* h, size_t minsz, size_t size, void* data);
__attribute__((noreturn)) void kghnospc(kgsmp* ctx, kghds* h, size_t size, const char* comment);

// A new permanent chunk for size bytes, at least minsz; the user memory
// and its usable size, or null.
void* kghpmnew(kgsmp* ctx, kghds* h, size_t size, size_t minsz, void* data, size_t* usable);

// Latch of a shared heap (no effect on others), at a latch location word.
void kghlget(kgsmp* ctx, kghds* h, uintptr_t* loc);
void kghlfre(kgsmp* ctx, kghds* h);
inline bool kghshared(const kghds* h) { return h->kghdsrec == KGHDS_SHARED; }

// Notification of an allocation (1) or release (0), when the heap asks.
void kghnotify(kgsmp* ctx, kghds* h, void* area, int allocated, size_t size, uint32_t cls,
               const char* comment);

// Guard extra of bucket sizes and guarded requests: two pages and slack.
size_t kghguardx(kgsmp* ctx, const kghds* h);

// Fills freshly allocated user memory: cleared, or 0xff above level 1.
void kghfillnew(kgsmp* ctx, void* area, size_t len, bool clear);

// Refuses a request too large for any chunk before a sum can wrap:
// 17199 under a check level, else 17152.
void kghbigchk(kgsmp* ctx, kghds* h, size_t size, size_t hdr);

// Extents: frees the extent memory in *cell through the heap's source (the
// oldest extent is a recreatable chunk of the parent); tells the extent
// callback; adds memory of got bytes as the newest extent and returns its
// free chunk.
void kghxfree(kgsmp* ctx, kghds* h, void** cell, bool oldest);
void kghxnote(kgsmp* ctx, kghds* h, void* ext, size_t size, int added);
kghhd* kghxadd(kgsmp* ctx, kghds* h, void* mem, size_t got);
// The chunk in the parent that holds an extent: recreatable for the oldest.
inline kghhd* kghxchunk(kghex* e) {
  return kghhdof(e, e->kghexnxt == nullptr ? sizeof(kghrc) : sizeof(kghfc));
}

// The object name of reports and statistics: at most 31 characters,
// longer names cut to 28 and "..."; `none` when there is no name.
void kghobjname(const kgsmp* ctx, char* out, size_t size, const char* none);

// Reserved space and the LRU.
constexpr size_t KGH_RSV_PIECE = 65332;    // smallest reserved piece
constexpr size_t KGH_RSV_RAISE = 65358;    // amounts up to this get the smallest piece
constexpr size_t KGH_STP_FLAG = 1500;      // trimming threshold of flushed recreatable heaps
inline bool kghisstp(const kghhd* c) {
  return kghvalid(c->kghhdszf) && kghclass(c) == KGHCL_FREEABLE &&
         (c->kghhdszf & KGHHD_RESERVED) != 0 && kghsize(c) == sizeof(kghstp) &&
         reinterpret_cast<const kghstp*>(c)->kghstpmag == KGHSTP_MAGIC;
}
inline bool kghisrc(uint32_t w) { return (w & 0xe4000003u) == 0x84000001u; }
inline kghrc* kghrcof(kghlk* l) {
  return reinterpret_cast<kghrc*>(reinterpret_cast<char*>(l) - offsetof(kghrc, kghrclru));
}
inline void kghctrinc(kghctr* c, uint32_t by = 1) {
  const uint32_t lo = c->kghctrlo + by;
  if (lo < c->kghctrlo) c->kghctrhi++;
  c->kghctrlo = lo;
}
// Empties an LRU record: lists, counters, statistics, reserved bucket.
void kghlureset(kghlu* lu);
// Forgets what lies in a heap's extents: marks, the permanent chunk, the
// LRU record's lists and every free list.
void kghforget(kghds* h);
// Takes a recreatable chunk off its heap's LRU when it is on it.
void kghlurem(kghds* h, kghrc* rc);
// The last resort of the free-chunk search of a heap with an LRU record:
// reserved space, then discarding unpinned recreatable chunks.
kghhd* kghlufnd(kgsmp* ctx, kghds* h, size_t minsz, void* data);
// Discards unpinned recreatable chunks until a free chunk of minsz shows.
kghhd* kghfrunp(kgsmp* ctx, kghds* h, size_t minsz, bool whole, void* data);

// The checks the check level asks for at the start of an operation: the
// chunk (levels above 2) and the whole heap (0x08).
void kghlvlchk(kgsmp* ctx, kghds* h, kghhd* c);

#endif  // MORVEX_KERNEL_HEAP_INTERNAL_H
