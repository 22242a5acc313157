// The trust-point check and the verification of a peer's certificate.
#include <string.h>

#include "network/toolkit/certs/trust_points.h"
#include "network/toolkit/data/security_params.h"
#include "network/toolkit/storage/wallet_files.h"

namespace {

// The DER of a certificate into a comparison area; a certificate that does
// not fit the area cannot take part in a comparison and is refused.
nzerror nzdtt_der(nzctx *ctx, nzcertctx *cert, uint8_t *area, uint32_t *len) {
  const nzerror st = nzdcgb_get_ber(ctx, cert, area, NZDTT_COMPARE_AREA, len);
  return st == NZERROR_OUTPUT_BUFFER_TOO_SMALL ? NZERROR_CERTIFICATE_VERIFY : st;
}

// Two areas: the certificate's and the one it is compared with.
struct nzdtt_areas {
  uint8_t a[NZDTT_COMPARE_AREA];
  uint8_t b[NZDTT_COMPARE_AREA];
};

// 0 when the certificate is byte for byte one of the list's certificates.
nzerror nzdtt_match(nzctx *ctx, nzcertctx *cert, nzdttlst *list) {
  nzerror st = NZERROR_OK;
  auto *w = static_cast<nzdtt_areas *>(nzumalloc(ctx, sizeof(nzdtt_areas), &st));
  uint32_t len = 0;
  if (w != nullptr) st = nzdtt_der(ctx, cert, w->a, &len);
  // Refused unless a trust point matches.
  nzerror result = st != NZERROR_OK ? st : NZERROR_CERTIFICATE_VERIFY;
  for (uint32_t i = 0; st == NZERROR_OK && i < list->count_nzdttlst; ++i) {
    uint32_t tlen = 0;
    st = nzdtt_der(ctx, list->certs_nzdttlst[i], w->b, &tlen);
    if (st != NZERROR_OK) {
      result = st;
    } else if (tlen == len && memcmp(w->a, w->b, len) == 0) {
      result = NZERROR_OK;
      break;
    }
  }
  nzumfree(ctx, reinterpret_cast<void **>(&w));
  return result;
}

}  // namespace

extern "C" {

nzerror nzdttct_check_trustpoint(nzctx *ctx, nzcertctx *cert) {
  nzdttlst *list = nullptr;
  nzerror st = nzihtwg_wallet_get(ctx, nullptr, &list);
  if (st != NZERROR_OK) return st;
  st = nzdtt_match(ctx, cert, list);
  (void)nzdttft_free_trustpts(ctx, &list);
  return st;
}

nzerror nzdttcp_check_proxy(nzctx *ctx, nzcertctx *cert) {
  if (cert == nullptr) return NZERROR_CERTIFICATE_VERIFY;
  nzdttlst *list = nullptr;
  // A wallet without proxy points trusts no peer to act for another.
  if (nzihpwg_wallet_get_proxies(ctx, &list) != NZERROR_OK) return NZERROR_CERTIFICATE_VERIFY;
  const nzerror st = nzdtt_match(ctx, cert, list);
  (void)nzdttft_free_trustpts(ctx, &list);
  return st;
}

nzerror nzdcvc_verify_cert(nzctx *ctx, nzcertctx *, nzcertctx *peer, void *) {
  if (peer == nullptr) return NZERROR_CERTIFICATE_VERIFY;
  // A wallet whose own certificate is one of its trust points would vouch
  // for every peer if that were enough: the peer has to pass itself.
  if (nzdttct_check_trustpoint(ctx, peer) == NZERROR_OK) return NZERROR_OK;
  nzuserinfo *identity = nullptr;
  nzerror st = nzdcgui_get_userinfo(ctx, peer, &identity);
  if (st != NZERROR_OK) return st;
  // The identity names the subject only: no password goes to the look-up.
  (void)nzumfree(ctx, reinterpret_cast<void **>(&identity->password_nzuserinfo.text_nzstring));
  identity->password_nzuserinfo.len_nzstring = 0;
  nzcertctx *stored = nullptr;
  nzdtt_areas *w = nullptr;
  if (nzdcpca_connection_authenticated(ctx, NZDCP_ID_CERTIFICATES) != NZERROR_OK ||
      nzdcgc_get_cert(ctx, identity, nullptr, &stored, nullptr) != NZERROR_OK || stored == nullptr) {
    st = NZERROR_CERTIFICATE_VERIFY;
  } else {
    w = static_cast<nzdtt_areas *>(nzumalloc(ctx, sizeof(nzdtt_areas), &st));
    uint32_t slen = 0, plen = 0;
    if (st == NZERROR_OK) st = nzdtt_der(ctx, stored, w->a, &slen);
    if (st == NZERROR_OK) st = nzdtt_der(ctx, peer, w->b, &plen);
    if (st == NZERROR_OK && (slen != plen || memcmp(w->a, w->b, slen) != 0))
      st = NZERROR_CERTIFICATE_VERIFY;
  }
  nzumfree(ctx, reinterpret_cast<void **>(&w));
  (void)nzdcfcx_free_cert_ctx(ctx, &stored);
  (void)nzduui2_destroy_ui(ctx, &identity);
  return st;
}

}  // extern "C"
