// The text kind of buffer: one line per call. A read delivers one line
// without its end (or with the newline, for LFILRF_RD_ASIS, in pieces when
// the caller's room is smaller); a write makes one line of the data and
// writes it with its end at once.
#include <cstring>

#include "core/files/file_buffers.h"
#include "nls/text/counted_strings.h"

namespace {

// Moves text between caller and file one line per call, holding a single line in buf_lfib.
// linelen_lfibtst is its length, and pending_lfibtst tells that it still has to be delivered or
// written. lfibrdt calls lfibfit for a new line only when none is pending, then hands it out whole
// or in pieces. lfibwrt builds a line and passes it to lfibtput at once. Once lfibfit has met the
// end of the input, end_lfibtst makes further calls return -1.
void lfibtrec(lfictx *ctx, uint8_t *mark, int32_t msgno, const char *op) {
  lfirec(ctx, mark, msgno, 0, static_cast<int>(lwsfttxp), op, 0);
}

// Writes the pending line with its end: 0 / -2.
int32_t lfibtput(lfictx *ctx, lfib *b, uint8_t *mark) {
  lfibtst &t = b->st_lfib.t;
  // Cleared before the write, so that after a failure neither a flush nor the release writes the
  // line again.
  t.pending_lfibtst = 0;
  if (slfiwl(ctx, b->hr_lfib, b->buf_lfib, t.linelen_lfibtst, mark) != 0) {
    lfibtrec(ctx, mark, LFIERR_CALLEE, "lfibwrt()");
    return -2;
  }
  return 0;
}

}  // namespace

extern "C" int32_t lfibfit(lfictx *ctx, lfib *b, uint8_t *mark) {
  lfibtst &t = b->st_lfib.t;
  lfipli *li = b->li_lfib;
  // The old line is given up first, so a failed fill leaves nothing pending.
  t.pending_lfibtst = 0;
  t.linelen_lfibtst = 0;
  int32_t kind = 0;
  const int32_t n = lfibgl(ctx, b, t.rdr_lfibtst, b->buf_lfib, &kind, mark);
  if (n == -2) return -2;
  if (n == -1) {
    t.end_lfibtst = 1;
    return -1;
  }
  lxstp text{}, pat{};
  lxmcpen(b->buf_lfib, static_cast<uint32_t>(n), &text, &li->hnd_lfipli,
          &li->glo_lfipli);
  lxmcpen(li->tslfirl_lfipli, static_cast<uint32_t>(li->tslfirll_lfipli), &pat,
          &li->hnd_lfipli, &li->glo_lfipli);
  if (lfiblterm(ctx, li->lxobj_lfipli, &text, static_cast<uint32_t>(n), &pat,
                t.rdr_lfibtst->termn_lfiblr,
                static_cast<uint32_t>(li->tslfirll_lfipli)) != 1) {
    lfirec(ctx, mark, LFIERR_BADREAD, 0, 0);
    // Marks the reader as failed too, not just this call.
    t.rdr_lfibtst->fail_lfiblr = LFIERR_BADREAD;
    return -2;
  }
  // The cursor stands at the start of the line end found, so the difference is the length of the
  // text alone.
  auto len = static_cast<uint32_t>(text.lxstpcur.lxstpcon - b->buf_lfib);
  if (t.asis_lfibtst != 0) {
    const auto nll = static_cast<uint32_t>(li->rtcsnll_lfipli);
    // The newline goes where the file's line end began and may be longer than it, so the room is
    // checked again.
    if (len + nll > b->bufsz_lfib) {
      lfirec(ctx, mark, LFIERR_NOFIT, 0, 0);
      t.rdr_lfibtst->fail_lfiblr = LFIERR_NOFIT;
      return -2;
    }
    std::memcpy(b->buf_lfib + len, li->rtcsnl_lfipli, nll);
    len += nll;
  }
  t.linelen_lfibtst = static_cast<uint16_t>(len);
  t.pending_lfibtst = 1;
  return 0;
}

