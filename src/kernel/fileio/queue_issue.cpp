// Issuing a handle's queued block requests: each group's pending list goes
// to the layer in one call with the group's operation code, and what the
// layer settled at once is completed.
#include <string.h>

#include "kernel/fileio/transfers.h"

namespace {

// The layer's operation code of each block group.
constexpr uint32_t kGroupCode[8] = {
    SKGFR_OP_READ,                                    // 0 queued reads
    SKGFR_OP_WRITE,                                   // 1 queued writes
    SKGFR_OP_VECTOR | SKGFR_OP_READ,                  // 2 queued vector reads
    SKGFR_OP_VECTOR | SKGFR_OP_WRITE,                 // 3 queued vector writes
    SKGFR_OP_ASYNC | SKGFR_OP_READ,                   // 4 asynchronous reads
    SKGFR_OP_ASYNC | SKGFR_OP_WRITE,                  // 5 asynchronous writes
    SKGFR_OP_ASYNC | SKGFR_OP_VECTOR | SKGFR_OP_READ, // 6 asynchronous vector reads
    SKGFR_OP_ASYNC | SKGFR_OP_VECTOR | SKGFR_OP_WRITE // 7 asynchronous vector writes
};

// The order in which kgffgo issues the block groups: asynchronous first, so
// that they are under way while the synchronous ones run.
constexpr uint32_t kGoOrder[8] = {4, 5, 6, 7, 0, 1, 2, 3};


kgffpga* area(kgsmp* ctx) { return kgffpgap(ctx); }

}  // namespace

void kgffdbwrkill(kgsmp* ctx, skgfrrq* rq, uint32_t op) {
  const kgffpga* pga = area(ctx);
  if ((pga->kgffpgrole & 2u) == 0) return;
  if ((op & SKGFR_OP_ASYNC) == 0 || (op & SKGFR_OP_WRITE) == 0) return;
  const skgfriov* iov = rq->skgfrrqiov;
  if (iov == nullptr || iov->skgfriovfib == nullptr) return;
  if (strcmp(iov->skgfriovfib->skgfrfibname, KGFF_TEST_VOLUME) != 0 || rq->skgfrrqblk != 3) return;
  kgesec0(ctx, ctx->kgefac, KGFF_EV_KILL_WRITE);
}

void kgffrdisp(kgsmp* ctx, kgffhd* hdl, uint32_t group) {
  kgglk* pending = &hdl->kgffhdqg[group].kgffqgpend;
  if (kgfflempty(pending)) return;
  // The pass works on its own list: callbacks may queue new requests, which
  // wait for the next pass.
  kgglk list;
  kgffltake(&list, pending);
  const uint32_t code = kGroupCode[group];
  slerc scratch;
  skgfqio(&scratch, area(ctx)->kgffpgrc, reinterpret_cast<skgfrlnk*>(&list), code);

  if ((code & SKGFR_OP_ASYNC) == 0) {
    while (!kgfflempty(&list)) kgffrpc(ctx, hdl, kgfflrq(list.kgglknxt));
    return;
  }
  // A request the layer rejected is reported after the others of the pass
  // are settled, so that none of them is left behind on this list.
  bool rejected = false;
  while (!kgfflempty(&list)) {
    skgfrrq* rq = kgfflrq(list.kgglknxt);
    if (kgsevlvl(ctx, KGFF_EV_KILL_WRITE) != 0) kgffdbwrkill(ctx, rq, code);
    // In progress: on to the in-progress list; to be retried: it waits for
    // the next pass.
    rejected |= kgffrsettle(ctx, hdl, rq, &hdl->kgffhdqg[group].kgffqgrun, pending);
  }
  if (rejected) kgesic1(ctx, ctx->kgefac, KGFF_E_ISSUE_REJ, KGENUM(group));
}

extern "C" void kgffgo(kgsmp* ctx, kgffhd* hdl) {
  if (!kgffhdlive(hdl)) {
    kgesic1(ctx, ctx->kgefac, KGFF_E_GO, KGENUM(reinterpret_cast<uintptr_t>(hdl)));
    return;
  }
  for (uint32_t g : kGoOrder) kgffrdisp(ctx, hdl, g);
  kgffqdisp(ctx, hdl);
}
