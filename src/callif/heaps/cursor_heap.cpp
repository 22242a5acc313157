// The heap the cursor call interface keeps for its own small blocks: one
// per process, created on first use in one process allocation (generic
// context, heap descriptor, trigger word) and kept until the process ends.
//
// Every thread of a threaded program may allocate from it, so a process
// mutex guards its creation and every allocation and release.
//
// Every parse makes a bind record and a name block for each placeholder and
// releases them with the cursor, so the same few small sizes go back and
// forth through the heap's free lists, its split and its merge, page after
// page. A released block of such a size is kept instead (a few sizes, a few
// blocks of each) and handed back, cleared over its whole usable length as
// the heap clears a new one, to the next request the heap would have served
// with a block of that length. While the heap checks its chunks, every
// release goes to the heap; a block that is released twice goes to the heap
// twice, which refuses the second as it always did.
#include <pthread.h>
#include <string.h>

#include "callif/heaps/heaps.h"

namespace {

kpumgt kpumgl;
pthread_mutex_t kpumglmx = PTHREAD_MUTEX_INITIALIZER;
// Allocations left before the one that fails (0: none fails); guarded by
// kpumglmx.
uint32_t kpumfail;

// Released blocks kept for reuse, a stack per usable length, linked through
// their first word; guarded by kpumglmx.
struct kept_blocks {
  size_t usable;   // usable length of every block here; 0: a free slot
  void *top;
  uint32_t count;
};
constexpr int kKeptLengths = 4;
constexpr uint32_t kKeptEach = 16;
constexpr size_t kKeptLongest = 1024;
kept_blocks kpumkept[kKeptLengths];

// The header of the freeable chunk that holds a block, as the heap lays it
// out.
kghfc *chunk_of(void *block) { return reinterpret_cast<kghfc *>(static_cast<char *>(block) - sizeof(kghfc)); }
bool whole_freeable(uint32_t word) {
  return (word & KGHHD_MAGICMASK) == KGHHD_MAGIC && (word >> KGHHD_CLASSSHIFT) == KGHCL_FREEABLE;
}

// The usable length of the chunk the heap makes for a request of size
// bytes (a free chunk only a little larger is not split and may give more;
// such a block is kept under its own length).
size_t usable_for(size_t size) {
  size_t chunk = (size + KGH_GRAIN - 1) / KGH_GRAIN * KGH_GRAIN + sizeof(kghfc);
  if (chunk < KGH_MINCHUNK) chunk = KGH_MINCHUNK;
  return chunk - sizeof(kghfc);
}

// The comment a kept block's chunk carries: a block released again while it
// carries it is released twice.
const char kKeptMark[] = "kpumfs: kept for reuse";

// Takes a kept block off its stack.
void drop_kept(void *block, size_t usable) {
  for (auto &k : kpumkept) {
    if (k.usable != usable) continue;
    for (void **at = &k.top; *at != nullptr; at = static_cast<void **>(*at)) {
      if (*at != block) continue;
      memcpy(at, block, sizeof *at);
      k.count--;
      return;
    }
  }
}

bool checking(void) { return kpumgl.ctx_kpumgt->kghpga.kghpghch != 0; }

// The caller holds kpumglmx and the heap is made. A kept block of the
// length the request would get, cleared, or null.
void *take_kept(size_t size, const char *comment) {
  if (size == 0 || size > kKeptLongest) return nullptr;
  const size_t usable = usable_for(size);
  for (auto &k : kpumkept) {
    if (k.usable != usable || k.count == 0) continue;
    void *p = k.top;
    memcpy(&k.top, p, sizeof k.top);
    k.count--;
    memset(p, 0, usable);
    // The chunk names its latest allocation, as a new chunk would.
    chunk_of(p)->kghfccom = comment;
    return p;
  }
  return nullptr;
}

// The caller holds kpumglmx and the heap is made. Keeps a released block;
// false when it goes to the heap instead.
bool keep(void *block, const char *comment) {
  if (checking()) return false;
  const uint32_t word = chunk_of(block)->kghfchdr.kghhdszf;
  // A header the heap would refuse goes to the heap, which says so.
  if (!whole_freeable(word)) return false;
  const size_t usable = (word & KGHHD_SIZEMASK) - sizeof(kghfc);
  if (usable < sizeof(void *) || usable > kKeptLongest) return false;
  if (chunk_of(block)->kghfccom == kKeptMark) {
    // Released while kept: the heap frees it now and sees the second release.
    drop_kept(block, usable);
    kghfrf(kpumgl.ctx_kpumgt, kpumgl.heap_kpumgt, block, comment);
    return false;
  }
  kept_blocks *slot = nullptr;
  for (auto &k : kpumkept) {
    if (k.usable == usable) {
      slot = &k;
      break;
    }
    if (slot == nullptr && k.count == 0) slot = &k;
  }
  if (slot == nullptr) return false;
  if (slot->usable == usable && slot->count == kKeptEach) return false;
  if (slot->usable != usable) {
    slot->usable = usable;
    slot->top = nullptr;
  }
  memcpy(block, &slot->top, sizeof slot->top);
  chunk_of(block)->kghfccom = kKeptMark;
  slot->top = block;
  slot->count++;
  return true;
}

// The parts of the one allocation.
constexpr size_t round_to(size_t n, size_t a) { return (n + a - 1) / a * a; }
constexpr size_t kpumheapoff = round_to(sizeof(kgsmp), alignof(kpgmds));
constexpr size_t kpumtrigoff = round_to(kpumheapoff + sizeof(kpgmds), alignof(uint32_t));
constexpr size_t kpumsize = kpumtrigoff + sizeof(uint32_t);

// The caller holds kpumglmx.
int32_t init_locked(void) {
  if (kpumgl.inited_kpumgt != 0) return 0;
  // The cursor layer works with the system allocator: the program's
  // callbacks recorded earlier are replaced by none.
  const int32_t rc = kpummpin(nullptr, nullptr, nullptr, nullptr, "initializing upi");
  if (rc != 0) return rc;
  auto *block = static_cast<char *>(kpummealloc(kpumsize));
  if (block == nullptr) return KPU_E_NOMEM;
  memset(block, 0, kpumsize);
  kpumgl.ctx_kpumgt = reinterpret_cast<kgsmp *>(block);
  kpumgl.heap_kpumgt = reinterpret_cast<kghds *>(block + kpumheapoff);
  kpumgl.trigger_kpumgt = reinterpret_cast<uint32_t *>(block + kpumtrigoff);
  const int32_t hr = kpummini(kpumgl.ctx_kpumgt, kpumgl.heap_kpumgt, kpumgl.trigger_kpumgt, nullptr,
                              "kpum: kgh initialization");
  if (hr != 0) return hr;
  kpumgl.inited_kpumgt = 1;
  return 0;
}

}  // namespace

