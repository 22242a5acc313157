// Certificates: decoded from DER (the bytes kept as received, since
// certificates are compared byte for byte), their fields read out, and the
// fields of a new certificate set.
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "core/os/os_alloc.h"
#include "network/toolkit/kit/kit_internal.h"

namespace {

// Drops the DER and the public-key DER handed out before a change.
void nzk_cert_forget(nzkcert *cert) {
  // Pointers obtained earlier from nzk_cert_der or nzk_cert_fields die here. The null left behind
  // is what makes those two encode afresh on their next call.
  free(cert->der);
  cert->der = nullptr;
  cert->derlen = 0;
  free(cert->spki);
  cert->spki = nullptr;
  cert->spkilen = 0;
}

// Leaves a certificate without an X509, the state in which nzk_cert_der, nzk_cert_fields and
// nzk_cert_sign answer NZK_E_STATE.
void nzk_cert_empty(nzkcert *cert) {
  nzk_cert_forget(cert);
  X509_free(cert->x509);
  cert->x509 = nullptr;
  cert->sigalg = NZK_SIG_OTHER;
}

// A validity time in 32 unsigned bits of seconds since 1970, through a
// 64-bit computation: before 1970 gives 0, past the 32 bits 0xFFFFFFFF.
int32_t nzk_time_u32(const ASN1_TIME *t, uint32_t *out) {
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  // ASN1_TIME_to_tm reads a null time as the current time, so a missing validity date has to be
  // turned away first.
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return nzk_fail(NZK_E_DATA);
  // struct tm counts years from 1900 and months from 0, so January 1970 arrives as 70 and 0 and is
  // passed on as 1970 and 1.
  const int64_t s = nzk_utc_seconds(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                    tm.tm_min, tm.tm_sec);
  *out = s < 0 ? 0u : s > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(s);
  return NZK_OK;
}

// An ASN1_TIME for 32-bit seconds (UTCTime up to 2049, GeneralizedTime
// after), computed without the platform's time_t.
int32_t nzk_set_time(ASN1_TIME *t, uint32_t seconds) {
  const int64_t days = seconds / 86400;
  const int64_t rest = seconds % 86400;
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  int64_t z = days + 719468;
  // Day counts are moved to start at 1 March of year 0, which puts the leap day at the end of each
  // counted year. An era is 400 years, or 146097 days. For seconds = 0, z is 719468, era is 4 and
  // doe is 135080.
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365: 135080 - 92 + 3 - 0 = 134991, which gives year
  // 369 of the era and so y = 1969.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Five months from March on span 153 days, which lets integer arithmetic find the month, with 0
  // for March. Day 306 gives mp = 10 and d = 1, and so m = 1.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year counted from March but belong to the next civil year, so
  // 1969 becomes 1970 in the example.
  if (m <= 2) ++y;
  char text[32];
  const bool utc = y >= 1950 && y <= 2049;
  // UTCTime has a two-digit year and GeneralizedTime a four-digit one: 0 seconds gives
  // 700101000000Z, while a date in 2050 starts with 2050.
  snprintf(text, sizeof text, "%0*lld%02lld%02lld%02lld%02lld%02lldZ", utc ? 2 : 4,
           static_cast<long long>(utc ? y % 100 : y), static_cast<long long>(m),
           static_cast<long long>(d), static_cast<long long>(rest / 3600),
           static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  const int ok = utc ? ASN1_UTCTIME_set_string(t, text) : ASN1_GENERALIZEDTIME_set_string(t, text);
  return ok == 1 ? NZK_OK : nzk_fail(NZK_E_DATA);
}

}  // namespace

extern "C" {

// Inverse of the date arithmetic in nzk_set_time, again with years starting in March. 1970-01-01
// gives y = 1969, era = 4, yoe = 369, mp = 10, doy = 306 and doe = 135080, so days is 584388 +
// 135080 - 719468 = 0. The fields are not range-checked; a second of 60 simply runs into the next
// minute.
int64_t nzk_utc_seconds(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                        int32_t second) {
  // Days from 1970-01-01 of a proleptic Gregorian date.
  const int64_t y = int64_t{year} - (month <= 2 ? 1 : 0);
  // Division truncates toward zero, so negative years are shifted to round down: y = -1 gives era
  // -1 and yoe 399, which keeps yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (int64_t{month} + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
}

int32_t nzk_cert_create(nzkcert **out) {
  if (out == nullptr) return NZK_E_ARGUMENT;
  auto *cert = static_cast<nzkcert *>(slalloc(sizeof(nzkcert)));
  *out = cert;
  if (cert == nullptr) return NZK_E_MEMORY;
  // A null x509 marks the certificate as empty until nzk_cert_set_der or nzk_cert_set_fields fills
  // it.
  memset(cert, 0, sizeof *cert);
  return NZK_OK;
}

void nzk_cert_destroy(nzkcert **cert) {
  if (cert == nullptr || *cert == nullptr) return;
  nzk_cert_empty(*cert);
  free(*cert);
  *cert = nullptr;
}

// Replaces the whole content, but only once decoding and copying have both succeeded. On failure
// the certificate keeps what it had.
int32_t nzk_cert_set_der(nzkcert *cert, const uint8_t *der, uint32_t len) {
  if (cert == nullptr || der == nullptr || len == 0 || len > INT32_MAX) return NZK_E_ARGUMENT;
  const nzklib *lib = nzk_lib();
  if (lib == nullptr) return NZK_E_UNAVAILABLE;
  X509 *x = X509_new_ex(lib->ctx, nullptr);
  if (x == nullptr) return nzk_fail(NZK_E_MEMORY);
  const unsigned char *p = der;
  if (d2i_X509(&x, &p, static_cast<long>(len)) == nullptr) {
    X509_free(x);
    return nzk_fail(NZK_E_DATA);
  }
  // d2i_X509 moves p past what it consumed, so any other end position means extra bytes after the
  // certificate.
  if (p != der + len) {
    X509_free(x);
    return NZK_E_INPUT;
  }
  auto *copy = static_cast<uint8_t *>(slalloc(len));
  if (copy == nullptr) {
    X509_free(x);
    return NZK_E_MEMORY;
  }
  memcpy(copy, der, len);
  // The copy has to exist before this call, which frees the old DER; the input may be that very
  // buffer.
  nzk_cert_empty(cert);
  cert->x509 = x;
  cert->der = copy;
  cert->derlen = len;
  return NZK_OK;
}

// Lends out the certificate's own buffer, which the caller must not free and which lasts until the
// next change or destroy. Received bytes are returned as they came; otherwise the encoding is made
// on first request and kept.
int32_t nzk_cert_der(nzkcert *cert, const uint8_t **der, uint32_t *len) {
  if (cert == nullptr || der == nullptr || len == nullptr) return NZK_E_ARGUMENT;
  if (cert->der == nullptr) {
    if (cert->x509 == nullptr) return NZK_E_STATE;
    unsigned char *enc = nullptr;
    const int n = i2d_X509(cert->x509, &enc);
    if (n <= 0) return nzk_fail(NZK_E_DATA);
    // The encoding is moved out of libcrypto's allocation because nzk_cert_forget releases der
    // with free, not OPENSSL_free.
    auto *copy = static_cast<uint8_t *>(slalloc(static_cast<size_t>(n)));
    if (copy != nullptr) memcpy(copy, enc, static_cast<size_t>(n));
    OPENSSL_free(enc);
    if (copy == nullptr) return NZK_E_MEMORY;
    cert->der = copy;
    cert->derlen = static_cast<uint32_t>(n);
  }
  *der = cert->der;
  *len = cert->derlen;
  return NZK_OK;
}

// Fills out with pointers into the certificate, not copies, so they hold only while it is neither
// changed nor destroyed.
int32_t nzk_cert_fields(nzkcert *cert, nzkcertfields *out) {
  if (cert == nullptr || out == nullptr) return NZK_E_ARGUMENT;
  if (cert->x509 == nullptr) return NZK_E_STATE;
  X509 *x = cert->x509;
  memset(out, 0, sizeof *out);
  const long version = X509_get_version(x);
  // The encoded version is one less than the usual name: 0 is v1 and 2 is v3.
  if (version < 0 || version > 2) return NZK_E_DATA;
  out->version_nzkcertfields = static_cast<uint32_t>(version);
  const ASN1_INTEGER *serial = X509_get0_serialNumber(x);
  // These are the big-endian magnitude bytes; libcrypto keeps the sign of a negative serial
  // elsewhere. An empty serial leaves the null and 0 from the memset.
  if (serial != nullptr && ASN1_STRING_length(serial) > 0) {
    out->serial_nzkcertfields = ASN1_STRING_get0_data(serial);
    out->seriallen_nzkcertfields = static_cast<uint32_t>(ASN1_STRING_length(serial));
  }
  const int nid = X509_get_signature_nid(x);
  // A certificate not yet signed reports what its fields were set with.
  uint32_t sigalg = NZK_SIG_OTHER;
  if (nid == NID_md5WithRSAEncryption) sigalg = NZK_SIG_MD5_RSA;
  else if (nid == NID_undef) sigalg = cert->sigalg;
  out->sigalg_nzkcertfields = sigalg;
  // The two views are stored in the certificate itself, so a later call refills the same ones that
  // earlier results point to.
  nzk_name_view(&cert->issuer, X509_get_issuer_name(x));
  nzk_name_view(&cert->subject, X509_get_subject_name(x));
  out->issuer_nzkcertfields = &cert->issuer;
  out->subject_nzkcertfields = &cert->subject;
  int32_t rc = nzk_time_u32(X509_get0_notBefore(x), &out->notbefore_nzkcertfields);
  if (rc == NZK_OK) rc = nzk_time_u32(X509_get0_notAfter(x), &out->notafter_nzkcertfields);
  if (rc != NZK_OK) return rc;
  // The public key is encoded once and reused until nzk_cert_forget drops it.
  if (cert->spki == nullptr) {
    unsigned char *enc = nullptr;
    const int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x), &enc);
    if (n <= 0) return nzk_fail(NZK_E_DATA);
    cert->spki = static_cast<uint8_t *>(slalloc(static_cast<size_t>(n)));
    if (cert->spki != nullptr) memcpy(cert->spki, enc, static_cast<size_t>(n));
    OPENSSL_free(enc);
    if (cert->spki == nullptr) return NZK_E_MEMORY;
    cert->spkilen = static_cast<uint32_t>(n);
  }
  out->spki_nzkcertfields = cert->spki;
  out->spkilen_nzkcertfields = cert->spkilen;
  return NZK_OK;
}

