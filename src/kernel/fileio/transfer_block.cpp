// Single-buffer block transfers (read and write of one element): issued at
// once in the caller's thread, or queued as a pooled request until the
// caller drives the handle's queues.
#include "kernel/fileio/transfers.h"

namespace {

kgffpga* area(kgsmp* ctx) { return kgffpgap(ctx); }

// Issues one request synchronously with the handle's own status block.
void issue_now(kgsmp* ctx, skgfrrq* rq, uint32_t code) {
  kgglk list;
  kgglkini(&list);
  kgffladd(&list, kgffrqlnk(rq));
  slerc scratch;
  skgfqio(&scratch, area(ctx)->kgffpgrc, reinterpret_cast<skgfrlnk*>(&list), code);
  kgfflrm(kgffrqlnk(rq));
}

}  // namespace

void kgffrqfill(kgffhd* hdl, skgfrrq* rq, kgffrsb* rio, kgffiov* iov, uint32_t block,
                           void* buf, uint32_t len, uint32_t flags, slerc* err, uint32_t* elapsed,
                           kgffcbk cb, void* arg) {
  skgfrsb* sb = rio->kgffrsbos;
  sb->skgfrsbstat = 0;
  sb->skgfrsberr = err;
  sb->skgfrsbelap = elapsed;
  sb->skgfrsbcaller = rio;
  kgglkini(kgffrqlnk(rq));
  rq->skgfrrqiov = iov->kgffiovos;
  rq->skgfrrqsb = sb;
  rq->skgfrrqblk = block;
  rq->skgfrrqdata.skgfrrqbuf = buf;
  rq->skgfrrqlen = len;
  rq->skgfrrqflags = flags;
  rio->kgffrsbrq = rq;
  rio->kgffrsbhd = hdl;
  rio->kgffrsbcb = cb;
  rio->kgffrsbarg = arg;
}

extern "C" void kgffxfer(kgsmp* ctx, kgffhd* hdl, uint32_t op, const kgffprm* prm, kgffres* /*r*/,
                         uint32_t mode, kgffcbk cb, void* arg) {
  const uintptr_t* p = prm->kgffprmw;
  // A caller without an error record: the layer reports a queued
  // transfer's failure nowhere, a synchronous one into a scratch record.
  slerc* const caller_err = reinterpret_cast<slerc*>(p[0]);
  slerc scratch;
  slerc* err = caller_err != nullptr ? caller_err : &scratch;
  const uint32_t key = static_cast<uint32_t>(p[1]);
  const uint32_t first = static_cast<uint32_t>(p[2]);
  const kgffel* el = reinterpret_cast<const kgffel*>(p[3]);
  uint32_t* elapsed = reinterpret_cast<uint32_t*>(p[4]);
  const uint32_t flags = static_cast<uint32_t>(p[5]) | static_cast<uint32_t>(el->kgffelflg & 1u);
  const bool reading = op == KGFF_OP_READ;
  slseti(err);

  kgffiov* iov = kgffgiov(ctx, hdl, key, 1, err);
  if (iov == nullptr) {
    if (mode != KGFF_MODE_SYNC && cb != nullptr) cb(ctx, arg);
    return;
  }
  uint8_t* buf = static_cast<uint8_t*>(el->kgffelbuf);
  const uint32_t len = static_cast<uint32_t>(el->kgffellen);

  if (mode != KGFF_MODE_SYNC) {
    skgfrrq* rq = static_cast<skgfrrq*>(kgffalo(ctx, hdl, KGFF_T_RRQ, 1));
    kgffrsb* rio = static_cast<kgffrsb*>(kgffalo(ctx, hdl, KGFF_T_RIOSB, 1));
    kgffrqfill(hdl, rq, rio, iov, first, buf, len, flags, caller_err, elapsed, cb, arg);
    uint32_t group = reading ? 0 : 1;
    if (mode == KGFF_MODE_ASYNC && iov->kgffiovos->skgfriovasync != 0) group += 4;
    kgffladd(&hdl->kgffhdqg[group].kgffqgpend, kgffrqlnk(rq));
    return;
  }

  // Synchronous: at most one piece's worth at a time, one piece after
  // another, stopping at the first that fails. A piece is whole blocks, so
  // with a block size that does not divide the largest transfer it is the
  // most blocks that fit.
  const uint32_t code = reading ? SKGFR_OP_READ : SKGFR_OP_WRITE;
  const uint32_t blksize = iov->kgffiovfib->kgfffibid->skgfrfibbsz;
  const uint32_t most = blksize != 0 && blksize <= KGFF_PIECE_MAX ? KGFF_PIECE_MAX - KGFF_PIECE_MAX % blksize
                                                                   : KGFF_PIECE_MAX;
  kgffrsb* rio = hdl->kgffhdsb;
  skgfrrq rq;
  uint32_t piece_time = 0;
  uint32_t total_time = 0;
  uint32_t done = 0;
  do {
    const uint32_t piece = len - done > most ? most : len - done;
    const uint32_t block = first + (blksize != 0 ? done / blksize : 0);
    kgffrqfill(hdl, &rq, rio, iov, block, buf + done, piece, flags, err,
               elapsed != nullptr ? &piece_time : nullptr, nullptr, nullptr);
    piece_time = 0;
    issue_now(ctx, &rq, code);
    total_time += piece_time;
    done += piece;
  } while (done < len && rio->kgffrsbos->skgfrsbstat == SKGFR_ST_DONE);
  if (elapsed != nullptr) *elapsed = total_time;
}
