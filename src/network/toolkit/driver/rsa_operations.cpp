// RSA operations of the driver on keys given as DER: encryption and
// decryption in the four PKCS #1 v1.5 modes.
#include <string.h>

#include "network/toolkit/common/toolkit_trace.h"
#include "network/toolkit/driver/driver.h"
#include "network/toolkit/kit/kit.h"

namespace {

// Chooses the key form as well as the algorithm: the public modes read a SubjectPublicKeyInfo, and
// any other value is handled as a private mode with a PKCS #8 key.
bool nzddr_public_mode(uint32_t mode) {
  return mode == NZDDR_PUBLIC_ENCRYPT || mode == NZDDR_PUBLIC_DECRYPT;
}
// Independent of which key is used: a private-key encryption is undone by a public-key decryption,
// so each direction occurs with both key kinds.
bool nzddr_encrypting(uint32_t mode) {
  return mode == NZDDR_PUBLIC_ENCRYPT || mode == NZDDR_PRIVATE_ENCRYPT;
}

// Runs the operation over the data into a work area, then hands out a copy
// of exactly the output. Every failure is the same 28750, the work area is
// wiped in every case and nothing is allocated before the kit succeeded.
nzerror nzddr_run(nzctx *ctx, int32_t fn, nzcryptoctx *op, uint32_t len, const uint8_t *data,
                  uint32_t *outlen, uint8_t **out) {
  nzutr_entry(ctx, fn);
  if (outlen == nullptr || out == nullptr) return nzutr_exit(ctx, fn, NZERROR_GENERIC);
  *outlen = 0;
  *out = nullptr;
  // A null algorithm object means the start failed or the operation was stopped, so such a record
  // is refused here instead of reaching the kit.
  if (op == nullptr || op->alg_nzcryptoctx == nullptr || (data == nullptr && len != 0))
    return nzutr_exit(ctx, fn, NZERROR_GENERIC);
  // The direction comes from the mode in the record, not from the entry that was called. It has to
  // agree with the mode given to nzddrc1_start, which initialised the algorithm object for one
  // direction.
  const bool enc = nzddr_encrypting(op->mode_nzcryptoctx);
  uint8_t work[NZDDR_WORK_SIZE];
  uint32_t n1 = 0, n2 = 0;
  int32_t rc = enc ? nzk_encrypt_update(op->alg_nzcryptoctx, work, &n1, sizeof work, data, len)
                   : nzk_decrypt_update(op->alg_nzcryptoctx, work, &n1, sizeof work, data, len);
  const char *kitfn = enc ? "nzk_encrypt_update" : "nzk_decrypt_update";
  if (rc == NZK_OK) {
    // Update and final share the work area. If update wrote n1 bytes, final starts at work + n1
    // and may use only what is left; with n1 = 0 and n2 = 128 the copy below is 128 bytes.
    rc = enc ? nzk_encrypt_final(op->alg_nzcryptoctx, work + n1, &n2, sizeof work - n1)
             : nzk_decrypt_final(op->alg_nzcryptoctx, work + n1, &n2, sizeof work - n1);
    kitfn = enc ? "nzk_encrypt_final" : "nzk_decrypt_final";
  }
  nzerror st = NZERROR_OK;
  if (rc != NZK_OK) {
    nzutr_kit(ctx, fn, kitfn, rc);
    // An empty result is a success without an allocation: the caller gets length 0 and a null
    // pointer, so a null output alone does not signal an error.
    st = NZERROR_GENERIC;
  } else if (n1 + n2 != 0) {
    auto *copy = static_cast<uint8_t *>(nzumalloc(ctx, n1 + n2, &st));
    if (copy != nullptr) {
      memcpy(copy, work, n1 + n2);
      *out = copy;
      *outlen = n1 + n2;
    }
  }
  // After a decryption the stack buffer holds plaintext, so it is cleared on the failure path as
  // well.
  nzk_wipe(work, sizeof work);
  return nzutr_exit(ctx, fn, st);
}

}  // namespace

