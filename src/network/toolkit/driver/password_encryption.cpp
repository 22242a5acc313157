// Password-based encryption of the driver: pbeWithMD5AndDES-CBC of PKCS #5
// v1.5 with the fixed salt and 5 iterations, under which security files
// hold private keys and trust points. The password is the caller's counted
// text as it stands (no terminator, no character-set conversion).
#include <string.h>

#include "network/toolkit/common/toolkit_trace.h"
#include "network/toolkit/driver/driver.h"
#include "network/toolkit/kit/kit.h"

extern "C" {

// The key depends on password, salt and iteration count together, so changing a byte here makes
// existing security files undecryptable.
const uint8_t nzddr_pbe_salt[8] = {0x5c, 0x91, 0xe7, 0x3b, 0xba, 0x4f, 0xd8, 0x2e};

}  // extern "C"

namespace {

// One direction of the cipher over the data into a new block of room
// bytes; failure gives the direction's code with nothing handed out.
nzerror nzddr_pbe_run(nzctx *ctx, int32_t fn, bool encrypt, const nzstring *password,
                      uint32_t len, const uint8_t *data, uint32_t room, uint32_t *outlen,
                      uint8_t **out) {
  nzutr_entry(ctx, fn);
  const nzerror failed = encrypt ? NZERROR_ENCRYPT_FAILED : NZERROR_DECRYPT_FAILED;
  // Checked ahead of the other arguments because both outputs are cleared next; from there on
  // every failure leaves a length of 0 and a null pointer.
  if (outlen == nullptr || out == nullptr) return nzutr_exit(ctx, fn, NZERROR_GENERIC);
  *outlen = 0;
  *out = nullptr;
  if (password == nullptr || (data == nullptr && len != 0))
    return nzutr_exit(ctx, fn, NZERROR_GENERIC);
  // Ciphertext comes in whole blocks.
  if (!encrypt && (len == 0 || len % NZK_DES_BLOCK != 0)) return nzutr_exit(ctx, fn, failed);
  nzkalg *alg = nullptr;
  nzkkey *key = nullptr;
  nzerror st = nzddrpi_pbedinit(ctx, password, &alg, &key);
  // A setup failure keeps its own code; the direction's code is for bad ciphertext lengths and
  // failed cipher calls.
  if (st != NZERROR_OK) return nzutr_exit(ctx, fn, st);
  auto *block = static_cast<uint8_t *>(nzumalloc(ctx, room, &st));
  if (block == nullptr) {
    nzddrpf_pbeddeinit(ctx, &alg, &key);
    return nzutr_exit(ctx, fn, st);
  }
  uint32_t n1 = 0, n2 = 0;
  int32_t rc = encrypt ? nzk_encrypt_init(alg, key) : nzk_decrypt_init(alg, key);
  if (rc == NZK_OK)
    rc = encrypt ? nzk_encrypt_update(alg, block, &n1, room, data, len)
                 : nzk_decrypt_update(alg, block, &n1, room, data, len);
  // The final call continues where the update stopped, with only the remaining room. Encrypting 13
  // bytes gives n1 + n2 = 16 within a room of 21.
  if (rc == NZK_OK)
    rc = encrypt ? nzk_encrypt_final(alg, block + n1, &n2, room - n1)
                 : nzk_decrypt_final(alg, block + n1, &n2, room - n1);
  nzddrpf_pbeddeinit(ctx, &alg, &key);
  if (rc != NZK_OK) {
    nzutr_kit(ctx, fn, encrypt ? "nzk_encrypt" : "nzk_decrypt", rc);
    // After a failed decryption the block may already hold plaintext, so it is cleared before it
    // goes back to the allocator.
    nzk_wipe(block, room);
    nzumfree(ctx, reinterpret_cast<void **>(&block));
    return nzutr_exit(ctx, fn, failed);
  }
  *out = block;
  *outlen = n1 + n2;
  return nzutr_exit(ctx, fn, NZERROR_OK);
}

}  // namespace

extern "C" {

// On success the caller owns both objects and releases them with nzddrpf_pbeddeinit; on failure
// they have been released here. Both out pointers must be non-null, as they are written unchecked.
nzerror nzddrpi_pbedinit(nzctx *ctx, const nzstring *password, nzkalg **alg, nzkkey **key) {
  *alg = nullptr;
  *key = nullptr;
  const auto *bytes = password != nullptr ? reinterpret_cast<const uint8_t *>(password->text_nzstring)
                                          : nullptr;
  const uint32_t len = password != nullptr ? password->len_nzstring : 0;
  // Names the kit call being tried, so the single failure branch below can trace the step that
  // stopped the chain.
  const char *kitfn = "nzk_alg_create";
  int32_t rc = nzk_alg_create(alg, NZKA_PBE_MD5_DES);
  if (rc == NZK_OK) {
    kitfn = "nzk_alg_set_pbe";
    rc = nzk_alg_set_pbe(*alg, nzddr_pbe_salt, NZDDR_PBE_ITERATIONS);
  }
  if (rc == NZK_OK) {
    kitfn = "nzk_key_create";
    rc = nzk_key_create(key);
  }
  if (rc == NZK_OK) {
    kitfn = "nzk_key_set_item";
    // A null text with a nonzero length is an argument error, while an empty password is passed on
    // to the kit.
    rc = bytes == nullptr && len != 0 ? NZK_E_ARGUMENT : nzk_key_set_item(*key, bytes, len);
  }
  if (rc != NZK_OK) {
    nzutr_kit(ctx, NZFN_DDRPE, kitfn, rc);
    nzddrpf_pbeddeinit(ctx, alg, key);
    return NZERROR_GENERIC;
  }
  return NZERROR_OK;
}

void nzddrpf_pbeddeinit(nzctx *, nzkalg **alg, nzkkey **key) {
  nzk_alg_destroy(alg);
  nzk_key_destroy(key);
}

nzerror nzddrpe(nzctx *ctx, const nzstring *password, uint32_t len, const uint8_t *data,
                uint32_t *outlen, uint8_t **out) {
  // Above this limit the room computed below would wrap around to a few bytes. The outputs are
  // cleared here because nzddr_pbe_run, which otherwise does it, is not reached.
  if (len > UINT32_MAX - NZK_DES_BLOCK) {
    if (outlen != nullptr) *outlen = 0;
    if (out != nullptr) *out = nullptr;
    return NZERROR_ENCRYPT_FAILED;
  }
  // Padding adds 1 to 8 bytes, so one extra block is always enough: 16 bytes become 24, which
  // fills the room exactly, and 13 become 16.
  return nzddr_pbe_run(ctx, NZFN_DDRPE, true, password, len, data, len + NZK_DES_BLOCK, outlen,
                       out);
}

nzerror nzddrpd(nzctx *ctx, const nzstring *password, uint32_t len, const uint8_t *data,
                uint32_t *outlen, uint8_t **out) {
  // Removing the padding only shortens the data, so the ciphertext length is room enough.
  return nzddr_pbe_run(ctx, NZFN_DDRPD, false, password, len, data, len, outlen, out);
}

}  // extern "C"
