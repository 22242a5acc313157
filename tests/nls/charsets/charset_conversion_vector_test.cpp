// UTF-8 text into a set goes 64 bytes a step through vector registers where
// the processor has them (lxgutf8vec), and character by character
// otherwise. For every shipped set without shift states, the two give the
// same bytes, stop at the same place with the same outcome and set the
// same warning: on every character the set maps, in prose-like runs and in
// random mixes with unmapped characters, four-byte forms and ill-formed
// bytes, at every offset from a block's start, cut off at every length near
// the end of the input, and into destinations too small for the text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "nls/language_data_fixture.h"
#include "nls/charsets/charset_codepoints.h"
#include "nls/charsets/conversion_engine.h"

namespace {

using namespace nlsdata;

struct VectorOutcome {
  bytes out;
  size_t in = 0;
  int stop = 0;
  uint16_t warn = 0;

  bool operator==(const VectorOutcome&) const = default;
};

class ConversionVector : public LanguageData {
 protected:
  void SetUp() override {
    LanguageData::SetUp();
    if (!lxgvecready()) GTEST_SKIP() << "the processor lacks AVX-512 F, BW and VBMI2 or BMI2";
    utf8 = set("UTF8");
    ASSERT_NE(utf8, nullptr);
  }

  // srclen bytes of text into `to` in one loop, through the vector path or
  // not, into a destination of dstsize bytes.
  VectorOutcome convert(const uint8_t* to, const bytes& text, size_t srclen, size_t dstsize,
                        bool vector) {
    const lxgside s = lxgsideof(utf8);
    const lxgside d = lxgsideof(to);
    bytes dst(dstsize + 1, 0xA5);
    lxgplan plan;
    lxgplanof(plan, s, d, text.data(), srclen, dst.data(), dstsize);
    EXPECT_TRUE(plan.enc) << "the set's table";
    if (vector) {
      EXPECT_TRUE(plan.vector) << "the vector path is taken";
    }
    plan.vector = vector;
    lxgrun run;
    run.src = text.data();
    run.srclen = srclen;
    run.dst = dst.data();
    run.dstsize = dstsize;
    ctx.lxglowarn = 0;
    VectorOutcome r;
    r.stop = static_cast<int>(lxgloop(plan, run, &ctx));
    EXPECT_EQ(dst[dstsize], 0xA5) << "a byte written past the destination";
    r.in = run.in;
    r.warn = ctx.lxglowarn;
    r.out.assign(dst.begin(), dst.begin() + static_cast<std::ptrdiff_t>(run.out));
    return r;
  }

  // Both paths on the first srclen bytes of text, into room for all of it
  // and into `room` bytes.
  void agree(const std::string& what, const uint8_t* to, const bytes& text, size_t srclen,
             size_t room = 0) {
    for (size_t dstsize : {4 * srclen + 8, room}) {
      if (dstsize == 0) continue;
      const VectorOutcome scalar = convert(to, text, srclen, dstsize, false);
      const VectorOutcome vector = convert(to, text, srclen, dstsize, true);
      if (scalar == vector) continue;
      size_t diff = 0;
      while (diff < scalar.out.size() && diff < vector.out.size() &&
             scalar.out[diff] == vector.out[diff]) {
        ++diff;
      }
      ADD_FAILURE() << what << ", " << srclen << " bytes into " << dstsize
                    << ": the vector path differs at output byte " << diff << " (scalar "
                    << scalar.out.size() << " bytes, " << scalar.in << " read, stop "
                    << scalar.stop << ", warning " << scalar.warn << "; vector "
                    << vector.out.size() << ", " << vector.in << ", " << vector.stop << ", "
                    << vector.warn << ")";
      return;
    }
  }

  static void put(bytes& text, unsigned cp) {
    uint8_t u[4];
    text.insert(text.end(), u, u + lxcsutf8enc(static_cast<lxuchar>(cp), u));
  }

  // The code points above ASCII that the set maps (single-byte sets: the
  // characters of its bytes; others: every mapped code point of UCS-2).
  static std::vector<unsigned> mapped(const uint8_t* cs) {
    std::vector<unsigned> out;
    const lxgenctab* t = lxgtabenc(cs, true);
    EXPECT_NE(t, nullptr);
    if (!t) return out;
    const bool single = lxcsid(cs) < kLxgFirstMultiId;
    for (unsigned cp = 0x80; cp < 0x10000; ++cp) {
      if (cp >= 0xD800 && cp < 0xE000) continue;
      const uint32_t f = t->page[cp >> 8][cp & 0xFF];
      if (f != 0 && !(single && (f & kLxgTabReplaced))) out.push_back(cp);
    }
    return out;
  }

  // Words of the set's characters between spaces and punctuation; with
  // `ascii_words`, every other word in ASCII. Every mapped character at
  // least once, in random order.
  static bytes prose(const std::vector<unsigned>& chars, bool ascii_words, std::mt19937& rng) {
    std::vector<unsigned> order = chars;
    while (order.size() < 3000) order.insert(order.end(), chars.begin(), chars.end());
    std::shuffle(order.begin(), order.end(), rng);
    bytes text;
    size_t next = 0;
    for (unsigned w = 0; next < order.size(); ++w) {
      const unsigned len = 1 + rng() % 12;
      for (unsigned k = 0; k < len && next < order.size(); ++k) {
        if (ascii_words && w % 2) {
          text.push_back(static_cast<uint8_t>('a' + rng() % 26));
        } else {
          put(text, order[next++]);
        }
      }
      text.push_back(rng() % 9 == 0 ? ',' : ' ');
    }
    return text;
  }

