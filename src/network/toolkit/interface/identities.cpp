// Identities: built from a certificate (or the certificate stored for a
// name), from a description, or as a copy; freed; and the public key of
// the certificate an identity holds.
//
// An identity owns every byte it points at: a description's certificate,
// trust qualifier and alias are copied into it, so that releasing the
// identity never frees memory the caller still holds.
#include <string.h>

#include "network/toolkit/interface/call_interface.h"
#include "network/toolkit/names/user_identity.h"

namespace {

// Turns certificates, stored names and descriptions into heap records that own copies of their
// data, and takes those records apart again. A name is looked up first and the certificate found
// then goes through the same path as one passed in directly. Each builder starts from a zeroed
// record and hangs every allocation on it at once, so one release routine can undo a half-built
// identity at whatever step it failed. The caller receives the pointer only after the last step
// succeeded, and gives it back through nztiAbortIdentity.
nzerror nzti_dup(nzctx *ctx, const uint8_t *bytes, uint32_t len, uint8_t **out) {
  return nztidup_copy_bytes(ctx, bytes, len, reinterpret_cast<void **>(out));
}

void nzti_free(nzctx *ctx, uint8_t **bytes) {
  if (*bytes != nullptr) nzumfree(ctx, reinterpret_cast<void **>(bytes));
}

// Frees an identity private record with its byte fields and clears the
// pointer.
void nzti_free_private(nzctx *ctx, nzttIdentityPrivate **priv) {
  // An identity may have no private part. The byte fields go before the record, because the record
  // holds the only pointers to them.
  if (*priv == nullptr) return;
  nzti_free(ctx, &(*priv)->trustqual_nzttIdentityPrivate);
  nzti_free(ctx, &(*priv)->serial_nzttIdentityPrivate);
  nzti_free(ctx, &(*priv)->cert_nzttIdentityPrivate);
  nzumfree(ctx, reinterpret_cast<void **>(priv));
}

// Allocates one zeroed record, or returns null with the reason in st. The zero fill matters to the
// cleanup code, which frees whatever pointer fields are not null.
template <typename T>
T *nzti_zalloc(nzctx *ctx, nzerror *st) {
  auto *p = static_cast<T *>(nzumalloc(ctx, sizeof(T), st));
  if (p != nullptr) memset(p, 0, sizeof(T));
  return p;
}

// Fills the new identity from the certificate.
nzerror nzti_from_cert(nzctx *ctx, nzcertctx *cert, nzttIdentity *id) {
  nzuserinfo *subject = nullptr;
  nzerror st = nzdcgui_get_userinfo(ctx, cert, &subject);
  if (st == NZERROR_OK) {
    char *name = nullptr;
    uint32_t len = 0;
    st = nzduui6_get_name(ctx, subject, NZDUUI_WHOLE, &name, &len);
    if (st == NZERROR_OK) {
      // The name buffer is handed over rather than copied: from here the identity owns it and
      // nztific_FreeIdentityContent frees it as the comment.
      id->comment_nzttIdentity = reinterpret_cast<uint8_t *>(name);
      id->commentlen_nzttIdentity = len;
    }
  }
  (void)nzduui2_destroy_ui(ctx, &subject);
  // The status is tested only after the subject has been destroyed, so a failed name look-up
  // releases it too.
  if (st != NZERROR_OK) return st;
  auto *priv = nzti_zalloc<nzttIdentityPrivate>(ctx, &st);
  if (priv == nullptr) return st;
  // The private record is attached before it is filled. When a later step fails, nztifc then
  // reaches the serial number and the DER area through the identity and frees them.
  id->private_nzttIdentity = priv;
  st = nzti_dup(ctx, cert->serial_nzcertctx, cert->seriallen_nzcertctx,
                &priv->serial_nzttIdentityPrivate);
  if (st != NZERROR_OK) return st;
  // A certificate without serial bytes yields a null copy with status 0, and the length is then
  // forced to 0 so that pointer and length agree.
  priv->seriallen_nzttIdentityPrivate =
      priv->serial_nzttIdentityPrivate != nullptr ? cert->seriallen_nzcertctx : 0;
  // The DER goes into an area of the certificate size the toolkit keeps:
  // a longer certificate is refused (28776) rather than cut.
  auto *area = static_cast<uint8_t *>(nzumalloc(ctx, NZDC_COPY_AREA, &st));
  if (area == nullptr) return st;
  priv->cert_nzttIdentityPrivate = area;
  // The DER length is written straight into the record. The area keeps its full NZDC_COPY_AREA
  // size even when the certificate is shorter, so certlen, not the allocation, bounds the valid
  // bytes.
  st = nzdcgb_get_ber(ctx, cert, area, NZDC_COPY_AREA, &priv->certlen_nzttIdentityPrivate);
  return st;
}

}  // namespace

