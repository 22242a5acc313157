// Data buffer constructors and copying. Every constructor checks its input
// before it touches the caller's buffer, so invalid input leaves that
// buffer as it was; the buffer is then made or grown and filled. An
// allocation failure raises through the allocation-failure report, so
// nothing here holds an object with a destructor.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "core/utils/small_utils.h"
#include "network/names/common/names_errors.h"
#include "network/names/data/names_data.h"

namespace {

nlstdgd *gbl_of(nncpctx *ctx) { return ctx != nullptr ? ctx->gbl_nncpctx : nullptr; }

size_t text_len(const char *text, size_t n) {
  if (n != 0 || text == nullptr) return n;
  return strlen(text);
}

// Fills a text-shaped content (length, bytes, NUL) of a buffer made for it.
nncidbuf *make_text(nncpctx *ctx, nncistx syntax, const char *text, size_t n, nncidbuf **buf) {
  nncidbuf *b = nngxndb_new_datbuf(ctx, syntax, NNCITXT_HEAD + n + 1, buf);
  if (b == nullptr) return nullptr;
  nncitxt *t = &b->un_nncidbuf.tb_nncidbuf;
  t->size_nncitxt = static_cast<uint32_t>(n);
  char *data = t->data_nncitxt;
  if (n != 0) memcpy(data, text, n);
  data[n] = '\0';
  return b;
}

// The ADDR content: text, NUL, response time and cost 0.
nncidbuf *make_addr(nncpctx *ctx, const char *text, size_t n, nncidbuf **buf) {
  nncidbuf *b = nngxndb_new_datbuf(ctx, NNCI_STX_ADDR, NNCIADR_HEAD + n + 1, buf);
  if (b == nullptr) return nullptr;
  nnciadr *a = &b->un_nncidbuf.ad_nncidbuf;
  a->size_nnciadr = static_cast<uint32_t>(n);
  a->rsptime_nnciadr = 0;
  a->cost_nnciadr = 0;
  char *data = a->buf_nnciadr;
  if (n != 0) memcpy(data, text, n);
  data[n] = '\0';
  return b;
}

}  // namespace

