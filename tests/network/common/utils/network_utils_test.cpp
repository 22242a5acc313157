// Unique and connection identifiers, the random generator's sequence, the
// centisecond clock and the process's identity. The generator and the last
// identifier are process-wide: those tests run in a child process.
#include "network/common/utils/network_utils.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>

#include "core/timers/timers.h"
#include "network/common/hash/hash_table.h"
#include "network/common/utils/unique_ids_internal.h"

namespace {

uint64_t be(const uint8_t* b, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b[i];
  return v;
}

uint64_t now_us() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
}

// Sets the generator to a known point: set up, current value = seed.
void seed_generator(uint32_t seed) {
  nlrnini();
  nlrnstate()->cur_nlrngbl = seed;
}

// The generator restarted from a seed gives these values; the first is
// the seed itself folded to 16 bits. Runs in a child: the number of failed
// checks.
int generator_sequences() {
  struct {
    uint32_t seed;
    uint16_t values[8];
  } cases[] = {
      {0x12345678, {0x444C, 0xB575, 0x51BE, 0xD0D9, 0x1342, 0x4EE8, 0x510E, 0x8E4E}},
      {0, {0x0000, 0x05BD, 0x3787, 0xABB6, 0x73B1, 0x2F78, 0xDA9F, 0x2E45}},
      // 9965 + 7 is the bound itself; 9966 + 7 passes it.
      {9965, {0x26ED, 0xAA3B, 0xE90C, 0xAFFC, 0x38C3, 0xA8B0, 0x5FB8, 0x2B64}},
      {9966, {0x26EE, 0x6E17, 0xE7FA, 0x6F9A, 0x092A, 0xB907, 0x23BD, 0xC814}},
      {0xFFFFFFFF, {0x0000, 0x01F0, 0xD0BF, 0xA934, 0xCB62, 0x91A4, 0x4DCC, 0xDE55}},
  };
  int bad = 0;
  for (const auto& c : cases) {
    nlrnini();
    nlrngbl* g = nlrnstate();
    if (g->mult_nlrngbl != 971 || g->step1_nlrngbl != 11113 || g->step2_nlrngbl != 104322 ||
        g->init_nlrngbl != 1)
      ++bad;
    g->cur_nlrngbl = c.seed;
    // The first value comes from the seed before any step.
    uint16_t v = static_cast<uint16_t>((c.seed >> 16) ^ (c.seed & 0xFFFF));
    if (v != c.values[0]) ++bad;
    for (int i = 1; i < 8; ++i) {
      nlrngr(nullptr, &v);
      if (v != c.values[i]) {
        fprintf(stderr, "seed %08X value %d: %04X\n", c.seed, i, v);
        ++bad;
      }
    }
  }
  // Uninitialised, the first call sets up and answers from the seed.
  memset(nlrnstate(), 0, sizeof(nlrngbl));
  uint16_t first = 0;
  nlrngr(nullptr, &first);
  const uint32_t cur = nlrnstate()->cur_nlrngbl;
  if (nlrnstate()->init_nlrngbl != 1 || first != ((cur >> 16) ^ (cur & 0xFFFF))) ++bad;
  return bad;
}

TEST(NetworkUtils, GeneratorSequenceFromKnownSeeds) {
  EXPECT_EXIT(exit(generator_sequences()), ::testing::ExitedWithCode(0), "");
}

