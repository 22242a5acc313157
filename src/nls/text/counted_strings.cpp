// Measuring counted strings, converting them to wide characters, filling
// with the pad character, and the comparisons.
#include "nls/text/counted_strings.h"

#include <string.h>

#include "nls/text/counted_strings_internal.h"
#include "nls/sorts/linguistic_compare.h"

namespace {

// A reading cursor over s with the leading shift bytes taken; *skipped
// receives their number.
lxstp open(const uint8_t* s, uint32_t len, const lxhnd* h, uint32_t* skipped, lxglo* ctx) {
  lxstp c;
  *skipped = lxmcpen(s, len, &c, h, ctx);
  return c;
}

const uint8_t* classes(const lxstp* c, lxglo* ctx) { return lxmclasstab(c->lxstplid, lxmcs(c, ctx)); }

// The set's pad character as bytes; returns their number.
unsigned pad_bytes(const uint8_t* cs, uint8_t* out) {
  // A pad field of 0 means the set names none, and the blank 0x20 stands in.
  const lxwchar pad = lxrd4(cs + LXCS_OFF_PAD);
  return lxwcput(out, pad ? pad : 0x20);
}

// Walks whole characters (stopping at a NUL); `each` sees every character
// before the step. Returns the bytes passed, shift bytes included.
template <typename F>
uint32_t walk(lxstp* c, uint32_t end, const uint8_t* classtab, F each) {
  // Counts from the cursor's present position, so callers add the leading shift bytes that open()
  // already took.
  uint32_t bytes = 0;
  while (!lxnended(c, end)) {
    const unsigned len = lxnclen(c, classtab, end);
    // A length of 0 ends the walk before anything is counted; stepping by 0 would leave the cursor
    // where it is.
    if (len == 0) break;
    each(*c, len);
    c->lxstpcur.lxstpvar += len;
    // The cursor must have moved past the character first, because lxnshifts takes the shift bytes
    // found at the new position.
    bytes += len + lxnshifts(c, end);
  }
  return bytes;
}

int32_t compare(const uint8_t* s1, uint32_t len1, const uint8_t* s2, uint32_t len2, const lxhnd* h,
                bool lower, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  uint32_t k1 = 0, k2 = 0;
  lxstp c1 = open(s1, len1, h, &k1, ctx);
  lxstp c2 = open(s2, len2, h, &k2, ctx);
  // Both cursors already stand behind their leading shift bytes, so the lengths passed on are
  // reduced by the same number.
  return lower ? lxicml(&c1, len1 - k1, &c2, len2 - k2, ctx) : lxicmp(&c1, len1 - k1, &c2, len2 - k2, ctx);
}

}  // namespace

