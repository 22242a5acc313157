// Domain names: the check of a name's text, the name record with its
// making and qualification, the ancestor test, and the checks of address
// and name-value texts.
//
// A dot ends a label unless it is escaped: a backslash before it that is
// not itself preceded by a backslash.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/nvtree/nvtree.h"
#include "network/names/common/names_errors.h"
#include "network/names/data/names_data.h"

namespace {

bool escaped_at(const char *t, size_t i) {
  return i >= 1 && t[i - 1] == '\\' && (i < 2 || t[i - 2] != '\\');
}

bool label_char(unsigned char c) {
  return isalnum(c) || c == '_' || c == '-' || c == '$' || c == '\\' || c == '.';
}

// Parses text as a name-value tree; the tree or null.
nlnvb *parse_tree(const char *text, size_t n) {
  if (text == nullptr || n == 0 || n > UINT32_MAX) return nullptr;
  nlnvb *tree = nullptr;
  nlnvse se{};
  if (nlnvcrb(text, static_cast<uint32_t>(n), &tree, &se) != 0) return nullptr;
  return tree;
}

size_t text_len(const char *text, size_t n) {
  if (n != 0 || text == nullptr) return n;
  return strlen(text);
}

// Stores n bytes of text (null: none) as the name, growing the record.
int32_t store_name(nncpctx *ctx, const char *text, size_t n, nngxdn **name) {
  nngxdn *d = *name;
  if (d == nullptr || d->len_nngxdn < n) {
    void *p = slalloc(NNGXDN_HEAD + n + 1);
    if (p == nullptr) {
      nngerasi(ctx != nullptr ? ctx->gbl_nncpctx : nullptr, NNCI_NOMEM_NAME);
      return 0;
    }
    memset(p, 0, NNGXDN_HEAD + n + 1);
    free(d);
    d = static_cast<nngxdn *>(p);
    *name = d;
  }
  d->len_nngxdn = static_cast<uint32_t>(n);
  char *out = d->text_nngxdn;
  if (text != nullptr && n != 0) memcpy(out, text, n);
  out[n] = '\0';
  return 1;
}

// A qualified name: at most 254 characters (255 bytes with its NUL),
// however it was reached, checked and stored; 0 when it is too long or
// invalid.
int32_t store_qualified(nncpctx *ctx, const char *text, size_t n, nngxdn **name) {
  if (n > NNGXDN_MAXQUAL - 1) return 0;
  if (!nngxvdt_validate_dtext(ctx, text, n)) return 0;
  return store_name(ctx, text, n, name);
}

}  // namespace

extern "C" {

int32_t nngxvdt_validate_dtext(nncpctx *, const char *text, size_t n) {
  if (n == 0 || text == nullptr) return 1;  // the root
  if (text[0] == '.') return 0;
  if (text[n - 1] == '.' && !escaped_at(text, n - 1)) return 0;
  bool first = true;
  size_t start = 0;
  for (size_t i = 0; i <= n; i++) {
    if (i < n && (text[i] != '.' || escaped_at(text, i))) continue;
    size_t len = i - start;
    if (len == 0) return 0;
    bool star = first && len == 1 && text[start] == '*';
    if (!star)
      for (size_t k = start; k < i; k++)
        if (!label_char(static_cast<unsigned char>(text[k]))) return 0;
    first = false;
    start = i + 1;
  }
  return 1;
}

int32_t nngxvdn_validate_dname(nncpctx *ctx, const nngxdn *name) {
  if (name == nullptr) return 1;
  return nngxvdt_validate_dtext(ctx, name->text_nngxdn, name->len_nngxdn);
}

int32_t nngxvad_validate_addr(nncpctx *, const char *text, size_t n) {
  n = text_len(text, n);
  if (n == 0 || text[0] != '(') return 0;
  nlnvb *tree = parse_tree(text, n);
  if (tree == nullptr) return 0;
  // The terminator stored with each name makes the match exact.
  bool ok = nlnvlkn(tree, "ADDRESS", 8) == 0;
  nlnvdeb(tree);
  return ok ? 1 : 0;
}

int32_t nngxvnv_validate_nvstr(nncpctx *, const char *text, size_t n) {
  n = text_len(text, n);
  nlnvb *tree = parse_tree(text, n);
  if (tree == nullptr) return 0;
  nlnvdeb(tree);
  return 1;
}

int32_t nngxidn_init_dname(nncpctx *ctx, const char *text, size_t n, nngxdn **name) {
  if (text != nullptr) {
    n = text_len(text, n);
    if (!nngxvdt_validate_dtext(ctx, text, n)) return 0;
  }
  return store_name(ctx, text, n, name);
}

int32_t nngxqdn_qualify_dname(nncpctx *ctx, const char *text, size_t n, const nngxdn *domain,
                              nngxdn **name) {
  n = text_len(text, n);
  if (n != 0 && text[n - 1] == '.') {
    if (n == 1) return store_name(ctx, nullptr, 0, name);  // "." is the root
    if (text[n - 2] != '\\') return store_qualified(ctx, text, n - 1, name);
  }
  size_t dlen = domain != nullptr ? domain->len_nngxdn : 0;
  if (dlen == 0) return store_qualified(ctx, text, n, name);
  if (n == 0) return store_qualified(ctx, domain->text_nngxdn, dlen, name);
  if (n + dlen + 2 > NNGXDN_MAXQUAL) return 0;
  char full[NNGXDN_MAXQUAL + 1];
  memcpy(full, text, n);
  full[n] = '.';
  memcpy(full + n + 1, domain->text_nngxdn, dlen);
  return store_qualified(ctx, full, n + 1 + dlen, name);
}

int32_t nngxnmb_dname_belowp(nncpctx *, const nngxdn *name, const nngxdn *ancestor) {
  if (ancestor == nullptr || ancestor->len_nngxdn == 0) return 1;
  if (name == nullptr) return 0;
  uint32_t nl = name->len_nngxdn, al = ancestor->len_nngxdn;
  if (nl < al) return 0;
  const char *tail = name->text_nngxdn + (nl - al);
  if (strncasecmp(tail, ancestor->text_nngxdn, al) != 0) return 0;
  return nl == al || tail[-1] == '.' ? 1 : 0;
}

const char *nngxodn_dname_text(const nngxdn *name) {
  if (name == nullptr || name->len_nngxdn == 0) return "[root]";
  return name->text_nngxdn;
}

}  // extern "C"
