// A multi-byte set's text into UTF-8 goes four characters a step through
// its pair table (lxgplan.quad), else two a step through the lead table,
// and without any table the general way. For every shipped multi-byte set
// without shift states, the three give the same bytes, stop at the same
// place with the same outcome, the same character left over for lack of
// room, and the same warning: on every two-byte character the set maps, in
// prose-like runs and in random mixes with ASCII, unmapped pairs, pairs
// with ASCII-range or invalid last bytes, longer characters and stray
// bytes, cut off at every length near the end of the input, and into
// destinations too small for the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "nls/language_data_fixture.h"
#include "nls/charsets/conversion_engine.h"
#include "nls/charsets/conversion_tables.h"

namespace {

using namespace nlsdata;

struct QuadOutcome {
  bytes out;
  size_t in = 0;
  int stop = 0;
  uint16_t warn = 0;
  bytes spill;

  bool operator==(const QuadOutcome&) const = default;
};

enum class Path { kQuad, kPairs, kGeneral };

class ConversionQuad : public LanguageData {
 protected:
  void SetUp() override {
    LanguageData::SetUp();
    utf8 = set("UTF8");
    ASSERT_NE(utf8, nullptr);
  }

  // srclen bytes of the set's text into UTF-8 in one loop, along `path`,
  // into a destination of dstsize bytes.
  QuadOutcome convert(const uint8_t* from, const bytes& text, size_t srclen, size_t dstsize,
                      Path path) {
    const lxgside s = lxgsideof(from);
    const lxgside d = lxgsideof(utf8);
    bytes dst(dstsize + 1, 0xA5);
    lxgplan plan;
    lxgplanof(plan, s, d, text.data(), srclen, dst.data(), dstsize);
    EXPECT_TRUE(plan.dec && plan.quad) << "the set's table";
    if (path != Path::kQuad) plan.quad = false;
    if (path == Path::kGeneral) plan.dec = nullptr;
    lxgrun run;
    run.src = text.data();
    run.srclen = srclen;
    run.dst = dst.data();
    run.dstsize = dstsize;
    ctx.lxglowarn = 0;
    QuadOutcome r;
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
    for (size_t dstsize : {4 * srclen + 8, room}) {
      if (dstsize == 0) continue;
      const QuadOutcome quad = convert(from, text, srclen, dstsize, Path::kQuad);
      for (Path other : {Path::kPairs, Path::kGeneral}) {
        const QuadOutcome old = convert(from, text, srclen, dstsize, other);
        if (quad == old) continue;
        size_t diff = 0;
        while (diff < quad.out.size() && diff < old.out.size() && quad.out[diff] == old.out[diff]) {
          ++diff;
        }
        ADD_FAILURE() << what << ", " << srclen << " bytes into " << dstsize
                      << ": four a step differs from "
                      << (other == Path::kPairs ? "two a step" : "the general way")
                      << " at output byte " << diff << " (" << quad.out.size() << " bytes, "
                      << quad.in << " read, stop " << quad.stop << ", warning " << quad.warn
                      << "; other " << old.out.size() << ", " << old.in << ", " << old.stop
                      << ", " << old.warn << ")";
        return;
      }
    }
  }

