// Whole-buffer conversions that several threads run at once over one table,
// each through its own call context, as a threaded client converts the rows
// it fetches: texts long enough to take the conversion's bulk paths (tables
// built once per set by whichever thread comes first, UTF-8 forms stored
// whole, runs written in place) give every thread the bytes the same text
// gives a word at a time, and read back as the text they came from.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "nls/boot/nls_context.h"
#include "nls/boot/nls_loader.h"
#include "nls/boot/nls_objects.h"
#include "nls/charsets/charset_codepoints.h"
#include "nls/charsets/charset_conversion.h"

namespace {

using bytes = std::vector<uint8_t>;

void put_utf8(bytes& out, uint32_t u) {
  uint8_t b[3];
  out.insert(out.end(), b, b + lxcsutf8enc(u, b));
}

// Words of letters from [lo, lo + n) and of ASCII letters, between spaces.
bytes text(uint32_t lo, uint32_t n, uint32_t seed) {
  bytes out;
  uint32_t x = seed;
  auto next = [&x] { return x = x * 1103515245u + 12345u, (x >> 8) & 0xFFFF; };
  while (out.size() < 20000) {
    const bool ascii = next() % 3 == 0;
    for (uint32_t k = 2 + next() % 7; k > 0; --k) put_utf8(out, ascii ? 'a' + next() % 26 : lo + next() % n);
    out.push_back(' ');
  }
  return out;
}

bytes convert(lxglo& ctx, const uint8_t* to, const uint8_t* from, const bytes& in) {
  bytes out(in.size() * 3 + 8);
  out.resize(lxgcnv(out.data(), to, out.size(), in.data(), from, in.size(), &ctx));
  return out;
}

// The text converted a word at a time: conversions too short to build or
// use a set's tables. Every set here has the space as a character of its own.
bytes by_words(lxglo& ctx, const uint8_t* to, const uint8_t* from, const bytes& in) {
  bytes out;
  size_t start = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != ' ' && i + 1 < in.size()) continue;
    const bytes word(in.begin() + static_cast<ptrdiff_t>(start),
                     in.begin() + static_cast<ptrdiff_t>(i + 1));
    const bytes conv = convert(ctx, to, from, word);
    EXPECT_EQ(ctx.lxglowarn, 0u) << "a character was replaced";
    out.insert(out.end(), conv.begin(), conv.end());
    start = i + 1;
  }
  return out;
}

TEST(CharsetConversionThreads, LongTextsConvertAlikeInEveryThread) {
  uint32_t status = 99;
  void** table = lxlinit(nullptr, 0, &status);
  ASSERT_EQ(status, static_cast<uint32_t>(LXE_OK));
  lxglo main_ctx{};
  lxinitc(&main_ctx, table, nullptr, 0);
  struct Case {
    const char* set;
    bytes utf8;   // the text
    bytes coded;  // as the set holds it, converted before the threads start
  };
  std::vector<Case> cases = {{"CL8MSWIN1251", text(0x0410, 0x40, 1), {}},
                             {"EL8ISO8859P7", text(0x0391, 0x11, 2), {}},
                             {"ZHS16GBK", text(0x4E00, 0x5000, 3), {}},
                             {"JA16SJIS", text(0x3041, 0x53, 4), {}}};
  const uint8_t* utf8 = lxhchtoid("UTF8", 4, &main_ctx);
  ASSERT_NE(utf8, nullptr);
  for (Case& c : cases) {
    const uint8_t* cs = lxhchtoid(c.set, strlen(c.set), &main_ctx);
    ASSERT_NE(cs, nullptr) << c.set;
    c.coded = by_words(main_ctx, cs, utf8, c.utf8);
    ASSERT_LT(c.coded.size(), c.utf8.size()) << c.set;
    ASSERT_EQ(by_words(main_ctx, utf8, cs, c.coded), c.utf8) << c.set;
  }
  constexpr int kThreads = 6;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      lxglo ctx{};
      lxinitc(&ctx, table, nullptr, 0);
      for (int round = 0; round < 20; ++round) {
        const Case& c = cases[static_cast<size_t>(t + round) % cases.size()];
        const uint8_t* cs = lxhchtoid(c.set, strlen(c.set), &ctx);
        if (convert(ctx, cs, utf8, c.utf8) != c.coded) ++failures[t];
        if (convert(ctx, utf8, cs, c.coded) != c.utf8) ++failures[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  EXPECT_EQ(lxdunld(&lxldcbk, table), 0u);
}

}  // namespace
