// Whole-buffer character-set conversion (lxgcnv) beside glibc's iconv on the
// same 1 MiB inputs: for each pair of sets, BM_Lxgcnv/<pair> and
// BM_Iconv/<pair> convert the same bytes (their outputs are compared once
// before timing; a pair whose outputs differ is skipped with an error), each
// reports its throughput, and the ratio table after the run gives lxgcnv /
// iconv (at most 1.0 means the library is at least as fast).
//
// Every shipped set that has characters beyond ASCII is measured from UTF-8
// and into UTF-8 on two texts of its own script: prose (words of its letters
// alone, between spaces and punctuation) and mixed text (every other word in
// ASCII letters on average). A few older pairs keep English, Western
// European, Japanese and Arabic text between other sets. Texts are built
// only from characters both converters map the same way, so that the
// outputs can be compared byte for byte; the letters of a single-byte set
// are its characters from U+00C0 up to the general punctuation (but the
// combining marks), those of a
// two-byte set its two-byte characters among the kana and ideographs
// (Japanese), ideographs (Chinese) or syllables (Korean). The language data
// comes from TUMBIX_HOME, else from the build's home.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "nls/boot/nls_context.h"
#include "nls/boot/nls_loader.h"
#include "nls/boot/nls_objects.h"
#include "nls/charsets/charset_codepoints.h"
#include "nls/charsets/charset_conversion.h"

namespace {

using bytes = std::vector<uint8_t>;

constexpr size_t kInputSize = 1u << 20;

void put_utf8(bytes& out, uint32_t u) {
  uint8_t b[3];
  out.insert(out.end(), b, b + lxcsutf8enc(u, b));
}

// The whole input through iconv; false when iconv refuses any of it.
bool iconv_all(iconv_t cd, const bytes& in, bytes& out) {
  out.resize(in.size() * 4 + 16);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
  size_t left = in.size();
  char* dst = reinterpret_cast<char*>(out.data());
  size_t room = out.size();
  if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1)) return false;
  if (iconv(cd, nullptr, nullptr, &dst, &room) == static_cast<size_t>(-1)) return false;
  out.resize(out.size() - room);
  return true;
}

// A side of a pair: the library's set name and iconv's.
struct Named {
  const char* library;
  const char* iconv;
};

struct Pair {
  std::string label;
  std::string key;  // the benchmarks' names end in it
  Named from, to;
  int text;  // which text (Text below)
  int script = 0;  // for PROSE and MIXED: the letters of a two-byte set (Script below)
};

enum Text { ENGLISH, WESTERN, JAPANESE, ARABIC, PROSE, MIXED };
// The letters of a two-byte set's prose; a single-byte set's come from the set.
enum Script { SINGLE_BYTE, KANA_AND_KANJI, HANZI, HANGUL };

// Candidate code points of each text: the letters of its words, of which
// the first `common` are drawn `odds` times in `in` (ASCII letters in
// Western text, kana in Japanese), and the rest (spaces, digits,
// punctuation) that come between words.
struct Candidates {
  std::vector<uint32_t> letters, other;
  size_t common = 0;
  unsigned odds = 0, in = 1;
};

Candidates candidates(int text) {
  Candidates c;
  auto range = [](std::vector<uint32_t>& v, uint32_t lo, uint32_t hi) {
    for (uint32_t u = lo; u <= hi; ++u) v.push_back(u);
  };
  switch (text) {
    case ENGLISH:
    case WESTERN:
      range(c.letters, 'a', 'z');
      range(c.letters, 'A', 'Z');
      range(c.other, '0', '9');
      for (char ch : std::string(" .,;:!?'-()\n")) c.other.push_back(static_cast<uint8_t>(ch));
      if (text == WESTERN) {
        c.common = c.letters.size();
        c.odds = 11;
        c.in = 12;
        range(c.letters, 0xC0, 0xFF);
      }
      break;
    case JAPANESE:
      range(c.letters, 0x3041, 0x3093);  // hiragana
      range(c.letters, 0x30A1, 0x30F6);  // katakana
      c.common = c.letters.size();
      c.odds = 1;
      c.in = 2;
      range(c.letters, 0x4E00, 0x9FA0);  // kanji
      range(c.other, '0', '9');
      range(c.other, 'A', 'Z');
      for (uint32_t u : {0x20u, 0x0Au, 0x3001u, 0x3002u, 0x300Cu, 0x300Du, 0xFF08u, 0xFF09u})
        c.other.push_back(u);
      break;
    case ARABIC:
      range(c.letters, 0x0621, 0x064A);
      for (uint32_t u : {0x20u, 0x0Au, 0x060Cu, 0x061Fu, 0x2Eu}) c.other.push_back(u);
      break;
  }
  return c;
}

