// Comparing two strings of a language handle: the choice between the sort
// function, bytes, whole characters and sort weights, and the bytewise and
// character comparisons themselves (the weights are in
// linguistic_compare_weights.cpp).
#include "nls/sorts/linguistic_compare.h"

#include "nls/text/cursor_internal.h"
#include "nls/sorts/linguistic_compare_internal.h"
#include "nls/sorts/linguistic_compare_weights.h"
#include "nls/sorts/special_sorts.h"

const uint8_t* lxlcsort(const lxhnd* h, lxglo* ctx) {
  if (!h || h->lxhndsid == 0) return nullptr;
  const uint32_t status = ctx->lxgloerr;
  const uint8_t* sort = lxdgetobj(h->lxhndsid, LXOT_SORT, ctx);
  ctx->lxgloerr = status;
  if (!sort || lxrd2(sort + LXOBJ_OFF_TYPE) != LXOT_SORT) return nullptr;
  return sort;
}

const uint8_t* lxlccase(const lxhnd* h, const uint8_t* cs, bool upper) {
  const uint32_t fixed = upper ? LXCS_OFF_UPPER : LXCS_OFF_LOWER;
  uint32_t pos = h ? (upper ? h->lxhndupr : h->lxhndlwr) : 0;
  if (pos == 0 || pos + 256u > lxobjsize(cs)) pos = fixed;
  return cs + pos;
}

namespace {

// The bytes a comparison may read at a cursor: its length, cut to what the
// cursor's buffer holds.
uint32_t usable(const lxstp* c, uint32_t len) {
  const uint32_t left = lxmleft(c);
  return len < left ? len : left;
}

// Bytewise order; with a lower-case table the bytes' lower-case forms (a
// form of NUL ends its text).
int32_t compare_bytes(const lxstp* c1, uint32_t len1, const lxstp* c2, uint32_t len2,
                      const uint8_t* lower) {
  const uint8_t* s1 = lxmat(c1);
  const uint8_t* s2 = lxmat(c2);
  len1 = usable(c1, len1);
  len2 = usable(c2, len2);
  for (uint32_t i = 0;; ++i) {
    const int a = i >= len1 ? 0 : lower ? lower[s1[i]] : s1[i];
    const int b = i >= len2 ? 0 : lower ? lower[s2[i]] : s2[i];
    if (a == 0 || b == 0) return a == 0 ? (b == 0 ? 0 : -1) : 1;
    if (a != b) return a - b;
  }
}

// A walking copy of a cursor that ends at `end` (an offset from its buffer).
struct walker {
  lxstp c;
  uint32_t end;
  const uint8_t* classtab;

  // Takes shift bytes at the position; true when the text has ended.
  bool ended() {
    while (lxmpos(&c) < end && lxmisshift(&c, *lxmat(&c))) {
      lxmtakeshift(&c, *lxmat(&c));
      ++c.lxstpcur.lxstpvar;
    }
    const uint32_t pos = lxmpos(&c);
    return pos >= end || *lxmat(&c) == 0 || lxmclen(&c, classtab) > end - pos;
  }
};

walker walk_from(const lxstp* c, uint32_t len, lxglo* ctx) {
  return walker{*c, lxmpos(c) + usable(c, len), lxmclasstab(c->lxstplid, lxmcs(c, ctx))};
}

// Character order: a text that ends first is smaller, a longer character is
// greater, characters of one length compare by their bytes (lower: by
// their lower-case wide values).
int32_t compare_chars(const lxstp* c1, uint32_t len1, const lxstp* c2, uint32_t len2, bool lower,
                      lxglo* ctx) {
  if (len1 == 0) return len2 != 0 ? -1 : 0;
  if (len2 == 0) return 1;
  walker a = walk_from(c1, len1, ctx), b = walk_from(c2, len2, ctx);
  const uint8_t* cs = lxmcs(c1, ctx);
  for (;;) {
    const bool e1 = a.ended(), e2 = b.ended();
    if (e1) return e2 ? 0 : -1;
    if (e2) return 1;
    const unsigned n1 = lxmclen(&a.c, a.classtab), n2 = lxmclen(&b.c, b.classtab);
    if (n1 != n2) return n1 > n2 ? 1 : -1;
    if (lower) {
      const lxwchar w1 = a.c.lxstpsin ? lxcslower(cs, *lxmat(&a.c)) : lxm2wlx(&a.c, ctx);
      const lxwchar w2 = b.c.lxstpsin ? lxcslower(cs, *lxmat(&b.c)) : lxm2wlx(&b.c, ctx);
      if (w1 != w2) return w1 < w2 ? -1 : 1;
    } else {
      for (unsigned k = 0; k < n1; ++k) {
        const int x = lxmat(&a.c)[k], y = lxmat(&b.c)[k];
        if (x != y) return x - y;
      }
    }
    lxmfwtx(&a.c, a.classtab);
    lxmfwtx(&b.c, b.classtab);
  }
}

int32_t compare(const lxstp* c1, uint32_t len1, const lxstp* c2, uint32_t len2, bool lower,
                lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  const lxhnd* h = c1->lxstplid;
  const uint8_t* sort = lxlcsort(h, ctx);
  const uint8_t flags = lxlcflags(sort);
  if (flags & kSortFunctions) {
    const lxsfent* row = lxsfrow(h->lxhndcmx);
    if (row && row->lxsfcfn) return row->lxsfcfn(c1, len1, c2, len2, lower ? 1 : 0, 1, ctx);
    sort = nullptr;  // a sort function the library lacks: binary order
  }
  const uint8_t* cs = lxmcs(c1, ctx);
  int32_t result = 0;
  if (c1->lxstpsin && !sort) {
    result = compare_bytes(c1, len1, c2, len2, lower ? lxlccase(h, cs, false) : nullptr);
  } else if (!c1->lxstpsin && (!sort || !(lxcsflags(cs) & (LXCSF_UTF8 | LXCSF_UTF8X)))) {
    result = compare_chars(c1, len1, c2, len2, lower, ctx);
  } else {
    result = lxlcweights(c1, usable(c1, len1), c2, usable(c2, len2), lower, sort, ctx);
  }
  ctx->lxgloerr = LXE_OK;
  return result;
}

int32_t compare_string(const lxstp* c1, uint32_t len1, const uint8_t* s2, uint32_t len2, bool lower,
                       lxglo* ctx) {
  lxstp c2;
  lxmcpen(s2, LXHN_NUL_TERMINATED, &c2, c1->lxstplid, ctx);
  return compare(c1, len1, &c2, len2, lower, ctx);
}

}  // namespace

extern "C" {

int32_t lxicmp(const lxstp* c1, uint32_t len1, const lxstp* c2, uint32_t len2, lxglo* ctx) {
  return compare(c1, len1, c2, len2, false, ctx);
}

int32_t lxicml(const lxstp* c1, uint32_t len1, const lxstp* c2, uint32_t len2, lxglo* ctx) {
  return compare(c1, len1, c2, len2, true, ctx);
}

int32_t lxicms(const lxstp* c1, uint32_t len1, const uint8_t* s2, uint32_t len2, lxglo* ctx) {
  return compare_string(c1, len1, s2, len2, false, ctx);
}

int32_t lxicmi(const lxstp* c1, uint32_t len1, const uint8_t* s2, uint32_t len2, lxglo* ctx) {
  return compare_string(c1, len1, s2, len2, true, ctx);
}

}  // extern "C"
