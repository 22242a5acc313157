// DES blocks: the key schedule, one block transformation and the
// cipher-block-chaining checksum, built on the bit-array steps.
#include "core/password/des_internal.h"

extern "C" void lmxegks(const uint32_t key[2], lmxeks *ks, int encrypt) {
  lmxebits bits{};
  lmxeltb(key, bits);
  uint8_t c[29] = {}, d[29] = {};
  lmxec1c(bits, c);
  lmxec1d(bits, d);
  for (int round = 1; round <= 16; ++round) {
    for (int r = 0; r < lmxers[round]; ++r) {
      lmxerot(c);
      lmxerot(d);
    }
    // The 48 key bits left-aligned in 64; the last 16 stay 0.
    lmxebits rk{};
    lmxec2c(c, rk);
    lmxec2d(d, rk + 24);
    const int slot = encrypt != 0 ? round - 1 : 16 - round;
    lmxebtl(rk, ks->rk_lmxeks[slot]);
  }
}

extern "C" void lmxeecb(const lmxeks *ks, const uint32_t in[2],
                        uint32_t out[2]) {
  lmxebits bits{}, perm{};
  lmxeltb(in, bits);
  lmxedip(bits, perm);
  uint8_t l[33] = {}, r[33] = {};
  lmxedlr(perm, l, r);
  for (int round = 0; round < 16; ++round) {
    lmxebits rk{};
    lmxeltb(ks->rk_lmxeks[round], rk);
    uint8_t e[49] = {}, s[33] = {}, f[33] = {};
    lmxede(r, e);
    lmxexor(e, rk, 48);
    lmxedsb(e, s);
    lmxedp(s, f);
    lmxexor(l, f, 32);
    lmxeswp(l, r);
  }
  // The last exchange is undone: the output is R16 followed by L16.
  lmxebits joined{};
  lmxeulr(r, l, joined);
  lmxeuip(joined, bits);
  lmxebtl(bits, out);
}

extern "C" void lmxechk(const lmxeks *ks, const uint32_t *words,
                        size_t nwords, const uint32_t iv[2],
                        uint32_t out[2]) {
  uint32_t x[2] = {iv[0], iv[1]};
  for (size_t i = 0; i + 1 < nwords; i += 2) {
    x[0] ^= words[i];
    x[1] ^= words[i + 1];
    lmxeecb(ks, x, x);
  }
  out[0] = x[0];
  out[1] = x[1];
}
