// Setting up the error area, and the frames and barriers that protected
// blocks and their handlers open and close.
#include "kernel/errors/error_area_internal.h"

// Every later push, record and barrier builds on these fields, so this runs before them. kgepgerr
// itself is not cleared, because kgeade, kgeabe and kgeaos zero each entry as they take it.
extern "C" kgsmp* kgefpi(kgsmp* ctx) {
  kgepg* a = &ctx->kgepga;
  a->kgepgtfr = nullptr;
  a->kgepgtba = nullptr;
  a->kgepgter = 0;
  a->kgepgbpa = a->kgepgpar;
  a->kgepgepa = a->kgepgpar + sizeof a->kgepgpar;
  a->kgepgtfd = 0;
  a->kgepgdmc = 0;
  return ctx;
}

extern "C" void kgefrpsh(kgsmp* ctx, kgefr* fr) {
  kgepg* a = &ctx->kgepga;
  fr->kgefrflg = 0;
  fr->kgefrfac = nullptr;
  fr->kgefrprv = a->kgepgtfr;
  a->kgepgtfd++;
  a->kgepgtfr = fr;
}

extern "C" void kgefrpop(kgsmp* ctx, kgefr* fr) {
  kgepg* a = &ctx->kgepga;
  kgefr* top = a->kgepgtfr;
  if (top == nullptr) {
    kgesic0(ctx, ctx->kgefac, KGE_E_FRAME);
    return;
  }
  a->kgepgtfr = top->kgefrprv;
  a->kgepgtfd--;
  // Closing out of order closes the top frame and reports the mismatch.
  if (top != fr) kgesic0(ctx, ctx->kgefac, KGE_E_FRAME);
}

// Remembers how high the stack, the frame depth and the argument buffer stood. kgeabe later uses
// kgebater as the index at which it inserts.
extern "C" void kgebapsh(kgsmp* ctx, kgeba* ba) {
  kgepg* a = &ctx->kgepga;
  ba->kgebaprv = a->kgepgtba;
  ba->kgebater = a->kgepgter;
  ba->kgebatfd = a->kgepgtfd;
  ba->kgebabpa = a->kgepgbpa;
  a->kgepgtba = ba;
}

// Takes the link from ba and not from the current top, so barriers opened after ba and still
// linked go with it.
extern "C" void kgebapop(kgsmp* ctx, kgeba* ba) { ctx->kgepga.kgepgtba = ba->kgebaprv; }

extern "C" int kgefrp(kgsmp* ctx) {
  const kgefr* top = ctx->kgepga.kgepgtfr;
  return top != nullptr && (top->kgefrflg & KGEFR_POSTED) != 0 ? 1 : 0;
}

extern "C" void kgespo(kgsmp* ctx) {
  kgefr* top = ctx->kgepga.kgepgtfr;
  if (top != nullptr) top->kgefrflg |= KGEFR_POSTED;
}

// Compares addresses only and never reads through ba, so it can be asked about a barrier that is
// already closed.
extern "C" int kgebav(kgsmp* ctx, const kgeba* ba) {
  for (const kgeba* b = ctx->kgepga.kgepgtba; b != nullptr; b = b->kgebaprv) {
    if (b == ba) return 1;
  }
  return 0;
}
