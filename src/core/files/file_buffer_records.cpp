// The record kind of buffer: fixed-length records moved a whole buffer at a
// time. A sequential buffer reads or writes the file in order; a random one
// holds a window of records starting at a record number, read before it is
// written into so that the records around the written ones survive.
#include <cstring>

#include "core/files/file_buffers.h"

namespace {

// Bytes of the buffer that whole records use.
uint32_t lfibcap(const lfib *b) {
  return static_cast<uint32_t>(b->st_lfib.r.rpb_lfibrst) * b->recl_lfib;
}

uint32_t lfiblo(uint64_t v) { return static_cast<uint32_t>(v); }
uint32_t lfibhi(uint64_t v) { return static_cast<uint32_t>(v >> 32); }

}  // namespace

extern "C" int32_t lfibflr(lfictx *ctx, lfib *b, uint8_t *mark) {
  lfibrst &r = b->st_lfib.r;
  const uint16_t recl = b->recl_lfib;
  if (r.dirty_lfibrst != 0) {
    if (r.rnd_lfibrst != 0 && slfisk(ctx, b->hr_lfib, lfiblo(r.win_lfibrst),
                                     lfibhi(r.win_lfibrst), recl, mark) < 0)
      return -2;
    const int32_t n =
        slfiwb(ctx, b->hr_lfib, b->buf_lfib, r.valid_lfibrst, mark);
    if (n != static_cast<int32_t>(r.valid_lfibrst)) {
      int32_t want = r.valid_lfibrst;
      lfirec(ctx, mark, LFIERR_SHORTWR, 0, static_cast<int>(lwsftsb4), &want,
             0);
      // The buffer stays dirty. A sequential file has taken the first n
      // bytes already: only the rest is written again.
      if (r.rnd_lfibrst == 0 && n > 0) {
        const auto done = static_cast<uint16_t>(n);
        std::memmove(b->buf_lfib, b->buf_lfib + done, r.valid_lfibrst - done);
        r.valid_lfibrst = static_cast<uint16_t>(r.valid_lfibrst - done);
        r.cur_lfibrst = r.valid_lfibrst;
      }
      return -2;
    }
  }
  if (r.rnd_lfibrst != 0) {
    // A window that was read moves on past the records the cursor passed;
    // one only positioned at keeps its start and cursor for the fill.
    if (r.loaded_lfibrst != 0) {
      r.win_lfibrst += r.cur_lfibrst / recl;
      r.cur_lfibrst = 0;
    }
  } else {
    r.cur_lfibrst = 0;
  }
  r.valid_lfibrst = 0;
  r.dirty_lfibrst = 0;
  r.loaded_lfibrst = 0;
  return 0;
}

extern "C" int32_t lfibfir(lfictx *ctx, lfib *b, uint8_t *mark) {
  lfibrst &r = b->st_lfib.r;
  const uint16_t recl = b->recl_lfib;
  if (lfibflr(ctx, b, mark) != 0) {
    lfirec(ctx, mark, LFIERR_FLUSHRW, 0, 0);
    return -2;
  }
  if (r.rnd_lfibrst == 0 && r.end_lfibrst != 0) return 0;
  if (r.rnd_lfibrst != 0 && slfisk(ctx, b->hr_lfib, lfiblo(r.win_lfibrst),
                                   lfibhi(r.win_lfibrst), recl, mark) < 0)
    return -2;
  uint32_t ask = lfibcap(b);
  const int32_t n = slfirb(ctx, b->hr_lfib, b->buf_lfib, ask, mark);
  if (n == -2) {
    lfirec(ctx, mark, LFIERR_RECREAD, 0, static_cast<int>(lwsftub4), &ask, 0);
    return -2;
  }
  if (n == -1) {
    if (r.rnd_lfibrst == 0) r.end_lfibrst = 1;
    r.valid_lfibrst = 0;
  } else {
    r.valid_lfibrst = static_cast<uint16_t>(n - n % recl);
  }
  r.loaded_lfibrst = 1;
  return 0;
}

