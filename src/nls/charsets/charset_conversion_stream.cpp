// Conversion between two byte callbacks (lxgstm). Bytes come one at a time
// from the source callback and go one at a time to the sink; a character
// the source has not finished waits in lxgstsrc, bytes the sink did not
// take wait in lxgstdst, and both are taken up by the next call.
#include <limits.h>
#include <string.h>

#include "nls/charsets/charset_conversion.h"
#include "nls/charsets/conversion_engine.h"
#include "nls/boot/nls_objects.h"

namespace {

constexpr unsigned kPendingOutput = sizeof(lxgst::lxgstdst);

// The callbacks and the state of one call.
struct stream {
  lxgsnkf sink;
  lxgsrcf source;
  void* cbctx;
  lxgst* st;
  size_t taken = 0;   // bytes the sink took
  bool dry = false;   // the source had no more input
  bool stop = false;  // the sink is full or a callback failed
};

// Keeps bytes for the next call after those already pending.
void keep_output(lxgst& st, const uint8_t* bytes, unsigned n) {
  unsigned have = st.lxgstbfs[1];
  if (have + n > kPendingOutput) n = kPendingOutput - have;
  memcpy(st.lxgstdst + have, bytes, n);
  st.lxgstbfs[1] = static_cast<uint8_t>(have + n);
}

// Offers n bytes to the sink. Bytes it does not take are kept pending.
// Returns the room the sink reported last (INT_MAX for no bytes), or -1.
int offer(stream& sm, const uint8_t* bytes, unsigned n, bool last, lxglo* ctx) {
  int room = INT_MAX;
  for (unsigned i = 0; i < n; ++i) {
    room = sm.sink(sm.cbctx, bytes[i]);
    if (room < 0) {
      keep_output(*sm.st, bytes + i, n - i);
      ctx->lxgloerr = LXCV_CALLBACK;
      sm.stop = true;
      return -1;
    }
    ++sm.taken;
    if (room == 0 && i + 1 < n) {
      keep_output(*sm.st, bytes + i + 1, n - i - 1);
      if (last) ctx->lxgloerr = LXCV_FULL;
      sm.stop = true;
      return 0;
    }
  }
  if (room == 0) sm.stop = true;
  return room;
}

// Next source byte; false when there is none (dry or error).
bool next_byte(stream& sm, uint8_t* b, lxglo* ctx) {
  int r = sm.source(sm.cbctx, b);
  if (r < 0) {
    ctx->lxgloerr = LXCV_CALLBACK;
    return false;
  }
  if (r == 0) {
    sm.dry = true;
    return false;
  }
  return true;
}

// Both sets below id 800: byte for byte, or two bytes for one with the
// interchange set.
void single_byte_stream(stream& sm, uint16_t dstid, uint16_t srcid, bool last, lxglo* ctx) {
  lxgside s, d;
  if (dstid != srcid) {
    s = lxgsideof(lxhci2h(srcid, ctx));
    d = lxgsideof(lxhci2h(dstid, ctx));
    if (!s.cs || !d.cs || (s.interchange && (!d.single || d.shift)) ||
        (d.interchange && (!s.single || s.shift))) {
      ctx->lxgloerr = LXCV_NOSET;
      return;
    }
  }
  const bool pairs_in = srcid == LXCS_INTERCHANGE_ID;
  lxgst& st = *sm.st;
  uint8_t b;
  while (!sm.stop && next_byte(sm, &b, ctx)) {
    uint8_t out[2];
    unsigned n = 0;
    if (pairs_in && !st.lxgstbfs[0]) {
      st.lxgstsrc[0] = b;
      st.lxgstbfs[0] = 1;
      continue;
    }
    if (dstid == srcid) {
      if (pairs_in) out[n++] = st.lxgstsrc[0];
      out[n++] = b;
    } else if (pairs_in) {
      out[n++] = lxgfromic(d, static_cast<uint16_t>((st.lxgstsrc[0] << 8) | b), ctx);
    } else if (d.interchange) {
      uint16_t code = lxgtoic(s, b);
      out[n++] = static_cast<uint8_t>(code >> 8);
      out[n++] = static_cast<uint8_t>(code);
    } else {
      out[n++] = lxgsbyte(s, d, b, ctx);
    }
    st.lxgstbfs[0] = 0;
    offer(sm, out, n, last, ctx);
  }
}

// The character loop between any two sets.
void character_stream(stream& sm, uint16_t dstid, uint16_t srcid, int mode, bool wrote_pending,
                      lxglo* ctx) {
  const lxgside s = lxgsideof(lxhci2h(srcid, ctx));
  const lxgside d = lxgsideof(lxhci2h(dstid, ctx));
  if (!s.cs || !d.cs) {
    ctx->lxgloerr = LXCV_NOSET;
    return;
  }
  const bool last = mode == LXCV_LAST;
  lxgst& st = *sm.st;
  uint8_t smode = st.lxgstsss, dmode = st.lxgstdss;
  unsigned pend = st.lxgstbfs[0] > kLxgCharMax ? kLxgCharMax : st.lxgstbfs[0];
  bool first = true;
  uint8_t b;
  while (!sm.stop && next_byte(sm, &b, ctx)) {
    if (pend == 0 && lxgisshift(s, b)) {
      smode = b == s.so ? 1 : 0;
      continue;
    }
    st.lxgstsrc[pend++] = b;
    // Every character the pending bytes complete. An ill-formed UTF-8
    // sequence ends before the byte that breaks it; that byte then begins
    // the next character.
    while (!sm.stop) {
      unsigned cl = lxgclen(s, st.lxgstsrc, pend, smode);
      if (cl > kLxgCharMax) cl = kLxgCharMax;
      if (pend < cl) break;
      uint8_t conv[kLxgCharMax];
      unsigned n = lxgconv1(s, d, st.lxgstsrc, cl, conv, ctx);
      uint8_t shaped[kLxgShapedMax];
      unsigned m = lxgshape(d, conv, n, &dmode, shaped);
      if (last && first && !wrote_pending && m > 1) {
        // The last piece: the first byte tells how much room the sink has;
        // the rest of the character and its closing shift must fit in it.
        int room = offer(sm, shaped, 1, last, ctx);
        if (room >= 0) {
          size_t rest = lxgneed(d, m - 1, dmode);
          if (sm.stop || static_cast<size_t>(room) < rest) {
            keep_output(st, shaped + 1, m - 1);
            ctx->lxgloerr = LXCV_FULL;
            sm.stop = true;
          } else {
            offer(sm, shaped + 1, m - 1, last, ctx);
          }
        }
      } else {
        offer(sm, shaped, m, last, ctx);
      }
      first = false;
      pend -= cl;
      memmove(st.lxgstsrc, st.lxgstsrc + cl, pend);
      if (pend == 0) break;
    }
  }
  st.lxgstbfs[0] = static_cast<uint8_t>(pend);
  st.lxgstsss = smode;
  if (dmode && (last || (mode == LXCV_MAYEND && sm.dry))) {
    if (st.lxgstbfs[1] == 0 && !sm.stop) {
      offer(sm, &d.si, 1, last, ctx);
    } else {
      keep_output(st, &d.si, 1);
    }
    dmode = 0;
  }
  st.lxgstdss = dmode;
}

}  // namespace

extern "C" size_t lxgstm(lxgsnkf sink, uint16_t dstid, lxgsrcf source, uint16_t srcid, lxglo* ctx,
                         void* cbctx, int mode) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglowarn = 0;
  stream sm{sink, source, cbctx, &ctx->lxglonst};
  const bool last = mode == LXCV_LAST;
  lxgst& st = ctx->lxglonst;
  if (!sink || !source) {
    ctx->lxgloerr = LXCV_CALLBACK;
    return 0;
  }

  unsigned pending = st.lxgstbfs[1] > kPendingOutput ? kPendingOutput : st.lxgstbfs[1];
  if (pending) {
    uint8_t bytes[kPendingOutput];
    memcpy(bytes, st.lxgstdst, pending);
    st.lxgstbfs[1] = 0;
    offer(sm, bytes, pending, last, ctx);
    if (sm.stop) return sm.taken;
  }
  if (dstid < kLxgFirstMultiId && srcid < kLxgFirstMultiId) {
    single_byte_stream(sm, dstid, srcid, last, ctx);
  } else {
    character_stream(sm, dstid, srcid, mode, pending != 0, ctx);
  }
  return sm.taken;
}
