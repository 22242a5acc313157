// Linguistic comparison (bytes, characters, sort weights with expansions
// and contractions) and sort-aware case conversion, over the sorts of the
// generated language data.
#include <gtest/gtest.h>

#include "nls/sorts/linguistic_compare.h"
#include "nls/text_services_fixture.h"

namespace {

using nlstext::B;
using nlstext::bytes;
using nlstext::latin1;
using nlstext::SI;
using nlstext::SO;

// Adds two helpers to the text services fixture. Both work on the shared ctx, so values read from
// it, such as lxglobrd, belong to the latest call.
class LinguisticCompare : public nlstext::TextServices {
 protected:
  // Checks that the words are in strictly ascending order under lxicmp.
  void ascending(const std::vector<bytes>& words, const lxhnd& h, const char* what) {
    // Compares each pair in both directions, not just neighbours, so a result that is not
    // antisymmetric or not transitive shows up. Five words make 25 comparisons, five of them a
    // word with itself.
    for (size_t i = 0; i < words.size(); ++i) {
      for (size_t j = 0; j < words.size(); ++j) {
        int32_t r = order(lxicmp, words[i], words[j], h);
        if (i < j) {
          EXPECT_LT(r, 0) << what << ": word " << i << " before word " << j;
        }
        if (i > j) {
          EXPECT_GT(r, 0) << what << ": word " << i << " after word " << j;
        }
        if (i == j) {
          EXPECT_EQ(r, 0) << what << ": word " << i;
        }
      }
    }
  }

