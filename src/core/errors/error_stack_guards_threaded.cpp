// Guards of the threaded error stack: a held marker, the holding thread and
// a POSIX mutex. Taking returns 1 when this call took the guard and 0 when
// the calling thread already holds it; giving back with 1 frees it. Owner
// ids of entries are the pushing threads' handles.
#include <atomic>

#include "core/errors/error_stack.h"
#include "core/errors/error_stack_records.h"

namespace {

uintptr_t lwemmtself(sltsctx *ctx) {
  sltsthnd h = 0;
  sltstgh(ctx, &h);
  return h;
}

int32_t lwemmtinit(sltsctx *ctx, lwemgdu *g) {
  g->mt.held_lwemgdt = 0;
  g->mt.owner_lwemgdt = 0;
  return sltsmxi(ctx, &g->mt.mx_lwemgdt) == 0 ? 0 : -1;
}

int32_t lwemmttake(sltsctx *ctx, lwemgdu *g) {
  std::atomic_ref<uint32_t> held(g->mt.held_lwemgdt);
  std::atomic_ref<uintptr_t> owner(g->mt.owner_lwemgdt);
  const uintptr_t me = lwemmtself(ctx);
  // Only this thread ever stores its own id as owner, so seeing it here
  // means this call chain holds the guard already.
  if (held.load(std::memory_order_relaxed) == 1 &&
      owner.load(std::memory_order_relaxed) == me) {
    return 0;
  }
  sltsmna(ctx, &g->mt.mx_lwemgdt);
  owner.store(me, std::memory_order_relaxed);
  held.store(1, std::memory_order_relaxed);
  return 1;
}

void lwemmtgive(sltsctx *ctx, lwemgdu *g, int32_t taken) {
  if ((taken & 0xFF) != 1) return;
  std::atomic_ref<uint32_t>(g->mt.held_lwemgdt).store(0, std::memory_order_relaxed);
  std::atomic_ref<uintptr_t>(g->mt.owner_lwemgdt).store(0, std::memory_order_relaxed);
  sltsmnr(ctx, &g->mt.mx_lwemgdt);
}

void lwemmtfini(sltsctx *ctx, lwemgdu *g) { sltsmxd(ctx, &g->mt.mx_lwemgdt); }

}  // namespace

const lwemgops lwemgopsmt = {lwemmtinit, lwemmttake, lwemmtgive, lwemmtfini,
                             lwemmtself};
