// The kit's library context: made once per process with the default and
// legacy providers and the algorithms the kit uses fetched from it, then
// kept for the life of the process. The application's own libcrypto
// defaults are never touched.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <mutex>

#include "network/toolkit/kit/kit_internal.h"

namespace {

nzklib nzk_the_lib;
bool nzk_lib_ready = false;
std::once_flag nzk_lib_once;

void nzk_lib_load() {
  OSSL_LIB_CTX *ctx = OSSL_LIB_CTX_new();
  if (ctx == nullptr) return;
  if (OSSL_PROVIDER_load(ctx, "default") == nullptr) {
    OSSL_LIB_CTX_free(ctx);
    ERR_clear_error();
    return;
  }
  // DES and RC4 are legacy algorithms; without the legacy provider the
  // operations that need them answer NZK_E_UNAVAILABLE.
  (void)OSSL_PROVIDER_load(ctx, "legacy");
  nzk_the_lib.ctx = ctx;
  nzk_the_lib.md5 = EVP_MD_fetch(ctx, "MD5", nullptr);
  nzk_the_lib.des_cbc = EVP_CIPHER_fetch(ctx, "DES-CBC", nullptr);
  nzk_the_lib.rc4 = EVP_CIPHER_fetch(ctx, "RC4", nullptr);
  nzk_the_lib.drbg = EVP_RAND_fetch(ctx, "CTR-DRBG", nullptr);
  ERR_clear_error();
  nzk_lib_ready = true;
}

}  // namespace

const nzklib *nzk_lib(void) {
  std::call_once(nzk_lib_once, nzk_lib_load);
  return nzk_lib_ready ? &nzk_the_lib : nullptr;
}

int32_t nzk_fail(int32_t code) {
  ERR_clear_error();
  return code;
}

extern "C" void nzk_wipe(void *p, size_t n) {
  if (p != nullptr && n != 0) OPENSSL_cleanse(p, n);
}

extern "C" OSSL_LIB_CTX *nzk_libctx(void) {
  const nzklib *lib = nzk_lib();
  return lib != nullptr ? lib->ctx : nullptr;
}

extern "C" int32_t nzk_rfc1113_encode(const uint8_t *in, uint32_t len, char *out, uint32_t size,
                                      uint32_t *outlen) {
  if ((in == nullptr && len != 0) || out == nullptr || outlen == nullptr) return NZK_E_ARGUMENT;
  // Four characters for every three bytes begun, and the terminator.
  const uint64_t need = (uint64_t{len} + 2) / 3 * 4 + 1;
  if (need > size || len > INT32_MAX) return NZK_E_OUTPUT;
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out), in, static_cast<int>(len));
  if (n < 0) return NZK_E_DATA;
  *outlen = static_cast<uint32_t>(n);
  return NZK_OK;
}
