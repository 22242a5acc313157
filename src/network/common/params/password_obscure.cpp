// Password obscuring: the verifier of a fixed salt followed by the password.
#include "network/common/params/password_obscure.h"

#include "core/password/password.h"
#include "network/common/errors/error_stack.h"

namespace {

// The salt in front of every obscured password. Only its first three
// characters take part: the verifiers already stored in parameter files
// were made that way, and a reader compares against them.
constexpr char kSalt[] = "quenfidol";
constexpr size_t kSaltLen = 3;

int32_t nlps_fail(nlstdgd *gd, int32_t code) {
  if (gd != nullptr) nlerrec(gd->nlsgdnsc, 1, code, 0);
  return code;
}

}  // namespace

extern "C" int32_t nlpspen(nlstdgd *gd, const char *password, size_t passwordlen, char *out) {
  if (password == nullptr || passwordlen == 0 || password[0] == '\0')
    return nlps_fail(gd, NLPS_ERR_EMPTY);
  if (out == nullptr) return nlps_fail(gd, NLPS_ERR_VERIFIER);
  // The verifier writes nothing unless it succeeds.
  if (lmxepwe(out, NLPSPEN_LEN, reinterpret_cast<const uint8_t *>(password), passwordlen,
              reinterpret_cast<const uint8_t *>(kSalt), kSaltLen, nullptr) != NLPSPEN_LEN)
    return nlps_fail(gd, NLPS_ERR_VERIFIER);
  return 0;
}
