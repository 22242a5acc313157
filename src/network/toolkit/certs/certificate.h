// Certificates as the toolkit carries them: a certificate context holding
// the kit's certificate object and the fields read out of it, made from
// DER received from a peer or read from storage, copied, turned back into
// DER and freed; certificate type texts; the request records; PKCS #10
// requests for a new key pair; and signed public keys and challenges as
// browsers send them.
//
// A certificate's DER is kept exactly as received: copies and comparisons
// are byte for byte. Whoever asks for the DER names the size of the buffer
// it goes to; a certificate that does not fit is refused with 28776 and
// nothing is written.
//
// The requests are signed with MD5 with RSA over 512-bit keys: kept because
// the peers and the stored certificates of this system use them.
#ifndef MORVEX_NETWORK_TOOLKIT_CERTIFICATE_H
#define MORVEX_NETWORK_TOOLKIT_CERTIFICATE_H

#include "network/toolkit/common/toolkit.h"
#include "network/toolkit/keys/key_records.h"
#include "network/toolkit/kit/kit.h"
#include "network/toolkit/kitcb/kit_callbacks.h"
#include "network/toolkit/names/user_identity.h"

#ifdef __cplusplus
extern "C" {
#endif

// Certificate types.
enum { NZDC_X509V1 = 1, NZDC_X509V3 = 2 };
// The context's signature-algorithm value for MD5 with RSA.
#define NZDC_SIG_MD5_RSA 3u
// The work area of copies: a certificate over this size is not copied.
#define NZDC_COPY_AREA 2048u
// The label of certificates this toolkit issues.
#define NZDC_ISSUED_LABEL "GG"

// The certificate context, cleared at creation.
typedef struct nzcertctx {
  uint32_t type_nzcertctx;         // 1 when the version field is 0, else 0
  uint8_t *serial_nzcertctx;       // a copy of the serial number's bytes
  uint32_t seriallen_nzcertctx;
  uint32_t sigalg_nzcertctx;       // NZDC_SIG_MD5_RSA, else 0
  nzuserinfo *issuer_nzcertctx;
  uint32_t validfrom_nzcertctx;    // seconds since 1970-01-01 UTC
  uint32_t validuntil_nzcertctx;
  nzuserinfo *subject_nzcertctx;
  nzkcert *cert_nzcertctx;         // the kit's certificate object; owned
  nzstring label_nzcertctx;        // stored with the certificate by the database storage
  uint8_t *encder_nzcertctx;       // the DER under password-based encryption (trust points); owned
  uint32_t encderlen_nzcertctx;
} nzcertctx;

// Request records; their fields are filled by the storage methods.
#define NZDC_CERTREQ_TEXTS 7u
#define NZDC_REQDESC_TEXTS 22u
#define NZDC_NAMEDESC_TEXTS 7u

typedef struct nzdccertreq {
  uint32_t derlen_nzdccertreq;
  uint8_t *der_nzdccertreq;
  nzstring *texts_nzdccertreq[NZDC_CERTREQ_TEXTS];  // each made empty
  uint8_t *id_nzdccertreq;
  uint32_t idlen_nzdccertreq;
} nzdccertreq;

typedef struct nzdcreqdesc {
  nzstring *texts_nzdcreqdesc[NZDC_REQDESC_TEXTS];  // each made empty
  uint8_t *bytes_nzdcreqdesc;                       // null and 0 when made
  uint32_t len_nzdcreqdesc;
} nzdcreqdesc;

typedef struct nzdcnamedesc {
  nzstring *texts_nzdcnamedesc[NZDC_NAMEDESC_TEXTS];  // each made empty
} nzdcnamedesc;

// A signed public key and challenge as received: its length and bytes, and
// the subject's name text.
typedef struct nzdcnsreq {
  uint32_t len_nzdcnsreq;
  const uint8_t *bytes_nzdcnsreq;
  const nzstring *subject_nzdcnsreq;
} nzdcnsreq;

// A certificate issued from a signed public key and challenge is valid this
// long from the moment of issue.
#define NZDC_NSCR_VALIDITY 63071999u
// Identifiers are digests of at most this many bytes.
#define NZDC_ID_MAX 20u
// Validity of a certificate issued for a request when the profile names
// no period that can be read: 180 days.
#define NZDC_DEFAULT_VALIDITY 15552000u

// --- Contexts and DER (cert_context.cpp) ---

nzerror nzdcccx_create_certctx(nzctx *ctx, nzcertctx **out);
// The fields of the context's kit certificate: 28750 (the kit's failure
// traced under the function number fn, unless it is 0) when there are none.
nzerror nzdc_read_fields(nzctx *ctx, int32_t fn, nzcertctx *cert, nzkcertfields *f);
// A kit certificate from the DER, its fields filled in: 28750 when the kit
// cannot read it (the context left without a certificate).
nzerror nzdcdtc_der_to_cert(nzctx *ctx, const uint8_t *der, uint32_t len, nzcertctx *cert);
nzerror nzddrdc_DER_to_cert(nzctx *ctx, const uint8_t *der, uint32_t len, nzcertctx *cert);
// Fills type, serial, signature algorithm, issuer, subject and validity
// from the kit: 28750 when they cannot be read.
nzerror nzdcec_expand_cert(nzctx *ctx, nzcertctx *cert);
// The DER into buf (size bytes): 28791 for a null certificate context,
// 28750 when the kit has none, 28776 when size cannot hold it (nothing
// written).
nzerror nzdcgb_get_ber(nzctx *ctx, nzcertctx *cert, uint8_t *buf, uint32_t size, uint32_t *len);
nzerror nzddrgb_get_ber(nzctx *ctx, nzcertctx *cert, uint8_t *buf, uint32_t size, uint32_t *len);
// A new context from the source's DER (at most NZDC_COPY_AREA bytes); 0
// and nothing copied for a null output address or source.
nzerror nzdccp_cp_cert(nzctx *ctx, nzcertctx **out, nzcertctx *src);
// Frees the context with all it holds and nulls the pointer: 28758 without
// a toolkit context.
nzerror nzdcfcx_free_cert_ctx(nzctx *ctx, nzcertctx **cert);
nzerror nzddrfco_free_certobj(nzctx *ctx, nzcertctx **cert);
// Frees serial, names and the kit object but keeps the context and its
// encrypted DER.
nzerror nzdcfsc_free_cert_content(nzctx *ctx, nzcertctx *cert);
// 0 when the kit has the certificate's DER and fields, else 28750; nothing
// is stored.
nzerror nzddrcs_store_cert(nzctx *ctx, nzcertctx *cert);
// A placeholder kept for its callers: 0.
nzerror nzdcdc_destroy_cert(nzctx *ctx);
// Type code to text and back: 28761 when not found (null text, code 0).
nzerror nzdcce2s(nzctx *ctx, uint32_t code, const char **text);
nzerror nzdccs2e(nzctx *ctx, const char *text, uint32_t len, uint32_t *code);

// --- Names of certificates (cert_names.cpp) ---

// A new identity from the certificate's subject.
nzerror nzdcgui_get_userinfo(nzctx *ctx, nzcertctx *cert, nzuserinfo **out);
// The subject's whole name (type 1) or part into buf; *len holds buf's
// size in and the length out: 28776 when it does not fit.
nzerror nzdcgna_get_name(nzctx *ctx, nzcertctx *cert, uint32_t type, char *buf, uint32_t *len);
nzerror nzddrgna_get_name(nzctx *ctx, nzcertctx *cert, uint32_t type, char *buf, uint32_t *len);
// Info code 2001 only: the issuer's whole name into buf (size bytes) and
// its length: 28750 for any other code, a null buffer or certificate,
// 28776 when size cannot hold it.
#define NZDC_INFO_ISSUER 2001u
nzerror nzdcginfo_get_info(nzctx *ctx, nzcertctx *cert, uint32_t code, char *buf, uint32_t size,
                           uint32_t *len);
nzerror nzddrginfo_get_info(nzctx *ctx, nzcertctx *cert, uint32_t code, char *buf,
                            uint32_t size, uint32_t *len);

// --- Request records and PKCS #10 requests (cert_requests.cpp) ---

// 28750 for a null output, the memory status when an allocation fails
// (the record made so far returned).
nzerror nzdcrc_create_certreq(nzctx *ctx, nzdccertreq **out);
nzerror nzdcrd_destroy_certreq(nzctx *ctx, nzdccertreq **rec);
// 0 for a null output address, 28756 when an allocation fails.
nzerror nzdcri_init_certreq(nzctx *ctx, nzdcreqdesc **out);
nzerror nzdcrd_deinit_certreq(nzctx *ctx, nzdcreqdesc **rec);
nzerror nzdcdi_init_certdl(nzctx *ctx, nzdcnamedesc **out);
nzerror nzdcdd_deinit_certdl(nzctx *ctx, nzdcnamedesc **rec);
// Writes a PKCS #10 request for a new 512-bit key pair and the subject to
// the stream, signed with MD5 with RSA; the key pair goes into the
// context's in-memory certificate database. 28750 for a kit failure.
nzerror nzdcccr_create_cert_req(nzctx *ctx, nzduckio *io, const nzuserinfo *subject);

// --- Signed public keys and challenges (signed_challenge.cpp) ---

// Decodes the request: its parts belong to *out, which the caller
// destroys with nzk_spkac_destroy. A kit code, or 0.
int32_t DecodeNSRequest(const uint8_t *ber, uint32_t len, nzkspkac **out, nzkspkacparts *parts);
// Reads and verifies a signed public key and challenge into the kit
// certificate's fields: subject and issuer the parsed subject name, the
// request's public key, version 0, MD5 with RSA, valid from now for
// NZDC_NSCR_VALIDITY seconds. The challenge goes to challenge (*challengelen
// bytes in, its length out) when asked for, the digest of the signed part
// (at most NZDC_ID_MAX bytes) to id when asked for. 0, a kit code, or -1
// for a null request or a subject name that cannot be made.
int32_t DecomposeNSCR(nzctx *ctx, nzkcert *cert, char *challenge, uint32_t *challengelen,
                      const nzdcnsreq *request, uint8_t *id, uint32_t *idlen);

// --- Storage look-ups and issuing (cert_pending.cpp) ---
//
// The look-ups open the data layer's certificate handle when it is closed
// and close it after the call; storage failures come back unchanged.
// Without a data layer a store or a look-up by subject does nothing and
// gives 0 (no certificate); a typed look-up gives 28751. Issuing reaches
// the wallet and the kit's signer, which are not part of the toolkit yet:
// where it would go there it gives 28841 and touches nothing.

// Stores the certificate context object (a record list of one).
nzerror nzdcsc_store_cert(nzctx *ctx, void *ignored, void *object);
// The stored certificate of the identity's subject, of type "X.509v1".
nzerror nzdcgc_get_cert(nzctx *ctx, const nzuserinfo *identity, void *ignored3, nzcertctx **out,
                        void *ignored5);
// A database source: user, password, address.
typedef struct nzdcdbsrc {
  nzstring user_nzdcdbsrc;
  nzstring password_nzdcdbsrc;
  nzstring address_nzdcdbsrc;
} nzdcdbsrc;
// The stored certificate of the kind, from the source given or, when it is
// null, from the one the parameters locate.
nzerror nzdcgd_get_typedcert(nzctx *ctx, uint32_t kind, nzcertctx **out, const nzdcdbsrc *src);
nzerror nzdcgt_get_rootcert(nzctx *ctx, nzcertctx **out);
nzerror nzdcgr_get_repositorycert(nzctx *ctx, nzcertctx **out, const nzdcdbsrc *src);
nzerror nzdccc_create_cert(nzctx *ctx, nzduuiadm *profile, const nzuserinfo *subject,
                           nzcertctx *out, nzprivkey *key);
nzerror nzdcfcr_fufill_cert_req(nzctx *ctx, nzduuiadm *profile, nzduckio *io, nzcertctx *out);
nzerror nzdcfcc_fulfill_client_cert_req(nzctx *ctx, nzduuiadm *profile, const nzdcnsreq *request,
                                        nzcertctx *out);
// Sets an issued certificate's fields: valid from now; when the fields
// carry a serial number, valid for the profile's period (its validity text
// as seconds from today, else NZDC_DEFAULT_VALIDITY; an end past 32 bits
// is the last second they hold), the profile's version and signature
// algorithm, and the serial number the given bytes (at most NZDC_ID_MAX;
// the fields point at them, so they must outlive the fields' use). 0.
nzerror nzdcicf_init_certfields(nzctx *ctx, nzkcertfields *fields, const nzdcprof *profile,
                                const uint8_t *serial, uint32_t seriallen);

// Stored-object kinds of the typed look-ups.
enum { NZDC_KIND_ROOT = 19, NZDC_KIND_REPOSITORY = 20 };

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_CERTIFICATE_H
