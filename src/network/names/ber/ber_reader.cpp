// The BER reader. An outermost element's header is read octet by octet
// through the read callback, then its whole content with one read into the
// reader's buffer; nested elements are parsed from that buffer. Every
// length read is checked against what is left of the enclosing element
// (and an outermost one against NPL_MAXELT) before it is used, so the
// reader never runs past its buffer whatever the peer sends.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/names/ber/ber.h"

namespace {

// The next header octet: from the buffer while it holds content of an
// open element, else from the stream.
int32_t next_octet(nplctx *ctx, uint8_t *out, uint32_t *count) {
  if (ctx->rdepth_nplctx > 0) {
    nplgelt *encl = &ctx->rstack_nplctx[ctx->rdepth_nplctx - 1];
    if (ctx->rleft_nplctx == 0 || *count >= encl->left_nplgelt)
      return nplpfail(ctx, nplpper_push_error(ctx, NPLE_OVERRUN, 2, *count + 1, encl->left_nplgelt));
    *out = ctx->rbuf_nplctx[ctx->rpos_nplctx++];
    ctx->rleft_nplctx--;
  } else {
    int32_t rc = ctx->read_nplctx(ctx->usr_nplctx, out, 1);
    if (rc != 0) return nplpfail(ctx, rc);
  }
  (*count)++;
  return 0;
}

// Reads the next element's header into the stack entry above the open
// elements, and takes its size off the enclosing element.
int32_t nplpgeh_get_elt_header(nplctx *ctx) {
  nplgelt *g = &ctx->rstack_nplctx[ctx->rdepth_nplctx];
  uint32_t count = 0;
  uint8_t b;
  int32_t rc;
  if ((rc = next_octet(ctx, &b, &count)) != 0) return rc;
  g->mask_nplgelt = NPLA_CLASS | NPLA_CONS | NPLA_TAG | NPLA_HDRLEN | NPLA_CONLEN;
  g->class_nplgelt = b & 0xC0u;
  g->cons_nplgelt = b & NPL_CONSTRUCTED;
  uint32_t tag = b & 0x1Fu;
  if (tag == 0x1F) {
    if ((rc = next_octet(ctx, &b, &count)) != 0) return rc;
    tag = b & 0x7Fu;
    if (b & 0x80) {
      if ((rc = next_octet(ctx, &b, &count)) != 0) return rc;
      if (b & 0x80) return nplpfail(ctx, nplpper_push_error(ctx, NPLE_LONGTAG, 0, 0, 0));
      tag = (tag << 7) | b;
    }
  }
  g->tag_nplgelt = tag;
  if ((rc = next_octet(ctx, &b, &count)) != 0) return rc;
  uint32_t len = b;
  if (b == 0x80) return nplpfail(ctx, nplpper_push_error(ctx, NPLE_INDEF, 0, 0, 0));
  if (b == 0xFF) return nplpfail(ctx, nplpper_push_error(ctx, NPLE_LEN_FF, 0, 0, 0));
  if (b & 0x80) {
    uint32_t octets = b & 0x7Fu;
    if (octets > 4) return nplpfail(ctx, nplpper_push_error(ctx, NPLE_LONGLEN, 1, b, 0));
    len = 0;
    for (uint32_t i = 0; i < octets; i++) {
      if ((rc = next_octet(ctx, &b, &count)) != 0) return rc;
      len = (len << 8) | b;
    }
  }
  g->hdrlen_nplgelt = count;
  g->left_nplgelt = len;
  if (ctx->rdepth_nplctx > 0) {
    nplgelt *encl = &ctx->rstack_nplctx[ctx->rdepth_nplctx - 1];
    // count <= encl->left here (next_octet checked every octet).
    if (len > encl->left_nplgelt - count)
      return nplpfail(ctx, nplpper_push_error(ctx, NPLE_OVERRUN, 2, len, encl->left_nplgelt - count));
    encl->left_nplgelt -= count + len;
  } else if (len > NPL_MAXELT) {
    return nplpfail(ctx, nplpper_push_error(ctx, NPLE_TOOBIG, 1, len, 0));
  }
  ctx->flags_nplctx |= NPLF_HDRREAD;
  return 0;
}

void nplpcpa_copy_attrs(nplattr *attr, const nplgelt *g) {
  uint32_t m = attr->mask_nplattr;
  if (m & NPLA_CLASS) attr->class_nplattr = g->class_nplgelt;
  if (m & NPLA_CONS) attr->cons_nplattr = g->cons_nplgelt;
  if (m & NPLA_TAG) attr->tag_nplattr = g->tag_nplgelt;
  if (m & NPLA_HDRLEN) attr->hdrlen_nplattr = g->hdrlen_nplgelt;
  if (m & NPLA_CONLEN) attr->conlen_nplattr = g->left_nplgelt;
}

// Reads the next element: enters it when constructed, else hands its
// content out (*content, *n). Then checks it against the caller's
// attributes.
int32_t nplpgne_get_next_elt(nplctx *ctx, nplattr *attr, uint32_t cons, uint32_t utag,
                             uint32_t strict, const uint8_t **content, uint32_t *n) {
  int32_t rc = nplpcin_check_initted(ctx);
  if (rc != 0) return rc;
  nplattr own;
  attr = nplpsda_set_def_attr(attr, &own, cons, utag);
  if ((rc = nplpvat_verify_attr(ctx, attr, strict)) != 0) return rc;
  if (!(ctx->flags_nplctx & NPLF_HDRREAD) && (rc = nplpgeh_get_elt_header(ctx)) != 0) return rc;
  nplgelt g = ctx->rstack_nplctx[ctx->rdepth_nplctx];
  if (ctx->rdepth_nplctx == 0 && g.left_nplgelt != 0) {
    // An outermost element: its whole content in one read.
    if (ctx->rbuf_nplctx == nullptr || ctx->rcap_nplctx < g.left_nplgelt + 20) {
      uint32_t cap = g.left_nplgelt + 20;
      auto *p = static_cast<uint8_t *>(slalloc(cap));
      if (p == nullptr) {
        nplpnomem(ctx, NPLI_NOMEM_BUFFER);
        return nplpfail(ctx, NPLI_NOMEM_BUFFER);
      }
      free(ctx->rbuf_nplctx);
      ctx->rbuf_nplctx = p;
      ctx->rcap_nplctx = cap;
    }
    if ((rc = ctx->read_nplctx(ctx->usr_nplctx, ctx->rbuf_nplctx, g.left_nplgelt)) != 0)
      return nplpfail(ctx, rc);
    ctx->rpos_nplctx = 0;
    ctx->rleft_nplctx = g.left_nplgelt;
  }
  if (g.cons_nplgelt) {
    if (ctx->rdepth_nplctx >= NPL_MAXDEPTH)
      return nplpfail(ctx, nplpper_push_error(ctx, NPLE_TOODEEP, 1, NPL_MAXDEPTH, 0));
    ctx->rdepth_nplctx++;
  } else {
    if (content != nullptr) *content = ctx->rbuf_nplctx + ctx->rpos_nplctx;
    if (n != nullptr) *n = g.left_nplgelt;
    ctx->rpos_nplctx += g.left_nplgelt;
    ctx->rleft_nplctx -= g.left_nplgelt;
  }
  ctx->flags_nplctx &= ~static_cast<uint32_t>(NPLF_HDRREAD);
  if (g.class_nplgelt != attr->class_nplattr)
    return nplpper_push_error(ctx, NPLE_CLASS, 2, attr->class_nplattr, g.class_nplgelt);
  if (g.tag_nplgelt != attr->tag_nplattr)
    return nplpper_push_error(ctx, NPLE_TAG, 2, attr->tag_nplattr, g.tag_nplgelt);
  if (g.cons_nplgelt != attr->cons_nplattr)
    return nplpper_push_error(ctx, NPLE_CONS, 2, attr->cons_nplattr, g.cons_nplgelt);
  nplpcpa_copy_attrs(attr, &g);
  return 0;
}

int32_t get_string(nplctx *ctx, nplattr *attr, uint32_t utag, uint32_t extra, uint32_t offset,
                   uint32_t *size, uint8_t **buffer, uint32_t *n) {
  const uint8_t *content = nullptr;
  uint32_t len = 0;
  int32_t rc = nplpgne_get_next_elt(ctx, attr, 0, utag, 0, &content, &len);
  if (rc != 0) return rc;
  // len is at most NPL_MAXELT, so these sums cannot wrap.
  uint32_t need = len + extra;
  if (offset > extra) need = offset + len;
  if (*buffer == nullptr || *size == 0 || *size < need) {
    auto *p = static_cast<uint8_t *>(slalloc(need == 0 ? 1 : need));
    if (p == nullptr) {
      nplpnomem(ctx, NPLI_NOMEM_STRING);
      return NPLI_NOMEM_STRING;
    }
    memset(p, 0, need == 0 ? 1 : need);
    if (*buffer != nullptr && *size != 0) memcpy(p, *buffer, *size);
    free(*buffer);
    *buffer = p;
    *size = need;
  }
  if (len != 0) memcpy(*buffer + offset, content, len);
  *n = len;
  return 0;
}

}  // namespace