extern "C" {

nzerror nztidup_copy_bytes(nzctx *ctx, const void *bytes, uint32_t len, void **out) {
  *out = nullptr;
  // Null input counts as success, so callers test the pointer and not the status to learn whether
  // a field is present. Input that is not null but has length 0 gives a one-byte buffer holding
  // just the terminator.
  if (bytes == nullptr) return NZERROR_OK;
  nzerror st = NZERROR_OK;
  // The length is widened before 1 is added: in 32 bits, a length of 4294967295 would wrap to 0.
  auto *copy = static_cast<uint8_t *>(nzumalloc(ctx, size_t{len} + 1, &st));
  if (copy == nullptr) return st;
  if (len != 0) memcpy(copy, bytes, len);
  copy[len] = 0;
  *out = copy;
  return NZERROR_OK;
}

nzerror nztific_FreeIdentityContent(nzctx *ctx, nzttIdentity *identity) {
  if (ctx == nullptr || identity == nullptr) return NZERROR_OK;
  nzti_free(ctx, &identity->alias_nzttIdentity);
  nzti_free(ctx, &identity->comment_nzttIdentity);
  nzti_free_private(ctx, &identity->private_nzttIdentity);
  // Clearing the record drops the freed pointers and their lengths, so a second call on it finds
  // nothing to free.
  memset(identity, 0, sizeof *identity);
  return NZERROR_OK;
}

nzerror nztifc(nzctx *ctx, nzcertctx *cert, nzttIdentity **out) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (out == nullptr) return NZERROR_INVALID_INPUT;
  *out = nullptr;
  if (cert == nullptr) return NZERROR_CERTIFICATE_VERIFY;
  nzerror st = NZERROR_OK;
  auto *id = nzti_zalloc<nzttIdentity>(ctx, &st);
  if (id == nullptr) return st;
  st = nzti_from_cert(ctx, cert, id);
  // A failed build can leave the comment, the private record or some of its fields set. The
  // content is released before the record that points at it.
  if (st != NZERROR_OK) {
    nztific_FreeIdentityContent(ctx, id);
    nzumfree(ctx, reinterpret_cast<void **>(&id));
    return st;
  }
  *out = id;
  return NZERROR_OK;
}

nzerror nztifdn(nzctx *ctx, uint32_t namelen, const char *name, nzttIdentity **out) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (out == nullptr) return NZERROR_INVALID_INPUT;
  *out = nullptr;
  // A null name is accepted only with length 0.
  if (name == nullptr && namelen != 0) return NZERROR_INVALID_INPUT;
  nzuserinfo *who = nullptr;
  nzerror st = nzduui1_create_ui(ctx, &who);
  // From here each step runs only while the status is still 0, and all paths fall through to the
  // same two releases at the end.
  if (st == NZERROR_OK) st = nzstr_alloc(ctx, &who->name_nzuserinfo, name, namelen);
  nzcertctx *cert = nullptr;
  if (st == NZERROR_OK) st = nzdcgc_get_cert(ctx, who, nullptr, &cert, nullptr);
  // A look-up that finds nothing is the storage's answer that the name has
  // no certificate.
  if (st == NZERROR_OK && cert == nullptr) st = NZERROR_RIO_RETRIEVE;
  // The identity gets its own copies of the serial number and the DER, which is why the
  // certificate can be released straight afterwards.
  if (st == NZERROR_OK) st = nztifc(ctx, cert, out);
  (void)nzdcfcx_free_cert_ctx(ctx, &cert);
  (void)nzduui2_destroy_ui(ctx, &who);
  return st;
}

