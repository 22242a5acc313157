// The database storage method's attribute row: attributes added one block
// each, and read back through the security server's roles cursor, rows
// grouped into elements by id. The counts the database gives size the
// arrays; a row that would go past them ends the fetch, so nothing the
// database sends is written outside what was allocated.
#include <string.h>

#include "network/toolkit/data/attributes.h"
#include "network/toolkit/database/database_method.h"
#include "network/toolkit/database/server_connection.h"

namespace {

constexpr uint32_t kNzioaText = 128;

nzdoconn *nzioa_conn(nzdpmctx *mctx) { return static_cast<nzdoconn *>(mctx->mctx_nzdpmctx); }

// An owned, terminated copy of the first len bytes of text.
nzerror nzioa_copy(nzctx *ctx, const char *text, uint32_t len, void **out) {
  nzerror st = NZERROR_OK;
  auto *copy = static_cast<char *>(nzumalloc(ctx, size_t{len} + 1, &st));
  if (copy == nullptr) return st;
  if (len != 0) memcpy(copy, text, len);
  copy[len] = '\0';
  *out = copy;
  return NZERROR_OK;
}

// The last field of the kind in the key, as a text (empty when none).
void nzioa_field(const nzikcd *key, uint32_t kind, const char **text, uint32_t *len) {
  *text = "";
  *len = 0;
  for (uint32_t i = 0; i < key->count_nzikcd; ++i) {
    if (key->fields_nzikcd[i].kind_nzikfld != kind) continue;
    *text = reinterpret_cast<const char *>(key->fields_nzikcd[i].bytes_nzikfld);
    *len = key->fields_nzikcd[i].len_nzikfld;
  }
}

int32_t nzioa_run(nzctx *ctx, nzdpmctx *mctx, const char *block) {
  int32_t rc = 0;
  return nzdovxdtk(ctx, nzioa_conn(mctx), &rc, block, NZDO_BIND_END);
}

// A fetched row: its id, the element name and the two sub-element texts.
struct nzioa_row {
  int32_t id;
  char name[kNzioaText];
  char first[kNzioaText];
  char second[kNzioaText];
  uint16_t namelen, firstlen, secondlen;
  int32_t end;
};

// Files one row into the elements: false when it would go past them.
bool nzioa_file(nzctx *ctx, const nzioa_row &r, nzattent *elements, int32_t count,
                int32_t *current, int32_t *sub, nzerror *st) {
  if (*current < 0 || elements[*current].kind_nzattent != static_cast<uint32_t>(r.id)) {
    if (++*current >= count) return false;
    *sub = 0;
    nzattent &e = elements[*current];
    e.kind_nzattent = static_cast<uint32_t>(r.id);
    // The name lives in the element's owned block.
    const uint32_t len = r.namelen < kNzioaText ? r.namelen : kNzioaText;
    *st = nzioa_copy(ctx, r.name, len, &e.desc_nzattent.block_nzattdesc);
    if (*st != NZERROR_OK) return false;
    e.desc_nzattent.name_nzattdesc = {static_cast<char *>(e.desc_nzattent.block_nzattdesc), len};
  } else if (++*sub >= static_cast<int32_t>(elements[*current].desc_nzattent.nsubs_nzattdesc)) {
    return false;
  }
  nzattdesc &d = elements[*current].desc_nzattent;
  if (d.subs_nzattdesc == nullptr) return true;
  nzattsub &s = d.subs_nzattdesc[*sub];
  const uint32_t flen = r.firstlen < kNzioaText ? r.firstlen : kNzioaText;
  const uint32_t slen = r.secondlen < kNzioaText ? r.secondlen : kNzioaText;
  *st = nzioa_copy(ctx, r.first, flen, &s.first_nzattsub);
  if (*st == NZERROR_OK) *st = nzioa_copy(ctx, r.second, slen, &s.second_nzattsub);
  s.firstlen_nzattsub = flen;
  s.secondlen_nzattsub = slen;
  return *st == NZERROR_OK;
}

// Steps 2 to 6 of a retrieval: the counts, the elements, the fetch.
nzerror nzioa_fetch(nzctx *ctx, nzdpmctx *mctx, const char *subject, uint32_t subjectlen,
                    const char *subname, uint32_t subnamelen, nzattrec *rec) {
  int32_t count = 0, subs = 0, rc = 0;
  nzdoconn *conn = nzioa_conn(mctx);
  (void)nzdovxdtk(ctx, conn, &rc,
                  "begin        vkf.get_attribute_count(:one, :two, :three, :four);      end;",
                  NZDO_BIND_TEXT_IN, subject, subjectlen, NZDO_BIND_TEXT_IN, subname, subnamelen,
                  NZDO_BIND_INTEGER, &count, NZDO_BIND_INTEGER, &subs, NZDO_BIND_END);
  if (count <= 0) {
    rec->nentries_nzattrec = 0;
    return NZERROR_OK;
  }
  nzerror st = NZERROR_OK;
  const size_t bytes = sizeof(nzattent) * static_cast<size_t>(count);
  auto *elements = static_cast<nzattent *>(nzumalloc(ctx, bytes, &st));
  if (elements == nullptr) return st;
  memset(elements, 0, bytes);
  rec->entries_nzattrec = elements;
  rec->nentries_nzattrec = static_cast<uint32_t>(count);
  for (int32_t i = 0; i < count && subs > 0; ++i) {
    const size_t sbytes = sizeof(nzattsub) * static_cast<size_t>(subs);
    auto *s = static_cast<nzattsub *>(nzumalloc(ctx, sbytes, &st));
    if (s == nullptr) return st;
    memset(s, 0, sbytes);
    elements[i].desc_nzattent.subs_nzattdesc = s;
    elements[i].desc_nzattent.nsubs_nzattdesc = static_cast<uint32_t>(subs);
  }
  if (nzdovxdtk(ctx, conn, &rc, "begin         vkf.set_tumbix_roles_cursor(:one, :two);      end;",
                NZDO_BIND_TEXT_IN, subject, subjectlen, NZDO_BIND_TEXT_IN, subname, subnamelen,
                NZDO_BIND_END) != NZDO_OK)
    return NZERROR_JQV_VXDTK_FAILED;
  const int64_t rows = int64_t{count} * (subs > 0 ? subs : 1);
  int32_t current = -1, sub = 0;
  for (int64_t n = 0; n < rows; ++n) {
    nzioa_row r{};
    if (nzdovxdtk(ctx, conn, &rc,
                  "begin         vkf.fetch_tumbix_roles_cursor(:one, :two, :three, :four, :five);"
                  "      end;",
                  NZDO_BIND_INTEGER, &r.id, NZDO_BIND_TEXT_OUT, r.name, kNzioaText, &r.namelen,
                  NZDO_BIND_TEXT_OUT, r.first, kNzioaText, &r.firstlen, NZDO_BIND_TEXT_OUT,
                  r.second, kNzioaText, &r.secondlen, NZDO_BIND_INTEGER, &r.end,
                  NZDO_BIND_END) != NZDO_OK)
      return NZERROR_JQV_VXDTK_FAILED;
    // An end flag leaves the cursor to the finishing block.
    if (r.end != 0) return NZERROR_OK;
    if (!nzioa_file(ctx, r, elements, count, &current, &sub, &st)) {
      if (st != NZERROR_OK) return st;
      break;
    }
  }
  return nzioa_run(ctx, mctx, "begin vkf.end_tumbix_roles_cursor; end;") == NZDO_OK
             ? NZERROR_OK
             : NZERROR_JQV_VXDTK_FAILED;
}

}  // namespace

