// Resumable piecewise conversion (lxgcvp). Between calls the conversion
// state in ctx->lxglonst keeps the source and destination shift states, the
// bytes of a source character that arrived incomplete (lxgstsrc, count in
// lxgstbfs[0]) and converted bytes that did not fit (lxgstdst, count in
// lxgstbfs[1]); the next call completes and delivers them first.
#include <string.h>

#include "nls/charsets/charset_conversion.h"
#include "nls/charsets/conversion_engine.h"

namespace {

constexpr unsigned kPendingSource = sizeof(lxgst::lxgstsrc);
constexpr unsigned kPendingOutput = sizeof(lxgst::lxgstdst);
static_assert(kPendingSource == kLxgCharMax && kPendingOutput == kLxgShapedMax,
              "the pending buffers hold one character");

size_t min_size(size_t a, size_t b) { return a < b ? a : b; }

// Keeps bytes for the next call after those already pending; false when
// they do not fit.
bool keep_output(lxgst& st, const uint8_t* bytes, unsigned n) {
  unsigned have = st.lxgstbfs[1];
  if (have + n > kPendingOutput) return false;
  memcpy(st.lxgstdst + have, bytes, n);
  st.lxgstbfs[1] = static_cast<uint8_t>(have + n);
  return true;
}

// Delivers the bytes an earlier call could not; 1 when all were delivered,
// 0 when some are still pending, -1 when in last mode they do not fit.
int deliver_pending(lxgst& st, const lxgside& d, uint8_t* dst, size_t dstsize, bool last,
                    size_t* out) {
  unsigned pending = st.lxgstbfs[1] > kPendingOutput ? kPendingOutput : st.lxgstbfs[1];
  if (pending == 0) return 1;
  if (last && dstsize < pending + (d.shift ? 1u : 0u)) return -1;
  size_t n = min_size(pending, dstsize);
  memcpy(dst, st.lxgstdst, n);
  memmove(st.lxgstdst, st.lxgstdst + n, pending - n);
  st.lxgstbfs[1] = static_cast<uint8_t>(pending - n);
  *out = n;
  return pending == n ? 1 : 0;
}

// A converted character that does not fit: in last mode it is dropped and
// the destination closed; otherwise what fits is written and the rest kept.
void place_partial(lxgst& st, const lxgside& d, lxgrun& run, const uint8_t* shaped, unsigned m,
                   uint8_t mode_after, bool last) {
  if (last) {
    if (!lxgclose(d, run)) run.dmode = 0;
    return;
  }
  size_t k = min_size(m, run.dstsize - run.out);
  memcpy(run.dst + run.out, shaped, k);
  run.out += k;
  keep_output(st, shaped + k, static_cast<unsigned>(m - k));
  run.dmode = mode_after;
}

// Interchange codes (two bytes each) into a single-byte set.
size_t from_interchange(lxgst& st, const lxgside& d, lxgrun& run, bool last, lxglo* ctx) {
  if (st.lxgstbfs[0] && run.in < run.srclen && run.out < run.dstsize) {
    uint16_t code = static_cast<uint16_t>((st.lxgstsrc[0] << 8) | run.src[run.in++]);
    run.dst[run.out++] = lxgfromic(d, code, ctx);
    st.lxgstbfs[0] = 0;
  }
  while (run.srclen - run.in >= 2 && run.out < run.dstsize) {
    uint16_t code = static_cast<uint16_t>((run.src[run.in] << 8) | run.src[run.in + 1]);
    run.dst[run.out++] = lxgfromic(d, code, ctx);
    run.in += 2;
  }
  if (run.srclen - run.in == 1 && !st.lxgstbfs[0]) {
    // An odd last byte waits for its partner unless this is the last piece.
    if (!last) {
      st.lxgstsrc[0] = run.src[run.in];
      st.lxgstbfs[0] = 1;
    }
    ++run.in;
  }
  return run.out;
}

// Bytes of a single-byte set into interchange codes.
size_t to_interchange(lxgst& st, const lxgside& s, lxgrun& run, bool last) {
  while (run.in < run.srclen && run.out < run.dstsize) {
    uint16_t code = lxgtoic(s, run.src[run.in]);
    uint8_t pair[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    if (run.dstsize - run.out >= 2) {
      memcpy(run.dst + run.out, pair, 2);
      run.out += 2;
      ++run.in;
      continue;
    }
    if (!last) {
      run.dst[run.out++] = pair[0];
      keep_output(st, pair + 1, 1);
      ++run.in;
    }
    break;
  }
  return run.out;
}

// The character loop with the pending source character completed first.
void convert_characters(lxgst& st, lxgplan& plan, lxgrun& run, int mode, bool* no_room,
                        lxglo* ctx) {
  const lxgside& s = *plan.s;
  const lxgside& d = *plan.d;
  const bool last = mode == LXCV_LAST;
  unsigned pending = st.lxgstbfs[0] > kPendingSource ? kPendingSource : st.lxgstbfs[0];
  if (pending) {
    // The pending bytes begin a character; take bytes of this piece one
    // at a time until it is complete. A UTF-8 byte that makes the sequence
    // ill-formed ends it before that byte, which stays in the piece.
    size_t take = 0;
    unsigned cl = lxgclen(s, st.lxgstsrc, pending, run.smode);
    while (cl > pending && pending < kPendingSource && take < run.srclen) {
      st.lxgstsrc[pending++] = run.src[take++];
      cl = lxgclen(s, st.lxgstsrc, pending, run.smode);
    }
    if (cl > kPendingSource) cl = kPendingSource;
    if (cl < pending) {
      if (pending - cl <= take) {
        take -= pending - cl;
        pending = cl;
      } else {
        cl = pending;  // more was kept than one character: convert it whole
      }
    }
    run.in = take;
    if (pending < cl) {
      st.lxgstbfs[0] = static_cast<uint8_t>(last ? 0 : pending);
      return;
    }
    st.lxgstbfs[0] = 0;
    uint8_t conv[kLxgCharMax];
    unsigned n = lxgplanconv(plan, st.lxgstsrc, cl, conv, ctx);
    uint8_t mode_after = run.dmode;
    uint8_t shaped[kLxgShapedMax];
    unsigned m = lxgshape(d, conv, n, &mode_after, shaped);
    if (run.dstsize - run.out < lxgneed(d, m, mode_after)) {
      *no_room = true;
      place_partial(st, d, run, shaped, m, mode_after, last);
      return;
    }
    memcpy(run.dst + run.out, shaped, m);
    run.out += m;
    run.dmode = mode_after;
  }

  switch (lxgloop(plan, run, ctx)) {
    case LXG_USED_UP:
      break;
    case LXG_INCOMPLETE: {
      size_t rest = run.srclen - run.in;
      if (mode == LXCV_MORE && rest <= kPendingSource) {
        memcpy(st.lxgstsrc, run.src + run.in, rest);
        st.lxgstbfs[0] = static_cast<uint8_t>(rest);
      }
      run.in = run.srclen;
      break;
    }
    case LXG_NO_ROOM:
      *no_room = true;
      run.in += run.spillin;
      place_partial(st, d, run, run.spill, run.spilln, run.spillmode, last);
      break;
  }
}

// Closes the shift states at the end of the last piece: the destination's
// closing shift-in goes after any bytes still pending.
void close_states(lxgst& st, const lxgside& d, lxgrun& run, bool last) {
  run.smode = 0;
  if (!run.dmode) return;
  if (st.lxgstbfs[1] == 0 && lxgclose(d, run)) return;
  if (last || keep_output(st, &d.si, 1)) run.dmode = 0;
}

}  // namespace

extern "C" ptrdiff_t lxgcvp(uint8_t* dst, const uint8_t* dcs, size_t dstsize, const uint8_t** src,
                            const uint8_t* scs, size_t* srclen, int mode, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglowarn = 0;
  if (!dcs || !scs) {
    ctx->lxgloerr = LXCV_NOSET;
    return -1;
  }
  const lxgside s = lxgsideof(scs);
  const lxgside d = lxgsideof(dcs);
  if ((s.interchange && (!d.single || d.shift)) || (d.interchange && (!s.single || s.shift))) {
    ctx->lxgloerr = LXCV_NOSET;
    return -1;
  }
  const bool last = mode == LXCV_LAST;
  lxgst& st = ctx->lxglonst;

  size_t out = 0;
  int delivered = deliver_pending(st, d, dst, dstsize, last, &out);
  if (delivered < 0) {
    ctx->lxgloerr = LXCV_FULL;
    return -1;
  }
  if (delivered == 0) {
    ctx->lxgloerr = LXCV_FULL;
    return static_cast<ptrdiff_t>(out);
  }

  lxgrun run;
  run.src = *src;
  run.srclen = *srclen;
  run.dst = dst;
  run.dstsize = dstsize;
  run.out = out;
  run.smode = st.lxgstsss;
  run.dmode = st.lxgstdss;
  bool no_room = false;

  if (run.srclen != 0 && run.out >= run.dstsize) {
    ctx->lxgloerr = LXCV_FULL;
    return static_cast<ptrdiff_t>(run.out);
  }
  if (run.srclen == 0) {
    // Nothing more to convert: a closing call still ends the states.
    if (last) st.lxgstbfs[0] = 0;
  } else if (s.interchange) {
    from_interchange(st, d, run, last, ctx);
  } else if (d.interchange) {
    to_interchange(st, s, run, last);
  } else if (s.single && d.single && !s.shift && !d.shift) {
    size_t n = min_size(run.srclen, run.dstsize - run.out);
    lxgplan plan;
    lxgplanof(plan, s, d, run.src, 0, run.dst, 0);
    lxgplanbytes(plan, run.src, run.dst + run.out, n, ctx);
    run.out += n;
    run.in = n;
  } else {
    lxgplan plan;
    lxgplanof(plan, s, d, run.src, run.srclen, run.dst + run.out, run.dstsize - run.out);
    convert_characters(st, plan, run, mode, &no_room, ctx);
  }

  const bool used_up = run.in == run.srclen;
  if (last || (mode == LXCV_MAYEND && used_up)) close_states(st, d, run, last);
  st.lxgstsss = run.smode;
  st.lxgstdss = run.dmode;
  if (!used_up || no_room) ctx->lxgloerr = LXCV_FULL;
  *src += run.in;
  *srclen -= run.in;
  return static_cast<ptrdiff_t>(run.out);
}
