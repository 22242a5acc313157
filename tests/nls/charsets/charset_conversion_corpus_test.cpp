// A seeded corpus over every pair of shipped character sets: well-formed
// text, random bytes and damaged text go through whole-buffer conversion
// with short and ample destinations, piecewise conversion at random split
// points, sizes and modes, and conversion between byte callbacks that run
// dry, fill up and fail; code points go into every set. Everything a caller
// can see (bytes written, results, statuses, warnings, bytes consumed and
// the resumable state) is folded into one digest per pair and compared with
// the digests recorded in charset_conversion_corpus_digests.h, so a faster
// converter has to give exactly the same results as the one that recorded
// them.
//
// A digest only applies while both sets are the data it was recorded from
// (a fingerprint of each set's object and linked tables); pairs of sets that
// are new or regenerated are still checked, by comparing the whole-buffer
// and piecewise results with those of the byte-callback converter.
// Setting MORVEX_RECORD_CORPUS=1 prints the table for the current data.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "nls/language_data_fixture.h"
#include "nls/charsets/charset_conversion.h"
#include "nls/charsets/charset_conversion_corpus_digests.h"
#include "nls/charsets/charset_data.h"
#include "nls/charsets/interchange_code.h"
#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_builtin.h"

namespace {

using namespace nlsdata;

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 8;

// splitmix64: a small seeded generator whose sequence never changes.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A value in [0, n).
  size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
  bool chance(unsigned percent) { return below(100) < percent; }
};

// FNV-1a over everything a conversion shows.
struct Digest {
  uint64_t h = 0xCBF29CE484222325ull;
  void byte(uint8_t b) {
    h ^= b;
    h *= 0x100000001B3ull;
  }
  void bytes_of(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) byte(p[i]);
  }
  void num(uint64_t v) {
    for (int i = 0; i < 8; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
  }
};

// The fingerprint of a set: its object with the link slots (which hold
// load-order keys) left out, and its linked tables.
uint64_t fingerprint(const uint8_t* cs) {
  Digest d;
  const size_t size = lxobjsize(cs);
  size_t skip[2] = {lxcslinkpos(cs, LXOT_M2U), lxcslinkpos(cs, LXOT_U2M)};
  for (size_t i = 0; i < size; ++i) {
    bool in_link = false;
    for (size_t rec : skip) in_link = in_link || (rec && i >= rec && i < rec + LXCS_LINK_SIZE);
    d.byte(in_link ? 0 : cs[i]);
  }
  for (unsigned type : {LXOT_M2U, LXOT_U2M}) {
    lxcsview v = lxcslinked(cs, type);
    d.num(v.n);
    d.bytes_of(v.p, v.n);
  }
  return d.h;
}

// The resumable state as a caller can read it: the shift states and the
// pending bytes.
void add_state(Digest& d, const lxgst& st) {
  d.byte(st.lxgstsss);
  d.byte(st.lxgstdss);
  d.byte(st.lxgstbfs[0]);
  d.byte(st.lxgstbfs[1]);
  d.bytes_of(st.lxgstsrc, st.lxgstbfs[0] < sizeof st.lxgstsrc ? st.lxgstbfs[0] : sizeof st.lxgstsrc);
  d.bytes_of(st.lxgstdst, st.lxgstbfs[1] < sizeof st.lxgstdst ? st.lxgstbfs[1] : sizeof st.lxgstdst);
}

void add_status(Digest& d, const lxglo& ctx) {
  d.num(ctx.lxgloerr);
  d.num(ctx.lxglowarn);
  d.num(ctx.lxglobrd);
}

