// Vector transfers: up to 128 buffers read from or written to consecutive
// blocks of a file, carried out as one vector request of the layer, as one
// request through the handle's coalescing buffer, or split into one request
// per buffer, whichever the caller or the layer prefers.
#include <string.h>

#include "kernel/fileio/transfers.h"

namespace {
const char* const kVecBuf = "KGFF vec buf";
const char* const kDescriptors = "KGFF skgfrbd";

enum class Strategy { vector, split, coalesce };

kgffpga* area(kgsmp* ctx) { return kgffpgap(ctx); }

// How the layer would like the transfer: 1 vector, 2 split, 3 coalesce; a
// vector of more elements than the layer takes is coalesced.
Strategy ask_layer(kgsmp* ctx, kgffiov* iov, bool reading, uint32_t mode, uint32_t count) {
  uint32_t query = reading ? 1 : 3;
  if (mode == KGFF_MODE_ASYNC) query += 1;
  slerc err;
  const int32_t answer = skgfask(&err, area(ctx)->kgffpgrc, iov->kgffiovos, query);
  if (err.slercoer != 0) return Strategy::split;
  if (answer == 1) return count > KGFF_COALESCE_MIN ? Strategy::coalesce : Strategy::vector;
  if (answer == 3) return Strategy::coalesce;
  return Strategy::split;
}

// True when a queued coalesced transfer of the handle still holds the
// coalescing buffer: its data is there until the request completes, so no
// other transfer may use (or reallocate) the buffer before that.
bool buffer_busy(kgffhd* hdl) {
  static const uint32_t groups[] = {0, 1, 4, 5};
  for (uint32_t g : groups) {
    kgglk* lists[] = {&hdl->kgffhdqg[g].kgffqgrun, &hdl->kgffhdqg[g].kgffqgpend};
    for (kgglk* head : lists) {
      for (kgglk* l = head->kgglknxt; l != head; l = l->kgglknxt) {
        const kgffrsb* rio = kgffrqsb(kgfflrq(l));
        if (rio->kgffrsbvrq != nullptr && rio->kgffrsbvrq->kgffvrqbuf != nullptr) return true;
      }
    }
  }
  return false;
}

// The handle's coalescing buffer with room for total bytes from a 512-byte
// boundary, allocated or grown as needed; null (the allocation's error
// discarded, the buffer forgotten) when memory cannot be had.
uint8_t* coalescing_buffer(kgsmp* ctx, kgffhd* hdl, uint32_t total) {
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    if (hdl->kgffhdvbuf != nullptr && hdl->kgffhdvsz < total) {
      void* old = hdl->kgffhdvbuf;
      hdl->kgffhdvbuf = nullptr;
      hdl->kgffhdvsz = 0;
      kghfrf(ctx, ctx->kgsmpg, old, kVecBuf);
    }
    if (hdl->kgffhdvbuf == nullptr) {
      hdl->kgffhdvbuf = kghalf(ctx, ctx->kgsmpg, total + KGFF_VBUF_SPARE, 0, nullptr, kVecBuf);
      hdl->kgffhdvsz = total;
    }
    kgefrpop(ctx, &fr);
  } else {
    kgeres(ctx);
    hdl->kgffhdvbuf = nullptr;
    hdl->kgffhdvsz = 0;
    return nullptr;
  }
  const uintptr_t at = reinterpret_cast<uintptr_t>(hdl->kgffhdvbuf);
  return reinterpret_cast<uint8_t*>((at + KGFF_VBUF_SPARE) & ~uintptr_t{KGFF_VBUF_SPARE});
}

// Issues a list of requests synchronously and leaves them on it.
void issue_list(kgsmp* ctx, kgglk* list, uint32_t code) {
  slerc scratch;
  skgfqio(&scratch, area(ctx)->kgffpgrc, reinterpret_cast<skgfrlnk*>(list), code);
}

// What every strategy needs to know of one transfer.
struct Transfer {
  kgffhd* hdl;
  kgffiov* iov;
  bool reading;
  uint32_t mode;
  slerc* err;         // never null: a scratch record when the caller gave none
  slerc* caller_err;  // what queued transfers report into (the layer copes with null)
  uint32_t first;
  const kgffel* els;
  uint32_t count;
  uint32_t* elapsed;
  uint32_t total;
  kgffcbk cb;
  void* arg;
};

// The pending list of the queued or asynchronous group for single-buffer
// requests (0 or 1, plus 4 asynchronous) or vector requests (2 or 3).
kgglk* pending(const Transfer& t, uint32_t base) {
  uint32_t group = base + (t.reading ? 0 : 1);
  if (t.mode == KGFF_MODE_ASYNC) group += 4;
  return &t.hdl->kgffhdqg[group].kgffqgpend;
}