extern "C" int32_t lfibrdt(lfictx *ctx, lfib *b, void *dst, int32_t len,
                           uint8_t *mark) {
  lfibtst &t = b->st_lfib.t;
  if (t.end_lfibtst != 0) return -1;
  if (t.pending_lfibtst == 0) {
    const int32_t rc = lfibfit(ctx, b, mark);
    if (rc == -1) return -1;
    if (rc != 0) {
      lfibtrec(ctx, mark, LFIERR_RELEASE, "lfibrdt()");
      return -2;
    }
  }
  // An empty line has length 0 and returns 0, which differs from the -1 for the end of the input.
  const uint32_t line = t.linelen_lfibtst;
  if (static_cast<uint32_t>(len) < line) {
    if (t.asis_lfibtst == 0) {
      // The line stays for a read with room enough.
      lfibtrec(ctx, mark, LFIERR_LONGREAD, "lfibrdt()");
      return -2;
    }
    // The first piece that fits, in whole characters; the rest stays.
    lfipli *li = b->li_lfib;
    lxnchar(b->buf_lfib, static_cast<uint32_t>(len), &li->hnd_lfipli,
            &li->glo_lfipli);
    // Bytes of the whole characters within len: with room for 4 and a two-byte character starting
    // at the fourth byte, k is 3.
    const uint32_t k = li->glo_lfipli.lxglobrd;
    // Not even the first character fits. The line stays pending for a read with more room.
    if (k == 0) {
      lfibtrec(ctx, mark, LFIERR_LONGREAD, "lfibrdt()");
      return -2;
    }
    std::memcpy(dst, b->buf_lfib, k);
    // The rest moves to the front and stays pending, so the next read goes on with it: a 10-byte
    // line read with k = 4 leaves 6.
    std::memmove(b->buf_lfib, b->buf_lfib + k, line - k);
    t.linelen_lfibtst = static_cast<uint16_t>(line - k);
    return static_cast<int32_t>(k);
  }
  std::memcpy(dst, b->buf_lfib, line);
  t.pending_lfibtst = 0;
  t.linelen_lfibtst = 0;
  return static_cast<int32_t>(line);
}

extern "C" int32_t lfibwrt(lfictx *ctx, lfib *b, const void *data, int32_t len,
                           uint8_t *mark) {
  lfibtst &t = b->st_lfib.t;
  lfipli *li = b->li_lfib;
  if (t.end_lfibtst != 0) return -1;
  const uint16_t recl = b->recl_lfib;
  // An early refusal only: data of exactly recl bytes passes here but leaves no room for the line
  // end below.
  if (static_cast<uint32_t>(len) > recl) {
    lfibtrec(ctx, mark, LFIERR_LONGLINE, "lfibwrt()");
    return -2;
  }
  // The data as whole characters, then the line end; both must fit.
  lxstp out{}, src{}, term{};
  lxmopen(b->buf_lfib, recl, &out, &li->hnd_lfipli, &li->glo_lfipli,
          LXSTP_WRITE);
  lxmcpen(data, static_cast<uint32_t>(len), &src, &li->hnd_lfipli,
          &li->glo_lfipli);
  const int32_t n = lfiywcs(ctx, li->lxobj_lfipli, &src,
                            static_cast<uint32_t>(len), &out, recl);
  lxmcpen(li->tslfirl_lfipli, static_cast<uint32_t>(li->tslfirll_lfipli), &term,
          &li->hnd_lfipli, &li->glo_lfipli);
  // The line end gets what the data left: with recl 80 and 79 bytes of data, 1 byte. A failed
  // first copy skips this one, since n is then no length.
  const int32_t m = n < 0 ? -1
                          : lfiywcs(ctx, li->lxobj_lfipli, &term,
                                    static_cast<uint32_t>(li->tslfirll_lfipli),
                                    &out, recl - static_cast<uint32_t>(n));
  if (m < 0) {
    lfibtrec(ctx, mark, LFIERR_LONGLINE, "lfibwrt()");
    return -2;
  }
  t.linelen_lfibtst = static_cast<uint16_t>(n + m);
  t.pending_lfibtst = 1;
  // The count returned is the caller's data, without the line end added to it.
  return lfibtput(ctx, b, mark) == 0 ? len : -2;
}

extern "C" int32_t lfibflt(lfictx *ctx, lfib *b, uint8_t *mark) {
  // In a reading buffer a pending line is input not yet delivered, and must not be written.
  if (b->wrt_lfib != 0 && b->st_lfib.t.pending_lfibtst != 0)
    return lfibtput(ctx, b, mark);
  return 0;
}

extern "C" int32_t lfibfrt(lfictx *ctx, lfib *b, uint8_t *mark) {
  int32_t rc = lfibflt(ctx, b, mark);
  // The buffer is released even when the flush failed, so b must not be used after this call,
  // whatever it returns.
  if (lfibfree(ctx, b, mark) != 0) rc = -2;
  return rc;
}