extern "C" {

// Fills only the algorithm object of op. The mode field is left alone, so a caller with its own
// record must set it to the same mode before running data through it; nzdycs1_start does that for
// the records it allocates.
nzerror nzddrc1_start(nzctx *ctx, uint32_t mode, uint32_t keylen, const uint8_t *key,
                      nzcryptoctx *op) {
  nzutr_entry(ctx, NZFN_DDRC1_START);
  if (op == nullptr) return nzutr_exit(ctx, NZFN_DDRC1_START, NZERROR_GENERIC);
  nzkkey *k = nullptr;
  nzkalg *alg = nullptr;
  const bool pub = nzddr_public_mode(mode);
  // Follows the chain of kit calls, each of which runs only if the one before succeeded, so the
  // trace below names the failing one.
  const char *kitfn = "nzk_key_create";
  int32_t rc = nzk_key_create(&k);
  if (rc == NZK_OK) {
    kitfn = pub ? "nzk_key_set_spki" : "nzk_key_set_pkcs8";
    rc = pub ? nzk_key_set_spki(k, key, keylen) : nzk_key_set_pkcs8(k, key, keylen);
  }
  if (rc == NZK_OK) {
    kitfn = "nzk_alg_create";
    rc = nzk_alg_create(&alg, pub ? NZKA_RSA_PUBLIC : NZKA_RSA_PRIVATE);
  }
  if (rc == NZK_OK) {
    kitfn = nzddr_encrypting(mode) ? "nzk_encrypt_init" : "nzk_decrypt_init";
    rc = nzddr_encrypting(mode) ? nzk_encrypt_init(alg, k) : nzk_decrypt_init(alg, k);
  }
  // The algorithm object keeps what it needs of the key.
  nzk_key_destroy(&k);
  if (rc != NZK_OK) {
    nzutr_kit(ctx, NZFN_DDRC1_START, kitfn, rc);
    nzk_alg_destroy(&alg);
    // Leaves the record in a state that nzddr_run refuses and the stop calls accept.
    op->alg_nzcryptoctx = nullptr;
    return nzutr_exit(ctx, NZFN_DDRC1_START, NZERROR_GENERIC);
  }
  op->alg_nzcryptoctx = alg;
  return nzutr_exit(ctx, NZFN_DDRC1_START, NZERROR_OK);
}

// Allocating form of nzddrc1_start. When the key or algorithm setup fails, the record stays in
// *out with a null algorithm object, so the caller still has to pass it to nzdycs0_stop.
nzerror nzdycs1_start(nzctx *ctx, uint32_t mode, uint32_t keylen, const uint8_t *key,
                      nzcryptoctx **out) {
  nzutr_entry(ctx, NZFN_DYCS1_START);
  if (out == nullptr) return nzutr_exit(ctx, NZFN_DYCS1_START, NZERROR_GENERIC);
  nzerror st = NZERROR_OK;
  *out = static_cast<nzcryptoctx *>(nzumalloc(ctx, sizeof(nzcryptoctx), &st));
  if (*out == nullptr) return nzutr_exit(ctx, NZFN_DYCS1_START, st);
  (*out)->mode_nzcryptoctx = mode;
  (*out)->alg_nzcryptoctx = nullptr;
  return nzutr_exit(ctx, NZFN_DYCS1_START, nzddrc1_start(ctx, mode, keylen, key, *out));
}

// Releases the algorithm object but not the record, which belongs to the caller. It is the
// counterpart of nzddrc1_start; records from nzdycs1_start go to nzdycs0_stop.
void nzddrc0_stop(nzctx *, nzcryptoctx *op) {
  if (op != nullptr) nzk_alg_destroy(&op->alg_nzcryptoctx);
}

nzerror nzdycs0_stop(nzctx *ctx, nzcryptoctx **op) {
  nzutr_entry(ctx, NZFN_DYCS0_STOP);
  if (op != nullptr && *op != nullptr) {
    // The algorithm object is reached through the record, so it must be destroyed before the
    // record is freed.
    nzddrc0_stop(ctx, *op);
    nzumfree(ctx, reinterpret_cast<void **>(op));
  }
  return nzutr_exit(ctx, NZFN_DYCS0_STOP, NZERROR_OK);
}

nzerror nzddren_encrypt(nzctx *ctx, nzcryptoctx *op, uint32_t len, const uint8_t *data,
                        uint32_t *outlen, uint8_t **out) {
  return nzddr_run(ctx, NZFN_DDREN_ENCRYPT, op, len, data, outlen, out);
}

nzerror nzddrde_decrypt(nzctx *ctx, nzcryptoctx *op, uint32_t len, const uint8_t *data,
                        uint32_t *outlen, uint8_t **out) {
  return nzddr_run(ctx, NZFN_DDRDE_DECRYPT, op, len, data, outlen, out);
}

nzerror nzdye_encrypt(nzctx *ctx, nzcryptoctx *op, uint32_t len, const uint8_t *data,
                      uint32_t *outlen, uint8_t **out) {
  nzutr_entry(ctx, NZFN_DYE_ENCRYPT);
  // The inner call traces its own entry and exit, so one encryption shows up as two nested pairs
  // in the trace.
  return nzutr_exit(ctx, NZFN_DYE_ENCRYPT, nzddren_encrypt(ctx, op, len, data, outlen, out));
}

nzerror nzdyd_decrypt(nzctx *ctx, nzcryptoctx *op, uint32_t len, const uint8_t *data,
                      uint32_t *outlen, uint8_t **out) {
  nzutr_entry(ctx, NZFN_DYD_DECRYPT);
  return nzutr_exit(ctx, NZFN_DYD_DECRYPT, nzddrde_decrypt(ctx, op, len, data, outlen, out));
}

}  // extern "C"