extern "C" {

nncidbuf *nngxndb_new_datbuf(nncpctx *ctx, nncistx syntax, size_t size, nncidbuf **buf) {
  size_t total = size + NNCIDBUF_HEAD;
  nncidbuf *old = *buf;
  if (old == nullptr || old->unused_nncidbuf < total) {
    void *p = total <= UINT32_MAX ? slalloc(total) : nullptr;
    if (p == nullptr) {
      nngerasi(gbl_of(ctx), NNCI_NOMEM_DATBUF);
      return nullptr;
    }
    memset(p, 0, total);
    // A grown buffer keeps what it held, as a reallocation would.
    if (old != nullptr) {
      memcpy(p, old, old->unused_nncidbuf);
      free(old);
    }
    *buf = static_cast<nncidbuf *>(p);
    (*buf)->unused_nncidbuf = static_cast<uint32_t>(total);
  }
  (*buf)->stx_nncidbuf = syntax;
  return *buf;
}

int32_t nngxian_init_any(nncpctx *ctx, nncidbuf **buf) {
  nncidbuf *b = nngxndb_new_datbuf(ctx, NNCI_STX_NULL, NNCIUB_HEAD, buf);
  if (b == nullptr) return 0;
  b->un_nncidbuf.ub_nncidbuf.size_nnciub = 0;
  return 1;
}

int32_t nngxiad_init_addr(nncpctx *ctx, const char *text, size_t n, nncidbuf **buf) {
  n = text_len(text, n);
  if (!nngxvad_validate_addr(ctx, text, n)) return 0;
  return make_addr(ctx, text, n, buf) != nullptr ? 1 : 0;
}

int32_t nngxcad_create_addr(nncpctx *ctx, const char *text, size_t n, nncidbuf **buf) {
  n = text_len(text, n);
  return make_addr(ctx, text, n, buf) != nullptr ? 1 : 0;
}

int32_t nngximt_init_meta(nncpctx *ctx, uint32_t code, uint16_t flags, nncidbuf **buf) {
  if (code < 1 || code > NNCI_STX_MAX) return 0;
  nncidbuf *b = nngxndb_new_datbuf(ctx, NNCI_STX_META, sizeof(nncimeta), buf);
  if (b == nullptr) return 0;
  b->un_nncidbuf.mt_nncidbuf.stx_nncimeta = static_cast<uint8_t>(code);
  b->un_nncidbuf.mt_nncidbuf.flags_nncimeta = flags;
  return 1;
}

int32_t nngxiub_init_ub(nncpctx *ctx, const void *bytes, size_t n, nncidbuf **buf) {
  nncidbuf *b = nngxndb_new_datbuf(ctx, NNCI_STX_OCTET, NNCIUB_HEAD + n, buf);
  if (b == nullptr) return 0;
  b->un_nncidbuf.ub_nncidbuf.size_nnciub = static_cast<uint32_t>(n);
  uint8_t *data = b->un_nncidbuf.ub_nncidbuf.data_nnciub;
  if (n != 0) memcpy(data, bytes, n);
  return 1;
}

int32_t nngxihx_init_hex(nncpctx *ctx, const char *text, size_t n, nncidbuf **buf) {
  n = text_len(text, n);
  if (text == nullptr || n < 2 || n % 2 != 0 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
    return 0;
  // Every digit is checked before the buffer is touched, so a bad digit
  // neither loses the caller's buffer nor leaves a half-written one.
  for (size_t i = 2; i < n; i++)
    if (lmxhexdigit(static_cast<unsigned char>(text[i])) < 0) return 0;
  size_t count = (n - 2) / 2;
  nncidbuf *b = nngxndb_new_datbuf(ctx, NNCI_STX_OCTET, NNCIUB_HEAD + count, buf);
  if (b == nullptr) return 0;
  b->un_nncidbuf.ub_nncidbuf.size_nnciub = static_cast<uint32_t>(count);
  uint8_t *data = b->un_nncidbuf.ub_nncidbuf.data_nnciub;
  for (size_t i = 0; i < count; i++)
    data[i] = static_cast<uint8_t>(lmxhexdigit(static_cast<unsigned char>(text[2 + 2 * i])) << 4 |
                                   lmxhexdigit(static_cast<unsigned char>(text[3 + 2 * i])));
  return 1;
}

int32_t nngxitx_init_text(nncpctx *ctx, nncistx syntax, const char *text, size_t n,
                          nncidbuf **buf) {
  if (syntax != NNCI_STX_TEXT && syntax != NNCI_STX_NVSTR && syntax != NNCI_STX_CTEXT) return 0;
  n = text_len(text, n);
  if (syntax == NNCI_STX_NVSTR && !nngxvnv_validate_nvstr(ctx, text, n)) return 0;
  return make_text(ctx, syntax, text, n, buf) != nullptr ? 1 : 0;
}

int32_t nngxidb_init_dname_datbuf(nncpctx *ctx, const char *text, size_t n, nncidbuf **buf) {
  n = text_len(text, n);
  if (!nngxvdt_validate_dtext(ctx, text, n)) return 0;
  return make_text(ctx, NNCI_STX_DOMAIN, text, n, buf) != nullptr ? 1 : 0;
}

int32_t nngxcpdb_copy_datbuf(nncpctx *ctx, nncidbuf **to, const nncidbuf *from) {
  if (from == nullptr) return 0;
  size_t total = from->unused_nncidbuf;
  nncidbuf *b = nngxndb_new_datbuf(ctx, from->stx_nncidbuf, total - NNCIDBUF_HEAD, to);
  if (b == nullptr) return 0;
  uint32_t keep = b->unused_nncidbuf;
  memcpy(b, from, total);
  // A reused larger buffer keeps its own allocation size.
  b->unused_nncidbuf = keep;
  return 1;
}

}  // extern "C"
