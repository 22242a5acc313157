/*
 * Tests the encoder and decoder of quoted text, in which an apostrophe precedes each quote or
 * apostrophe and a bare double quote ends the text. The encoder writes that closing quote but no
 * opening one, and stays within the room it is given. kpgenp reports through done whether the text
 * is complete and keeps in a kpgstp where to resume, while kpgenc has no such state. The decoder
 * works in place and reports what lies behind the closing quote. The encode and decode helpers
 * wrap single calls, so that the same tables can run with different character set handles.
 */
#include <string.h>

#include <string>
#include <vector>

#include "kernel/context/quoted_literals.h"
#include "nls/language_data_fixture.h"

namespace {

using bytes = std::vector<uint8_t>;

class QuotedLiterals : public nlsdata::LanguageData {
 protected:
  void SetUp() override {
    LanguageData::SetUp();
    ascii = handle("AMERICAN_AMERICA.US7ASCII");
    utf8 = handle("AMERICAN_AMERICA.UTF8");
  }

  struct Encoded {
    std::string text;
    int done;
  };
  Encoded encode(const std::string& src, size_t room, const lxhnd* h) {
    // The eight extra bytes take up a small overrun without damaging the string, and the first of
    // them is checked after the call.
    std::string out(room + 8, '#');
    // Neither 0 nor 1, so a call that leaves done unwritten fails the comparison.
    int done = -1;
    kpgstp stp{};
    const size_t n = kpgenp(0, reinterpret_cast<uint8_t*>(out.data()),
                            reinterpret_cast<const uint8_t*>(src.data()), room, src.size(), 0, h,
                            &ctx, &stp, &done);
    EXPECT_EQ(out[room], '#') << "written past the room";
    return {out.substr(0, n), done};
  }

  struct Decoded {
    std::string plain;  // the decoded bytes
    size_t behind;      // bytes left behind the closing quote
    bool closed;        // a closing quote was found
    size_t at;          // where the returned address points
  };
  Decoded decode(const std::string& text, const lxhnd* h) {
    bytes buf(text.begin(), text.end());
    size_t len = buf.size(), decoded = 99;
    // On entry len is the length of the whole text, on return the count behind the closing quote.
    // The plain bytes are then taken from the start of buf, where decoding has left them.
    uint8_t* r = kpgdcd(buf.data(), &len, h, &decoded, &ctx);
    return {std::string(buf.begin(), buf.begin() + static_cast<long>(decoded)), len, r != nullptr,
            r != nullptr ? static_cast<size_t>(r - buf.data()) : 0};
  }

