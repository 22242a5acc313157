// Case-converting copies between cursors (lxicpu, lxicpl, lxicpc) and
// between plain buffers (lxrcpu). Characters go through the case tables of
// the character set (multi-byte ones through its case maps); for
// single-byte and UTF-8 sets the special case entries of the handle's sort
// can turn one character into two or two into one.
#include <string.h>

#include "nls/text/cursor_internal.h"
#include "nls/sorts/linguistic_compare.h"
#include "nls/sorts/linguistic_compare_internal.h"

namespace {

enum class casing { upper, lower, title };

struct case_copy {
  lxstp* dst;
  lxstp* src;
  uint32_t room;      // bytes that may be written
  uint32_t srcbytes;  // source bytes that may be read
  casing mode;
  const uint8_t* cs;
  const uint8_t* classtab;
  const uint8_t* uptab;
  const uint8_t* lowtab;
  const uint8_t* sort;      // null when no special entries apply
  bool special_upper;
  bool special_lower;
  bool single;              // single-byte set
  lxglo* ctx;
  uint32_t written = 0;
  uint32_t consumed = 0;

  uint32_t free() const { return room - written; }

  // Writes bytes of mode `m` (1: multi-byte) with the shift byte a
  // shift-state destination needs first; false when they do not fit.
  bool put(const uint8_t* bytes, unsigned n, int32_t m) {
    const bool shift = dst->lxstpshf && dst->lxstpsts != m;
    if (free() < n + (shift ? 1u : 0u)) return false;
    uint8_t* at = dst->lxstpcur.lxstpvar;
    if (shift) {
      *at++ = m ? dst->lxstplid->lxhndsho : dst->lxstplid->lxhndshi;
      dst->lxstpsts = m;
      ++written;
    }
    memcpy(at, bytes, n);
    dst->lxstpcur.lxstpvar = at + n;
    written += n;
    return true;
  }

  // The case form of the character of len bytes at p; returns its length.
  unsigned form(const uint8_t* p, unsigned len, bool up, uint8_t* out) const {
    if (single || len == 1) {
      out[0] = (up ? uptab : lowtab)[p[0]];
      return 1;
    }
    const unsigned n = up ? lxcsmup(cs, out, p, len) : lxcsmlo(cs, out, p, len);
    if (n == 0 || n > kLxmCharMax) {
      memcpy(out, p, len);
      return len;
    }
    return n;
  }

  lxuchar code_of(const uint8_t* p, unsigned len) const {
    return len == 1 ? lxcsucs2(cs, p[0]) : lxcsm2u(cs, p, static_cast<uint16_t>(len));
  }

  // Class word of a character, for the word test of lxicpc.
  bool is_letter(const uint8_t* p, unsigned len) const {
    const uint16_t cls = lxmcword(cs, classtab, p, len);
    return single ? (cls & LXCC_LETTER) != 0 : (cls & (LXCC_UPPER | LXCC_LOWER)) != 0;
  }
  bool is_word(const uint8_t* p, unsigned len) const {
    return is_letter(p, len) || (lxmcword(cs, classtab, p, len) & LXCC_DIGIT) != 0;
  }

  // The character after the one of len bytes at the cursor: its bytes and
  // length, or false when the source ends there (its length, or a NUL at
  // the cursor or after it: nothing past a terminator is read).
  bool following(unsigned len, const uint8_t** p, unsigned* n) const {
    const uint32_t at = consumed + len;
    if (at >= srcbytes || *lxmat(src) == 0) return false;
    const uint8_t* q = lxmat(src) + len;
    if (*q == 0) return false;
    const unsigned l = single ? 1 : lxmclenat(src->lxstppad[LXSTP_PAD_UTF8] != 0, classtab, q, srcbytes - at);
    if (l > srcbytes - at) return false;
    *p = q;
    *n = l;
    return true;
  }

  // Writes the outputs of a special entry; false when the first does not
  // fit. An entry of no outputs writes its first only where `always`.
  bool put_special(const uint8_t* e, bool always) {
    unsigned nout = e[kSpecialOutputs];
    if (nout == 0 && always) nout = 1;
    for (unsigned k = 0; k < nout && k < 2; ++k) {
      uint8_t bytes[kLxmCharMax] = {0};
      const lxuchar code = lxrd2(e + (k == 0 ? kSpecialOut1 : kSpecialOut2));
      const unsigned n = lxcsu2m(cs, bytes, code, single ? 1 : 0, ctx);
      if (!put(bytes, n, n > 1 ? 1 : 0)) return k != 0;
    }
    return true;
  }

