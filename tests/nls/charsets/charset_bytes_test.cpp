// Every byte sequence a multi-byte set can be handed: for each lead byte
// whose class says the character has n > 1 bytes, every combination of the
// n - 1 bytes that follow is decoded and classified, and compared with what
// the system iconv makes of the same bytes. A sequence iconv does not decode
// to one UCS-2 character (malformed, unassigned, outside the set's
// repertoire) must read as U+FFFD and have class 0; one it decodes must read
// as that code point and have the code point's class from the Unicode data
// the sets were generated from. This catches a lookup that strays from its
// own block of a table into a neighbour's.
#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <fstream>
#include <functional>
#include <sstream>

#include "nls/language_data_fixture.h"
#include "nls/nls_test_support.h"

namespace {

using namespace nlsdata;

// Class words of the UCS-2 code points, read from the Unicode data source.
std::vector<uint16_t> unicode_classes() {
  static const std::pair<const char*, uint16_t> names[] = {
      {"upper", LXCC_UPPER},     {"lower", LXCC_LOWER}, {"wide", LXCC_WIDE},   {"digit", LXCC_DIGIT},
      {"space", LXCC_SPACE},     {"punct", LXCC_PUNCT}, {"control", LXCC_CONTROL},
      {"hex", LXCC_HEX},         {"other", LXCC_OTHER}, {"letter", LXCC_LETTER},
  };
  std::vector<uint16_t> cls(0x10000, 0);
  std::ifstream in(nlstest::repo_dir() / "data/nls/unicode/ucs2_classes.txt");
  EXPECT_TRUE(in) << "Unicode class data";
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string range, name;
    words >> range;
    const size_t dots = range.find("..");
    const unsigned first = std::stoul(range.substr(0, dots), nullptr, 16);
    const unsigned last = std::stoul(range.substr(dots + 2), nullptr, 16);
    uint16_t bits = 0;
    while (words >> name) {
      for (const auto& [n, b] : names) {
        if (name == n) bits |= b;
      }
    }
    for (unsigned cp = first; cp <= last; ++cp) cls[cp] = bits;
  }
  return cls;
}

