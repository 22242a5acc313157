// The toolkit's crypto kit: the algorithm, key, random-generator, list and
// stream objects that the crypto engine, the crypto driver and the kit
// callbacks work with. It is a small layer of our own over libcrypto's EVP
// interfaces, run in a library context of its own (default and legacy
// providers, since DES and RC4 live in legacy) so that the application's
// libcrypto defaults stay as they were.
//
// Algorithms are the published ones: RSA PKCS #1 v1.5 encryption with a
// public or a private key, md5WithRSAEncryption signatures, MD5 (RFC 1321),
// RC4, and PKCS #5 v1.5 pbeWithMD5AndDES-CBC. Several are weak by today's
// measure; they stay because stored security files and peers use them.
//
// Every call returns 0 (NZK_OK) or one of the kit codes below. Failures
// leave libcrypto's error queue empty, so nothing of a failure's cause can
// travel further than the code. Objects belong to one thread at a time; the
// library context itself is made once per process and shared.
#ifndef MORVEX_NETWORK_TOOLKIT_KIT_H
#define MORVEX_NETWORK_TOOLKIT_KIT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Kit codes.
enum {
  NZK_OK = 0,
  NZK_E_MEMORY = 1,       // an allocation failed
  NZK_E_UNAVAILABLE = 2,  // libcrypto lacks the algorithm (provider not loadable)
  NZK_E_KEY = 3,          // the key is missing, malformed or of the wrong kind
  NZK_E_INPUT = 4,        // too much or too little input for the operation
  NZK_E_OUTPUT = 5,       // the output does not fit the room given
  NZK_E_STATE = 6,        // the object is not initialised for this call
  NZK_E_DATA = 7,         // the operation itself failed (padding, generation, ...)
  NZK_E_SIGNATURE = 8,    // the signature does not verify
  NZK_E_ARGUMENT = 9,     // a null or out-of-range argument
};

// Algorithm kinds of an algorithm object.
enum {
  NZKA_RSA_PRIVATE = 1,  // RSA PKCS #1 v1.5 with a private key: encrypt = block type 1, decrypt = type 2
  NZKA_RSA_PUBLIC = 2,   // RSA PKCS #1 v1.5 with a public key: encrypt = block type 2, decrypt recovers type 1
  NZKA_MD5_RSA = 3,      // md5WithRSAEncryption signatures
  NZKA_PBE_MD5_DES = 4,  // pbeWithMD5AndDES-CBC (PKCS #5 v1.5); needs nzk_alg_set_pbe
  NZKA_RC4 = 5,          // RC4 stream cipher
  NZKA_MD5 = 6,          // MD5 digest
};

// Bytes of an MD5 digest, of a DES block and of a PKCS #5 salt.
#define NZK_MD5_LEN 16u
#define NZK_DES_BLOCK 8u
#define NZK_PBE_SALT_LEN 8u

// Kit list entries have this value: the list refers to the object and does
// not own it.
#define NZK_LIST_REFERENCE 1u

typedef struct nzkalg nzkalg;    // an algorithm object
typedef struct nzkkey nzkkey;    // a key object
typedef struct nzkrand nzkrand;  // a seeded random generator

// --- Algorithm objects (kit_algorithms.cpp, kit_rsa.cpp, kit_ciphers.cpp) ---

// A new object of the kind, not yet initialised for an operation.
int32_t nzk_alg_create(nzkalg **out, uint32_t kind);
// Sets the salt and iteration count of a password-based algorithm.
int32_t nzk_alg_set_pbe(nzkalg *alg, const uint8_t salt[NZK_PBE_SALT_LEN], uint32_t iterations);
// Destroys the object (wiping what it held) and nulls the pointer.
void nzk_alg_destroy(nzkalg **alg);

// Encryption and decryption. RSA collects the input of the updates (at
// most the modulus length) and works at the final call; the ciphers write
// as they go. Output goes to out, at most room bytes; *outlen is what was
// written.
int32_t nzk_encrypt_init(nzkalg *alg, const nzkkey *key);
int32_t nzk_encrypt_update(nzkalg *alg, uint8_t *out, uint32_t *outlen, uint32_t room,
                           const uint8_t *in, uint32_t inlen);
int32_t nzk_encrypt_final(nzkalg *alg, uint8_t *out, uint32_t *outlen, uint32_t room);
int32_t nzk_decrypt_init(nzkalg *alg, const nzkkey *key);
int32_t nzk_decrypt_update(nzkalg *alg, uint8_t *out, uint32_t *outlen, uint32_t room,
                           const uint8_t *in, uint32_t inlen);
int32_t nzk_decrypt_final(nzkalg *alg, uint8_t *out, uint32_t *outlen, uint32_t room);

// Signatures (NZKA_MD5_RSA): sign with a private key, verify with a public
// one. A verification that fails gives NZK_E_SIGNATURE.
int32_t nzk_sign_init(nzkalg *alg, const nzkkey *key);
int32_t nzk_sign_update(nzkalg *alg, const uint8_t *in, uint32_t inlen);
int32_t nzk_sign_final(nzkalg *alg, uint8_t *out, uint32_t *outlen, uint32_t room);
int32_t nzk_verify_init(nzkalg *alg, const nzkkey *key);
int32_t nzk_verify_update(nzkalg *alg, const uint8_t *in, uint32_t inlen);
int32_t nzk_verify_final(nzkalg *alg, const uint8_t *sig, uint32_t siglen);

