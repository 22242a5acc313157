// Ill-formed UTF-8 read by the UTF8 set: every ill-formed sequence reads as
// U+FFFD for its maximal subpart (the Unicode standard's rule), never as
// the character an overlong form or a surrogate would spell, whether a
// character is decoded on its own (lxcsm2u), converted out of UTF8
// (lxgcnv) or walked with a multi-byte cursor.
//
// The reference is the system's iconv: its UTF-8 decoder gives the code
// point of every well-formed sequence, and tells which byte strings begin a
// well-formed sequence (a start that some continuation completes), from
// which the maximal subparts follow.
#include <gtest/gtest.h>
#include <iconv.h>

#include <sstream>

#include "nls/charsets/charset_codepoints.h"
#include "nls/charsets/charset_conversion.h"
#include "nls/language_data_fixture.h"

namespace {

using namespace nlsdata;

// One character of the reference reading: its bytes and code point.
struct refchar {
  unsigned len;
  uint32_t cp;
  bool operator==(const refchar& o) const { return len == o.len && cp == o.cp; }
};

std::string hex(const uint8_t* b, size_t n) {
  std::ostringstream os;
  for (size_t i = 0; i < n; ++i) os << (i ? " " : "") << std::hex << std::uppercase << (b[i] < 0x10 ? "0" : "") << int(b[i]);
  return os.str();
}

std::string show(const std::vector<refchar>& v) {
  std::ostringstream os;
  for (const auto& c : v) os << "[" << c.len << ":U+" << std::hex << std::uppercase << c.cp << "]";
  return os.str();
}

// UTF-8 as glibc's iconv reads it.
class Utf8Reference {
 public:
  Utf8Reference() : cd_(iconv_open("UTF-32BE", "UTF-8")) {
    if (!ok()) return;
    // Which two-byte strings begin a well-formed sequence: complete, or
    // completed by continuation bytes (past the second byte every
    // continuation byte is allowed, so 0x80 stands for them all).
    for (unsigned a = 0x80; a < 0x100; ++a) {
      for (unsigned b = 0; b < 0x100; ++b) {
        const uint8_t s[4] = {uint8_t(a), uint8_t(b), 0x80, 0x80};
        uint32_t cp = 0;
        whole2_[a][b] = decodes(s, 2, &cp);
        cp2_[a][b] = cp;
        start2_[a][b] = whole2_[a][b] || decodes(s, 3) || decodes(s, 4);
        if (start2_[a][b]) start1_[a] = true;
      }
    }
  }
  ~Utf8Reference() {
    if (ok()) iconv_close(cd_);
  }
  Utf8Reference(const Utf8Reference&) = delete;
  Utf8Reference& operator=(const Utf8Reference&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Whether iconv reads exactly n bytes as one character, and which.
  bool decodes(const uint8_t* s, size_t n, uint32_t* cp = nullptr) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    uint8_t out[8];
    char* ip = reinterpret_cast<char*>(const_cast<uint8_t*>(s));
    char* op = reinterpret_cast<char*>(out);
    size_t il = n, ol = sizeof out;
    if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 || ol != 4) return false;
    if (cp) *cp = uint32_t(out[0]) << 24 | uint32_t(out[1]) << 16 | uint32_t(out[2]) << 8 | out[3];
    return true;
  }

  // Whether the n bytes begin a well-formed sequence.
  bool starts(const uint8_t* s, size_t n) {
    if (n == 1) return s[0] < 0x80 || start1_[s[0]];
    if (s[0] < 0x80) return false;
    if (n == 2) return start2_[s[0]][s[1]];
    uint8_t t[4] = {};
    for (size_t i = 0; i < n && i < 4; ++i) t[i] = s[i];
    for (size_t i = n; i < 4; ++i) t[i] = 0x80;
    for (size_t len = n; len <= 4; ++len) {
      if (decodes(t, len)) return true;
    }
    return false;
  }