nzerror nztipk_identity_to_public_key(nzctx *ctx, const nzttIdentity *identity, nzpubkey *key) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (key == nullptr) return NZERROR_INVALID_INPUT;
  // The key is derived from the stored DER alone, so an identity built from a description works
  // too when its certificate bytes were given.
  if (identity == nullptr || identity->private_nzttIdentity == nullptr ||
      identity->private_nzttIdentity->cert_nzttIdentityPrivate == nullptr)
    return NZERROR_GENERIC;
  const nzttIdentityPrivate *priv = identity->private_nzttIdentity;
  nzcertctx *cert = nullptr;
  nzerror st = nzdcccx_create_certctx(ctx, &cert);
  if (st == NZERROR_OK)
    st = nzddrdc_DER_to_cert(ctx, priv->cert_nzttIdentityPrivate,
                             priv->certlen_nzttIdentityPrivate, cert);
  if (st == NZERROR_OK) {
    // The caller's record is cleared only once the DER has been parsed. After an earlier failure
    // it is untouched, so a caller that frees its DER pointer regardless, as
    // nztkesk_encrypt_symmetric_key does, must zero the record beforehand.
    memset(key, 0, sizeof *key);
    st = nzdkguk_getukey(ctx, cert, key);
  }
  (void)nzdcfcx_free_cert_ctx(ctx, &cert);
  return st;
}

nzerror nztiCreateIdentity(nzctx *ctx, nzttIdentType type, const nzttIdentityDesc *desc,
                           nzttIdentity **out) {
  // The caller's pointer must be non-null on entry, yet its value is only tested: it is
  // overwritten with null next, and what it pointed at is neither read nor freed.
  if (ctx == nullptr || desc == nullptr || out == nullptr || *out == nullptr)
    return NZERROR_NO_MEMORY;
  *out = nullptr;
  nzerror st = NZERROR_OK;
  auto *id = nzti_zalloc<nzttIdentity>(ctx, &st);
  if (id == nullptr) return st;
  auto *priv = nzti_zalloc<nzttIdentityPrivate>(ctx, &st);
  // When this allocation fails, the status from nzumalloc makes the steps below skip, which keeps
  // them from using the null priv. Owner, serial number and comment stay empty from the zero fill.
  if (priv != nullptr) {
    id->private_nzttIdentity = priv;
    priv->type_nzttIdentityPrivate = static_cast<uint32_t>(type);
    st = nzti_dup(ctx, desc->pub_nzttIdentityDesc, desc->publen_nzttIdentityDesc,
                  &priv->cert_nzttIdentityPrivate);
    // A length is stored only beside a copy that exists, so a null field keeps length 0 whatever
    // the description says.
    if (priv->cert_nzttIdentityPrivate != nullptr)
      priv->certlen_nzttIdentityPrivate = desc->publen_nzttIdentityDesc;
  }
  if (st == NZERROR_OK) {
    st = nzti_dup(ctx, desc->trustqual_nzttIdentityDesc, desc->quallen_nzttIdentityDesc,
                  &priv->trustqual_nzttIdentityPrivate);
    if (priv->trustqual_nzttIdentityPrivate != nullptr)
      priv->quallen_nzttIdentityPrivate = desc->quallen_nzttIdentityDesc;
  }
  if (st == NZERROR_OK) {
    st = nzti_dup(ctx, desc->alias_nzttIdentityDesc, desc->aliaslen_nzttIdentityDesc,
                  &id->alias_nzttIdentity);
    if (id->alias_nzttIdentity != nullptr) id->aliaslen_nzttIdentity = desc->aliaslen_nzttIdentityDesc;
  }
  if (st != NZERROR_OK) {
    nztiAbortIdentity(ctx, &id);
    return st;
  }
  *out = id;
  return NZERROR_OK;
}

