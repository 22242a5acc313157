// The values that names messages carry: data buffers (the typed data of a
// resource record), domain names with their validation and qualification,
// resource record types with the built-in type table, and the resource
// record itself.
//
// Every constructor takes the names client context first and a pointer to
// the caller's buffer pointer, which may hold an earlier buffer to reuse:
// a buffer that is too small is grown in place of the old one. Invalid
// input gives 0 and leaves the caller's buffer as it was; an allocation
// failure goes to the allocation-failure report (NNC 1137 names, 1138
// data buffers), which raises. A text length of 0 means "up to the NUL".
#ifndef MORVEX_NETWORK_NAMES_DATA_H
#define MORVEX_NETWORK_NAMES_DATA_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/diag/diag_streams.h"
#include "network/names/client/names_client_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Data syntaxes.
typedef uint8_t nncistx;
enum {
  NNCI_STX_NULL = 0,     // none
  NNCI_STX_TEXT = 1,     // text
  NNCI_STX_OCTET = 2,    // bytes
  NNCI_STX_UNUSED1 = 3,  // never used
  NNCI_STX_ADDR = 4,     // address: NV address text, response time, cost
  NNCI_STX_META = 5,     // metadata: a syntax code and 16 flag bits
  NNCI_STX_NVSTR = 6,    // NV text
  NNCI_STX_DOMAIN = 7,   // domain name text
  NNCI_STX_CTEXT = 8,    // text compared case-insensitively
  NNCI_STX_MAX = 8,
};

// One row of the syntax name table.
typedef struct nngxsirow {
  char name_nngxsi[8];   // not terminated when 8 long
  uint32_t len_nngxsi;
  nncistx code_nngxsi;
} nngxsirow;
extern const nngxsirow nngxsi[NNCI_STX_MAX + 1];

// The content of a data buffer, by syntax. Texts and bytes lie inline after
// their length; texts are followed by a NUL.
typedef struct nncidn {
  uint32_t size_nncidn;
  char data_nncidn[1];
} nncidn;
typedef struct nncitxt {
  uint32_t size_nncitxt;
  char data_nncitxt[1];
} nncitxt;
typedef struct nnciub {
  uint32_t size_nnciub;
  uint8_t data_nnciub[1];  // no terminator
} nnciub;
typedef struct nnciadr {
  uint32_t size_nnciadr;     // length of the address text
  uint32_t rsptime_nnciadr;  // response time in centiseconds
  uint32_t cost_nnciadr;     // cost metric
  char buf_nnciadr[1];       // the address text and a NUL
} nnciadr;
typedef struct nncimeta {
  uint8_t stx_nncimeta;     // a syntax code
  uint16_t flags_nncimeta;  // 16 flag bits
} nncimeta;

// The data buffer: one allocation of variable size.
typedef struct nncidbuf {
  nncistx stx_nncidbuf;      // the syntax
  uint32_t unused_nncidbuf;  // size of the whole allocation in bytes
  union {
    nncidn dn_nncidbuf;      // DOMAIN
    nncitxt tb_nncidbuf;     // TEXT, NVSTR, CTEXT
    nnciub ub_nncidbuf;      // OCTET, and NULL with length 0
    nnciadr ad_nncidbuf;     // ADDR
    nncimeta mt_nncidbuf;    // META
  } un_nncidbuf;
} nncidbuf;

// The head before the content, and the address head before its text:
// the sizes callers add to a content size.
#define NNCIDBUF_HEAD offsetof(nncidbuf, un_nncidbuf)
#define NNCIADR_HEAD offsetof(nnciadr, buf_nnciadr)
#define NNCITXT_HEAD offsetof(nncitxt, data_nncitxt)
#define NNCIUB_HEAD offsetof(nnciub, data_nnciub)

// A domain name: its length and the text with a NUL. Length 0 is the root.
typedef struct nngxdn {
  uint32_t len_nngxdn;
  char text_nngxdn[1];
} nngxdn;
#define NNGXDN_HEAD offsetof(nngxdn, text_nngxdn)
// Longest qualified name.
#define NNGXDN_MAXQUAL 255u

// A resource record type: a built-in code, or code 7 with the type's name.
typedef struct nngrrtyp {
  uint8_t code_nngrrtyp;
  nngxdn *name_nngrrtyp;  // only for code 7
} nngrrtyp;
enum { NNGR_CODE_NAMED = 7 };

// A resource record of a names message.
typedef struct nngrr {
  uint16_t flags_nngrr;       // bit 0: NACK
  nngrrtyp type_nngrr;
  struct nngrr *next_nngrr;   // null in every record this library builds
  nncidbuf *data_nngrr;
} nngrr;
enum { NNGRR_NACK = 0x0001 };