  // The characters of s: each well-formed sequence with its code point
  // (U+FFFD beyond the UCS-2 range the set holds), each maximal subpart of
  // an ill-formed one as U+FFFD.
  std::vector<refchar> read(const uint8_t* s, size_t n) {
    std::vector<refchar> v;
    for (size_t i = 0; i < n;) {
      unsigned len = 1;
      uint32_t cp = 0xFFFD;
      bool whole = false;
      for (unsigned k = 1; k <= 4 && i + k <= n; ++k) {
        if (!starts(s + i, k)) break;
        uint32_t c = s[i];
        const bool one = k == 1   ? s[i] < 0x80
                         : k == 2 ? whole2_[s[i]][s[i + 1]] && (c = cp2_[s[i]][s[i + 1]], true)
                                  : decodes(s + i, k, &c);
        if (one) {
          len = k;
          cp = c > 0xFFFF ? 0xFFFD : c;
          whole = true;
          break;
        }
        len = k;
      }
      if (!whole) cp = 0xFFFD;
      v.push_back({len, cp});
      i += len;
    }
    return v;
  }

 private:
  iconv_t cd_;
  // From the two-byte strings iconv was asked about once: which begin a
  // well-formed sequence, which are one, and its code point.
  bool start1_[256] = {};
  bool start2_[256][256] = {};
  bool whole2_[256][256] = {};
  uint32_t cp2_[256][256] = {};
};

class Utf8Malformed : public CursorSets {
 protected:
  void SetUp() override {
    CursorSets::SetUp();
    utf8cs = set("UTF8");
    latin1 = set("WE8ISO8859P1");
    ASSERT_NE(utf8cs, nullptr);
    ASSERT_NE(latin1, nullptr);
    ASSERT_TRUE(ref.ok()) << "iconv has no UTF-8 decoder";
  }

  // The characters a multi-byte cursor on the UTF8 handle steps over, each
  // read back as a code point.
  std::vector<refchar> walk(const uint8_t* s, size_t n) {
    std::vector<refchar> v;
    lxstp c;
    lxmcpen(s, static_cast<uint32_t>(n), &c, &utf8, &ctx);
    while (pos(c) < n) {
      const uint8_t* at = s + pos(c);
      const uint32_t classes = lxmprix(&c, &ctx) | lxmalnx(&c, &ctx) | lxmspax(&c, &ctx);
      const uint32_t step = lxmfwdx(&c, &ctx);
      if (step == 0) {
        v.push_back({0, 0});
        break;
      }
      const lxuchar cp = lxcsm2u(utf8cs, at, static_cast<uint16_t>(step));
      v.push_back({step, cp});
      // What stands for an ill-formed sequence has no class (the character
      // U+FFFD itself, EF BF BD, is a symbol like any other).
      const bool real_fffd = step == 3 && at[0] == 0xEF && at[1] == 0xBF && at[2] == 0xBD;
      if (cp == 0xFFFD && !real_fffd && classes != 0) ++classified;
    }
    return v;
  }

  // The Latin-1 bytes a conversion out of UTF8 writes.
  bytes convert(const uint8_t* s, size_t n) {
    bytes out(4 * n + 8);
    ctx.lxgloerr = 0;
    const size_t w = lxgcnv(out.data(), latin1, out.size(), s, utf8cs, n, &ctx);
    out.resize(w);
    return out;
  }
  // The UTF8 bytes a conversion from UTF8 into UTF8 writes.
  bytes convert_same(const uint8_t* s, size_t n) {
    bytes out(4 * n + 8);
    ctx.lxgloerr = 0;
    const size_t w = lxgcnv(out.data(), utf8cs, out.size(), s, utf8cs, n, &ctx);
    out.resize(w);
    return out;
  }
  // What it must write: each well-formed character's own bytes, U+FFFD
  // (EF BF BD) for each replaced sequence, as a conversion into any other
  // UTF-8 set reads them.
  static bytes utf8_of(const bytes& in, const std::vector<refchar>& v) {
    bytes b;
    size_t at = 0;
    for (const auto& c : v) {
      if (c.cp == 0xFFFD) b.insert(b.end(), {0xEF, 0xBF, 0xBD});
      else b.insert(b.end(), in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(at + c.len));
      at += c.len;
    }
    return b;
  }
  // What that conversion must write for the reference characters: the
  // byte of a Latin-1 code point, the set's replacement for any other.
  static bytes latin1_of(const std::vector<refchar>& v) {
    bytes b;
    for (const auto& c : v) b.push_back(c.cp < 0x100 ? uint8_t(c.cp) : uint8_t('?'));
    return b;
  }

  Utf8Reference ref;
  size_t classified = 0;  // replaced sequences the cursor gave a class
  const uint8_t* utf8cs = nullptr;
  const uint8_t* latin1 = nullptr;
};

