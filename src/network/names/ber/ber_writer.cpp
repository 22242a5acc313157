// The BER writer: each outermost element is built as a tree of output
// elements so that a constructed element's length is known when it is
// closed; the whole tree then goes out through the write callback. The
// tree's memory (child lists, content allocations) is kept and reused by
// the next message.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/names/ber/ber.h"

namespace {

// Frees what an element holds (its content and its children), not the
// element itself.
void free_oelt(nplctx *ctx, nploelt *e) {
  nplpfol_free_olist(ctx, e);
  free(e->data_nploelt);
  e->data_nploelt = nullptr;
  e->allocsz_nploelt = 0;
}

// Identifier and length octets of a complete element.
void nplpehd_encode_header(nploelt *e) {
  uint8_t *h = e->hdr_nploelt;
  uint32_t n = 0;
  uint32_t tag = e->tag_nploelt;
  uint8_t first = static_cast<uint8_t>(e->class_nploelt | e->cons_nploelt);
  if (tag <= 30) {
    h[n++] = static_cast<uint8_t>(first | tag);
  } else {
    h[n++] = static_cast<uint8_t>(first | 0x1F);
    if (tag <= 126) {
      h[n++] = static_cast<uint8_t>(tag);
    } else {
      h[n++] = static_cast<uint8_t>((tag >> 7) | 0x80);
      h[n++] = static_cast<uint8_t>(tag & 0x7F);
    }
  }
  uint32_t len = e->conlen_nploelt;
  if (len <= 127) {
    h[n++] = static_cast<uint8_t>(len);
  } else {
    uint32_t octets = len > 0xFFFFFF ? 4 : len > 0xFFFF ? 3 : len > 0xFF ? 2 : 1;
    h[n++] = static_cast<uint8_t>(0x80 | octets);
    for (uint32_t i = octets; i > 0; i--) h[n++] = static_cast<uint8_t>(len >> (8 * (i - 1)));
  }
  e->hdrlen_nploelt = n;
}

// Takes the next output element: a child of the current constructed
// element, or the root. A reused slot keeps its allocations.
nploelt *nplpaoe_alloc_oelt(nplctx *ctx) {
  nploelt *parent = ctx->wdepth_nplctx > 0 ? ctx->wcons_nplctx : nullptr;
  nploelt *e;
  if (parent == nullptr) {
    e = &ctx->root_nplctx;
  } else {
    auto &kids = parent->kids_nploelt;
    if (kids.count == kids.capacity) {
      uint32_t cap = kids.capacity + 5;
      auto *grown = static_cast<nploelt *>(slalloc(cap * sizeof(nploelt)));
      if (grown == nullptr) {
        nplpnomem(ctx, NPLI_NOMEM_OLIST);
        return nullptr;
      }
      memset(grown, 0, cap * sizeof(nploelt));
      if (kids.capacity != 0) memcpy(grown, kids.elts, kids.capacity * sizeof(nploelt));
      free(kids.elts);
      kids.elts = grown;
      kids.capacity = cap;
      // The moved children's own children point back at them.
      for (uint32_t i = 0; i < kids.count; i++)
        for (uint32_t j = 0; j < grown[i].kids_nploelt.count; j++)
          grown[i].kids_nploelt.elts[j].parent_nploelt = &grown[i];
    }
    e = &kids.elts[kids.count++];
  }
  e->parent_nploelt = parent;
  e->kids_nploelt.count = 0;
  e->datlen_nploelt = 0;
  e->conlen_nploelt = 0;
  e->hdrlen_nploelt = 0;
  return e;
}

int32_t write_tree(nplctx *ctx, const nploelt *e) {
  int32_t rc = ctx->write_nplctx(ctx->usr_nplctx, e->hdr_nploelt, e->hdrlen_nploelt);
  if (rc != 0) return rc;
  switch (e->kind_nploelt) {
    case NPLO_LONG:
      return ctx->write_nplctx(ctx->usr_nplctx, e->data_nploelt, e->datlen_nploelt);
    case NPLO_SHORT:
      return e->datlen_nploelt == 0 ? 0
                                    : ctx->write_nplctx(ctx->usr_nplctx, e->inl_nploelt, e->datlen_nploelt);
    case NPLO_CONS:
      for (uint32_t i = 0; i < e->kids_nploelt.count; i++)
        if ((rc = write_tree(ctx, &e->kids_nploelt.elts[i])) != 0) return rc;
      return 0;
    default:
      nplpnomem(ctx, NPLI_BADKIND_SEND);
      return NPLI_BADKIND_SEND;
  }
}

void copy_lengths(nplattr *attr, const nploelt *e) {
  if (attr->mask_nplattr & NPLA_HDRLEN) attr->hdrlen_nplattr = e->hdrlen_nploelt;
  if (attr->mask_nplattr & NPLA_CONLEN) attr->conlen_nplattr = e->conlen_nploelt;
}

// A complete element: encoded, counted into its parent, or written out
// when it is the outermost one.
int32_t nplpmso_maybe_send_oelt(nplctx *ctx, nploelt *e, nplattr *attr) {
  nplpehd_encode_header(e);
  int32_t rc = 0;
  if (e->parent_nploelt != nullptr) {
    e->parent_nploelt->conlen_nploelt += e->hdrlen_nploelt + e->conlen_nploelt;
  } else if ((rc = write_tree(ctx, e)) != 0) {
    return nplpfail(ctx, rc);
  }
  copy_lengths(attr, e);
  return 0;
}

// Writes one primitive element with the given content.
int32_t put_primitive(nplctx *ctx, nplattr *attr, uint32_t utag, uint32_t strict,
                      const uint8_t *bytes, size_t n) {
  int32_t rc = nplpcin_check_initted(ctx);
  if (rc != 0) return rc;
  nplattr own;
  attr = nplpsda_set_def_attr(attr, &own, 0, utag);
  if ((rc = nplpvat_verify_attr(ctx, attr, strict)) != 0) return rc;
  if (n > UINT32_MAX - 20) return nplpper_push_error(ctx, NPLE_TOOBIG, 0, 0, 0);
  nploelt *e = nplpaoe_alloc_oelt(ctx);
  if (e == nullptr) return NPLI_NOMEM_OLIST;
  e->mask_nploelt = 0x1F;
  e->class_nploelt = attr->class_nplattr;
  e->cons_nploelt = 0;
  e->tag_nploelt = attr->tag_nplattr;
  uint32_t len = static_cast<uint32_t>(n);
  if (len > 4) {
    if (e->data_nploelt == nullptr || e->allocsz_nploelt < len) {
      uint32_t size = len + 20;
      auto *p = static_cast<uint8_t *>(slalloc(size));
      if (p == nullptr) {
        nplpnomem(ctx, NPLI_NOMEM_OELT);
        return NPLI_NOMEM_OELT;
      }
      free(e->data_nploelt);
      e->data_nploelt = p;
      e->allocsz_nploelt = size;
    }
    e->kind_nploelt = NPLO_LONG;
    memcpy(e->data_nploelt, bytes, len);
  } else {
    e->kind_nploelt = NPLO_SHORT;
    if (len != 0) memcpy(e->inl_nploelt, bytes, len);
  }
  e->datlen_nploelt = len;
  e->conlen_nploelt = len;
  ctx->welt_nplctx = e;
  return nplpmso_maybe_send_oelt(ctx, e, attr);
}

// Fewest octets (1 to 4) of a magnitude whose first octet has its top bit
// clear.
uint32_t magnitude_octets(uint32_t v) {
  if (v <= 0x7F) return 1;
  if (v <= 0x7FFF) return 2;
  if (v <= 0x7FFFFF) return 3;
  return 4;
}

void put_be(uint8_t *out, uint32_t v, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) out[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

}  // namespace

extern "C" {

void nplpfol_free_olist(nplctx *ctx, nploelt *e) {
  auto &kids = e->kids_nploelt;
  for (uint32_t i = 0; i < kids.capacity; i++) free_oelt(ctx, &kids.elts[i]);
  free(kids.elts);
  kids.elts = nullptr;
  kids.count = kids.capacity = 0;
}

int32_t nplipuc_put_push_construct(nplctx *ctx, nplattr *attr) {
  int32_t rc = nplpcin_check_initted(ctx);
  if (rc != 0) return rc;
  nplattr own;
  attr = nplpsda_set_def_attr(attr, &own, NPL_CONSTRUCTED, NPLU_SEQUENCE);
  if ((rc = nplpvat_verify_attr(ctx, attr, 0)) != 0) return rc;
  if (ctx->wdepth_nplctx >= NPL_MAXDEPTH) return nplpper_push_error(ctx, NPLE_TOODEEP, 1, NPL_MAXDEPTH, 0);
  nploelt *e = nplpaoe_alloc_oelt(ctx);
  if (e == nullptr) return NPLI_NOMEM_OLIST;
  e->kind_nploelt = NPLO_CONS;
  e->mask_nploelt = 0x1F;
  e->class_nploelt = attr->class_nplattr;
  e->cons_nploelt = NPL_CONSTRUCTED;
  e->tag_nploelt = attr->tag_nplattr;
  ctx->wdepth_nplctx++;
  ctx->wcons_nplctx = e;
  ctx->welt_nplctx = e;
  return 0;
}

int32_t nplippc_put_pop_construct(nplctx *ctx, nplattr *attr) {
  int32_t rc = nplpcin_check_initted(ctx);
  if (rc != 0) return rc;
  if (ctx->wdepth_nplctx == 0) return nplpper_push_error(ctx, NPLE_NOTOPEN, 0, 0, 0);
  nplattr own;
  attr = nplpsda_set_def_attr(attr, &own, NPL_CONSTRUCTED, NPLU_SEQUENCE);
  nploelt *e = ctx->wcons_nplctx;
  ctx->wdepth_nplctx--;
  ctx->wcons_nplctx = e->parent_nploelt;
  ctx->welt_nplctx = e;
  return nplpmso_maybe_send_oelt(ctx, e, attr);
}

int32_t nplipun_put_unum(nplctx *ctx, nplattr *attr, uint32_t value) {
  uint8_t out[5];
  uint32_t n;
  if (value & 0x80000000u) {
    out[0] = 0;
    put_be(out + 1, value, 4);
    n = 5;
  } else {
    n = magnitude_octets(value);
    put_be(out, value, n);
  }
  return put_primitive(ctx, attr, NPLU_INTEGER, NPLU_INTEGER, out, n);
}

int32_t nplipnm_put_num(nplctx *ctx, nplattr *attr, int32_t value) {
  // Sign and magnitude; the magnitude of the lowest value does not fit in
  // 31 bits and keeps its low bits, as any four octets would.
  uint32_t mag = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  uint8_t out[4];
  uint32_t n = magnitude_octets(mag);
  put_be(out, mag, n);
  if (value < 0) out[0] |= 0x80;
  return put_primitive(ctx, attr, NPLU_INTEGER, NPLU_INTEGER, out, n);
}

int32_t nplipnl_put_null(nplctx *ctx, nplattr *attr) {
  return put_primitive(ctx, attr, NPLU_NULL, NPLU_NULL, nullptr, 0);
}

int32_t nplipos_put_octetstr(nplctx *ctx, nplattr *attr, const uint8_t *bytes, size_t n) {
  return put_primitive(ctx, attr, NPLU_OCTET, 0, bytes, n);
}

int32_t nplips5_put_ia5str(nplctx *ctx, nplattr *attr, const char *text, size_t n) {
  return put_primitive(ctx, attr, NPLU_IA5, 0, reinterpret_cast<const uint8_t *>(text), n);
}

int32_t nplifls_flushpc(nplctx *ctx) {
  int32_t rc = nplpcin_check_initted(ctx);
  if (rc != 0) return rc;
  if ((rc = ctx->flush_nplctx(ctx->usr_nplctx)) != 0) return nplpfail(ctx, rc);
  return 0;
}

}  // extern "C"
