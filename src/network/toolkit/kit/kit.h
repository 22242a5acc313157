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

// --- Distinguished names (kit_names.cpp) ---

typedef struct nzkname nzkname;  // an X.509 distinguished name

// One attribute of a name. Type and value point into the name and stay
// valid while it is unchanged.
typedef struct nzkava {
  const uint8_t *type_nzkava;  // the attribute type: an object identifier's content bytes
  uint32_t typelen_nzkava;
  uint32_t tag_nzkava;         // the value's universal tag (19 PrintableString, 12 UTF8String, ...)
  const uint8_t *value_nzkava; // the value's bytes as encoded
  uint32_t valuelen_nzkava;
  uint32_t flag_nzkava;        // 1: starts a new relative distinguished name; 0: joins the one before
} nzkava;

int32_t nzk_name_create(nzkname **out);
void nzk_name_destroy(nzkname **name);
int32_t nzk_name_count(const nzkname *name, uint32_t *count);
// Attribute index (0 first); NZK_E_ARGUMENT past the end.
int32_t nzk_name_ava(const nzkname *name, uint32_t index, nzkava *out);
// Appends an attribute: the type's content bytes, the value's tag and
// bytes, and the flag as in nzkava.
int32_t nzk_name_add_ava(nzkname *name, const uint8_t *type, uint32_t typelen, uint32_t tag,
                         const uint8_t *value, uint32_t valuelen, uint32_t flag);
// The name's DER; with out null only *len is set, else out must hold room
// >= *len bytes (NZK_E_OUTPUT otherwise).
int32_t nzk_name_der(const nzkname *name, uint8_t *out, uint32_t room, uint32_t *len);

// --- Certificates (kit_certs.cpp) ---

typedef struct nzkcert nzkcert;  // an X.509 certificate

// Signature-algorithm codes of the kit.
enum {
  NZK_SIG_OTHER = 0,    // anything the kit has no code for
  NZK_SIG_MD5_RSA = 7,  // md5WithRSAEncryption
};

// Validity times are seconds since 1970-01-01 00:00 UTC in 32 unsigned
// bits: a time before 1970 reads as 0, one after 2106-02-07 06:28:15 as
// 0xFFFFFFFF.
typedef struct nzkcertfields {
  uint32_t version_nzkcertfields;   // the version field: 0 for version 1, 2 for version 3
  const uint8_t *serial_nzkcertfields;  // the serial number's content bytes (null: none)
  uint32_t seriallen_nzkcertfields;
  uint32_t sigalg_nzkcertfields;    // NZK_SIG_*
  const nzkname *issuer_nzkcertfields;
  const nzkname *subject_nzkcertfields;
  uint32_t notbefore_nzkcertfields;
  uint32_t notafter_nzkcertfields;
  const uint8_t *spki_nzkcertfields;  // the SubjectPublicKeyInfo DER
  uint32_t spkilen_nzkcertfields;
} nzkcertfields;

// An empty certificate object.
int32_t nzk_cert_create(nzkcert **out);
void nzk_cert_destroy(nzkcert **cert);
// Decodes a certificate and keeps a copy of the DER exactly as given;
// bytes after the certificate are refused (NZK_E_INPUT).
int32_t nzk_cert_set_der(nzkcert *cert, const uint8_t *der, uint32_t len);
// The certificate's DER: the bytes it was decoded from, or the encoding of
// what was set; NZK_E_STATE for a certificate that holds none. The bytes
// belong to the object.
int32_t nzk_cert_der(nzkcert *cert, const uint8_t **der, uint32_t *len);
// The certificate's fields; the pointers belong to the object and stay
// valid until it changes.
int32_t nzk_cert_fields(nzkcert *cert, nzkcertfields *out);
// Sets the fields of an unsigned certificate: version, serial number (when
// given), signature algorithm (NZK_SIG_MD5_RSA only), validity, issuer and
// subject (copied) and the public key. The certificate has no DER until it
// is signed.
int32_t nzk_cert_set_fields(nzkcert *cert, const nzkcertfields *fields);
// Signs the certificate with md5WithRSAEncryption under the private key.
int32_t nzk_cert_sign(nzkcert *cert, const nzkkey *key);
// Seconds since 1970 of a broken-down UTC time (64 bits; no range kept).
int64_t nzk_utc_seconds(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                        int32_t second);