// The letters of a pair's prose and mixed text in its set other than UTF-8.
Candidates script_candidates(const Pair& p, const uint8_t* cs) {
  Candidates c;
  auto range = [](std::vector<uint32_t>& v, uint32_t lo, uint32_t hi) {
    for (uint32_t u = lo; u <= hi; ++u) v.push_back(u);
  };
  switch (p.script) {
    case SINGLE_BYTE:
      for (unsigned b = 0x80; b < 0x100; ++b) {
        const uint32_t u = lxcsucs2(cs, static_cast<uint8_t>(b));
        // Not the combining marks, which iconv composes with the letter
        // before them when it reads CP1255 and CP1258.
        const bool combining = (u >= 0x0300 && u < 0x0370) || (u >= 0x0591 && u < 0x05C8);
        if (u >= 0xC0 && u < 0x2000 && !combining) c.letters.push_back(u);
      }
      break;
    case KANA_AND_KANJI:
      range(c.letters, 0x3041, 0x3093);
      range(c.letters, 0x30A1, 0x30F6);
      c.common = c.letters.size();
      c.odds = 1;
      c.in = 2;
      range(c.letters, 0x4E00, 0x9FA0);
      break;
    case HANZI:
      range(c.letters, 0x4E00, 0x9FA5);
      break;
    case HANGUL:
      range(c.letters, 0xAC00, 0xD7A3);
      break;
  }
  for (char ch : std::string(" ,.;:!?\n")) c.other.push_back(static_cast<uint8_t>(ch));
  return c;
}

class Bench {
 public:
  bool boot() {
    if (!getenv("TUMBIX_HOME")) setenv("TUMBIX_HOME", MORVEX_BENCH_HOME, 1);
    uint32_t status = 0;
    table_ = lxlinit(nullptr, 0, &status);
    if (!table_ || status != LXE_OK) {
      fprintf(stderr, "no language data under %s (status %u)\n", getenv("TUMBIX_HOME"), status);
      return false;
    }
    lxinitc(&ctx_, table_, nullptr, 0);
    return true;
  }
  ~Bench() {
    if (table_) lxdunld(&lxldcbk, table_);
  }

  const uint8_t* set(const char* name) { return lxhchtoid(name, strlen(name), &ctx_); }

  // The library's whole-buffer conversion; false when it replaced a
  // character.
  bool library(const uint8_t* to, const uint8_t* from, const bytes& in, bytes& out) {
    out.resize(in.size() * 4 + 16);
    out.resize(lxgcnv(out.data(), to, out.size(), in.data(), from, in.size(), &ctx_));
    return ctx_.lxgloerr == 0 && ctx_.lxglowarn == 0;
  }

