// Durations: the object heap's records in the three parts of the context,
// the duration table with its blocks of sixteen records, beginning and
// ending durations, their heaps taken from pools on first use, and the
// questions about how two durations nest.
#include <stddef.h>
#include <string.h>

#include "objects/heap/object_heap.h"

// Keeps numbered durations in a tree and attaches a pooled heap to a record when kohgdr is asked
// to create one. kohsgi has to run first, because the pools made in kohpgi and kohugi are built
// with its heap descriptor; kohinu then activates the predefined durations. kohbgu moves a record
// from the free list to its parent's child list. kohedu ends a whole subtree and gives pooled
// heaps back, while kohfrd empties heaps but leaves the durations begun. Among predefined
// durations a lower number means a wider one, and the nesting questions rest on that order.
static_assert(offsetof(kghxe, kghxehds) == sizeof(void*), "a pooled heap's link word lies in front of it");

namespace {

// Free lists of the duration heaps: sizes and classes of the five buckets.
const size_t kohbkst[6] = {4, 30, 200, 1000, 4000, 5000};
const uint32_t kohbkct[6] = {KGH_FREEABLE, KGH_FREEABLE, KGH_FREEABLE,
                             KGH_FREEABLE, KGH_FREEABLE, KGH_FREEABLE};
constexpr int kDurBuckets = 5;
constexpr size_t kDurExtent = 512;
constexpr uint32_t kPoolItem = 128;

// Maps the default to the session before numbers are compared or looked up, so both spellings
// reach the same record.
uint16_t normal(uint16_t d) { return d == KOHD_DEFAULT ? KOHD_SESSION : d; }

// The one sibling link serves both the free list and a parent's child list, so a record can be on
// only one of them at a time.
kohdr* of_sibling(kgglk* l) {
  return reinterpret_cast<kohdr*>(reinterpret_cast<char*>(l) - offsetof(kohdr, kohdrsib));
}

kohoh* of_instance(kgglk* l) {
  return reinterpret_cast<kohoh*>(reinterpret_cast<char*>(l) - offsetof(kohoh, kohihlnk));
}

// Leaves the link pointing at itself, so unlinking it a second time does no harm.
void unlink(kgglk* l) {
  l->kgglkprv->kgglknxt = l->kgglknxt;
  l->kgglknxt->kgglkprv = l->kgglkprv;
  kgglkini(l);
}

void link_tail(kgglk* head, kgglk* l) {
  l->kgglknxt = head;
  l->kgglkprv = head->kgglkprv;
  head->kgglkprv->kgglknxt = l;
  head->kgglkprv = l;
}

void link_head(kgglk* head, kgglk* l) {
  l->kgglkprv = head;
  l->kgglknxt = head->kgglknxt;
  head->kgglknxt->kgglkprv = l;
  head->kgglknxt = l;
}

[[noreturn]] void no_duration(kgsmp* ctx) { kgesec0(ctx, ctx->kgefac, KOH_E_DURATION); }

// The call-heap list: the word in front of each heap links the next.
void** next_of(kghds* h) { return reinterpret_cast<void**>(reinterpret_cast<char*>(h) - sizeof(void*)); }

// Heaps are listed while the event level is below 1. The level must not change while call heaps
// are out: one taken unlisted and ended with the list on makes forget_call_heap raise.
bool keep_call_list(kgsmp* ctx) { return kgsevlvl(ctx, KOH_EVENT_CALLHEAPS) < 1; }

void remember_call_heap(kgsmp* ctx, kghds* h) {
  kohpg* pg = kohpgp(ctx);
  *next_of(h) = pg->kohpguse;
  pg->kohpguse = h;
}

// The cursor points at the pointer that leads to a heap, either the list head or a link word, so
// removing the first heap needs no special case. A heap that is not listed raises an internal
// error.
void forget_call_heap(kgsmp* ctx, kghds* h) {
  kohpg* pg = kohpgp(ctx);
  for (kghds** at = &pg->kohpguse; *at != nullptr; at = reinterpret_cast<kghds**>(next_of(*at))) {
    if (*at == h) {
      *at = static_cast<kghds*>(*next_of(h));
      return;
    }
  }
  kgesicu(ctx, ctx->kgefac, KOH_E_CALLLIST, 1, KGENUM(h));
}

// A pool primed with one heap left on its free list.
kghxh* pool(kgsmp* ctx, kghds* heap, const char* comment) {
  kghxh* p = kghxhrg(ctx, heap, kohsgp(ctx)->kohsghds, kPoolItem, comment);
  kghxhfr(ctx, p, kghxhal(ctx, p));
  return p;
}

// Numbers run on from block to block: with 16 records already made, the next block starts at
// KOHD_SESSION + 16. Blocks are linked at the tail because find counts along the list to locate a
// number.
kohdb* new_block(kgsmp* ctx, kohdt* dt) {
  auto* b = static_cast<kohdb*>(kghalp(ctx, ctx->kgsmup->kgsmug, sizeof(kohdb), 1, nullptr, "kohdr"));
  for (int i = 0; i < KOHDB_RECORDS; i++) {
    kohdr* r = &b->kohdbrec[i];
    r->kohdrnum = static_cast<uint16_t>(dt->kohdtcnt + KOHD_SESSION + i);
    kgglkini(&r->kohdrins);
    kgglkini(&r->kohdrchl);
    link_tail(&dt->kohdtfre, &r->kohdrsib);
  }
  link_tail(&dt->kohdtblk, &b->kohdblnk);
  dt->kohdtcnt = static_cast<uint16_t>(dt->kohdtcnt + KOHDB_RECORDS);
  return b;
}

// The record of a number, or null when there is none.
kohdr* find(kgsmp* ctx, uint16_t d) {
  if (d < KOHD_SESSION) return nullptr;
  kohdt* dt = kohugp(ctx)->kohugdtb;
  const uint32_t index = static_cast<uint32_t>(d - KOHD_SESSION);
  uint32_t block = index / KOHDB_RECORDS;
  // The first block is reached directly. For a later one, index 20 gives block 1 and record 4, and
  // the walk passes one block before it stops.
  if (block == 0) return &dt->kohdtfst->kohdbrec[index];
  for (kgglk* l = dt->kohdtblk.kgglknxt; l != &dt->kohdtblk; l = l->kgglknxt) {
    if (block-- == 0) {
      kohdb* b = reinterpret_cast<kohdb*>(reinterpret_cast<char*>(l) - offsetof(kohdb, kohdblnk));
      return &b->kohdbrec[index % KOHDB_RECORDS];
    }
  }
  return nullptr;
}

// Drops every instance of the duration, telling the cache it is gone.
void drop_instances(kohdr* r) {
  // The next link is read first, since resetting the current link destroys the way onward.
  for (kgglk* l = r->kohdrins.kgglknxt; l != &r->kohdrins;) {
    kgglk* next = l->kgglknxt;
    kohoh* oh = of_instance(l);
    // Clears the pointer held outside the heap, which would otherwise still lead to an instance
    // whose memory is about to go.
    if (oh->kohohsta != nullptr) *static_cast<void**>(oh->kohohsta) = nullptr;
    kgglkini(l);
    l = next;
  }
  kgglkini(&r->kohdrins);
}

// Stops at 0 instead of wrapping: taking 150 from a recorded size of 100 leaves 0.
void uncount(kohug* ug, size_t n) {
  ug->kohugsiz = n >= ug->kohugsiz ? 0 : ug->kohugsiz - static_cast<uint32_t>(n);
}

// Ends children before their parent. The loop rereads the list head each time because a child
// takes itself off the list as it ends.
void end_record(kgsmp* ctx, kohdr* r, kohendfn cb, void* arg) {
  while (r->kohdrchl.kgglknxt != &r->kohdrchl) end_record(ctx, of_sibling(r->kohdrchl.kgglknxt), cb, arg);
  kohug* ug = kohugp(ctx);
  if (r->kohdrhp != nullptr && (r->kohdrflg & KOHDR_BEGUN) != 0) {
    drop_instances(r);
    if ((r->kohdrflg & KOHDR_CALLER) == 0) {
      // The size has to be read before the heap is freed, or the usage total would not drop by
      // what the heap held.
      uncount(ug, kghasp(ctx, r->kohdrhp));
      kghfrh(ctx, r->kohdrhp);
      const bool call_pool = r->kohdrpool == kohpgp(ctx)->kohpghpp;
      // The heap leaves the call list before it goes back to the pool; otherwise kohpgc would free
      // it a second time.
      if (call_pool && keep_call_list(ctx)) forget_call_heap(ctx, r->kohdrhp);
      kghxhfr(ctx, r->kohdrpool, r->kohdrhp);
    }
  }
  r->kohdrhp = nullptr;
  r->kohdrarg = nullptr;
  r->kohdrpool = nullptr;
  const uint16_t num = r->kohdrnum;
  // Predefined records keep their flags and stay usable, and the next kohgdr with create set takes
  // a new heap. User records go to the head of the free list, so the number ended last is the next
  // one handed out.
  if (num > KOHD_CALL) {
    r->kohdrdep = 0;
    r->kohdrpar = nullptr;
    r->kohdrflg = 0;
    unlink(&r->kohdrsib);
    link_head(&ug->kohugdtb->kohdtfre, &r->kohdrsib);
  }
  // The callback gets 1 for an ended duration and 0 from free_record for one that was only
  // emptied. A user record is already on the free list by now, hence the saved number.
  if (cb != nullptr) cb(arg, num, 1);
}

// Empties the heap but leaves it attached, so the duration can go on using it. The callback must
// not end a child being walked, because the loop reads that child's sibling link afterwards.
void free_record(kgsmp* ctx, kohdr* r, int recursive, kohendfn cb, void* arg) {
  if (recursive != 0) {
    for (kgglk* l = r->kohdrchl.kgglknxt; l != &r->kohdrchl; l = l->kgglknxt) {
      free_record(ctx, of_sibling(l), recursive, cb, arg);
    }
  }
  if (r->kohdrhp != nullptr && (r->kohdrflg & KOHDR_BEGUN) != 0) {
    drop_instances(r);
    if ((r->kohdrflg & KOHDR_CALLER) == 0) {
      uncount(kohugp(ctx), kghasp(ctx, r->kohdrhp));
      kghfrh(ctx, r->kohdrhp);
    }
  }
  if (cb != nullptr) cb(arg, r->kohdrnum, 0);
}

kohdr* active(kgsmp* ctx, uint16_t d) { return kohgdr(ctx, d, 0); }

// The predefined duration a duration lies in (itself when predefined).
uint16_t predefined(kohdr* r) {
  while (r->kohdrnum > KOHD_CALL && r->kohdrpar != nullptr) r = r->kohdrpar;
  return r->kohdrnum;
}

}  // namespace

