// Completing block requests: the records go back to the handle's pools, the
// elements of a split or coalesced vector transfer are gathered into the
// caller's error record, time word and buffers, and the caller's callback
// is called once per transfer.
#include <string.h>

#include "kernel/fileio/transfers.h"

namespace {
const char* const kDescriptors = "KGFF skgfrbd";

kgffpga* area(kgsmp* ctx) { return kgffpgap(ctx); }

// A coalesced read is copied out of the aligned buffer to the elements.
void copy_out(const kgffvrq* vrq) {
  const uint8_t* from = static_cast<const uint8_t*>(vrq->kgffvrqbuf);
  for (uint32_t i = 0; i < vrq->kgffvrqncp; ++i) {
    memcpy(vrq->kgffvrqeb[i], from, vrq->kgffvrqel[i]);
    from += vrq->kgffvrqel[i];
  }
}

}  // namespace

bool kgffrsettle(kgsmp* ctx, kgffhd* hdl, skgfrrq* rq, kgglk* busy, kgglk* other) {
  skgfrsb* sb = rq->skgfrrqsb;
  switch (sb->skgfrsbstat) {
    case SKGFR_ST_DONE:
    case SKGFR_ST_FAILED:
      kgffrpc(ctx, hdl, rq);
      return false;
    case SKGFR_ST_REJECTED:
      if (sb->skgfrsberr != nullptr) kgecrs(ctx, ctx->kgefac, sb->skgfrsberr);
      kgffrpc(ctx, hdl, rq);
      return true;
    case SKGFR_ST_BUSY:
      kgfflrm(kgffrqlnk(rq));
      kgffladd(busy, kgffrqlnk(rq));
      return false;
    default:
      kgfflrm(kgffrqlnk(rq));
      kgffladd(other, kgffrqlnk(rq));
      return false;
  }
}

void kgffrpc(kgsmp* ctx, kgffhd* /*hdl*/, skgfrrq* rq) {
  kgfflrm(kgffrqlnk(rq));
  kgffrsb* rio = kgffrqsb(rq);
  kgffhd* owner = rio->kgffrsbhd;
  const bool done = rio->kgffrsbos->skgfrsbstat == SKGFR_ST_DONE;
  kgffvrq* vrq = rio->kgffrsbvrq;
  kgffcbk cb = nullptr;
  if (vrq == nullptr) {
    cb = rio->kgffrsbcb;
  } else if (vrq->kgffvrqbuf == nullptr) {
    // One element of a split transfer; the callback waits for the last.
    vrq->kgffvrqout--;
    if (done) {
      if (vrq->kgffvrqelap != nullptr) *vrq->kgffvrqelap += rio->kgffrsbelap;
    } else if (vrq->kgffvrqerr != nullptr) {
      *vrq->kgffvrqerr = rio->kgffrsberr;
    }
    if (vrq->kgffvrqout == 0) {
      cb = rio->kgffrsbcb;
      kgfffre(ctx, owner, KGFF_T_VRQ, vrq);
    }
  } else {
    if (done) copy_out(vrq);
    cb = rio->kgffrsbcb;
    kgfffre(ctx, owner, KGFF_T_VRQ, vrq);
  }
  void* arg = rio->kgffrsbarg;
  if (rio->kgffrsbbd != nullptr) {
    kghfrf(ctx, &owner->kgffhdhp->kgffhhpds, rio->kgffrsbbd, kDescriptors);
    rio->kgffrsbbd = nullptr;
  }
  kgfffre(ctx, owner, KGFF_T_RRQ, rq);
  kgfffre(ctx, owner, KGFF_T_RIOSB, rio);
  if (cb != nullptr) cb(ctx, arg);
}

void kgffrcl(kgsmp* ctx, kgffhd* hdl, uint32_t group) {
  kgglk* active = &hdl->kgffhdqg[group].kgffqgrun;
  if (kgfflempty(active)) return;
  kgglk list;
  kgffltake(&list, active);
  skgfrctx* rctx = area(ctx)->kgffpgrc;
  bool rejected = false;
  while (!kgfflempty(&list)) {
    skgfrrq* rq = kgfflrq(list.kgglknxt);
    skgfrchk(rctx, rq->skgfrrqsb);
    rejected |= kgffrsettle(ctx, hdl, rq, active, active);
  }
  if (rejected) kgesic1(ctx, ctx->kgefac, KGFF_E_CHECK_REJ, KGENUM(group));
}

void kgffrca(kgsmp* ctx, kgffhd* hdl) {
  kgffpga* pga = area(ctx);
  if (pga->kgffpgpoll == 0) {
    for (uint32_t g = 4; g < 8; ++g) kgffrcl(ctx, hdl, g);
    return;
  }
  for (;;) {
    slerc err;
    skgfrsb* sb = nullptr;
    if (skgfnxtio(&err, pga->kgffpgrc, &sb) == 2) return;
    if (err.slercoer != 0) kgecss(ctx, ctx->kgefac, &err);
    if (sb == nullptr) return;
    kgffrsb* rio = static_cast<kgffrsb*>(sb->skgfrsbcaller);
    kgffrpc(ctx, rio->kgffrsbhd, rio->kgffrsbrq);
  }
}