  // The text of a pair: characters that both converters take from UTF-8
  // into the source set and from there into the destination set, with the
  // same bytes; returned in the source set.
  bool input(const Pair& p, bytes& out) {
    const uint8_t* from = set(p.from.library);
    const uint8_t* to = set(p.to.library);
    const uint8_t* utf8 = set("UTF8");
    iconv_t in_cd = iconv_open(p.from.iconv, "UTF-8");
    iconv_t cd = iconv_open(p.to.iconv, p.from.iconv);
    // The set whose letters make the text (not UTF-8), and the one whose
    // characters must take two bytes at most: Japanese text keeps to JIS X
    // 0208, two bytes in EUC-JP (the supplementary kanji of JIS X 0212 take
    // three and are rare in text), and a two-byte set's prose to its
    // two-byte characters.
    const bool script_text = p.text == PROSE || p.text == MIXED;
    const Named& script = strcmp(p.from.library, "UTF8") == 0 ? p.to : p.from;
    const char* narrow = p.text == JAPANESE ? "EUC-JP" : script.iconv;
    iconv_t euc_cd = iconv_open(narrow, "UTF-8");
    if (euc_cd == reinterpret_cast<iconv_t>(-1) || !from || !to || !utf8 || in_cd == reinterpret_cast<iconv_t>(-1) ||
        cd == reinterpret_cast<iconv_t>(-1) || !set(script.library)) {
      fprintf(stderr, "%s: a set is missing\n", p.label.c_str());
      return false;
    }
    const bool two_at_most = p.text == JAPANESE || (script_text && p.script != SINGLE_BYTE);
    auto usable = [&](uint32_t u, bytes& encoded) {
      bytes one, a, b, lib_a, lib_b;
      put_utf8(one, u);
      if (!iconv_all(in_cd, one, a) || !iconv_all(cd, a, b)) return false;
      if (!library(from, utf8, one, lib_a) || lib_a != a) return false;
      if (!library(to, from, a, lib_b) || lib_b != b) return false;
      bytes euc;
      if (two_at_most && (!iconv_all(euc_cd, one, euc) || euc.size() > 2)) return false;
      encoded = a;
      return true;
    };
    std::vector<bytes> letters, other;
    const Candidates cand =
        script_text ? script_candidates(p, set(script.library)) : candidates(p.text);
    size_t common = 0;
    bytes enc;
    for (size_t i = 0; i < cand.letters.size(); ++i) {
      if (!usable(cand.letters[i], enc)) continue;
      letters.push_back(enc);
      if (i < cand.common) ++common;
    }
    for (uint32_t u : cand.other)
      if (usable(u, enc)) other.push_back(enc);
    iconv_close(in_cd);
    iconv_close(cd);
    iconv_close(euc_cd);
    if (letters.empty() || other.empty()) {
      fprintf(stderr, "%s: no characters common to both converters\n", p.label.c_str());
      return false;
    }
    // Mixed text's ASCII words.
    std::vector<bytes> ascii;
    for (uint32_t u = 'a'; u <= 'z'; ++u) ascii.push_back(bytes{static_cast<uint8_t>(u)});
    // Words of 2 to 9 letters between other characters.
    // mt19937_64's sequence is fixed by the standard: the same text on
    // every machine.
    std::mt19937_64 rng(0xBE7C4000ull + static_cast<uint64_t>(p.text));
    auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    out.clear();
    while (out.size() < kInputSize) {
      size_t word = 2 + below(8);
      const bool in_ascii = p.text == MIXED && below(2) == 0;
      for (size_t i = 0; i < word; ++i) {
        if (in_ascii) {
          const bytes& a = ascii[below(ascii.size())];
          out.insert(out.end(), a.begin(), a.end());
          continue;
        }
        size_t k = below(letters.size());
        if (common && below(cand.in) < cand.odds) k = below(common);
        out.insert(out.end(), letters[k].begin(), letters[k].end());
      }
      const bytes& o = other[below(other.size())];
      out.insert(out.end(), o.begin(), o.end());
    }
    // Cut at a character boundary of the source set.
    bytes cut(out.size() + 8);
    lxglo c = ctx_;
    cut.resize(lxgcnv(cut.data(), from, kInputSize, out.data(), from, kInputSize, &c));
    out.swap(cut);
    return true;
  }

  // Builds a pair's input and converts it with both converters; an empty
  // result when both give the same bytes, else what went wrong.
  std::string prepare(const Pair& p, bytes& in) {
    if (!input(p, in)) return "no input: a set is missing or no character is common";
    const uint8_t* from = set(p.from.library);
    const uint8_t* to = set(p.to.library);
    iconv_t cd = iconv_open(p.to.iconv, p.from.iconv);
    bytes lib_out, iconv_out;
    const bool lib_ok = library(to, from, in, lib_out);
    const bool iconv_ok = iconv_all(cd, in, iconv_out);
    iconv_close(cd);
    if (lib_ok && iconv_ok && lib_out == iconv_out) return {};
    char why[160];
    snprintf(why, sizeof why, "outputs differ (library %s, iconv %s, %zu and %zu bytes)",
             lib_ok ? "ok" : "replaced", iconv_ok ? "ok" : "failed", lib_out.size(),
             iconv_out.size());
    return why;
  }

  lxglo* ctx() { return &ctx_; }

 private:
  void** table_ = nullptr;
  lxglo ctx_{};
};

