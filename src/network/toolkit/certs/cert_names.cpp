// The names of certificates: the subject as a user identity, a part of it
// or the issuer's whole name copied into the caller's buffer.
#include <string.h>

#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/common/toolkit_trace.h"

namespace {

// Copies len bytes into a buffer of size bytes: 28776 when they do not fit.
nzerror nzdc_copy_out(const char *text, uint32_t len, char *buf, uint32_t size, uint32_t *outlen) {
  // No terminator is added or counted, so a text of exactly size bytes fits. On refusal the
  // caller's length is left unchanged.
  if (len > size) return NZERROR_OUTPUT_BUFFER_TOO_SMALL;
  // An empty name may come with a null pointer, which memcpy must not be given.
  if (len != 0) memcpy(buf, text, len);
  *outlen = len;
  return NZERROR_OK;
}

}  // namespace

extern "C" {

// On success the caller owns the identity and frees it with nzduui2_destroy_ui; on failure it is
// already destroyed.
nzerror nzdcgui_get_userinfo(nzctx *ctx, nzcertctx *cert, nzuserinfo **out) {
  if (out == nullptr) return NZERROR_INVALID_INPUT;
  nzerror st = nzduui1_create_ui(ctx, out);
  if (st != NZERROR_OK) return st;
  st = nzduui5_set_name(ctx, *out, cert);
  if (st != NZERROR_OK) nzduui2_destroy_ui(ctx, out);
  return st;
}

// The length works both ways: the buffer's room going in, the name's length coming out. With 64
// going in and a name of 20 bytes it comes back as 20, so a caller that uses the buffer again must
// set it anew.
nzerror nzddrgna_get_name(nzctx *ctx, nzcertctx *cert, uint32_t type, char *buf, uint32_t *len) {
  if (buf == nullptr || len == nullptr) return NZERROR_GENERIC;
  nzuserinfo *rec = nullptr;
  nzerror st = nzdcgui_get_userinfo(ctx, cert, &rec);
  char *text = nullptr;
  uint32_t n = 0;
  if (st == NZERROR_OK) st = nzduui6_get_name(ctx, rec, type, &text, &n);
  // The room is passed by value before the length is written through the same pointer.
  if (st == NZERROR_OK) st = nzdc_copy_out(text, n, buf, *len, len);
  // The text is this function's own to free, also when the copy was refused.
  nzumfree(ctx, reinterpret_cast<void **>(&text));
  nzduui2_destroy_ui(ctx, &rec);
  return st;
}

nzerror nzdcgna_get_name(nzctx *ctx, nzcertctx *cert, uint32_t type, char *buf, uint32_t *len) {
  return nzddrgna_get_name(ctx, cert, type, buf, len);
}

nzerror nzddrginfo_get_info(nzctx *ctx, nzcertctx *cert, uint32_t code, char *buf, uint32_t size,
                            uint32_t *len) {
  nzutr_entry(ctx, NZFN_DDRGINFO_GET_INFO);
  nzkcertfields f;
  // The certificate is read last, so an unsupported code or a missing buffer is refused without
  // touching it.
  if (code != NZDC_INFO_ISSUER || buf == nullptr || len == nullptr ||
      nzdc_read_fields(ctx, NZFN_DDRGINFO_GET_INFO, cert, &f) != NZERROR_OK)
    return nzutr_exit(ctx, NZFN_DDRGINFO_GET_INFO, NZERROR_GENERIC);
  nzuserinfo *rec = nullptr;
  nzerror st = nzduui1_create_ui(ctx, &rec);
  if (st == NZERROR_OK) st = nzddrsn_set_name(ctx, rec, nullptr, f.issuer_nzkcertfields);
  // The name belongs to the temporary identity and must be copied out before that is destroyed.
  if (st == NZERROR_OK)
    st = nzdc_copy_out(rec->name_nzuserinfo.text_nzstring, rec->name_nzuserinfo.len_nzstring, buf,
                       size, len);
  nzduui2_destroy_ui(ctx, &rec);
  return nzutr_exit(ctx, NZFN_DDRGINFO_GET_INFO, st);
}

nzerror nzdcginfo_get_info(nzctx *ctx, nzcertctx *cert, uint32_t code, char *buf, uint32_t size,
                           uint32_t *len) {
  return nzddrginfo_get_info(ctx, cert, code, buf, size, len);
}

}  // extern "C"