// Runs in a child: the number of failed checks.
int identifier_layout() {
  int bad = 0;
  auto check = [&bad](bool ok, const char* what) {
    if (!ok) {
      fprintf(stderr, "failed: %s\n", what);
      ++bad;
    }
  };
  seed_generator(0x12345678);  // the identifier takes the next value, 0xB575
  const uint64_t before = now_us();
  nluid_t a, b;
  check(nluicrt(nullptr, &a) == 0, "first");
  const uint64_t after = now_us();
  check(snlui(nullptr, &b) == 0, "second");
  const uint8_t* p = a.nluidbytes;
  const uint64_t t = (static_cast<uint64_t>(p[9] >> 4) << 48) | be(p, 6);
  check(t >= before && t <= after, "creation time");
  check(be(p + 6, 2) == 0xB575, "generator value");
  check(p[8] == 0xE0, "byte 8");
  check((p[9] & 0x0F) == 0, "byte 9 low nibble");
  check(be(p + 10, 4) == static_cast<uint32_t>(gethostid()), "host identifier");
  check(be(p + 14, 2) == (static_cast<uint32_t>(getpid()) & 0xFFFF), "process id");
  // The next one counts on in the time field; everything else stays.
  check(be(b.nluidbytes, 6) == be(p, 6) + 1, "plus one");
  check(memcmp(b.nluidbytes + 6, p + 6, 10) == 0, "rest unchanged");

  // Past all ones the count carries into byte 9's high nibble, which
  // wraps on its own and keeps its low nibble.
  struct {
    uint8_t time[6];
    uint8_t byte9;
    uint8_t next_time[6];
    uint8_t next_byte9;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0xFF}, 0x30, {0, 0, 0, 0, 1, 0}, 0x30},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x30, {0, 0, 0, 0, 0, 0}, 0x40},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xF5, {0, 0, 0, 0, 0, 0}, 0x05},
  };
  for (const auto& c : cases) {
    memcpy(nluilast.nluidbytes, c.time, 6);
    nluilast.nluidbytes[9] = c.byte9;
    nluid_t n;
    snlui(nullptr, &n);
    check(memcmp(n.nluidbytes, c.next_time, 6) == 0 && n.nluidbytes[9] == c.next_byte9, "carry");
    check(n.nluidbytes[8] == 0xE0 && memcmp(n.nluidbytes + 10, p + 10, 6) == 0, "fixed fields");
  }
  return bad;
}

TEST(NetworkUtils, IdentifierLayoutAndCounting) {
  EXPECT_EXIT(exit(identifier_layout()), ::testing::ExitedWithCode(0), "");
}

TEST(NetworkUtils, IdentifierText) {
  nluid_t id;
  for (int i = 0; i < NLUID_SIZE; ++i) id.nluidbytes[i] = static_cast<uint8_t>(0x0F + 0x11 * i);
  char text[NLUID_TEXT_SIZE];
  nluits(&id, text);
  EXPECT_STREQ(text, "0F2031425364-7586-97A8-B9CADBECFD0E");
  nluid_t back{};
  EXPECT_EQ(nluifs(text, &back), 0u);
  EXPECT_EQ(memcmp(back.nluidbytes, id.nluidbytes, NLUID_SIZE), 0);
  EXPECT_EQ(nluifs("0f2031425364-7586-97a8-b9cadbecfd0e", &back), 0u);  // lower case too
  EXPECT_EQ(memcmp(back.nluidbytes, id.nluidbytes, NLUID_SIZE), 0);

  const char* refused[] = {
      "0F2031425364-7586-97A8-B9CADBECFD0E0",  // 36 characters
      "0F2031425364-7586-97A8-B9CADBECFD0",    // 34
      "0F2031425364-7586-97A8-B9CADBECFDXX",   // not hexadecimal
      "0F2031425364+7586-97A8-B9CADBECFD0E",   // a dash missing
      "",
  };
  for (const char* t : refused) EXPECT_EQ(nluifs(t, &back), NLUI_BADTEXT) << t;
  EXPECT_EQ(nluifs(nullptr, &back), NLUI_BADTEXT);
}