extern "C" {

nzerror nzioaopen(nzctx *ctx, nzdpmctx *mctx) {
  if (ctx == nullptr) return NZERROR_RIO_RECORD;
  return nziocopen(ctx, mctx);
}

nzerror nzioastore(nzctx *ctx, nzdpmctx *mctx, nzirrecl *records) {
  if (ctx == nullptr || records == nullptr || records->records_nzirrecl == nullptr)
    return NZERROR_RIO_RECORD;
  if (mctx == nullptr) return NZERROR_RIO_STORE;
  if (nzioa_conn(mctx) == nullptr) return NZERROR_NOT_INITIALIZED;
  const auto *rec = static_cast<const nzattrec *>(records->records_nzirrecl);
  for (uint32_t i = 0; rec->entries_nzattrec != nullptr && i < rec->nentries_nzattrec; ++i) {
    const nzstring &name = rec->entries_nzattrec[i].desc_nzattent.name_nzattdesc;
    int32_t rc = 0;
    if (nzdovxdtk(ctx, nzioa_conn(mctx), &rc,
                  "declare ret number(28); begin ret := vkfadmin.add_attribute(:one); end;",
                  NZDO_BIND_TEXT_IN, name.text_nzstring != nullptr ? name.text_nzstring : "",
                  name.len_nzstring, NZDO_BIND_END) != NZDO_OK)
      return NZERROR_OBJECT_STORE_FAILED;
  }
  return NZERROR_OK;
}

nzerror nzioaretrieve(nzctx *ctx, nzdpmctx *mctx, nzikcd *key, nzirrecl *records) {
  if (ctx == nullptr) return NZERROR_RIO_RECORD;
  if (records == nullptr || key == nullptr || records->records_nzirrecl == nullptr)
    return NZERROR_OK;
  if (mctx == nullptr || nzioa_conn(mctx) == nullptr) return NZERROR_NOT_INITIALIZED;
  auto *rec = static_cast<nzattrec *>(records->records_nzirrecl);
  const char *subject = nullptr, *subname = nullptr;
  uint32_t subjectlen = 0, subnamelen = 0;
  nzioa_field(key, NZIK_ATT_SUBJECT, &subject, &subjectlen);
  nzioa_field(key, NZIK_SUB_ATTRIBUTE, &subname, &subnamelen);
  nzerror st = nzioa_run(ctx, mctx, "begin        vkf.initialise_retrieval;      end;") == NZDO_OK
                   ? NZERROR_OK
                   : NZERROR_ATTRIBUTE_INIT;
  if (st == NZERROR_OK) st = nzioa_fetch(ctx, mctx, subject, subjectlen, subname, subnamelen, rec);
  // The retrieval is always finished; its failure takes the place of the
  // status so far.
  if (nzioa_run(ctx, mctx, "begin        vkf.finish_retrieval;      end;") != NZDO_OK)
    st = NZERROR_ATTRIBUTE_FINISH_FAILED;
  return st;
}

}  // extern "C"