// The pairs of the older, chosen texts.
const Pair kChosenPairs[] = {
    {"UTF-8 -> Latin-1 (ASCII text)", "AsciiTextUtf8ToLatin1",
     {"UTF8", "UTF-8"}, {"WE8ISO8859P1", "ISO-8859-1"}, ENGLISH},
    {"Latin-1 -> UTF-8", "Latin1ToUtf8",
     {"WE8ISO8859P1", "ISO-8859-1"}, {"UTF8", "UTF-8"}, WESTERN},
    {"UTF-8 -> Latin-1", "Utf8ToLatin1",
     {"UTF8", "UTF-8"}, {"WE8ISO8859P1", "ISO-8859-1"}, WESTERN},
    {"EUC-JP -> UTF-8", "EucJpToUtf8",
     {"JA16EUC", "EUC-JP"}, {"UTF8", "UTF-8"}, JAPANESE},
    {"UTF-8 -> EUC-JP", "Utf8ToEucJp",
     {"UTF8", "UTF-8"}, {"JA16EUC", "EUC-JP"}, JAPANESE},
    {"ISO-8859-6 -> ISIRI-3342", "Iso8859_6ToIsiri3342",
     {"AR8ISO8859P6", "ISO-8859-6"}, {"IR8ISIRI3342", "ISIRI-3342"}, ARABIC},
    {"ISIRI-3342 -> ISO-8859-6", "Isiri3342ToIso8859_6",
     {"IR8ISIRI3342", "ISIRI-3342"}, {"AR8ISO8859P6", "ISO-8859-6"}, ARABIC},
    {"Latin-1 -> ASCII (ASCII text)", "AsciiTextLatin1ToAscii",
     {"WE8ISO8859P1", "ISO-8859-1"}, {"US7ASCII", "ASCII"}, ENGLISH},
};

// Every shipped set with characters beyond ASCII (but the shift-state
// EBCDIC set and the fixed-width EUC, whose mixed text iconv has no name
// for) and iconv's name of the same encoding.
struct Shipped {
  Named set;
  int script;
};
const Shipped kShipped[] = {
    {{"WE8ISO8859P1", "ISO-8859-1"}, SINGLE_BYTE},  {{"EE8ISO8859P2", "ISO-8859-2"}, SINGLE_BYTE},
    {{"SE8ISO8859P3", "ISO-8859-3"}, SINGLE_BYTE},  {{"NEE8ISO8859P4", "ISO-8859-4"}, SINGLE_BYTE},
    {{"CL8ISO8859P5", "ISO-8859-5"}, SINGLE_BYTE},  {{"AR8ISO8859P6", "ISO-8859-6"}, SINGLE_BYTE},
    {{"EL8ISO8859P7", "ISO-8859-7"}, SINGLE_BYTE},  {{"IW8ISO8859P8", "ISO-8859-8"}, SINGLE_BYTE},
    {{"WE8ISO8859P9", "ISO-8859-9"}, SINGLE_BYTE},  {{"NE8ISO8859P10", "ISO-8859-10"}, SINGLE_BYTE},
    {{"TH8TISASCII", "TIS-620"}, SINGLE_BYTE},      {{"BLT8ISO8859P13", "ISO-8859-13"}, SINGLE_BYTE},
    {{"CEL8ISO8859P14", "ISO-8859-14"}, SINGLE_BYTE}, {{"WE8ISO8859P15", "ISO-8859-15"}, SINGLE_BYTE},
    {{"SEE8ISO8859P16", "ISO-8859-16"}, SINGLE_BYTE}, {{"EE8MSWIN1250", "CP1250"}, SINGLE_BYTE},
    {{"CL8MSWIN1251", "CP1251"}, SINGLE_BYTE},      {{"WE8MSWIN1252", "CP1252"}, SINGLE_BYTE},
    {{"EL8MSWIN1253", "CP1253"}, SINGLE_BYTE},      {{"TR8MSWIN1254", "CP1254"}, SINGLE_BYTE},
    {{"IW8MSWIN1255", "CP1255"}, SINGLE_BYTE},      {{"AR8MSWIN1256", "CP1256"}, SINGLE_BYTE},
    {{"BLT8MSWIN1257", "CP1257"}, SINGLE_BYTE},     {{"VN8MSWIN1258", "CP1258"}, SINGLE_BYTE},
    {{"CL8KOI8R", "KOI8-R"}, SINGLE_BYTE},          {{"IR8ISIRI3342", "ISIRI-3342"}, SINGLE_BYTE},
    {{"JA16EUC", "EUC-JP"}, KANA_AND_KANJI},        {{"JA16SJIS", "SJIS"}, KANA_AND_KANJI},
    {{"KO16KSC5601", "EUC-KR"}, HANGUL},            {{"ZHS16GBK", "GBK"}, HANZI},
    {{"ZHT16BIG5", "BIG5"}, HANZI},                 {{"ZHT32EUC", "EUC-TW"}, HANZI},
};

