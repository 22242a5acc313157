// Fuzz target: the security toolkit's readers of outside bytes. The first
// input byte picks what reads the rest:
//   0: an RSA public key as SubjectPublicKeyInfo DER (as certificates and
//      peers carry it);
//   1: an RSA private key as PKCS #8 DER (as security files hold it);
//   2: a parameter text whose secrets are masked for the trace.
// Checked properties:
//  - a key that decodes has a modulus, encodes again, and its encoding
//    decodes to a key of the same modulus length;
//  - a masked text fits the buffer and is terminated, and a PASSWORD
//    binding's value never comes through: "(PASSWORD=" + value + ")" with
//    a value of plain characters always shows as "(PASSWORD=********)".
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "network/toolkit/data/security_params.h"
#include "network/toolkit/kit/kit.h"

namespace {

void check_key(const uint8_t *data, size_t size, bool priv) {
  nzkkey *key = nullptr;
  FUZZ_CHECK(nzk_key_create(&key) == NZK_OK);
  const uint32_t len = static_cast<uint32_t>(size);
  const int32_t rc = priv ? nzk_key_set_pkcs8(key, data, len) : nzk_key_set_spki(key, data, len);
  if (rc == NZK_OK) {
    uint32_t modlen = 0;
    FUZZ_CHECK(nzk_key_modulus_len(key, &modlen) == NZK_OK && modlen > 0);
    uint32_t n = 0;
    FUZZ_CHECK((priv ? nzk_key_pkcs8_der(key, nullptr, 0, &n) : nzk_key_spki_der(key, nullptr, 0, &n)) ==
               NZK_OK);
    std::vector<uint8_t> der(n);
    FUZZ_CHECK((priv ? nzk_key_pkcs8_der(key, der.data(), n, &n)
                     : nzk_key_spki_der(key, der.data(), n, &n)) == NZK_OK);
    nzkkey *again = nullptr;
    FUZZ_CHECK(nzk_key_create(&again) == NZK_OK);
    FUZZ_CHECK((priv ? nzk_key_set_pkcs8(again, der.data(), n) : nzk_key_set_spki(again, der.data(), n)) ==
               NZK_OK);
    uint32_t modlen2 = 0;
    FUZZ_CHECK(nzk_key_modulus_len(again, &modlen2) == NZK_OK && modlen2 == modlen);
    nzk_key_destroy(&again);
  } else {
    FUZZ_CHECK(rc == NZK_E_KEY || rc == NZK_E_ARGUMENT);
  }
  nzk_key_destroy(&key);
}

void check_mask(const uint8_t *data, size_t size) {
  const char *text = reinterpret_cast<const char *>(data);
  char out[96];
  memset(out, 'x', sizeof out);
  nzucp_masked("x", 1, text, static_cast<uint32_t>(size), out, sizeof out);
  FUZZ_CHECK(memchr(out, '\0', sizeof out) != nullptr);
  std::string value;
  for (size_t i = 0; i < size && value.size() < 40; ++i) {
    const char c = text[i];
    if (isalnum(static_cast<unsigned char>(c))) value += c;
  }
  if (value.empty()) return;
  const std::string bound = "(PASSWORD=" + value + ")";
  char shown[96];
  nzucp_masked("x", 1, bound.data(), static_cast<uint32_t>(bound.size()), shown, sizeof shown);
  FUZZ_CHECK(std::string(shown) == "(PASSWORD=********)");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t *rest = data + 1;
  const size_t n = size - 1;
  switch (data[0] % 3) {
    case 0:
      check_key(rest, n, false);
      break;
    case 1:
      check_key(rest, n, true);
      break;
    default:
      check_mask(rest, n);
      break;
  }
  return 0;
}
