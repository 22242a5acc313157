// Signed public keys and challenges, as browsers send them for a client
// certificate: decoded, verified with their own public key and digested.
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/toolkit/kit/kit_internal.h"

// Parses a signed public key with its challenge and serves its parts, a signature check and a
// digest. nzk_spkac_decode keeps the parsed structure and re-encodes three pieces of it, which
// nzk_spkac_parts and nzk_spkac_digest use; nzk_spkac_verify works on the parsed structure. The
// other functions rely on decode having filled every piece. The caller ends with
// nzk_spkac_destroy, after which pointers obtained from nzk_spkac_parts are dead.
struct nzkspkac {
  NETSCAPE_SPKI *spki;
  unsigned char *signedder;  // DER of the signed part
  int signedlen;
  unsigned char *spkider;    // DER of the public key
  int spkilen;
  unsigned char *algder;     // DER of the signature algorithm
  int alglen;
};

extern "C" {

// Decode also calls this for a half-built request: pieces not reached are still null, which the
// libcrypto free functions accept. The caller's pointer is nulled, so a second call does nothing.
void nzk_spkac_destroy(nzkspkac **req) {
  if (req == nullptr || *req == nullptr) return;
  NETSCAPE_SPKI_free((*req)->spki);
  OPENSSL_free((*req)->signedder);
  OPENSSL_free((*req)->spkider);
  OPENSSL_free((*req)->algder);
  free(*req);
  *req = nullptr;
}

int32_t nzk_spkac_decode(const uint8_t *ber, uint32_t len, nzkspkac **out) {
  if (out == nullptr) return NZK_E_ARGUMENT;
  *out = nullptr;
  if (ber == nullptr || len == 0 || len > INT32_MAX) return NZK_E_ARGUMENT;
  auto *req = static_cast<nzkspkac *>(slalloc(sizeof(nzkspkac)));
  if (req == nullptr) return NZK_E_MEMORY;
  // The i2d calls below allocate their output only when the pointer they are given is null, so the
  // zeroed fields matter for more than cleanup.
  memset(req, 0, sizeof *req);
  // d2i moves p past what it parsed: a 300-byte structure in a 304-byte input leaves p four bytes
  // short of the end, and the request is refused with NZK_E_INPUT.
  const unsigned char *p = ber;
  req->spki = d2i_NETSCAPE_SPKI(nullptr, &p, static_cast<long>(len));
  int32_t rc = NZK_OK;
  if (req->spki == nullptr || req->spki->spkac == nullptr || req->spki->signature == nullptr)
    rc = nzk_fail(NZK_E_DATA);
  else if (p != ber + len)
    rc = NZK_E_INPUT;
  if (rc == NZK_OK) {
    // The parts in DER, whatever encoding the request came in.
    req->signedlen = i2d_NETSCAPE_SPKAC(req->spki->spkac, &req->signedder);
    req->spkilen = i2d_X509_PUBKEY(req->spki->spkac->pubkey, &req->spkider);
    req->alglen = i2d_X509_ALGOR(&req->spki->sig_algor, &req->algder);
    if (req->signedlen <= 0 || req->spkilen <= 0 || req->alglen <= 0) rc = nzk_fail(NZK_E_DATA);
  }
  if (rc != NZK_OK) {
    nzk_spkac_destroy(&req);
    return rc;
  }
  *out = req;
  return NZK_OK;
}

int32_t nzk_spkac_parts(const nzkspkac *req, nzkspkacparts *out) {
  if (req == nullptr || out == nullptr) return NZK_E_ARGUMENT;
  const NETSCAPE_SPKAC *spkac = req->spki->spkac;
  const ASN1_IA5STRING *challenge = spkac->challenge;
  const ASN1_BIT_STRING *sig = req->spki->signature;
  out->signed_nzkspkacparts = req->signedder;
  out->signedlen_nzkspkacparts = static_cast<uint32_t>(req->signedlen);
  out->spki_nzkspkacparts = req->spkider;
  out->spkilen_nzkspkacparts = static_cast<uint32_t>(req->spkilen);
  out->challenge_nzkspkacparts = challenge != nullptr ? ASN1_STRING_get0_data(challenge) : nullptr;
  out->challengelen_nzkspkacparts =
      challenge != nullptr ? static_cast<uint32_t>(ASN1_STRING_length(challenge)) : 0;
  out->sigalg_nzkspkacparts = OBJ_obj2nid(req->spki->sig_algor.algorithm) == NID_md5WithRSAEncryption
                                  ? NZK_SIG_MD5_RSA
                                  : NZK_SIG_OTHER;
  out->sigalgder_nzkspkacparts = req->algder;
  out->sigalgderlen_nzkspkacparts = static_cast<uint32_t>(req->alglen);
  out->signature_nzkspkacparts = ASN1_STRING_get0_data(sig);
  out->signaturelen_nzkspkacparts = static_cast<uint32_t>(ASN1_STRING_length(sig));
  return NZK_OK;
}

int32_t nzk_spkac_verify(const nzkspkac *req) {
  if (req == nullptr) return NZK_E_ARGUMENT;
  const nzklib *lib = nzk_lib();
  if (lib == nullptr) return NZK_E_UNAVAILABLE;
  // The key stays owned by the request and is not freed here. Decoding can succeed for a key
  // libcrypto cannot use; that shows up only now, as null.
  EVP_PKEY *pkey = X509_PUBKEY_get0(req->spki->spkac->pubkey);
  if (pkey == nullptr) return nzk_fail(NZK_E_KEY);
  const int ok = ASN1_item_verify_ex(ASN1_ITEM_rptr(NETSCAPE_SPKAC), &req->spki->sig_algor,
                                     req->spki->signature, req->spki->spkac, nullptr, pkey,
                                     lib->ctx, nullptr);
  // The call gives 1 for a match, 0 for a mismatch and a negative value for an error, so a test
  // for nonzero would accept errors.
  return ok == 1 ? NZK_OK : nzk_fail(NZK_E_SIGNATURE);
}

int32_t nzk_spkac_digest(const nzkspkac *req, uint8_t *out, uint32_t room, uint32_t *len) {
  if (req == nullptr || out == nullptr || len == nullptr) return NZK_E_ARGUMENT;
  const nzklib *lib = nzk_lib();
  if (lib == nullptr) return NZK_E_UNAVAILABLE;
  int mdnid = NID_undef;
  // Looks up the digest within the signature algorithm: md5WithRSAEncryption yields MD5.
  // Algorithms without a separate digest, such as Ed25519, leave NID_undef and are refused.
  if (OBJ_find_sigid_algs(OBJ_obj2nid(req->spki->sig_algor.algorithm), &mdnid, nullptr) != 1 ||
      mdnid == NID_undef)
    return nzk_fail(NZK_E_UNAVAILABLE);
  EVP_MD *md = EVP_MD_fetch(lib->ctx, OBJ_nid2sn(mdnid), nullptr);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  const bool ok = md != nullptr && EVP_Digest(req->signedder, static_cast<size_t>(req->signedlen),
                                              digest, &n, md, nullptr) == 1;
  EVP_MD_free(md);
  if (!ok) return nzk_fail(NZK_E_UNAVAILABLE);
  *len = n < room ? n : room;
  // A short room cuts the digest and still succeeds: 32 bytes of SHA-256 with room 20 give the
  // first 20 bytes and a length of 20.
  memcpy(out, digest, *len);
  return NZK_OK;
}

}  // extern "C"