// All pairs: the chosen ones, then each shipped set from and into UTF-8 on
// its prose and its mixed text.
const std::vector<Pair>& pairs() {
  static const std::vector<Pair> all = [] {
    std::vector<Pair> v(std::begin(kChosenPairs), std::end(kChosenPairs));
    const Named utf8{"UTF8", "UTF-8"};
    for (const Shipped& sh : kShipped) {
      for (int text : {PROSE, MIXED}) {
        const std::string kind = text == PROSE ? "prose" : "mixed";
        const std::string key = std::string(sh.set.library) + (text == PROSE ? "Prose" : "Mixed");
        v.push_back(Pair{std::string("UTF-8 -> ") + sh.set.iconv + " (" + kind + ")",
                         "Utf8To" + key, utf8, sh.set, text, sh.script});
        v.push_back(Pair{std::string(sh.set.iconv) + " -> UTF-8 (" + kind + ")", key + "ToUtf8",
                         sh.set, utf8, text, sh.script});
      }
    }
    return v;
  }();
  return all;
}

// What both benchmarks of a pair share, made once on first use: the
// input and whether both converters gave the same output for it.
struct Prepared {
  std::string error;
  bytes in;
  const uint8_t* from = nullptr;
  const uint8_t* to = nullptr;
};

Bench* bench() {
  static std::unique_ptr<Bench> b = [] {
    auto made = std::make_unique<Bench>();
    if (!made->boot()) made.reset();
    return made;
  }();
  return b.get();
}

const Prepared& prepared(size_t i) {
  static std::vector<std::unique_ptr<Prepared>> all(pairs().size());
  if (!all[i]) {
    all[i] = std::make_unique<Prepared>();
    Prepared& p = *all[i];
    if (Bench* b = bench()) {
      p.error = b->prepare(pairs()[i], p.in);
      p.from = b->set(pairs()[i].from.library);
      p.to = b->set(pairs()[i].to.library);
    } else {
      p.error = "no language data";
    }
  }
  return *all[i];
}

void BM_Lxgcnv(benchmark::State& state, size_t i) {
  const Prepared& p = prepared(i);
  if (!p.error.empty()) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  bytes out(p.in.size() * 4 + 16);
  lxglo* ctx = bench()->ctx();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        lxgcnv(out.data(), p.to, out.size(), p.in.data(), p.from, p.in.size(), ctx));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.in.size()));
}

void BM_Iconv(benchmark::State& state, size_t i) {
  const Prepared& p = prepared(i);
  if (!p.error.empty()) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  iconv_t cd = iconv_open(pairs()[i].to.iconv, pairs()[i].from.iconv);
  bytes out(p.in.size() * 4 + 16);
  for (auto _ : state) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(reinterpret_cast<const char*>(p.in.data()));
    size_t left = p.in.size();
    char* dst = reinterpret_cast<char*>(out.data());
    size_t room = out.size();
    benchmark::DoNotOptimize(iconv(cd, &src, &left, &dst, &room));
    benchmark::ClobberMemory();
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.in.size()));
}

// Registers both benchmarks of every pair and their comparison.
[[maybe_unused]] const int registered = [] {
  for (size_t i = 0; i < pairs().size(); ++i) {
    const std::string ours = std::string("BM_Lxgcnv/") + pairs()[i].key;
    const std::string theirs = std::string("BM_Iconv/") + pairs()[i].key;
    benchmark::RegisterBenchmark(ours.c_str(), BM_Lxgcnv, i)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(theirs.c_str(), BM_Iconv, i)->Unit(benchmark::kMicrosecond);
    bench::compare((std::string(pairs()[i].label) + " vs iconv").c_str(), ours.c_str(),
                   theirs.c_str());
  }
  return 0;
}();

}  // namespace
