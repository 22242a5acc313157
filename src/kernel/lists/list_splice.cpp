// Splicing a ring into a list, and completing a splice that was
// interrupted. The four stores run in a fixed order and the step cell says
// how many are done, so the completion knows which ones are missing.
#include "kernel/lists/generic_lists.h"

namespace {

// Whether elem lies on the ring reached from ring by next links.
bool on_ring(kgglk* ring, kgglk* elem) {
  kgglk* l = ring;
  do {
    if (l == elem) return true;
    l = l->kgglknxt;
  } while (l != ring && l != nullptr);
  return false;
}

}  // namespace

extern "C" void kggibr(kgglk* ring, kgglk* elem, kgglk** saved, int32_t* step) {
  kgglk* p = elem->kgglkprv;
  kgglk* q = ring->kgglkprv;
  if (step != nullptr) {
    *saved = p;
    *step = 1;
  }
  p->kgglknxt = ring;
  if (step != nullptr) *step = 2;
  elem->kgglkprv = q;
  if (step != nullptr) *step = 3;
  q->kgglknxt = elem;
  if (step != nullptr) *step = 4;
  ring->kgglkprv = p;
  if (step != nullptr) *step = 0;
}

extern "C" void kggsrc(kgsmp* ctx, kgglk* ring, kgglk* elem, kgglk* saved, int32_t step) {
  kgglk* p = saved;
  switch (step) {
    case 0:
      if (on_ring(ring, elem)) return;
      p = elem->kgglkprv;
      [[fallthrough]];
    case 1:
      p->kgglknxt = ring;
      [[fallthrough]];
    case 2: {
      kgglk* q = ring->kgglkprv;
      elem->kgglkprv = q;
      q->kgglknxt = elem;
      ring->kgglkprv = p;
      return;
    }
    case 3:
      elem->kgglkprv->kgglknxt = elem;
      [[fallthrough]];
    case 4:
      ring->kgglkprv = p;
      return;
    default:
      kgesin(ctx, ctx->kgefac, "kggsrc1", 1, KGENUM(step));
  }
}
