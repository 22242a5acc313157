// The password verifier: user name and password normalised into 16-bit
// codes, padded to whole DES blocks and run through two DES
// cipher-block-chaining checksums; the second is keyed with the first.
#include <string.h>

#include "core/password/password.h"
#include "nls/boot/nls_context.h"
#include "nls/boot/nls_objects.h"
#include "nls/charsets/charset_conversion.h"
#include "nls/password/password_text.h"

namespace {

// Key of the first pass. It is part of the verifier's definition, not a
// secret: every program that computes or compares verifiers uses this
// value, and a verifier made with another key matches nothing.
constexpr const char kVerifierKey[] = "0123456789ABCDEF";

// Room for the normalised texts: the work area plus the two bytes by which
// a normaliser given room for one code more than the area holds can show
// that its text did not fit.
constexpr size_t kRoom = LMXE_WORKSZ + 2;

// Normalises len bytes of src into buf (room bytes at most, never more than
// twice the length plus 2) in the given mode; returns the bytes written.
size_t lmxenorm(uint8_t *buf, size_t room, const uint8_t *src, size_t len,
                const uint8_t *cs, int mode, lxglo *glo) {
  const size_t want = 2 * len + 2;
  if (room > want) room = want;
  if (mode == 1) return lxrnorm(buf, room, src, len, cs, glo);
  uint16_t codes[kRoom / 2];
  const size_t n = lxhmnorm(codes, room, src, len, cs, glo);
  // The codes as the verifier has always packed them: low byte first.
  for (size_t i = 0; i < n / 2; ++i) {
    buf[2 * i] = static_cast<uint8_t>(codes[i]);
    buf[2 * i + 1] = static_cast<uint8_t>(codes[i] >> 8);
  }
  explicit_bzero(codes, sizeof codes);
  return n;
}

// The normalised user name followed by the password in buf; false when the
// two do not fit in the work area together.
bool lmxetexts(uint8_t *buf, size_t *used, const uint8_t *password,
               size_t passwordlen, const uint8_t *user, size_t userlen,
               const lxhnd *h, int mode) {
  uint32_t status = 0;
  void **table = lxlinit(nullptr, 1, &status);
  if (table == nullptr) return false;
  lxglo glo;
  lxinitc(&glo, table, nullptr, 0);
  // Entry 0 of the table is the boot image, never a character set.
  const uint8_t *cs = h != nullptr && h->lxhndchi != 0
                          ? lxdgetobj(h->lxhndchi, LXOT_CHARSET, &glo)
                          : nullptr;
  const size_t u = lmxenorm(buf, kRoom, user, userlen, cs, mode, &glo);
  size_t p = 0;
  if (u <= LMXE_WORKSZ)
    p = lmxenorm(buf + u, kRoom - u, password, passwordlen, cs, mode, &glo);
  lxlterm(&glo);
  *used = u + p;
  return u + p <= LMXE_WORKSZ;
}

}  // namespace

extern "C" size_t lmxepw(char *out, size_t outsize, const uint8_t *password,
                         size_t passwordlen, const uint8_t *user,
                         size_t userlen, const lxhnd *h, int mode) {
  if (out == nullptr || outsize < LMXE_VERIFIER_LEN) return 0;
  uint8_t buf[kRoom + 8] = {};
  size_t used = 0;
  // The normalised texts are the password in another form: every work area
  // that held them is cleared before returning.
  if (!lmxetexts(buf, &used, password, passwordlen, user, userlen, h, mode)) {
    explicit_bzero(buf, sizeof buf);
    return 0;
  }
  // Zero bytes up to whole blocks, then the words, first byte most
  // significant.
  const size_t padded = (used + 7) / 8 * 8;
  uint32_t words[LMXE_WORKSZ / 4];
  for (size_t i = 0; i < padded / 4; ++i)
    words[i] = static_cast<uint32_t>(buf[4 * i]) << 24 |
               static_cast<uint32_t>(buf[4 * i + 1]) << 16 |
               static_cast<uint32_t>(buf[4 * i + 2]) << 8 | buf[4 * i + 3];
  const uint32_t zero[2] = {0, 0};
  uint32_t key[2];
  lmxehtl(kVerifierKey, key);
  lmxeks ks;
  uint32_t pass1[2], pass2[2];
  lmxegks(key, &ks, 1);
  lmxechk(&ks, words, padded / 4, zero, pass1);
  lmxegks(pass1, &ks, 1);
  lmxechk(&ks, words, padded / 4, zero, pass2);
  lmxelth(pass2, out);
  explicit_bzero(buf, sizeof buf);
  explicit_bzero(words, sizeof words);
  explicit_bzero(&ks, sizeof ks);
  explicit_bzero(pass1, sizeof pass1);
  explicit_bzero(pass2, sizeof pass2);
  return LMXE_VERIFIER_LEN;
}

extern "C" size_t lmxepwe(char *out, size_t outsize, const uint8_t *password,
                          size_t passwordlen, const uint8_t *user,
                          size_t userlen, const lxhnd *h) {
  return lmxepw(out, outsize, password, passwordlen, user, userlen, h, 1);
}
