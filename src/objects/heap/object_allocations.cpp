// Allocations of the object heap: allocate, resize, free and measure memory
// of a duration behind a kohmt header, count the session's usage and run
// the reclaim callbacks when it passes the maximum.
#include <stdint.h>

#include "objects/heap/object_heap.h"

namespace {

// Duration 8 becomes 10 before it reaches a header, so a new plain chunk carries the number of a
// real record.
uint16_t normal(uint16_t d) { return d == KOHD_DEFAULT ? KOHD_SESSION : d; }

char* bytes(void* p) { return static_cast<char*>(p); }

// The sum is made in 64 bits and stops at the 32-bit limit: 4294967000 plus 1000 gives 4294967295,
// where wrapping would leave a tiny usage and keep reclaim from running.
void count(kohug* ug, size_t n) {
  const uint64_t sum = static_cast<uint64_t>(ug->kohugsiz) + n;
  ug->kohugsiz = sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
}

// Usage stops at 0 instead of wrapping: taking 150 from 100 leaves 0. After count has hit its
// limit the figure is too low, so this can happen.
void uncount(kohug* ug, size_t n) {
  ug->kohugsiz = n >= ug->kohugsiz ? 0 : ug->kohugsiz - static_cast<uint32_t>(n);
}

// Writes at the start of the chunk, so it fits only chunks whose user pointer lies KOHMT_SIZE
// further on, where kohmtof finds the tag again.
void set_header(void* chunk, uint16_t tag, uint16_t dur) {
  kohmt* mt = static_cast<kohmt*>(chunk);
  mt->kohmttyp = tag;
  mt->kohmtdur = dur;
}

// The header size of a user pointer, after checking its tag.
size_t header_size(kgsmp* ctx, const void* p) {
  const uint16_t tag = kohmtof(p)->kohmttyp;
  switch (tag & KOHMT_KINDMASK) {
    case KOHMT_KPLAIN:
      // A plain tag must match in its low twelve bits too: 0x15CD splits into kind 0x1000 and
      // check 0x5CD. Scalars and objects are accepted by kind alone, whatever their code.
      if ((tag & KOHMT_CODEMASK) != KOHMT_CHECK) break;
      return KOHMT_SIZE;
    case KOHMT_KSCALAR:
      return KOHMT_SIZE;
    case KOHMT_KOBJECT:
      return KOHOH_SIZE;
    default:
      break;
  }
  kgesicu(ctx, ctx->kgefac, KOH_E_TAG, 1, KGENUM(tag));
  return 0;
}

// Runs the reclaim callbacks once the usage passes the maximum; a callback
// that allocates does not start another round, and one that fails leaves
// the next allocation free to try again.
void reclaim(kgsmp* ctx) {
  kohug* ug = kohugp(ctx);
  // A callback that allocates comes back here through allocate; the flag makes that inner call
  // return at once. Usage equal to the maximum does not start a round.
  if ((ug->kohugflg & KOHUG_RECLAIM) != 0 || ug->kohugsiz <= ug->kohugmax) return;
  ug->kohugflg |= KOHUG_RECLAIM;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    // The next link is read after the callback returns, so a callback must leave its own entry
    // linked.
    for (kgglk* l = ug->kohugccl.kgglknxt; l != &ug->kohugccl; l = l->kgglknxt) {
      kohcs* cs = reinterpret_cast<kohcs*>(bytes(l) - offsetof(kohcs, kohcslnk));
      cs->kohcsfn(ctx);
    }
    kgefrpop(ctx, &fr);
  } else {
    // The flag is cleared before the error is passed on; left set, it would turn every later call
    // into a no-op.
    kohugp(ctx)->kohugflg &= ~static_cast<uint32_t>(KOHUG_RECLAIM);
    kgerse(ctx);
  }
  ug->kohugflg &= ~static_cast<uint32_t>(KOHUG_RECLAIM);
}

size_t total_of(kgsmp* ctx, size_t len, size_t h) {
  // The length is tested before the header is added, so a huge length cannot wrap round to a small
  // total.
  if (len > KGH_MAXCHUNK) kgesicu(ctx, ctx->kgefac, KOH_E_NULL, 1, KGENUM(len));
  return len + h;
}

