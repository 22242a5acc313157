// The toolkit call interface: wallets opened from a locator and a
// password, the one persona a wallet holds, identities built from
// certificates or descriptions, and the operations this system offers only
// as entry points that answer 28841. The public records are in
// morvex/security_toolkit.h; this header adds the private parts the
// toolkit hangs below them.
//
// A missing context gives 28751 in every operation here. What the
// operations allocate comes from the context's memory callbacks and is
// released by nztwCloseWallet, nzteClosePersona, nztiAbortIdentity or
// nztific_FreeIdentityContent. Key bytes and passwords are wiped before
// their memory is freed.
#ifndef MORVEX_NETWORK_TOOLKIT_CALL_INTERFACE_H
#define MORVEX_NETWORK_TOOLKIT_CALL_INTERFACE_H

#include "morvex/security_toolkit.h"
#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/common/toolkit.h"
#include "network/toolkit/engine/engine.h"
#include "network/toolkit/keys/key_records.h"

#ifdef __cplusplus
extern "C" {
#endif

struct nzirhdl;

// What a wallet owns besides its personas.
typedef struct nzttWalletPrivate {
  uint32_t wrllen_nzttWalletPrivate;  // the locator's length
  char *wrl_nzttWalletPrivate;        // a terminated copy of the locator
  uint32_t pwdlen_nzttWalletPrivate;  // the password's length
  char *pwd_nzttWalletPrivate;        // a terminated copy of the password
  struct nzirhdl *repository_nzttWalletPrivate;  // closed with the wallet when set
} nzttWalletPrivate;

// What a persona owns besides its identities; zero-filled when made.
typedef struct nzttPersonaPrivate {
  nzttWallet *wallet_nzttPersonaPrivate;  // the owning wallet, or none for a copy
  uint32_t open_nzttPersonaPrivate;       // 1: open for crypto operations
  nztpsrec *protection_nzttPersonaPrivate[NZTTCEF_LAST];  // one slot per crypto function
  uint32_t keylen_nzttPersonaPrivate;
  uint8_t *key_nzttPersonaPrivate;        // the RSA private key's PKCS #8 DER, in clear
} nzttPersonaPrivate;

// What an identity owns besides its alias and comment.
typedef struct nzttIdentityPrivate {
  nzttPersona *owner_nzttIdentityPrivate;  // the persona holding the identity, or none
  uint32_t type_nzttIdentityPrivate;       // nzttIdentType (0 for one made from a certificate)
  uint32_t quallen_nzttIdentityPrivate;
  uint8_t *trustqual_nzttIdentityPrivate;  // the trust qualifier
  uint32_t seriallen_nzttIdentityPrivate;
  uint8_t *serial_nzttIdentityPrivate;     // a copy of the certificate's serial number
  uint32_t certlen_nzttIdentityPrivate;
  uint8_t *cert_nzttIdentityPrivate;       // the certificate's DER (at most NZDC_COPY_AREA)
} nzttIdentityPrivate;

// --- Identities from certificates (identities.cpp) ---

// A copy of len bytes with a terminating zero that len does not count, in
// *out; null (and 0) for null bytes.
nzerror nztidup_copy_bytes(nzctx *ctx, const void *bytes, uint32_t len, void **out);

// A new identity from the certificate's subject, serial number and DER:
// the comment is the subject's whole name (terminated; the length does not
// count the terminator). On failure *out is null and nothing is kept.
nzerror nztifc(nzctx *ctx, nzcertctx *cert, nzttIdentity **out);
// The identity of the certificate stored for the name (the storage's
// status when the look-up fails; 28805 when it finds nothing). *out is null
// on failure.
nzerror nztifdn(nzctx *ctx, uint32_t namelen, const char *name, nzttIdentity **out);
// Frees the identity's alias, comment and private part with its byte
// fields; the record stays with the caller, cleared. 0.
nzerror nztific_FreeIdentityContent(nzctx *ctx, nzttIdentity *identity);
// The public key of the identity's certificate into the record (cleared
// first): 28750 when the identity holds no certificate that can be read.
nzerror nztipk_identity_to_public_key(nzctx *ctx, const nzttIdentity *identity, nzpubkey *key);

// --- Identity operations (identities.cpp) ---

// A new identity of the type holding copies of the description's
// certificate, trust qualifier and alias. 28751 without a context or
// description, or when out holds a null pointer.
nzerror nztiCreateIdentity(nzctx *ctx, nzttIdentType type, const nzttIdentityDesc *desc,
                           nzttIdentity **out);
// A deep copy with its owner cleared; the conditions of nztiCreateIdentity.
nzerror nztiDuplicateIdentity(nzctx *ctx, const nzttIdentity *identity, nzttIdentity **out);
// Releases the identity with all it owns and clears the pointer. 0.
nzerror nztiAbortIdentity(nzctx *ctx, nzttIdentity **identity);
nzerror nztiRemoveIdentity(nzctx *ctx, nzttIdentity **identity);
nzerror nztiStoreTrustedIdentity(nzctx *ctx, nzttIdentity *identity, nzttPersona *persona);

// --- Wallets and personas (wallets.cpp) ---

// Opens the wallet the locator names ("default:", "wirlex:" or
// "file:<directory>"; the locator is its text up to the first NUL within
// its length) with the password: its one persona holds the certificate's
// identity and the decrypted private key. 29248 for another locator; a
// failed open leaves the record zeroed but for npersona and nothing
// allocated.
nzerror nztwOpenWallet(nzctx *ctx, uint32_t wrllen, const char *wrl, uint32_t pwdlen,
                       const char *pwd, nzttWallet *wallet);
// Releases the personas' content, the persona array and the private
// record; the caller's record stays (npersona kept). 0.
nzerror nztwCloseWallet(nzctx *ctx, nzttWallet *wallet);
// An independent copy of the wallet's persona (index 0 only; else 28751).
nzerror nztwRetrievePersonaCopy(nzctx *ctx, nzttWallet *wallet, uint32_t index,
                                nzttPersona **out);
nzerror nztwCreateWallet(nzctx *ctx, uint32_t wrllen, const char *wrl, uint32_t pwdlen,
                         const char *pwd, nzttWallet *wallet);
nzerror nztwDestroyWallet(nzctx *ctx, uint32_t wrllen, const char *wrl, uint32_t pwdlen,
                          const char *pwd);

// Sets the open flag. 0.
nzerror nzteOpenPersona(nzctx *ctx, nzttPersona *persona);
// When open, releases the persona's content; it counts as closed after. 0.
nzerror nzteClosePersona(nzctx *ctx, nzttPersona *persona);
// Releases the persona's identities, protection set, key bytes and private
// record (nzteClosePersona and nztwCloseWallet).
nzerror nztefpc_FreePersonaContent(nzctx *ctx, nzttPersona *persona);
// Ends every operation state of the protection set.
nzerror nztefps_FreeProtectionSet(nzctx *ctx, nztpsrec **set);
// Fresh copies of the private key's DER and of the own certificate's DER:
// 29247 for a persona without them.
nzerror nztePriKey(nzctx *ctx, const nzttPersona *persona, uint8_t **out, uint32_t *len);
nzerror nzteMyCert(nzctx *ctx, const nzttPersona *persona, uint8_t **out, uint32_t *len);
// A closed persona holding the identity of a certificate: 29247 for no
// DER, 28750 for DER that is no certificate.
nzerror nzteX509CreatePersona(nzctx *ctx, const uint8_t *der, uint32_t len, nzttPersona **out);
// Releases a persona made by nzteX509CreatePersona or
// nztwRetrievePersonaCopy and clears the pointer. 0.
nzerror nztefp_FreePersona(nzctx *ctx, nzttPersona **persona);
nzerror nzteStorePersona(nzctx *ctx, nzttPersona **persona, nzttWallet *wallet);
nzerror nzteRemovePersona(nzctx *ctx, nzttPersona **persona);
nzerror nzteCreatePersona(nzctx *ctx, nzttIdentType itype, nzttCipherType ctype,
                          nzttPersonaDesc *desc, nzttPersona **out);
nzerror nzteSetProtection(nzctx *ctx, nzttPersona *persona, nzttcef func, nztttdufmt fmt,
                          nzttProtInfo *info);
nzerror nzteGetProtection(nzctx *ctx, nzttPersona *persona, nzttcef func, nztttdufmt *fmt,
                          nzttProtInfo *info);

// --- Signing, verification, hashing and random numbers (signed_messages.cpp) ---
//
// The multi-part operations work on an open persona (29247 otherwise) and
// keep their state in its protection set. Only a state of NZTTCES_END or
// NZTTCES_RESET finishes an operation; any other state processes the piece
// and answers 29249. A head that the bytes given cannot hold gives 29230.

// Appends a signed message to the block: the head (words 1 and 1, the
// certificate's length and DER, a reserved word of zeros, the signature
// length) on the first piece, each piece's bytes, and the signature on the
// last.
nzerror nztSign(nzctx *ctx, nzttPersona *persona, nzttces state, uint32_t inlen,
                const uint8_t *in, nzttBufferBlock *block);
// Reads a signed message: the content goes to the content block, the signer
// identity (made from the message's certificate) to *signer, released by
// the caller with nztiAbortIdentity. verified is 1 when the signature
// checks; the status is then nztValidate's.
nzerror nztVerify(nzctx *ctx, nzttPersona *persona, nzttces state, uint32_t inlen,
                  const uint8_t *in, nzttBufferBlock *content, uint32_t *verified,
                  uint32_t *validated, nzttIdentity **signer);
// validated is 1 when the certificate store holds, for the identity's
// subject, a certificate whose DER is the identity's own byte for byte.
// The store's status.
nzerror nztValidate(nzctx *ctx, nzttPersona *persona, nzttIdentity *identity,
                    uint32_t *validated);
// The head without the signature length, then the signature; the content
// is not copied.
nzerror nztsd_SignDetached(nzctx *ctx, nzttPersona *persona, nzttces state, uint32_t inlen,
                           const uint8_t *in, nzttBufferBlock *block);
nzerror nztved_VerifyDetached(nzctx *ctx, nzttPersona *persona, nzttces state,
                              uint32_t contentlen, const uint8_t *content, uint32_t siglen,
                              const uint8_t *sig, uint32_t *verified, uint32_t *validated,
                              nzttIdentity **signer);
// The 16-byte MD5 digest of the pieces, appended on the last.
nzerror nztHash(nzctx *ctx, nzttPersona *persona, nzttces state, uint32_t inlen,
                const uint8_t *in, nzttBufferBlock *digest);
// The random calls use the context's generator; the persona is not used.
nzerror nztSeedRandom(nzctx *ctx, nzttPersona *persona, uint32_t len, const uint8_t *seed);
nzerror nztrb_RandomBytes(nzctx *ctx, nzttPersona *persona, uint32_t count,
                          nzttBufferBlock *block);
// Four random bytes as a number in host byte order.
nzerror nztrn_RandomNumber(nzctx *ctx, nzttPersona *persona, uint32_t *number);

// --- Operations answering 28841 (unsupported.cpp) ---

nzerror nztxSignExpansion(nzctx *ctx, nzttPersona *persona, nztttdufmt fmt, uint32_t inlen,
                          uint32_t *tdulen);
nzerror nztxsd_SignDetachedExpansion(nzctx *ctx, nzttPersona *persona, nztttdufmt fmt,
                                     uint32_t inlen, uint32_t *tdulen);
nzerror nztEncrypt(nzctx *ctx, nzttPersona *persona, nzttces state, uint32_t inlen,
                   const uint8_t *in, nzttBufferBlock *out);
nzerror nztxEncryptExpansion(nzctx *ctx, nzttPersona *persona, uint32_t inlen, uint32_t *outlen);
nzerror nztDecrypt(nzctx *ctx, nzttPersona *persona, nzttces state, uint32_t inlen,
                   const uint8_t *in, nzttBufferBlock *out);
nzerror nztEnvelope(nzctx *ctx, nzttPersona *persona, uint32_t nrecipients,
                    nzttIdentity *recipients, nztttdufmt fmt, uint32_t inlen, const uint8_t *in,
                    nzttBufferBlock *out);
nzerror nztDeEnvelope(nzctx *ctx, nzttPersona *persona, nztttdufmt fmt, uint32_t inlen,
                      const uint8_t *in, uint32_t *outlen, uint8_t **out, uint32_t *verified,
                      nzttValState *validity, nzttIdentity **sender);
nzerror nztKeyedHash(nzctx *ctx, nzttPersona *persona, nzttces state, uint32_t inlen,
                     const uint8_t *in, nzttBufferBlock *out);
nzerror nztxKeyedHashExpansion(nzctx *ctx, nzttPersona *persona, uint32_t inlen,
                               uint32_t *outlen);
nzerror nztxHashExpansion(nzctx *ctx, nzttPersona *persona, uint32_t inlen, uint32_t *outlen);
// Public-key encryption, reached from the handle interface.
nzerror nztkec_PKEncrypt(nzctx *ctx, nzttPersona *persona, uint32_t nrecipients,
                         nzttIdentity *recipients, nzttces state, uint32_t inlen,
                         const uint8_t *in, nzttBufferBlock *out);
nzerror nztxkec_PKEncryptExpansion(nzctx *ctx, nzttPersona *persona, uint32_t nrecipients,
                                   uint32_t inlen, uint32_t *outlen);
nzerror nztkdc_PKDecrypt(nzctx *ctx, nzttPersona *persona, nzttces state, uint32_t inlen,
                         const uint8_t *in, nzttBufferBlock *out);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_CALL_INTERFACE_H
