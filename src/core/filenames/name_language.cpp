// The globalization record of one name operation: the handle of the current
// language environment, which decides between plain-byte and multi-byte
// handling of names, and the newline forms of the handle's character set
// that the buffered layer uses for line ends.
#include <cstring>
#include <initializer_list>

#include "core/filenames/file_names_internal.h"
#include "nls/boot/nls_objects.h"
#include "nls/charsets/charset_conversion.h"
#include "nls/handles/language_environment.h"

namespace {

void lfinls(lfictx *ctx, uint8_t *mark, const char *what) {
  lfirec(ctx, mark, LFIERR_NLS, 0, static_cast<int>(lwsfttxp), what, 0);
}

// The file manager's language data, made on first need under its guard.
void **lfilxobj(lfictx *ctx) {
  lfioprctx *o = ctx->prcxp_lfictx->oprcxp_lfiprctx;
  // The hold covers both the test and the store, so two callers cannot both find the pointer null
  // and both make the data.
  lfihold hold(ctx, &o->lxgrd_lfioprctx);
  if (o->lxobj_lfioprctx == nullptr) {
    uint32_t status = 0;
    // The status is not looked at: lfilic judges by the pointer alone, and a null stored here
    // makes the next call try again.
    o->lxobj_lfioprctx = lxlinit(nullptr, 1, &status);
  }
  return o->lxobj_lfioprctx;
}

// "\n" of the set `from` converted into a new buffer of `ratio` bytes in
// the handle's set; false after recording the failure.
bool lfinewline(lfictx *ctx, lfipli *li, const uint8_t *to,
                const uint8_t *from, unsigned ratio, uint8_t **buf,
                size_t *len, const char *nomem, const char *badconv,
                uint8_t *mark) {
  *buf = static_cast<uint8_t *>(lfipmalloc(ctx, ratio, mark));
  if (*buf == nullptr) {
    lfirec(ctx, mark, LFIERR_NOMEM, 0, static_cast<int>(lwsfttxp), nomem, 0);
    return false;
  }
  // One source byte goes in, so the ratio is room enough: a ratio of 3 gives a three-byte buffer.
  // No NUL is added here, so the length has to travel with the buffer.
  const uint8_t nl = '\n';
  *len = lxgcnv(*buf, to, ratio, &nl, from, 1, &li->glo_lfipli);
  const uint32_t st = li->glo_lfipli.lxgloerr;
  // A plain copy counts as success beside LXE_OK, while an empty result is a failure whatever the
  // status says.
  if ((st != LXE_OK && st != LXCV_COPIED) || *len == 0) {
    // The buffer is not freed here. It already hangs on the record, and lfilic's failure path
    // releases it through lfilif.
    lfinls(ctx, mark, badconv);
    return false;
  }
  return true;
}

}  // namespace

// The caller owns the record and gives it back with lfilif. On failure the result is null, with
// what was built so far released.
extern "C" lfipli *lfilic(lfictx *ctx, uint8_t *mark) {
  auto *li = static_cast<lfipli *>(lfipmalloc(ctx, sizeof(lfipli), mark));
  if (li == nullptr) {
    lfirec(ctx, mark, LFIERR_NOMEM, 0, static_cast<int>(lwsfttxp),
           "lfilic() can't allocate memory for newli", 0);
    return nullptr;
  }
  // lfilif tests the three newline pointers, so they must be null before the first failure path
  // that calls it.
  std::memset(li, 0, sizeof *li);
  li->lxobj_lfipli = lfilxobj(ctx);
  if (li->lxobj_lfipli == nullptr) {
    lfinls(ctx, mark, "lfilic()'s call to lxlinit failed");
    lfipnfr(ctx, li);
    return nullptr;
  }
  lxglo *glo = &li->glo_lfipli;
  lxinitc(glo, li->lxobj_lfipli, nullptr, 0);
  li->hndp_lfipli = lxhcurrlangid(&li->hnd_lfipli, glo);
  // The character set is looked up only when there is a handle with a nonzero set id; otherwise
  // hcs stays null and shares the failure below.
  const uint8_t *hcs =
      li->hndp_lfipli != nullptr && li->hnd_lfipli.lxhndchi != 0
          ? lxdgetobj(li->hnd_lfipli.lxhndchi, LXOT_CHARSET, glo)
          : nullptr;
  if (hcs == nullptr) {
    lfinls(ctx, mark, "lfilic()'s lxhcurrlangid() failed");
    lfilif(ctx, li, mark);
    return nullptr;
  }
  const uint8_t *tcs = lxhchtoid("us7ascii", 8, glo);
  if (tcs == nullptr) {
    lfinls(ctx, mark, "lfilic()'s lxhchtoid() for tcset failed");
    lfilif(ctx, li, mark);
    return nullptr;
  }
  const uint8_t *ncs = lxhchtoid("us7ascii", 8, glo);
  if (ncs == nullptr) {
    lfinls(ctx, mark, "lfilic()'s lxhchtoid() for ncset failed");
    lfilif(ctx, li, mark);
    return nullptr;
  }
  // A ratio of zero means failure and must stop here, since the ratio becomes the size of the
  // newline buffers.
  const unsigned tratio = lxgratio(hcs, tcs, glo);
  if (tratio == 0) {
    lfinls(ctx, mark, "lfilic()'s lxgratio() for trcratio failed");
    lfilif(ctx, li, mark);
    return nullptr;
  }
  const unsigned nratio = lxgratio(hcs, ncs, glo);
  if (nratio == 0) {
    lfinls(ctx, mark, "lfilic()'s lxgratio() for nrcratio failed");
    lfilif(ctx, li, mark);
    return nullptr;
  }
  // The first failure ends the chain. Buffers made before it are already in the record, so the one
  // lfilif call frees them too.
  if (!lfinewline(ctx, li, hcs, tcs, tratio, &li->tslfirs_lfipli,
                  &li->tslfirsl_lfipli, "lfilic()",
                  "lfilic()'s lxgcnv() for tslfirsl_lfipli", mark) ||
      !lfinewline(ctx, li, hcs, tcs, tratio, &li->tslfirl_lfipli,
                  &li->tslfirll_lfipli, "lfilic()'s tslfirl_lfipli",
                  "lxgcnv()'s tslfirll_lfipli", mark) ||
      !lfinewline(ctx, li, hcs, ncs, nratio, &li->rtcsnl_lfipli,
                  &li->rtcsnll_lfipli, "lfilic()'s rtcsnl_lfipli",
                  "lxgcnv()'s rtcsnll_lfipli", mark)) {
    lfilif(ctx, li, mark);
    return nullptr;
  }
  return li;
}

// A null record is accepted and counts as success. A failed release is recorded and the rest are
// still tried, so one bad buffer does not keep the others or the record from being freed.
extern "C" int32_t lfilif(lfictx *ctx, lfipli *li, uint8_t *mark) {
  if (li == nullptr) return 0;
  int32_t rc = 0;
  for (uint8_t *buf : {li->tslfirs_lfipli, li->tslfirl_lfipli, li->rtcsnl_lfipli}) {
    if (buf != nullptr && lfipfree(ctx, buf, mark) != 0) {
      lfirec(ctx, mark, LFIERR_RELEASE, 0, static_cast<int>(lwsfttxp),
             "lfilif()", 0);
      rc = -2;
    }
  }
  if (lfipfree(ctx, li, mark) != 0) {
    lfirec(ctx, mark, LFIERR_RELEASE, 0, static_cast<int>(lwsfttxp), "lfilif()",
           0);
    rc = -2;
  }
  return rc;
}
