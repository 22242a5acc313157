// Closing and aborting file objects. A close writes out what the buffer
// holds and, for a protected write whose every step (and every write
// before it) succeeded, moves the temporary file over the file it
// replaces; otherwise the temporary file goes and the old file stays as it
// was. An abort of a protected write always keeps the old file.
#include "core/files/file_objects_internal.h"

namespace {

lfill *lfifiles(lfictx *ctx) {
  return &ctx->prcxp_lfictx->oprcxp_lfiprctx->files_lfioprctx;
}

// The name a file object is open on reads closed from now.
void lfinameclosed(lfictx *ctx, lfino *no) {
  if (no == nullptr) return;
  lfihold hold(ctx, &no->grd_lfino);
  no->flags_lfino =
      static_cast<uint16_t>((no->flags_lfino & ~LFINO_OPEN) | LFINO_CLOSED);
}

// Closes an open file object's buffer, handle and temporary file; false
// when a step failed (each failure recorded).
bool lficlosesteps(lfictx *ctx, lfil *fo, uint8_t *mark) {
  bool ok = true;
  lfinameclosed(ctx, fo->name_lfil);
  lfib *buf = fo->buf_lfil;
  fo->buf_lfil = nullptr;
  if (buf != nullptr && buf->fr_lfib(ctx, buf, mark) != 0) {
    lfirectext(ctx, mark, LFIERR_CLOSESTEP, "lfibfr()");
    ok = false;
  }
  slfisn *tmp = fo->tmpname_lfil;
  // The new contents are on the disk before they may replace the old: a
  // file system that reports a full disk only now is caught here too.
  if (ok && tmp != nullptr && slfisync(ctx, fo->hr_lfil, mark) != 0) {
    lfirectext(ctx, mark, LFIERR_CLOSESTEP, "slfisync()");
    ok = false;
  }
  if (slficl(ctx, fo->hr_lfil, mark) != 0) {
    lfirectext(ctx, mark, LFIERR_CLOSESTEP, "slficl()");
    ok = false;
  }
  if (tmp != nullptr) {
    // Only a complete temporary file may replace the old one: not after a
    // failed step, nor after a write the caller was told had failed.
    if (ok && fo->wfail_lfil != 0) {
      lfirectext(ctx, mark, LFIERR_CLOSESTEP, "lfiwr()");
      ok = false;
    }
    if (!ok)
      slfirf(ctx, tmp, mark);
    else if (slfirn(ctx, fo->hr_lfil, tmp, fo->name_lfil->sn_lfino, mark) != 0)
      ok = false;
    fo->tmpname_lfil = nullptr;
    if (slfifn(ctx, tmp, mark) != 0) ok = false;
  }
  if (slfiff(ctx, fo->hr_lfil, mark) != 0) ok = false;
  fo->hr_lfil = nullptr;
  fo->state_lfil &= static_cast<uint16_t>(~LFIL_OPEN);
  return ok;
}

// The steps of abandoning an open protected write, each failure recorded
// with its step and the others still run: false when one failed.
bool lfiabandon(lfictx *ctx, lfil *fo, uint8_t *mark) {
  bool ok = true;
  auto step = [&](bool done, const char *what) {
    if (done) return;
    lfirectext(ctx, mark, LFIERR_ABORTSTEP, what);
    ok = false;
  };
  step(lfillre(ctx, lfifiles(ctx), &fo->lnk_lfil, mark) == 0, "lfillre()");
  lfinameclosed(ctx, fo->name_lfil);
  lfib *buf = fo->buf_lfil;
  fo->buf_lfil = nullptr;
  step(buf == nullptr || buf->fr_lfib(ctx, buf, mark) == 0, "lfibfr()");
  step(slficl(ctx, fo->hr_lfil, mark) == 0, "slficl()");
  step(slfirf(ctx, fo->tmpname_lfil, mark) == 0, "slfirf()");
  step(slfifn(ctx, fo->tmpname_lfil, mark) == 0, "slfifn()");
  fo->tmpname_lfil = nullptr;
  step(slfiff(ctx, fo->hr_lfil, mark) == 0, "slfiff()");
  fo->hr_lfil = nullptr;
  return ok;
}

}  // namespace

extern "C" int32_t lfipcls(lfictx *ctx, lfil *fo) {
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (fo == nullptr) {
    lfirectext(ctx, mark, LFIERR_BADARG, "lficls()");
    return -2;
  }
  if ((fo->state_lfil & LFIL_STD) != 0) return 0;
  bool ok = true;
  {
    lfihold hold(ctx, &fo->grd_lfil);
    if (lfillre(ctx, lfifiles(ctx), &fo->lnk_lfil, mark) != 0) {
      lfirectext(ctx, mark, LFIERR_CLOSESTEP, "lfillre()");
      return -2;
    }
    if ((fo->state_lfil & LFIL_OPEN) != 0) ok = lficlosesteps(ctx, fo, mark);
  }
  if (lfipfree(ctx, fo, mark) != 0) ok = false;
  return ok ? 0 : -2;
}

extern "C" int32_t lfipabt(lfictx *ctx, lfil *fo) {
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (fo == nullptr) {
    lfirectext(ctx, mark, LFIERR_BADARG, "lfiabt()");
    return -2;
  }
  if ((fo->state_lfil & LFIL_STD) != 0) return 0;
  if ((fo->state_lfil & LFIL_OPEN) == 0 || fo->tmpname_lfil == nullptr) {
    if (lficallee(ctx, mark, [&] { return lfipcls(ctx, fo); }) == 0) return 0;
    lfirec(ctx, mark, LFIERR_ABORTCLS, 0, 0);
    return -2;
  }
  bool ok;
  {
    lfihold hold(ctx, &fo->grd_lfil);
    ok = lfiabandon(ctx, fo, mark);
  }
  if (lfipfree(ctx, fo, mark) != 0) ok = false;
  return ok ? 0 : -2;
}
