// Weight comparison under a linguistic sort object, for single-byte and
// UTF-8 texts: each character's UCS-2 code point is weighed through the
// sort's key blocks, expansions and contractions.
#include "nls/sorts/linguistic_compare_weights.h"

#include "nls/text/cursor_internal.h"
#include "nls/sorts/linguistic_compare_internal.h"

namespace {

// One text read as a sequence of (primary, secondary) weight pairs.
struct weight_reader {
  const uint8_t* s;
  uint32_t len;
  const uint8_t* cs;
  const uint8_t* classtab;
  bool utf8;                // a UTF-8 set: characters as its decoder reads them
  const uint8_t* lowertab;  // null: the characters as they are
  const uint8_t* sort;
  bool expcon;              // the sort has expansions or contractions
  const uint8_t* primary;
  uint16_t nprimary;
  const uint8_t* secondary;
  uint16_t nsecondary;
  uint32_t i = 0;
  bool pending = false;     // the second half of an expansion is due
  uint8_t pending_p = 0, pending_s = 0;

  void restart() {
    i = 0;
    pending = false;
  }

  // Code point and length of the character at j; false when the text has
  // ended there (its length, a NUL, or a character that does not fit).
  bool decode(uint32_t j, uint16_t* cp, unsigned* n) const {
    if (j >= len || s[j] == 0) return false;
    const unsigned l = lxmclenat(utf8, classtab, s + j, len - j);
    if (l > len - j) return false;
    if (l == 1) {
      *cp = lxcsucs2(cs, lowertab ? lowertab[s[j]] : s[j]);
    } else if (lowertab) {
      uint8_t form[kLxmCharMax] = {0};
      const unsigned m = lxcsmlo(cs, form, s + j, l);
      *cp = lxcsm2u(cs, form, static_cast<uint16_t>(m ? m : l));
    } else {
      *cp = lxcsm2u(cs, s + j, static_cast<uint16_t>(l));
    }
    *n = l;
    return true;
  }

  // The next weight pair of a character that is not ignored; false at the
  // end of the text.
  bool next(uint8_t* p, uint8_t* sec) {
    for (;;) {
      if (pending) {
        pending = false;
        if (pending_p == 0) continue;
        *p = pending_p;
        *sec = pending_s;
        return true;
      }
      uint16_t cp = 0;
      unsigned n = 0;
      if (!decode(i, &cp, &n)) return false;
      uint8_t pw[2] = {0, 0}, sw[2] = {0, 0};
      if (expcon) {
        uint16_t following = 0;
        unsigned fn = 0;
        if (!decode(i + n, &following, &fn)) following = 0;
        const bool expansion = lxligss(sort, cp) != nullptr;
        const bool used = lxphlc(pw, sw, cp, following, sort) != 0;
        i += n + (used ? fn : 0);
        if (expansion) {
          pending = true;
          pending_p = pw[1];
          pending_s = sw[1];
        }
      } else {
        pw[0] = lxligkey(primary, nprimary, cp);
        sw[0] = lxligkey(secondary, nsecondary, cp);
        i += n;
      }
      if (pw[0] == 0) continue;
      *p = pw[0];
      *sec = sw[0];
      return true;
    }
  }
};

weight_reader reader_of(const lxstp* c, uint32_t len, bool lower, const uint8_t* sort, lxglo* ctx) {
  const uint8_t* cs = lxmcs(c, ctx);
  weight_reader r{};
  r.s = lxmat(c);
  r.len = len;
  r.cs = cs;
  r.classtab = lxmclasstab(c->lxstplid, cs);
  r.utf8 = c->lxstppad[LXSTP_PAD_UTF8] != 0;
  r.lowertab = lower ? lxlccase(c->lxstplid, cs, false) : nullptr;
  r.sort = sort;
  r.expcon = (lxlcflags(sort) & (kSortExpansions | kSortContractions)) != 0;
  r.primary = lxlcblocks(sort, LXSORT_OFF_NPRI, &r.nprimary);
  r.secondary = lxlcblocks(sort, LXSORT_OFF_NSEC, &r.nsecondary);
  return r;
}

}  // namespace

int32_t lxlcweights(const lxstp* c1, uint32_t len1, const lxstp* c2, uint32_t len2, bool lower,
                    const uint8_t* sort, lxglo* ctx) {
  weight_reader a = reader_of(c1, len1, lower, sort, ctx);
  weight_reader b = reader_of(c2, len2, lower, sort, ctx);
  const int levels = a.nsecondary ? 2 : 1;
  for (int level = 0; level < levels; ++level) {
    a.restart();
    b.restart();
    for (;;) {
      uint8_t p1 = 0, s1 = 0, p2 = 0, s2 = 0;
      a.next(&p1, &s1);
      b.next(&p2, &s2);
      const int w1 = level == 0 ? p1 : s1, w2 = level == 0 ? p2 : s2;
      if (w1 == 0 && w2 == 0) break;
      if (w1 != w2) return w1 - w2;
    }
  }
  return 0;
}