extern "C" int32_t lfibrdr(lfictx *ctx, lfib *b, void *dst, int32_t len,
                           uint8_t *mark) {
  lfibrst &r = b->st_lfib.r;
  const uint16_t recl = b->recl_lfib;
  const int32_t n = len / recl;
  if (n == 0) return 0;
  if (r.rnd_lfibrst == 0 && r.end_lfibrst != 0) return -1;
  auto *out = static_cast<uint8_t *>(dst);
  int32_t got = 0;
  while (got < n) {
    if (r.cur_lfibrst >= r.valid_lfibrst) {
      if (lfibfir(ctx, b, mark) != 0) {
        lfirec(ctx, mark, LFIERR_BADREAD, 0, 0);
        return -2;
      }
      if (r.valid_lfibrst == 0) break;
      continue;
    }
    const int32_t avail = (r.valid_lfibrst - r.cur_lfibrst) / recl;
    const int32_t k = avail < n - got ? avail : n - got;
    if (k == 0) break;
    std::memcpy(out + static_cast<size_t>(got) * recl,
                b->buf_lfib + r.cur_lfibrst, static_cast<size_t>(k) * recl);
    r.cur_lfibrst = static_cast<uint16_t>(r.cur_lfibrst + k * recl);
    got += k;
  }
  return got == 0 ? -1 : got * recl;
}

extern "C" int32_t lfibwrr(lfictx *ctx, lfib *b, const void *data, int32_t len,
                           uint8_t *mark) {
  lfibrst &r = b->st_lfib.r;
  const uint16_t recl = b->recl_lfib;
  const int32_t n = len / recl;
  if (n == 0) return 0;
  if (r.rnd_lfibrst != 0 && r.valid_lfibrst == 0 &&
      lfibfir(ctx, b, mark) != 0) {
    lfirec(ctx, mark, LFIERR_CALLEE, 0, static_cast<int>(lwsfttxp), "lfibwrr()",
           0);
    return -2;
  }
  const uint32_t cap = lfibcap(b);
  const auto *in = static_cast<const uint8_t *>(data);
  int32_t put = 0;
  while (put < n) {
    if (cap - r.cur_lfibrst < recl) {
      // A random buffer moves on to the next window (flushing this one);
      // a sequential one writes its records out.
      const int32_t rc =
          r.rnd_lfibrst != 0 ? lfibfir(ctx, b, mark) : lfibflr(ctx, b, mark);
      if (rc != 0) {
        lfirec(ctx, mark, LFIERR_FLUSHRW, 0, 0);
        return -2;
      }
    }
    const int32_t room = static_cast<int32_t>((cap - r.cur_lfibrst) / recl);
    const int32_t k = room < n - put ? room : n - put;
    // Records skipped over inside the window are written as zeros, as the
    // file would read past its end, never as what the buffer held before.
    if (r.cur_lfibrst > r.valid_lfibrst)
      std::memset(b->buf_lfib + r.valid_lfibrst, 0,
                  r.cur_lfibrst - r.valid_lfibrst);
    std::memcpy(b->buf_lfib + r.cur_lfibrst,
                in + static_cast<size_t>(put) * recl,
                static_cast<size_t>(k) * recl);
    r.dirty_lfibrst = 1;
    r.cur_lfibrst = static_cast<uint16_t>(r.cur_lfibrst + k * recl);
    if (r.cur_lfibrst > r.valid_lfibrst) r.valid_lfibrst = r.cur_lfibrst;
    put += k;
  }
  return n * recl;
}

extern "C" int32_t lfibfrr(lfictx *ctx, lfib *b, uint8_t *mark) {
  int32_t rc = 0;
  if (b->wrt_lfib != 0 && lfibflr(ctx, b, mark) != 0) rc = -2;
  if (lfibfree(ctx, b, mark) != 0) rc = -2;
  return rc;
}

extern "C" int32_t lfibskr(lfictx *ctx, lfib *b, uint64_t rec, uint8_t *mark) {
  lfibrst &r = b->st_lfib.r;
  const uint16_t recl = b->recl_lfib;
  const uint16_t rpb = r.rpb_lfibrst;
  if (rec >= r.win_lfibrst && rec - r.win_lfibrst < rpb) {
    r.cur_lfibrst = static_cast<uint16_t>((rec - r.win_lfibrst) * recl);
    return 0;
  }
  if (lfibflr(ctx, b, mark) != 0) {
    lfirec(ctx, mark, LFIERR_SEEK, 0, 0);
    return -2;
  }
  r.win_lfibrst = rec - rec % rpb;
  r.cur_lfibrst = static_cast<uint16_t>((rec % rpb) * recl);
  r.valid_lfibrst = 0;
  r.loaded_lfibrst = 0;
  return 0;
}