extern "C" {

// Finds the record of a duration and, with create set, makes sure it has a heap. An unknown or
// inactive number raises an error, except that KOHUG_INIT lets kohinu reach the predefined records
// before they are active.
kohdr* kohgdr(kgsmp* ctx, uint16_t dur, int create) {
  const uint16_t d = normal(dur);
  kohdr* r = find(ctx, d);
  if (r == nullptr) no_duration(ctx);
  if ((r->kohdrflg & KOHDR_ACTIVE) == 0 && (kohugp(ctx)->kohugflg & KOHUG_INIT) == 0) no_duration(ctx);
  if (create == 0 || r->kohdrhp != nullptr) return r;
  // The call duration draws on the process pool, the wider predefined ones on the session pool,
  // and a user duration on the pool kohbgu gave it from its parent.
  kghxh* p = d == KOHD_CALL ? kohpgp(ctx)->kohpghpp
             : d <= KOHD_TRANSACTION ? kohugp(ctx)->kohughpp
                                     : r->kohdrpool;
  if (p == nullptr) kgesicu(ctx, ctx->kgefac, KOH_E_NOPOOL, 1, KGENUM(d));
  kghds* h = kghxhal(ctx, p);
  if (p == kohpgp(ctx)->kohpghpp && keep_call_list(ctx)) remember_call_heap(ctx, h);
  r->kohdrpool = p;
  r->kohdrhp = h;
  return r;
}

void kohsgi(kgsmp* ctx) {
  kghds* shared = ctx->kgsmsp->kgsmsg;
  auto* sg = static_cast<kohsg*>(kghalp(ctx, shared, sizeof(kohsg), 1, nullptr, "kohsg"));
  sg->kohsghds = static_cast<kghds*>(kghalp(ctx, shared, KGHDS_SIZE(kDurBuckets), 1, nullptr, "koh dur heap"));
  kghini(ctx, sg->kohsghds, kDurExtent, nullptr, KGSMV_NONE, KGSMV_NONE, KGSMV_NONE, kDurBuckets, kohbkst,
         kohbkct, 0, "koh dur heap ds");
  ctx->kgsmsp->kohsga = sg;
}

void kohpgi(kgsmp* ctx) {
  auto* pg = static_cast<kohpg*>(kghalp(ctx, ctx->kgsmpg, sizeof(kohpg), 1, nullptr, "kohpg"));
  ctx->kohpga = pg;
  pg->kohpghpp = pool(ctx, ctx->kgsmpg, "koh call heap");
}

void kohugi(kgsmp* ctx) {
  kghds* session = ctx->kgsmup->kgsmug;
  auto* ug = static_cast<kohug*>(kghalp(ctx, session, sizeof(kohug), 1, nullptr, "kohug"));
  ctx->kgsmup->kohuga = ug;
  ug->kohugosz = KOHUG_OPTIMAL;
  ug->kohugmsz = KOHUG_PERCENT;
  ug->kohugmax = KOHUG_OPTIMAL * KOHUG_PERCENT / 100 + KOHUG_OPTIMAL;
  kgglkini(&ug->kohugccl);
  ug->kohughpp = pool(ctx, session, "koh session heap");
  auto* dt = static_cast<kohdt*>(kghalp(ctx, session, sizeof(kohdt), 1, nullptr, "kohdt"));
  kgglkini(&dt->kohdtblk);
  kgglkini(&dt->kohdtfre);
  ug->kohugdtb = dt;
  // This block holds the predefined durations, and all its records start on the free list until
  // kohinu takes those out.
  dt->kohdtfst = new_block(ctx, dt);
}

void kohinu(kgsmp* ctx, uint32_t optimal, uint32_t percent) {
  kohsiz(ctx, optimal, percent);
  kohug* ug = kohugp(ctx);
  ug->kohugflg |= KOHUG_INIT;
  for (uint16_t d = KOHD_SESSION; d <= KOHD_CALL; d++) {
    kohdr* r = kohgdr(ctx, d, 0);
    r->kohdrflg = KOHDR_BEGUN | KOHDR_ACTIVE;
    // Without this, kohbgu could hand out a predefined number as a new user duration.
    unlink(&r->kohdrsib);
  }
  ug->kohugflg &= ~static_cast<uint32_t>(KOHUG_INIT);
}

void kohins(kgsmp* ctx, uint32_t optimal, uint32_t percent) { kohinu(ctx, optimal, percent); }

// A zero keeps the current value of that setting, but two zeros restore both defaults. The maximum
// is the optimal size plus the percentage: 65536 with 10 percent gives 6553 + 65536 = 72089.
void kohsiz(kgsmp* ctx, uint32_t optimal, uint32_t percent) {
  kohug* ug = kohugp(ctx);
  if (optimal == 0 && percent == 0) {
    ug->kohugosz = KOHUG_OPTIMAL;
    ug->kohugmsz = KOHUG_PERCENT;
  } else {
    if (optimal != 0) ug->kohugosz = optimal;
    if (percent != 0) ug->kohugmsz = percent;
  }
  ug->kohugmax = ug->kohugosz * ug->kohugmsz / 100 + ug->kohugosz;
}

void kohgus(kgsmp* ctx, uint32_t* optimal, uint32_t* percent, uint32_t* usage) {
  const kohug* ug = kohugp(ctx);
  if (optimal != nullptr) *optimal = ug->kohugosz;
  if (percent != nullptr) *percent = ug->kohugmsz;
  if (usage != nullptr) *usage = ug->kohugsiz;
}

// Registrations are kept in order, and registering the same function twice makes two entries.
void kohrcl(kgsmp* ctx, kohrclfn fn) {
  kohug* ug = kohugp(ctx);
  auto* cs = static_cast<kohcs*>(kghalf(ctx, ctx->kgsmup->kgsmug, sizeof(kohcs), 1, nullptr, "kohcs"));
  cs->kohcsfn = fn;
  link_tail(&ug->kohugccl, &cs->kohcslnk);
}

// Begins a user duration one level below its parent, with no heap until kohgdr creates one. The
// third argument is ignored.
uint16_t kohbgu(kgsmp* ctx, uint16_t parent, uint32_t) {
  kohdr* par = active(ctx, parent);
  kohdt* dt = kohugp(ctx)->kohugdtb;
  if (dt->kohdtfre.kgglknxt == &dt->kohdtfre) {
    if (dt->kohdtcnt > KOHDT_MAXRECORDS) kgesicu(ctx, ctx->kgefac, KOH_E_TOOMANY, 1, KGENUM(dt->kohdtcnt));
    new_block(ctx, dt);
  }
  // The pool is settled before a record leaves the free list, so an error here strands none. A
  // parent on a caller's heap has no pool and is refused.
  kghxh* p = par->kohdrpool;
  if (p == nullptr) {
    const uint16_t pn = par->kohdrnum;
    if (pn == KOHD_CALL) {
      p = kohpgp(ctx)->kohpghpp;
    } else if (pn <= KOHD_TRANSACTION) {
      p = kohugp(ctx)->kohughpp;
    } else {
      kgesicu(ctx, ctx->kgefac, KOH_E_NOPOOL, 1, KGENUM(pn));
    }
  }
  kohdr* r = of_sibling(dt->kohdtfre.kgglknxt);
  unlink(&r->kohdrsib);
  r->kohdrpar = par;
  r->kohdrdep = static_cast<uint16_t>(par->kohdrdep + 1);
  r->kohdrpool = p;
  link_tail(&par->kohdrchl, &r->kohdrsib);
  r->kohdrflg |= KOHDR_BEGUN | KOHDR_ACTIVE;
  return r->kohdrnum;
}

// The caller keeps ownership of the heap: KOHDR_CALLER makes ending or freeing the duration drop
// its instances but neither free the heap nor change the usage total.
uint16_t kohbuh(kgsmp* ctx, uint16_t parent, kghds* heap) {
  const uint16_t d = kohbgu(ctx, parent, 0);
  kohdr* r = find(ctx, d);
  r->kohdrhp = heap;
  r->kohdrpool = nullptr;
  r->kohdrflg |= KOHDR_BEGUN | KOHDR_ACTIVE | KOHDR_CALLER;
  return d;
}

void kohedu(kgsmp* ctx, uint16_t dur, kohendfn cb, void* arg) {
  if (dur == KOHD_NULL) return;
  end_record(ctx, active(ctx, dur), cb, arg);
}

void kohfrd(kgsmp* ctx, uint16_t dur, int32_t recursive, kohendfn cb, void* arg) {
  free_record(ctx, active(ctx, dur), recursive, cb, arg);
}

// Skips enclosing user durations: for one nested in another that lies in the transaction, the
// answer is the transaction. A predefined duration yields KOHD_NULL.
uint16_t kohpdr(kgsmp* ctx, uint16_t dur) {
  const uint16_t d = normal(dur);
  if (d <= KOHD_CALL) return KOHD_NULL;
  kohdr* r = active(ctx, d)->kohdrpar;
  while (r != nullptr && r->kohdrnum > KOHD_CALL) r = r->kohdrpar;
  return r != nullptr ? r->kohdrnum : KOHD_NULL;
}

// Returns 0 for the same duration, 1 when the first contains the second, 2 for the reverse and 3
// when neither holds or one is null. Equal numbers, and two predefined ones, are answered without
// checking that they are active.
int32_t kohcdr(kgsmp* ctx, uint16_t da, uint16_t db) {
  const uint16_t a = normal(da), b = normal(db);
  if (a <= KOHD_NULL || b <= KOHD_NULL) return 3;
  if (a == b) return 0;
  if (a <= KOHD_CALL && b <= KOHD_CALL) return a < b ? 1 : 2;
  kohdr* ra = active(ctx, a);
  kohdr* rb = active(ctx, b);
  // Containment needs a difference in depth, so two distinct durations on one level are unrelated.
  if (ra->kohdrdep == rb->kohdrdep) return 3;
  if (ra->kohdrdep < rb->kohdrdep) {
    for (kohdr* r = rb->kohdrpar; r != nullptr && r->kohdrnum > KOHD_CALL; r = r->kohdrpar) {
      if (r == ra) return 1;
    }
  } else {
    for (kohdr* r = ra->kohdrpar; r != nullptr && r->kohdrnum > KOHD_CALL; r = r->kohdrpar) {
      if (r == rb) return 2;
    }
  }
  // A predefined duration contains the user durations that lie in it as
  // well as those in the predefined durations it contains.
  if (a <= KOHD_CALL && a <= predefined(rb)) return 1;
  if (b <= KOHD_CALL && b <= predefined(ra)) return 2;
  return 3;
}

// Finds the innermost duration that contains both, or 0 if either is null. For two siblings under
// a user duration P, the climb starts at one sibling, finds it unrelated to the other, and stops
// at P.
uint16_t kohcpd(kgsmp* ctx, uint16_t da, uint16_t db) {
  const uint16_t a = normal(da), b = normal(db);
  if (a <= KOHD_NULL || b <= KOHD_NULL) return 0;
  if (a == b) return a;
  if (a <= KOHD_CALL && b <= KOHD_CALL) return a < b ? a : b;
  kohdr* ra = active(ctx, a);
  kohdr* rb = active(ctx, b);
  kohdr* deep = ra->kohdrdep >= rb->kohdrdep ? ra : rb;
  kohdr* other = deep == ra ? rb : ra;
  for (kohdr* r = deep; r != nullptr; r = r->kohdrpar) {
    if (r->kohdrdep <= other->kohdrdep) {
      const int32_t c = kohcdr(ctx, r->kohdrnum, other->kohdrnum);
      if (c == 0 || c == 1) return r->kohdrnum;
    }
  }
  // Reached when the climb ends at a predefined duration narrower than the other side's: with one
  // duration in the call and one in the session, the lower number, the session, is the answer.
  const uint16_t pa = predefined(ra), pb = predefined(rb);
  return pa < pb ? pa : pb;
}

uint16_t kohgdm(kgsmp* ctx, uint16_t dur) { return active(ctx, dur)->kohdrnum; }

// Turns an error into a null result, so callers need no error frame of their own.
kghds* kohghp(kgsmp* ctx, uint16_t dur) {
  if (normal(dur) == KOHD_NULL) return nullptr;
  // Volatile, because the variable is changed after slgset and read again after a possible jump
  // back.
  kghds* volatile heap = nullptr;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    heap = kohgdr(ctx, dur, 1)->kohdrhp;
    kgefrpop(ctx, &fr);
  } else {
    kgeres(ctx);
  }
  return heap;
}

// Ends the transaction and the session so that their heaps are back in the session pool before it
// is destroyed. Heaps from the call pool are left to kohpgc.
void kohugc(kgsmp* ctx) {
  kohug* ug = kohugp(ctx);
  if (ug == nullptr) return;
  kohedu(ctx, KOHD_TRANSACTION, nullptr, nullptr);
  kohedu(ctx, KOHD_SESSION, nullptr, nullptr);
  kghxhdr(ctx, ug->kohughpp);
}

void kohpgc(kgsmp* ctx) {
  kohpg* pg = kohpgp(ctx);
  if (pg == nullptr) return;
  if (keep_call_list(ctx)) {
    while (pg->kohpguse != nullptr) {
      kghds* h = pg->kohpguse;
      // The next heap is read and the list head moved on before this heap is freed, as the link
      // word goes back to the pool with it.
      pg->kohpguse = static_cast<kghds*>(*next_of(h));
      kghfrh(ctx, h);
      kghxhfr(ctx, pg->kohpghpp, h);
    }
  }
  kghxhdr(ctx, pg->kohpghpp);
}

}  // extern "C"
