// The list check: a walk from the head through the next links that
// compares every successor's back link with the element it came from. A
// mismatch at the given link whose back links agree is the trace of an
// insertion interrupted before its last store, and is completed; anything
// else is a broken list, dumped and raised.
#include "core/signals/signal_registry.h"
#include "kernel/lists/generic_lists.h"

namespace {

#define KGG_OUT(ctx, ...) kgsfslot((ctx), KGSF_WRF)->kgsfvwrf((ctx), __VA_ARGS__)

unsigned long ul(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

// Bytes shown around a link: from 64 before it, 136 in all.
constexpr size_t kDumpBefore = 64;
constexpr size_t kDumpLength = 136;

// One element of the dump; false when its link cannot be read.
bool dump_link(kgsmp* ctx, kgglk* e) {
  KGG_OUT(ctx, "Dump of memory around link %08lx ", ul(e));
  if (e == nullptr || slrac(e, sizeof(kgglk)) != 0) {
    KGG_OUT(ctx, ": <unaccessible memory!>\n");
    KGG_OUT(ctx, "Dump aborted by bad link.\n");
    return false;
  }
  kggdml(ctx, e, 1);
  KGG_OUT(ctx, " :\n");
  kghmemdmp(ctx, kgsfslot(ctx, KGSF_WRF)->kgsfvwrf, reinterpret_cast<char*>(e) - kDumpBefore, kDumpLength);
  return true;
}

// Dumps the list from its head and raises code with the head and the
// element where the check stopped. The walk also ends at a ring that does
// not lead back to the head (found by Brent's cycle test), so that a
// broken list cannot keep the dump going for ever.
void broken(kgsmp* ctx, kgglk* head, kgglk* link, kgglk* stop, int32_t code) {
  KGG_OUT(ctx, "Badly formed linked list (header=%08lx, link=%08lx):\n", ul(head), ul(link));
  bool met = false;
  kgglk* mark = head;
  unsigned long power = 1, steps = 0;
  for (kgglk* e = head;;) {
    if (!dump_link(ctx, e)) break;
    if (e == link) met = true;
    kgglk* next = e->kgglknxt;
    if (next == head) {
      KGG_OUT(ctx, "End of list.\n");
      break;
    }
    if (next == mark) {
      KGG_OUT(ctx, "Dump aborted by bad link.\n");
      break;
    }
    if (++steps == power) {
      mark = next;
      power *= 2;
      steps = 0;
    }
    e = next;
  }
  if (!met) dump_link(ctx, link);
  kgesic2(ctx, ctx->kgefac, code, KGENUM(head), KGENUM(stop));
}

}  // namespace

extern "C" void kggdml(kgsmp* ctx, kgglk* link, int wide) {
  KGG_OUT(ctx, wide != 0 ? "[%08lx,%08lx]" : "[%lx,%lx]", ul(link->kgglknxt), ul(link->kgglkprv));
}

extern "C" int kggchk(kgsmp* ctx, kgglk* head, kgglk* link) {
  int found = 0;
  for (kgglk* e = head;;) {
    kgglk* s = e->kgglknxt;
    if (s == nullptr) {
      broken(ctx, head, link, e, KGG_E_BROKEN);
      return 0;
    }
    if (s == link) found = 1;
    if (s->kgglkprv != e) {
      if (e != link) {
        broken(ctx, head, link, e, KGG_E_BROKEN);
        return 0;
      }
      if (s->kgglkprv != e->kgglkprv) {
        broken(ctx, head, link, e, KGG_E_BADPREV);
        return 0;
      }
      s->kgglkprv = e;
      const int32_t event = static_cast<int32_t>(kgsfslot(ctx, KGSF_LISTEVT)->kgsfvnum);
      if (kgsevlvl(ctx, event) != 0) {
        KGG_OUT(ctx, "KGG: partial link %ld restored to list %ld\n", static_cast<long>(ul(link)),
                static_cast<long>(ul(head)));
      }
    }
    if (s == head) return found;
    e = s;
  }
}
