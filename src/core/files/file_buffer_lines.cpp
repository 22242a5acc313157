// The line kind of buffer: text as a byte stream of lines. Reading fills
// the buffer with whole lines, each ending with exactly one newline (a last
// line without one included); writing collects data and writes a line of
// the file for every newline in it. A standard stream reads a line per
// fill and writes through at every write, so that a prompt shows at once.
#include <cstring>

#include "core/filenames/file_names_internal.h"
#include "core/files/file_buffers.h"

namespace {

void lfiblrec(lfictx *ctx, uint8_t *mark, int32_t msgno, const char *op) {
  lfirec(ctx, mark, msgno, 0, static_cast<int>(lwsfttxp), op, 0);
}

// Finds the first pattern text at or after buf[from] before buf[to]: true
// with *at its offset. With `ends`, the text is one line lfibgl read and
// the match wanted is its terminator (see lfiblterm).
bool lfibfind(lfictx *ctx, lfipli *li, const uint8_t *buf, uint32_t from,
              uint32_t to, const uint8_t *pat, uint32_t patl, uint32_t *at,
              bool ends = false) {
  lxstp text{}, p{};
  lxmcpen(buf + from, to - from, &text, &li->hnd_lfipli, &li->glo_lfipli);
  lxmcpen(pat, patl, &p, &li->hnd_lfipli, &li->glo_lfipli);
  const int32_t hit =
      ends ? lfiblterm(ctx, li->lxobj_lfipli, &text, to - from, &p, 1, patl)
           : lfiyfss(ctx, li->lxobj_lfipli, &text, to - from, &p, 1);
  if (hit != 1) return false;
  *at = static_cast<uint32_t>(text.lxstpcur.lxstpcon - buf);
  return true;
}

// Writes (the rest of) one line of the file: text and the file's
// terminator, through the line buffer. 0 / -2.
int32_t lfiblput(lfictx *ctx, lfib *b, const uint8_t *text, uint32_t len,
                 uint8_t *mark) {
  lfiblst &l = b->st_lfib.l;
  std::memcpy(l.line_lfiblst, text, len);
  std::memcpy(l.line_lfiblst + len, l.term_lfiblst, l.terml_lfiblst);
  const uint32_t n = len + l.terml_lfiblst;
  return l.std_lfiblst != 0 ? slfiws(ctx, b->hr_lfib, l.line_lfiblst, n, mark)
                            : slfiwl(ctx, b->hr_lfib, l.line_lfiblst, n, mark);
}

// Reads one more line behind the valid bytes and ends it with one newline:
// its bytes with the newline, -1 at the end of the input, -2 failure.
int32_t lfibfil1(lfictx *ctx, lfib *b, uint32_t valid, uint8_t *mark) {
  lfiblst &l = b->st_lfib.l;
  lfipli *li = b->li_lfib;
  const auto nll = static_cast<uint32_t>(li->rtcsnll_lfipli);
  uint8_t *out = b->buf_lfib + valid;
  int32_t kind = 0;
  const int32_t n = lfibgl(ctx, b, l.rdr_lfiblst, out, &kind, mark);
  if (n < 0) return n;
  uint32_t at = 0;
  uint32_t text = static_cast<uint32_t>(n);
  if (lfibfind(ctx, li, b->buf_lfib, valid, valid + static_cast<uint32_t>(n),
               l.term_lfiblst, l.terml_lfiblst, &at, true)) {
    text = at - valid;
  } else if (kind != SLFICK_LINE) {
    // Only fgets gives a piece of a line without its end.
    lfirec(ctx, mark, LFIERR_BADREAD, 0, 0);
    l.rdr_lfiblst->fail_lfiblr = LFIERR_BADREAD;
    return -2;
  }
  if (valid + text + nll > b->bufsz_lfib) {
    lfirec(ctx, mark, LFIERR_NOFIT, 0, 0);
    l.rdr_lfiblst->fail_lfiblr = LFIERR_NOFIT;
    return -2;
  }
  std::memcpy(out + text, li->rtcsnl_lfipli, nll);
  return static_cast<int32_t>(text + nll);
}

}  // namespace

extern "C" int32_t lfibfil(lfictx *ctx, lfib *b, uint8_t *mark) {
  lfiblst &l = b->st_lfib.l;
  l.valid_lfiblst = 0;
  l.rcur_lfiblst = 0;
  uint32_t valid = 0;
  while (b->bufsz_lfib - valid >= b->recl_lfib) {
    const uint32_t before = lfidepth(ctx);
    const uint8_t marked = *mark;
    const int32_t n = lfibfil1(ctx, b, valid, mark);
    if (n == -1) {
      if (valid == 0) l.end_lfiblst = 1;
      break;
    }
    if (n == -2) {
      if (valid == 0) return -2;
      // The lines read before it are delivered first: the stopped reader
      // reports the failure again at the next fill, so nothing read is
      // lost.
      lfihtdrop(ctx->meta_lfictx, before);
      *mark = marked;
      break;
    }
    valid += static_cast<uint32_t>(n);
    if (l.std_lfiblst != 0) break;
  }
  l.valid_lfiblst = static_cast<uint16_t>(valid);
  return valid == 0 ? -1 : 0;
}

