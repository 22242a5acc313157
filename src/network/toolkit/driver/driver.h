// The crypto driver: the toolkit's direct use of the kit for what callers
// outside the engine need. RSA encryption and decryption of short messages
// with a key given as DER (the security-server authentication adapter
// encrypts and decrypts its key halves and nonces this way), MD5 digests,
// md5WithRSA signatures, RSA key-pair generation, random bytes, and the
// password-based encryption under which private keys and trust points are
// stored. The nzdy functions are the front end; each traces and forwards
// to its nzddr worker.
//
// Kept because stored files and peers need them: 512-bit RSA key pairs,
// MD5, and single DES under PKCS #5 v1.5 with the fixed salt
// 5c91e73bba4fd82e and 5 iterations (security files hold keys written that
// way).
//
// Decryption with a private key answers every failure, a bad block
// included, with the same 28750 after the same work: its caller decrypts
// what a remote peer sends.
#ifndef MORVEX_NETWORK_TOOLKIT_DRIVER_H
#define MORVEX_NETWORK_TOOLKIT_DRIVER_H

#include "network/toolkit/common/toolkit.h"
#include "network/toolkit/keys/key_records.h"
#include "network/toolkit/kitcb/kit_callbacks.h"

#ifdef __cplusplus
extern "C" {
#endif

struct nzkalg;
struct nzkkey;
struct nzkrand;

// RSA operation modes (PKCS #1 v1.5).
enum {
  NZDDR_PRIVATE_DECRYPT = 1,  // private key (PKCS #8 DER): decrypt; also any mode but 2, 3 and 4
  NZDDR_PUBLIC_ENCRYPT = 2,   // public key (SubjectPublicKeyInfo DER): encrypt, block type 2
  NZDDR_PUBLIC_DECRYPT = 3,   // public key: recover block type 1 data
  NZDDR_PRIVATE_ENCRYPT = 4,  // private key: encrypt, block type 1
};

// The only signing algorithm: MD5 with RSA, PKCS #1 v1.5.
#define NZDDR_SIGN_MD5_RSA 3u
// Size of the RSA work area; longer output cannot be produced.
#define NZDDR_WORK_SIZE 1024u
// Key pairs: modulus bits and the public exponent 65537.
#define NZDDR_KEY_BITS 512u
// The fixed salt and iteration count of password-based encryption.
#define NZDDR_PBE_ITERATIONS 5u
extern const uint8_t nzddr_pbe_salt[8];

// The driver's context, held by the data layer.
typedef struct nzddrctx {
  struct nzkrand *gen_nzddrctx;       // the driver's seeded generator
  struct nzkrand *certrand_nzddrctx;  // the random object for certificate work
  nzduckops db_nzddrctx;              // the in-memory certificate database
} nzddrctx;

// An RSA operation: the mode and the kit algorithm object.
typedef struct nzcryptoctx {
  uint32_t mode_nzcryptoctx;
  struct nzkalg *alg_nzcryptoctx;
} nzcryptoctx;

// --- Start and end (driver_context.cpp) ---

nzerror nzddri_init(nzctx *ctx);
nzerror nzddrdi_deinit(nzctx *ctx);
// The database callback record and the certificate random object of the
// context's driver (null without a driver).
nzduckops *nzddrtd_dbctx(nzctx *ctx);
struct nzkrand *nzddrtr_randobj(nzctx *ctx);

// --- RSA operations (rsa_operations.cpp) ---

// A new operation of the mode, started; it is returned even when starting
// fails (the caller stops it).
nzerror nzdycs1_start(nzctx *ctx, uint32_t mode, uint32_t keylen, const uint8_t *key,
                      nzcryptoctx **out);
nzerror nzddrc1_start(nzctx *ctx, uint32_t mode, uint32_t keylen, const uint8_t *key,
                      nzcryptoctx *op);
nzerror nzdycs0_stop(nzctx *ctx, nzcryptoctx **op);
void nzddrc0_stop(nzctx *ctx, nzcryptoctx *op);
// The output in a new block of exactly its length (none for an empty
// output); *outlen and *out are 0 and null after a failure.
nzerror nzdye_encrypt(nzctx *ctx, nzcryptoctx *op, uint32_t len, const uint8_t *data,
                      uint32_t *outlen, uint8_t **out);
nzerror nzdyd_decrypt(nzctx *ctx, nzcryptoctx *op, uint32_t len, const uint8_t *data,
                      uint32_t *outlen, uint8_t **out);
nzerror nzddren_encrypt(nzctx *ctx, nzcryptoctx *op, uint32_t len, const uint8_t *data,
                        uint32_t *outlen, uint8_t **out);
nzerror nzddrde_decrypt(nzctx *ctx, nzcryptoctx *op, uint32_t len, const uint8_t *data,
                        uint32_t *outlen, uint8_t **out);

// --- Signing, digests, random bytes, key pairs (signing.cpp) ---

// Signs with the record's private key under *alg (only 3) into sig (size
// bytes); 28750 for a missing or other algorithm.
nzerror nzdys_sign(nzctx *ctx, const uint8_t *data, uint32_t len, const nzprivkey *priv,
                   const uint32_t *alg, uint8_t *sig, uint32_t size, uint32_t *siglen);
nzerror nzddrs_sign(nzctx *ctx, const uint8_t *data, uint32_t len, const nzprivkey *priv,
                    const uint32_t *alg, uint8_t *sig, uint32_t size, uint32_t *siglen);
// Verification through these three is not offered (they never checked
// anything): 28841.
nzerror nzdyvu_verify_by_public(nzctx *ctx, const uint8_t *data, uint32_t len,
                                const nzpubkey *pub, const uint8_t *sig, uint32_t siglen);
nzerror nzdyvc_verify_by_cert(nzctx *ctx, const uint8_t *data, uint32_t len, void *certctx,
                              const uint8_t *sig, uint32_t siglen);
nzerror nzdyvs_verify_by_subject(nzctx *ctx, const uint8_t *data, uint32_t len,
                                 const char *subject, uint32_t subjectlen, const uint8_t *sig,
                                 uint32_t siglen);
uint32_t nzdyge_get_expansion(nzctx *ctx);
nzerror nzdyir_init_random(nzctx *ctx, const uint8_t *seed, uint32_t len);
// size bytes from the context's generator into buf.
nzerror nzdyrandom(nzctx *ctx, uint8_t *buf, uint32_t size);
// The MD5 digest of the data into digest (16 bytes).
nzerror nzddrmd5(nzctx *ctx, const uint8_t *data, uint32_t len, uint8_t digest[16],
                 uint32_t *digestlen);
// A new 512-bit key pair (exponent 65537) into the records, after mixing
// the seed bytes into the driver's generator.
nzerror nzddrck_create_keypair(nzctx *ctx, nzpubkey *pub, nzprivkey *priv, const uint8_t *seed,
                               uint32_t seedlen);
nzerror nzddrsc_store_clear_private(nzctx *ctx);

// --- Password-based encryption (password_encryption.cpp) ---

// Encrypts into a new block (at most len + 8 bytes); 28750 for a set-up
// failure, 28787 for an encryption failure.
nzerror nzddrpe(nzctx *ctx, const nzstring *password, uint32_t len, const uint8_t *data,
                uint32_t *outlen, uint8_t **out);
// Decrypts into a new block; 28750 for a set-up failure, 28786 for a
// decryption failure (wrong password or padding).
nzerror nzddrpd(nzctx *ctx, const nzstring *password, uint32_t len, const uint8_t *data,
                uint32_t *outlen, uint8_t **out);
nzerror nzddrpi_pbedinit(nzctx *ctx, const nzstring *password, struct nzkalg **alg,
                         struct nzkkey **key);
void nzddrpf_pbeddeinit(nzctx *ctx, struct nzkalg **alg, struct nzkkey **key);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_DRIVER_H
