// Driving a handle's queues from the caller's thread: collecting finished
// requests, waiting for them, draining every queue, and waking processes
// that wait for completions.
#include "kernel/fileio/transfers.h"

namespace {

kgffpga* area(kgsmp* ctx) { return kgffpgap(ctx); }

// Covers the asynchronous block groups 4 to 7 only; requests pending in groups 0 to 3 are issued
// by kgffgo alone.
void issue_async(kgsmp* ctx, kgffhd* hdl) {
  for (uint32_t g = 4; g < 8; ++g) kgffrdisp(ctx, hdl, g);
}

bool any_pending(const kgffhd* hdl) {
  for (uint32_t g = 0; g < KGFF_GROUPS; ++g) {
    if (!kgfflempty(&hdl->kgffhdqg[g].kgffqgpend)) return true;
  }
  return false;
}

bool any_active(const kgffhd* hdl) {
  for (uint32_t g = 0; g < KGFF_GROUPS; ++g) {
    if (!kgfflempty(&hdl->kgffhdqg[g].kgffqgrun)) return true;
  }
  return false;
}

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

uint32_t kgffrwat(kgsmp* ctx, kgffhd* hdl, uint32_t count) {
  kgffpga* pga = area(ctx);
  slerc err;
  skgfrsb* sb = nullptr;
  // The wait context's word tells posters which process waits.
  int32_t* word = pga->kgffpgrw != nullptr ? &pga->kgffpgrw->skgfrwpid : nullptr;
  const int32_t answer = skgfrwat(&err, pga->kgffpgrc, count, &sb, word);
  // The 1 makes kgffwat return at once, without its sequential pass.
  if (answer == 3) return 1;
  if (answer == 2) {
    issue_async(ctx, hdl);
    return 0;
  }
  if (err.slercoer != 0) kgecss(ctx, ctx->kgefac, &err);
  if (sb != nullptr) {
    kgffrsb* rio = static_cast<kgffrsb*>(sb->skgfrsbcaller);
    // The wait runs on the layer context shared by the handles, so the finished request may be
    // another handle's; its own record names the owner.
    kgffrpc(ctx, rio->kgffrsbhd, rio->kgffrsbrq);
  }
  kgffrca(ctx, hdl);
  // Callbacks run by the completions above may have queued new requests, which go out in this same
  // round.
  issue_async(ctx, hdl);
  return 0;
}

void kgffqwat(kgsmp* ctx, kgffhd* hdl) {
  kgffqcl(ctx, hdl);
  kgffqdisp(ctx, hdl);
}

extern "C" uint32_t kgffwat(kgsmp* ctx, kgffhd* hdl, uint32_t count) {
  if (!kgffhdlive(hdl)) {
    kgesic1(ctx, ctx->kgefac, KGFF_E_WAT, KGENUM(addr(hdl)));
    return 0;
  }
  if (kgffrwat(ctx, hdl, count) != 0) return 1;
  kgffqwat(ctx, hdl);
  return 0;
}

// One round of collecting and issuing like kgffwat's, but without the wait in kgffrwat.
extern "C" void kgffchk(kgsmp* ctx, kgffhd* hdl) {
  if (!kgffhdlive(hdl)) {
    kgesic1(ctx, ctx->kgefac, KGFF_E_CHK, KGENUM(addr(hdl)));
    return;
  }
  kgffrca(ctx, hdl);
  issue_async(ctx, hdl);
  kgffqcl(ctx, hdl);
  kgffqdisp(ctx, hdl);
}

extern "C" void kgffdrain(kgsmp* ctx, kgffhd* hdl) {
  // The lists of a handle that is not valid are not read.
  if (!kgffhdlive(hdl)) {
    kgesic1(ctx, ctx->kgefac, KGFF_E_GO, KGENUM(addr(hdl)));
    return;
  }
  // Both lists are looked at afresh each round, because a callback can queue more work and a
  // request to be retried returns to pending.
  for (;;) {
    if (any_pending(hdl)) {
      kgffgo(ctx, hdl);
      kgffwat(ctx, hdl, KGFF_WAIT_ALL);
    } else if (any_active(hdl)) {
      kgffwat(ctx, hdl, KGFF_WAIT_ALL);
    } else {
      return;
    }
  }
}

extern "C" void kgffrpst(slerc* err, kgsmp* ctx, const int32_t* handles, uint32_t count) {
  slseti(err);
  kgffpga* pga = area(ctx);
  for (uint32_t i = 0; i < count; ++i) {
    slerc one;
    skgfrpst(&one, pga->kgffpgrc, &handles[i]);
    // A later success leaves an earlier failure standing: if the second of three posts fails, err
    // holds that one; of several failures the last remains.
    if (one.slercoer != 0) *err = one;
  }
}