// Digests (NZKA_MD5).
int32_t nzk_digest_init(nzkalg *alg);
int32_t nzk_digest_update(nzkalg *alg, const uint8_t *in, uint32_t inlen);
int32_t nzk_digest_final(nzkalg *alg, uint8_t *out, uint32_t *outlen, uint32_t room);

// The MD5 digest of one buffer into out (NZK_MD5_LEN bytes).
int32_t nzk_md5(const uint8_t *in, size_t inlen, uint8_t out[NZK_MD5_LEN]);

// --- Key objects (kit_keys.cpp) ---

int32_t nzk_key_create(nzkkey **out);
// Destroys the key (wiping raw key bytes) and nulls the pointer.
void nzk_key_destroy(nzkkey **key);
// An RSA private key from a PKCS #8 PrivateKeyInfo in DER.
int32_t nzk_key_set_pkcs8(nzkkey *key, const uint8_t *der, uint32_t len);
// An RSA public key from an X.509 SubjectPublicKeyInfo in DER.
int32_t nzk_key_set_spki(nzkkey *key, const uint8_t *der, uint32_t len);
// Raw key bytes (a password, an RC4 key), copied.
int32_t nzk_key_set_item(nzkkey *key, const uint8_t *bytes, uint32_t len);
// The RSA modulus length in bytes; NZK_E_KEY for a key that is no RSA key.
int32_t nzk_key_modulus_len(const nzkkey *key, uint32_t *len);
// The raw key bytes (no copy); NZK_E_KEY for a key that holds none.
int32_t nzk_key_item(const nzkkey *key, const uint8_t **bytes, uint32_t *len);
// The DER of an RSA key: SubjectPublicKeyInfo or (private keys only) PKCS
// #8 PrivateKeyInfo. With out null only *len is set; else out must hold
// room >= *len bytes (NZK_E_OUTPUT otherwise).
int32_t nzk_key_spki_der(const nzkkey *key, uint8_t *out, uint32_t room, uint32_t *len);
int32_t nzk_key_pkcs8_der(const nzkkey *key, uint8_t *out, uint32_t room, uint32_t *len);
// A new RSA key pair of the modulus bits and public exponent (big-endian
// bytes). Generation draws on libcrypto's own generator of the kit's
// library context (system entropy); nothing else about it can be chosen.
int32_t nzk_keypair_generate(uint32_t bits, const uint8_t *exponent, uint32_t explen,
                             nzkkey **pub, nzkkey **priv);

// --- Random generators (kit_random.cpp) ---

// A generator of its own (a CTR-DRBG over AES-256) fed by libcrypto's
// generator (system entropy) and instantiated with the seed bytes mixed in.
int32_t nzk_rand_create(nzkrand **out, const uint8_t *seed, uint32_t seedlen);
// Mixes more bytes in (a reseed with them as additional input).
int32_t nzk_rand_seed(nzkrand *r, const uint8_t *bytes, uint32_t len);
// n bytes into out.
int32_t nzk_rand_bytes(nzkrand *r, uint8_t *out, size_t n);
// Seed bytes a new generator of this kind wants from its creator.
uint32_t nzk_rand_seed_len(void);
void nzk_rand_destroy(nzkrand **r);

// --- Lists of kit objects (kit_lists.cpp) ---

// One entry of a kit list.
typedef struct nzklistent {
  void *data_nzklistent;      // the object
  uint32_t flags_nzklistent;  // the entry's flags word
  uint32_t kind_nzklistent;   // NZK_LIST_REFERENCE
} nzklistent;

// A growing list of kit objects, zero-filled when empty. Its owner frees it
// with nzk_list_clear; the objects themselves are not freed.
typedef struct nzklist {
  nzklistent *ents_nzklist;
  uint32_t count_nzklist;
  uint32_t cap_nzklist;
} nzklist;

// The data and flags of entry index; NZK_E_ARGUMENT when there is none.
int32_t nzk_list_get(const nzklist *list, uint32_t index, void **data, uint32_t *flags);
// Appends an entry; NZK_E_MEMORY when the list cannot grow.
int32_t nzk_list_add(nzklist *list, void *data, uint32_t flags, uint32_t kind);
void nzk_list_clear(nzklist *list);

// --- Streams the kit reads and writes through (records supplied by callers) ---

// Read: copies up to max bytes into buf and reports the count; a non-zero
// kit status when nothing can be read. Rewind: back to the first byte.
// Write: appends bytes.
typedef int32_t (*nzkstream_read)(uint8_t *buf, uint32_t *count, uint32_t max, void *handle);
typedef int32_t (*nzkstream_rewind)(void *handle);
typedef int32_t (*nzkstream_write)(const uint8_t *data, uint32_t len, void *handle);

// --- The library context (kit_library.cpp) ---

// Overwrites n bytes with zeros in a way the compiler keeps.
void nzk_wipe(void *p, size_t n);

struct ossl_lib_ctx_st;
// The kit's libcrypto library context with its providers, made on first
// use (thread-safe); null when the providers cannot be loaded.
struct ossl_lib_ctx_st *nzk_libctx(void);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_KIT_H