extern "C" {

void nplpdro_drop_outer(nplctx *ctx) {
  if (ctx == nullptr) return;
  // The outermost element's content is all in the buffer: forgetting the
  // buffer and the open elements skips the rest of it.
  ctx->rdepth_nplctx = 0;
  ctx->rleft_nplctx = 0;
  ctx->rpos_nplctx = 0;
  ctx->flags_nplctx &= ~static_cast<uint32_t>(NPLF_HDRREAD);
}

int32_t npligpk_get_peek(nplctx *ctx, nplattr *attr) {
  int32_t rc = nplpcin_check_initted(ctx);
  if (rc != 0) return rc;
  if (!(ctx->flags_nplctx & NPLF_HDRREAD) && (rc = nplpgeh_get_elt_header(ctx)) != 0) return rc;
  if (attr != nullptr) nplpcpa_copy_attrs(attr, &ctx->rstack_nplctx[ctx->rdepth_nplctx]);
  return 0;
}

int32_t npligbc_get_begin_construct(nplctx *ctx, nplattr *attr) {
  return nplpgne_get_next_elt(ctx, attr, NPL_CONSTRUCTED, NPLU_SEQUENCE, 0, nullptr, nullptr);
}

int32_t npligec_get_end_construct(nplctx *ctx) {
  int32_t rc = nplpcin_check_initted(ctx);
  if (rc != 0) return rc;
  if (ctx->rdepth_nplctx == 0) return nplpper_push_error(ctx, NPLE_NOTENTERED, 0, 0, 0);
  uint32_t left = ctx->rstack_nplctx[ctx->rdepth_nplctx - 1].left_nplgelt;
  if (left != 0) return nplpper_push_error(ctx, NPLE_LEFTOVER, 1, left, 0);
  ctx->rdepth_nplctx--;
  return 0;
}

int32_t nplignd_enc_end_p(nplctx *ctx) {
  if (ctx == nullptr || (ctx->flags_nplctx & NPLF_FAILED) || ctx->rdepth_nplctx == 0) return 0;
  // A peeked header was already taken off the enclosing element, but the
  // element itself is still unread.
  if (ctx->flags_nplctx & NPLF_HDRREAD) return 0;
  return ctx->rstack_nplctx[ctx->rdepth_nplctx - 1].left_nplgelt == 0 ? 1 : 0;
}

int32_t npligun_get_unum(nplctx *ctx, nplattr *attr, uint32_t *value) {
  const uint8_t *c = nullptr;
  uint32_t n = 0;
  int32_t rc = nplpgne_get_next_elt(ctx, attr, 0, NPLU_INTEGER, NPLU_INTEGER, &c, &n);
  if (rc != 0) return rc;
  if (n > 5 || (n == 5 && c[0] != 0)) return nplpper_push_error(ctx, NPLE_INTLEN, 1, n, 0);
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; i++) v = (v << 8) | c[i];
  *value = v;
  return 0;
}

