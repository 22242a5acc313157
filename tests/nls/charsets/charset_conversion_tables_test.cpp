// Long texts between UTF-8 and every shipped set go through tables built
// once per set; short ones through the set's own tables, a character at a
// time. Over every character of every shipped set, both directions, a long
// text converts in one call to exactly what its characters give one by one
// (replacements and the warning included), also once the tables are built,
// and again after the data is unloaded and loaded anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nls/language_data_fixture.h"
#include "nls/charsets/charset_codepoints.h"
#include "nls/charsets/charset_conversion.h"

namespace {

using namespace nlsdata;

constexpr uint8_t kTablesGuard = 0xA5;
constexpr size_t kTablesGuardBytes = 16;

class ConversionTables : public LanguageData {
 protected:
  // The characters of `chars` (each a byte string of set `from`) converted
  // one call each, and all of them in one call; both must agree.
  void agree(const std::string& what, const std::vector<bytes>& chars, const uint8_t* from,
             const uint8_t* to) {
    bytes text, expected;
    bool replaced = false;
    for (const bytes& c : chars) {
      uint8_t one[8];
      ctx.lxglowarn = 0;
      const size_t n = lxgcnv(one, to, sizeof one, c.data(), from, c.size(), &ctx);
      ASSERT_EQ(ctx.lxgloerr, 0u) << what;
      replaced |= ctx.lxglowarn == LXCS_WARN_REPLACED;
      text.insert(text.end(), c.begin(), c.end());
      expected.insert(expected.end(), one, one + n);
    }
    ASSERT_GE(text.size(), 16384u) << what << ": too short for the tables";
    for (int pass = 0; pass < 2; ++pass) {  // the second from the tables the first built
      ctx.lxglowarn = 0;
      bytes got(expected.size() + kTablesGuardBytes, kTablesGuard);
      const size_t n =
          lxgcnv(got.data(), to, expected.size(), text.data(), from, text.size(), &ctx);
      for (size_t i = expected.size(); i < got.size(); ++i) ASSERT_EQ(got[i], kTablesGuard) << what;
      got.resize(n);
      EXPECT_EQ(ctx.lxgloerr, 0u) << what;
      EXPECT_EQ(ctx.lxglowarn, replaced ? LXCS_WARN_REPLACED : 0u) << what;
      ASSERT_EQ(got.size(), expected.size()) << what;
      size_t diff = 0;
      while (diff < got.size() && got[diff] == expected[diff]) ++diff;
      EXPECT_EQ(diff, got.size()) << what << ": the long conversion differs at byte " << diff;
    }
  }

  // Every code point of UCS-2 but the surrogates in UTF-8, each after an
  // ASCII letter now and then so that runs start and end everywhere.
  static std::vector<bytes> every_code_point() {
    std::vector<bytes> out;
    for (unsigned cp = 0x80; cp < 0x10000; ++cp) {
      if (cp >= 0xD800 && cp < 0xE000) continue;
      uint8_t u[3];
      out.emplace_back(u, u + lxcsutf8enc(static_cast<lxuchar>(cp), u));
      if (cp % 7 == 0) out.push_back(bytes{static_cast<uint8_t>('a' + cp % 26)});
    }
    return out;
  }

  // Every character of a set, as its first byte's class gives the length:
  // every byte of a single-byte set, and of a multi-byte one every one-byte
  // character and every pair of bytes after a two-byte lead (the last byte
  // of any value, mapped or not); longer characters with their middle bytes
  // fixed and every last pair. The one-byte characters come again between
  // the others.
  static std::vector<bytes> every_character(const uint8_t* cs) {
    std::vector<bytes> out;
    const bool single = lxcsid(cs) < 800;
    for (unsigned b = 0; b < 256; ++b) {
      if (single || (lxcsclass(cs, static_cast<uint8_t>(b)) & LXCC_FOLLOW) == 0) {
        out.push_back(bytes{static_cast<uint8_t>(b)});
      }
    }
    if (single) {
      // Twice over, long enough for the tables.
      std::vector<bytes> all;
      while (all.size() < 20000) all.insert(all.end(), out.begin(), out.end());
      return all;
    }
    const std::vector<bytes> ones = out;  // none in a set whose characters all take two bytes
    for (unsigned b = 0; b < 256; ++b) {
      const unsigned len = (lxcsclass(cs, static_cast<uint8_t>(b)) & LXCC_FOLLOW) + 1u;
      if (len == 1) continue;
      const unsigned lo = len == 2 ? 0 : 0xA1, hi = len == 2 ? 0xFF : 0xFE;
      for (unsigned x = lo; x <= hi; ++x) {
        for (unsigned y = len == 2 ? 0 : lo; y <= (len == 2 ? 0 : hi); ++y) {
          bytes c{static_cast<uint8_t>(b)};
          for (unsigned k = 1; k + 2 < len; ++k) c.push_back(0xA2);
          if (len > 2) c.push_back(static_cast<uint8_t>(x));
          c.push_back(static_cast<uint8_t>(len == 2 ? x : y));
          out.push_back(c);
          if ((x + y) % 5 == 0 && !ones.empty()) out.push_back(ones[(x + y) % ones.size()]);
        }
      }
    }
    return out;
  }

  void every_set_both_ways() {
    const uint8_t* utf8 = set("UTF8");
    ASSERT_NE(utf8, nullptr);
    const std::vector<bytes> code_points = every_code_point();
    for (const NamedSet& s : plain_sets()) {
      agree("UTF-8 -> " + s.name, code_points, utf8, s.cs);
      agree(s.name + " -> UTF-8", every_character(s.cs), s.cs, utf8);
    }
  }
};

TEST_F(ConversionTables, EveryCharacterOfEverySetBothWaysAsOneByOne) {
  every_set_both_ways();
  // A new load of the same data has new objects: their tables are built
  // anew, not taken from the released ones.
  lxdunld(&lxldcbk, table);
  table = nullptr;
  uint32_t status = 99;
  table = lxlinit(nullptr, 0, &status);
  ASSERT_NE(table, nullptr);
  lxinitc(&ctx, table, nullptr, 0);
  every_set_both_ways();
}

}  // namespace