extern "C" int32_t lfibrdl(lfictx *ctx, lfib *b, void *dst, int32_t len,
                           uint8_t *mark) {
  lfiblst &l = b->st_lfib.l;
  if (l.end_lfiblst != 0) return -1;
  auto *out = static_cast<uint8_t *>(dst);
  int32_t copied = 0;
  while (copied < len) {
    if (l.rcur_lfiblst >= l.valid_lfiblst) {
      const uint32_t before = lfidepth(ctx);
      const uint8_t marked = *mark;
      const int32_t rc = lfibfil(ctx, b, mark);
      if (rc == -1) break;
      if (rc != 0 && copied > 0) {
        // What was copied is delivered; the stopped reader reports the
        // failure at the next read.
        lfihtdrop(ctx->meta_lfictx, before);
        *mark = marked;
        break;
      }
      if (rc != 0) {
        lfiblrec(ctx, mark, LFIERR_RELEASE, "lfibrdl()");
        return -2;
      }
    }
    const int32_t avail = l.valid_lfiblst - l.rcur_lfiblst;
    const int32_t k = avail < len - copied ? avail : len - copied;
    std::memcpy(out + copied, b->buf_lfib + l.rcur_lfiblst,
                static_cast<size_t>(k));
    l.rcur_lfiblst = static_cast<uint16_t>(l.rcur_lfiblst + k);
    copied += k;
    if (l.std_lfiblst != 0) break;
  }
  return copied == 0 ? -1 : copied;
}

extern "C" int32_t lfibwrl(lfictx *ctx, lfib *b, const void *data, int32_t len,
                           uint8_t *mark) {
  lfiblst &l = b->st_lfib.l;
  if (l.end_lfiblst != 0) return -1;
  const auto *in = static_cast<const uint8_t *>(data);
  int32_t taken = 0;
  while (taken < len) {
    const int32_t room = b->bufsz_lfib - l.valid_lfiblst;
    const int32_t k = room < len - taken ? room : len - taken;
    std::memcpy(b->buf_lfib + l.valid_lfiblst, in + taken,
                static_cast<size_t>(k));
    l.valid_lfiblst = static_cast<uint16_t>(l.valid_lfiblst + k);
    taken += k;
    if (l.valid_lfiblst == b->bufsz_lfib && lfibfll(ctx, b, mark) != 0)
      return -2;
  }
  if (l.std_lfiblst != 0 && lfibfll(ctx, b, mark) != 0) return -2;
  return len;
}

extern "C" int32_t lfibfll(lfictx *ctx, lfib *b, uint8_t *mark) {
  lfiblst &l = b->st_lfib.l;
  if (b->wrt_lfib == 0) return 0;
  lfipli *li = b->li_lfib;
  const auto nll = static_cast<uint32_t>(li->rtcsnll_lfipli);
  const uint32_t valid = l.valid_lfiblst;
  uint32_t start = 0;  // first byte of the current line
  uint32_t at = 0;
  // Lines written go from the buffer, also when a later one fails, so
  // that no flush writes a line twice.
  auto drop = [&] {
    const uint32_t rest = valid - start;
    if (start != 0) std::memmove(b->buf_lfib, b->buf_lfib + start, rest);
    l.valid_lfiblst = static_cast<uint16_t>(rest);
    return rest;
  };
  while (start < valid && lfibfind(ctx, li, b->buf_lfib, start, valid,
                                   li->rtcsnl_lfipli, nll, &at)) {
    // What a standard stream already has of this line is not written again.
    const uint32_t skip = l.outmark_lfiblst;
    const uint32_t len = at - start;
    // The whole line with its terminator must fit the record length.
    if (len + l.terml_lfiblst > b->recl_lfib) {
      lfiblrec(ctx, mark, LFIERR_LONGLINE, "lfibfll()");
      drop();
      return -2;
    }
    if (lfiblput(ctx, b, b->buf_lfib + start + skip, len - skip, mark) != 0) {
      drop();
      return -2;
    }
    l.outmark_lfiblst = 0;
    start = at + nll;
  }
  // Text after the last newline waits for the rest of its line.
  const uint32_t rest = drop();
  if (rest >= b->recl_lfib) {
    lfiblrec(ctx, mark, LFIERR_LONGLINE, "lfibfll()");
    return -2;
  }
  if (l.std_lfiblst != 0 && rest > l.outmark_lfiblst) {
    if (slfiws(ctx, b->hr_lfib, b->buf_lfib + l.outmark_lfiblst,
               rest - l.outmark_lfiblst, mark) != 0)
      return -2;
    l.outmark_lfiblst = static_cast<uint16_t>(rest);
  }
  return 0;
}

extern "C" int32_t lfibfrl(lfictx *ctx, lfib *b, uint8_t *mark) {
  lfiblst &l = b->st_lfib.l;
  int32_t rc = 0;
  if (b->wrt_lfib != 0) {
    rc = lfibfll(ctx, b, mark);
    // The file ends with a line end: text left without one gets it.
    if (rc == 0 && l.valid_lfiblst > l.outmark_lfiblst) {
      lfipli *li = b->li_lfib;
      std::memcpy(b->buf_lfib + l.valid_lfiblst, li->rtcsnl_lfipli,
                  li->rtcsnll_lfipli);
      l.valid_lfiblst =
          static_cast<uint16_t>(l.valid_lfiblst + li->rtcsnll_lfipli);
      rc = lfibfll(ctx, b, mark);
    }
  }
  if (lfibfree(ctx, b, mark) != 0) rc = -2;
  return rc;
}