  // Runs a case-converting copy over the whole of src into room bytes.
  using case_fn = uint32_t (*)(lxstp*, uint32_t, lxstp*, uint32_t, lxglo*);
  // Returns the bytes written and leaves the count of source bytes used in consumed.
  bytes convert(case_fn f, const bytes& src, const lxhnd& h, uint32_t room) {
    // The extra bytes hold a guard value just past the room. They also keep out[room] a valid
    // element when room is 0.
    bytes out(room + 4, 0xEE);
    lxstp d, s;
    lxmopen(out.data(), room, &d, &h, &ctx, LXSTP_WRITE);
    // The count returned here is taken off the length given to f and added back to consumed, which
    // therefore counts from the start of src.
    uint32_t skipped = lxmcpen(src.data(), static_cast<uint32_t>(src.size()), &s, &h, &ctx);
    uint32_t n = f(&d, room, &s, static_cast<uint32_t>(src.size()) - skipped, &ctx);
    // Must run before the resize below, which may cut the guard byte off.
    EXPECT_EQ(out[room], 0xEE) << "written past the room";
    EXPECT_EQ(d.lxstpcur.lxstpvar, out.data() + n) << "destination cursor advanced by the bytes written";
    consumed = ctx.lxglobrd + skipped;
    out.resize(n);
    return out;
  }
  // Overwritten by each convert call, so a test has to check it before converting again.
  uint32_t consumed = 0;
};

TEST_F(LinguisticCompare, BytesWithoutSort) {
  lxhnd h = plain("WE8ISO8859P1");
  EXPECT_GT(order(lxicmp, B("abc"), B("ABC"), h), 0);
  EXPECT_EQ(order(lxicml, B("abc"), B("ABC"), h), 0);
  EXPECT_EQ(order(lxicmp, B("abd"), B("abc"), h), 1);
  EXPECT_LT(order(lxicmp, B("ab"), B("abc"), h), 0);
  // A NUL ends a text.
  EXPECT_EQ(order(lxicmp, B("ab\0x", 4), B("ab\0y", 4), h), 0);
  EXPECT_EQ(ctx.lxgloerr, 0u);

  bytes text = B("abc");
  lxstp c = reader(text, h);
  // The literal has only three letters and its NUL, so 0xFFFF is not its size and the NUL has to
  // end the text. The next call reuses c and would start in the wrong place if this one moved it.
  EXPECT_EQ(lxicmi(&c, 3, reinterpret_cast<const uint8_t*>("ABC"), 0xFFFF, &ctx), 0);
  EXPECT_GT(lxicms(&c, 3, reinterpret_cast<const uint8_t*>("ABC"), 0xFFFF, &ctx), 0);
  EXPECT_EQ(c.lxstpcur.lxstpvar, text.data()) << "comparisons do not move the cursors";
}

TEST_F(LinguisticCompare, CharactersOfMultiByteSets) {
  lxhnd euc = plain("JA16EUC");
  EXPECT_EQ(order(lxicmp, B(""), B("abc"), euc), -1);
  EXPECT_EQ(order(lxicmp, B("abc"), B(""), euc), 1);
  EXPECT_EQ(order(lxicmp, B(""), B(""), euc), 0);
  EXPECT_EQ(order(lxicmp, {0xA4, 0xA2}, {0xA5, 0xA2}, euc), -1);
  EXPECT_GT(order(lxicmp, {0xA4, 0xA2}, B("ab"), euc), 0) << "a longer character is greater";
  EXPECT_LT(order(lxicmp, B("ABC"), B("abc"), euc), 0);
  EXPECT_EQ(order(lxicml, B("ABC"), B("abc"), euc), 0);

  lxhnd dbcs = plain("JA16DBCS");
  // The second byte of the wide character equals the single narrow byte, so the two texts differ
  // only through the shift state.
  const bytes wide = {SO, 0x42, 0xC1, SI}, narrow = {0xC1};
  EXPECT_EQ(order(lxicmp, wide, wide, dbcs), 0);
  EXPECT_EQ(order(lxicmp, wide, narrow, dbcs), 1);
  EXPECT_EQ(order(lxicmp, narrow, wide, dbcs), -1);
}

TEST_F(LinguisticCompare, OneLevelSortIgnoresWeightlessCharacters) {
  for (const char* set : {"WE8ISO8859P1", "UTF8"}) {
    lxhnd h = sorted(set, "GERMAN");
    const bool utf8 = std::string(set) == "UTF8";
    // The literals are UTF-8 in the source, so B takes them unchanged for UTF8, while the
    // single-byte set needs them as Latin-1. There ß is one byte instead of two.
    auto w = [&](const char* s) { return utf8 ? B(s) : latin1(s); };
    EXPECT_EQ(order(lxicmp, w("co-op"), w("coop"), h), 0) << set;
    // Umlauts weigh as their base letters; case weighs nothing here.
    EXPECT_EQ(order(lxicmp, w("Äpfel"), w("apfel"), h), 0) << set;
    // An expansion equals the two characters it expands to.
    EXPECT_EQ(order(lxicmp, w("straße"), w("strasse"), h), 0) << set;
    // With ß weighing as ss, both texts match up to the last letter, where e comes before t.
    EXPECT_LT(order(lxicmp, w("straße"), w("strasst"), h), 0) << set;
    EXPECT_GT(order(lxicmp, w("straßen"), w("strasse"), h), 0) << set;
  }
}

// The letters decide first, so cotz is last whatever the accents. Then coté precedes côte, because
// o against ô is met before é against e.
TEST_F(LinguisticCompare, TwoLevelSortDecidesAccentsAfterLetters) {
  for (const char* set : {"WE8ISO8859P1", "UTF8"}) {
    lxhnd h = sorted(set, "WEST_EUROPEAN");
    const bool utf8 = std::string(set) == "UTF8";
    auto w = [&](const char* s) { return utf8 ? B(s) : latin1(s); };
    // The first accent difference decides (unlike the Canadian French sort).
    ascending({w("cote"), w("coté"), w("côte"), w("côté"), w("cotz")}, h, set);
    EXPECT_EQ(order(lxicmp, w("æther"), w("aether"), h), 0) << set;
    EXPECT_EQ(order(lxicmp, w("ÆTHER"), w("aether"), h), 0) << set;
  }
}

TEST_F(LinguisticCompare, ContractionsWeighAsOneLetter) {
  lxhnd h = sorted("WE8ISO8859P1", "SPANISH_TRADITIONAL");
  // ch follows c, ll follows l, ñ follows n.
  ascending({B("cz"), B("cha"), B("chz"), B("da")}, h, "ch");
  // By bytes llama would come before luz, since l is less than u. The mixed-case Ll must also
  // weigh as the one letter.
  ascending({B("luz"), B("llama"), B("Llorar"), B("ma")}, h, "ll");
  ascending({latin1("nz"), latin1("ña"), latin1("oa")}, h, "ñ");
}

TEST_F(LinguisticCompare, LowerCaseComparisonUnderASort) {
  lxhnd h = sorted("UTF8", "SPANISH_TRADITIONAL");
  EXPECT_EQ(order(lxicml, B("CHICO"), B("chico"), h), 0);
  EXPECT_EQ(order(lxicml, B("ÑU"), B("ñu"), h), 0);
}

TEST_F(LinguisticCompare, UpperCaseWithSpecialEntries) {
  lxhnd h = sorted("WE8ISO8859P1", "GERMAN");
  EXPECT_EQ(convert(lxicpu, latin1("straße"), h, 16), B("STRASSE"));
  EXPECT_EQ(consumed, 6u);
  // One character becoming two: the second only when room remains.
  EXPECT_EQ(convert(lxicpu, latin1("ß"), h, 2), B("SS"));
  // The ß counts as read although only its first S was written. In the next case the room is full
  // before ß is reached, so it stays unread.
  EXPECT_EQ(convert(lxicpu, latin1("ß"), h, 1), B("S"));
  EXPECT_EQ(consumed, 1u);
  EXPECT_EQ(convert(lxicpu, latin1("aß"), h, 1), B("A"));
  EXPECT_EQ(consumed, 1u);
  // An empty source writes its NUL.
  EXPECT_EQ(convert(lxicpu, bytes{0}, h, 4), bytes{0});
  EXPECT_EQ(consumed, 1u);

  // Two characters becoming one, and one becoming two, in UTF-8.
  lxhnd dutch = sorted("UTF8", "DUTCH");
  // The pair ij becomes one character of two bytes, so three bytes are read and three written.
  EXPECT_EQ(convert(lxicpu, B("ijs"), dutch, 8), B("ĲS"));
  EXPECT_EQ(consumed, 3u);
  EXPECT_EQ(convert(lxicpl, B("ĳs"), dutch, 8), B("ijs"));
  // An i without a following j is converted alone.
  EXPECT_EQ(convert(lxicpu, B("éi"), dutch, 8), B("ÉI"));
}

TEST_F(LinguisticCompare, CaseCopiesWithoutSort) {
  lxhnd h = plain("WE8ISO8859P1");
  EXPECT_EQ(convert(lxicpu, B("abc"), h, 8), B("ABC"));
  EXPECT_EQ(convert(lxicpl, latin1("ÀBÇ"), h, 8), latin1("àbç"));
  // The copy ends after a NUL.
  EXPECT_EQ(convert(lxicpu, B("ab\0cd", 5), h, 8), B("AB\0", 3));
  EXPECT_EQ(consumed, 3u);
  // With no room, nothing may be read either.
  EXPECT_EQ(convert(lxicpu, B("abc"), h, 0), bytes{});
  EXPECT_EQ(consumed, 0u);

  lxhnd utf8 = plain("UTF8");
  EXPECT_EQ(convert(lxicpu, B("été"), utf8, 16), B("ÉTÉ"));
  // A character that does not fit ends the copy.
  EXPECT_EQ(convert(lxicpu, B("aé"), utf8, 2), B("A"));
  // After A one byte of room is left and É needs two, so é is neither written in part nor counted
  // as read.
  EXPECT_EQ(consumed, 1u);

  lxhnd dbcs = plain("JA16DBCS");
  // The bytes between SO and SI are one double-byte character and stay as they are. The single
  // bytes around them change case, and the shift bytes are copied and counted.
  const bytes src = {0xC1, SO, 0x40, 0x40, SI, 0xC2};
  EXPECT_EQ(convert(lxicpl, src, dbcs, 8), (bytes{0x81, SO, 0x40, 0x40, SI, 0x82}));
  EXPECT_EQ(consumed, 6u);

  uint8_t out[8] = {0};
  // This variant takes plain buffers with lengths and a handle instead of cursors, but still
  // reports the bytes read in ctx.
  EXPECT_EQ(lxrcpu(out, sizeof out, reinterpret_cast<const uint8_t*>("abc"), 3, &h, &ctx), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "ABC");
  EXPECT_EQ(ctx.lxglobrd, 3u);
}

TEST_F(LinguisticCompare, InitialCapitals) {
  lxhnd h = plain("WE8ISO8859P1");
  struct {
    // A digit continues a word, so the s of 1st and the y of x2y stay small, while a space or
    // hyphen starts a new one. Capitals inside a word are lowered.
    const char* in;
    const char* out;
  } cases[] = {{"hello world", "Hello World"}, {"1st", "1st"}, {"hELLO-wORLD", "Hello-World"}, {"x2y z", "X2y Z"}};
  for (const auto& c : cases) {
    EXPECT_EQ(convert(lxicpc, B(c.in), h, 32), B(c.out)) << c.in;
    EXPECT_EQ(ctx.lxglobwr, strlen(c.out)) << c.in;
  }
  lxhnd utf8 = plain("UTF8");
  EXPECT_EQ(convert(lxicpc, B("élan vital"), utf8, 32), B("Élan Vital"));
}

}  // namespace