// Code points drawn mostly from where text lives: ASCII, Latin-1, the
// scripts of the shipped sets, and anywhere in UCS-2.
lxuchar code_point(Random& r, unsigned ascii_percent = 35) {
  static const struct {
    uint16_t lo, n;
  } ranges[] = {{0x0020, 0x5F}, {0x0000, 0x20},  {0x00A0, 0x60}, {0x0100, 0x180}, {0x0370, 0x90},
                {0x0400, 0x100}, {0x0590, 0x70}, {0x0600, 0x100}, {0x0E00, 0x80},  {0x2000, 0x70},
                {0x3000, 0x100}, {0x4E00, 0x5200}, {0xAC00, 0x2BA4}, {0xFF00, 0xF0}};
  unsigned pick = static_cast<unsigned>(r.below(100));
  if (pick < ascii_percent) return static_cast<lxuchar>(0x20 + r.below(0x5F));
  if (pick < 90) {
    const auto& g = ranges[r.below(sizeof ranges / sizeof ranges[0])];
    return static_cast<lxuchar>(g.lo + r.below(g.n));
  }
  return static_cast<lxuchar>(r.below(0x10000));
}

class ConversionCorpus : public LanguageData {
 protected:
  struct Set {
    uint16_t id;
    const uint8_t* cs;
    uint64_t print;
  };

  // Every character set of the boot table, and the interchange set.
  std::vector<Set> shipped_sets() {
    std::vector<Set> sets;
    const uint8_t* image = lxbimage(table);
    for (unsigned i = lxbfirst(image, LXOT_CHARSET); i < lxbfirst(image, LXOT_CHARSET + 1); ++i) {
      uint16_t id = lxbeid(image, i);
      const uint8_t* cs = lxhci2h(id, &ctx);
      EXPECT_NE(cs, nullptr) << "set " << id;
      if (cs) sets.push_back({id, cs, fingerprint(cs)});
    }
    sets.push_back({LXCS_INTERCHANGE_ID, lxdlwkb, fingerprint(lxdlwkb)});
    return sets;
  }

  // Well-formed text of a set: random code points converted into it (the
  // interchange set takes random codes, some past its last one). Long
  // mostly-ASCII text has runs of plain characters.
  bytes text_of(const Set& s, Random& r, size_t chars, unsigned ascii_percent = 35) {
    if (s.id == LXCS_INTERCHANGE_ID) {
      bytes out;
      for (size_t i = 0; i < chars; ++i) {
        uint16_t code = static_cast<uint16_t>(r.chance(90) ? r.below(LXIC_CODES) : r.below(4000));
        out.push_back(static_cast<uint8_t>(code >> 8));
        out.push_back(static_cast<uint8_t>(code));
      }
      return out;
    }
    std::vector<lxuchar> ucs(chars);
    for (auto& u : ucs) u = code_point(r, ascii_percent);
    bytes out(chars * 5 + 2);
    lxglo c{};
    out.resize(lxgu2t(out.data(), s.cs, out.size(), ucs.data(), ucs.size(), 0, &c));
    return out;
  }

  // Random bytes, leaning on the bytes that start characters and on shift
  // bytes.
  static bytes noise(const Set& s, Random& r, size_t n) {
    bytes out(n);
    uint8_t si = s.cs[LXCS_OFF_SHIFTIN], so = s.cs[LXCS_OFF_SHIFTOUT];
    bool shift = (lxcsflags(s.cs) & LXCSF_SHIFT) != 0;
    for (auto& b : out) {
      unsigned pick = static_cast<unsigned>(r.below(10));
      if (pick < 4) {
        b = static_cast<uint8_t>(r.below(256));
      } else if (pick < 6) {
        b = static_cast<uint8_t>(0x20 + r.below(0x5F));
      } else if (pick < 7 && shift) {
        b = r.chance(50) ? si : so;
      } else {
        b = static_cast<uint8_t>(0x80 + r.below(0x80));
      }
    }
    return out;
  }

  // Text with bytes changed, dropped and doubled, cut at a random point.
  static bytes damaged(bytes text, Random& r) {
    bytes out;
    for (uint8_t b : text) {
      unsigned pick = static_cast<unsigned>(r.below(100));
      if (pick < 3) continue;
      if (pick < 6) b = static_cast<uint8_t>(r.below(256));
      out.push_back(b);
      if (pick == 6) out.push_back(b);
    }
    out.resize(out.empty() ? 0 : r.below(out.size() + 1));
    return out;
  }