  // A random mix: mapped characters, ASCII, other code points of UCS-2 and
  // beyond, and ill-formed bytes (stray continuations, bytes no form uses,
  // overlong forms, surrogates, leads without their continuations).
  static bytes mix(const std::vector<unsigned>& chars, size_t n, std::mt19937& rng) {
    static const std::vector<bytes> bad = {
        {0x80}, {0xBF}, {0xC0, 0x80}, {0xC1, 0xBF}, {0xF5}, {0xFF}, {0xC3}, {0xE2, 0x82},
        {0xE0, 0x80, 0x80}, {0xE0, 0x9F, 0xBF}, {0xED, 0xA0, 0x80}, {0xED, 0xBF, 0xBF},
        {0xF0, 0x9F, 0x98, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}, {0xF4, 0x90, 0x80, 0x80}, {0x00}};
    bytes text;
    while (text.size() < n) {
      const unsigned pick = rng() % 100;
      if (pick < 55) {
        put(text, chars[rng() % chars.size()]);
      } else if (pick < 80) {
        text.push_back(static_cast<uint8_t>(0x20 + rng() % 0x5F));
      } else if (pick < 88) {
        unsigned cp = 0x80 + rng() % (0x10000 - 0x80);
        if (cp >= 0xD800 && cp < 0xE000) cp -= 0x800;
        put(text, cp);
      } else if (pick < 92) {
        put(text, 0x10000 + rng() % 0x100000);
      } else {
        const bytes& b = bad[rng() % bad.size()];
        text.insert(text.end(), b.begin(), b.end());
      }
    }
    return text;
  }

  const uint8_t* utf8 = nullptr;
};

TEST_F(ConversionVector, EverySetGivesWhatTheScalarStepsGive) {
  std::mt19937 rng(68);
  unsigned vectored = 0;
  for (const NamedSet& s : plain_sets()) {
    const std::vector<unsigned> chars = mapped(s.cs);
    ASSERT_FALSE(chars.empty()) << s.name;
    const bool single = lxcsid(s.cs) < kLxgFirstMultiId;
    {
      // Whether this set takes the vector path at all.
      const bytes probe = prose(chars, false, rng);
      bytes dst(4 * probe.size());
      lxgplan plan;
      const lxgside from = lxgsideof(utf8), to = lxgsideof(s.cs);
      lxgplanof(plan, from, to, probe.data(), probe.size(), dst.data(), dst.size());
      if (!plan.vector) {
        EXPECT_FALSE(single) << s.name << ": a single-byte set off the vector path";
        continue;
      }
      ++vectored;
    }
    for (bool ascii_words : {false, true}) {
      const bytes text = prose(chars, ascii_words, rng);
      const std::string what = s.name + (ascii_words ? " mixed prose" : " prose");
      agree(what, s.cs, text, text.size(), text.size() / 3);
      // Every offset of the text from a block's start.
      const unsigned shifts = single ? 64 : 4;
      for (unsigned k = 1; k < shifts; ++k) {
        bytes shifted(k, 'x');
        shifted.insert(shifted.end(), text.begin(), text.end());
        agree(what + " after " + std::to_string(k) + " ASCII bytes", s.cs, shifted,
              shifted.size());
      }
    }
    for (int round = 0; round < (single ? 8 : 3); ++round) {
      const bytes text = mix(chars, 6000, rng);
      agree(s.name + " random mix", s.cs, text, text.size(), 1000 + rng() % 3000);
      // Cut at every length near the end, through characters.
      for (size_t cut = 1; cut < 80; ++cut) {
        agree(s.name + " random mix, cut", s.cs, text, text.size() - cut,
              single ? 0 : text.size() - cut - rng() % 200);
      }
    }
  }
  EXPECT_GE(vectored, 28u) << "sets taking the vector path";
}

// The block's own rules at its edges: a character cut off by the block's
// end, and each ill-formed form at each position of a block, between
// two-byte and three-byte characters.
TEST_F(ConversionVector, IllFormedAndCutFormsAtEveryPositionOfABlock) {
  const uint8_t* latin = set("WE8ISO8859P1");
  const uint8_t* sjis = set("JA16SJIS");
  ASSERT_NE(latin, nullptr);
  ASSERT_NE(sjis, nullptr);
  // Short texts use a multi-byte set's table once it is built.
  ASSERT_NE(lxgtabenc(sjis, true), nullptr);
  const std::vector<bytes> forms = {
      {0xC3, 0xA9},        {0xE3, 0x81, 0x82}, {0x80},       {0xC0, 0xAF},
      {0xC3},              {0xE3, 0x81},       {0xE0, 0x9F, 0x80}, {0xED, 0xA0, 0x80},
      {0xF0, 0x9F, 0x98, 0x80}, {0xF8},        {0xEF, 0xBF, 0xBF}, {0xC2, 0x80}};
  for (const uint8_t* to : {latin, sjis}) {
    for (size_t f = 0; f < forms.size(); ++f) {
      for (unsigned at = 0; at < 70; ++at) {
        bytes text;
        // Two-byte characters before the form and after it.
        while (text.size() < at) {
          if (text.size() + 2 <= at && text.size() % 5 != 4) {
            put(text, 0xE9);
          } else {
            text.push_back('a');
          }
        }
        text.insert(text.end(), forms[f].begin(), forms[f].end());
        while (text.size() < 400) put(text, text.size() % 3 ? 0xE9 : 0x3042);
        agree("form " + std::to_string(f) + " at " + std::to_string(at), to, text, text.size());
        agree("form " + std::to_string(f) + " at the end at " + std::to_string(at), to, text,
              at + forms[f].size() + 256);
      }
    }
  }
}

}  // namespace
