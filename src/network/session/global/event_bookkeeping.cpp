// The global's count of connections registered for session events: how
// many, how many had their registration fail (the failure is reported at
// the next wait), and the lowest and highest registered slot that bound
// the event wait's scan.
#include "network/session/global/session_internal.h"

namespace {

enum { EVT_FAILED = 128 };  // event byte 2 of a failed registration; byte 0 of a taken one

bool registration_failed(const nsctx *ctx) { return ctx->nsctxevt[2] == EVT_FAILED; }

bool already_registered(const nsctx *ctx) {
  const nsres &r = ctx->nsctxevr;
  return r.nsresns == NSE_BADSTATE && r.nsresns2 == NSE_REGISTERED;
}

int32_t slot_of(const nsctx *ctx) {
  return ctx->nsctxcxd != nullptr ? ctx->nsctxcxd->nscxdcid : -1;
}

// A registered slot: one whose context is counted (event byte 0 non-zero).
bool counted(const nsgbu *gbu, int32_t i) {
  const nsctx *c = gbu->nsgbunst[i];
  return c != nullptr && c->nsctxevt[0] != 0;
}

}  // namespace

extern "C" {

void nsgbladd(nsgbu *gbu, nsctx *ctx) {
  if (gbu == nullptr || ctx == nullptr || gbu->nsgbumgc != NS_MAGIC) return;
  int32_t slot = slot_of(ctx);
  if (slot < 0 || slot >= gbu->nsgbunos) return;
  if (registration_failed(ctx)) {
    if (already_registered(ctx)) return;
    ctx->nsctxevt[0] = EVT_FAILED;
    ++gbu->nsgbunpr;
  } else if (ctx->nsctxevn == 1 || ctx->nsctxevn == 2) {
    ++gbu->nsgbuntt;
  } else {
    return;
  }
  if (gbu->nsgbuntn++ == 0) {
    gbu->nsgbutlo = gbu->nsgbuthi = slot;
  } else {
    if (slot < gbu->nsgbutlo) gbu->nsgbutlo = slot;
    if (slot > gbu->nsgbuthi) gbu->nsgbuthi = slot;
  }
}

void nsgblsub(nsgbu *gbu, nsctx *ctx) {
  if (gbu == nullptr || ctx == nullptr || gbu->nsgbumgc != NS_MAGIC) return;
  int32_t slot = slot_of(ctx);
  if (slot < 0 || slot >= gbu->nsgbunos) return;
  if (registration_failed(ctx)) {
    if (already_registered(ctx)) return;
    if (gbu->nsgbunpr > 0) --gbu->nsgbunpr;
  } else if (ctx->nsctxevn == 1 || ctx->nsctxevn == 2) {
    if (gbu->nsgbuntt > 0) --gbu->nsgbuntt;
  } else {
    return;
  }
  if (gbu->nsgbuntn > 0) --gbu->nsgbuntn;
  gbu->nsgbuntl[slot] = nullptr;
  gbu->nsgbunol[slot] = nullptr;
  bool boundary = slot == gbu->nsgbutlo || slot == gbu->nsgbuthi;
  if (!boundary) return;
  // The removed context may still sit in its slot: skip it in the rescan.
  int32_t lo = -1, hi = -1;
  for (int32_t i = 0; i < gbu->nsgbunos; ++i) {
    if (i == slot || !counted(gbu, i)) continue;
    if (lo < 0) lo = i;
    hi = i;
  }
  gbu->nsgbutlo = lo < 0 ? 0 : lo;
  gbu->nsgbuthi = hi < 0 ? 0 : hi;
  gbu->nsgbuinc = 3;
}

int nsgbltst(nsgbu *gbu, nsctx *ctx) {
  if (gbu == nullptr || ctx == nullptr) return -1;
  if (registration_failed(ctx)) return 0;
  if (ctx->nsctxevn != 1 && ctx->nsctxevn != 2) return -1;
  if (gbu->nsgbuntw != 0 || gbu->nsgbuntc != 0) return -1;
  return 0;
}

}  // extern "C"
