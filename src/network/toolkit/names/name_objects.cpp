// User identities to and from the kit's name objects.
#include <string.h>

#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/common/toolkit_trace.h"
#include "network/toolkit/names/user_identity.h"

namespace {

// The attribute type of each part type: an object identifier's content
// bytes (2.5.4.x), or for the product attribute its 11 name bytes.
struct nzdu_attrtype {
  uint32_t type;
  // Content bytes only, with no tag or length in front and no terminator, so they can be used only
  // together with len.
  const uint8_t *bytes;
  uint32_t len;
};

constexpr uint8_t kCountry[] = {0x55, 0x04, 0x06};
constexpr uint8_t kOrganization[] = {0x55, 0x04, 0x0A};
constexpr uint8_t kCommonName[] = {0x55, 0x04, 0x03};
// Spelled as single characters so that sizeof gives 11. A string literal would add a NUL and make
// it 12, and the length test in nzdu_by_bytes would miss the attribute.
constexpr uint8_t kProduct[] = {'T', 'U', 'M', 'B', 'I', 'X', '_', 'N', 'A', 'M', 'E'};
constexpr uint8_t kOrgUnit[] = {0x55, 0x04, 0x0B};
constexpr uint8_t kLocality[] = {0x55, 0x04, 0x07};
constexpr uint8_t kState[] = {0x55, 0x04, 0x08};

// One table serves both directions: nzdu_by_bytes when a name object is read, nzdu_by_type when
// one is written. A row added here also needs a name text in nzduui_type_text, or nzduui4_cat_name
// refuses the part.
constexpr nzdu_attrtype kAttrTypes[] = {
    {NZDUUI_COUNTRY, kCountry, sizeof kCountry},
    {NZDUUI_ORGANIZATION, kOrganization, sizeof kOrganization},
    {NZDUUI_COMMON_NAME, kCommonName, sizeof kCommonName},
    {NZDUUI_PRODUCT, kProduct, sizeof kProduct},
    {NZDUUI_ORG_UNIT, kOrgUnit, sizeof kOrgUnit},
    {NZDUUI_LOCALITY, kLocality, sizeof kLocality},
    {NZDUUI_STATE, kState, sizeof kState},
};

// The length is compared before the bytes, so memcmp stays inside both arrays. The bytes 55 04 0A
// with length 3 give the organization row.
const nzdu_attrtype *nzdu_by_bytes(const uint8_t *bytes, uint32_t len) {
  for (const nzdu_attrtype &a : kAttrTypes)
    if (a.len == len && memcmp(a.bytes, bytes, len) == 0) return &a;
  return nullptr;
}

const nzdu_attrtype *nzdu_by_type(uint32_t type) {
  for (const nzdu_attrtype &a : kAttrTypes)
    if (a.type == type) return &a;
  return nullptr;
}

// PrintableString, the tag of every attribute this toolkit writes.
constexpr uint32_t kPrintableString = 19;

}  // namespace