extern "C" int32_t kpumin(void) {
  pthread_mutex_lock(&kpumglmx);
  const int32_t rc = init_locked();
  pthread_mutex_unlock(&kpumglmx);
  return rc;
}

extern "C" void kpumgsfail(uint32_t n) {
  pthread_mutex_lock(&kpumglmx);
  kpumfail = n;
  pthread_mutex_unlock(&kpumglmx);
}

extern "C" void *kpumgs(void *, size_t size, const char *comment) {
  pthread_mutex_lock(&kpumglmx);
  void *p = nullptr;
  const bool fail = kpumfail != 0 && --kpumfail == 0;
  if (!fail && init_locked() == 0 && (p = take_kept(size, comment)) == nullptr) {
    int32_t got = 0;
    kghalo(kpumgl.ctx_kpumgt, kpumgl.heap_kpumgt, size, KGH_MINISSIZE, &got, &p,
           KGH_CLEAR | KGH_FREEABLE | KGH_NOERROR, nullptr, comment);
  }
  pthread_mutex_unlock(&kpumglmx);
  return p;
}

extern "C" void kpumfs(void *, void *block, const char *comment) {
  pthread_mutex_lock(&kpumglmx);
  if (kpumgl.inited_kpumgt != 0 && block != nullptr && !keep(block, comment)) {
    kghfrf(kpumgl.ctx_kpumgt, kpumgl.heap_kpumgt, block, comment);
  }
  pthread_mutex_unlock(&kpumglmx);
}