// The classic disguises and each kind of ill-formed sequence, with what the
// Unicode rule makes of them; the reference must agree with the table, and
// the library with both.
TEST_F(Utf8Malformed, TableOfIllFormedSequences) {
  struct row {
    const char* what;
    bytes in;
    std::vector<refchar> want;
  };
  const uint32_t R = 0xFFFD;
  const row rows[] = {
      {"overlong slash (2 bytes)", {0xC0, 0xAF}, {{1, R}, {1, R}}},
      {"overlong slash (3 bytes)", {0xE0, 0x80, 0xAF}, {{1, R}, {1, R}, {1, R}}},
      {"overlong A", {0xC1, 0x81}, {{1, R}, {1, R}}},
      {"overlong dot", {0xC0, 0xAE}, {{1, R}, {1, R}}},
      {"surrogate D800", {0xED, 0xA0, 0x80}, {{1, R}, {1, R}, {1, R}}},
      {"surrogate DFFF", {0xED, 0xBF, 0xBF}, {{1, R}, {1, R}, {1, R}}},
      {"bad continuation after C3", {0xC3, 0x41}, {{1, R}, {1, 0x41}}},
      {"NUL as continuation", {0xE1, 0x00, 0x80}, {{1, R}, {1, 0}, {1, R}}},
      {"missing third byte", {0xE1, 0x80, 0x41}, {{2, R}, {1, 0x41}}},
      {"stray continuation", {0x80, 0xBF, 0x41}, {{1, R}, {1, R}, {1, 0x41}}},
      {"bytes never used", {0xF5, 0xFE, 0xFF}, {{1, R}, {1, R}, {1, R}}},
      {"four-byte form", {0xF0, 0x9F, 0x98, 0x80, 0x41}, {{4, R}, {1, 0x41}}},
      {"four-byte form above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, {{1, R}, {1, R}, {1, R}, {1, R}}},
      {"cut four-byte form", {0xF0, 0x9F, 0x98, 0x41}, {{3, R}, {1, 0x41}}},
      {"well formed", {0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xEF, 0xBF, 0xBD}, {{2, 0xE9}, {3, 0x20AC}, {3, 0xFFFD}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(ref.read(r.in.data(), r.in.size()), r.want) << "the reference reads " << show(ref.read(r.in.data(), r.in.size()));
    EXPECT_EQ(walk(r.in.data(), r.in.size()), r.want) << show(walk(r.in.data(), r.in.size()));
    EXPECT_EQ(convert(r.in.data(), r.in.size()), latin1_of(r.want));
    EXPECT_EQ(hex(convert_same(r.in.data(), r.in.size()).data(), convert_same(r.in.data(), r.in.size()).size()),
              hex(utf8_of(r.in, r.want).data(), utf8_of(r.in, r.want).size()));
  }
  EXPECT_EQ(classified, 0u) << "replaced sequences read as printable, alphanumeric or space";
  // Decoded on its own, an ill-formed character of any length is U+FFFD.
  for (const auto& in : {bytes{0xC0, 0xAF}, bytes{0xE0, 0x80, 0xAF}, bytes{0xC1, 0x81}, bytes{0xED, 0xA0, 0x80},
                         bytes{0xC3, 0x41}, bytes{0xE1, 0x00, 0x80}, bytes{0xF0, 0x9F, 0x98, 0x80}}) {
    EXPECT_EQ(lxcsm2u(utf8cs, in.data(), static_cast<uint16_t>(in.size())), 0xFFFDu) << hex(in.data(), in.size());
  }
}

// Every sequence of one to three bytes whose first byte is C0 to EF, each
// followed by "Z" so that none ends early: the cursor steps over the
// reference's characters, each reads as the reference's code point, and
// the conversion writes what they give; decoded as one character the
// sequence is its code point only when the reference reads it as exactly
// one character. The sequences that share their first two bytes are read
// as one text (the "Z" after each keeps them apart); a text that differs
// is looked at sequence by sequence.
TEST_F(Utf8Malformed, EveryShortSequenceReadsAsIconvAndTheUnicodeRuleRead) {
  size_t failures = 0, checked = 0;
  auto fail = [&](const bytes& seq, const std::string& what) {
    if (failures++ < 10) { ADD_FAILURE() << hex(seq.data(), seq.size()) << ": " << what; }
  };
  // One sequence on its own, when its text differed.
  auto check_one = [&](bytes seq) {
    seq.push_back('Z');
    const std::vector<refchar> want = ref.read(seq.data(), seq.size());
    const std::vector<refchar> got = walk(seq.data(), seq.size());
    if (got != want) fail(seq, "cursor reads " + show(got) + ", reference " + show(want));
    if (convert(seq.data(), seq.size()) != latin1_of(want)) fail(seq, "converts otherwise than the reference reads");
    if (convert_same(seq.data(), seq.size()) != utf8_of(seq, want))
      fail(seq, "converts into UTF8 otherwise than the reference reads");
  };
  auto check_text = [&](const std::vector<bytes>& seqs) {
    bytes text;
    for (const bytes& q : seqs) {
      text.insert(text.end(), q.begin(), q.end());
      text.push_back('Z');
      ++checked;
      // Decoded as one character: its code point only when iconv reads
      // exactly these bytes as one character of the UCS-2 range.
      uint32_t one = 0xFFFD;
      if (!ref.decodes(q.data(), q.size(), &one) || one > 0xFFFF) one = 0xFFFD;
      const lxuchar m2u = lxcsm2u(utf8cs, q.data(), static_cast<uint16_t>(q.size()));
      if (m2u != one) fail(q, "decodes as " + std::to_string(m2u) + ", want " + std::to_string(one));
    }
    const std::vector<refchar> want = ref.read(text.data(), text.size());
    if (walk(text.data(), text.size()) != want || convert(text.data(), text.size()) != latin1_of(want) ||
        convert_same(text.data(), text.size()) != utf8_of(text, want)) {
      for (const bytes& q : seqs) check_one(q);
    }
  };
  for (unsigned a = 0xC0; a <= 0xEF; ++a) {
    std::vector<bytes> twos;
    twos.push_back({uint8_t(a)});
    for (unsigned b = 0; b < 0x100; ++b) {
      twos.push_back({uint8_t(a), uint8_t(b)});
      std::vector<bytes> threes;
      for (unsigned c = 0; c < 0x100; ++c) threes.push_back({uint8_t(a), uint8_t(b), uint8_t(c)});
      check_text(threes);
    }
    check_text(twos);
  }
  EXPECT_EQ(failures, 0u) << "of " << checked << " sequences";
  EXPECT_EQ(classified, 0u) << "replaced sequences read as printable, alphanumeric or space";
}

// Byte callbacks of the stream conversion: bytes from a vector, into a
// vector.
struct byte_pipe {
  const bytes* in;
  size_t at = 0;
  bytes out;
};
int pipe_source(void* cb, uint8_t* b) {
  auto* p = static_cast<byte_pipe*>(cb);
  if (p->at >= p->in->size()) return 0;
  *b = (*p->in)[p->at++];
  return 1;
}
int pipe_sink(void* cb, uint8_t b) {
  static_cast<byte_pipe*>(cb)->out.push_back(b);
  return 64;
}

// A conversion that gets its input in pieces, or byte by byte from a
// callback, reads an ill-formed sequence cut anywhere as it reads it whole.
TEST_F(Utf8Malformed, PiecesCutInsideASequenceReadAsTheWhole) {
  const bytes in = {0x41, 0xE0, 0x80, 0xAF, 0xE2, 0x82, 0xAC, 0xC3, 0x41, 0xED, 0xA0, 0x80, 0x42};
  const bytes want = latin1_of(ref.read(in.data(), in.size()));
  ASSERT_EQ(convert(in.data(), in.size()), want);
  for (size_t cut = 1; cut < in.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    ctx.lxglonst = lxgst{};
    bytes out(64);
    size_t w = 0;
    for (size_t start : {size_t{0}, cut}) {
      const size_t end = start == 0 ? cut : in.size();
      const uint8_t* src = in.data() + start;
      size_t len = end - start;
      const ptrdiff_t n = lxgcvp(out.data() + w, latin1, out.size() - w, &src, utf8cs, &len,
                                 end == in.size() ? LXCV_LAST : LXCV_MORE, &ctx);
      ASSERT_GE(n, 0);
      EXPECT_EQ(len, 0u) << "the piece is taken whole";
      w += static_cast<size_t>(n);
    }
    out.resize(w);
    EXPECT_EQ(out, want);
  }
  ctx.lxglonst = lxgst{};
  byte_pipe pipe{&in, 0, {}};
  lxgstm(pipe_sink, static_cast<uint16_t>(lxhh2ci(latin1)), pipe_source, static_cast<uint16_t>(lxhh2ci(utf8cs)),
         &ctx, &pipe, LXCV_LAST);
  EXPECT_EQ(pipe.out, want);
}

}  // namespace
