// Helpers that the cache's objects, handles and locks share: the two
// recurring tests on a handle (idle, unpinnable heaps), pinning and
// unpinning handle chunks and object heaps, the current process and the
// call heap, and the host's wait, post and check operations, each skipped
// when its slot is empty.
#ifndef MORVEX_KERNEL_LIBCACHE_INTERNAL_H
#define MORVEX_KERNEL_LIBCACHE_INTERNAL_H

#include "kernel/libcache/libcache.h"
#include "kernel/libcache/libcache_objects.h"

// The handle of a list link of each kind.
inline kgllk* kgllkof(kgglk* l) {
  return reinterpret_cast<kgllk*>(reinterpret_cast<char*>(l) - offsetof(kgllk, kgllklnk));
}
inline kglll* kglllof(kgglk* l) {
  return reinterpret_cast<kglll*>(reinterpret_cast<char*>(l) - offsetof(kglll, kgllllnk));
}
inline kglpn* kglpnof(kgglk* l) {
  return reinterpret_cast<kglpn*>(reinterpret_cast<char*>(l) - offsetof(kglpn, kglpnlnk));
}
inline kglrf* kglrfof(kgglk* l) {
  return reinterpret_cast<kglrf*>(reinterpret_cast<char*>(l) - offsetof(kglrf, kglrflnk));
}
inline kglhd* kglhdfof(kgglk* l) {
  return reinterpret_cast<kglhd*>(reinterpret_cast<char*>(l) - offsetof(kglhd, kglhdfre));
}
inline bool kglempty(const kgglk* head) { return head->kgglknxt == head; }
// Appends l at the back of the list at head.
inline void kgllstbk(kgglk* head, kgglk* l) { kgllstfr(head->kgglkprv, l); }

// Entry n of an object's table, null when the table has no such entry;
// and entry n of its dependency (or read-only dependency) table.
inline void* kgltbent(const kgltb* tb, uint32_t n) {
  if (tb == nullptr || tb->kgltbtab == nullptr || n >= tb->kgltbcnt) return nullptr;
  void** block = static_cast<void**>(tb->kgltbtab[n / KGLTB_BLOCK]);
  return block != nullptr ? block[n % KGLTB_BLOCK] : nullptr;
}
inline kglrf* kgldpent(const kglob* ob, uint32_t n, bool readonly) {
  const kglta* ta = ob != nullptr ? ob->kglobtab : nullptr;
  if (ta == nullptr) return nullptr;
  return static_cast<kglrf*>(kgltbent(readonly ? &ta->kgltartb : &ta->kgltadtb, n));
}

// Calls fn for each child state object of the owner of the given type;
// fn may take the child out of the owner.
template <typename Fn>
inline void kglsoeach(kgsso* owner, uint8_t type, Fn fn) {
  if (owner == nullptr) return;
  kgssp* container = reinterpret_cast<kgssp*>(owner);
  for (kgglk* e = container->kgsspchl.kgglknxt; e != &container->kgsspchl;) {
    kgglk* next = e->kgglknxt;
    kgsso* so = reinterpret_cast<kgsso*>(reinterpret_cast<char*>(e) - offsetof(kgsso, kgssolnk));
    if (so->kgssotyp == type) fn(so);
    e = next;
  }
}

// No locks, pins, references, waiters or keeps: the heap manager may
// reclaim the handle's chunk.
bool kglidle(const kglhd* hd);
// The object's heaps need not stay pinned.
bool kglunpinnable(const kglhd* hd);
// Whether the handle's chunk is pinned, pinning it (mode 1 marks it
// recently used), and handing an idle handle to the heap manager. Private
// handles live in the call heap and are never reclaimed.
bool kglhdpinned(const kglhd* hd);
void kglhdpin(kgsmp* ctx, kglhd* hd, int mode);
void kglhdrecr(kgsmp* ctx, kglhd* hd);
// Pins and unpins the heap of data block 0; the unpin names the
// whole-cache latch for a cross-latch object, else the handle's latch.
void kglobpin0(kgsmp* ctx, kglob* ob);
void kglobunp0(kgsmp* ctx, kglob* ob);
// Pins and unpins a data block's heap; heaps that are not recreatable
// (private and process-memory blocks) and heaps without extents are left
// alone, and a heap is put on the LRU list only once.
void kglpinheap(kgsmp* ctx, kghds* heap, int mode);
void kglunpheap(kgsmp* ctx, kghds* heap, void* owner, void* latch);
// The latch word of child latch i, or of the whole-cache latch for i equal
// to the latch count.
void* kgllatw(kgsmp* ctx, int32_t i);

// The current process's state object, and the heap of the call owner
// (slot 41); an internal error naming "kglcheap" without a call owner.
kgsso* kglcprc(kgsmp* ctx);
kghds* kglcheap(kgsmp* ctx);
// Host operations.
bool kglbgproc(kgsmp* ctx, kgsso* process);
int32_t kglpendint(kgsmp* ctx);
void kglwait(kgsmp* ctx, int32_t seconds, uintptr_t* event, void* object, void* lock, int32_t mode);
void kglpost(kgsmp* ctx, kgsso* process, uintptr_t* loc);
// The owner check: true when the host says the owner's lock or pin stays.
bool kglownkeep(kgsmp* ctx, kgsso* owner, uint32_t* flag);
// The dump that goes with an internal error: the handle at the detail
// given, then the host's dump request 9999 when the slot is there.
void kgldmperr(kgsmp* ctx, kglhd* hd, int32_t detail);
// An internal error about a handle that warrants a banner: the banner
// naming the error through the trace print, the handle's dump at detail
// 3 with the dump request, then the error with the handle.
[[noreturn]] void kglbnerr(kgsmp* ctx, kglhd* hd, int32_t code);
// The trace print of slot 0.
#define kgltrc(ctx, ...) kgsfslot((ctx), KGSF_WRF)->kgsfvwrf((ctx), __VA_ARGS__)

// Posts collected under a latch and sent once it is released: at most 32
// wait; later ones go at once.
struct kglposts {
  kgsso* procs[32];
  int n;
};
void kglpostadd(kgsmp* ctx, kglposts* p, kgsso* process, uintptr_t* loc);
void kglpostsend(kgsmp* ctx, kglposts* p, uintptr_t* loc);

#endif  // MORVEX_KERNEL_LIBCACHE_INTERNAL_H
