// DES on byte strings for the logon: blocks, CBC chaining, hexadecimal
// text and the byte-to-word steps, over the core's DES primitives.
#include <string.h>

#include "twotask/logon/credential_encryption.h"

namespace {

// The key schedule of an 8-byte key in one direction.
void kzsrks(const uint8_t key[8], lmxeks *ks, int encrypt) {
  uint32_t k[2];
  kzsr1t4(key, k, 8);
  lmxegks(k, ks, encrypt);
  explicit_bzero(k, sizeof k);
}

// The direction lives in the key schedule alone; the lmxeecb call is the same both ways. The input
// is held in w before out is written, so in and out may be the same block.
void kzsrblock(const uint8_t in[8], uint8_t out[8], const uint8_t key[8], int encrypt) {
  lmxeks ks;
  kzsrks(key, &ks, encrypt);
  uint32_t w[2];
  kzsr1t4(in, w, 8);
  lmxeecb(&ks, w, w);
  kzsr4t1(w, out, 2);
  // The schedule and the block words can reveal the key or the clear text; explicit_bzero is used
  // because a plain memset before return may be optimised away.
  explicit_bzero(&ks, sizeof ks);
  explicit_bzero(w, sizeof w);
}

// CBC over whole blocks, one block at a time so that no work area grows
// with the length.
int32_t kzsrcbc(uint8_t *out, const uint8_t *in, int32_t len, const uint8_t key[8], int encrypt) {
  // A length of 12 leaves 4 over and is refused, so kzsrepw fills the password up to a multiple of
  // 8 first. Length 0 passes but also returns 0.
  if (len < 0 || len % 8 != 0) return 0;
  lmxeks ks;
  kzsrks(key, &ks, encrypt);
  uint32_t iv[2] = {0, 0};
  for (int32_t i = 0; i < len; i += 8) {
    uint32_t w[2], r[2];
    kzsr1t4(in + i, w, 8);
    if (encrypt) {
      kzsrend(&ks, w, 2, iv, r);
      // The next block chains on the ciphertext, which is the output when encrypting and the input
      // when decrypting. Both are local words, so writing out over in cannot disturb the chain.
      iv[0] = r[0];
      iv[1] = r[1];
    } else {
      kzsrded(&ks, w, 2, iv, r);
      iv[0] = w[0];
      iv[1] = w[1];
    }
    kzsr4t1(r, out + i, 2);
    explicit_bzero(r, sizeof r);
    explicit_bzero(w, sizeof w);
  }
  explicit_bzero(&ks, sizeof ks);
  explicit_bzero(iv, sizeof iv);
  return len;
}

}  // namespace

extern "C" {

void kzsrenc(const uint8_t in[8], uint8_t out[8], const uint8_t key[8]) {
  kzsrblock(in, out, key, 1);
}

void kzsrdec(const uint8_t in[8], uint8_t out[8], const uint8_t key[8]) {
  kzsrblock(in, out, key, 0);
}

int32_t kzsrenp(uint8_t *out, const uint8_t *in, int32_t len, const uint8_t key[8]) {
  return kzsrcbc(out, in, len, key, 1);
}

int32_t kzsrdep(uint8_t *out, const uint8_t *in, int32_t len, const uint8_t key[8]) {
  return kzsrcbc(out, in, len, key, 0);
}

void kzsrend(const lmxeks *ks, const uint32_t *in, int32_t nwords, const uint32_t iv[2],
             uint32_t *out) {
  // x is the chaining value, then the cipher's input, then the ciphertext that chains into the
  // next pair. The caller's iv is left unchanged, which is why kzsrcbc carries it forward itself.
  uint32_t x[2] = {iv[0], iv[1]};
  for (int32_t i = 0; i + 1 < nwords; i += 2) {
    x[0] ^= in[i];
    x[1] ^= in[i + 1];
    lmxeecb(ks, x, x);
    out[i] = x[0];
    out[i + 1] = x[1];
  }
  explicit_bzero(x, sizeof x);
}

void kzsrded(const lmxeks *ks, const uint32_t *in, int32_t nwords, const uint32_t iv[2],
             uint32_t *out) {
  uint32_t prev[2] = {iv[0], iv[1]};
  // An odd last word is left out: with nwords 3 only words 0 and 1 are processed.
  for (int32_t i = 0; i + 1 < nwords; i += 2) {
    // Kept before out is written: out may be in.
    const uint32_t c[2] = {in[i], in[i + 1]};
    uint32_t x[2];
    lmxeecb(ks, c, x);
    out[i] = x[0] ^ prev[0];
    out[i + 1] = x[1] ^ prev[1];
    prev[0] = c[0];
    prev[1] = c[1];
  }
  explicit_bzero(prev, sizeof prev);
}

int32_t kzsru2x(const uint8_t *bytes, int32_t count, char *out, int32_t room) {
  // Doubling in 64 bits cannot overflow, and passing the test proves that 2 * count fits the
  // int32_t returned.
  if (count < 0 || room < 0 || static_cast<int64_t>(room) < 2 * static_cast<int64_t>(count))
    return 0;
  for (int32_t i = 0; i < count; ++i) {
    out[2 * i] = kzsrw2x(bytes[i] >> 4);
    out[2 * i + 1] = kzsrw2x(bytes[i] & 0xFu);
  }
  return 2 * count;
}

int32_t kzsrx2u(const char *hex, int32_t count, uint8_t *out, int32_t room) {
  if (count < 0) return 0;
  // Widened so that count + 1 cannot overflow; 5 digits give 3 bytes.
  const int32_t n = static_cast<int32_t>((static_cast<int64_t>(count) + 1) / 2);
  if (room < n) return 0;
  // Digits are counted apart from bytes because the first byte may use only one: "ABC" becomes
  // 0x0A, 0xBC.
  int32_t pos = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t v = 0;
    // With an odd count the first byte has one digit.
    const int digits = i == 0 && count % 2 != 0 ? 1 : 2;
    for (int d = 0; d < digits; ++d) {
      const uint32_t nib = kzsrx2w(hex[pos++]);
      if (nib > 15) return 0;
      v = v << 4 | nib;
    }
    out[i] = static_cast<uint8_t>(v);
  }
  return n;
}

char kzsrw2x(uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  return value < 16 ? kDigits[value] : 'G';
}

uint32_t kzsrx2w(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
  return 16;
}

// Each byte is widened to unsigned before its shift, since a byte of 0x80 or more shifted by 24
// would not fit a signed int. Bytes 01 02 03 04 give 0x01020304.
void kzsr1t4(const uint8_t *bytes, uint32_t *words, int32_t count) {
  for (int32_t i = 0; i + 3 < count; i += 4)
    words[i / 4] = static_cast<uint32_t>(bytes[i]) << 24 |
                   static_cast<uint32_t>(bytes[i + 1]) << 16 |
                   static_cast<uint32_t>(bytes[i + 2]) << 8 | bytes[i + 3];
}

// count is in words here but in bytes in kzsr1t4, so one DES block is 2 here and 8 there.
void kzsr4t1(const uint32_t *words, uint8_t *bytes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    bytes[4 * i] = static_cast<uint8_t>(words[i] >> 24);
    bytes[4 * i + 1] = static_cast<uint8_t>(words[i] >> 16);
    bytes[4 * i + 2] = static_cast<uint8_t>(words[i] >> 8);
    bytes[4 * i + 3] = static_cast<uint8_t>(words[i]);
  }
}

}  // extern "C"
