#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "kernel/hash/generic_hash.h"

namespace {

TEST(GenericHash, KnownValues) {
  const struct {
    const char* key;
    uint32_t init;
    uint32_t hash;
  } cases[] = {
      {"abc", 0, 0x472b4404u},
      {"", 0, 0xf0318558u},
      {"kernel generic hash", 5, 0x078b89b4u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kgghash(c.key, strlen(c.key), c.init), c.hash) << '"' << c.key << '"';
  }
}

TEST(GenericHash, ReadsOnlyTheGivenBytes) {
  // The same key inside different surroundings, at every alignment.
  const std::string key = "0123456789abcdefXYZ";
  for (size_t len = 0; len <= key.size(); len++) {
    const uint32_t want = kgghash(key.data(), len, 7);
    for (size_t off = 0; off < 8; off++) {
      std::string a(off, '\x55'), b(off, '\xaa');
      a += key.substr(0, len) + "tail-a";
      b += key.substr(0, len) + "TAIL-B";
      EXPECT_EQ(kgghash(a.data() + off, len, 7), want) << len << " at " << off;
      EXPECT_EQ(kgghash(b.data() + off, len, 7), want) << len << " at " << off;
    }
  }
}

TEST(GenericHash, EveryByteAndTheLengthCount) {
  // A 16-byte key goes through one block and an empty tail: each of its
  // bytes changes the value, and so does the length alone.
  uint8_t key[17] = {};
  const uint32_t base = kgghash(key, 16, 0);
  for (int i = 0; i < 16; i++) {
    key[i] = 1;
    EXPECT_NE(kgghash(key, 16, 0), base) << i;
    key[i] = 0;
  }
  EXPECT_NE(kgghash(key, 15, 0), kgghash(key, 16, 0));
  EXPECT_NE(kgghash(key, 17, 0), kgghash(key, 16, 0));
  EXPECT_NE(kgghash(key, 16, 1), base);
}

}  // namespace
