// Sequential transfers: whole blocks written to or read from the backup
// piece open on a device. A transfer is issued at once; the device layer
// may finish it, ask for it to be issued again (it then waits in the
// handle's sequential group) or finish it later.
#include "kernel/fileio/transfers.h"

namespace {

kgffpga* area(kgsmp* ctx) { return kgffpgap(ctx); }

// Statuses of the device layer that this file sees beyond its own header's.
constexpr int32_t kInProgress = 1;
constexpr int32_t kAgain = 6;

// Where a status is looked at: when the transfer is first issued, issued
// again from the pending list, or checked on the in-progress list.
enum class Pass { first, again, check };

// Hands the transfer to the device layer.
void issue(kgsmp* ctx, kgffqsb* q) {
  skgfqfil* fil = q->kgffqsbfil->kgfffilos;
  if (q->kgffqsbdir == 1) {
    skgfrd(area(ctx)->kgffpgqc, fil, q->kgffqsbos, q->kgffqsbbuf, q->kgffqsbnblk);
  } else {
    skgfwrt(area(ctx)->kgffpgqc, fil, q->kgffqsbos, q->kgffqsbbuf, q->kgffqsbnblk);
  }
}

// Finishes a transfer: the record goes back to the pool and the callback
// (never in synchronous mode) is called.
void finish(kgsmp* ctx, kgffqsb* q, uint32_t mode) {
  kgffhd* hdl = q->kgffqsbhd;
  kgffcbk cb = q->kgffqsbcb;
  void* arg = q->kgffqsbarg;
  kgfflrm(&q->kgffqsblnk);
  kgfffre(ctx, hdl, KGFF_T_QIOSB, q);
  if (mode != KGFF_MODE_SYNC && cb != nullptr) cb(ctx, arg);
}

// Acts on the layer's status. Returns false when the transfer stays where
// it is (in progress, or to be issued again); an error is raised after the
// record went back to the pool.
bool settle(kgsmp* ctx, kgffqsb* q, uint32_t mode, Pass pass) {
  kgffhd* hdl = q->kgffqsbhd;
  skgfqsb* sb = q->kgffqsbos;
  kgglk* group_active = &hdl->kgffhdqg[KGFF_GROUP_SEQ].kgffqgrun;
  kgglk* group_pending = &hdl->kgffhdqg[KGFF_GROUP_SEQ].kgffqgpend;
  const int32_t status = sb->skgfqsbstat;
  if ((status == kInProgress || status == kAgain) && mode == KGFF_MODE_SYNC) {
    kgfffre(ctx, hdl, KGFF_T_QIOSB, q);
    kgesic1(ctx, ctx->kgefac, KGFF_E_Q_SYNC, KGENUM(static_cast<uint32_t>(status)));
    return true;
  }
  switch (status) {
    case kInProgress:
      if (pass != Pass::check) {
        kgfflrm(&q->kgffqsblnk);
        kgffladd(group_active, &q->kgffqsblnk);
      }
      return false;
    case kAgain:
      if (pass == Pass::first) kgffladd(group_pending, &q->kgffqsblnk);
      return false;
    case SKGFQ_ST_END:
    case SKGFQ_ST_EOM:
      *q->kgffqsbendw = 1;
      q->kgffqsbfil->kgfffilend = 1;
      [[fallthrough]];
    case SKGFQ_ST_DONE:
      *q->kgffqsbcntw = sb->skgfqsbcnt;
      [[fallthrough]];
    case SKGFQ_ST_ERROR:
      finish(ctx, q, mode);
      return true;
    default: {
      // Rejected by the layer.
      if (sb->skgfqsberr != nullptr) kgecrs(ctx, ctx->kgefac, sb->skgfqsberr);
      kgfflrm(&q->kgffqsblnk);
      kgfffre(ctx, hdl, KGFF_T_QIOSB, q);
      const int32_t code = pass == Pass::first   ? KGFF_E_QISSUE
                           : pass == Pass::again ? KGFF_E_QREISSUE
                                                 : KGFF_E_QCHECK;
      kgesic1(ctx, ctx->kgefac, code, KGENUM(static_cast<uint32_t>(status)));
      return true;
    }
  }
}

// Puts what a pass did not reach back on the list it came from, in order.
void restore(kgglk* to, kgglk* rest) {
  while (!kgfflempty(rest)) {
    kgglk* l = rest->kgglknxt;
    kgfflrm(l);
    kgffladd(to, l);
  }
}

}  // namespace