void as_vector(kgsmp* ctx, const Transfer& t) {
  skgfrbd* pairs = static_cast<skgfrbd*>(
      kghalf(ctx, &t.hdl->kgffhdhp->kgffhhpds, sizeof(skgfrbd) * t.count, 1, nullptr, kDescriptors));
  for (uint32_t i = 0; i < t.count; ++i) {
    pairs[i].skgfrbdbuf = t.els[i].kgffelbuf;
    pairs[i].skgfrbdlen = static_cast<uint32_t>(t.els[i].kgffellen);
  }
  const uint32_t flags = static_cast<uint32_t>(t.els[0].kgffelflg & 1u);
  const uint32_t code = SKGFR_OP_VECTOR | (t.reading ? SKGFR_OP_READ : SKGFR_OP_WRITE);
  if (t.mode == KGFF_MODE_SYNC) {
    skgfrrq rq;
    kgffrqfill(t.hdl, &rq, t.hdl->kgffhdsb, t.iov, t.first, nullptr, t.count, flags, t.err, t.elapsed,
               nullptr, nullptr);
    rq.skgfrrqdata.skgfrrqvec = pairs;
    kgglk list;
    kgglkini(&list);
    kgffladd(&list, kgffrqlnk(&rq));
    issue_list(ctx, &list, code);
    kgfflrm(kgffrqlnk(&rq));
    kghfrf(ctx, &t.hdl->kgffhdhp->kgffhhpds, pairs, kDescriptors);
    return;
  }
  skgfrrq* rq = static_cast<skgfrrq*>(kgffalo(ctx, t.hdl, KGFF_T_RRQ, 1));
  kgffrsb* rio = static_cast<kgffrsb*>(kgffalo(ctx, t.hdl, KGFF_T_RIOSB, 1));
  kgffrqfill(t.hdl, rq, rio, t.iov, t.first, nullptr, t.count, flags, t.caller_err, t.elapsed, t.cb,
             t.arg);
  rq->skgfrrqdata.skgfrrqvec = pairs;
  rio->kgffrsbbd = pairs;
  kgffladd(pending(t, 2), kgffrqlnk(rq));
}

void coalesced(kgsmp* ctx, const Transfer& t, uint8_t* buf) {
  if (!t.reading) {
    uint32_t at = 0;
    for (uint32_t i = 0; i < t.count; ++i) {
      memcpy(buf + at, t.els[i].kgffelbuf, t.els[i].kgffellen);
      at += static_cast<uint32_t>(t.els[i].kgffellen);
    }
  }
  const uint32_t flags = static_cast<uint32_t>(t.els[0].kgffelflg & 1u);
  if (t.mode == KGFF_MODE_SYNC) {
    skgfrrq rq;
    kgffrqfill(t.hdl, &rq, t.hdl->kgffhdsb, t.iov, t.first, buf, t.total, flags, t.err, t.elapsed,
               nullptr, nullptr);
    kgglk list;
    kgglkini(&list);
    kgffladd(&list, kgffrqlnk(&rq));
    issue_list(ctx, &list, t.reading ? SKGFR_OP_READ : SKGFR_OP_WRITE);
    kgfflrm(kgffrqlnk(&rq));
    if (t.reading && t.hdl->kgffhdsb->kgffrsbos->skgfrsbstat == SKGFR_ST_DONE) {
      uint32_t at = 0;
      for (uint32_t i = 0; i < t.count; ++i) {
        memcpy(t.els[i].kgffelbuf, buf + at, t.els[i].kgffellen);
        at += static_cast<uint32_t>(t.els[i].kgffellen);
      }
    }
    return;
  }
  skgfrrq* rq = static_cast<skgfrrq*>(kgffalo(ctx, t.hdl, KGFF_T_RRQ, 1));
  kgffrsb* rio = static_cast<kgffrsb*>(kgffalo(ctx, t.hdl, KGFF_T_RIOSB, 1));
  kgffvrq* vrq = static_cast<kgffvrq*>(kgffalo(ctx, t.hdl, KGFF_T_VRQ, 1));
  kgffrqfill(t.hdl, rq, rio, t.iov, t.first, buf, t.total, flags, t.caller_err, t.elapsed, t.cb, t.arg);
  vrq->kgffvrqbuf = buf;
  vrq->kgffvrqerr = t.caller_err;
  vrq->kgffvrqelap = t.elapsed;
  if (t.reading) {
    for (uint32_t i = 0; i < t.count; ++i) {
      vrq->kgffvrqeb[i] = t.els[i].kgffelbuf;
      vrq->kgffvrqel[i] = static_cast<uint32_t>(t.els[i].kgffellen);
    }
    vrq->kgffvrqncp = t.count;
  }
  rio->kgffrsbvrq = vrq;
  kgffladd(pending(t, 0), kgffrqlnk(rq));
}

