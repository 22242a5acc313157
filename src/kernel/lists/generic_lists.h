// The circular doubly linked list of the kernel layers (state objects, the
// library cache): a list is a ring through a head link of its own, and an
// empty list's head points to itself both ways.
//
// kggchk checks a list and repairs the one inconsistency an interrupted
// insertion leaves (the successor's back link still old); any other fault
// dumps the list through slot 0 and raises internal error 1100 or 1101.
// kggibr splices a whole ring into a list, recording each store in a step
// cell, so that kggsrc can complete a splice that was interrupted.
#ifndef MORVEX_KERNEL_GENERIC_LISTS_H
#define MORVEX_KERNEL_GENERIC_LISTS_H

#include <stdint.h>

#include "kernel/context/generic_context.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kgglk {
  struct kgglk* kgglknxt;        // next link
  struct kgglk* kgglkprv;        // previous link
} kgglk;

// Service flags of the layer; nothing here reads them.
typedef struct kggsf {
  uint8_t kggsfpd1[16];
  uint32_t kggsftrc;             // trace level
  uint8_t kggsfpd2[16];
} kggsf;

// Internal error codes of the list check and the splice completion.
#define KGG_E_BROKEN 1100        // a link is not its successor's predecessor
#define KGG_E_BADPREV 1101       // a half insertion whose back links disagree

static inline void kgglkini(kgglk* l) { l->kgglknxt = l->kgglkprv = l; }

// 1 when link is an element (or the head) of the list at head, else 0.
int kggchk(kgsmp* ctx, kgglk* head, kgglk* link);
// Writes the link's two words through slot 0: "[%08lx,%08lx]" when wide,
// else "[%lx,%lx]".
void kggdml(kgsmp* ctx, kgglk* link, int wide);
// Splices the whole ring that contains ring into the list in front of
// elem. With a step cell, *saved receives elem's old predecessor and *step
// counts the stores done (1 to 4), 0 once the splice is complete.
void kggibr(kgglk* ring, kgglk* elem, kgglk** saved, int32_t* step);
// Completes a splice of ring in front of elem interrupted after step
// (saved: elem's old predecessor as kggibr recorded it).
void kggsrc(kgsmp* ctx, kgglk* ring, kgglk* elem, kgglk* saved, int32_t step);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_KERNEL_GENERIC_LISTS_H