// One character decoded by the system iconv: its code point, or -1 unless
// the bytes are exactly one UCS-2 character.
class iconv_decoder {
 public:
  explicit iconv_decoder(const char* charset) : cd_(iconv_open("UCS-4LE", charset)) {}
  ~iconv_decoder() {
    if (ok()) iconv_close(cd_);
  }
  iconv_decoder(const iconv_decoder&) = delete;
  iconv_decoder& operator=(const iconv_decoder&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  int32_t operator()(const uint8_t* in, size_t n) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    uint8_t out[16];
    char* ip = reinterpret_cast<char*>(const_cast<uint8_t*>(in));
    char* op = reinterpret_cast<char*>(out);
    size_t il = n, ol = sizeof out;
    if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return -1;
    if (iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return -1;
    if (sizeof out - ol != 4) return -1;
    const uint32_t cp = out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24;
    return cp < 0x10000 ? static_cast<int32_t>(cp) : -1;
  }

 private:
  iconv_t cd_;
};

struct byte_set {
  const char* name;     // the set's name in the language data
  const char* charset;  // iconv's name for the same encoding
  bool shifted;         // characters are wrapped in shift-out / shift-in for iconv
  // Whether the set's repertoire holds a character of these bytes (iconv may
  // know more than the set carries); null: all that iconv decodes.
  std::function<bool(const uint8_t*, size_t)> in_set;
  bool computed;        // UTF-8: code points are computed, not looked up
};

class CharsetBytes : public LanguageData {
 protected:
  void check(const byte_set& s) {
    static const std::vector<uint16_t> classes = unicode_classes();
    const uint8_t* cs = set(s.name);
    ASSERT_NE(cs, nullptr);
    iconv_decoder decode(s.charset);
    ASSERT_TRUE(decode.ok()) << "iconv cannot decode " << s.charset;
    const uint8_t so = cs[LXCS_OFF_SHIFTOUT], si = cs[LXCS_OFF_SHIFTIN];
    size_t checked = 0, decoded = 0, failures = 0;
    auto fail = [&](const uint8_t* b, size_t n, const char* what, unsigned got, unsigned want) {
      if (failures++ >= 8) return;
      std::ostringstream seq;
      for (size_t i = 0; i < n; ++i) seq << std::hex << std::uppercase << (b[i] < 0x10 ? "0" : "") << int(b[i]) << ' ';
      ADD_FAILURE() << s.name << " " << seq.str() << what << " " << std::hex << got << ", expected " << want;
    };
    for (unsigned lead = 0; lead < 256; ++lead) {
      const size_t n = s.shifted ? lxcsmaxw(cs) : (lxcsclass(cs, static_cast<uint8_t>(lead)) & LXCC_FOLLOW) + 1u;
      if (n < 2) continue;
      const uint32_t combos = 1u << (8 * (n - 1));
      std::array<uint8_t, 6> buf{};
      uint8_t* b = s.shifted ? buf.data() + 1 : buf.data();
      buf[0] = so;
      b[0] = static_cast<uint8_t>(lead);
      for (uint32_t rest = 0; rest < combos; ++rest) {
        for (size_t i = 1; i < n; ++i) b[i] = static_cast<uint8_t>(rest >> (8 * (n - 1 - i)));
        b[n] = si;
        int32_t want = s.shifted ? decode(buf.data(), n + 2) : decode(b, n);
        if (want >= 0 && s.in_set && !s.in_set(b, n)) want = -1;
        const lxuchar got = lxcsm2u(cs, b, static_cast<uint16_t>(n));
        const uint16_t cls = lxcsgmc(cs, b);
        ++checked;
        if (want >= 0) {
          ++decoded;
          if (got != want) fail(b, n, "reads as", got, static_cast<unsigned>(want));
          if (cls != classes[static_cast<size_t>(want)]) fail(b, n, "has class", cls, classes[static_cast<size_t>(want)]);
        } else {
          // Computed sets do not validate their bytes; only tables can stray.
          if (!s.computed && got != LXUCHAR_NONE) fail(b, n, "reads as", got, LXUCHAR_NONE);
          if (cls != 0) fail(b, n, "has class", cls, 0);
        }
      }
    }
    EXPECT_EQ(failures, 0u) << s.name << ": " << checked << " sequences, " << decoded << " characters";
    EXPECT_GT(decoded, 6000u) << s.name;
  }
};

TEST_F(CharsetBytes, Ja16Euc) { check({"JA16EUC", "EUC-JP", false, nullptr, false}); }

// The set carries CNS 11643 planes 1 and 2 only (after 0x8E the plane byte
// 0xA1 or 0xA2); iconv also knows the other planes.
TEST_F(CharsetBytes, Zht32Euc) {
  check({"ZHT32EUC", "EUC-TW", false,
         [](const uint8_t* b, size_t n) { return n != 4 || b[1] == 0xA1 || b[1] == 0xA2; }, false});
}

// JIS X 0208 alone: no half-width katakana after 0x8E.
TEST_F(CharsetBytes, Ja16EucFixed) {
  check({"JA16EUCFIXED", "EUC-JP", false, [](const uint8_t* b, size_t) { return b[0] != 0x8E; }, false});
}

// Between shift-out and shift-in every two bytes are one character; a shift
// byte among them is not part of a character.
TEST_F(CharsetBytes, Ja16Dbcs) {
  check({"JA16DBCS", "IBM939", true,
         [](const uint8_t* b, size_t) {
           return b[0] != SO && b[0] != SI && b[1] != SO && b[1] != SI;
         },
         false});
}

TEST_F(CharsetBytes, Utf8) { check({"UTF8", "UTF-8", false, nullptr, true}); }

TEST_F(CharsetBytes, Ja16Sjis) { check({"JA16SJIS", "SJIS", false, nullptr, false}); }
TEST_F(CharsetBytes, Ko16Ksc5601) { check({"KO16KSC5601", "EUC-KR", false, nullptr, false}); }
TEST_F(CharsetBytes, Zhs16Gbk) { check({"ZHS16GBK", "GBK", false, nullptr, false}); }
TEST_F(CharsetBytes, Zht16Big5) { check({"ZHT16BIG5", "BIG5", false, nullptr, false}); }

}  // namespace