void split(kgsmp* ctx, const Transfer& t) {
  const uint32_t blksize = t.iov->kgffiovfib->kgfffibid->skgfrfibbsz;
  kgffvrq* vrq = nullptr;
  if (t.mode != KGFF_MODE_SYNC) {
    vrq = static_cast<kgffvrq*>(kgffalo(ctx, t.hdl, KGFF_T_VRQ, 1));
    vrq->kgffvrqout = t.count;
    vrq->kgffvrqerr = t.caller_err;
    vrq->kgffvrqelap = t.elapsed;
    if (t.elapsed != nullptr) *t.elapsed = 0;
  }
  kgglk list;
  kgglkini(&list);
  uint32_t offset = 0;
  for (uint32_t i = 0; i < t.count; ++i) {
    skgfrrq* rq = static_cast<skgfrrq*>(kgffalo(ctx, t.hdl, KGFF_T_RRQ, 1));
    kgffrsb* rio = static_cast<kgffrsb*>(kgffalo(ctx, t.hdl, KGFF_T_RIOSB, 1));
    const uint32_t block = t.first + (blksize != 0 ? offset / blksize : 0);
    const uint32_t len = static_cast<uint32_t>(t.els[i].kgffellen);
    kgffrqfill(t.hdl, rq, rio, t.iov, block, t.els[i].kgffelbuf, len,
               static_cast<uint32_t>(t.els[i].kgffelflg & 1u), &rio->kgffrsberr, &rio->kgffrsbelap,
               t.cb, t.arg);
    rio->kgffrsbvrq = vrq;
    kgffladd(vrq != nullptr ? pending(t, 0) : &list, kgffrqlnk(rq));
    offset += len;
  }
  if (vrq != nullptr) return;

  issue_list(ctx, &list, t.reading ? SKGFR_OP_READ : SKGFR_OP_WRITE);
  bool failed = false;
  if (t.elapsed != nullptr) *t.elapsed = 0;
  while (!kgfflempty(&list)) {
    skgfrrq* rq = kgfflrq(list.kgglknxt);
    kgfflrm(kgffrqlnk(rq));
    kgffrsb* rio = kgffrqsb(rq);
    if (!failed && rio->kgffrsbos->skgfrsbstat != SKGFR_ST_DONE) {
      *t.err = rio->kgffrsberr;
      failed = true;
    }
    if (t.elapsed != nullptr) *t.elapsed += rio->kgffrsbelap;
    kgfffre(ctx, t.hdl, KGFF_T_RRQ, rq);
    kgfffre(ctx, t.hdl, KGFF_T_RIOSB, rio);
  }
}

}  // namespace

void kgffvop(kgsmp* ctx, kgffhd* hdl, uint32_t op, const kgffprm* prm, uint32_t mode, kgffcbk cb,
             void* arg) {
  const uintptr_t* p = prm->kgffprmw;
  Transfer t;
  t.hdl = hdl;
  slerc scratch;
  t.caller_err = reinterpret_cast<slerc*>(p[0]);
  t.err = t.caller_err != nullptr ? t.caller_err : &scratch;
  const uint32_t key = static_cast<uint32_t>(p[1]);
  t.first = static_cast<uint32_t>(p[2]);
  t.els = reinterpret_cast<const kgffel*>(p[3]);
  t.count = static_cast<uint32_t>(p[4]);
  t.elapsed = reinterpret_cast<uint32_t*>(p[5]);
  const uint32_t options = static_cast<uint32_t>(p[6]);
  t.reading = op == KGFF_OP_VREAD;
  t.cb = cb;
  t.arg = arg;
  slseti(t.err);

  t.iov = kgffgiov(ctx, hdl, key, 1, t.err);
  if (t.iov == nullptr) {
    if (mode != KGFF_MODE_SYNC && cb != nullptr) cb(ctx, arg);
    return;
  }
  if (t.count == 0 || t.count > KGFF_VEC_MAX) {
    kgesic1(ctx, ctx->kgefac, KGFF_E_VEC_COUNT, KGENUM(t.count));
    return;
  }
  if (mode == KGFF_MODE_ASYNC && t.iov->kgffiovos->skgfriovasync == 0) mode = KGFF_MODE_QUEUED;
  t.mode = mode;

  Strategy how;
  if ((options & KGFF_VEC_COALESCE) != 0) {
    how = Strategy::coalesce;
  } else if ((options & KGFF_VEC_SPLIT) != 0) {
    how = Strategy::split;
  } else {
    how = ask_layer(ctx, t.iov, t.reading, mode, t.count);
  }

  uint64_t total = 0;
  for (uint32_t i = 0; i < t.count; ++i) total += t.els[i].kgffellen;
  t.total = static_cast<uint32_t>(total > UINT32_MAX ? UINT32_MAX : total);
  uint8_t* buf = nullptr;
  if (how == Strategy::coalesce) {
    if (total <= KGFF_PIECE_MAX && !buffer_busy(hdl)) buf = coalescing_buffer(ctx, hdl, t.total);
    if (buf == nullptr) how = Strategy::split;
  }
  switch (how) {
    case Strategy::vector: as_vector(ctx, t); break;
    case Strategy::coalesce: coalesced(ctx, t, buf); break;
    case Strategy::split: split(ctx, t); break;
  }
}

extern "C" void kgffxvec(kgsmp* ctx, kgffhd* hd, uint32_t op, const kgffprm* p, kgffres* /*r*/,
                         uint32_t mode, kgffcbk cb, void* arg) {
  kgffvop(ctx, hd, op, p, mode, cb, arg);
}
