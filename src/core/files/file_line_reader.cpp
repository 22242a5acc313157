// Reading text one line at a time, in the character set of the language
// environment: characters are taken whole from a look-ahead of the file's
// record length, so that a line is never cut inside a character and text
// read ahead of one line is the start of the next. Standard input is read
// with fgets instead, a line (or a record length of it) per call.
#include <cstring>

#include "core/files/file_buffers.h"
#include "nls/text/counted_strings.h"
#include "nls/text/cursor_strings.h"

namespace {

// Records a failure of lfibgl (its errors name it; those of a line found
// unusable after it was read have no argument); the reader stops there.
int32_t lfiblrfail(lfictx *ctx, lfiblr *r, uint8_t *mark, int32_t msgno) {
  r->fail_lfiblr = msgno;
  if (msgno == LFIERR_BADREAD || msgno == LFIERR_NOFIT)
    lfirec(ctx, mark, msgno, 0, 0);
  else
    lfirec(ctx, mark, msgno, 0, static_cast<int>(lwsfttxp), "lfibgl()", 0);
  return -2;
}

// True when the characters matched so far are a prefix of the terminator.
bool lfiblrprefix(const lfiblr *r, uint32_t n) {
  for (uint32_t i = 0; i < n; i++)
    if (r->match_lfiblr[i] != r->termw_lfiblr[i]) return false;
  return true;
}

// Takes one more character into the match; true when the whole terminator
// has been matched. A partial match that breaks is shifted and compared
// again, so that a terminator overlapping its own start is still found.
bool lfiblrmatch(lfiblr *r, uint32_t *matched, lxwchar w) {
  r->match_lfiblr[(*matched)++] = w;
  while (*matched > 0 && !lfiblrprefix(r, *matched)) {
    std::memmove(r->match_lfiblr, r->match_lfiblr + 1,
                 (*matched - 1) * sizeof(lxwchar));
    --*matched;
  }
  return *matched == r->termn_lfiblr;
}

bool lfiplainh(const lxhnd *h) { return (h->lxhndflg & LXHND_BYTEEXACT) != 0; }

}  // namespace

extern "C" lfiblr *lfiblrini(lfictx *ctx, lfib *b, int32_t std,
                             const uint8_t *term, uint32_t terml,
                             uint8_t *mark) {
  auto *r = static_cast<lfiblr *>(lfipmalloc(ctx, sizeof(lfiblr), mark));
  if (r == nullptr) return nullptr;
  std::memset(r, 0, sizeof *r);
  r->buf_lfiblr = b;
  r->std_lfiblr = std != 0 ? 1 : 0;
  r->term_lfiblr = term;
  r->terml_lfiblr = terml;
  lfipli *li = b->li_lfib;
  lxinitc(&r->glo_lfiblr, li->lxobj_lfipli, nullptr, 0);
  // The wide values end with a 0 entry when there is room for it.
  uint32_t n = lxnm2w(r->termw_lfiblr, sizeof r->termw_lfiblr, term, terml,
                      &li->hnd_lfipli, &r->glo_lfiblr) /
               sizeof(lxwchar);
  if (n > 0 && r->termw_lfiblr[n - 1] == 0) --n;
  if (n == 0 || n > LFIBLR_MAXTERM) {
    lfipnfr(ctx, r);
    return nullptr;
  }
  r->termn_lfiblr = n;
  return r;
}

extern "C" int32_t lfiblrfr(lfictx *ctx, lfiblr *r, uint8_t *mark) {
  int32_t rc = 0;
  if (r->la_lfiblr != nullptr && lfipfree(ctx, r->la_lfiblr, mark) != 0)
    rc = -2;
  if (lfipfree(ctx, r, mark) != 0) rc = -2;
  return rc;
}

extern "C" int lfibglc(void *reader) {
  auto *r = static_cast<lfiblr *>(reader);
  if (r->lapos_lfiblr < r->lafill_lfiblr)
    return r->la_lfiblr[r->lapos_lfiblr++];
  if (r->err_lfiblr != LFIBLR_OK) return -1;
  lfib *b = r->buf_lfiblr;
  int32_t kind = 0;
  const int32_t n = slfirl(r->ctx_lfiblr, b->li_lfib, b->hr_lfib, r->la_lfiblr,
                           b->recl_lfib, &kind, nullptr);
  if (n <= 0) {
    r->err_lfiblr = n == -1 ? LFIBLR_END : LFIBLR_FAILED;
    r->lafill_lfiblr = 0;
    r->lapos_lfiblr = 0;
    return -1;
  }
  r->lafill_lfiblr = static_cast<uint16_t>(n);
  r->lapos_lfiblr = 1;
  return r->la_lfiblr[0];
}