void* allocate(kgsmp* ctx, size_t len, uint16_t dur, uint8_t hflags, const char* comment, kohalcfn alloc,
               void* actx, bool permanent) {
  const uint16_t d = normal(dur);
  const size_t total = total_of(ctx, len, KOHMT_SIZE);
  // With a callback the duration and heap flags play no part. The header gets duration 0, which
  // later tells resize, free and measure to go through callbacks, and the chunk is not counted.
  if (alloc != nullptr) {
    void* chunk = alloc(actx, total);
    if (chunk == nullptr) kgesicu(ctx, ctx->kgefac, KOH_E_CALLBACK, 1, KGENUM(total));
    set_header(chunk, KOHMT_PLAIN, 0);
    return bytes(chunk) + KOHMT_SIZE;
  }
  kohdr* r = kohgdr(ctx, d, 1);
  void* chunk = permanent ? kghalp(ctx, r->kohdrhp, total, hflags, r->kohdrarg, comment)
                          : kghalf(ctx, r->kohdrhp, total, hflags, r->kohdrarg, comment);
  // Heaps marked KOHDR_CALLER stay out of the session's usage. A permanent chunk is counted by the
  // size requested, others by the length the heap reports.
  if ((r->kohdrflg & KOHDR_CALLER) == 0) {
    count(kohugp(ctx), permanent ? total : kghwrlen(ctx, r->kohdrhp, chunk, KGH_FREEABLE));
  }
  set_header(chunk, KOHMT_PLAIN, d);
  reclaim(ctx);
  return bytes(chunk) + KOHMT_SIZE;
}

}  // namespace