TEST(NetworkUtils, IdentifierHashAndTable) {
  nluid_t id;
  for (int i = 0; i < NLUID_SIZE; ++i) id.nluidbytes[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(nluihash(&id), 4586u);
  EXPECT_EQ(nluihkey(&id, 0), 4586u);
  memset(id.nluidbytes, 0xFF, NLUID_SIZE);
  EXPECT_EQ(nluihash(&id), 130050u);  // bytes count unsigned

  // As the functions of a hash table keyed by identifiers.
  nlhth* t = nlhthnew(nluihkey, nluiheql);
  ASSERT_NE(t, nullptr);
  static nluid_t ids[200];
  for (int i = 0; i < 200; ++i) {
    memset(&ids[i], 0, sizeof ids[i]);
    ids[i].nluidbytes[i % 16] = static_cast<uint8_t>(i + 1);
    ids[i].nluidbytes[15 - i % 16] ^= static_cast<uint8_t>(i / 16);
    ASSERT_EQ(nlhthput(t, &ids[i], NLUID_SIZE, &ids[i]), &ids[i]);
  }
  EXPECT_EQ(nlhthsize(t), 200u);
  for (int i = 0; i < 200; ++i) {
    nluid_t copy = ids[i];
    EXPECT_EQ(nlhthget(t, &copy, NLUID_SIZE), &ids[i]) << i;
  }
  nlhthfre(t);
  EXPECT_EQ(nluiheql(&ids[0], 0, &ids[0], 0), 1);
  EXPECT_EQ(nluiheql(&ids[0], 0, &ids[1], 0), 0);
}

TEST(NetworkUtils, ConnectionIdentifier) {
  uint8_t id[8];
  const uint32_t before = sltmgcs(nullptr);
  ASSERT_EQ(nlidg8(nullptr, id), 0);
  const uint32_t after = sltmgcs(nullptr);
  EXPECT_EQ(be(id, 4), static_cast<uint32_t>(getpid()));
  const uint64_t cs = be(id + 4, 4);
  EXPECT_GE(cs, before);
  EXPECT_LE(cs, after);
}

// Hundredths of a second of the time of day, wrapping at 32 bits:
// 1000 s and 345678 us read as 100034.
uint32_t centiseconds_now() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<uint32_t>(static_cast<uint64_t>(tv.tv_sec) * 100u +
                               static_cast<uint64_t>(tv.tv_usec) / 10000u);
}

TEST(NetworkUtils, CentisecondClock) {
  slerc err;
  memset(&err, 0x5A, sizeof err);
  const uint32_t lo = centiseconds_now();
  const uint32_t cs = snltmgcs(&err);
  const uint32_t hi = centiseconds_now();
  EXPECT_EQ(err.slercoer, 0);
  EXPECT_EQ(err.slercerrno, 0);
  EXPECT_LE(cs - lo, hi - lo);  // within the two readings (wrap-safe)

  uint32_t state = snltmgcs(nullptr) - 50;
  const uint32_t d = nltmdif(&state);
  EXPECT_GE(d, 50u);
  EXPECT_LT(d, 50u + 100u);
  EXPECT_LE(snltmgcs(nullptr) - state, 100u);  // the state holds the new reading
  EXPECT_EQ(nltmdif(nullptr), 0u);
}

TEST(NetworkUtils, ProcessIdentity) {
  slerc err;
  memset(&err, 0x5A, sizeof err);
  int32_t pid = 0;
  EXPECT_EQ(snlpcgpid(&err, &pid), 0);
  EXPECT_EQ(pid, getpid());
  EXPECT_EQ(err.slercoer, 0);

  const struct passwd* pw = getpwuid(getuid());
  char name[64];
  memset(name, '#', sizeof name);
  size_t len = sizeof name;
  const int32_t rc = snlpcgun(&err, nullptr, nullptr, name, &len);
  if (pw == nullptr) {
    EXPECT_EQ(rc, -1);
    return;
  }
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(std::string(name, len), pw->pw_name);
  EXPECT_EQ(name[len], '#');  // no terminator
  if (strlen(pw->pw_name) > 2) {
    char cut[8];
    memset(cut, '#', sizeof cut);
    size_t two = 2;
    ASSERT_EQ(snlpcgun(&err, nullptr, nullptr, cut, &two), 0);
    EXPECT_EQ(two, 2u);
    EXPECT_EQ(std::string(cut, 2), std::string(pw->pw_name, 2));
    EXPECT_EQ(cut[2], '#');
  }
}

TEST(NetworkUtils, SleepReportsElapsedMicroseconds) {
  slerc err;
  uint32_t elapsed = 1;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(snlpcsu_sleep_usecs(&err, 30000, &elapsed), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::microseconds(30000));
  EXPECT_EQ(elapsed % 10000, 0u);  // centisecond resolution
  EXPECT_GE(elapsed, 20000u);
  EXPECT_LT(elapsed, 5000000u);
  EXPECT_EQ(snlpcsu_sleep_usecs(&err, 1000, nullptr), 0);
}

}  // namespace
