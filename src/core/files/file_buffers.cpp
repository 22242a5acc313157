// Buffer objects: the kind a file object's record flags choose, the buffer
// sizes, making and releasing the object, and record positioning.
#include "core/files/file_buffers.h"

#include <cstring>

#include "core/files/file_objects.h"

namespace {

// Buffer sizes and cursors are 16 bits: the largest buffer, a line buffer
// of the largest record length, must fit them, slack included.
static_assert(LFIL_MAXRECL + LFIB_LINEEXTRA + LFIB_SLACK <= UINT16_MAX);

// The operations of one kind.
struct lfibkind {
  uint8_t kind;
  lfibrdfn rd;
  lfibwrfn wr;
  lfibflfn fl;
  lfibfrfn fr;
  lfibfifn fi;
};

constexpr lfibkind kKinds[] = {
    {LFIBK_STREAM, lfibrdb, lfibwrb, lfibflb, lfibfrb, nullptr},
    {LFIBK_LINE, lfibrdl, lfibwrl, lfibfll, lfibfrl, lfibfil},
    {LFIBK_TEXT, lfibrdt, lfibwrt, lfibflt, lfibfrt, lfibfit},
    {LFIBK_RECORD, lfibrdr, lfibwrr, lfibflr, lfibfrr, lfibfir},
};

// The kind, chosen from the record flags in this order.
const lfibkind &lfibchoose(uint16_t rf) {
  if ((rf & LFILRF_STREAM) != 0) return kKinds[0];
  if ((rf & (LFILRF_STD | LFILRF_FORCE_NL | LFILRF_WR_ASIS)) != 0)
    return kKinds[1];
  if ((rf & LFILRF_TXT) != 0) return kKinds[2];
  return kKinds[3];
}

uint16_t lfibsize(uint8_t kind, uint16_t recl, bool std) {
  switch (kind) {
    case LFIBK_LINE:
      if (std || recl >= LFIB_LINEMAX) return recl;
      return static_cast<uint16_t>(recl + LFIB_LINEEXTRA);
    case LFIBK_RECORD:
      return recl >= LFIB_RECMIN ? recl : static_cast<uint16_t>(LFIB_RECMIN);
    default:
      return recl;
  }
}

void lfibfail(lfictx *ctx, uint8_t *mark) {
  lfirec(ctx, mark, LFIERR_CALLEE, 0, static_cast<int>(lwsfttxp), "lfibini()",
         0);
}

// The state of the kind, made with the owner's memory; false when a part
// of it could not be made.
bool lfibstate(lfictx *ctx, lfib *b, const lfil *fo, uint8_t *mark) {
  const bool rnd = fo->acc_lfil == LFIACC_RANDOM;
  lfipli *li = b->li_lfib;
  switch (b->kind_lfib) {
    case LFIBK_STREAM:
      b->st_lfib.s.rnd_lfibsst = rnd ? 1 : 0;
      return true;
    case LFIBK_RECORD:
      b->st_lfib.r.rnd_lfibrst = rnd ? 1 : 0;
      b->st_lfib.r.rpb_lfibrst =
          static_cast<uint16_t>(b->bufsz_lfib / b->recl_lfib);
      return true;
    case LFIBK_TEXT: {
      lfibtst &t = b->st_lfib.t;
      t.asis_lfibtst = (fo->rf_lfil & LFILRF_RD_ASIS) != 0 ? 1 : 0;
      if (b->wrt_lfib != 0) return true;
      t.rdr_lfibtst =
          lfiblrini(ctx, b, 0, li->tslfirl_lfipli,
                    static_cast<uint32_t>(li->tslfirll_lfipli), mark);
      return t.rdr_lfibtst != nullptr;
    }
    default: {
      lfiblst &l = b->st_lfib.l;
      l.std_lfiblst = (fo->rf_lfil & LFILRF_STD) != 0 ? 1 : 0;
      // A standard stream ends its lines with the string terminator.
      l.term_lfiblst =
          l.std_lfiblst != 0 ? li->tslfirs_lfipli : li->tslfirl_lfipli;
      l.terml_lfiblst = static_cast<uint32_t>(
          l.std_lfiblst != 0 ? li->tslfirsl_lfipli : li->tslfirll_lfipli);
      if (b->wrt_lfib != 0) {
        l.line_lfiblst =
            static_cast<uint8_t *>(lfipmalloc(ctx, b->recl_lfib, mark));
        return l.line_lfiblst != nullptr;
      }
      l.rdr_lfiblst = lfiblrini(ctx, b, l.std_lfiblst, l.term_lfiblst,
                                l.terml_lfiblst, mark);
      return l.rdr_lfiblst != nullptr;
    }
  }
}

}  // namespace

