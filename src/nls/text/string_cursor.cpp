// Opening, re-pointing and advancing multi-byte string cursors, and the
// helpers every cursor service uses.
#include <string.h>

#include "nls/text/cursor_internal.h"
#include "nls/charsets/charset_codepoints.h"
#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_builtin.h"
#include "nls/boot/nls_objects.h"

const uint8_t* lxmhcs(const lxhnd* h, lxglo* ctx) {
  if (h && h->lxhndchi != 0 && ctx->lxgloobl && ctx->lxgloobl[0] &&
      h->lxhndchi < lxbcount(lxbimage(ctx->lxgloobl))) {
    if (const void* cs = ctx->lxgloobl[h->lxhndchi]) return static_cast<const uint8_t*>(cs);
    if (const uint8_t* cs = lxdgetobj(h->lxhndchi, LXOT_CHARSET, ctx)) return cs;
  }
  return lxbichar;
}

const uint8_t* lxmclasstab(const lxhnd* h, const uint8_t* cs) {
  uint32_t pos = h ? h->lxhndctp : 0;
  if (pos == 0 || pos + 2u * 256u > lxobjsize(cs)) pos = LXCS_OFF_CLASS;
  return cs + pos;
}

unsigned lxmclen(const lxstp* c, const uint8_t* classtab) {
  if (c->lxstpsin) return 1;
  if (c->lxstpshf) {
    unsigned max = c->lxstplid->lxhndmax;
    if (!c->lxstpsts) return 1;
    return max == 0 ? 1 : (max > kLxmCharMax ? kLxmCharMax : max);
  }
  const uint32_t left = lxmleft(c);
  if (left == 0) return 1;
  // An ill-formed UTF-8 sequence is a character of its maximal subpart,
  // which reads as U+FFFD, so that no overlong form or surrogate becomes a
  // real character; bytes that end inside a form keep its whole length.
  return lxmclenat(c->lxstppad[LXSTP_PAD_UTF8] != 0, classtab, lxmat(c), left);
}

unsigned lxmbytes(const lxstp* c, const uint8_t* classtab, uint8_t* out) {
  unsigned len = lxmclen(c, classtab);
  uint32_t left = lxmleft(c);
  for (unsigned i = 0; i < kLxmCharMax; ++i) out[i] = i < len && i < left ? lxmat(c)[i] : 0;
  return len;
}

unsigned lxmwidth(const lxstp* c, const uint8_t* cs, const uint8_t* bytes, unsigned len) {
  if (len <= 1) return 1;
  if (c->lxstpshf) {
    // The first-byte class of a shift-state set does not give the length
    // of its multi-byte characters: the leaf class decides.
    uint16_t cls = lxcsgmc(cs, bytes);
    return cls == 0 || (cls & LXCC_WIDE) ? 2 : 1;
  }
  return lxcsgmw(cs, bytes);
}

uint16_t lxmcword(const uint8_t* cs, const uint8_t* classtab, const uint8_t* bytes, unsigned len) {
  return len <= 1 ? lxmclass(classtab, bytes[0]) : lxcsgmc(cs, bytes);
}

extern "C" {

uint32_t lxmopen(void* buf, uint32_t len, lxstp* c, lx_langid h, lxglo* ctx, int mode) {
  memset(c, 0, sizeof *c);
  c->lxstpsin = (h->lxhndflg & LXHND_SINGLE) ? 1 : 0;
  c->lxstpshf = (h->lxhndflg & LXHND_SHIFT) ? 1 : 0;
  c->lxstpcur.lxstpvar = static_cast<uint8_t*>(buf);
  c->lxstplid = h;
  c->lxstpbeg.lxstpvar = static_cast<uint8_t*>(buf);
  c->lxstpsts = 0;
  c->lxstpsiz = buf ? len : 0;
  c->lxstpmod = mode;
  if (!c->lxstpsin && !c->lxstpshf && ctx &&
      (lxcsflags(lxmhcs(h, ctx)) & (LXCSF_UTF8 | LXCSF_UTF8X))) {
    c->lxstppad[LXSTP_PAD_UTF8] = 1;
  }
  if (c->lxstpshf && mode == LXSTP_READ && c->lxstpsiz != 0) return lxmskps(c, ctx);
  return 0;
}

uint32_t lxmcpen(const void* buf, uint32_t len, lxstp* c, lx_langid h, lxglo* ctx) {
  // A reading cursor never writes through its position.
  return lxmopen(const_cast<void*>(buf), len, c, h, ctx, LXSTP_READ);
}

uint32_t lxmskps(lxstp* c, lxglo* /*ctx*/) {
  uint32_t taken = 0;
  while (lxmleft(c) > 0 && lxmisshift(c, *lxmat(c))) {
    lxmtakeshift(c, *lxmat(c));
    ++c->lxstpcur.lxstpvar;
    ++taken;
  }
  return taken;
}

void lxmral(lxstp* c, void* buf, uint32_t len, uint32_t offset, lxglo* /*ctx*/) {
  if (offset > len) offset = len;
  c->lxstpbeg.lxstpvar = static_cast<uint8_t*>(buf);
  c->lxstpcur.lxstpvar = static_cast<uint8_t*>(buf) + offset;
  c->lxstpsiz = len;
}

int lxmr2w(lxstp* c, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = 0;
  c->lxstpmod = LXSTP_WRITE;
  if (c->lxstpshf && lxmpos(c) > 0) {
    uint8_t prev = lxmat(c)[-1];
    if (lxmisshift(c, prev)) {
      --c->lxstpcur.lxstpvar;
      lxmtakeshift(c, prev);
      return -1;
    }
  }
  return 0;
}

uint32_t lxmfwdx(lxstp* c, lxglo* ctx) {
  return lxmfwtx(c, lxmclasstab(c->lxstplid, lxmcs(c, ctx)));
}

uint32_t lxmfwtx(lxstp* c, const uint8_t* classtab) {
  const uint32_t len = lxmclen(c, classtab);
  const uint32_t left = lxmleft(c);
  if (left < len) {
    if (left > 0) ++c->lxstpcur.lxstpvar;
    return 0;
  }
  c->lxstpcur.lxstpvar += len;
  uint32_t step = len;
  while (c->lxstpshf && lxmleft(c) > 0 && lxmisshift(c, *lxmat(c))) {
    lxmtakeshift(c, *lxmat(c));
    ++c->lxstpcur.lxstpvar;
    ++step;
  }
  return step;
}

}  // extern "C"
