// Guards of the single-threaded error stack: a held marker word beside a
// flag-word mutex. The held marker lets nested calls of one call chain pass
// a guard their caller already took, and only the call that took a guard
// gives it back.
#include "core/errors/error_stack.h"
#include "core/errors/error_stack_records.h"

extern "C" void lwemmxi(sltsctx *, sltsmx *mx, uint32_t *held) {
  mx->mutex_sltsmx = sltsimFree;
  mx->ivChk_sltsmx = nullptr;
  mx->ivArg_sltsmx = nullptr;
  if (held != nullptr) *held = 0;
}

extern "C" int32_t lwemmxa(sltsctx *ctx, sltsmx *mx, uint32_t *held) {
  if (held != nullptr && *held == 1) return 0;
  sltsmda(ctx, mx);
  if (held != nullptr) *held = 1;
  return 1;
}

extern "C" void lwemmxr(sltsctx *ctx, sltsmx *mx, uint32_t *held,
                        int32_t taken) {
  if ((taken & 0xFF) != 1) return;
  if (held != nullptr) *held = 0;
  sltsmdr(ctx, mx);
}

namespace {

int32_t lwemstinit(sltsctx *ctx, lwemgdu *g) {
  g->st = lwemgd{};
  lwemmxi(ctx, &g->st.mx_lwemgd, &g->st.held_lwemgd);
  return 0;
}

int32_t lwemsttake(sltsctx *ctx, lwemgdu *g) {
  return lwemmxa(ctx, &g->st.mx_lwemgd, &g->st.held_lwemgd);
}

void lwemstgive(sltsctx *ctx, lwemgdu *g, int32_t taken) {
  lwemmxr(ctx, &g->st.mx_lwemgd, &g->st.held_lwemgd, taken);
}

void lwemstfini(sltsctx *, lwemgdu *) {}

// Every caller of the single-threaded build has owner id 1.
uintptr_t lwemstself(sltsctx *) { return 1; }

}  // namespace

const lwemgops lwemgopsst = {lwemstinit, lwemsttake, lwemstgive, lwemstfini,
                             lwemstself};
