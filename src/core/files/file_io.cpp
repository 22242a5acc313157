// Reading, writing, flushing and positioning open file objects: the checks
// of each operation, then the buffer's own operation.
#include <initializer_list>

#include "core/files/file_objects_internal.h"

namespace {

lfiprctx *lfiprocess(lfictx *ctx) { return ctx->prcxp_lfictx; }

}  // namespace

// The result is the kind's own: bytes delivered, -1 at the end of the file, -2 on failure. Since 0
// can also be an empty text line, callers must test for -1 to find the end.
extern "C" int32_t lfiprd(lfictx *ctx, lfil *fo, void *buf, int32_t len) {
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (fo == nullptr || buf == nullptr || len < 0) {
    lfirectext(ctx, mark, LFIERR_BADARG, "lfird()");
    return -2;
  }
  // The guard is taken before the state is looked at, because lfipcls and lfipabt take the same
  // guard to tear down the buffer and handle.
  lfihold hold(ctx, &fo->grd_lfil);
  if ((fo->state_lfil & LFIL_OPEN) == 0) {
    lfirectext(ctx, mark, LFIERR_NOTOPEN, "lfird()");
    return -2;
  }
  if ((fo->opty_lfil & LFIOPTY_INPUT) == 0) {
    lfirec(ctx, mark, LFIERR_NOTIN, 0, 0);
    return -2;
  }
  // A prompt written to standard output shows before the program waits
  // for standard input.
  if ((fo->state_lfil & LFIL_STD) != 0) {
    // Output objects were turned away by the open type test above, so only a standard object open
    // for input gets here. Each flush takes the guard of its own object while that of fo is still
    // held. A failed flush ends the call with -2 before any input is consumed.
    for (lfil *out :
         {lfiprocess(ctx)->stdout_lfiprctx, lfiprocess(ctx)->stderr_lfiprctx}) {
      if (out != nullptr &&
          lficallee(ctx, mark, [&] { return lfipflu(ctx, out); }) != 0)
        return -2;
    }
  }
  // An open file may still have a null buf_lfil, so this must succeed before the call through its
  // operations.
  if (!lfihasbuf(ctx, fo, mark)) return -2;
  // A zero length is answered only after the checks and the flushes, so it still reports a closed
  // or write-only file.
  if (len == 0) return 0;
  return fo->buf_lfil->rd_lfib(ctx, fo->buf_lfil, buf, len, mark);
}

extern "C" int32_t lfipwr(lfictx *ctx, lfil *fo, const void *data,
                          int32_t len) {
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (fo == nullptr || data == nullptr || len < 0) {
    lfirectext(ctx, mark, LFIERR_BADARG, "lfiwr()");
    return -2;
  }
  lfihold hold(ctx, &fo->grd_lfil);
  if ((fo->state_lfil & LFIL_OPEN) == 0) {
    lfirectext(ctx, mark, LFIERR_NOTOPEN, "lfiwr()");
    return -2;
  }
  if ((fo->opty_lfil & (LFIOPTY_OUTPUT | LFIOPTY_APPEND)) == 0) {
    lfirec(ctx, mark, LFIERR_NOTOUT, 0, 0);
    return -2;
  }
  if (!lfihasbuf(ctx, fo, mark)) return -2;
  const int32_t rc = fo->buf_lfil->wr_lfib(ctx, fo->buf_lfil, data, len, mark);
  // lfipcls looks at this flag before moving a temporary file over the old one: after a single -2
  // the old file stays, even if later writes succeed. A result of -1 leaves the flag alone.
  if (rc == -2) fo->wfail_lfil = 1;
  return rc;
}

// Errors are recorded under the name lfird(), as the call is passed on whole.
extern "C" int32_t lfipolrd_OBSOLETE(lfictx *ctx, lfil *fo, void *buf,
                                     int32_t len) {
  return lfiprd(ctx, fo, buf, len);
}

extern "C" int32_t lfipolwr_OBSOLETE(lfictx *ctx, lfil *fo, const void *data,
                                     int32_t len) {
  return lfipwr(ctx, fo, data, len);
}

extern "C" int32_t lfipflu(lfictx *ctx, lfil *fo) {
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (fo == nullptr) {
    lfirectext(ctx, mark, LFIERR_BADARG, "lfiflu()");
    return -2;
  }
  lfihold hold(ctx, &fo->grd_lfil);
  if ((fo->state_lfil & LFIL_OPEN) == 0) {
    lfirectext2(ctx, mark, LFIERR_STATE, "lfiflu()", "closed");
    return -2;
  }
  if ((fo->opty_lfil & (LFIOPTY_OUTPUT | LFIOPTY_APPEND)) == 0) {
    lfirectext2(ctx, mark, LFIERR_STATE, "lfiflu()", "not opened for writing");
    return -2;
  }
  if (!lfihasbuf(ctx, fo, mark)) return -2;
  // The order matters: the buffer hands its bytes to the handle first, then the handle is flushed.
  // If the first step fails the second is not run, and either failure counts as a failed write
  // when the file is closed.
  if (fo->buf_lfil->fl_lfib(ctx, fo->buf_lfil, mark) != 0 ||
      slfifl(ctx, fo->hr_lfil, mark) != 0) {
    fo->wfail_lfil = 1;
    return -2;
  }
  return 0;
}