  const uint8_t* utf8 = nullptr;
};

// The set's characters as its tables see them: every mapped two-byte
// character, the pairs of a two-byte lead it does not map, and the first
// bytes of its longer characters.
struct SetChars {
  std::vector<bytes> mapped;
  std::vector<bytes> unmapped;
  std::vector<uint8_t> longer;
};

SetChars chars_of(const lxgdectab& t) {
  SetChars c;
  for (unsigned b = 0x80; b < 0x100; ++b) {
    const lxgdeclead& l = t.lead[b];
    if (l.len != 2) {
      if (t.one[b] == 0) c.longer.push_back(static_cast<uint8_t>(b));
      continue;
    }
    for (unsigned last = 0; last < 0x100; ++last) {
      const bytes pair = {static_cast<uint8_t>(b), static_cast<uint8_t>(last)};
      (l.forms[last] ? c.mapped : c.unmapped).push_back(pair);
    }
  }
  return c;
}

// Words of the set's characters between spaces and punctuation; with
// `ascii_words`, every other word in ASCII. Every mapped character once,
// in random order.
bytes prose(const SetChars& c, bool ascii_words, std::mt19937& rng) {
  std::vector<bytes> order = c.mapped;
  std::shuffle(order.begin(), order.end(), rng);
  bytes text;
  size_t next = 0;
  for (unsigned w = 0; next < order.size(); ++w) {
    const unsigned len = 1 + rng() % 12;
    for (unsigned k = 0; k < len && next < order.size(); ++k) {
      if (ascii_words && w % 2) {
        text.push_back(static_cast<uint8_t>('a' + rng() % 26));
      } else {
        text.insert(text.end(), order[next].begin(), order[next].end());
        ++next;
      }
    }
    text.push_back(rng() % 9 == 0 ? ',' : ' ');
  }
  return text;
}

// A random mix of mapped characters, ASCII, unmapped pairs, longer
// characters' first bytes followed by anything, and stray bytes.
bytes mix(const SetChars& c, size_t n, std::mt19937& rng) {
  bytes text;
  while (text.size() < n) {
    const unsigned pick = rng() % 100;
    if (pick < 55) {
      const bytes& ch = c.mapped[rng() % c.mapped.size()];
      text.insert(text.end(), ch.begin(), ch.end());
    } else if (pick < 80) {
      text.push_back(static_cast<uint8_t>(rng() % 0x80));
    } else if (pick < 88 && !c.unmapped.empty()) {
      const bytes& ch = c.unmapped[rng() % c.unmapped.size()];
      text.insert(text.end(), ch.begin(), ch.end());
    } else if (pick < 94 && !c.longer.empty()) {
      text.push_back(c.longer[rng() % c.longer.size()]);
      for (unsigned k = rng() % 4; k > 0; --k) text.push_back(static_cast<uint8_t>(0xA1 + rng() % 0x5E));
    } else {
      text.push_back(static_cast<uint8_t>(0x80 + rng() % 0x80));
    }
  }
  return text;
}

TEST_F(ConversionQuad, EveryMultiByteSetGivesWhatTwoAStepAndTheGeneralWayGive) {
  std::mt19937 rng(68);
  unsigned sets = 0;
  for (const NamedSet& s : plain_sets()) {
    if (lxcsid(s.cs) < kLxgFirstMultiId) continue;
    const lxgdectab* t = lxgtabdec(s.cs, true);
    if (!t) continue;
    const SetChars c = chars_of(*t);
    ASSERT_GE(c.mapped.size(), 100u) << s.name;
    ++sets;
    for (bool ascii_words : {false, true}) {
      const bytes text = prose(c, ascii_words, rng);
      const std::string what = s.name + (ascii_words ? " mixed prose" : " prose");
      agree(what, s.cs, text, text.size(), text.size() / 3);
      for (unsigned k = 1; k < 8; ++k) {
        bytes shifted(k, 'x');
        shifted.insert(shifted.end(), text.begin(), text.end());
        agree(what + " after " + std::to_string(k) + " ASCII bytes", s.cs, shifted,
              shifted.size(), shifted.size() + 7 * k);
      }
    }
    for (int round = 0; round < 4; ++round) {
      const bytes text = mix(c, 6000, rng);
      agree(s.name + " random mix", s.cs, text, text.size(), 1000 + rng() % 3000);
      // Cut at every length near the end, through characters, and into
      // destinations that end at every byte near a character's.
      for (size_t cut = 1; cut < 40; ++cut) {
        agree(s.name + " random mix, cut", s.cs, text, text.size() - cut,
              2 * (text.size() - cut) - rng() % 300);
      }
      for (size_t room = 1; room < 40; ++room) {
        agree(s.name + " random mix into " + std::to_string(room), s.cs, text, 300 + round,
              room);
      }
    }
  }
  EXPECT_GE(sets, 6u) << "multi-byte sets with a table into UTF-8";
}

}  // namespace
