// The segmented-array stream: bytes are the one-byte items of a kghsseg.
// Reads stop at the allocated part and never allocate; writes, fills,
// copies and moves allocate on demand and stop at the array's end.
#include <string.h>

#include "kernel/segarray/segarray_internal.h"

namespace {

kghsseg* array(kghsstream* s) { return static_cast<kghsseg*>(s->data_kghsstream); }

// Operations of the shared write loop.
enum { kWrite = 4, kSet = 5, kCopy = 7 };

// Distance of a position from the start of its segment (inline: from 0).
uint32_t into_segment(const kghsseg* d, uint32_t pos) {
  return kghssinline(d) ? pos : pos % d->sgitems_kghsseg;
}

// The write loop of write, set and copy: each piece runs to the end of
// its segment or of the request.
kghssms kghssadcsw(kgsmp* ctx, kghsstream* s, int op, uint32_t pos, const uint8_t* buf, int32_t value,
                   kghsstream* from, uint32_t srcpos, uint32_t* len) {
  kghsseg* d = array(s);
  const uint32_t want = *len;
  uint32_t done = 0;
  while (done < want) {
    uint8_t* p = static_cast<uint8_t*>(kghssgmm(ctx, d, pos));
    if (p == nullptr) break;
    uint32_t piece = kghsscontig(d, pos);
    if (piece > want - done) piece = want - done;
    if (op == kWrite) {
      memcpy(p, buf + done, piece);
    } else if (op == kSet) {
      memset(p, value & 0xff, piece);
    } else {
      uint32_t got = piece;
      const kghssms st = from->mthds_kghsstream->read_kghsscbk(ctx, from, srcpos, p, &got);
      if (st != KGHSSOK) {
        *len = done;
        return st;
      }
      if (got == 0) break;
      srcpos += got;
      piece = got;
    }
    done += piece;
    pos += piece;
  }
  *len = done;
  return KGHSSOK;
}

}  // namespace

extern "C" kghssmt kghssatype(kgsmp*, kghsstream*) { return KGHSTSAR; }

extern "C" kghssms kghssagptr(kgsmp* ctx, kghsstream* s, uint32_t pos, uint32_t* len, uint8_t** ptr) {
  kghsseg* d = array(s);
  *ptr = static_cast<uint8_t*>(kghssgmm(ctx, d, pos));
  *len = *ptr != nullptr ? kghsscontig(d, pos) : 0;
  return KGHSSOK;
}

extern "C" kghssms kghssaread(kgsmp*, kghsstream* s, uint32_t pos, void* buf, uint32_t* len) {
  kghsseg* d = array(s);
  const uint32_t want = *len;
  uint32_t done = 0;
  while (done < want && pos < d->nalloc_kghsseg) {
    uint32_t piece = kghsscontig(d, pos);
    if (piece > want - done) piece = want - done;
    if (piece > d->nalloc_kghsseg - pos) piece = d->nalloc_kghsseg - pos;
    // The buffer may lie in the stream itself (a copy onto itself).
    memmove(static_cast<uint8_t*>(buf) + done, kghssggptr(d, pos), piece);
    done += piece;
    pos += piece;
  }
  *len = done;
  return KGHSSOK;
}

extern "C" kghssms kghssafread(kgsmp* ctx, kghsstream* s, uint32_t pos, uint8_t** ptr, uint32_t* len) {
  uint32_t contig = 0;
  uint8_t* p = nullptr;
  kghssagptr(ctx, s, pos, &contig, &p);
  if (p != nullptr && contig >= *len) {
    *ptr = p;
    return KGHSSOK;
  }
  return kghssaread(ctx, s, pos, *ptr, len);
}

extern "C" kghssms kghssawrite(kgsmp* ctx, kghsstream* s, uint32_t pos, const void* buf, uint32_t* len) {
  return kghssadcsw(ctx, s, kWrite, pos, static_cast<const uint8_t*>(buf), 0, nullptr, 0, len);
}

extern "C" kghssms kghssaset(kgsmp* ctx, kghsstream* s, uint32_t pos, int32_t value, uint32_t* len) {
  return kghssadcsw(ctx, s, kSet, pos, nullptr, value, nullptr, 0, len);
}

extern "C" kghssms kghssacopy(kgsmp* ctx, kghsstream* s, uint32_t dst, kghsstream* from, uint32_t srcpos,
                              uint32_t* len) {
  return kghssadcsw(ctx, s, kCopy, dst, nullptr, 0, from, srcpos, len);
}

extern "C" kghssms kghssamove(kgsmp* ctx, kghsstream* s, uint32_t dst, uint32_t src, uint32_t* len) {
  kghsseg* d = array(s);
  uint32_t n = *len;
  if (n == 0) return KGHSSOK;
  const uint64_t dend = static_cast<uint64_t>(dst) + n;
  const uint64_t send = static_cast<uint64_t>(src) + n;
  if (dst < src && src < dend) {
    // Forward, from the first byte; the source lies below nalloc.
    uint32_t done = 0;
    while (done < n) {
      const uint32_t sp = src + done, dp = dst + done;
      if (sp >= d->nalloc_kghsseg) break;
      uint8_t* from = static_cast<uint8_t*>(kghssggptr(d, sp));
      uint8_t* to = static_cast<uint8_t*>(kghssgmm(ctx, d, dp));
      if (from == nullptr || to == nullptr) break;
      uint32_t piece = n - done;
      if (piece > kghsscontig(d, sp)) piece = kghsscontig(d, sp);
      if (piece > kghsscontig(d, dp)) piece = kghsscontig(d, dp);
      if (piece > d->nalloc_kghsseg - sp) piece = d->nalloc_kghsseg - sp;
      memmove(to, from, piece);
      done += piece;
    }
    *len = done;
    return KGHSSOK;
  }
  if (src < dst && dst < send) {
    // Backward, from the last byte; the move keeps inside the array, as a
    // write does, and reports the bytes it could move.
    if (dend > d->nitems_kghsseg) n = dst < d->nitems_kghsseg ? d->nitems_kghsseg - dst : 0;
    uint32_t left = n;
    while (left > 0) {
      const uint32_t sl = src + left - 1, dl = dst + left - 1;
      uint8_t* to = static_cast<uint8_t*>(kghssgmm(ctx, d, dl));
      uint8_t* from = static_cast<uint8_t*>(kghssgmm(ctx, d, sl));
      if (from == nullptr || to == nullptr) break;
      uint32_t piece = left;
      if (piece > into_segment(d, sl) + 1) piece = into_segment(d, sl) + 1;
      if (piece > into_segment(d, dl) + 1) piece = into_segment(d, dl) + 1;
      memmove(to - piece + 1, from - piece + 1, piece);
      left -= piece;
    }
    *len = n - left;
    return KGHSSOK;
  }
  return kghssacopy(ctx, s, dst, s, src, len);
}

extern "C" constinit const kghsscbk kghssaproc = {kghssatype, kghssagptr, kghssaread, kghssafread,
                                                  kghssawrite, kghssaset, kghssamove, kghssacopy};