// A client resource record, as the names client hands answers out: the
// record type's name (not terminated), its length and the data buffer,
// which stays owned by whoever handed the record out.
typedef struct nncirr {
  char *type_nncirr;
  uint32_t typesize_nncirr;
  nncidbuf *data_nncirr;
} nncirr;

// A row of the built-in RR type table.
typedef struct nngrsmdrow {
  uint8_t code_nngrsmd;
  uint32_t len_nngrsmd;
  char name_nngrsmd[24];
} nngrsmdrow;
#define NNGRSMD_ROWS 20
extern const nngrsmdrow nngrsmd[NNGRSMD_ROWS];

// --- Data buffers ---
nncidbuf *nngxndb_new_datbuf(nncpctx *ctx, nncistx syntax, size_t size, nncidbuf **buf);
int32_t nngxian_init_any(nncpctx *ctx, nncidbuf **buf);
int32_t nngxiad_init_addr(nncpctx *ctx, const char *text, size_t n, nncidbuf **buf);
int32_t nngxcad_create_addr(nncpctx *ctx, const char *text, size_t n, nncidbuf **buf);
int32_t nngximt_init_meta(nncpctx *ctx, uint32_t code, uint16_t flags, nncidbuf **buf);
int32_t nngxiub_init_ub(nncpctx *ctx, const void *bytes, size_t n, nncidbuf **buf);
int32_t nngxihx_init_hex(nncpctx *ctx, const char *text, size_t n, nncidbuf **buf);
int32_t nngxitx_init_text(nncpctx *ctx, nncistx syntax, const char *text, size_t n,
                          nncidbuf **buf);
int32_t nngxidb_init_dname_datbuf(nncpctx *ctx, const char *text, size_t n, nncidbuf **buf);
int32_t nngxcpdb_copy_datbuf(nncpctx *ctx, nncidbuf **to, const nncidbuf *from);
// 1 when equal, else 0; a syntax without a form raises internal 1131.
int32_t nngxcmp_compare_datbuf(nncpctx *ctx, const nncidbuf *a, const nncidbuf *b);
// Writes the buffer to the stream; a syntax without a form raises 1134.
void nngxwst_datbuf_to_stream(nncpctx *ctx, const nncidbuf *buf, nldsh *stream);

// Syntax names.
int32_t nngxn2t_stx_name2code(const char *name, size_t n, nncistx *code);
const char *nngxt2n_stx_code2name(uint32_t code);

// --- Checks: 1 when valid, else 0 ---
int32_t nngxvad_validate_addr(nncpctx *ctx, const char *text, size_t n);
int32_t nngxvnv_validate_nvstr(nncpctx *ctx, const char *text, size_t n);
int32_t nngxvdt_validate_dtext(nncpctx *ctx, const char *text, size_t n);
int32_t nngxvdn_validate_dname(nncpctx *ctx, const nngxdn *name);

// --- Domain names ---
// 1, or 0 for an invalid text. A null text with n 0 gives the root.
int32_t nngxidn_init_dname(nncpctx *ctx, const char *text, size_t n, nngxdn **name);
int32_t nngxqdn_qualify_dname(nncpctx *ctx, const char *text, size_t n, const nngxdn *domain,
                              nngxdn **name);
int32_t nngxnmb_dname_belowp(nncpctx *ctx, const nngxdn *name, const nngxdn *ancestor);
const char *nngxodn_dname_text(const nngxdn *name);

// --- RR types ---
const char *nngrt2n_rrtype2name(const nngrrtyp *type);
// The code of a type name: *len holds the name's length on entry (0: up to
// the NUL) and the length used on return.
uint8_t nngrtn2c_type_name2code(const char *name, size_t *len);
void nngrcprr_copy_rr(nncpctx *ctx, nngrr *to, const nngrr *from);
void nngrfrc_free_rr_data(nncpctx *ctx, nngrr *record);
void nngrord_output_rr_trace(nncpctx *ctx, const nngrr *record, nldsh *stream);

#ifdef __cplusplus
}

// The trace dumps build their text whole and write it once (diag_line.h),
// since the threads of a process share the trace stream. The checks raise
// (NNC 1134) for a syntax the trace does not know, and run before a dump's
// line exists; the text forms add to a line and never raise.
class nldsline;
void nngxwst_check(nncpctx *ctx, const nncidbuf *buf);
void nngxwst_datbuf_text(nldsline &line, const nncidbuf *buf);
void nngrord_check(nncpctx *ctx, const nngrr *record);
void nngrord_rr_text(nldsline &line, const nngrr *record);
#endif

#endif  // MORVEX_NETWORK_NAMES_DATA_H
