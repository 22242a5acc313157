// The key records in which the toolkit carries RSA keys between its layers
// as DER bytes. The crypto driver fills them when it generates a key pair;
// the key-record operations come with the certificate layer.
#ifndef MORVEX_NETWORK_TOOLKIT_KEY_RECORDS_H
#define MORVEX_NETWORK_TOOLKIT_KEY_RECORDS_H

#include "network/toolkit/common/toolkit.h"

#ifdef __cplusplus
extern "C" {
#endif

// Largest DER of a private key the toolkit keeps.
#define NZ_PRIVKEY_DER_MAX 2048u

// A public key: an X.509 SubjectPublicKeyInfo in DER.
typedef struct nzpubkey {
  uint8_t *der_nzpubkey;
  uint32_t derlen_nzpubkey;
} nzpubkey;

// A private key: a PKCS #8 PrivateKeyInfo holding an RSA private key, with
// the owner's name and the password under which storage methods encrypt it.
typedef struct nzprivkey {
  uint8_t *der_nzprivkey;
  uint32_t derlen_nzprivkey;
  nzstring owner_nzprivkey;
  nzstring password_nzprivkey;
} nzprivkey;

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_KEY_RECORDS_H