  // Copies one character; false when the copy ends before it.
  bool one(bool* word) {
    const uint8_t* p = lxmat(src);
    const unsigned len = lxmclen(src, classtab);
    if (len > srcbytes - consumed) return false;
    const bool nul = len == 1 && p[0] == 0;
    const bool letter = is_letter(p, len);
    bool up = mode == casing::upper;
    bool convert = true;
    if (mode == casing::title) {
      up = !*word;
      convert = letter;
      *word = is_word(p, len);
    }
    uint8_t out[kLxmCharMax] = {0};
    unsigned olen = len;
    if (convert) {
      olen = form(p, len, up, out);
    } else {
      memcpy(out, p, len);
    }
    unsigned taken = len;
    const bool special = convert && sort && (up ? special_upper : special_lower);
    const uint8_t* e = nullptr;
    if (special) {
      const uint8_t* q = nullptr;
      unsigned qn = 0;
      lxuchar next = 0;
      if (following(len, &q, &qn)) {
        uint8_t qf[kLxmCharMax] = {0};
        const unsigned qfl = form(q, qn, up, qf);
        next = code_of(qf, qfl);
      }
      const lxuchar cp = code_of(out, olen);
      e = up ? lxligsu(sort, cp, next) : lxligsl(sort, cp, next);
      if (e && e[kSpecialInputs] == 2) taken += qn;
    }
    if (e) {
      if (!put_special(e, mode != casing::title)) return false;
    } else if (!put(out, olen, src->lxstpshf ? src->lxstpsts : (olen > 1 ? 1 : 0))) {
      return false;
    }
    src->lxstpcur.lxstpvar += taken;
    consumed += taken;
    return !nul;
  }

  uint32_t run() {
    bool word = false;
    while (consumed < srcbytes) {
      const uint8_t b = *lxmat(src);
      if (lxmisshift(src, b)) {
        lxmtakeshift(src, b);
        ++src->lxstpcur.lxstpvar;
        ++consumed;
        continue;
      }
      if (!one(&word)) break;
    }
    ctx->lxglobrd = consumed;
    return written;
  }
};

uint32_t copy_case(lxstp* dst, uint32_t room, lxstp* src, uint32_t srcbytes, casing mode,
                   lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = 0;
  if (room == 0 || srcbytes == 0) return 0;
  const lxhnd* h = src->lxstplid;
  const uint8_t* cs = lxmcs(src, ctx);
  const uint8_t* sort = lxlcsort(h, ctx);
  const bool single = src->lxstpsin != 0;
  // Special entries apply to single-byte and UTF-8 sets only.
  if (!single && !(lxcsflags(cs) & (LXCSF_UTF8 | LXCSF_UTF8X))) sort = nullptr;
  const uint8_t flags = lxlcflags(sort);
  const uint32_t dleft = lxmleft(dst), sleft = lxmleft(src);
  case_copy c{dst,
              src,
              room < dleft ? room : dleft,
              srcbytes < sleft ? srcbytes : sleft,
              mode,
              cs,
              lxmclasstab(h, cs),
              lxlccase(h, cs, true),
              lxlccase(h, cs, false),
              sort,
              (flags & kSortSpecialUpper) != 0,
              (flags & kSortSpecialLower) != 0,
              single,
              ctx};
  if (mode == casing::upper) c.special_lower = false;
  if (mode == casing::lower) c.special_upper = false;
  return c.run();
}

}  // namespace

extern "C" {

uint32_t lxicpu(lxstp* dst, uint32_t room, lxstp* src, uint32_t srcbytes, lxglo* ctx) {
  return copy_case(dst, room, src, srcbytes, casing::upper, ctx);
}

uint32_t lxicpl(lxstp* dst, uint32_t room, lxstp* src, uint32_t srcbytes, lxglo* ctx) {
  return copy_case(dst, room, src, srcbytes, casing::lower, ctx);
}

uint32_t lxicpc(lxstp* dst, uint32_t room, lxstp* src, uint32_t srcbytes, lxglo* ctx) {
  uint32_t n = copy_case(dst, room, src, srcbytes, casing::title, ctx);
  ctx->lxglobwr = n;
  return n;
}

uint32_t lxrcpu(uint8_t* dst, uint32_t size, const uint8_t* src, uint32_t len, const lxhnd* h,
                lxglo* ctx) {
  lxstp d, s;
  lxmopen(dst, size, &d, h, ctx, LXSTP_WRITE);
  const uint32_t skipped = lxmcpen(src, len, &s, h, ctx);
  const uint32_t n = lxicpu(&d, size, &s, len - skipped, ctx);
  if (n != 0 || ctx->lxglobrd != 0) ctx->lxglobrd += skipped;
  return n;
}

}  // extern "C"