nzerror nztiDuplicateIdentity(nzctx *ctx, const nzttIdentity *identity, nzttIdentity **out) {
  // A null pointer inside out is accepted here, unlike in nztiCreateIdentity.
  if (ctx == nullptr || identity == nullptr || out == nullptr) return NZERROR_NO_MEMORY;
  *out = nullptr;
  nzerror st = NZERROR_OK;
  auto *id = nzti_zalloc<nzttIdentity>(ctx, &st);
  if (id == nullptr) return st;
  st = nzti_dup(ctx, identity->alias_nzttIdentity, identity->aliaslen_nzttIdentity,
                &id->alias_nzttIdentity);
  if (st == NZERROR_OK) {
    id->aliaslen_nzttIdentity = id->alias_nzttIdentity != nullptr ? identity->aliaslen_nzttIdentity : 0;
    st = nzti_dup(ctx, identity->comment_nzttIdentity, identity->commentlen_nzttIdentity,
                  &id->comment_nzttIdentity);
    id->commentlen_nzttIdentity =
        id->comment_nzttIdentity != nullptr ? identity->commentlen_nzttIdentity : 0;
  }
  const nzttIdentityPrivate *from = identity->private_nzttIdentity;
  // A source without a private part gives a copy without one, and that is no error.
  if (st == NZERROR_OK && from != nullptr) {
    auto *priv = nzti_zalloc<nzttIdentityPrivate>(ctx, &st);
    if (priv != nullptr) {
      id->private_nzttIdentity = priv;
      // The type is carried over but the owner is not, so the copy belongs to no persona and can
      // outlive the source's.
      priv->type_nzttIdentityPrivate = from->type_nzttIdentityPrivate;
      st = nzti_dup(ctx, from->serial_nzttIdentityPrivate, from->seriallen_nzttIdentityPrivate,
                    &priv->serial_nzttIdentityPrivate);
      if (st == NZERROR_OK)
        st = nzti_dup(ctx, from->trustqual_nzttIdentityPrivate, from->quallen_nzttIdentityPrivate,
                      &priv->trustqual_nzttIdentityPrivate);
      if (st == NZERROR_OK)
        st = nzti_dup(ctx, from->cert_nzttIdentityPrivate, from->certlen_nzttIdentityPrivate,
                      &priv->cert_nzttIdentityPrivate);
      // The lengths are set after all three copies were tried. If one failed, the fields copied
      // before it still get matching lengths before the abort below.
      if (priv->serial_nzttIdentityPrivate != nullptr)
        priv->seriallen_nzttIdentityPrivate = from->seriallen_nzttIdentityPrivate;
      if (priv->trustqual_nzttIdentityPrivate != nullptr)
        priv->quallen_nzttIdentityPrivate = from->quallen_nzttIdentityPrivate;
      if (priv->cert_nzttIdentityPrivate != nullptr)
        priv->certlen_nzttIdentityPrivate = from->certlen_nzttIdentityPrivate;
    }
  }
  if (st != NZERROR_OK) {
    nztiAbortIdentity(ctx, &id);
    return st;
  }
  *out = id;
  return NZERROR_OK;
}

nzerror nztiAbortIdentity(nzctx *ctx, nzttIdentity **identity) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (identity == nullptr || *identity == nullptr) return NZERROR_OK;
  // Content first, then the record. The record itself must come from the context's memory; for one
  // embedded elsewhere, nztific_FreeIdentityContent is the call to use.
  nztific_FreeIdentityContent(ctx, *identity);
  nzumfree(ctx, reinterpret_cast<void **>(identity));
  return NZERROR_OK;
}

}  // extern "C"
