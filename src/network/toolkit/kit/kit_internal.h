// The kit's objects as its own files see them, and the shared library
// context with the algorithms fetched once from it.
#ifndef MORVEX_NETWORK_TOOLKIT_KIT_INTERNAL_H
#define MORVEX_NETWORK_TOOLKIT_KIT_INTERNAL_H

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "network/toolkit/kit/kit.h"

// What the library context offers; a null algorithm is not available.
struct nzklib {
  OSSL_LIB_CTX *ctx;    // default and legacy providers
  EVP_MD *md5;
  EVP_CIPHER *des_cbc;  // legacy provider
  EVP_CIPHER *rc4;      // legacy provider
  EVP_RAND *drbg;       // CTR-DRBG
};

// The shared library record, or null when not even the default provider
// loads.
const nzklib *nzk_lib(void);

// Operations an algorithm object is initialised for.
enum nzkop : uint32_t {
  NZKOP_NONE = 0,
  NZKOP_ENCRYPT = 1,
  NZKOP_DECRYPT = 2,
  NZKOP_SIGN = 3,
  NZKOP_VERIFY = 4,
  NZKOP_DIGEST = 5,
};

struct nzkalg {
  uint32_t kind;           // NZKA_*
  uint32_t op;             // nzkop
  // RSA: the key of the operation (a reference of our own) and the input
  // collected for the final call, at most the modulus length.
  EVP_PKEY *pkey;
  uint32_t modlen;
  uint8_t *inbuf;
  uint32_t inlen;
  EVP_CIPHER_CTX *cctx;    // RC4 and DES-CBC
  uint8_t *ckey;           // the cipher's key bytes, kept for the next pass (wiped when freed)
  uint32_t ckeylen;
  uint8_t iv[NZK_DES_BLOCK];  // DES-CBC: the initialisation vector
  EVP_MD_CTX *mctx;        // MD5 and md5WithRSA
  uint8_t salt[NZK_PBE_SALT_LEN];
  uint32_t iterations;     // 0 until nzk_alg_set_pbe
};

struct nzkkey {
  EVP_PKEY *pkey;          // RSA keys
  int is_private;
  uint8_t *item;           // raw key bytes (wiped when freed)
  uint32_t itemlen;
};

struct nzkrand {
  EVP_RAND_CTX *ctx;
};

// A name: an X.509 name the object owns, or (owned 0) one that belongs to
// the certificate the object was handed out by.
struct nzkname {
  X509_NAME *name;
  int owned;
};

struct nzkcert {
  X509 *x509;
  uint8_t *der;        // the DER as decoded, or the encoding of what was set (null: not yet made)
  uint32_t derlen;
  nzkname issuer;      // views of the certificate's names handed out with the fields
  nzkname subject;
  uint8_t *spki;       // the public key's DER handed out with the fields
  uint32_t spkilen;
  uint32_t sigalg;     // NZK_SIG_* set with the fields of a certificate not yet signed
};

// A name of a certificate as the kit hands it out.
void nzk_name_view(nzkname *view, X509_NAME *name);

// Releases (and wipes) what an initialisation left in the object; it is
// then initialised for nothing.
void nzk_alg_reset(nzkalg *alg);

// A failure of libcrypto: empties its error queue and gives the code.
int32_t nzk_fail(int32_t code);

// RSA parts of the algorithm calls (kit_rsa.cpp).
int32_t nzk_rsa_init(nzkalg *alg, const nzkkey *key, uint32_t op);
int32_t nzk_rsa_update(nzkalg *alg, const uint8_t *in, uint32_t inlen);
int32_t nzk_rsa_final(nzkalg *alg, uint8_t *out, uint32_t *outlen, uint32_t room);
// Cipher parts (kit_ciphers.cpp).
int32_t nzk_cipher_init(nzkalg *alg, const nzkkey *key, int encrypt);
// Sets the object up for a cipher with the key bytes and, for DES-CBC, the
// initialisation vector (null for a stream cipher). The password-based
// algorithm comes here with its derived key and vector.
int32_t nzk_cipher_setup(nzkalg *alg, const EVP_CIPHER *cipher, const uint8_t *key,
                         uint32_t keylen, const uint8_t *iv, int encrypt);
int32_t nzk_cipher_update(nzkalg *alg, uint8_t *out, uint32_t *outlen, uint32_t room,
                          const uint8_t *in, uint32_t inlen);
int32_t nzk_cipher_final(nzkalg *alg, uint8_t *out, uint32_t *outlen, uint32_t room);

#endif  // MORVEX_NETWORK_TOOLKIT_KIT_INTERNAL_H
