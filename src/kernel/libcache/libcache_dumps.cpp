// Dumps of the library cache as text through the trace output, and the
// per-process dump-once set that keeps a dump of many locks from dumping
// one handle again and again.
//
// The cache and handle dumps are not written yet: they print nothing, so
// that shutdown of a cache that is not empty still reports its internal
// error and the lock dumps still print their own lines.
#include "kernel/libcache/libcache_internal.h"

namespace {

// The set: one record in the process heap holding the table.
struct kgldss {
  kgghst* kgldsstb;
};

// Handles are keyed by their full address.
uint32_t address_hash(const void* key) {
  const uint64_t a = reinterpret_cast<uintptr_t>(key);
  return static_cast<uint32_t>(a ^ (a >> 32));
}
int address_equal(const void* sought, const void* key) { return sought == key; }

void* set_alloc(void* c, size_t size, int) {
  kgsmp* ctx = static_cast<kgsmp*>(c);
  return kghalf(ctx, ctx->kgsmpg, size, 1, nullptr, "kgldsaf");
}
void set_free(void* c, void* memory, int) {
  kgsmp* ctx = static_cast<kgsmp*>(c);
  kghfrf(ctx, ctx->kgsmpg, memory, "kgldsff");
}

constexpr int32_t kLeast = 3;
constexpr int32_t kMost = 100000;

}  // namespace

extern "C" {

int kgldmc(kgsmp*, int32_t) { return 0; }

int kgldmp(kgsmp*, kglhd*, int32_t, int32_t) { return 0; }

void kgldsc(kgsmp* ctx) {
  kglpg* pg = kglpgp(ctx);
  if (pg->kglpgdsp != nullptr) return;
  const uint32_t count = kglsgp(ctx)->kglsghts->kglhtcnt / 9;
  const int32_t size = count < static_cast<uint32_t>(kLeast) ? kLeast
                       : count > static_cast<uint32_t>(kMost) ? kMost
                                                              : static_cast<int32_t>(count);
  kgldss* set = static_cast<kgldss*>(kghalf(ctx, ctx->kgsmpg, sizeof(kgldss), 1, nullptr, "kgldsc"));
  set->kgldsstb = kgghstcrt(size, 2.0, 10.0, 0, sizeof(kgldse), address_hash, address_equal, set_alloc, set_free, ctx);
  pg->kglpgdsp = set;
}

void kgldsd(kgsmp* ctx) {
  kglpg* pg = kglpgp(ctx);
  kgldss* set = static_cast<kgldss*>(pg->kglpgdsp);
  if (set == nullptr) return;
  if (set->kgldsstb != nullptr) kgghstdestr(set->kgldsstb);
  pg->kglpgdsp = nullptr;
  kghfrf(ctx, ctx->kgsmpg, set, "kgldsd");
}

int kgldoc(kgsmp* ctx, kglhd* hd) {
  kgldss* set = static_cast<kgldss*>(kglpgp(ctx)->kglpgdsp);
  if (set == nullptr || set->kgldsstb == nullptr) return 0;
  const kglna* na = hd->kglhdnam;
  kgldse* e = reinterpret_cast<kgldse*>(kgghstfel(set->kgldsstb, hd));
  if (e != nullptr) {
    const bool counts = na != nullptr ? (e->kgldsefl & 1) == 0 && e->kgldsehv == na->kglnahsh : (e->kgldsefl & 1) != 0;
    if (counts) return 1;
  }
  kgldse* n = reinterpret_cast<kgldse*>(kgghstgnel(set->kgldsstb));
  if (n == nullptr) return 0;
  n->kgldsehv = na != nullptr ? na->kglnahsh : 0;
  n->kgldsefl = na != nullptr ? 0 : 1;
  kgghstine(set->kgldsstb, hd, &n->kgldsehdr);
  return 0;
}

}  // extern "C"
