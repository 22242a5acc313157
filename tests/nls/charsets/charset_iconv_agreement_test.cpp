// Every character set of the generated data against the system iconv it
// was made from: every byte of a single-byte set reads as iconv decodes it,
// and every UCS-2 code point is written as iconv encodes it, or replaced
// (with the warning) exactly when iconv has no character of the set for it;
// what is written reads back as iconv reads it. One test per set, so that
// the sets are checked in parallel.
#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <sstream>

#include "nls/language_data_fixture.h"

namespace {

using namespace nlsdata;

class converter {
 public:
  converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~converter() {
    if (ok()) iconv_close(cd_);
  }
  converter(const converter&) = delete;
  converter& operator=(const converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The whole input converted, or nothing when iconv refuses it.
  std::optional<bytes> operator()(const bytes& in) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    uint8_t out[32];
    char* ip = reinterpret_cast<char*>(const_cast<uint8_t*>(in.data()));
    char* op = reinterpret_cast<char*>(out);
    size_t il = in.size(), ol = sizeof out;
    if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return std::nullopt;
    if (iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return std::nullopt;
    return bytes(out, out + (sizeof out - ol));
  }

 private:
  iconv_t cd_;
};

struct iconv_set {
  const char* name;   // in the language data
  const char* iconv;  // the system iconv's name of the same encoding
  // Whether bytes iconv writes are a character the set carries (iconv may
  // know more); null: every one.
  bool (*in_set)(const bytes&);
};

std::ostream& operator<<(std::ostream& os, const iconv_set& s) { return os << s.name; }

std::string hex(const bytes& b) {
  std::ostringstream os;
  for (uint8_t x : b) os << std::hex << std::uppercase << (x < 0x10 ? "0" : "") << int(x);
  return os.str();
}

class CharsetIconv : public LanguageData, public ::testing::WithParamInterface<iconv_set> {
 protected:
  // A code point from UCS-2 bytes iconv wrote, or -1 unless exactly one.
  static int32_t ucs2(const std::optional<bytes>& b) {
    if (!b || b->size() != 2) return -1;
    return (*b)[0] | (*b)[1] << 8;
  }
  // The code point of one character of the set as the library reads it.
  static lxuchar read(const uint8_t* cs, const bytes& b) {
    return b.size() == 1 ? lxcsucs2(cs, b[0]) : lxcsm2u(cs, b.data(), static_cast<uint16_t>(b.size()));
  }
};

TEST_P(CharsetIconv, EveryCodePointIsWrittenAsIconvWritesIt) {
  const iconv_set& s = GetParam();
  const uint8_t* cs = set(s.name);
  ASSERT_NE(cs, nullptr);
  converter encode(s.iconv, "UCS-2LE"), decode("UCS-2LE", s.iconv);
  ASSERT_TRUE(encode.ok() && decode.ok()) << s.iconv;
  size_t mapped = 0, failures = 0;
  auto fail = [&](unsigned cp, const std::string& what) {
    if (failures++ < 8) { ADD_FAILURE() << s.name << " U+" << std::hex << std::uppercase << cp << ": " << what; }
  };
  for (unsigned cp = 0; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp < 0xE000) continue;
    uint8_t out[4] = {};
    ctx.lxglowarn = 0;
    const unsigned n = lxcsu2m(cs, out, static_cast<lxuchar>(cp), 0, &ctx);
    const bytes ours(out, out + n);
    std::optional<bytes> theirs = encode(bytes{static_cast<uint8_t>(cp), static_cast<uint8_t>(cp >> 8)});
    // Only one character of the set counts: iconv may also write a base
    // letter and a combining mark, or a character the set lacks.
    if (theirs && ((lxcsmaxw(cs) == 1 && theirs->size() != 1) || (s.in_set && !s.in_set(*theirs)))) {
      theirs.reset();
    }
    if (ctx.lxglowarn == 0) {
      ++mapped;
      if (!theirs || *theirs != ours) {
        fail(cp, "written as " + hex(ours) + ", iconv writes " + (theirs ? hex(*theirs) : "nothing"));
        continue;
      }
      const int32_t back = ucs2(decode(ours));
      if (read(cs, ours) != (back < 0 ? LXUCHAR_NONE : back)) {
        fail(cp, hex(ours) + " reads back otherwise than iconv reads it");
      }
    } else if (theirs) {
      fail(cp, "replaced, iconv writes " + hex(*theirs));
    }
  }
  EXPECT_EQ(failures, 0u) << s.name << ": " << mapped << " code points written";
  EXPECT_GT(mapped, 100u) << s.name;
}

TEST_P(CharsetIconv, EverySingleByteReadsAsIconvReadsIt) {
  const iconv_set& s = GetParam();
  const uint8_t* cs = set(s.name);
  ASSERT_NE(cs, nullptr);
  converter decode("UCS-2LE", s.iconv);
  ASSERT_TRUE(decode.ok());
  size_t failures = 0;
  for (unsigned b = 0; b < 256; ++b) {
    if ((lxcsclass(cs, static_cast<uint8_t>(b)) & LXCC_FOLLOW) != 0) continue;  // a lead byte
    const int32_t want = ucs2(decode(bytes{static_cast<uint8_t>(b)}));
    const lxuchar got = lxcsucs2(cs, static_cast<uint8_t>(b));
    if (got != (want < 0 ? LXUCHAR_NONE : want) && failures++ < 8) {
      ADD_FAILURE() << s.name << " byte " << std::hex << b << " reads as " << got << ", iconv reads " << want;
    }
  }
  EXPECT_EQ(failures, 0u) << s.name;
}

bool euc_tw_planes_1_2(const bytes& b) { return b.size() != 4 || b[1] == 0xA1 || b[1] == 0xA2; }
bool jis_x0208(const bytes& b) { return b.size() == 2 && b[0] != 0x8E; }

INSTANTIATE_TEST_SUITE_P(
    Sets, CharsetIconv,
    ::testing::Values(
        iconv_set{"WE8ISO8859P1", "ISO-8859-1", nullptr}, iconv_set{"EE8ISO8859P2", "ISO-8859-2", nullptr},
        iconv_set{"SE8ISO8859P3", "ISO-8859-3", nullptr}, iconv_set{"NEE8ISO8859P4", "ISO-8859-4", nullptr},
        iconv_set{"CL8ISO8859P5", "ISO-8859-5", nullptr}, iconv_set{"AR8ISO8859P6", "ISO-8859-6", nullptr},
        iconv_set{"EL8ISO8859P7", "ISO-8859-7", nullptr}, iconv_set{"IW8ISO8859P8", "ISO-8859-8", nullptr},
        iconv_set{"WE8ISO8859P9", "ISO-8859-9", nullptr}, iconv_set{"NE8ISO8859P10", "ISO-8859-10", nullptr},
        iconv_set{"TH8TISASCII", "TIS-620", nullptr}, iconv_set{"BLT8ISO8859P13", "ISO-8859-13", nullptr},
        iconv_set{"CEL8ISO8859P14", "ISO-8859-14", nullptr}, iconv_set{"WE8ISO8859P15", "ISO-8859-15", nullptr},
        iconv_set{"SEE8ISO8859P16", "ISO-8859-16", nullptr}, iconv_set{"EE8MSWIN1250", "CP1250", nullptr},
        iconv_set{"CL8MSWIN1251", "CP1251", nullptr}, iconv_set{"WE8MSWIN1252", "CP1252", nullptr},
        iconv_set{"EL8MSWIN1253", "CP1253", nullptr}, iconv_set{"TR8MSWIN1254", "CP1254", nullptr},
        iconv_set{"IW8MSWIN1255", "CP1255", nullptr}, iconv_set{"AR8MSWIN1256", "CP1256", nullptr},
        iconv_set{"BLT8MSWIN1257", "CP1257", nullptr}, iconv_set{"VN8MSWIN1258", "CP1258", nullptr},
        iconv_set{"CL8KOI8R", "KOI8-R", nullptr}, iconv_set{"IR8ISIRI3342", "ISIRI-3342", nullptr},
        iconv_set{"JA16EUC", "EUC-JP", nullptr}, iconv_set{"JA16EUCFIXED", "EUC-JP", jis_x0208},
        iconv_set{"ZHT32EUC", "EUC-TW", euc_tw_planes_1_2}, iconv_set{"JA16SJIS", "SJIS", nullptr},
        iconv_set{"KO16KSC5601", "EUC-KR", nullptr}, iconv_set{"ZHS16GBK", "GBK", nullptr},
        iconv_set{"ZHT16BIG5", "BIG5", nullptr}, iconv_set{"UTF8", "UTF-8", nullptr}),
    [](const ::testing::TestParamInfo<iconv_set>& info) { return std::string(info.param.name); });

}  // namespace
