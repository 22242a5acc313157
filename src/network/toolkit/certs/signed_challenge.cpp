// Signed public keys and challenges: decoded, verified with the request's
// own public key, and turned into the fields of a certificate to issue.
#include <string.h>
#include <time.h>

#include "network/toolkit/certs/certificate.h"

namespace {

// Now as 32-bit seconds since 1970, from a 64-bit clock.
uint32_t nzdc_now(void) {
  // time gives -1 on failure, which becomes 0; a count past 32 bits is held at the last value, so
  // 4294967296 becomes 4294967295.
  const int64_t now = static_cast<int64_t>(time(nullptr));
  return now < 0 ? 0u : now > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(now);
}

// The identity parsed from the subject's name text and two kit names built
// from it (subject and issuer): 0 or -1.
int32_t nzdc_subject_names(nzctx *ctx, const nzstring *text, nzkname **subject, nzkname **issuer) {
  if (text == nullptr) return -1;
  nzuserinfo *rec = nullptr;
  nzerror st = nzduui1_create_ui(ctx, &rec);
  if (st == NZERROR_OK) st = nzduui7_parse_x509_name(ctx, rec, text->text_nzstring, text->len_nzstring);
  if (st == NZERROR_OK) st = nzdurcn_createname(ctx, subject, rec);
  if (st == NZERROR_OK) st = nzdurcn_createname(ctx, issuer, rec);
  // The identity serves only to build the names, so it goes on success and failure alike.
  nzduui2_destroy_ui(ctx, &rec);
  // One name may exist when the other failed. Both pointers must come in null, since either may be
  // destroyed without having been set.
  if (st != NZERROR_OK) {
    nzk_name_destroy(subject);
    nzk_name_destroy(issuer);
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

int32_t DecodeNSRequest(const uint8_t *ber, uint32_t len, nzkspkac **out, nzkspkacparts *parts) {
  if (out == nullptr || parts == nullptr) return NZK_E_ARGUMENT;
  int32_t rc = nzk_spkac_decode(ber, len, out);
  if (rc == NZK_OK) rc = nzk_spkac_parts(*out, parts);
  // A failure leaves the caller nothing to destroy, which is why DecomposeNSCR can return at once.
  if (rc != NZK_OK) nzk_spkac_destroy(out);
  return rc;
}

int32_t DecomposeNSCR(nzctx *ctx, nzkcert *cert, char *challenge, uint32_t *challengelen,
                      const nzdcnsreq *request, uint8_t *id, uint32_t *idlen) {
  if (request == nullptr) return -1;
  if (cert == nullptr) return NZK_E_ARGUMENT;
  nzkspkac *req = nullptr;
  nzkspkacparts parts;
  int32_t rc = DecodeNSRequest(request->bytes_nzdcnsreq, request->len_nzdcnsreq, &req, &parts);
  if (rc != NZK_OK) return rc;
  // Verified before anything is written, so a bad signature leaves the challenge and id buffers
  // untouched. A later failure may leave them filled.
  rc = nzk_spkac_verify(req);
  if (rc == NZK_OK && challengelen != nullptr) {
    // A 20-byte challenge with *challengelen at 16 gives NZK_E_OUTPUT, with nothing copied and the
    // length unchanged.
    if (challenge == nullptr || parts.challengelen_nzkspkacparts > *challengelen) {
      rc = NZK_E_OUTPUT;
    } else {
      if (parts.challengelen_nzkspkacparts != 0)
        memcpy(challenge, parts.challenge_nzkspkacparts, parts.challengelen_nzkspkacparts);
      *challengelen = parts.challengelen_nzkspkacparts;
    }
  }
  // *idlen is output only and is not read as a size, so id needs room for NZDC_ID_MAX bytes.
  if (rc == NZK_OK && (id != nullptr || idlen != nullptr)) {
    uint8_t digest[NZDC_ID_MAX];
    uint32_t n = 0;
    rc = nzk_spkac_digest(req, digest, sizeof digest, &n);
    if (rc == NZK_OK && id != nullptr) memcpy(id, digest, n);
    if (rc == NZK_OK && idlen != nullptr) *idlen = n;
  }
  nzkname *subject = nullptr;
  nzkname *issuer = nullptr;
  if (rc == NZK_OK && nzdc_subject_names(ctx, request->subject_nzdcnsreq, &subject, &issuer) != 0)
    rc = -1;
  if (rc == NZK_OK) {
    const uint32_t now = nzdc_now();
    // The sum is made in 64 bits so it cannot wrap: a now of 4250000000 gives 4313071999, which is
    // cut to 4294967295 below.
    const uint64_t until = uint64_t{now} + NZDC_NSCR_VALIDITY;
    nzkcertfields f;
    memset(&f, 0, sizeof f);
    f.version_nzkcertfields = 0;
    f.sigalg_nzkcertfields = NZK_SIG_MD5_RSA;
    f.notbefore_nzkcertfields = now;
    f.notafter_nzkcertfields = until > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(until);
    f.subject_nzkcertfields = subject;
    f.issuer_nzkcertfields = issuer;
    // Borrowed from the decoded request, so req has to live until the fields are set.
    f.spki_nzkcertfields = parts.spki_nzkspkacparts;
    f.spkilen_nzkcertfields = parts.spkilen_nzkspkacparts;
    rc = nzk_cert_set_fields(cert, &f);
  }
  nzk_name_destroy(&subject);
  nzk_name_destroy(&issuer);
  nzk_spkac_destroy(&req);
  return rc;
}

}  // extern "C"