extern "C" {

void* kohalc(kgsmp* ctx, size_t len, uint16_t dur, uint8_t hflags, const char* comment, kohalcfn alloc,
             void* actx) {
  return allocate(ctx, len, dur, hflags, comment, alloc, actx, false);
}

void* kohalm(kgsmp* ctx, size_t len, uint16_t dur, const char* comment, kohalcfn alloc, void* actx) {
  return allocate(ctx, len, dur, 1, comment, alloc, actx, false);
}

void* kohalp(kgsmp* ctx, size_t len, uint16_t dur, uint8_t hflags, const char* comment, kohalcfn alloc,
             void* actx) {
  return allocate(ctx, len, dur, hflags, comment, alloc, actx, true);
}

// A null inout, or a null pointer in it, makes a new plain allocation in dur. An existing chunk
// stays in the duration its header names, and dur is ignored.
void* kohrsc(kgsmp* ctx, int64_t len, void** inout, uint16_t dur, uint8_t hflags, const char* comment,
             kohrlcfn realloc, void* actx) {
  if (len <= 0) kgesicu(ctx, ctx->kgefac, KOH_E_NULL, 1, KGENUM(static_cast<uintptr_t>(len)));
  const uint16_t d = normal(dur);
  void* cur = inout != nullptr ? *inout : nullptr;
  size_t h = KOHMT_SIZE;
  uint16_t cdur = 0;
  kohdr* cr = nullptr;
  size_t curlen = 0;
  if (cur != nullptr) {
    h = header_size(ctx, cur);
    cdur = kohmtof(cur)->kohmtdur;
    if (cdur != 0) {
      cr = kohgdr(ctx, cdur, 1);
      curlen = kghwrlen(ctx, cr->kohdrhp, bytes(cur) - h, KGH_FREEABLE);
    }
  }
  const size_t total = total_of(ctx, static_cast<size_t>(len), h);
  void* chunk = nullptr;
  kohug* ug = kohugp(ctx);
  // The callback serves only new memory and chunks of duration 0; a chunk that belongs to a
  // duration is resized in its heap even when a callback is given.
  if (realloc == nullptr || cdur != 0) {
    if (cur == nullptr) {
      kohdr* r = kohgdr(ctx, d, 1);
      chunk = kghalf(ctx, r->kohdrhp, total, hflags, r->kohdrarg, comment);
      if ((r->kohdrflg & KOHDR_CALLER) == 0) count(ug, kghwrlen(ctx, r->kohdrhp, chunk, KGH_FREEABLE));
      set_header(chunk, KOHMT_PLAIN, d);
    } else if (cdur == 0) {
      // Memory from a caller's allocator moves only through its callback.
      kgesicu(ctx, ctx->kgefac, KOH_E_CALLBACK, 1, KGENUM(total));
    } else {
      chunk = bytes(cur) - h;
      const bool counted = (cr->kohdrflg & KOHDR_CALLER) == 0;
      // Three outcomes: too small grows, more than 3 bytes spare is trimmed, anything else stays
      // as it is. With 100 bytes held, a total of 97 changes nothing and 96 gives back the tail.
      if (curlen < total) {
        // An instance moves with its place in its duration's list.
        kgglk* link = nullptr;
        kgglk* before = nullptr;
        // Only the larger instance header has a list link. It is taken out before the chunk can
        // move, because its neighbours point to the old address.
        if (h == KOHOH_SIZE) {
          link = &static_cast<kohoh*>(chunk)->kohihlnk;
          before = link->kgglkprv;
          // A link that points to itself is in no list; before then becomes null, so nothing is
          // linked in after the move.
          if (before != link) {
            before->kgglknxt = link->kgglknxt;
            link->kgglknxt->kgglkprv = before;
          } else {
            before = nullptr;
          }
        }
        chunk = kghgrw(ctx, cr->kohdrhp, chunk, KGH_FREEABLE, total, cr->kohdrarg, comment);
        if (before != nullptr) {
          link = &static_cast<kohoh*>(chunk)->kohihlnk;
          link->kgglkprv = before;
          // before already points to the old successor, so the instance returns to the same
          // position at its new address.
          link->kgglknxt = before->kgglknxt;
          before->kgglknxt->kgglkprv = link;
          before->kgglknxt = link;
        }
        if (counted) count(ug, kghwrlen(ctx, cr->kohdrhp, chunk, KGH_FREEABLE) - curlen);
      } else if (curlen - total > 3) {
        void* end = bytes(chunk) + total;
        kghfen(ctx, cr->kohdrhp, chunk, KGH_FREEABLE, &end, comment);
        const size_t now = kghwrlen(ctx, cr->kohdrhp, chunk, KGH_FREEABLE);
        // Usage falls by what the chunk really lost, measured again after the trim.
        if (counted && now < curlen) uncount(ug, curlen - now);
      }
    }
    reclaim(ctx);
  } else {
    chunk = realloc(actx, total, cur != nullptr ? bytes(cur) - h : nullptr);
    if (chunk == nullptr) kgesicu(ctx, ctx->kgefac, KOH_E_CALLBACK, 1, KGENUM(total));
    // An existing chunk keeps its tag and duration, so the callback must carry the old contents
    // over, header included.
    if (cur == nullptr) set_header(chunk, KOHMT_PLAIN, 0);
  }
  void* p = bytes(chunk) + h;
  // The chunk may have moved, so the caller must go on with this pointer.
  if (inout != nullptr) *inout = p;
  return p;
}

void* kohrsm(kgsmp* ctx, int64_t len, void** inout, uint16_t dur, const char* comment, kohrlcfn realloc,
             void* actx) {
  return kohrsc(ctx, len, inout, dur, 1, comment, realloc, actx);
}

int32_t kohfrm(kgsmp* ctx, void* p, const char* comment, kohfrefn free, void* actx) {
  if (p == nullptr) kgesicu(ctx, ctx->kgefac, KOH_E_NULL, 0);
  const kohmt* mt = kohmtof(p);
  const size_t h = header_size(ctx, p);
  // A scalar or object with a nonzero code is handed to kohfri with keep 0. With code 0, such as
  // tag 0x2000, it is released below like plain memory, using the header size of its kind.
  if ((mt->kohmttyp & KOHMT_KINDMASK) != KOHMT_KPLAIN && (mt->kohmttyp & KOHMT_CODEMASK) != 0) {
    return kohfri(ctx, p, 0, comment, free, actx);
  }
  void* chunk = bytes(p) - h;
  const uint16_t dur = mt->kohmtdur;
  if (dur == 0) {
    if (free == nullptr) kgesicu(ctx, ctx->kgefac, KOH_E_CALLBACK, 1, KGENUM(p));
    free(actx, chunk);
    return 0;
  }
  kohdr* r = kohgdr(ctx, dur, 1);
  // The length must be measured before the chunk is freed.
  if ((r->kohdrflg & KOHDR_CALLER) == 0) uncount(kohugp(ctx), kghwrlen(ctx, r->kohdrhp, chunk, KGH_FREEABLE));
  kghfrf(ctx, r->kohdrhp, chunk, comment);
  return 0;
}

// Returns the data length without the header. A len callback receives the chunk's start, not the
// user pointer, and must count the header in its answer; without one the duration's heap is asked,
// so memory of duration 0 needs the callback.
size_t kohlnm(kgsmp* ctx, const void* p, kohlenfn len, void* actx) {
  if (p == nullptr) kgesicu(ctx, ctx->kgefac, KOH_E_NULL, 0);
  const size_t h = header_size(ctx, p);
  const void* chunk = static_cast<const char*>(p) - h;
  size_t n = 0;
  if (len != nullptr) {
    n = len(actx, chunk);
  } else {
    const uint16_t dur = kohmtof(p)->kohmtdur;
    if (dur == 0) kgesicu(ctx, ctx->kgefac, KOH_E_CALLBACK, 1, KGENUM(p));
    n = kghwrlen(ctx, kohgdr(ctx, dur, 1)->kohdrhp, chunk, KGH_FREEABLE);
  }
  // A length no larger than the header gives 0 instead of wrapping.
  return n > h ? n - h : 0;
}

}  // extern "C"
