// The generic byte-string hash: 16-byte blocks are added into four words
// and mixed; the tail bytes and the length go in before a last mix.
#include "kernel/hash/generic_hash.h"

namespace {

// The golden ratio, the start of the three mixing words.
constexpr uint32_t kGolden = 0x9e3779b9u;

struct state {
  uint32_t a, b, c, d;
};

void mix(state& s) {
  s.a += s.d; s.d += s.a; s.a ^= s.a >> 7;
  s.b += s.a; s.a += s.b; s.b ^= s.b << 13;
  s.c += s.b; s.b += s.c; s.c ^= s.c >> 17;
  s.d += s.c; s.c += s.d; s.d ^= s.d << 9;
  s.a += s.d; s.d += s.a; s.a ^= s.a >> 3;
  s.b += s.a; s.a += s.b; s.b ^= s.b << 7;
  s.c += s.b; s.b += s.c; s.c ^= s.c >> 15;
  s.d += s.c; s.c += s.d; s.d ^= s.d << 11;
}

uint32_t word_le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" uint32_t kgghash(const void* key, size_t len, uint32_t init) {
  const uint8_t* p = static_cast<const uint8_t*>(key);
  state s{kGolden, kGolden, kGolden, init};
  size_t n = len;
  while (n >= 16) {
    s.a += word_le(p);
    s.b += word_le(p + 4);
    s.c += word_le(p + 8);
    s.d += word_le(p + 12);
    mix(s);
    p += 16;
    n -= 16;
  }
  s.d += static_cast<uint32_t>(len);
  // The tail: byte i goes to word i / 4 at bit 8 * (i % 4); the last word
  // starts at bit 8, its lowest byte keeping only the length.
  uint32_t* words[4] = {&s.a, &s.b, &s.c, &s.d};
  for (size_t i = 0; i < n; i++) {
    const unsigned shift = i >= 12 ? 8 * static_cast<unsigned>(i - 11) : 8 * static_cast<unsigned>(i % 4);
    *words[i / 4] += static_cast<uint32_t>(p[i]) << shift;
  }
  mix(s);
  return s.d;
}