int32_t nplignm_get_num(nplctx *ctx, nplattr *attr, int32_t *value) {
  const uint8_t *c = nullptr;
  uint32_t n = 0;
  int32_t rc = nplpgne_get_next_elt(ctx, attr, 0, NPLU_INTEGER, NPLU_INTEGER, &c, &n);
  if (rc != 0) return rc;
  if (n > 4) return nplpper_push_error(ctx, NPLE_INTLEN, 1, n, 0);
  uint32_t mag = 0;
  for (uint32_t i = 0; i < n; i++) mag = (mag << 8) | (i == 0 ? c[i] & 0x7Fu : c[i]);
  bool negative = n != 0 && (c[0] & 0x80);
  *value = negative ? static_cast<int32_t>(0u - mag) : static_cast<int32_t>(mag);
  return 0;
}

int32_t nplignl_get_null(nplctx *ctx, nplattr *attr) {
  uint32_t n = 0;
  int32_t rc = nplpgne_get_next_elt(ctx, attr, 0, NPLU_NULL, NPLU_NULL, nullptr, &n);
  if (rc != 0) return rc;
  if (n != 0) return nplpper_push_error(ctx, NPLE_NULLLEN, 1, n, 0);
  return 0;
}

int32_t npligof_get_octetstr_offset(nplctx *ctx, nplattr *attr, uint32_t extra, uint32_t offset,
                                    uint32_t *size, uint8_t **buffer, uint32_t *n) {
  return get_string(ctx, attr, NPLU_OCTET, extra, offset, size, buffer, n);
}

int32_t npligsf_get_ia5str_offset(nplctx *ctx, nplattr *attr, uint32_t extra, uint32_t offset,
                                  uint32_t *size, uint8_t **buffer, uint32_t *n) {
  return get_string(ctx, attr, NPLU_IA5, extra, offset, size, buffer, n);
}

}  // extern "C"