extern "C" int32_t lfibgl(lfictx *ctx, lfib *b, lfiblr *r, uint8_t *out,
                          int32_t *kind, uint8_t *mark) {
  lfipli *li = b->li_lfib;
  const uint16_t recl = b->recl_lfib;
  if (r->std_lfiblr != 0) {
    if (r->fail_lfiblr != 0) return lfiblrfail(ctx, r, mark, r->fail_lfiblr);
    const int32_t n = slfirs(ctx, li, b->hr_lfib, out, recl, kind, mark);
    if (n == -2) return lfiblrfail(ctx, r, mark, LFIERR_CALLEE);
    return n;
  }
  *kind = SLFICK_BLOCK;
  if (r->fail_lfiblr != 0) return lfiblrfail(ctx, r, mark, r->fail_lfiblr);
  r->ctx_lfiblr = ctx;
  if (r->la_lfiblr == nullptr) {
    r->la_lfiblr = static_cast<uint8_t *>(lfipmalloc(b->own_lfib, recl, mark));
    if (r->la_lfiblr == nullptr) return lfiblrfail(ctx, r, mark, LFIERR_CALLEE);
  }
  lxglo *glo = &r->glo_lfiblr;
  // The character reader wants room for the widest character: it gets the
  // slack behind the record length, and the length is judged here.
  lxstp cur{};
  lxmopen(out, recl + LFIB_SLACK, &cur, &li->hnd_lfipli, glo, LXSTP_WRITE);
  uint32_t matched = 0;
  for (;;) {
    const auto written = static_cast<uint32_t>(cur.lxstpcur.lxstpvar - out);
    int end = 0;
    const lxwchar w =
        lxmnsg(lfibglc, r, &cur, recl + LFIB_SLACK - written, glo, &end);
    uint32_t st = glo->lxgloerr;
    if (st == LXE_OK && end == 0 &&
        cur.lxstpcur.lxstpvar - out > static_cast<ptrdiff_t>(recl))
      st = LXSTP_E_ROOM;
    if (end != 0) {
      if (r->err_lfiblr == LFIBLR_FAILED)
        return lfiblrfail(ctx, r, mark, LFIERR_CALLEE);
      if (st == LXSTP_E_INCOMPLETE)
        return lfiblrfail(ctx, r, mark, LFIERR_LONGREAD);
      const auto have = static_cast<uint32_t>(cur.lxstpcur.lxstpvar - out);
      if (have == 0) return -1;
      // The closing shift-in of the last character counts too.
      if (have >= recl) return lfiblrfail(ctx, r, mark, LFIERR_LONGLINE);
      // The last line lacks its end: it gets one.
      lxstp term{};
      lxmcpen(r->term_lfiblr, r->terml_lfiblr, &term, &li->hnd_lfipli, glo);
      const int32_t n = lfiywcs(ctx, li->lxobj_lfipli, &term, r->terml_lfiblr,
                                &cur, recl - have);
      if (n < 0) return lfiblrfail(ctx, r, mark, LFIERR_LONGLINE);
      return static_cast<int32_t>(have) + n;
    }
    if (st == LXSTP_E_ROOM) return lfiblrfail(ctx, r, mark, LFIERR_LONGLINE);
    if (st != LXE_OK) return lfiblrfail(ctx, r, mark, LFIERR_CALLEE);
    // A character read in shift-out mode is a multi-byte one, whatever
    // its value: it is never part of the terminator.
    if (cur.lxstpshf != 0 && glo->lxglonss != 0) {
      matched = 0;
      continue;
    }
    if (lfiblrmatch(r, &matched, w))
      return static_cast<int32_t>(cur.lxstpcur.lxstpvar - out);
  }
}

