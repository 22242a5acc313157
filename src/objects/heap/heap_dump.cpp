// The object heap's dump: every duration that has a heap, its children and
// its instances, through the service vector's trace output.
#include "objects/heap/object_heap.h"
#include "objects/refs/object_refs.h"

// Blocks and records are walked in table order, and the children and instances of each record are
// printed before the next record. The lists are circular with the head as end mark, so an empty
// one prints nothing.
extern "C" void kohdmp(kgsmp* ctx) {
  const kgsfwrffn out = kgsfslot(ctx, KGSF_WRF)->kgsfvwrf;
  const kohdt* dt = kohugp(ctx)->kohugdtb;
  out(ctx, "%*sOJQV HEAP: number of duration allocated : %d\n\n", 1, "", static_cast<int>(dt->kohdtcnt));
  for (const kgglk* bl = dt->kohdtblk.kgglknxt; bl != &dt->kohdtblk; bl = bl->kgglknxt) {
    const kohdb* b = reinterpret_cast<const kohdb*>(reinterpret_cast<const char*>(bl) - offsetof(kohdb, kohdblnk));
    for (const kohdr& r : b->kohdbrec) {
      // A record gets its heap on first use, so a duration that has not allocated yet is counted
      // in the heading but not listed.
      if (r.kohdrhp == nullptr) continue;
      // Durations 10 to 12 have no parent and show 9, the null duration.
      out(ctx, "%*s duration %d parent %d heap 0x%lx\n", 2, "", static_cast<int>(r.kohdrnum),
          static_cast<int>(r.kohdrpar != nullptr ? r.kohdrpar->kohdrnum : KOHD_NULL),
          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&r.kohdrhp)));
      out(ctx, "%*s child durations: ", 3, "");
      for (const kgglk* c = r.kohdrchl.kgglknxt; c != &r.kohdrchl; c = c->kgglknxt) {
        const kohdr* child = reinterpret_cast<const kohdr*>(reinterpret_cast<const char*>(c) - offsetof(kohdr, kohdrsib));
        out(ctx, "%d ", static_cast<int>(child->kohdrnum));
      }
      out(ctx, "\n");
      out(ctx, "%*s instances:\n", 3, "");
      for (const kgglk* i = r.kohdrins.kgglknxt; i != &r.kohdrins; i = i->kgglknxt) {
        const kohoh* oh = reinterpret_cast<const kohoh*>(reinterpret_cast<const char*>(i) - offsetof(kohoh, kohihlnk));
        // kohmt is the last member of kohoh, so the address just past the header is the user
        // pointer that kohlnm expects.
        const void* data = oh + 1;
        out(ctx, "%*s ins 0x%lx ", 4, "", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(data)));
        if ((oh->kohohmt.kohmttyp & KOHMT_KINDMASK) == KOHMT_KSCALAR) {
          out(ctx, "size %d\n", static_cast<int>(kohlnm(ctx, data, nullptr, nullptr)));
          continue;
        }
        // The flag decides what kohty_ref points to: a REF, which korfpwrf prints, or a descriptor
        // segment, of which only the address is shown.
        if ((oh->kohohtyp.kohtyflg & KOHTY_BYREF) != 0) {
          out(ctx, "prf ");
          korfpwrf(ctx, static_cast<const korfp*>(oh->kohohtyp.kohty_ref), 0);
          out(ctx, "\n");
        } else {
          out(ctx, "tds 0x%lx tdsn 0x%lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(oh->kohohtyp.kohty_ref)),
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(oh->kohohtyp.kohty_nul)));
        }
        out(ctx, "%*s null 0x%lx", 4, "", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(oh->kohohnul)));
      }
      out(ctx, "\n\n\n");
    }
  }
}