  // Whole-buffer conversion into destinations of several sizes.
  void whole(Digest& d, const Set& to, const Set& from, const bytes& src, Random& r) {
    const size_t sizes[] = {0, 1, 2, 3, r.below(src.size() + 1), src.size(), src.size() * 4 + 8};
    for (size_t size : sizes) {
      bytes out(size + kGuardBytes, kGuard);
      ctx.lxglobrd = 0xDEAD;
      size_t n = lxgcnv(out.data(), to.cs, size, src.data(), from.cs, src.size(), &ctx);
      for (size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], kGuard) << "written past the size";
      ASSERT_LE(n, size);
      d.num(size);
      d.num(n);
      d.bytes_of(out.data(), n);
      add_status(d, ctx);
    }
  }

  // Piecewise conversion: pieces and destinations of random sizes, ending
  // with a last or a may-be-last piece; what a call does not take is offered
  // again by the next one.
  void piecewise(Digest& d, const Set& to, const Set& from, const bytes& src, Random& r) {
    ctx.lxglonst = lxgst{};
    const int final_mode = r.chance(50) ? LXCV_LAST : LXCV_MAYEND;
    size_t at = 0;
    bool closed = false;
    for (size_t calls = 0; calls < src.size() * 4 + 64 && !closed; ++calls) {
      size_t piece = r.chance(80) ? r.below(24) : r.below(src.size() + 1);
      if (piece > src.size() - at) piece = src.size() - at;
      bool ends = at + piece == src.size();
      int mode = !ends ? LXCV_MORE : (final_mode == LXCV_MAYEND && r.chance(50)) ? LXCV_MAYEND : LXCV_LAST;
      size_t size = r.chance(70) ? r.below(9) : r.below(200);
      bytes out(size + kGuardBytes, kGuard);
      const uint8_t* p = src.data() + at;
      size_t left = piece;
      ptrdiff_t n = lxgcvp(out.data(), to.cs, size, &p, from.cs, &left, mode, &ctx);
      for (size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], kGuard) << "written past the size";
      ASSERT_EQ(static_cast<size_t>(p - (src.data() + at)), piece - left);
      ASSERT_LE(n, static_cast<ptrdiff_t>(size));
      d.num(static_cast<uint64_t>(mode));
      d.num(size);
      d.num(piece);
      d.num(static_cast<uint64_t>(n));
      d.num(left);
      if (n > 0) d.bytes_of(out.data(), static_cast<size_t>(n));
      add_status(d, ctx);
      add_state(d, ctx.lxglonst);
      at += piece - left;
      closed = mode == LXCV_LAST && at == src.size() && n >= 0 && ctx.lxglonst.lxgstbfs[1] == 0;
      if (n < 0 && ctx.lxgloerr == LXCV_NOSET) break;
    }
  }

  // The byte callbacks of lxgstm: a source that runs dry after a budget of
  // bytes per call and a sink of limited room; either may fail once in a
  // while.
  struct Callbacks {
    const bytes* src = nullptr;
    size_t at = 0;
    size_t budget = 0;
    size_t room = 0;
    bool fail_source = false, fail_sink = false;
    bytes out;
  };
  static int source(void* cb, uint8_t* b) {
    auto* c = static_cast<Callbacks*>(cb);
    if (c->fail_source) {
      c->fail_source = false;
      return -1;
    }
    if (c->budget == 0 || c->at >= c->src->size()) return 0;
    --c->budget;
    *b = (*c->src)[c->at++];
    return 1;
  }
  static int sink(void* cb, uint8_t b) {
    auto* c = static_cast<Callbacks*>(cb);
    if (c->fail_sink || c->room == 0) {
      c->fail_sink = false;
      return -1;
    }
    c->out.push_back(b);
    return static_cast<int>(--c->room);
  }

  void streamed(Digest& d, const Set& to, const Set& from, const bytes& src, Random& r) {
    ctx.lxglonst = lxgst{};
    Callbacks cb;
    cb.src = &src;
    for (size_t calls = 0; calls < src.size() * 4 + 64; ++calls) {
      bool all_given = cb.at == src.size();
      int mode = all_given ? (r.chance(50) ? LXCV_LAST : LXCV_MAYEND) : LXCV_MORE;
      cb.budget = r.chance(80) ? r.below(32) : src.size();
      cb.room = r.chance(70) ? r.below(12) : 1000;
      cb.fail_source = r.chance(3);
      cb.fail_sink = r.chance(3);
      size_t before = cb.out.size();
      size_t n = lxgstm(sink, to.id, source, from.id, &ctx, &cb, mode);
      ASSERT_EQ(n, cb.out.size() - before);
      d.num(static_cast<uint64_t>(mode));
      d.num(n);
      d.bytes_of(cb.out.data() + before, n);
      add_status(d, ctx);
      add_state(d, ctx.lxglonst);
      if (ctx.lxgloerr == LXCV_NOSET) break;
      if (mode == LXCV_LAST && ctx.lxglonst.lxgstbfs[1] == 0 && ctx.lxgloerr == 0) break;
    }
  }

  // Code points into a set, into destinations of several sizes.
  void code_points(Digest& d, const Set& to, Random& r) {
    for (int round = 0; round < 4; ++round) {
      std::vector<lxuchar> ucs(r.below(300));
      for (auto& u : ucs) u = code_point(r);
      size_t size = r.chance(50) ? ucs.size() * 4 : r.below(ucs.size() + 2);
      bytes out(size + kGuardBytes, kGuard);
      size_t n = lxgu2t(out.data(), to.cs, size, ucs.data(), ucs.size(), 0, &ctx);
      for (size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], kGuard) << "written past the size";
      d.num(n);
      d.bytes_of(out.data(), n);
      add_status(d, ctx);
    }
  }

  // The digest of one pair over the whole corpus.
  uint64_t pair_digest(const Set& from, const Set& to) {
    Digest d;
    Random r{0x5EED0000ull ^ (uint64_t{from.id} << 16) ^ to.id};
    for (int round = 0; round < 10; ++round) {
      // One draw per statement: the order in which a call's arguments are
      // evaluated is unspecified (GCC takes the last first, clang the
      // first), and the digests were recorded with the damaged text's mix
      // drawn before its length.
      bytes inputs[4];
      inputs[0] = text_of(from, r, 40 + r.below(400));
      inputs[1] = noise(from, r, r.below(300));
      const unsigned damaged_ascii = r.chance(50) ? 35 : 97;
      const size_t damaged_chars = 20 + r.below(600);
      inputs[2] = damaged(text_of(from, r, damaged_chars, damaged_ascii), r);
      inputs[3] = text_of(from, r, 600 + r.below(1500), 97);
      for (const bytes& src : inputs) {
        whole(d, to, from, src, r);
        piecewise(d, to, from, src, r);
        streamed(d, to, from, src, r);
      }
      // Long text that is mostly not ASCII: in a multi-byte set, kilobytes
      // of multi-byte characters in one whole-buffer call.
      if (round < 3) whole(d, to, from, text_of(from, r, 700 + r.below(900), 10), r);
    }
    if (from.id == to.id) code_points(d, to, r);
    return d.h;
  }

  // Whole-buffer and piecewise results of a pair of different sets against
  // those of the byte-callback converter, on well-formed and damaged text.
  void cross_check(const Set& from, const Set& to) {
    Random r{0xC0550000ull ^ (uint64_t{from.id} << 16) ^ to.id};
    for (int round = 0; round < 3; ++round) {
      bytes src = round == 0 ? text_of(from, r, 200) : round == 1 ? noise(from, r, 200)
                                                                  : damaged(text_of(from, r, 200), r);
      SCOPED_TRACE(testing::Message() << from.id << " -> " << to.id << " round " << round);
      Callbacks cb;
      cb.src = &src;
      cb.budget = src.size();
      cb.room = src.size() * 5 + 8;
      ctx.lxglonst = lxgst{};
      lxgstm(sink, to.id, source, from.id, &ctx, &cb, LXCV_LAST);
      const uint32_t warned = ctx.lxglowarn;

      bytes out(src.size() * 5 + 8);
      out.resize(lxgcnv(out.data(), to.cs, out.size(), src.data(), from.cs, src.size(), &ctx));
      EXPECT_EQ(out, cb.out);
      EXPECT_EQ(ctx.lxglowarn, warned);

      ctx.lxglonst = lxgst{};
      bytes pieces;
      size_t at = 0;
      while (at < src.size()) {
        size_t piece = 1 + r.below(40);
        if (piece > src.size() - at) piece = src.size() - at;
        int mode = at + piece == src.size() ? LXCV_LAST : LXCV_MORE;
        bytes buf(piece * 5 + 8);
        const uint8_t* p = src.data() + at;
        size_t left = piece;
        ptrdiff_t n = lxgcvp(buf.data(), to.cs, buf.size(), &p, from.cs, &left, mode, &ctx);
        ASSERT_GE(n, 0);
        ASSERT_EQ(left, 0u);
        pieces.insert(pieces.end(), buf.begin(), buf.begin() + n);
        at += piece;
      }
      EXPECT_EQ(pieces, cb.out);
    }
  }
};