extern "C" int32_t lfipsek(lfictx *ctx, lfil *fo, uint32_t reclo,
                           uint32_t rechi) {
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (fo == nullptr) {
    lfirectext(ctx, mark, LFIERR_BADARG, "lfisek()");
    return -2;
  }
  lfihold hold(ctx, &fo->grd_lfil);
  if ((fo->state_lfil & LFIL_OPEN) == 0) {
    lfirectext(ctx, mark, LFIERR_NOTOPEN, "lfisek()");
    return -2;
  }
  if (fo->acc_lfil != LFIACC_RANDOM) {
    lfirec(ctx, mark, LFIERR_NOTRANDOM, 0, 0);
    return -2;
  }
  // A missing buffer and a failed positioning both end in LFIERR_SEEK, recorded after whatever the
  // failing step recorded itself.
  if (!lfihasbuf(ctx, fo, mark) ||
      lfibsk(ctx, fo->buf_lfil, reclo, rechi, mark) != 0) {
    lfirec(ctx, mark, LFIERR_SEEK, 0, 0);
    return -2;
  }
  return 0;
}

extern "C" int32_t lfipskb(lfictx *ctx, lfil *fo, int32_t origin,
                           uint32_t distance, int32_t direction) {
  if (ctx == nullptr) return -2;
  lficall call(ctx);
  uint8_t *mark = call.mark();
  const bool badorigin = origin < 0 || origin > 2;
  // Direction 1 moves forward and 0 back, so origin 0 with direction 0 is refused, while origins 1
  // and 2 accept both.
  const bool baddir = direction != 0 && direction != 1;
  // Nothing lies before the start of a file.
  if (fo == nullptr || badorigin || baddir || (origin == 0 && direction != 1)) {
    lfirectext(ctx, mark, LFIERR_BADARG, "lfiskb().");
    return -2;
  }
  lfihold hold(ctx, &fo->grd_lfil);
  if ((fo->state_lfil & LFIL_OPEN) == 0) {
    lfirectext(ctx, mark, LFIERR_NOTOPEN, "lfiskb()");
    return -2;
  }
  if ((fo->rf_lfil & LFILRF_STREAM) == 0) {
    lfirectext(ctx, mark, LFIERR_NOTSTREAM, "lfiskb()");
    return -2;
  }
  if (fo->acc_lfil != LFIACC_RANDOM) {
    lfirec(ctx, mark, LFIERR_NOTRANDOM, 0, 0);
    return -2;
  }
  // This moves the stream itself and needs no buffer object, so none is made here.
  if (slfiskb(ctx, fo->hr_lfil->stream_slfihr, origin, distance, direction,
              mark) != 0) {
    lfirec(ctx, mark, LFIERR_SEEK, 0, 0);
    return -2;
  }
  // The end mark of an earlier read no longer holds at the new position. The stream member of the
  // union is the right one because LFILRF_STREAM was tested above.
  if (fo->buf_lfil != nullptr) fo->buf_lfil->st_lfib.s.end_lfibsst = 0;
  return 0;
}

// Unlike lfipskb, this also serves stream files that are not open for random access, since it only
// asks for the position.
extern "C" int32_t lfipstel(lfictx *ctx, lfil *fo, uint64_t *pos) {
  if (ctx == nullptr) return -2;
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (fo == nullptr || pos == nullptr) {
    lfirectext(ctx, mark, LFIERR_BADARG, "lfitell().");
    return -2;
  }
  lfihold hold(ctx, &fo->grd_lfil);
  if ((fo->state_lfil & LFIL_OPEN) == 0) {
    lfirectext(ctx, mark, LFIERR_NOTOPEN, "lfitell()");
    return -2;
  }
  if ((fo->rf_lfil & LFILRF_STREAM) == 0) {
    lfirectext(ctx, mark, LFIERR_NOTSTREAM, "lfitell()");
    return -2;
  }
  if (slfipstl(ctx, fo->hr_lfil->stream_slfihr, pos, mark) != 0) {
    lfirectext(ctx, mark, LFIERR_CALLEE, "lfitell()");
    return -2;
  }
  return 0;
}
