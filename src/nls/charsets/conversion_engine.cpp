// The character loop and per-character steps shared by the converters.
#include "nls/charsets/conversion_engine.h"

#include <stdint.h>
#include <string.h>

#include <bit>

#include "nls/boot/nls_builtin.h"
#include "nls/boot/nls_objects.h"

namespace {

// Length of the run of bytes below 0x80 at the start of n bytes.
size_t ascii_run(const uint8_t* p, size_t n) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, p + i, 8);
    if (uint64_t high = w & kHigh) return i + static_cast<size_t>(__builtin_ctzll(high)) / 8;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Copies a run of bytes between buffers that do not overlap; short runs
// (words between characters of another script) without a call.
inline void copy_run(uint8_t* to, const uint8_t* from, size_t n) {
  if (n >= 16) {
    memcpy(to, from, n);
    return;
  }
  for (size_t i = 0; i < n; ++i) to[i] = from[i];
}

// Whether the eight bytes at p are all below 0x80.
inline bool ascii8(const uint8_t* p) {
  uint64_t w;
  memcpy(&w, p, 8);
  return (w & 0x8080808080808080ull) == 0;
}

// The well-formed two- or three-byte UTF-8 character at p, of which avail
// bytes are at hand: its length, its code point in *u; 0 for anything else.
inline unsigned utf8_two_three(const uint8_t* p, size_t avail, uint32_t* u) {
  const uint8_t c = p[0];
  if (c >= 0xC2 && c < 0xE0 && avail >= 2 && (p[1] & 0xC0) == 0x80) {
    *u = ((c & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    return 2;
  }
  if (c >= 0xE0 && c < 0xF0 && avail >= 3 && p[1] >= (c == 0xE0 ? 0xA0 : 0x80) &&
      p[1] <= (c == 0xED ? 0x9F : 0xBF) && (p[2] & 0xC0) == 0x80) {
    *u = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    return 3;
  }
  return 0;
}

// UTF-8 text into a set through its table (lxgplan.enc) from src[in] on,
// while room for the longest form is left: one-byte characters through the
// plan's bytes (lxgplanbyte), eight ASCII bytes at a time where they
// convert to themselves, well-formed two- and three-byte ones through the
// table. Stops before anything else: a malformed or four-byte form, a
// one-byte character not met yet, a code point the table sends the general
// way. With lxgplan.vector, 64-byte blocks go through lxgutf8vec, and the
// steps here take only what it leaves, a stretch at a time, and the end.
template <bool ToSingle>
[[gnu::noinline]] void utf8_into_table(const lxgplan& p, const uint8_t* src, size_t srclen,
                                       size_t& in, uint8_t* dst, size_t dstsize, size_t& out,
                                       lxglo* ctx) {
  const lxgenctab& t = *p.enc;
  const bool ascii = p.ascii;
  constexpr size_t kRoom = ToSingle ? 1 : kLxgCharMax;
  // Source bytes the steps here take before the vector path tries again.
  constexpr size_t kStretch = 32;
  size_t i = in, o = out;
  uint32_t replaced = 0;
  bool vector = p.vector;
  for (;;) {
    size_t end = srclen;
    if (vector) {
      vector = lxgutf8vec(t, ToSingle, src, srclen, i, dst, dstsize, o, replaced);
      if (vector && srclen - i > kStretch) end = i + kStretch;
    }
    bool stopped = false;
    while (i < end && dstsize - o >= kRoom) {
      const uint8_t c = src[i];
      uint32_t u;
      if (c < 0x80) {
        if (ascii && srclen - i >= 8 && dstsize - o >= 8 && ascii8(src + i)) {
          memcpy(dst + o, src + i, 8);
          i += 8;
          o += 8;
          continue;
        }
        const uint8_t k = p.bytelen[c];
        const unsigned n = k & ~kLxgReplaced;
        if (ToSingle ? n != 1 : n == 0) {
          stopped = true;
          break;
        }
        replaced |= k & kLxgReplaced ? kLxgTabReplaced : 0;
        if (ToSingle) {
          dst[o++] = p.bytes[c][0];
        } else {
          memcpy(dst + o, p.bytes[c], kLxgCharMax);
          o += n;
        }
        ++i;
        continue;
      }
      const unsigned len = utf8_two_three(src + i, srclen - i, &u);
      if (len == 0) {
        stopped = true;
        break;
      }
      const uint32_t f = t.page[u >> 8][u & 0xFF];
      if (f == 0) {
        stopped = true;
        break;
      }
      if (ToSingle) {
        replaced |= f;
        dst[o++] = static_cast<uint8_t>(f);
      } else {
        lxwr4(dst + o, f);
        o += lxgtabformlen(f);
      }
      i += len;
    }
    if (stopped || i < end || !vector) break;
  }
  if (replaced & kLxgTabReplaced) ctx->lxglowarn = LXCS_WARN_REPLACED;
  in = i;
  out = o;
}

// Four characters of a multi-byte set's text into UTF-8 a step through
// the table's pair forms (lxgdectab.pair), while eight source bytes and
// room for four forms of four bytes are left. The eight bytes are read at
// once, first byte on top, and each character starts where the high bit
// of the one before says, so that a step waits on one load and a few
// shifts, not on a table read per character; eight ASCII bytes are copied
// where they convert to themselves. Stops before a step with a character
// the pair table does not hold.
inline void quad_into_utf8(const uint32_t* pair, bool ascii, const uint8_t* src, size_t srclen,
                           size_t& in, uint8_t* dst, size_t dstsize, size_t& out) {
  size_t i = in, o = out;
  while (srclen - i >= 8 && dstsize - o >= 4 * kLxgCharMax) {
    uint64_t w;
    memcpy(&w, src + i, 8);
    if (ascii && (w & 0x8080808080808080ull) == 0) {
      memcpy(dst + o, src + i, 8);
      i += 8;
      o += 8;
      continue;
    }
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    // Where the second, third and fourth characters start, and the bytes
    // of the four (at most eight).
    const unsigned s1 = 1u + static_cast<unsigned>(w >> 63);
    const uint64_t w1 = w << (8 * s1);
    const unsigned s2 = s1 + 1u + static_cast<unsigned>(w1 >> 63);
    const uint64_t w2 = w << (8 * s2);
    const unsigned s3 = s2 + 1u + static_cast<unsigned>(w2 >> 63);
    const uint64_t w3 = w << (8 * s3);
    const unsigned n = s3 + 1u + static_cast<unsigned>(w3 >> 63);
    const uint32_t f0 = pair[w >> 48], f1 = pair[w1 >> 48];
    const uint32_t f2 = pair[w2 >> 48], f3 = pair[w3 >> 48];
    if ((f0 == 0) | (f1 == 0) | (f2 == 0) | (f3 == 0)) break;
    lxwr4(dst + o, f0);
    o += f0 >> 24;
    lxwr4(dst + o, f1);
    o += f1 >> 24;
    lxwr4(dst + o, f2);
    o += f2 >> 24;
    lxwr4(dst + o, f3);
    o += f3 >> 24;
    i += n;
  }
  in = i;
  out = o;
}

// A multi-byte set's text into UTF-8 through its table (lxgplan.dec) from
// src[in] on, while two source bytes and room for four are left: all four
// bytes of a form are stored (the next character overwrites what is not
// its), eight ASCII bytes at a time copied where they convert to
// themselves. Stops before a character the table does not hold.
[[gnu::noinline]] void table_into_utf8(const lxgplan& p, const uint8_t* src, size_t srclen,
                                       size_t& in, uint8_t* dst, size_t dstsize, size_t& out) {
  const lxgdectab& t = *p.dec;
  const bool ascii = p.ascii;
  size_t i = in, o = out;
  // Two characters a step: the second one's form is read at both places it
  // may start, and the first one's length picks, so that the step waits on
  // one length, not two.
  while (srclen - i >= 4 && dstsize - o >= 2 * kLxgCharMax) {
    if (p.quad) {
      quad_into_utf8(t.pair, ascii, src, srclen, i, dst, dstsize, o);
      // What is left for the steps below: a character the pair table does
      // not hold (taken two at a time, or left to the general way), or the
      // end.
      if (srclen - i < 4 || dstsize - o < 2 * kLxgCharMax) break;
    }
    if (ascii && srclen - i >= 8 && dstsize - o >= 8 && ascii8(src + i)) {
      memcpy(dst + o, src + i, 8);
      i += 8;
      o += 8;
      continue;
    }
    const uint8_t b0 = src[i], b1 = src[i + 1], b2 = src[i + 2], b3 = src[i + 3];
    const lxgdeclead& l0 = t.lead[b0];
    const lxgdeclead& la = t.lead[b1];
    const lxgdeclead& lb = t.lead[b2];
    const uint32_t f0 = l0.forms[b1 & l0.mask];
    const uint32_t fa = la.forms[b2 & la.mask], fb = lb.forms[b3 & lb.mask];
    // A mask rather than a condition, which the compiler would make a
    // branch that text alternating between scripts mispredicts.
    const uint32_t at2 = 0u - (l0.len == 2);
    const uint32_t f1 = (fb & at2) | (fa & ~at2);
    const uint32_t len1 = (lb.len & at2) | (la.len & ~at2);
    if (f0 == 0 || f1 == 0) break;
    lxwr4(dst + o, f0);
    o += f0 >> 24;
    lxwr4(dst + o, f1);
    o += f1 >> 24;
    i += l0.len + len1;
  }
  while (srclen - i >= 2 && dstsize - o >= kLxgCharMax) {
    if (ascii && srclen - i >= 8 && dstsize - o >= 8 && ascii8(src + i)) {
      memcpy(dst + o, src + i, 8);
      i += 8;
      o += 8;
      continue;
    }
    const lxgdeclead& l = t.lead[src[i]];
    const uint32_t f = l.forms[src[i + 1] & l.mask];
    if (f == 0) break;
    lxwr4(dst + o, f);
    o += f >> 24;
    i += l.len;
  }
  in = i;
  out = o;
}

// A single-byte set's text into UTF-8 from src[in] on, while room for the
// longest form is left: every byte's form is kept in the plan, and all four
// of its bytes are stored at once (the next character overwrites what is
// not its). With lxgplan.words, a step takes eight bytes: it stores them
// whole, keeps their ASCII prefix, and converts the byte after it through
// the plan, so that text with a letter beyond ASCII now and then goes a
// word at a time, and the step does not branch on where that letter falls
// (which text mixing scripts would mispredict).
[[gnu::noinline]] void single_into_utf8(lxgplan& p, const uint8_t* src, size_t srclen,
                                        size_t& in, uint8_t* dst, size_t dstsize, size_t& out,
                                        lxglo* ctx) {
  size_t i = in, o = out;
  uint8_t replaced = 0;
  if (p.words) {
    while (srclen - i >= 8 && dstsize - o >= 8 * kLxgCharMax) {
      uint64_t w;
      memcpy(&w, src + i, 8);
      memcpy(dst + o, src + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        o += 8;
        continue;
      }
      for (unsigned j = 0; j < 8; ++j) {
        const uint8_t c = src[i + j];
        uint8_t k = p.bytelen[c];
        if (k == 0) [[unlikely]] k = lxgplanfill(p, c);
        replaced |= k;
        memcpy(dst + o, p.bytes[c], kLxgCharMax);
        o += k & ~kLxgReplaced;
      }
      i += 8;
    }
  }
  while (i < srclen && dstsize - o >= kLxgCharMax) {
    const uint8_t c = src[i];
    uint8_t k = p.bytelen[c];
    if (k == 0) k = lxgplanfill(p, c);
    replaced |= k;
    memcpy(dst + o, p.bytes[c], kLxgCharMax);
    o += k & ~kLxgReplaced;
    ++i;
  }
  if (replaced & kLxgReplaced) ctx->lxglowarn = LXCS_WARN_REPLACED;
  in = i;
  out = o;
}

// Whether [a, a + an) and [b, b + bn) share a byte.
bool overlap(const uint8_t* a, size_t an, const uint8_t* b, size_t bn) {
  auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x < y + bn && y < x + an;
}

// Whether every byte below 0x80 is a one-byte character of the source that
// converts to that same byte.
bool ascii_copies(lxgplan& p) {
  const lxgside& s = *p.s;
  for (unsigned b = 0; b < 0x80; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    if (lxgclen(s, &byte, 1, 0) != 1 || lxcsucs2(s.cs, static_cast<uint8_t>(b)) != b) {
      return false;
    }
  }
  for (unsigned b = 0; b < 0x80; ++b) {
    uint8_t k = p.bytelen[b] ? p.bytelen[b] : lxgplanfill(p, static_cast<uint8_t>(b));
    if (k != 1 || p.bytes[b][0] != b) return false;
  }
  return true;
}

// How one side of a loop maps its multi-byte characters: UTF-8 computed
// for every code point (flag 0x4000), through the byte tree alone (source
// sets with flag 0x800 that are not UTF-8), or as lxcsm2u and lxcsu2m do.
enum side_kind { kTables, kComputedUtf8, kTree, kTreeRows };

side_kind kind_of(const lxgplan& p, const lxgside& side, bool source) {
  const uint16_t flags = lxcsflags(side.cs);
  if (flags & LXCSF_UTF8) return kComputedUtf8;
  if (source && (flags & LXCSF_TREE) && !(flags & LXCSF_UTF8X)) return p.rows ? kTreeRows : kTree;
  return kTables;
}

// Finds, for every lead byte, the leaf lxcstreev reads for a two-byte
// character, and the last bytes for which it reads inside the table.
void find_rows(lxgplan& p) {
  const lxcsdec& dec = p.s->dec;
  const lxcsview& tab = dec.tab;
  for (unsigned b = 0; b < 256; ++b) {
    auto& r = p.row[b];
    r.codes = nullptr;
    r.lo = 1;
    r.hi = 0;
    const uint16_t leaf = lxcsrd2(tab, tab.start + 4u * b + 2);
    if (!dec.last_any || !tab.p || leaf == 0 || leaf + 2u > tab.n || dec.last_lo > 0xFF) continue;
    size_t hi = dec.last_hi < 0xFF ? dec.last_hi : 0xFF;
    const size_t fits = (tab.n - leaf - 2u) / 2u;  // the last byte whose entry lies inside
    if (fits < hi) hi = fits;
    if (hi < dec.last_lo) continue;
    r.codes = tab.p + leaf;
    r.lo = static_cast<uint8_t>(dec.last_lo);
    r.hi = static_cast<uint8_t>(hi);
  }
  p.rows = true;
}

// The loop between two sets without shift states (and other than the
// interchange set): no shift bytes to read or write, and a character needs
// only its own bytes of room. Instantiated for
// each kind of source and destination, so that UTF-8 sides compute their
// characters inline.
template <side_kind Src, side_kind Dst>
lxgstop plain_loop(lxgplan& p, lxgrun& run, lxglo* ctx) {
  // Copies, not references: a byte stored into the destination could be any
  // of their fields for all the compiler knows, which would have them read
  // again for every character.
  const lxgside s = *p.s;
  const lxgside d = *p.d;
  const bool ascii = p.ascii, same = p.same;
  // Character lengths as lxgclen gives them for a set without shift states.
  const bool single = s.single, lens = p.lens, utf8 = s.utf8;
  const uint8_t* const clen = p.clen;
  const uint8_t* const classes = s.cs + LXCS_OFF_CLASS;
  const uint8_t* const src = run.src;
  uint8_t* const dst = run.dst;
  const size_t srclen = run.srclen, dstsize = run.dstsize;
  size_t in = run.in, out = run.out;
  lxgstop stop = LXG_USED_UP;
  while (in < srclen) {
    const uint8_t b = src[in];
    if (ascii && b < 0x80 && out < dstsize) {
      // A lone byte (a space between words of another script) directly;
      // a longer run in bulk.
      dst[out++] = b;
      ++in;
      if (in < srclen && src[in] < 0x80 && out < dstsize) {
        size_t room = dstsize - out, left = srclen - in;
        size_t k = ascii_run(src + in, left < room ? left : room);
        copy_run(dst + out, src + in, k);
        in += k;
        out += k;
      }
      continue;
    }
    // UTF-8 text takes the length of the well-formed form, or of the
    // maximal subpart of an ill-formed one, from the bytes themselves.
    const unsigned cl = single ? 1u
                        : utf8 ? lxcsutf8len(src + in, srclen - in)
                        : lens ? clen[b]
                               : (lxrd2(classes + 2u * b) & LXCC_FOLLOW) + 1u;
    if constexpr (Src == kTreeRows && Dst == kComputedUtf8) {
      // A run of two-byte characters (East Asian text into UTF-8), while
      // the longest UTF-8 form fits; the rest goes the general way.
      if (cl == 2 && lens && !same && !p.dec) {
        size_t i = in, o = out;
        while (srclen - i >= 2 && dstsize - o >= 3 && clen[src[i]] == 2) {
          const auto& r = p.row[src[i]];
          const uint8_t last = src[i + 1];
          const lxuchar u = last >= r.lo && last <= r.hi ? lxrd2(r.codes + 2u * last) : LXUCHAR_NONE;
          o += lxcsutf8enc(u, dst + o);
          i += 2;
        }
        if (i != in) {
          in = i;
          out = o;
          continue;
        }
      }
    }
    if constexpr (Src == kComputedUtf8 && Dst == kTables) {
      // A run of text into a set with its table built.
      if (p.enc && b >= 0x80) {
        size_t i = in, o = out;
        if (d.single) {
          utf8_into_table<true>(p, src, srclen, i, dst, dstsize, o, ctx);
        } else {
          utf8_into_table<false>(p, src, srclen, i, dst, dstsize, o, ctx);
        }
        if (i != in) {
          in = i;
          out = o;
          continue;
        }
      }
      // A run of text into a multi-byte set without one: well-formed two-
      // and three-byte characters decoded here, ASCII copied in runs, the
      // bytes written in place by the set's pages when the longest form
      // fits; anything else, a code point the set lacks included, goes the
      // general way.
      if (!p.enc && p.apart && !d.single && b >= 0x80) {
        size_t i = in, o = out;
        while (i < srclen && dstsize - o >= kLxgCharMax) {
          const uint8_t c = src[i];
          if (c < 0x80) {
            if (!ascii) break;
            const size_t room = dstsize - o, left = srclen - i;
            const size_t k = ascii_run(src + i, left < room ? left : room);
            copy_run(dst + o, src + i, k);
            i += k;
            o += k;
            continue;
          }
          uint32_t u;
          const unsigned len = utf8_two_three(src + i, srclen - i, &u);
          if (len == 0) break;
          const unsigned n = lxcsmapv(d.enc, static_cast<lxuchar>(u), dst + o);
          if (n == 0) break;
          o += n;
          i += len;
        }
        if (i != in) {
          in = i;
          out = o;
          continue;
        }
      }
    }
    if constexpr (Src != kComputedUtf8 && Dst == kComputedUtf8) {
      // A run of a multi-byte set's text into UTF-8 through its table.
      if (p.dec) {
        size_t i = in, o = out;
        table_into_utf8(p, src, srclen, i, dst, dstsize, o);
        if (i != in) {
          in = i;
          out = o;
          continue;
        }
      }
    }
    if constexpr (Src == kTables && Dst == kComputedUtf8) {
      // A run of a single-byte set into UTF-8: every byte's form is kept
      // in the plan, and all four of its bytes are stored at once (room
      // for them is left; the next character overwrites what is not its).
      if (single && !same && p.apart) {
        size_t i = in, o = out;
        single_into_utf8(p, src, srclen, i, dst, dstsize, o, ctx);
        if (i != in) {
          in = i;
          out = o;
          continue;
        }
      }
    }
    if (srclen - in < cl) [[unlikely]] {
      stop = LXG_INCOMPLETE;
      break;
    }
    uint8_t conv[kLxgCharMax];
    const uint8_t* bytes = conv;
    unsigned n;
    if (same) {
      n = lxgconv1(s, d, src + in, cl, conv, ctx);
    } else if (cl == 1) {
      n = lxgplanbyte(p, b, ctx);
      bytes = p.bytes[b];
    } else {
      lxuchar u;
      if (Src == kComputedUtf8) {
        u = static_cast<lxuchar>(lxcsutf8dec(src + in, cl));
      } else if (Src == kTreeRows && cl == 2) {
        const auto& r = p.row[b];
        const uint8_t last = src[in + 1];
        u = last >= r.lo && last <= r.hi ? lxrd2(r.codes + 2u * last) : LXUCHAR_NONE;
      } else if (Src == kTree || Src == kTreeRows) {
        u = lxcstreev(s.dec, src + in, cl);
      } else {
        u = lxcsm2uv(s.dec, src + in, cl);
      }
      if (Dst == kComputedUtf8) {
        // Straight into the destination when it fits.
        n = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        if (dstsize - out >= n) [[likely]] {
          lxcsutf8enc(u, dst + out);
          out += n;
          in += cl;
          continue;
        }
      }
      n = Dst == kComputedUtf8 ? lxcsutf8enc(u, conv) : lxcsmapv(d.enc, u, conv);
      if (n == 0) [[unlikely]] {
        ctx->lxglowarn = LXCS_WARN_REPLACED;
        n = lxcsreplv(d.enc, u, 2, conv);
      }
    }
    if (dstsize - out < n) [[unlikely]] {
      memcpy(run.spill, bytes, n);
      run.spilln = n;
      run.spillin = cl;
      run.spillmode = run.dmode;
      stop = LXG_NO_ROOM;
      break;
    }
    for (unsigned i = 0; i < n; ++i) dst[out + i] = bytes[i];
    out += n;
    in += cl;
  }
  run.in = in;
  run.out = out;
  return stop;
}

using plain_fn = lxgstop (*)(lxgplan&, lxgrun&, lxglo*);
constexpr plain_fn plain_loops[4][2] = {
    {plain_loop<kTables, kTables>, plain_loop<kTables, kComputedUtf8>},
    {plain_loop<kComputedUtf8, kTables>, plain_loop<kComputedUtf8, kComputedUtf8>},
    {plain_loop<kTree, kTables>, plain_loop<kTree, kComputedUtf8>},
    {plain_loop<kTreeRows, kTables>, plain_loop<kTreeRows, kComputedUtf8>},
};

}  // namespace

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
  s.utf8 = (lxcsflags(cs) & (LXCSF_UTF8 | LXCSF_UTF8X)) != 0;
  uint8_t w = lxcsmaxw(cs);
  s.mbw = w == 0 ? 1 : (w > kLxgCharMax ? kLxgCharMax : w);
  s.dec = lxcsdecof(cs);
  s.enc = lxcsencof(cs);
  return s;
}

