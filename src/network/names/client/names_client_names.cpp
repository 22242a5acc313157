// Names and the default domain in the names client interface: qualifying
// a name, appending a domain, reading, setting and checking the default
// domain.
#include <stdlib.h>
#include <string.h>

#include "network/names/client/names_client.h"
#include "network/names/common/names_errors.h"

namespace {

// The current default domain's text and length.
const nngxdn *current_domain(nncpctx *ctx) { return ctx->srvblk_nncpctx->curdom_nncpsrvblk; }

uint32_t domain_len(const nngxdn *d) { return d != nullptr ? d->len_nngxdn : 0; }
const char *domain_text(const nngxdn *d) { return d != nullptr ? d->text_nngxdn : ""; }

// Replaces the current default domain by a copy of the text, inside a
// frame: 0, or NNC 400. The copy is made before the old record is freed,
// so setting the domain from itself never reads freed memory.
int32_t store_domain(nlstdgd *gbl, nncpctx *ctx, const char *text, const size_t len) {
  nncpsrvblk *st = ctx->srvblk_nncpctx;
  nlercx *cx = gbl->nlsgdnsc;
  nlerfc fr;
  if (slgset(&fr.nlerfcofr) != 0) return nncpper_push_err(gbl, NNCE_NOMEM);
  fr.nlerfcprv = cx->nlercxtfr;
  cx->nlercxtfr = &fr;
  nngxdn *fresh = nullptr;
  nngxidn_init_dname(ctx, text, len, &fresh);
  cx->nlercxtfr = fr.nlerfcprv;
  if (fresh == nullptr) return nncpper_push_err(gbl, NNCE_NOMEM);
  nngxdn *old = st->curdom_nncpsrvblk;
  st->curdom_nncpsrvblk = fresh;
  free(old);
  return 0;
}

}  // namespace

extern "C" {

int32_t nnciqd1(nlstdgd *gbl, char *buf, size_t size, size_t *len, const char *domain,
                size_t domlen) {
  nncpctx *ctx = nullptr;
  int32_t rc = nncpcin_maybe_init(gbl, &ctx, 0);
  if (rc != 0) return rc;
  size_t n = *len;
  size_t need = n + domlen + 2;
  if (buf == nullptr || size < need) {
    nlerrec(gbl->nlsgdnsc, NNC_FACILITY, NNCE_SMALLBUF, 2, NLER_PNUM, static_cast<unsigned>(size),
            NLER_PNUM, static_cast<unsigned>(need));
    return NNCE_SMALLBUF;
  }
  if (domlen != 0 && n != 0) buf[n++] = '.';
  if (domlen != 0) memcpy(buf + n, domain, domlen);
  n += domlen;
  buf[n] = '\0';
  *len = n;
  return 0;
}

int32_t nnciqdn(nlstdgd *gbl, char *buf, size_t size, size_t *len) {
  nncpctx *ctx = nullptr;
  int32_t rc = nncpcin_maybe_init(gbl, &ctx, 0);
  if (rc != 0) return rc;
  size_t n = *len;
  if (n == 0 && buf != nullptr) n = strnlen(buf, size);
  *len = n;
  const nngxdn *dom = current_domain(ctx);
  if (n != 0) {
    if (buf[n - 1] == '.' && (n < 2 || buf[n - 2] != '\\')) {
      // Absolute: the final dot only says so.
      buf[--n] = '\0';
      *len = n;
      return 0;
    }
    const char *dot = static_cast<const char *>(memchr(buf, '.', n));
    if (dot != nullptr && dot != buf && dot[-1] != '\\') return 0;  // already qualified
  }
  return nnciqd1(gbl, buf, size, len, domain_text(dom), domain_len(dom));
}

int32_t nncigdd(nlstdgd *gbl, char *buf, size_t size, size_t *len) {
  nncpctx *ctx = nullptr;
  int32_t rc = nncpcin_maybe_init(gbl, &ctx, 0);
  if (rc != 0) return rc;
  const nngxdn *dom = current_domain(ctx);
  rc = nncpcbf_copy_buffer(gbl, buf, size, domain_text(dom), domain_len(dom));
  if (rc == 0 && len != nullptr) *len = domain_len(dom);
  return rc;
}

int32_t nncisdd(nlstdgd *gbl, const char *domain, size_t len) {
  nncpctx *ctx = nullptr;
  int32_t rc = nncpcin_maybe_init(gbl, &ctx, 0);
  if (rc != 0) return rc;
  nncpsrvblk *st = ctx->srvblk_nncpctx;
  const char *text = domain;
  if (text == nullptr) {
    text = domain_text(st->cfgdom_nncpsrvblk);
    len = domain_len(st->cfgdom_nncpsrvblk);
  } else if (len == 0) {
    len = strlen(text);
  }
  if (!nngxvdt_validate_dtext(ctx, text, len)) {
    nlerrec(gbl->nlsgdnsc, NNC_FACILITY, NNCE_BADDOMAIN, 1, NLER_PTEXT, static_cast<unsigned>(len),
            text);
    return NNCE_BADDOMAIN;
  }
  return store_domain(gbl, ctx, text, len);
}

int32_t nncivdn(nlstdgd *gbl, const char *text, size_t len) {
  nncpctx *ctx = nullptr;
  int32_t rc = nncpcin_maybe_init(gbl, &ctx, 0);
  if (rc != 0) return rc;
  if (len == 0 && text != nullptr) len = strlen(text);
  if (nngxvdt_validate_dtext(ctx, text, len)) return 0;
  nlerrec(gbl->nlsgdnsc, NNC_FACILITY, NNCE_BADNAME, 1, NLER_PTEXT, static_cast<unsigned>(len), text);
  return NNCE_BADNAME;
}

}  // extern "C"