// --- Certificate requests (kit_requests.cpp) ---

// Where a new request's key pair goes: the public key's SubjectPublicKeyInfo
// and the private key's PKCS #8 DER, with a handle of the caller's; a
// non-zero status fails the request.
typedef int32_t (*nzkinsertkey_fn)(const uint8_t *pub, uint32_t publen, const uint8_t *priv,
                                   uint32_t privlen, void *handle);

// Makes a PKCS #10 request for the subject with a new RSA key pair of the
// bits (exponent 65537), signed with md5WithRSAEncryption (the only sigalg
// taken), hands the key pair to insert and writes the request's DER
// through write.
int32_t nzk_request_generate(const nzkname *subject, uint32_t bits, uint32_t sigalg,
                             nzkinsertkey_fn insert, void *inserthandle, nzkstream_write write,
                             void *writehandle);

// Reads a PKCS #10 request (DER, at most 32767 bytes) from the stream,
// checks its signature with its own RSA key (NZK_E_SIGNATURE) and sets the
// certificate's fields for it: the request's subject and public key, MD5
// with RSA, version 1, and as placeholders for the issuer to replace, the
// subject as issuer and a validity of now to now. The digest of the
// request's DER under the digest of its signature algorithm, cut to room
// bytes, goes to digest.
int32_t nzk_request_decompose(nzkcert *cert, nzkstream_read read, void *handle, uint8_t *digest,
                              uint32_t room, uint32_t *digestlen);

// --- Signed public keys and challenges (kit_spkac.cpp) ---

typedef struct nzkspkac nzkspkac;  // a decoded signed public key and challenge

// The parts of a decoded request; they belong to the object.
typedef struct nzkspkacparts {
  const uint8_t *signed_nzkspkacparts;  // the DER of the signed part (public key and challenge)
  uint32_t signedlen_nzkspkacparts;
  const uint8_t *spki_nzkspkacparts;    // the subject's SubjectPublicKeyInfo DER
  uint32_t spkilen_nzkspkacparts;
  const uint8_t *challenge_nzkspkacparts;  // the challenge's characters
  uint32_t challengelen_nzkspkacparts;
  uint32_t sigalg_nzkspkacparts;        // NZK_SIG_*
  const uint8_t *sigalgder_nzkspkacparts;  // the signature algorithm's AlgorithmIdentifier DER
  uint32_t sigalgderlen_nzkspkacparts;
  const uint8_t *signature_nzkspkacparts;  // the signature's bytes
  uint32_t signaturelen_nzkspkacparts;
} nzkspkacparts;

// Decodes SEQUENCE { SEQUENCE { SubjectPublicKeyInfo, IA5String challenge },
// AlgorithmIdentifier, BIT STRING } from BER; bytes after it are refused.
int32_t nzk_spkac_decode(const uint8_t *ber, uint32_t len, nzkspkac **out);
int32_t nzk_spkac_parts(const nzkspkac *req, nzkspkacparts *out);
// Verifies the signature over the signed part with the request's own
// public key: NZK_OK or NZK_E_SIGNATURE.
int32_t nzk_spkac_verify(const nzkspkac *req);
// The digest of the signed part under the digest of the request's
// signature algorithm, cut to room bytes.
int32_t nzk_spkac_digest(const nzkspkac *req, uint8_t *out, uint32_t room, uint32_t *len);
void nzk_spkac_destroy(nzkspkac **req);

// --- The library context (kit_library.cpp) ---

// The RFC 1113 printable encoding (the standard base64 alphabet, "="
// padding) of len bytes as one unbroken line, NUL-terminated, into out of
// size bytes: NZK_OK with the line's length, NZK_E_OUTPUT when it does not
// fit.
int32_t nzk_rfc1113_encode(const uint8_t *in, uint32_t len, char *out, uint32_t size,
                           uint32_t *outlen);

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
