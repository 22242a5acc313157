// Opening a file object on a name object: the name is resolved, the open
// options are checked against whether the file exists, the system file is
// opened (for a protected write, the temporary file beside the target),
// the buffer is made, and the name is bound to the directory where the
// file was found or made.
#include "core/files/file_objects_internal.h"

namespace {

// What an open made before it was given up, and its undoing.
struct lfiopened {
  slfisn *tmp = nullptr;
  slfihr *hr = nullptr;
  lfib *buf = nullptr;

  void undo(lfictx *ctx, uint8_t *mark) {
    if (buf != nullptr) buf->fr_lfib(ctx, buf, mark);
    if (hr != nullptr) {
      slficl(ctx, hr, mark);
      slfiff(ctx, hr, mark);
    }
    if (tmp != nullptr) {
      // The temporary file was made by this open: it goes too.
      if (hr != nullptr) slfirf(ctx, tmp, mark);
      slfifn(ctx, tmp, mark);
    }
    *this = lfiopened{};
  }
};

// Binds an unbound name that has a path to the directory its system name
// was composed with: a new listed one-directory path takes the place of
// the name's path (which is freed when the name owned it). False after
// recording the failure.
bool lfirepoint(lfictx *ctx, lfino *no, uint8_t *mark) {
  lfipo *old = no->path_lfino;
  if ((no->flags_lfino & LFINO_BOUND) != 0 || old == nullptr ||
      no->cur_lfino == nullptr)
    return true;
  lfipo *np = slfidp(ctx, no->cur_lfino, mark);
  lfill *paths = &ctx->prcxp_lfictx->oprcxp_lfiprctx->paths_lfioprctx;
  if (np == nullptr || lfillae(ctx, paths, &np->lnk_lfipo, mark) != 0) {
    if (np != nullptr) {
      slfifp(ctx, np->first_lfipo, mark);
      lfipnfr(ctx, np);
    }
    lfirectext(ctx, mark, LFIERR_LINK, "lfipopn()");
    return false;
  }
  if (old->kind_lfipo == LFIPO_NAME && lfifreepath(ctx, old, mark) != 0) {
    lfifreepath(ctx, np, mark);
    return false;
  }
  no->path_lfino = np;
  no->cur_lfino = np->first_lfipo;
  return true;
}

}  // namespace

extern "C" int32_t lfipopn(lfictx *ctx, lfil *fo, lfino *no) {
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (fo == nullptr || no == nullptr) {
    lfirectext(ctx, mark, LFIERR_BADARG, "lfipopn()");
    return -2;
  }
  lfihold fhold(ctx, &fo->grd_lfil);
  const char *ext = no->extt_lfino != nullptr ? no->extt_lfino : "";
  if ((fo->state_lfil & LFIL_OPEN) != 0) {
    lfirec(ctx, mark, LFIERR_OPENREF, 0, static_cast<int>(lwsfttxp),
           no->base_lfino, static_cast<int>(lwsfttxp), ext,
           static_cast<int>(lwsfttxp), "File object is already opened", 0);
    return -2;
  }
  if ((no->flags_lfino & LFINO_OPEN) != 0) {
    lfirec(ctx, mark, LFIERR_OPENREF, 0, static_cast<int>(lwsfttxp),
           no->base_lfino, static_cast<int>(lwsfttxp), ext,
           static_cast<int>(lwsfttxp), "Name object represent an opened file",
           0);
    return -2;
  }
  lfilang lang(ctx, mark);
  lfipli *li = lang.get();
  if (li == nullptr) return -2;
  const int32_t found = lfiffli(ctx, li, no, mark);
  if (found < 0) {
    lfirectext(ctx, mark, LFIERR_CALLEE, "lfipopn()");
    return -2;
  }
  lfihold nhold(ctx, &no->grd_lfino);
  const uint16_t opty = fo->opty_lfil;
  const bool prot = (opty & LFIOPTY_PROT) != 0;
  if (found == 1) {
    const bool outonly =
        (opty & LFIOPTY_OUTPUT) != 0 && (opty & LFIOPTY_INPUT) == 0;
    if (outonly && (opty & (LFIOPTY_OVERWRITE | LFIOPTY_PROT)) == 0) {
      lfirecname(ctx, mark, LFIERR_EXISTS, no);
      return -2;
    }
  } else {
    if ((opty & (LFIOPTY_INPUT | LFIOPTY_APPEND)) != 0 || prot) {
      lfirecname(ctx, mark, LFIERR_MISSING, no);
      return -2;
    }
    // A new file is made in the first directory of the path.
    if (lfinewname(ctx, li, no, mark) != 0) return -2;
  }

  lfiopened made;
  slfisn *target = no->sn_lfino;
  if (prot) {
    made.tmp = slfitn(ctx, li, no, mark);
    if (made.tmp == nullptr) return -2;
    target = made.tmp;
  }
  made.hr = slfiop(ctx, target, opty, fo->acc_lfil, fo->rf_lfil, fo->recl_lfil,
                   (fo->rf_lfil & LFILRF_STREAM) != 0 ? 1 : 0, mark);
  if (made.hr == nullptr ||
      (prot && slfipmod(ctx, made.hr, no->sn_lfino, mark) != 0)) {
    made.undo(ctx, mark);
    return -2;
  }
  fo->hr_lfil = made.hr;
  made.buf = lfibini(ctx, fo, made.hr, mark);
  if (made.buf == nullptr || !lfirepoint(ctx, no, mark)) {
    fo->hr_lfil = nullptr;
    made.undo(ctx, mark);
    return -2;
  }

  fo->name_lfil = no;
  fo->buf_lfil = made.buf;
  fo->tmpname_lfil = made.tmp;
  fo->state_lfil |= LFIL_OPEN;
  no->flags_lfino = static_cast<uint16_t>(
      (no->flags_lfino | LFINO_BOUND | LFINO_OPEN) & ~LFINO_CLOSED);
  if ((opty & LFIOPTY_DELETE) != 0) {
    if (found == 2)
      no->flags_lfino |= LFINO_CREATED;
    else
      no->flags_lfino &= static_cast<uint16_t>(~LFINO_CREATED);
  }
  return 0;
}