extern "C" lfib *lfibini(lfictx *ctx, lfil *fo, slfihr *hr, uint8_t *mark) {
  // The standard streams belong to the process: their buffers live in the
  // heap of the file manager that made them, whichever file manager first
  // uses them, so that a product instance ending takes none of them along.
  lfictx *own = ctx;
  if ((fo->state_lfil & LFIL_STD) != 0) {
    lfictx *reg = lfiregistered(ctx->meta_lfictx);
    if (reg != nullptr) own = reg;
  }
  lfipli *li = nullptr;
  if ((fo->rf_lfil & (LFILRF_TXT | LFILRF_STD)) != 0) {
    li = lfilic(own, mark);
    if (li == nullptr) {
      lfibfail(ctx, mark);
      return nullptr;
    }
  }
  auto *b = static_cast<lfib *>(lfipmalloc(own, sizeof(lfib), mark));
  if (b == nullptr) {
    lfilif(own, li, mark);
    lfibfail(ctx, mark);
    return nullptr;
  }
  std::memset(b, 0, sizeof *b);
  b->own_lfib = own;
  const lfibkind &k = lfibchoose(fo->rf_lfil);
  b->rd_lfib = k.rd;
  b->wr_lfib = k.wr;
  b->fl_lfib = k.fl;
  b->fr_lfib = k.fr;
  b->fi_lfib = k.fi;
  b->kind_lfib = k.kind;
  b->hr_lfib = hr;
  b->recl_lfib = fo->recl_lfil;
  b->wrt_lfib =
      (fo->opty_lfil & (LFIOPTY_OUTPUT | LFIOPTY_APPEND)) != 0 ? 1 : 0;
  b->li_lfib = li;
  b->bufsz_lfib =
      lfibsize(k.kind, fo->recl_lfil, (fo->rf_lfil & LFILRF_STD) != 0);
  b->buf_lfib = static_cast<uint8_t *>(
      lfipmalloc(own, static_cast<size_t>(b->bufsz_lfib) + LFIB_SLACK, mark));
  if (b->buf_lfib == nullptr || !lfibstate(own, b, fo, mark)) {
    lfibfree(ctx, b, mark);
    lfibfail(ctx, mark);
    return nullptr;
  }
  return b;
}

extern "C" int32_t lfibfree(lfictx *, lfib *b, uint8_t *mark) {
  lfictx *ctx = b->own_lfib;
  int32_t rc = 0;
  lfiblr *rdr = nullptr;
  uint8_t *line = nullptr;
  if (b->kind_lfib == LFIBK_TEXT) rdr = b->st_lfib.t.rdr_lfibtst;
  if (b->kind_lfib == LFIBK_LINE) {
    rdr = b->st_lfib.l.rdr_lfiblst;
    line = b->st_lfib.l.line_lfiblst;
  }
  if (rdr != nullptr && lfiblrfr(ctx, rdr, mark) != 0) rc = -2;
  if (line != nullptr && lfipfree(ctx, line, mark) != 0) rc = -2;
  if (b->buf_lfib != nullptr && lfipfree(ctx, b->buf_lfib, mark) != 0) rc = -2;
  if (b->li_lfib != nullptr && lfilif(ctx, b->li_lfib, mark) != 0) rc = -2;
  if (lfipfree(ctx, b, mark) != 0) rc = -2;
  return rc;
}

extern "C" int32_t lfibsk(lfictx *ctx, lfib *b, uint32_t reclo, uint32_t rechi,
                          uint8_t *mark) {
  const uint64_t rec = (static_cast<uint64_t>(rechi) << 32) | reclo;
  if (b->kind_lfib == LFIBK_RECORD) return lfibskr(ctx, b, rec, mark);
  if (b->kind_lfib == LFIBK_STREAM) return lfibsks(ctx, b, rec, mark);
  // Text and lines have no records to position at.
  return -2;
}
