// A single-byte set's text into UTF-8 goes eight bytes a step where its
// ASCII converts to itself (lxgplan.words), else a byte a step through the
// plan's forms, and without either the general way. For every shipped
// single-byte set, the three give the same bytes, stop at the same place
// with the same outcome, the same character left over for lack of room, and
// the same warning: on Western-like text (ASCII words with a letter beyond
// ASCII now and then), on prose of the set's upper half alone, and on every
// byte value in random order (unmapped ones included), at every offset from
// a step's start, cut off at every length near the end of the input, and
// into destinations that end inside a two- or three-byte form.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "nls/language_data_fixture.h"
#include "nls/charsets/conversion_engine.h"

namespace {

using namespace nlsdata;

struct WordsOutcome {
  bytes out;
  size_t in = 0;
  int stop = 0;
  uint16_t warn = 0;
  bytes spill;

  bool operator==(const WordsOutcome&) const = default;
};

enum class Path { kWords, kBytes, kGeneral };

const char* name_of(Path p) {
  return p == Path::kWords ? "eight a step" : p == Path::kBytes ? "a byte a step" : "the general way";
}

class ConversionWords : public LanguageData {
 protected:
  void SetUp() override {
    LanguageData::SetUp();
    utf8 = set("UTF8");
    ASSERT_NE(utf8, nullptr);
  }

  // srclen bytes of the set's text into UTF-8 in one loop, along `path`,
  // into a destination of dstsize bytes.
  WordsOutcome convert(const uint8_t* from, const bytes& text, size_t srclen, size_t dstsize,
                       Path path) {
    const lxgside s = lxgsideof(from);
    const lxgside d = lxgsideof(utf8);
    bytes dst(dstsize + 1, 0xA5);
    lxgplan plan;
    lxgplanof(plan, s, d, text.data(), srclen, dst.data(), dstsize);
    if (srclen >= kLxgAsciiMin) {
      EXPECT_TRUE(plan.words) << "eight bytes a step is taken";
    }
    if (path != Path::kWords) plan.words = false;
    if (path == Path::kGeneral) {
      plan.apart = false;
      plan.ascii = false;
    }
    lxgrun run;
    run.src = text.data();
    run.srclen = srclen;
    run.dst = dst.data();
    run.dstsize = dstsize;
    ctx.lxglowarn = 0;
    WordsOutcome r;
    r.stop = static_cast<int>(lxgloop(plan, run, &ctx));
    EXPECT_EQ(dst[dstsize], 0xA5) << "a byte written past the destination";
    r.in = run.in;
    r.warn = ctx.lxglowarn;
    r.out.assign(dst.begin(), dst.begin() + static_cast<std::ptrdiff_t>(run.out));
    r.spill.assign(run.spill, run.spill + run.spilln);
    return r;
  }

  // The three paths on the first srclen bytes of text, into room for all
  // of it and into `room` bytes.
  void agree(const std::string& what, const uint8_t* from, const bytes& text, size_t srclen,
             size_t room = 0) {
    for (size_t dstsize : {3 * srclen + 8, room}) {
      if (dstsize == 0) continue;
      const WordsOutcome words = convert(from, text, srclen, dstsize, Path::kWords);
      for (Path other : {Path::kBytes, Path::kGeneral}) {
        const WordsOutcome old = convert(from, text, srclen, dstsize, other);
        if (words == old) continue;
        size_t diff = 0;
        while (diff < words.out.size() && diff < old.out.size() &&
               words.out[diff] == old.out[diff]) {
          ++diff;
        }
        ADD_FAILURE() << what << ", " << srclen << " bytes into " << dstsize
                      << ": eight a step differs from " << name_of(other) << " at output byte "
                      << diff << " (" << words.out.size() << " bytes, " << words.in
                      << " read, stop " << words.stop << ", warning " << words.warn
                      << ", spill " << words.spill.size() << "; other " << old.out.size()
                      << ", " << old.in << ", " << old.stop << ", " << old.warn << ", "
                      << old.spill.size() << ")";
        return;
      }
    }
  }

  const uint8_t* utf8 = nullptr;
};

// Words of 2 to 9 letters between spaces and punctuation; a letter is from
// the upper half one time in `odds` (1: always), else an ASCII letter.
bytes text_of(unsigned odds, size_t n, std::mt19937& rng) {
  bytes text;
  while (text.size() < n) {
    const unsigned len = 2 + rng() % 8;
    for (unsigned k = 0; k < len; ++k) {
      text.push_back(rng() % odds == 0 ? static_cast<uint8_t>(0x80 + rng() % 0x80)
                                       : static_cast<uint8_t>('a' + rng() % 26));
    }
    text.push_back(rng() % 9 == 0 ? ',' : ' ');
  }
  return text;
}

// Every byte value, each a few times, in random order.
bytes every_byte(std::mt19937& rng) {
  bytes text;
  for (int round = 0; round < 4; ++round) {
    for (unsigned b = 0; b < 0x100; ++b) text.push_back(static_cast<uint8_t>(b));
  }
  std::shuffle(text.begin(), text.end(), rng);
  return text;
}

TEST_F(ConversionWords, EverySingleByteSetGivesWhatAByteAStepAndTheGeneralWayGive) {
  std::mt19937 rng(150);
  unsigned sets = 0;
  for (const NamedSet& s : plain_sets()) {
    if (lxcsid(s.cs) >= kLxgFirstMultiId) continue;
    {
      // Only sets whose ASCII converts to itself take the steps of eight.
      bytes probe(kLxgAsciiMin, 'a');
      const lxgside sd = lxgsideof(s.cs), dd = lxgsideof(utf8);
      bytes dst(4 * probe.size());
      lxgplan plan;
      lxgplanof(plan, sd, dd, probe.data(), probe.size(), dst.data(), dst.size());
      if (!plan.words) continue;
    }
    ++sets;
    const struct {
      const char* kind;
      bytes text;
    } texts[] = {
        {"Western-like text", text_of(12, 5000, rng)},
        {"mixed text", text_of(2, 3000, rng)},
        {"prose", text_of(1, 3000, rng)},
        {"every byte", every_byte(rng)},
    };
    for (const auto& t : texts) {
      const std::string what = s.name + " " + t.kind;
      agree(what, s.cs, t.text, t.text.size(), t.text.size());
      for (unsigned k = 1; k < 8; ++k) {
        bytes shifted(k, 'x');
        shifted.insert(shifted.end(), t.text.begin(), t.text.end());
        agree(what + " after " + std::to_string(k) + " ASCII bytes", s.cs, shifted,
              shifted.size(), shifted.size() + 7 * k);
      }
      // Cut at every length near the end, and into destinations that end
      // at every byte near a character's (inside its form included).
      for (size_t cut = 1; cut < 24; ++cut) {
        agree(what + ", cut", s.cs, t.text, t.text.size() - cut,
              t.text.size() + rng() % t.text.size());
      }
      for (size_t room = 1; room < 48; ++room) {
        agree(what + " into " + std::to_string(room), s.cs, t.text, 300, room);
        agree(what + " into " + std::to_string(300 + room), s.cs, t.text, 400, 300 + room);
      }
    }
  }
  EXPECT_GE(sets, 20u) << "single-byte sets whose ASCII converts to itself";
}

}  // namespace