// Builds or alters the certificate's fields without signing it; nzk_cert_sign follows as a
// separate step. MD5 with RSA is the one algorithm accepted.
int32_t nzk_cert_set_fields(nzkcert *cert, const nzkcertfields *f) {
  if (cert == nullptr || f == nullptr || f->version_nzkcertfields > 2 ||
      f->sigalg_nzkcertfields != NZK_SIG_MD5_RSA || f->issuer_nzkcertfields == nullptr ||
      f->subject_nzkcertfields == nullptr || f->issuer_nzkcertfields->name == nullptr ||
      f->subject_nzkcertfields->name == nullptr || f->spki_nzkcertfields == nullptr ||
      f->spkilen_nzkcertfields == 0 || f->spkilen_nzkcertfields > INT32_MAX ||
      (f->serial_nzkcertfields == nullptr && f->seriallen_nzkcertfields != 0) ||
      f->seriallen_nzkcertfields > INT32_MAX)
    return NZK_E_ARGUMENT;
  const nzklib *lib = nzk_lib();
  if (lib == nullptr) return NZK_E_UNAVAILABLE;
  if (cert->x509 == nullptr) {
    cert->x509 = X509_new_ex(lib->ctx, nullptr);
    if (cert->x509 == nullptr) return nzk_fail(NZK_E_MEMORY);
  }
  X509 *x = cert->x509;
  nzk_cert_forget(cert);
  const unsigned char *p = f->spki_nzkcertfields;
  EVP_PKEY *pkey =
      d2i_PUBKEY_ex(nullptr, &p, static_cast<long>(f->spkilen_nzkcertfields), lib->ctx, nullptr);
  // The key must fill the given length exactly, so bytes left over after it are refused as well.
  if (pkey == nullptr || p != f->spki_nzkcertfields + f->spkilen_nzkcertfields) {
    EVP_PKEY_free(pkey);
    return nzk_fail(NZK_E_KEY);
  }
  bool ok = X509_set_version(x, static_cast<long>(f->version_nzkcertfields)) == 1 &&
            X509_set_pubkey(x, pkey) == 1 &&
            X509_set_issuer_name(x, f->issuer_nzkcertfields->name) == 1 &&
            X509_set_subject_name(x, f->subject_nzkcertfields->name) == 1;
  // X509_set_pubkey does not take over this reference, so it is dropped whether or not the setters
  // succeeded.
  EVP_PKEY_free(pkey);
  if (ok && f->seriallen_nzkcertfields != 0) {
    // The bytes are read as an unsigned big-endian number, so 01 00 becomes 256 and a lone 80
    // becomes 128, not a negative value. With length 0 the serial in the X509 is left as it was.
    BIGNUM *bn = BN_bin2bn(f->serial_nzkcertfields, static_cast<int>(f->seriallen_nzkcertfields),
                           nullptr);
    ASN1_INTEGER *serial = bn != nullptr ? BN_to_ASN1_INTEGER(bn, nullptr) : nullptr;
    ok = serial != nullptr && X509_set_serialNumber(x, serial) == 1;
    // X509_set_serialNumber stores a copy, so both temporaries are released here; the two free
    // calls accept null.
    ASN1_INTEGER_free(serial);
    BN_free(bn);
  }
  if (!ok) return nzk_fail(NZK_E_DATA);
  int32_t rc = nzk_set_time(X509_getm_notBefore(x), f->notbefore_nzkcertfields);
  if (rc == NZK_OK) rc = nzk_set_time(X509_getm_notAfter(x), f->notafter_nzkcertfields);
  if (rc != NZK_OK) return rc;
  // Remembered because an unsigned X509 names no signature algorithm; nzk_cert_fields falls back
  // on this value in that case.
  cert->sigalg = f->sigalg_nzkcertfields;
  return NZK_OK;
}

}  // extern "C"

// Signs the certificate in place with MD5, so the fields must be set beforehand. Changing them
// afterwards calls for signing again.
extern "C" int32_t nzk_cert_sign(nzkcert *cert, const nzkkey *key) {
  if (cert == nullptr || key == nullptr || key->pkey == nullptr || !key->is_private)
    return NZK_E_ARGUMENT;
  if (cert->x509 == nullptr) return NZK_E_STATE;
  const nzklib *lib = nzk_lib();
  if (lib == nullptr) return NZK_E_UNAVAILABLE;
  EVP_MD_CTX *mctx = EVP_MD_CTX_new();
  // The chain stops at the first failure, so a null context never reaches the signing calls.
  // X509_sign_ctx returns the signature's length, hence the test for more than 0.
  const bool ok =
      mctx != nullptr &&
      EVP_DigestSignInit_ex(mctx, nullptr, "MD5", lib->ctx, nullptr, key->pkey, nullptr) == 1 &&
      X509_sign_ctx(cert->x509, mctx) > 0;
  EVP_MD_CTX_free(mctx);
  if (!ok) return nzk_fail(NZK_E_DATA);
  // What was handed out of the unsigned certificate no longer holds.
  nzk_cert_forget(cert);
  return NZK_OK;
}
