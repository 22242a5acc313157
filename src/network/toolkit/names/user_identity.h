// Distinguished names and user identities. Inside the toolkit a name is a
// user-identity record: the whole name as one text ("C=US,O=Example,CN=
// Server": each part as name text, "=" and value, joined by "," without
// spaces) and its typed parts. Records are built from a certificate's
// subject or issuer, from a kit name object or by parsing a name text;
// they become kit name objects again when a certificate is issued.
//
// Limits: a whole-name text holds at most NZDUUI_NAME_MAX characters and a
// name text at most NZDUUI_TEXT_PARTS attributes; longer ones are refused.
// A value holding a NUL byte is refused too, so that a part's text is
// never shorter than what the whole-name text shows.
#ifndef MORVEX_NETWORK_TOOLKIT_USER_IDENTITY_H
#define MORVEX_NETWORK_TOOLKIT_USER_IDENTITY_H

#include "network/toolkit/common/toolkit.h"
#include "network/toolkit/kit/kit.h"

#ifdef __cplusplus
extern "C" {
#endif

// Part types.
enum {
  NZDUUI_WHOLE = 1,        // in requests: the whole name
  NZDUUI_COUNTRY = 2,      // "C", 2.5.4.6
  NZDUUI_ORGANIZATION = 3, // "O", 2.5.4.10
  NZDUUI_COMMON_NAME = 4,  // "CN", 2.5.4.3
  NZDUUI_PRODUCT = 5,      // "TUMBIX_NAME": its type is these 11 bytes themselves
  NZDUUI_ORG_UNIT = 6,     // "OU", 2.5.4.11
  NZDUUI_LOCALITY = 7,     // "L", 2.5.4.7
  NZDUUI_STATE = 8,        // "ST", 2.5.4.8
};

// The whole-name work area and the most characters a whole name holds.
#define NZDUUI_NAME_AREA 2048u
#define NZDUUI_NAME_MAX (NZDUUI_NAME_AREA - 1u)
// Attributes a name text may have.
#define NZDUUI_TEXT_PARTS 10u
// A name text shorter than this is parsed in a work area on the stack.
#define NZDUUI_PARSE_AREA 512u

// One part of a name.
typedef struct nzduuipart {
  uint32_t type_nzduuipart;  // NZDUUI_* (2 to 8)
  char *text_nzduuipart;     // the value, allocated, NUL-terminated
  uint32_t flag_nzduuipart;  // 1: starts a new relative name; 0: joins the one before
} nzduuipart;

// A user identity.
typedef struct nzuserinfo {
  nzstring name_nzuserinfo;       // the whole-name text, no terminator
  nzduuipart *parts_nzuserinfo;   // the parts in order
  uint32_t nparts_nzuserinfo;
  nzstring password_nzuserinfo;   // used by the storage calls that store keys
} nzuserinfo;

// One group of nzduui3_initialize_name in array form.
typedef struct nzduuigroup {
  uint32_t type_nzduuigroup;
  const char *text_nzduuigroup;
  uint32_t len_nzduuigroup;
  uint32_t flag_nzduuigroup;
} nzduuigroup;

// A certificate profile: the validity text (empty when made), the kit's
// signature-algorithm code and the certificate version.
typedef struct nzdcprof {
  nzstring validity_nzdcprof;
  uint32_t sigalg_nzdcprof;
  uint32_t version_nzdcprof;
} nzdcprof;

// An administration profile: the issuer's identity and its certificate
// profile.
typedef struct nzduuiadm {
  nzuserinfo *identity_nzduuiadm;
  nzdcprof *profile_nzduuiadm;
} nzduuiadm;

// Profile rows: 0 MD5 with RSA (kit code 7), version 0; 1 kit code 6,
// version 0.
#define NZDUUI_PROFILE_ROWS 2u

struct nzcertctx;

// --- Records (user_identity.cpp) ---

nzerror nzduui1_create_ui(nzctx *ctx, nzuserinfo **out);
// Frees the record with all it holds: 28751 without a context, 0 for a
// null address or record.
nzerror nzduui2_destroy_ui(nzctx *ctx, nzuserinfo **rec);
// Frees the parts and the whole-name text, keeping the password and the
// record.
nzerror nzduuifu_free_ui(nzctx *ctx, nzuserinfo **rec);
// nzduui3_initialize_name(ctx, rec, count, then count groups of
// (uint32_t type, const char *text, uint32_t length, uint32_t flag)):
// the parts of non-empty groups in order, replacing what the record held.
// 28771 without a context or record, 28750 for a type outside 2 to 8.
nzerror nzduui3_initialize_name(nzctx *ctx, nzuserinfo *rec, uint32_t count, ...);
nzerror nzduui_initialize_groups(nzctx *ctx, nzuserinfo *rec, uint32_t count,
                                 const nzduuigroup *groups, int keep_empty);
// Appends "," (at a non-zero position), the type's name text, "=" and the
// value to the area of size bytes, advancing *pos: 28750 for a type
// outside 2 to 8, 28776 when the area (kept terminated) cannot hold it.
nzerror nzduui4_cat_name(nzctx *ctx, char *area, uint32_t size, uint32_t *pos, uint32_t type,
                         const char *text, uint32_t len);
// A copy of the whole name (type 1) or of the first part of the type,
// NUL-terminated (the length does not count it), for the caller to free
// with nzumfree: 28789 when there is no such part.
nzerror nzduui6_get_name(nzctx *ctx, const nzuserinfo *rec, uint32_t type, char **text,
                         uint32_t *len);
// The name text of a part type, or null.
const char *nzduui_type_text(uint32_t type);

// --- Name texts (name_text.cpp) ---

// Parses "CN=Joe, O=Example" into the record: 28750 for a malformed text
// (an attribute name outside the table, case and spaces counting, no "=",
// more than ten attributes, a NUL byte).
nzerror nzduui7_parse_x509_name(nzctx *ctx, nzuserinfo *rec, const char *text, uint32_t len);

// --- Kit name objects (name_objects.cpp) ---

// The record from a certificate's subject (cert given) or from the name
// object: 28755 for an attribute outside the table or a kit failure.
nzerror nzddrsn_set_name(nzctx *ctx, nzuserinfo *rec, struct nzcertctx *cert,
                         const nzkname *name);
nzerror nzduui5_set_name(nzctx *ctx, nzuserinfo *rec, struct nzcertctx *cert);
nzerror nzduui8_set_ui_name(nzctx *ctx, nzuserinfo *rec, const nzkname *name);
// A new kit name object with one PrintableString attribute per part:
// 28750 for a part type outside 2 to 8 or a kit failure (no object then).
nzerror nzdurcn_createname(nzctx *ctx, nzkname **out, const nzuserinfo *rec);

// --- Profiles (profiles.cpp) ---

// Rows other than 0 and 1 are refused with 28750.
nzerror nzduuica_create_adm(nzctx *ctx, nzduuiadm **out, uint32_t row);
nzerror nzduuifa_free_admprof(nzctx *ctx, nzduuiadm **rec);
nzerror nzduuicp_create_prof(nzctx *ctx, nzdcprof **out, uint32_t row);
nzerror nzduuifp_free_prof(nzctx *ctx, nzdcprof **prof);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_USER_IDENTITY_H