uint8_t lxgsbyte(const lxgside& src, const lxgside& dst, uint8_t b, lxglo* ctx) {
  if (src.cs == dst.cs) return b;
  uint8_t out[kLxgCharMax] = {};
  lxcsu2mv(dst.enc, out, lxcsucs2(src.cs, b), 1, ctx);
  return out[0];
}

uint8_t lxgfromic(const lxgside& dst, uint16_t code, lxglo* ctx) {
  if (code > kLxgInterchangeLast) code = kLxgInterchangeNone;
  lxuchar u = lxrd2(lxdlwkb + LXCS_OFF_CLASS + 2u * code);
  uint8_t out[kLxgCharMax] = {};
  lxcsu2mv(dst.enc, out, u, 1, ctx);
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

void lxgplanof(lxgplan& p, const lxgside& s, const lxgside& d, const uint8_t* src, size_t srclen,
               const uint8_t* dst, size_t dstsize) {
  p.s = &s;
  p.d = &d;
  p.same = s.cs == d.cs;
  memset(p.bytelen, 0, sizeof p.bytelen);
  // The follow bits sit in the low byte of each little-endian class word.
  p.lens = srclen >= kLxgAsciiMin && s.cs && !s.single && !s.shift && !s.interchange;
  if (p.lens) {
    const uint8_t* classes = s.cs + LXCS_OFF_CLASS;
    for (unsigned b = 0; b < 256; ++b) {
      p.clen[b] = static_cast<uint8_t>((classes[2u * b] & LXCC_FOLLOW) + 1u);
    }
  }
  p.rows = false;
  const uint16_t sflags = s.cs ? lxcsflags(s.cs) : 0;
  if (!p.same && srclen >= kLxgRowsMin && (sflags & LXCSF_TREE) &&
      !(sflags & (LXCSF_UTF8 | LXCSF_UTF8X))) {
    find_rows(p);
  }
  // Bulk copies keep to buffers that do not overlap, where they give what
  // converting byte by byte would.
  p.apart = !overlap(src, srclen, dst, dstsize);
  p.ascii = !p.same && srclen >= kLxgAsciiMin && !s.shift && !d.shift && !s.interchange &&
            !d.interchange && p.apart && ascii_copies(p);
  // Tables built once per set: for a single-byte destination from a
  // short text on (they are small), else from kLxgTabMin on.
  p.enc = nullptr;
  p.dec = nullptr;
  p.vector = false;
  p.quad = false;
  p.words = p.ascii && s.single;
  if (!p.same && srclen >= kLxgAsciiMin && p.apart && s.cs && d.cs && !s.shift && !d.shift &&
      !s.interchange && !d.interchange) {
    const uint16_t dflags = lxcsflags(d.cs);
    if ((sflags & LXCSF_UTF8) && !(sflags & LXCSF_UTF8X)) {
      p.enc = lxgtabenc(d.cs, d.single || srclen >= kLxgTabMin);
      p.vector = p.enc && p.ascii && lxgvecready();
    } else if ((dflags & LXCSF_UTF8) && !s.single) {
      p.dec = lxgtabdec(s.cs, srclen >= kLxgTabMin);
      p.quad = p.dec != nullptr;
    }
  }
}

// lxgconv1 with the same set on both sides (kept out of the loops, which
// rarely meet it).
unsigned lxgsame1(const lxgside& set, const uint8_t* bytes, unsigned len, uint8_t* out, lxglo* ctx) {
  if (set.utf8 && bytes[0] >= 0x80) {
    const lxuchar u = lxcsm2uv(set.dec, bytes, len);
    if (u == LXUCHAR_NONE) return lxcsu2mv(set.enc, out, u, len > 1 ? 2 : 1, ctx);
  }
  for (unsigned i = 0; i < len; ++i) out[i] = bytes[i];
  return len;
}

uint8_t lxgplanfill(lxgplan& p, uint8_t b) {
  uint8_t* out = p.bytes[b];
  memset(out, 0, kLxgCharMax);
  const lxuchar u = lxcsucs2(p.s->cs, b);
  unsigned n = lxcsmapv(p.d->enc, u, out);
  uint8_t k = static_cast<uint8_t>(n);
  if (n == 0) k = static_cast<uint8_t>(lxcsreplv(p.d->enc, u, 1, out) | kLxgReplaced);
  p.bytelen[b] = k;
  return k;
}

void lxgplanbytes(lxgplan& p, const uint8_t* src, uint8_t* dst, size_t n, lxglo* ctx) {
  if (p.same) {
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
    return;
  }
  uint8_t replaced = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = src[i];
    uint8_t k = p.bytelen[b];
    if (k == 0) k = lxgplanfill(p, b);
    replaced |= k;
    dst[i] = p.bytes[b][0];
  }
  if (replaced & kLxgReplaced) ctx->lxglowarn = LXCS_WARN_REPLACED;
}

lxgstop lxgloop(lxgplan& p, lxgrun& run, lxglo* ctx) {
  const lxgside& s = *p.s;
  const lxgside& d = *p.d;
  if (!s.shift && !d.shift && !s.interchange && !d.interchange) return plain_loops[kind_of(p, s, true)][kind_of(p, d, false)](p, run, ctx);
  while (run.in < run.srclen) {
    uint8_t b = run.src[run.in];
    if (lxgisshift(s, b)) {
      run.smode = b == s.so ? 1 : 0;
      ++run.in;
      continue;
    }
    unsigned cl = lxgclen(s, run.src + run.in, run.srclen - run.in, run.smode);
    if (run.srclen - run.in < cl) return LXG_INCOMPLETE;
    uint8_t conv[kLxgCharMax];
    unsigned n = lxgplanconv(p, run.src + run.in, cl, conv, ctx);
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