extern "C" int32_t lfiyfss(lfictx *, void **lxobj, lxstp *text,
                           uint32_t textbytes, const lxstp *pat,
                           uint32_t patchars) {
  // The text ends within the cursor's buffer, whatever opening the cursor
  // skipped (a leading shift byte).
  const uint8_t *end = text->lxstpcur.lxstpcon + textbytes;
  const uint8_t *limit = text->lxstpbeg.lxstpcon + text->lxstpsiz;
  if (end > limit) end = limit;
  if (patchars == 0) return 1;
  // One single-byte character in a single-byte set: a byte search.
  if (lfiplainh(text->lxstplid) && patchars == 1) {
    const void *hit =
        std::memchr(text->lxstpcur.lxstpcon, *pat->lxstpcur.lxstpcon,
                    static_cast<size_t>(end - text->lxstpcur.lxstpcon));
    if (hit == nullptr) return 0;
    text->lxstpcur.lxstpcon = static_cast<const uint8_t *>(hit);
    return 1;
  }
  lxglo glo{};
  lxinitc(&glo, lxobj, nullptr, 0);
  lxstp t = *text;
  lxmskps(&t, &glo);
  while (t.lxstpcur.lxstpcon < end) {
    lxstp a = t;
    lxstp p = *pat;
    lxmskps(&p, &glo);
    uint32_t i = 0;
    for (; i < patchars; i++) {
      if (a.lxstpcur.lxstpcon >= end || a.lxstpsts != p.lxstpsts ||
          lxmbeqx(&a, &p, &glo) == 0)
        break;
      lxmfwdx(&a, &glo);
      lxmfwdx(&p, &glo);
    }
    if (i == patchars) {
      *text = t;
      return 1;
    }
    lxmfwdx(&t, &glo);
  }
  return 0;
}

extern "C" int32_t lfiblterm(lfictx *ctx, void **lxobj, lxstp *text,
                             uint32_t textbytes, const lxstp *pat,
                             uint32_t patchars, uint32_t patbytes) {
  const uint8_t *end = text->lxstpcur.lxstpcon + textbytes;
  lxstp found = *text;
  if (lfiyfss(ctx, lxobj, &found, textbytes, pat, patchars) != 1) return 0;
  lxglo glo{};
  lxinitc(&glo, lxobj, nullptr, 0);
  while (found.lxstpcur.lxstpcon + patbytes < end) {
    lxstp next = found;
    if (lxmfwdx(&next, &glo) == 0) break;
    if (lfiyfss(ctx, lxobj, &next,
                static_cast<uint32_t>(end - next.lxstpcur.lxstpcon), pat,
                patchars) != 1)
      break;
    found = next;
  }
  *text = found;
  return 1;
}

extern "C" int32_t lfiywcs(lfictx *, void **lxobj, lxstp *src,
                           uint32_t srcbytes, lxstp *dst, uint32_t room) {
  uint8_t *start = dst->lxstpcur.lxstpvar;
  const int32_t sts = dst->lxstpsts;
  const lxhnd *h = dst->lxstplid;
  if (lfiplainh(h)) {
    if (src == nullptr) return 0;
    if (srcbytes > room) return -1;
    std::memcpy(start, src->lxstpcur.lxstpcon, srcbytes);
    dst->lxstpcur.lxstpvar += srcbytes;
    src->lxstpcur.lxstpcon += srcbytes;
    return static_cast<int32_t>(srcbytes);
  }
  lxglo glo{};
  lxinitc(&glo, lxobj, nullptr, 0);
  // A shift-state destination keeps a byte for the shift-in at its end.
  const uint32_t keep = dst->lxstpshf != 0 ? 1u : 0u;
  if (room < keep) return -1;
  if (src != nullptr && srcbytes != 0) {
    lxicop(dst, room - keep, src, srcbytes, &glo);
    if (glo.lxglobrd < srcbytes) {
      dst->lxstpcur.lxstpvar = start;
      dst->lxstpsts = sts;
      return -1;
    }
  }
  if (dst->lxstpshf != 0 && dst->lxstpsts == 1) {
    *dst->lxstpcur.lxstpvar++ = h->lxhndshi;
    dst->lxstpsts = 0;
  }
  return static_cast<int32_t>(dst->lxstpcur.lxstpvar - start);
}
