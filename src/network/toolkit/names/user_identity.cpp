// User-identity records: creating and freeing them, building the whole
// name from typed parts, and handing parts out by type.
#include <stdarg.h>
#include <string.h>

#include "network/toolkit/common/new_record.h"
#include "network/toolkit/names/user_identity.h"

namespace {

// Name texts of the part types 2 to 8.
constexpr const char *kTypeText[] = {"C", "O", "CN", "TUMBIX_NAME", "OU", "L", "ST"};

// Frees a record's parts and whole-name text.
void nzduui_free_content(nzctx *ctx, nzuserinfo *rec) {
  // The part texts are reached through the array, so they go before it. The count is reset along
  // with the array, so a later call has no parts to walk.
  for (uint32_t i = 0; i < rec->nparts_nzuserinfo; ++i)
    nzumfree(ctx, reinterpret_cast<void **>(&rec->parts_nzuserinfo[i].text_nzduuipart));
  nzumfree(ctx, reinterpret_cast<void **>(&rec->parts_nzuserinfo));
  rec->nparts_nzuserinfo = 0;
  nzumfree(ctx, reinterpret_cast<void **>(&rec->name_nzuserinfo.text_nzstring));
  rec->name_nzuserinfo.len_nzstring = 0;
}

// A NUL-terminated copy of len bytes.
char *nzduui_copy(nzctx *ctx, const char *text, uint32_t len, nzerror *st) {
  const nzstring in{const_cast<char *>(text), len};
  nzstring out{};
  *st = nzustralloc(ctx, &in, &out);
  return out.text_nzstring;
}

}  // namespace

extern "C" {

const char *nzduui_type_text(uint32_t type) {
  // The table starts at type 2, so type 4 reads index 2, "CN". Types 0, 1 and 9 give null, and
  // nzduui4_cat_name depends on that to refuse them.
  return type >= NZDUUI_COUNTRY && type <= NZDUUI_STATE ? kTypeText[type - NZDUUI_COUNTRY]
                                                          : nullptr;
}

nzerror nzduui1_create_ui(nzctx *ctx, nzuserinfo **out) { return nzu_new_record(ctx, out); }

nzerror nzduui2_destroy_ui(nzctx *ctx, nzuserinfo **rec) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (rec == nullptr || *rec == nullptr) return NZERROR_OK;
  nzduui_free_content(ctx, *rec);
  nzstring &pw = (*rec)->password_nzuserinfo;
  // The password is wiped by its stored length before its memory is released, so the secret does
  // not linger in freed heap.
  if (pw.text_nzstring != nullptr) nzk_wipe(pw.text_nzstring, pw.len_nzstring);
  nzumfree(ctx, reinterpret_cast<void **>(&pw.text_nzstring));
  return nzumfree(ctx, reinterpret_cast<void **>(rec));
}

nzerror nzduuifu_free_ui(nzctx *ctx, nzuserinfo **rec) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (rec != nullptr && *rec != nullptr) nzduui_free_content(ctx, *rec);
  return NZERROR_OK;
}

nzerror nzduui4_cat_name(nzctx *ctx, char *area, uint32_t size, uint32_t *pos, uint32_t type,
                         const char *text, uint32_t len) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  const char *name = nzduui_type_text(type);
  if (name == nullptr || area == nullptr || pos == nullptr || (text == nullptr && len != 0) ||
      *pos >= size)
    return NZERROR_GENERIC;
  const uint64_t namelen = strlen(name);
  // Counted in 64 bits so that a length near the 32-bit limit cannot wrap and pass the test below.
  // "US" as type 2 at position 0 needs 1 + 1 + 2 = 4 and gives "C=US"; "Example" as type 3 then
  // needs 1 + 1 + 1 + 7 = 10 and ends at 14.
  const uint64_t need = (*pos != 0 ? 1 : 0) + namelen + 1 + len;
  // The area stays terminated: what is written ends one byte before its end.
  if (*pos + need >= size) return NZERROR_OUTPUT_BUFFER_TOO_SMALL;
  char *p = area + *pos;
  if (*pos != 0) *p++ = ',';
  memcpy(p, name, namelen);
  p += namelen;
  *p++ = '=';
  if (len != 0) memcpy(p, text, len);
  p += len;
  *p = '\0';
  *pos = static_cast<uint32_t>(p - area);
  return NZERROR_OK;
}