extern "C" {

nzerror nzddrsn_set_name(nzctx *ctx, nzuserinfo *rec, nzcertctx *cert, const nzkname *name) {
  if (ctx == nullptr || rec == nullptr) return NZERROR_NOT_INITIALIZED;
  nzkcertfields fields;
  // A certificate takes precedence: its subject replaces whatever name the caller passed.
  if (cert != nullptr) {
    if (nzdc_read_fields(ctx, 0, cert, &fields) != NZERROR_OK) return NZERROR_OBJECT_GET_FAILED;
    name = fields.subject_nzkcertfields;
  }
  uint32_t count = 0;
  if (name == nullptr || nzk_name_count(name, &count) != NZK_OK) return NZERROR_OBJECT_GET_FAILED;
  nzerror st = NZERROR_OK;
  nzduuigroup *groups = nullptr;
  // A name without attributes needs no array; the call below then leaves the record with no parts
  // and no whole name.
  if (count != 0) {
    groups = static_cast<nzduuigroup *>(nzumalloc(ctx, sizeof(nzduuigroup) * count, &st));
    if (groups == nullptr) return st;
  }
  for (uint32_t i = 0; i < count && st == NZERROR_OK; ++i) {
    nzkava ava;
    const nzdu_attrtype *a = nullptr;
    if (nzk_name_ava(name, i, &ava) != NZK_OK ||
        (a = nzdu_by_bytes(ava.type_nzkava, ava.typelen_nzkava)) == nullptr ||
        // A value with a NUL would make the part's text shorter than the
        // value the whole name shows.
        (ava.valuelen_nzkava != 0 && memchr(ava.value_nzkava, '\0', ava.valuelen_nzkava) != nullptr)) {
      st = NZERROR_OBJECT_GET_FAILED;
      break;
    }
    groups[i].type_nzduuigroup = a->type;
    // The text is borrowed from the name object and used by its length alone. That is enough
    // because nzduui_initialize_groups copies each value before this function returns.
    groups[i].text_nzduuigroup = reinterpret_cast<const char *>(ava.value_nzkava);
    groups[i].len_nzduuigroup = ava.valuelen_nzkava;
    groups[i].flag_nzduuigroup = ava.flag_nzkava != 0 ? 1u : 0u;
  }
  // The last argument keeps empty values, so the record gets one part for each attribute of the
  // name object.
  if (st == NZERROR_OK) st = nzduui_initialize_groups(ctx, rec, count, groups, 1);
  nzumfree(ctx, reinterpret_cast<void **>(&groups));
  return st;
}

nzerror nzduui5_set_name(nzctx *ctx, nzuserinfo *rec, nzcertctx *cert) {
  if (cert == nullptr) return NZERROR_OBJECT_GET_FAILED;
  return nzddrsn_set_name(ctx, rec, cert, nullptr);
}

nzerror nzduui8_set_ui_name(nzctx *ctx, nzuserinfo *rec, const nzkname *name) {
  return nzddrsn_set_name(ctx, rec, nullptr, name);
}

// Builds the object in a local and hands it over only at the end, so the caller gets either a
// complete name or null.
nzerror nzdurcn_createname(nzctx *ctx, nzkname **out, const nzuserinfo *rec) {
  nzutr_entry(ctx, NZFN_DURCN_CREATENAME);
  if (out == nullptr || rec == nullptr) return nzutr_exit(ctx, NZFN_DURCN_CREATENAME, NZERROR_GENERIC);
  *out = nullptr;
  nzkname *name = nullptr;
  int32_t rc = nzk_name_create(&name);
  if (rc != NZK_OK) {
    nzutr_kit(ctx, NZFN_DURCN_CREATENAME, "nzk_name_create", rc);
    return nzutr_exit(ctx, NZFN_DURCN_CREATENAME, NZERROR_GENERIC);
  }
  for (uint32_t i = 0; i < rec->nparts_nzuserinfo; ++i) {
    const nzduuipart &p = rec->parts_nzuserinfo[i];
    const nzdu_attrtype *a = nzdu_by_type(p.type_nzduuipart);
    if (a == nullptr || p.text_nzduuipart == nullptr) {
      nzk_name_destroy(&name);
      return nzutr_exit(ctx, NZFN_DURCN_CREATENAME, NZERROR_GENERIC);
    }
    // A part stores no length, so it is taken from the terminator. The flag goes along unchanged
    // and carries the grouping into relative names over to the new object.
    rc = nzk_name_add_ava(name, a->bytes, a->len, kPrintableString,
                          reinterpret_cast<const uint8_t *>(p.text_nzduuipart),
                          static_cast<uint32_t>(strlen(p.text_nzduuipart)), p.flag_nzduuipart);
    if (rc != NZK_OK) {
      nzutr_kit(ctx, NZFN_DURCN_CREATENAME, "nzk_name_add_ava", rc);
      nzk_name_destroy(&name);
      return nzutr_exit(ctx, NZFN_DURCN_CREATENAME, NZERROR_GENERIC);
    }
  }
  *out = name;
  return nzutr_exit(ctx, NZFN_DURCN_CREATENAME, NZERROR_OK);
}

}  // extern "C"
