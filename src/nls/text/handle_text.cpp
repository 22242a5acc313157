// Byte-level case mapping, comparisons and set-to-set byte mapping under a
// language handle.
#include "nls/text/handle_text.h"

#include <string.h>

#include "nls/text/cursor_internal.h"
#include "nls/sorts/linguistic_compare_internal.h"
#include "nls/sorts/special_sorts.h"

namespace {

// Maps len bytes through a 256-byte table. A destination that starts inside
// the source takes the source first and is mapped in place, so no byte is
// read after it was overwritten.
uint8_t* map_bytes(uint8_t* dst, const uint8_t* src, size_t len, const uint8_t* table) {
  if (len == 0) return dst;
  if (src < dst && dst < src + len) {
    memmove(dst, src, len);
    src = dst;
  }
  for (size_t i = 0; i < len; ++i) dst[i] = table[src[i]];
  return dst;
}

// A side of lxhncmp / lxhlncm: its next byte, or -1 at its end.
int next_byte(const uint8_t* s, size_t len, size_t i, const uint8_t* table) {
  if (i >= len) return -1;
  uint8_t b = table ? table[s[i]] : s[i];
  return b == 0 ? -1 : b;
}

int compare_bytes(const uint8_t* s1, const uint8_t* s2, size_t len1, size_t len2,
                  const uint8_t* table) {
  for (size_t i = 0;; ++i) {
    int a = next_byte(s1, len1, i, table), b = next_byte(s2, len2, i, table);
    if (a < 0 && b < 0) return 0;
    if (a < 0) return -1;
    if (b < 0) return 1;
    if (a != b) return a - b;
  }
}

// One side of the weighted comparison of lxhslncmp: the weights of its
// bytes in one pass, ignorable bytes skipped.
struct weighted_side {
  const uint8_t* s;
  size_t n;
  size_t i;
  const uint8_t* cs;
  const uint8_t* lower;
  const uint8_t* sort;
  bool secondary;

  bool used_up() const { return i >= n || s[i] == 0; }
  unsigned next() {
    while (!used_up()) {
      lxuchar cp = lxcsucs2(cs, lower[s[i++]]);
      uint8_t p = lxlcprimary(sort, cp);
      if (p == 0) continue;
      if (!secondary) return p;
      uint16_t count = 0;
      const uint8_t* blocks = lxlcblocks(sort, LXSORT_OFF_NSEC, &count);
      return lxligkey(blocks, count, cp);
    }
    return 0;
  }
};

}  // namespace

extern "C" {

uint8_t* lxhmupr(uint8_t* dst, const uint8_t* src, size_t len, const lxhnd* h, lxglo* ctx) {
  return map_bytes(dst, src, len, lxlccase(h, lxmhcs(h, ctx), true));
}

uint8_t* lxhmlwr(uint8_t* dst, const uint8_t* src, size_t len, const lxhnd* h, lxglo* ctx) {
  return map_bytes(dst, src, len, lxlccase(h, lxmhcs(h, ctx), false));
}

uint8_t* lxhslwr(uint8_t* dst, const uint8_t* src, const lxhnd* h, lxglo* ctx) {
  return lxhmlwr(dst, src, strlen(reinterpret_cast<const char*>(src)) + 1, h, ctx);
}

uint8_t* lxhmcnv(uint8_t* dst, const uint8_t* src, size_t n, const uint8_t* to,
                 const uint8_t* from, lxglo* ctx) {
  if (n == 0) return dst;
  if (to == from || lxcsid(to) == lxcsid(from)) {
    memmove(dst, src, n);
    return dst;
  }
  if ((src < dst && dst < src + n) || (dst < src && src < dst + n)) {
    memmove(dst, src, n);
    src = dst;
  }
  for (size_t i = 0; i < n; ++i) {
    // The page table of a single-byte set gives one byte per code point;
    // a code point it lacks gives the set's replacement.
    uint8_t out[kLxmCharMax] = {0};
    lxcsu2m(to, out, lxcsucs2(from, src[i]), 1, ctx);
    dst[i] = out[0];
  }
  return dst;
}

int lxhncmp(const uint8_t* s1, const uint8_t* s2, size_t len1, size_t len2, const void*) {
  return compare_bytes(s1, s2, len1, len2, nullptr);
}

int lxhlncm(const uint8_t* s1, const uint8_t* s2, size_t len1, size_t len2, const lxhnd* h,
            lxglo* ctx) {
  return compare_bytes(s1, s2, len1, len2, lxlccase(h, lxmhcs(h, ctx), false));
}

int lxhslncmp(const uint8_t* s1, const uint8_t* s2, size_t n, const lxhnd* h, lxglo* ctx) {
  const uint8_t* sort = lxlcsort(h, ctx);
  if (!sort) return lxhlncm(s1, s2, n, n, h, ctx);
  if (lxlcflags(sort) & kSortFunctions) {
    const lxsfent* row = lxsfrow(h->lxhndcmx);
    if (row && row->lxsfcfn) {
      const uint32_t len = n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
      lxstp c1, c2;
      lxmcpen(s1, len, &c1, h, ctx);
      lxmcpen(s2, len, &c2, h, ctx);
      return row->lxsfcfn(&c1, len, &c2, len, 1, 1, ctx);
    }
    return lxhlncm(s1, s2, n, n, h, ctx);
  }
  const uint8_t* cs = lxmhcs(h, ctx);
  const uint8_t* lower = lxlccase(h, cs, false);
  uint16_t nsec = 0;
  lxlcblocks(sort, LXSORT_OFF_NSEC, &nsec);
  const int passes = nsec ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    weighted_side a{s1, n, 0, cs, lower, sort, pass == 1};
    weighted_side b{s2, n, 0, cs, lower, sort, pass == 1};
    for (;;) {
      int w1 = static_cast<int>(a.next());
      if (b.used_up()) {
        if (w1 != 0) return w1;
        break;
      }
      int w2 = static_cast<int>(b.next());
      if (w1 != w2) return w1 - w2;
      if (w1 == 0) break;
    }
  }
  return 0;
}

unsigned lxhnsize(const uint8_t* cs) {
  if (!cs) return 0;
  if (lxcsflags(cs) & LXCSF_FIXED) return lxcsmaxw(cs);
  return lxcsmaxw(cs) == 1 ? 1 : 0;
}

}  // extern "C"