extern "C" {

// The limit here is a number of characters, not bytes, so the loop reads up to the NUL and returns
// fewer characters' bytes when the text ends first. The count starts with the leading shift bytes
// from open().
uint32_t lxnbyte(const uint8_t* s, uint32_t n, const lxhnd* h, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = 0;
  if (!s || n == 0) return 0;
  uint32_t bytes = 0;
  lxstp c = open(s, LXN_NUL_TERMINATED, h, &bytes, ctx);
  const uint8_t* classtab = classes(&c, ctx);
  for (uint32_t i = 0; i < n && !lxnended(&c, LXN_NUL_TERMINATED); ++i) {
    const unsigned len = lxnclen(&c, classtab, LXN_NUL_TERMINATED);
    if (len == 0) break;
    c.lxstpcur.lxstpvar += len;
    bytes += len + lxnshifts(&c, LXN_NUL_TERMINATED);
  }
  ctx->lxglobrd = bytes;
  return bytes;
}

uint32_t lxnchar(const uint8_t* s, uint32_t len, const lxhnd* h, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = 0;
  if (!s || len == 0) return 0;
  uint32_t bytes = 0, count = 0;
  lxstp c = open(s, len, h, &bytes, ctx);
  bytes += walk(&c, len, classes(&c, ctx), [&](const lxstp&, unsigned) { ++count; });
  ctx->lxglobrd = bytes;
  return count;
}

uint32_t lxndisp(const uint8_t* s, uint32_t len, const lxhnd* h, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = 0;
  if (!s || len == 0) return 0;
  uint32_t bytes = 0, width = 0;
  lxstp c = open(s, len, h, &bytes, ctx);
  bytes += walk(&c, len, classes(&c, ctx), [&](const lxstp& at, unsigned n) {
    width += (at.lxstpsin || n == 1) ? 1 : lxmdspx(&at, ctx);
  });
  // The walk stops in front of a NUL without counting it. For the bytes "ab", NUL, "c" with len 4
  // in a single-byte set, the width is 2 and lxglobrd becomes 3.
  if (lxmpos(&c) < len && *lxmat(&c) == 0) ++bytes;
  ctx->lxglobrd = bytes;
  return width;
}

// Scans forward, since character boundaries and shift modes are only known from the start. Apart
// from the 0xFFFF length, a NUL is an ordinary character here. With a blank as pad, "a b " moves
// the kept length to 1, leaves it at the inner blank, moves it to 3 and returns 3; a text of pads
// alone returns 0.
uint32_t lxnrpc(const uint8_t* s, uint32_t len, const lxhnd* h, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  if (len == LXN_NUL_TERMINATED) len = static_cast<uint32_t>(strlen(reinterpret_cast<const char*>(s)));
  ctx->lxglobrd = len;
  if (len == 0) return 0;
  uint8_t pad[kLxmCharMax] = {0};
  lxstp c;
  lxmcpen(s, len, &c, h, ctx);
  const unsigned padlen = pad_bytes(lxmcs(&c, ctx), pad);
  const uint8_t* classtab = classes(&c, ctx);
  // `keep` ends after the last character that is not a pad character (and
  // after the shift-in that closes it when it was multi-byte).
  uint32_t keep = 0;
  while (lxmpos(&c) < len) {
    const unsigned n = lxmclen(&c, classtab);
    const uint32_t pos = lxmpos(&c);
    if (n > len - pos) return len;  // a cut character is kept, and all before it
    // In a shift-state set equal bytes are not enough: a one-byte pad counts only in single-byte
    // mode, a wider one only in multi-byte mode.
    const bool is_pad = n == padlen && memcmp(lxmat(&c), pad, n) == 0 &&
                        (!c.lxstpshf || c.lxstpsts == (padlen > 1 ? 1 : 0));
    const int32_t mode = c.lxstpsts;
    c.lxstpcur.lxstpvar += n;
    if (!is_pad) {
      keep = pos + n;
      // With a shift-out at 0, a two-byte character at 1 and a shift-in at 3, the kept length goes
      // from 3 to 4; without this the result would end in multi-byte mode.
      if (c.lxstpshf && mode && lxmpos(&c) < len && *lxmat(&c) == h->lxhndshi) ++keep;
    }
    lxnshifts(&c, len);
  }
  return keep;
}

uint32_t lxnm2w(lxwchar* out, uint32_t size, const uint8_t* s, uint32_t len, const lxhnd* h,
                lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = 0;
  // Whole entries only: with four-byte entries, 10 bytes hold 2.
  const uint64_t cap = size == LXN_NUL_TERMINATED ? UINT64_MAX : size / sizeof(lxwchar);
  uint64_t k = 0;
  if (len != 0 && s) {
    uint32_t bytes = 0;
    lxstp c = open(s, len, h, &bytes, ctx);
    const uint8_t* classtab = classes(&c, ctx);
    while (k < cap && !lxnended(&c, len)) {
      const unsigned n = lxnclen(&c, classtab, len);
      if (n == 0) break;
      out[k++] = (c.lxstpsin || n == 1) ? *lxmat(&c) : lxmc2wx(&c, ctx);
      c.lxstpcur.lxstpvar += n;
      bytes += n + lxnshifts(&c, len);
    }
    ctx->lxglobrd = bytes;
  }
  // A full array gets no terminator; a null or empty source yields just the terminating 0 if one
  // entry fits.
  if (k < cap) out[k++] = 0;
  return static_cast<uint32_t>(k * sizeof(lxwchar));
}

uint32_t lxnpdp(uint8_t* buf, uint32_t count, const uint8_t* cs) {
  if (!cs || !buf) return 0;
  uint8_t pad[kLxmCharMax] = {0};
  const unsigned n = pad_bytes(cs, pad);
  if (n == 1) {
    memset(buf, pad[0], count);
    return count;
  }
  // Only whole copies are written: 10 bytes with a three-byte pad take 3 copies, 9 is returned and
  // the last byte stays untouched.
  const uint32_t copies = count / n;
  for (uint32_t i = 0; i < copies; ++i) memcpy(buf + static_cast<size_t>(i) * n, pad, n);
  return copies * n;
}

int32_t lxncmp(const uint8_t* s1, uint32_t len1, const uint8_t* s2, uint32_t len2, const lxhnd* h,
               lxglo* ctx) {
  return compare(s1, len1, s2, len2, h, false, ctx);
}

int32_t lxncml(const uint8_t* s1, uint32_t len1, const uint8_t* s2, uint32_t len2, const lxhnd* h,
               lxglo* ctx) {
  return compare(s1, len1, s2, len2, h, true, ctx);
}

}  // extern "C"
