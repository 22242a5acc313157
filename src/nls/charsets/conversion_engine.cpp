// The character loop and per-character steps shared by the converters.
#include "nls/charsets/conversion_engine.h"

#include <string.h>

#include "nls/boot/nls_builtin.h"
#include "nls/boot/nls_objects.h"

lxgside lxgsideof(const uint8_t* cs) {
  lxgside s;
  if (!cs) return s;
  s.cs = cs;
  s.id = lxcsid(cs);
  s.interchange = s.id == LXCS_INTERCHANGE_ID;
  s.single = s.id < kLxgFirstMultiId && !s.interchange;
  s.shift = (lxcsflags(cs) & LXCSF_SHIFT) != 0;
  s.si = cs[LXCS_OFF_SHIFTIN];
  s.so = cs[LXCS_OFF_SHIFTOUT];
  uint8_t w = lxcsmaxw(cs);
  s.mbw = w == 0 ? 1 : (w > kLxgCharMax ? kLxgCharMax : w);
  return s;
}

unsigned lxgclen(const lxgside& s, uint8_t first, uint8_t mode) {
  if (s.interchange) return 2;
  if (s.shift) return mode ? s.mbw : 1;
  if (s.single) return 1;
  return (lxcsclass(s.cs, first) & LXCC_FOLLOW) + 1u;
}

unsigned lxgconv1(const lxgside& src, const lxgside& dst, const uint8_t* bytes, unsigned len,
                  uint8_t* out, lxglo* ctx) {
  if (src.cs == dst.cs) {
    memcpy(out, bytes, len);
    return len;
  }
  if (len == 1) return lxcsu2m(dst.cs, out, lxcsucs2(src.cs, bytes[0]), 1, ctx);
  return lxcsu2m(dst.cs, out, lxcsm2u(src.cs, bytes, static_cast<uint16_t>(len)), 2, ctx);
}

uint8_t lxgsbyte(const lxgside& src, const lxgside& dst, uint8_t b, lxglo* ctx) {
  if (src.cs == dst.cs) return b;
  uint8_t out[kLxgCharMax] = {};
  lxcsu2m(dst.cs, out, lxcsucs2(src.cs, b), 1, ctx);
  return out[0];
}

uint8_t lxgfromic(const lxgside& dst, uint16_t code, lxglo* ctx) {
  if (code > kLxgInterchangeLast) code = kLxgInterchangeNone;
  lxuchar u = lxrd2(lxdlwkb + LXCS_OFF_CLASS + 2u * code);
  uint8_t out[kLxgCharMax] = {};
  lxcsu2m(dst.cs, out, u, 1, ctx);
  return out[0];
}

uint16_t lxgtoic(const lxgside& src, uint8_t b) { return lxcsinterchange(src.cs, b); }

unsigned lxgshape(const lxgside& dst, const uint8_t* conv, unsigned n, uint8_t* mode,
                  uint8_t* out) {
  unsigned m = 0;
  if (dst.shift) {
    uint8_t want = n > 1 ? 1 : 0;
    if (want != *mode) {
      out[m++] = want ? dst.so : dst.si;
      *mode = want;
    }
  }
  for (unsigned i = 0; i < n && m < kLxgShapedMax; ++i) out[m++] = conv[i];
  return m;
}

lxgstop lxgloop(const lxgside& s, const lxgside& d, lxgrun& run, lxglo* ctx) {
  while (run.in < run.srclen) {
    uint8_t b = run.src[run.in];
    if (lxgisshift(s, b)) {
      run.smode = b == s.so ? 1 : 0;
      ++run.in;
      continue;
    }
    unsigned cl = lxgclen(s, b, run.smode);
    if (run.srclen - run.in < cl) return LXG_INCOMPLETE;
    uint8_t conv[kLxgCharMax];
    unsigned n = lxgconv1(s, d, run.src + run.in, cl, conv, ctx);
    uint8_t mode = run.dmode;
    uint8_t shaped[kLxgShapedMax];
    unsigned m = lxgshape(d, conv, n, &mode, shaped);
    if (run.dstsize - run.out < lxgneed(d, m, mode)) {
      memcpy(run.spill, shaped, m);
      run.spilln = m;
      run.spillin = cl;
      run.spillmode = mode;
      return LXG_NO_ROOM;
    }
    memcpy(run.dst + run.out, shaped, m);
    run.out += m;
    run.dmode = mode;
    run.in += cl;
  }
  return LXG_USED_UP;
}

bool lxgclose(const lxgside& d, lxgrun& run) {
  if (!d.shift || !run.dmode) return true;
  if (run.out >= run.dstsize) return false;
  run.dst[run.out++] = d.si;
  run.dmode = 0;
  return true;
}
