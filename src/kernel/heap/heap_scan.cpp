// Scans: every chunk of a heap, or of its reserved space, handed to a
// caller's function with its kind and a short description.
#include <stdio.h>

#include "kernel/heap/heap_internal.h"

namespace {

// Hands one chunk to fn; false when its header is bad (the walk of its
// extent or region ends there).
bool visit(kgsmp* ctx, kghds* h, kghhd* c, kghscnfn fn, void* arg) {
  // A size below the minimum cannot lead to the next chunk; with zero the walk would stay on the
  // same chunk for good.
  if (!kghvalid(c->kghhdszf) || kghsize(c) < KGH_MINCHUNK) {
    fn(ctx, h, arg, c, kghsize(c), "ERROR", "", 0, nullptr);
    return false;
  }
  const bool reserved = (c->kghhdszf & KGHHD_RESERVED) != 0;
  const char* kind = "ERROR";
  const char* desc = "";
  uint32_t type = 0;
  kghds* related = nullptr;
  switch (kghclass(c)) {
    case KGHCL_FREE:
      kind = reserved ? "R-free" : "free";
      desc = "free memory";
      break;
    case KGHCL_RECR: {
      auto* rc = reinterpret_cast<kghrc*>(c);
      kind = reserved ? "R-recr" : "recr";
      type = rc->kghrctyp;
      if (type == KGH_TYPE_EXTENT) {
        related = reinterpret_cast<kghex*>(kghat(c, sizeof(kghrc)))->kghexdsc;
        if (related != nullptr) desc = related->kghdscom;
      } else {
        const kgsmve* e = kgsmvent(ctx, static_cast<int32_t>(type + KGSMV_UNIT));
        desc = e != nullptr && e->kgsmvtxt != nullptr ? kghprcom(e->kgsmvtxt, 15) : "";
      }
      break;
    }
    case KGHCL_PERM:
      kind = reserved ? "R-perm" : "perm";
      desc = "permanent memory";
      break;
    case KGHCL_FREEABLE: {
      kind = reserved ? "R-freeable" : "freeable";
      auto* fc = reinterpret_cast<kghfc*>(c);
      // A freeable chunk whose owner field is the scanned heap itself is taken to hold a
      // sub-heap's extent, so the bytes after its header are read as an extent header that names
      // the sub-heap.
      if (fc->kghfcds == h) {
        related = reinterpret_cast<kghex*>(kghat(c, sizeof(kghfc)))->kghexdsc;
        desc = related != nullptr ? related->kghdscom : "";
      } else {
        desc = kghprcom(fc->kghfccom, 15);
      }
      break;
    }
    case KGHCL_MARK:
      kind = "mark";
      desc = "mark";
      break;
    // An unknown class is reported as ERROR, yet the walk goes on, since the size has passed the
    // check above.
    default:
      break;
  }
  char text[16];
  // Cuts to 15 characters: "permanent memory" has 16 and arrives as "permanent memor". The buffer
  // is local, so fn must copy the text to keep it.
  snprintf(text, sizeof text, "%.15s", desc);
  fn(ctx, h, arg, c, kghsize(c), kind, text, type, related);
  return true;
}

}  // namespace

extern "C" void kghscn(kgsmp* ctx, kghds* h, kghscnfn fn, void* arg) {
  for (kghex* e = h->kghdsfst; e != nullptr; e = e->kghexnxt) {
    for (kghhd* c = kghfirst(e);; c = kghnext(c)) {
      if (!visit(ctx, h, c, fn, arg) || kghislast(c)) break;
    }
  }
}

extern "C" void kghrsc(kgsmp* ctx, kghds* h, kghscnfn fn, void* arg) {
  kghlu* lu = h->kghdslru;
  if (lu == nullptr || lu->kghlustphd == nullptr) {
    fn(ctx, h, arg, nullptr, 0, "Empty", "No Reserved", 0, nullptr);
    return;
  }
  for (kghstp* open = lu->kghlustphd; open != nullptr; open = open->kghstplnk) {
    for (kghhd* c = &open->kghstphdr;; c = kghnext(c)) {
      if (!visit(ctx, h, c, fn, arg) || kghislast(c)) break;
      // The closing stopper links back to this region's opening one and has already been visited
      // when the walk stops. The opening stopper is left out of the test because its own link
      // leads to the next region instead.
      if (c != &open->kghstphdr && kghisstp(c) && reinterpret_cast<kghstp*>(c)->kghstplnk == open) break;
    }
  }
}