TEST_F(ConversionCorpus, EveryPairGivesTheRecordedResults) {
  const std::vector<Set> sets = shipped_sets();
  std::map<uint16_t, uint64_t> recorded_sets;
  for (const auto& s : corpus::sets) recorded_sets[s.id] = s.fingerprint;
  std::map<std::pair<uint16_t, uint16_t>, uint64_t> recorded;
  for (const auto& p : corpus::pairs) recorded[{p.from, p.to}] = p.digest;

  const bool record = getenv("MORVEX_RECORD_CORPUS") != nullptr;
  if (record) {
    printf("inline constexpr set_print sets[] = {\n");
    for (const Set& s : sets) printf("    {%u, 0x%016llxull},\n", s.id, static_cast<unsigned long long>(s.print));
    printf("};\n\ninline constexpr pair_digest pairs[] = {\n");
  }
  size_t compared = 0;
  std::string changed;
  for (const Set& s : sets) {
    auto it = recorded_sets.find(s.id);
    if (it == recorded_sets.end() || it->second != s.print) changed += " " + std::to_string(s.id);
  }
  for (const Set& from : sets) {
    auto f = recorded_sets.find(from.id);
    for (const Set& to : sets) {
      auto t = recorded_sets.find(to.id);
      auto p = recorded.find({from.id, to.id});
      const bool pinned = f != recorded_sets.end() && f->second == from.print &&
                          t != recorded_sets.end() && t->second == to.print && p != recorded.end();
      if (!record && !pinned) continue;
      const uint64_t got = pair_digest(from, to);
      if (record) {
        printf("    {%u, %u, 0x%016llxull},\n", from.id, to.id, static_cast<unsigned long long>(got));
        continue;
      }
      EXPECT_EQ(got, p->second) << "results changed for " << from.id << " -> " << to.id;
      ++compared;
    }
  }
  if (record) {
    printf("};\n");
    return;
  }
  if (!changed.empty()) printf("sets new or changed since the digests were recorded:%s\n", changed.c_str());
  EXPECT_GT(compared, 0u) << "no recorded digest applies to the current data";
}

TEST_F(ConversionCorpus, EveryPairAgreesWithTheByteCallbackConverter) {
  const std::vector<Set> sets = shipped_sets();
  for (const Set& from : sets) {
    for (const Set& to : sets) {
      if (from.id == to.id || from.id == LXCS_INTERCHANGE_ID || to.id == LXCS_INTERCHANGE_ID) continue;
      cross_check(from, to);
    }
  }
}

}  // namespace
