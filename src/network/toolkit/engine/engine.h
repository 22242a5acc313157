// The crypto engine: the toolkit's uniform layer over the kit. An operation
// is started from an algorithm description that names an algorithm and a
// key, is fed data, is finished into a buffer block and is ended; the same
// pattern serves encryption, decryption, signing, verification, digests and
// random bytes. The engine also makes, decodes and encodes keys from key
// descriptions, keeps the toolkit's seeded random generator (the random
// cell of nzctx) and the protection sets of personas.
//
// The nzty2 names are the public entries; each forwards to the shared
// implementation (nzty1). The nzty3 calls start, apply, finish and end in
// one call, ending the state also on failure.
#ifndef MORVEX_NETWORK_TOOLKIT_ENGINE_H
#define MORVEX_NETWORK_TOOLKIT_ENGINE_H

#include "network/toolkit/common/toolkit.h"
#include "network/toolkit/interface/buffer_blocks.h"

#ifdef __cplusplus
extern "C" {
#endif

struct nzkkey;
struct nzkalg;

// Key types.
enum {
  NZTY_KEY_RSA_PAIR = 1,     // generate an RSA key pair
  NZTY_KEY_RSA_PRIVATE = 2,  // RSA private key from its PKCS #8 DER
  NZTY_KEY_RSA_PUBLIC = 3,   // RSA public key from its SubjectPublicKeyInfo DER
  NZTY_KEY_PASSWORD = 4,     // password key for password-based encryption
  NZTY_KEY_RC4 = 5,          // RC4 key
};

// Algorithms.
enum {
  NZTY_ALG_RSA = 1,     // PKCS #1 v1.5 encryption; md5WithRSA signatures
  NZTY_ALG_PBE = 2,     // password-based encryption, MD5 with DES-CBC
  NZTY_ALG_RANDOM = 3,  // random bytes
  NZTY_ALG_RC4 = 4,
  NZTY_ALG_MD5 = 5,     // MD5 digest
};

// Operations.
enum {
  NZTY_OP_ENCRYPT = 1,
  NZTY_OP_DECRYPT = 2,
  NZTY_OP_SIGN = 3,
  NZTY_OP_VERIFY = 4,
  NZTY_OP_RANDOM = 5,
  NZTY_OP_DIGEST = 6,
};

// Bytes of a digest; the salt of password-based encryption; its iterations.
#define NZTY_DIGEST_LEN 16u
#define NZTY_SALT_LEN 8u
#define NZTY_PBE_ITERATIONS 5u
// Bytes of the seed of the context's generator.
#define NZTY_SEED_LEN 256u

// A key description, cleared by the caller, then filled.
typedef struct nztykeydesc {
  uint32_t type_nztykeydesc;     // NZTY_KEY_*
  uint32_t bits_nztykeydesc;     // RSA modulus bits (type 1), RC4 key bits (type 5)
  uint32_t explen_nztykeydesc;   // public exponent (type 1), big-endian
  uint8_t *exp_nztykeydesc;
  uint32_t matlen_nztykeydesc;   // key material (types 4 and 5; type 5: null asks for random bytes)
  uint8_t *mat_nztykeydesc;
  uint32_t enclen_nztykeydesc;   // encoded key: the input of decoding, the output of encoding
  uint8_t *enc_nztykeydesc;
} nztykeydesc;

// A key record, shared by copies.
typedef struct nztykey {
  uint32_t refcnt_nztykey;  // holders beyond the first: 0 when one holder
  uint32_t type_nztykey;    // NZTY_KEY_*
  struct nzkkey *kit_nztykey;
} nztykey;

// An algorithm description, cleared by the caller.
typedef struct nztyalgdesc {
  uint32_t alg_nztyalgdesc;     // NZTY_ALG_*
  uintptr_t word_nztyalgdesc;   // the caller's word, kept with the operation
  nztykey *key_nztyalgdesc;
  const uint8_t *salt_nztyalgdesc;  // NZTY_ALG_PBE: NZTY_SALT_LEN bytes
} nztyalgdesc;

// An operation state.
typedef struct nztystate {
  uint32_t alg_nztystate;
  uintptr_t word_nztystate;
  uint32_t op_nztystate;         // NZTY_OP_*
  nztykey *key_nztystate;        // a reference of the state's own, or null
  struct nzkalg *kit_nztystate;  // null for random bytes
} nztystate;

// One slot of a persona's protection set (an array of NZTTCEF_LAST slots
// indexed by the crypto function).
typedef struct nztpsrec {
  uint32_t format_nztpsrec;      // the data-unit format (NZTTTDUFMT_TUMBIXv1)
  uint32_t started_nztpsrec;     // a multi-part operation is under way
  nztystate **holder_nztpsrec;   // cell holding the function's operation state
} nztpsrec;

// --- Shared implementation (operations.cpp) ---

nzerror nzty1as_algstart(nzctx *ctx, const nztyalgdesc *desc, uint32_t op, nztystate **out);
nzerror nzty1ab_algbytes(nzctx *ctx, nztystate *state, uint32_t n, uint32_t *size);
nzerror nzty1ax_algexpand(nzctx *ctx, nztystate *state, uint32_t n, nzttBufferBlock *block);
nzerror nzty1aa_algapply(nzctx *ctx, nztystate *state, uint32_t n, const uint8_t *data,
                         nzttBufferBlock *block);
// Writes the final output (or checks the signature for a verification);
// the state stays usable for another pass with the same key.
nzerror nzty1ar_algreset(nzctx *ctx, nztystate *state, nzttBufferBlock *block, uint32_t siglen,
                         const uint8_t *sig);
// nzty1ar_algreset, then ends the state whatever the outcome.
nzerror nzty1af_algfinish(nzctx *ctx, nztystate **state, nzttBufferBlock *block, uint32_t siglen,
                          const uint8_t *sig);
nzerror nzty1at_algterm(nzctx *ctx, nztystate **state);
// The modulus length in bytes of an RSA key record.
nzerror nzty1ml_ModLen(nzctx *ctx, const nztykey *key, uint32_t *len);

// Per-algorithm kit objects.
nzerror nztyri_init(nzctx *ctx, const nztykey *key, struct nzkalg **out);
nzerror nztymri_init(nzctx *ctx, struct nzkalg **out);
nzerror nztymdi_init(nzctx *ctx, const uint8_t *salt, struct nzkalg **out);
nzerror nztyr4i_init(nzctx *ctx, struct nzkalg **out);
nzerror nztyd5i_md5init(nzctx *ctx, struct nzkalg **out);

// --- Keys (keys.cpp) ---

nzerror nzty1ki_keyfromdesc(nzctx *ctx, const nztykeydesc *desc, nztykey **out, nztykey **second);
nzerror nzty1kd_keydecode(nzctx *ctx, const nztykeydesc *desc, nztykey **out);
nzerror nzty1ke_keyencode(nzctx *ctx, const nztykey *key, nztykeydesc *desc);
// Drops the caller's reference (and nulls its pointer): the last one
// destroys the kit key and frees the record.
nzerror nzty1kk_keydestroy(nzctx *ctx, nztykey **key);
nzerror nzty1kc_keycopy(nzctx *ctx, nztykey *key, nztykey **out);

nzerror nztyrc_create(nzctx *ctx, const nztykeydesc *desc, struct nzkkey **pub,
                      struct nzkkey **priv);
nzerror nztyrd_decode(nzctx *ctx, const nztykeydesc *desc, struct nzkkey **out);
nzerror nztymdk_key(nzctx *ctx, const nztykeydesc *desc, struct nzkkey **out);
nzerror nztyr4k_key(nzctx *ctx, const nztykeydesc *desc, struct nzkkey **out);
nzerror nztyr4d_decode(nzctx *ctx, const nztykeydesc *desc, struct nzkkey **out);
nzerror nztyr4e_encode(nzctx *ctx, const nztykey *key, nztykeydesc *desc);

// --- Public entries (entries.cpp) ---

nzerror nzty2cg_cryptoencstart(nzctx *ctx, const nztyalgdesc *desc, nztystate **out);
nzerror nzty2cb_cryptoencbytes(nzctx *ctx, nztystate *state, uint32_t n, uint32_t *size);
nzerror nzty2cx_cryptoencexpand(nzctx *ctx, nztystate *state, uint32_t n, nzttBufferBlock *block);
nzerror nzty2ce_cryptoencrypt(nzctx *ctx, nztystate *state, uint32_t n, const uint8_t *data,
                              nzttBufferBlock *block);
nzerror nzty2ch_cryptoencreset(nzctx *ctx, nztystate *state, nzttBufferBlock *block);
nzerror nzty2ci_cryptoencfinish(nzctx *ctx, nztystate **state, nzttBufferBlock *block);
nzerror nzty2cj_cryptodecstart(nzctx *ctx, const nztyalgdesc *desc, nztystate **out);
nzerror nzty2cc_cryptodecbytes(nzctx *ctx, nztystate *state, uint32_t n, uint32_t *size);
nzerror nzty2cy_cryptodecexpand(nzctx *ctx, nztystate *state, uint32_t n, nzttBufferBlock *block);
nzerror nzty2cd_cryptodecrypt(nzctx *ctx, nztystate *state, uint32_t n, const uint8_t *data,
                              nzttBufferBlock *block);
nzerror nzty2ck_cryptodecreset(nzctx *ctx, nztystate *state, nzttBufferBlock *block);
nzerror nzty2cl_cryptodecfinish(nzctx *ctx, nztystate **state, nzttBufferBlock *block);
nzerror nzty2ss_signstart(nzctx *ctx, const nztyalgdesc *desc, nztystate **out);
nzerror nzty2sb_signbytes(nzctx *ctx, nztystate *state, uint32_t *size);
nzerror nzty2sx_signexpand(nzctx *ctx, nztystate *state, nzttBufferBlock *block);
nzerror nzty2sn_sign(nzctx *ctx, nztystate *state, uint32_t n, const uint8_t *data);
nzerror nzty2sr_signreset(nzctx *ctx, nztystate *state, nzttBufferBlock *block);
nzerror nzty2sf_signfinish(nzctx *ctx, nztystate **state, nzttBufferBlock *block);
nzerror nzty2vs_verifystart(nzctx *ctx, const nztyalgdesc *desc, nztystate **out);
nzerror nzty2vv_verify(nzctx *ctx, nztystate *state, uint32_t n, const uint8_t *data);
nzerror nzty2vr_verifyreset(nzctx *ctx, nztystate *state, uint32_t siglen, const uint8_t *sig);
nzerror nzty2vf_verifyfinish(nzctx *ctx, nztystate **state, uint32_t siglen, const uint8_t *sig);
nzerror nzty2hs_digeststart(nzctx *ctx, const nztyalgdesc *desc, nztystate **out);
nzerror nzty2hd_digest(nzctx *ctx, nztystate *state, uint32_t n, const uint8_t *data);
nzerror nzty2hf_digestfinish(nzctx *ctx, nztystate **state, nzttBufferBlock *block);
nzerror nzty2hr_digestreset(nzctx *ctx, nztystate *state, nzttBufferBlock *block);
nzerror nzty2at_algterm(nzctx *ctx, nztystate **state);
nzerror nzty2ki_keyfromdesc(nzctx *ctx, const nztykeydesc *desc, nztykey **out, nztykey **second);
nzerror nzty2kd_keydecode(nzctx *ctx, const nztykeydesc *desc, nztykey **out);
nzerror nzty2ke_keyencode(nzctx *ctx, const nztykey *key, nztykeydesc *desc);
nzerror nzty2kk_keydestroy(nzctx *ctx, nztykey **key);

nzerror nzty3ec_encrypt(nzctx *ctx, const nztyalgdesc *desc, uint32_t n, const uint8_t *data,
                        nzttBufferBlock *block);
nzerror nzty3dc_decrypt(nzctx *ctx, const nztyalgdesc *desc, uint32_t n, const uint8_t *data,
                        nzttBufferBlock *block);
nzerror nzty3si_sign(nzctx *ctx, const nztyalgdesc *desc, uint32_t n, const uint8_t *data,
                     nzttBufferBlock *block);
nzerror nzty3ve_verify(nzctx *ctx, const nztyalgdesc *desc, uint32_t n, const uint8_t *data,
                       uint32_t siglen, const uint8_t *sig);
nzerror nzty3di_digest(nzctx *ctx, const nztyalgdesc *desc, uint32_t n, const uint8_t *data,
                       nzttBufferBlock *block);
// count random bytes from the context's generator appended to the block
// (desc may be null).
nzerror nzty3gr_genrandom(nzctx *ctx, const nztyalgdesc *desc, uint32_t count,
                          nzttBufferBlock *block);
// Mixes the bytes into the context's generator; 29236 when that fails.
nzerror nzty3sr_seedrandom(nzctx *ctx, uint32_t len, const uint8_t *bytes);
nzerror nzty1sr_seedrandom(nzctx *ctx, uint32_t len, const uint8_t *bytes);

// --- The seeded generator (generator.cpp) ---

// Starts the context's generator from a 256-byte seed; 29231 on failure
// (the cell freed and the context's random field cleared).
nzerror nztysi0_init(nzctx *ctx);
nzerror nztyst0_term(nzctx *ctx);
// The seed: operating-system noise, the date and the clock's milliseconds
// digested into an RC4 key whose key stream fills buf.
nzerror nztysgs_genseed(nzctx *ctx, uint32_t len, uint8_t *buf);

// --- Protection sets (protection.cpp) ---

// Makes the slot of a signing (1, 2) or hashing (7) function for the data
// unit format 3 when empty; 29246 for another format; function 4 needs
// nothing; any other 29245.
nzerror nztpsi_init(nzctx *ctx, uint32_t function, uint32_t format, nztpsrec **set);
// Ends the slot's operation state and frees the slot (checks as above).
nzerror nztpsd_deinit(nzctx *ctx, uint32_t function, uint32_t format, nztpsrec **set);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_ENGINE_H