void kgffqrw(kgsmp* ctx, kgffhd* hdl, uint32_t op, const kgffprm* prm, kgffres* res, uint32_t mode,
             kgffcbk cb, void* arg) {
  const uintptr_t* p = prm->kgffprmw;
  uintptr_t* r = res->kgffresw;
  slerc* err = reinterpret_cast<slerc*>(p[0]);  // the layer copes with null
  const uint32_t key = static_cast<uint32_t>(p[1]);
  const kgffel* el = reinterpret_cast<const kgffel*>(p[2]);
  uint32_t* elapsed = reinterpret_cast<uint32_t*>(p[3]);
  kgffdev* dev = kgffgdev(ctx, hdl, key);
  kgfffil* fil = dev->kgffdevfil;
  if (fil == nullptr) {
    kgesic1(ctx, ctx->kgefac, KGFF_E_Q_NOFILE, KGENUM(key));
    return;
  }
  if (fil->kgfffilend != 0) {
    if (err != nullptr) slseti(err);
    if (elapsed != nullptr) *elapsed = 0;
    r[1] = 0;
    r[0] = 1;
    if (mode != KGFF_MODE_SYNC && cb != nullptr) cb(ctx, arg);
    return;
  }
  kgffqsb* q = static_cast<kgffqsb*>(kgffalo(ctx, hdl, KGFF_T_QIOSB, 1));
  skgfqsb* sb = q->kgffqsbos;
  sb->skgfqsberr = err;
  sb->skgfqsbelap = elapsed;
  sb->skgfqsbcaller = q;
  kgglkini(&q->kgffqsblnk);
  q->kgffqsbhd = hdl;
  q->kgffqsbcb = cb;
  q->kgffqsbarg = arg;
  q->kgffqsbfil = fil;
  q->kgffqsbbuf = el->kgffelbuf;
  const uint32_t blksize = fil->kgfffilos->skgfqfilbsz;
  q->kgffqsbnblk = blksize != 0 ? static_cast<uint32_t>(el->kgffellen / blksize) : 0;
  q->kgffqsbcntw = &r[1];
  q->kgffqsbdir = op == KGFF_OP_PREAD ? 1 : 0;
  q->kgffqsbendw = &r[0];
  r[0] = 0;
  issue(ctx, q);
  settle(ctx, q, mode, Pass::first);
}

void kgffqdisp(kgsmp* ctx, kgffhd* hdl) {
  kgglk* pending = &hdl->kgffhdqg[KGFF_GROUP_SEQ].kgffqgpend;
  kgglk list;
  kgffltake(&list, pending);
  while (!kgfflempty(&list)) {
    kgffqsb* q = reinterpret_cast<kgffqsb*>(list.kgglknxt);
    issue(ctx, q);
    const int32_t status = q->kgffqsbos->skgfqsbstat;
    if (status == kAgain) {
      // The layer is not ready: this and the rest wait for the next pass.
      restore(pending, &list);
      return;
    }
    if (status == SKGFQ_ST_REJECTED) {
      // About to raise: what the pass did not reach stays pending.
      kgfflrm(&q->kgffqsblnk);
      restore(pending, &list);
    }
    settle(ctx, q, KGFF_MODE_QUEUED, Pass::again);
  }
}

void kgffqcl(kgsmp* ctx, kgffhd* hdl) {
  kgglk* active = &hdl->kgffhdqg[KGFF_GROUP_SEQ].kgffqgrun;
  kgglk list;
  kgffltake(&list, active);
  while (!kgfflempty(&list)) {
    kgffqsb* q = reinterpret_cast<kgffqsb*>(list.kgglknxt);
    const int32_t status = q->kgffqsbos->skgfqsbstat;
    if (status == kInProgress || status == kAgain) {
      kgfflrm(&q->kgffqsblnk);
      kgffladd(active, &q->kgffqsblnk);
      continue;
    }
    if (status == SKGFQ_ST_REJECTED) {
      kgfflrm(&q->kgffqsblnk);
      restore(active, &list);
    }
    settle(ctx, q, KGFF_MODE_QUEUED, Pass::check);
  }
}

extern "C" void kgffxpiece(kgsmp* ctx, kgffhd* hd, uint32_t op, const kgffprm* p, kgffres* r,
                           uint32_t mode, kgffcbk cb, void* arg) {
  kgffqrw(ctx, hd, op, p, r, mode, cb, arg);
}
