// Seeded random generators: each a CTR-DRBG (AES-256) of its own whose
// entropy comes from libcrypto's primary generator of the kit's library
// context (system entropy). The caller's seed bytes are mixed in as the
// personalisation string, and later seeds as additional input of a reseed,
// so predictable seed material adds to the system's entropy and never
// stands in for it.
#include <openssl/core_names.h>
#include <openssl/rand.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/toolkit/kit/kit_internal.h"

namespace {

// Bytes asked of the generator in one call, below every DRBG's limit.
constexpr size_t kNzkRandChunk = 4096;
// Seed bytes a generator made from another one wants.
constexpr uint32_t kNzkRandSeedLen = 32;

}  // namespace

extern "C" {

int32_t nzk_rand_create(nzkrand **out, const uint8_t *seed, uint32_t seedlen) {
  if (out == nullptr || (seed == nullptr && seedlen != 0)) return NZK_E_ARGUMENT;
  *out = nullptr;
  const nzklib *lib = nzk_lib();
  if (lib == nullptr || lib->drbg == nullptr) return NZK_E_UNAVAILABLE;
  EVP_RAND_CTX *parent = RAND_get0_primary(lib->ctx);
  if (parent == nullptr) return nzk_fail(NZK_E_UNAVAILABLE);
  auto *r = static_cast<nzkrand *>(slalloc(sizeof(nzkrand)));
  if (r == nullptr) return NZK_E_MEMORY;
  r->ctx = EVP_RAND_CTX_new(lib->drbg, parent);
  char cipher[] = "AES-256-CTR";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_CIPHER, cipher, 0),
      OSSL_PARAM_construct_end()};
  if (r->ctx == nullptr || EVP_RAND_instantiate(r->ctx, 0, 0, seed, seedlen, params) <= 0) {
    EVP_RAND_CTX_free(r->ctx);
    free(r);
    return nzk_fail(NZK_E_DATA);
  }
  *out = r;
  return NZK_OK;
}

int32_t nzk_rand_seed(nzkrand *r, const uint8_t *bytes, uint32_t len) {
  if (r == nullptr || (bytes == nullptr && len != 0)) return NZK_E_ARGUMENT;
  return EVP_RAND_reseed(r->ctx, 0, nullptr, 0, bytes, len) > 0 ? NZK_OK : nzk_fail(NZK_E_DATA);
}

int32_t nzk_rand_bytes(nzkrand *r, uint8_t *out, size_t n) {
  if (r == nullptr || (out == nullptr && n != 0)) return NZK_E_ARGUMENT;
  while (n > 0) {
    const size_t step = n < kNzkRandChunk ? n : kNzkRandChunk;
    if (EVP_RAND_generate(r->ctx, out, step, 0, 0, nullptr, 0) <= 0) return nzk_fail(NZK_E_DATA);
    out += step;
    n -= step;
  }
  return NZK_OK;
}

uint32_t nzk_rand_seed_len(void) { return kNzkRandSeedLen; }

void nzk_rand_destroy(nzkrand **r) {
  if (r == nullptr || *r == nullptr) return;
  EVP_RAND_uninstantiate((*r)->ctx);
  EVP_RAND_CTX_free((*r)->ctx);
  free(*r);
  *r = nullptr;
}

}  // extern "C"