// Builds the whole name and the part copies aside and swaps them in only when all have succeeded,
// so a failure leaves the record untouched. The groups may even point into the record's own texts,
// because they are copied before the old content is freed.
nzerror nzduui_initialize_groups(nzctx *ctx, nzuserinfo *rec, uint32_t count,
                                 const nzduuigroup *groups, int keep_empty) {
  if (ctx == nullptr || rec == nullptr) return NZERROR_NOT_INITIALIZED;
  if (count != 0 && groups == nullptr) return NZERROR_GENERIC;
  char area[NZDUUI_NAME_AREA];
  area[0] = '\0';
  uint32_t pos = 0;
  nzerror st = NZERROR_OK;
  nzduuipart *parts = nullptr;
  if (count != 0) {
    parts = static_cast<nzduuipart *>(nzumalloc(ctx, sizeof(nzduuipart) * count, &st));
    if (parts == nullptr) return st;
    memset(parts, 0, sizeof(nzduuipart) * count);
  }
  uint32_t n = 0;
  for (uint32_t i = 0; i < count && st == NZERROR_OK; ++i) {
    const nzduuigroup &g = groups[i];
    // Skipped groups leave no gap: n counts the kept parts and can fall behind i. With three
    // groups and an empty second one, parts 0 and 1 come from groups 0 and 2.
    if (g.len_nzduuigroup == 0 && !keep_empty) continue;
    if (g.text_nzduuigroup == nullptr && g.len_nzduuigroup != 0) {
      st = NZERROR_GENERIC;
      break;
    }
    // This call also checks the type, so an unknown one fails before a part is copied for it.
    st = nzduui4_cat_name(ctx, area, sizeof area, &pos, g.type_nzduuigroup, g.text_nzduuigroup,
                          g.len_nzduuigroup);
    if (st != NZERROR_OK) break;
    parts[n].text_nzduuipart = nzduui_copy(ctx, g.text_nzduuigroup, g.len_nzduuigroup, &st);
    if (parts[n].text_nzduuipart == nullptr) break;
    parts[n].type_nzduuipart = g.type_nzduuigroup;
    // The first part has no relative name before it to join: it starts
    // one, as the name made of the parts will have it.
    parts[n].flag_nzduuipart = n == 0 ? 1u : g.flag_nzduuigroup;
    // Counted only once its text exists, so the cleanup below frees exactly the n finished copies.
    ++n;
  }
  char *whole = nullptr;
  // With no part kept, pos is 0 and the whole name stays a null text of length 0.
  if (st == NZERROR_OK && pos != 0) whole = nzduui_copy(ctx, area, pos, &st);
  if (st != NZERROR_OK) {
    for (uint32_t i = 0; i < n; ++i)
      nzumfree(ctx, reinterpret_cast<void **>(&parts[i].text_nzduuipart));
    nzumfree(ctx, reinterpret_cast<void **>(&parts));
    return st;
  }
  // The record's earlier content gives way to the new name.
  nzduui_free_content(ctx, rec);
  if (n == 0) nzumfree(ctx, reinterpret_cast<void **>(&parts));
  rec->parts_nzuserinfo = parts;
  rec->nparts_nzuserinfo = n;
  rec->name_nzuserinfo.text_nzstring = whole;
  rec->name_nzuserinfo.len_nzstring = pos;
  return NZERROR_OK;
}

nzerror nzduui3_initialize_name(nzctx *ctx, nzuserinfo *rec, uint32_t count, ...) {
  if (ctx == nullptr || rec == nullptr) return NZERROR_NOT_INITIALIZED;
  nzerror st = NZERROR_OK;
  nzduuigroup *groups = nullptr;
  if (count != 0) {
    groups = static_cast<nzduuigroup *>(nzumalloc(ctx, sizeof(nzduuigroup) * count, &st));
    if (groups == nullptr) return st;
  }
  va_list ap;
  va_start(ap, count);
  // Each group is read in a fixed order and width. The compiler does not check these arguments, so
  // a caller must pass real uint32_t values; a 64-bit length, for example, would be undefined
  // behaviour.
  for (uint32_t i = 0; i < count; ++i) {
    groups[i].type_nzduuigroup = va_arg(ap, uint32_t);
    groups[i].text_nzduuigroup = va_arg(ap, const char *);
    groups[i].len_nzduuigroup = va_arg(ap, uint32_t);
    groups[i].flag_nzduuigroup = va_arg(ap, uint32_t);
  }
  va_end(ap);
  // Empty values are dropped here, so a caller can list optional parts without testing them first.
  st = nzduui_initialize_groups(ctx, rec, count, groups, 0);
  nzumfree(ctx, reinterpret_cast<void **>(&groups));
  return st;
}

nzerror nzduui6_get_name(nzctx *ctx, const nzuserinfo *rec, uint32_t type, char **text,
                         uint32_t *len) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (rec == nullptr || text == nullptr || len == nullptr) return NZERROR_GENERIC;
  *text = nullptr;
  *len = 0;
  const char *src = nullptr;
  uint32_t n = 0;
  if (type == NZDUUI_WHOLE) {
    src = rec->name_nzuserinfo.text_nzstring;
    n = rec->name_nzuserinfo.len_nzstring;
  } else {
    // Parts are searched in order, so of two organizational units the first is returned.
    for (uint32_t i = 0; i < rec->nparts_nzuserinfo; ++i) {
      if (rec->parts_nzuserinfo[i].type_nzduuipart != type) continue;
      src = rec->parts_nzuserinfo[i].text_nzduuipart;
      // A part keeps no length beside its text, unlike the whole name, so it is measured here.
      n = static_cast<uint32_t>(strlen(src));
      break;
    }
    if (src == nullptr) return NZERROR_NAME_TYPE_NOT_FOUND;
  }
  nzerror st = NZERROR_OK;
  char *copy = nzduui_copy(ctx, src, n, &st);
  if (copy == nullptr) return st;
  *text = copy;
  *len = n;
  return NZERROR_OK;
}

}  // extern "C"
