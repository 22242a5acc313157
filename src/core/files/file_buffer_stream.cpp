// The stream kind of buffer: binary data through a stream of the C library,
// which does the buffering itself.
#include <limits.h>

#include "core/files/file_buffers.h"

extern "C" int32_t lfibrdb(lfictx *ctx, lfib *b, void *dst, int32_t len,
                           uint8_t *mark) {
  lfibsst &s = b->st_lfib.s;
  if (s.end_lfibsst != 0) return -1;
  const int32_t n =
      slfirdb(ctx, b->hr_lfib, dst, static_cast<uint32_t>(len), mark);
  if (n > 0 && n <= len) return n;
  if (n == -1) {
    s.end_lfibsst = 1;
    return -1;
  }
  lfirec(ctx, mark, LFIERR_BADREAD, 0, 0);
  return -2;
}

extern "C" int32_t lfibwrb(lfictx *ctx, lfib *b, const void *data, int32_t len,
                           uint8_t *mark) {
  if (b->st_lfib.s.end_lfibsst != 0) return -1;
  if (len == 0) return 0;
  if (slfiwrb(ctx, b->hr_lfib, data, static_cast<uint32_t>(len), mark) != 0) {
    lfirec(ctx, mark, LFIERR_CALLEE, 0, static_cast<int>(lwsfttxp), "lfibwrb()",
           0);
    return -2;
  }
  return len;
}

// The stream holds the pending data; the system flush writes it out.
extern "C" int32_t lfibflb(lfictx *, lfib *, uint8_t *) { return 0; }

extern "C" int32_t lfibfrb(lfictx *ctx, lfib *b, uint8_t *mark) {
  return lfibfree(ctx, b, mark);
}

extern "C" int32_t lfibsks(lfictx *ctx, lfib *b, uint64_t rec, uint8_t *mark) {
  const uint64_t recl = b->recl_lfib;
  if (recl != 0 && rec > static_cast<uint64_t>(LLONG_MAX) / recl) return -2;
  uint64_t left = rec * recl;
  // From the start, in steps the byte positioning can take.
  int32_t origin = 0;
  do {
    const uint32_t step =
        left < UINT32_MAX ? static_cast<uint32_t>(left) : UINT32_MAX;
    if (slfiskb(ctx, b->hr_lfib->stream_slfihr, origin, step, 1, mark) != 0)
      return -2;
    left -= step;
    origin = 1;
  } while (left != 0);
  b->st_lfib.s.end_lfibsst = 0;
  return 0;
}