  lxhnd ascii{}, utf8{};
};

// The text abc"d grows to 6 bytes once its quote is escaped, and the closing quote makes 7. With
// room 6 all the text is written, yet done stays 0.
TEST_F(QuotedLiterals, Encoding) {
  const struct {
    const char* src;
    size_t room;
    const char* out;
    int done;
  } cases[] = {
      {"abc\"d", 6, "abc'\"d", 0},   // no room for the closing quote
      {"abc\"d", 7, "abc'\"d\"", 1},
      {"", 5, "\"", 1},
      {"it's", 10, "it''s\"", 1},
      {"abcdef", 3, "abc", 0},
  };
  // A null handle must behave like the single-byte one, and so must UTF-8 here, as the table holds
  // only ASCII.
  for (const lxhnd* h : std::vector<const lxhnd*>{&ascii, nullptr, &utf8}) {
    for (const auto& c : cases) {
      const Encoded e = encode(c.src, c.room, h);
      EXPECT_EQ(e.text, c.out) << c.src << " in " << c.room;
      EXPECT_EQ(e.done, c.done) << c.src << " in " << c.room;
    }
  }
}

TEST_F(QuotedLiterals, EncodingResumesWhereItStopped) {
  const std::string src = "a\"bc'd";
  kpgstp stp{};
  int done = -1;
  std::string all;
  uint8_t out[3];
  int cont = 0;
  // Three bytes at a time give a'" then bc, then ''d and last the closing quote. The second round
  // leaves a byte unused because an escaped pair is not split. The limit of 10 ends the loop
  // should the encoder make no progress.
  for (int round = 0; round < 10 && done != 1; round++) {
    const size_t n = kpgenp(0, out, reinterpret_cast<const uint8_t*>(src.data()), sizeof out, src.size(),
                            cont, &ascii, &ctx, &stp, &done);
    all.append(reinterpret_cast<char*>(out), n);
    // Later calls get the same src and length, but take their place from stp.
    cont = 1;
  }
  EXPECT_EQ(all, "a'\"bc''d\"");
  EXPECT_EQ(done, 1);
  EXPECT_EQ(stp.kpgstpsrc, nullptr);
}

TEST_F(QuotedLiterals, EscapedPairThatCannotFit) {
  // Without a place to resume from, one blank ends the text.
  uint8_t out[4] = {'#', '#', '#', '#'};
  const char* src = "ab'c";
  EXPECT_EQ(kpgenc(0, out, reinterpret_cast<const uint8_t*>(src), 3, 4, &ascii, &ctx), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "ab ");
  // With one, the pair waits for the next call.
  kpgstp stp{};
  int done = -1;
  EXPECT_EQ(kpgenp(0, out, reinterpret_cast<const uint8_t*>(src), 3, 4, 0, &ascii, &ctx, &stp, &done), 2u);
  EXPECT_EQ(done, 0);
  // Only "ab" was written, so the resume address is the apostrophe and two source bytes remain,
  // the apostrophe and c.
  EXPECT_EQ(stp.kpgstpsrc, reinterpret_cast<const uint8_t*>(src) + 2);
  EXPECT_EQ(stp.kpgstplen, 2u);
}

TEST_F(QuotedLiterals, UnencodedCopy) {
  uint8_t out[8];
  const char* src = "a\"b";
  // With 1 as first argument the bytes are copied as they are: nothing is escaped and no closing
  // quote is added.
  EXPECT_EQ(kpgenc(1, out, reinterpret_cast<const uint8_t*>(src), 8, 3, &ascii, &ctx), 3u);
  EXPECT_EQ(memcmp(out, src, 3), 0);
  // A multi-byte set never splits a character.
  const char* wide = "a\xC3\xA9";  // a, e acute
  // Two bytes of room would hold a and half of the next character, so only the a is copied.
  EXPECT_EQ(kpgenc(1, out, reinterpret_cast<const uint8_t*>(wide), 2, 3, &utf8, &ctx), 1u);
}

TEST_F(QuotedLiterals, MultiByteCharactersStayWhole) {
  const std::string src = "\xC3\xA9\"\xE2\x82\xAC";  // e acute, quote, euro sign
  EXPECT_EQ(encode(src, 20, &utf8).text, "\xC3\xA9'\"\xE2\x82\xAC\"");
  // The euro sign does not fit into 2 bytes: it waits whole.
  const Encoded part = encode(src, 6, &utf8);
  EXPECT_EQ(part.text, "\xC3\xA9'\"");
  EXPECT_EQ(part.done, 0);
  // A character cut short by the end of the text is left out: its missing
  // bytes would swallow the closing quote.
  EXPECT_EQ(encode("a\xE2\x82", 10, &utf8).text, "a\"");
  const Decoded d = decode("\xC3\xA9''\xE2\x82\xAC\"rest", &utf8);
  EXPECT_EQ(d.plain, "\xC3\xA9'\xE2\x82\xAC");
  EXPECT_TRUE(d.closed);
  EXPECT_EQ(d.behind, 4u);
}

// In x''y"z the pair yields one apostrophe and the quote at index 4 closes the text. So at is 5,
// counted in the encoded text and not in the shorter plain one, and z is the one byte behind. An
// apostrophe with nothing after it is dropped.
TEST_F(QuotedLiterals, Decoding) {
  const struct {
    const char* text;
    const char* plain;
    size_t behind;
    bool closed;
    size_t at;
  } cases[] = {
      {"x''y\"z", "x'y", 1, true, 5},
      {"plain\"", "plain", 0, true, 6},
      {"no quote at all", "no quote at all", 0, false, 0},
      {"a'\"b\"c", "a\"b", 1, true, 5},
      {"ends escaped'", "ends escaped", 0, false, 0},
      {"", "", 0, false, 0},
  };
  for (const lxhnd* h : std::vector<const lxhnd*>{&ascii, nullptr, &utf8}) {
    for (const auto& c : cases) {
      const Decoded d = decode(c.text, h);
      EXPECT_EQ(d.plain, c.plain) << c.text;
      EXPECT_EQ(d.behind, c.behind) << c.text;
      EXPECT_EQ(d.closed, c.closed) << c.text;
      EXPECT_EQ(d.at, c.at) << c.text;
    }
  }
}

TEST_F(QuotedLiterals, EncodeThenDecodeGivesTheText) {
  const std::string texts[] = {"", "'", "\"", "''\"\"", "mixed 'quotes' and \"more\"", "\xC3\xA9'\xE2\x82\xAC"};
  for (const std::string& t : texts) {
    // Twice the size plus one is the worst case: four quote characters become eight bytes and the
    // closing quote makes nine.
    const Encoded e = encode(t, 2 * t.size() + 1, &utf8);
    ASSERT_EQ(e.done, 1) << t;
    // The added tail shows that decoding stops at the closing quote and counts the four bytes
    // after it.
    const Decoded d = decode(e.text + "tail", &utf8);
    EXPECT_EQ(d.plain, t);
    EXPECT_EQ(d.behind, 4u);
  }
}

}  // namespace
