// The records a program shares with the security toolkit's call interface:
// the wallet it opens, the persona (its own certificate and private key)
// the wallet holds, identities (certificates presented by name), the
// growable output buffers the crypto calls fill, the descriptions from
// which identities and personas are made, and the enumerations the calls
// take. The caller supplies the wallet record and the buffer blocks;
// everything the calls hang below them is the toolkit's, released by the
// call that closes, aborts or purges it.
//
// Texts are byte pointers with a separate length and no terminator unless
// a call says otherwise.
#ifndef MORVEX_SECURITY_TOOLKIT_H
#define MORVEX_SECURITY_TOOLKIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A block's flag: the buffer may not grow.
#define NZT_NO_MORE 0x1u

// A growable output buffer; operations append at buffer + usedlen.
typedef struct nzttBufferBlock {
  uint32_t flags_nzttBufferBlock;    // NZT_NO_MORE
  uint32_t buflen_nzttBufferBlock;   // bytes allocated
  uint32_t usedlen_nzttBufferBlock;  // bytes filled
  uint8_t *buffer_nzttBufferBlock;
} nzttBufferBlock;

struct nzttWalletPrivate;
struct nzttPersonaPrivate;
struct nzttIdentityPrivate;

// An identity: a name, a comment (for one made from a certificate, the
// subject's whole name) and the toolkit's private part holding the
// certificate.
typedef struct nzttIdentity {
  uint32_t aliaslen_nzttIdentity;
  uint8_t *alias_nzttIdentity;
  uint32_t commentlen_nzttIdentity;
  uint8_t *comment_nzttIdentity;
  struct nzttIdentityPrivate *private_nzttIdentity;
} nzttIdentity;

// A persona: its own identity, its trusted identities and the toolkit's
// private part holding its private key.
typedef struct nzttPersona {
  nzttIdentity *myidentity_nzttPersona;
  uint32_t nidents_nzttPersona;            // 1 after an open
  nzttIdentity *list_nzttPersona;          // trusted identities (none in this system)
  struct nzttPersonaPrivate *private_nzttPersona;
} nzttPersona;

// A wallet, supplied by the caller.
typedef struct nzttWallet {
  uint32_t npersona_nzttWallet;            // personas in list (1 after an open)
  nzttPersona *list_nzttWallet;
  struct nzttWalletPrivate *private_nzttWallet;
} nzttWallet;

// A description of a persona (taken by no working call in this system).
typedef struct nzttPersonaDesc {
  uint32_t privlen_nzttPersonaDesc;
  uint8_t *priv_nzttPersonaDesc;
  uint32_t prllen_nzttPersonaDesc;
  uint8_t *prl_nzttPersonaDesc;
  uint32_t aliaslen_nzttPersonaDesc;
  uint8_t *alias_nzttPersonaDesc;
  uint32_t longlen_nzttPersonaDesc;
  uint8_t *long_nzttPersonaDesc;
} nzttPersonaDesc;

// A description of an identity: its certificate (or public data), alias,
// long name and trust qualifier.
typedef struct nzttIdentityDesc {
  uint32_t publen_nzttIdentityDesc;
  uint8_t *pub_nzttIdentityDesc;
  uint32_t aliaslen_nzttIdentityDesc;
  uint8_t *alias_nzttIdentityDesc;
  uint32_t longlen_nzttIdentityDesc;
  uint8_t *long_nzttIdentityDesc;
  uint32_t quallen_nzttIdentityDesc;
  uint8_t *trustqual_nzttIdentityDesc;
} nzttIdentityDesc;

// Kinds of wallet resource locator.
typedef enum nzttwrl {
  NZTTWRL_DEFAULT = 1,  // "default:"
  NZTTWRL_WIRLEX = 2,   // "wirlex:"
  NZTTWRL_FILE = 3,     // "file:<directory>"
} nzttwrl;

// State of a multi-part operation.
typedef enum nzttces { NZTTCES_CONTINUE = 1, NZTTCES_END = 2, NZTTCES_RESET = 3 } nzttces;

// Crypto functions (the index of a persona's protection set).
typedef enum nzttcef {
  NZTTCEF_DETACHEDSIGNATURE = 1,
  NZTTCEF_SIGNATURE = 2,
  NZTTCEF_ENVELOPING = 3,
  NZTTCEF_PKENCRYPTION = 4,
  NZTTCEF_ENCRYPTION = 5,
  NZTTCEF_KEYEDHASH = 6,
  NZTTCEF_HASH = 7,
  NZTTCEF_RANDOM = 8,
  NZTTCEF_LAST = 9,
} nzttcef;

typedef enum nzttIdentType {
  NZTTIDENTTYPE_X509v1 = 1,
  NZTTIDENTTYPE_X509v3 = 2,
  NZTTIDENTTYPE_SYMMETRIC = 3,
} nzttIdentType;

typedef enum nzttCipherType {
  NZTTCIPHERTYPE_RSA = 1,
  NZTTCIPHERTYPE_DES = 2,
  NZTTCIPHERTYPE_RC4 = 3,
  NZTTCIPHERTYPE_MD5DES = 4,
  NZTTCIPHERTYPE_MD5RC2 = 5,
  NZTTCIPHERTYPE_MD5 = 6,
  NZTTCIPHERTYPE_SHA = 7,
} nzttCipherType;

// Data-unit formats.
typedef enum nztttdufmt {
  NZTTTDUFMT_PKCS7 = 1,
  NZTTTDUFMT_RSAPAD = 2,
  NZTTTDUFMT_TUMBIXv1 = 3,
  NZTTTDUFMT_LAST = 4,
} nztttdufmt;

typedef enum nzttValState {
  NZTTVALSTATE_NONE = 1,
  NZTTVALSTATE_GOOD = 2,
  NZTTVALSTATE_REVOKED = 3,
} nzttValState;

// Protection settings of the PKCS #7 format.
typedef struct nzttPKCS7ProtInfo {
  nzttCipherType mictype_nzttPKCS7ProtInfo;
  nzttCipherType symmtype_nzttPKCS7ProtInfo;
  uint32_t keylen_nzttPKCS7ProtInfo;
} nzttPKCS7ProtInfo;

typedef union nzttProtInfo {
  nzttPKCS7ProtInfo pkcs7_nzttProtInfo;
} nzttProtInfo;

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_SECURITY_TOOLKIT_H
