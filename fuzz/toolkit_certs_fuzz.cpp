// Fuzz target: the security toolkit's readers of certificates, signed
// public keys and challenges, and name texts. The first input byte picks
// what reads the rest:
//   0: a certificate's DER (as peers send it and storage holds it);
//   1: a signed public key and challenge (as a browser sends it);
//   2: a distinguished name as text.
// Checked properties:
//  - a certificate that is taken gives back exactly the bytes it came from,
//    its names are whole-name texts of at most 2047 characters, and a copy
//    (when it fits the copy area) has equal DER;
//  - a request answers 0, a kit code or -1; when taken, the challenge fits
//    its area, the identifier is at most 20 bytes and the certificate to
//    issue is valid for 63071999 seconds or up to the end of 32 bits;
//  - a name text that parses has at most ten parts of types 2 to 8 and a
//    whole name of at most 2047 characters, and goes through a kit name
//    object and back to the same parts, flags and whole name.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "toolkit_context.h"
#include "network/toolkit/certs/certificate.h"

namespace {

void check_names(const nzuserinfo *u) {
  FUZZ_CHECK(u != nullptr && u->name_nzuserinfo.len_nzstring <= NZDUUI_NAME_MAX);
  for (uint32_t i = 0; i < u->nparts_nzuserinfo; ++i) {
    const uint32_t t = u->parts_nzuserinfo[i].type_nzduuipart;
    FUZZ_CHECK(t >= NZDUUI_COUNTRY && t <= NZDUUI_STATE);
  }
}

void check_certificate(nzctx *ctx, const uint8_t *data, size_t size) {
  nzcertctx *cert = nullptr;
  FUZZ_CHECK(nzdcccx_create_certctx(ctx, &cert) == NZERROR_OK);
  const nzerror st = nzdcdtc_der_to_cert(ctx, data, static_cast<uint32_t>(size), cert);
  if (st == NZERROR_OK) {
    std::vector<uint8_t> out(size);
    uint32_t len = 0;
    FUZZ_CHECK(nzdcgb_get_ber(ctx, cert, out.data(), static_cast<uint32_t>(size), &len) == NZERROR_OK);
    FUZZ_CHECK(len == size && memcmp(out.data(), data, size) == 0);
    FUZZ_CHECK(cert->type_nzcertctx <= 1);
    check_names(cert->issuer_nzcertctx);
    check_names(cert->subject_nzcertctx);
    nzcertctx *copy = nullptr;
    const nzerror cst = nzdccp_cp_cert(ctx, &copy, cert);
    if (size <= NZDC_COPY_AREA) {
      FUZZ_CHECK(cst == NZERROR_OK && copy != nullptr);
      FUZZ_CHECK(nzdcgb_get_ber(ctx, copy, out.data(), static_cast<uint32_t>(size), &len) == NZERROR_OK);
      FUZZ_CHECK(len == size && memcmp(out.data(), data, size) == 0);
    } else {
      FUZZ_CHECK(cst == NZERROR_OUTPUT_BUFFER_TOO_SMALL && copy == nullptr);
    }
    nzdcfcx_free_cert_ctx(ctx, &copy);
  } else {
    FUZZ_CHECK(cert->cert_nzcertctx == nullptr && cert->subject_nzcertctx == nullptr);
  }
  FUZZ_CHECK(nzdcfcx_free_cert_ctx(ctx, &cert) == NZERROR_OK && cert == nullptr);
}

void check_request(nzctx *ctx, const uint8_t *data, size_t size) {
  nzkcert *cert = nullptr;
  FUZZ_CHECK(nzk_cert_create(&cert) == NZK_OK);
  nzstring subject{const_cast<char *>("CN=Fuzz"), 7};
  nzdcnsreq req{static_cast<uint32_t>(size), data, &subject};
  char challenge[32];
  uint32_t challengelen = sizeof challenge;
  uint8_t id[NZDC_ID_MAX];
  uint32_t idlen = 99;
  const int32_t rc = DecomposeNSCR(ctx, cert, challenge, &challengelen, &req, id, &idlen);
  FUZZ_CHECK(rc == -1 || (rc >= 0 && rc <= NZK_E_ARGUMENT));
  if (rc == 0) {
    FUZZ_CHECK(challengelen <= sizeof challenge && idlen <= NZDC_ID_MAX);
    nzkcertfields f;
    FUZZ_CHECK(nzk_cert_fields(cert, &f) == NZK_OK);
    FUZZ_CHECK(f.notafter_nzkcertfields - f.notbefore_nzkcertfields == NZDC_NSCR_VALIDITY ||
               f.notafter_nzkcertfields == UINT32_MAX);
  }
  nzk_cert_destroy(&cert);
}

std::vector<std::string> texts(const nzuserinfo *u) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < u->nparts_nzuserinfo; ++i)
    out.push_back(std::to_string(u->parts_nzuserinfo[i].type_nzduuipart) + "/" +
                  std::to_string(u->parts_nzuserinfo[i].flag_nzduuipart) + "/" +
                  u->parts_nzuserinfo[i].text_nzduuipart);
  return out;
}

void check_name_text(nzctx *ctx, const uint8_t *data, size_t size) {
  nzuserinfo *u = nullptr;
  FUZZ_CHECK(nzduui1_create_ui(ctx, &u) == NZERROR_OK);
  const nzerror st =
      nzduui7_parse_x509_name(ctx, u, reinterpret_cast<const char *>(data), static_cast<uint32_t>(size));
  if (st == NZERROR_OK) {
    check_names(u);
    FUZZ_CHECK(u->nparts_nzuserinfo <= NZDUUI_TEXT_PARTS);
    nzkname *name = nullptr;
    if (nzdurcn_createname(ctx, &name, u) == NZERROR_OK) {
      nzuserinfo *back = nullptr;
      FUZZ_CHECK(nzduui1_create_ui(ctx, &back) == NZERROR_OK);
      FUZZ_CHECK(nzduui8_set_ui_name(ctx, back, name) == NZERROR_OK);
      FUZZ_CHECK(texts(back) == texts(u));
      FUZZ_CHECK(back->name_nzuserinfo.len_nzstring == u->name_nzuserinfo.len_nzstring &&
                 (u->name_nzuserinfo.len_nzstring == 0 ||
                  memcmp(back->name_nzuserinfo.text_nzstring, u->name_nzuserinfo.text_nzstring,
                         u->name_nzuserinfo.len_nzstring) == 0));
      nzduui2_destroy_ui(ctx, &back);
      nzk_name_destroy(&name);
    }
  } else {
    FUZZ_CHECK(st == NZERROR_GENERIC || st == NZERROR_OUTPUT_BUFFER_TOO_SMALL);
  }
  FUZZ_CHECK(nzduui2_destroy_ui(ctx, &u) == NZERROR_OK);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  nzctx *ctx = fuzz_toolkit();
  const uint8_t *rest = data + 1;
  const size_t n = size - 1;
  switch (data[0] % 3) {
    case 0:
      check_certificate(ctx, rest, n);
      break;
    case 1:
      check_request(ctx, rest, n);
      break;
    default:
      check_name_text(ctx, rest, n);
      break;
  }
  return 0;
}
