// Compiling date formats: the item string, fill mode and case modifiers,
// suffixes, literals, the checks of input formats and the default format of
// the language that a date context compiles when it starts.
#include <gtest/gtest.h>

#include <string>

#include "datatypes/date_format_support.h"

namespace {

using datetest::bytes;
using datetest::DateFormats;
using datetest::env;
using datetest::jump_back;
using datetest::raised;

bytes literal(const char* text, uint8_t modifier) {
  bytes b = {static_cast<uint8_t>(LDXF_LITERAL + strlen(text)), modifier};
  for (const char* p = text; *p; ++p) b.push_back(static_cast<uint8_t>(*p));
  return b;
}
bytes join(std::initializer_list<bytes> parts) {
  bytes all;
  for (const bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(DateFormats, CompiledItems) {
  const bytes hyphen = literal("-", LDXFL_PUNCT);
  const bytes ddmonyyyy = join({{LDXF_DD, 0x18}, hyphen, {LDXF_MON, 0x18}, hyphen,
                                {LDXF_YYYY, 0x18}, {LDXF_END, 0x10}});
  EXPECT_EQ(compile("DD-MON-YYYY", false), ddmonyyyy);
  EXPECT_EQ(ddmonyyyy.size(), 14u);
  EXPECT_EQ(compile("DD-MON-YYYY", true), ddmonyyyy);

  struct {
    const char* format;
    bytes compiled;
  } cases[] = {
      {"FMDD", {LDXF_DD, 0x08, LDXF_END, 0x00}},
      {"FMDDFMMM", {LDXF_DD, 0x08, LDXF_MM, 0x18, LDXF_END, 0x10}},
      {"dd", {LDXF_DD, 0x10, LDXF_END, 0x10}},
      {"Month", {LDXF_MONTH, 0x14, LDXF_END, 0x10}},
      {"MONTH", {LDXF_MONTH, 0x18, LDXF_END, 0x10}},
      {"month", {LDXF_MONTH, 0x10, LDXF_END, 0x10}},
      {"DDTH", {LDXF_DD, 0x19, LDXF_END, 0x10}},
      {"DDSPTH", {LDXF_DD, 0x1B, LDXF_END, 0x10}},
      {"DDTHSP", {LDXF_DD, 0x1B, LDXF_END, 0x10}},
      {"DDSP", {LDXF_DD, 0x1A, LDXF_END, 0x10}},
      {"ddth", {LDXF_DD, 0x11, LDXF_END, 0x10}},
      {"HH24", {LDXF_HH24, 0x18, LDXF_END, 0x10}},
      {"HH12", {LDXF_HH, 0x18, LDXF_END, 0x10}},
      {"HH", {LDXF_HH, 0x18, LDXF_END, 0x10}},
      {"A.m.", {LDXF_AMD, 0x14, LDXF_END, 0x10}},
      {"P.M.", {LDXF_AMD, 0x18, LDXF_END, 0x10}},
      {"bc", {LDXF_AD, 0x10, LDXF_END, 0x10}},
      {"Sy,yyy", {LDXF_SYCYYY, 0x14, LDXF_END, 0x10}},
      {"DDD", {LDXF_DDD, 0x18, LDXF_END, 0x10}},
      {"D", {LDXF_D, 0x10, LDXF_END, 0x10}},  // one character left: no case bits
      {"", {LDXF_END, 0x10}},
      {"|DD", {LDXF_DD, 0x18, LDXF_END, 0x10}},
      {"DDFM", {LDXF_DD, 0x18, LDXF_END, 0x00}},
      {"\"\"DD", {LDXF_DD, 0x18, LDXF_END, 0x10}},
  };
  for (const auto& c : cases) EXPECT_EQ(compile(c.format, false), c.compiled) << c.format;
}

TEST_F(DateFormats, Literals) {
  // Quoted texts and the punctuation between them make one literal.
  EXPECT_EQ(compile("\"The\" \"day\"", false),
            join({literal("The day", LDXFL_QUOTED), {LDXF_END, 0x10}}));
  // Leading blanks are a literal of their own.
  EXPECT_EQ(compile("DD \" of \"MM", false),
            join({{LDXF_DD, 0x18}, literal("  ", LDXFL_BLANKS), literal("of ", LDXFL_QUOTED),
                  {LDXF_MM, 0x18}, {LDXF_END, 0x10}}));
  EXPECT_EQ(compile("DD   MM", false),
            join({{LDXF_DD, 0x18}, literal("   ", LDXFL_BLANKS), {LDXF_MM, 0x18},
                  {LDXF_END, 0x10}}));
  // An unterminated quote runs to the end; letters inside are text.
  EXPECT_EQ(compile("DD\"at DD", false),
            join({{LDXF_DD, 0x18}, literal("at DD", LDXFL_QUOTED), {LDXF_END, 0x10}}));

  std::string longest = "\"" + std::string(210, 'x') + "\"";
  EXPECT_EQ(compile(longest.c_str(), false).size(), 214u);
  std::string too_long = "\"" + std::string(211, 'x') + "\"";
  EXPECT_EQ(compile_error(too_long.c_str(), false), LDXE_LITERAL);
}

TEST_F(DateFormats, CompileErrors) {
  struct {
    const char* format;
    bool input;
    int32_t error;
  } cases[] = {
      {"MONTHS", false, LDXE_UNKNOWN},  // MONTH, then an S no element starts with
      {"DD|TH", false, LDXE_UNKNOWN},   // the bar ends DD; no element starts with T
      {"DD9", false, LDXE_UNKNOWN},
      {"GG", false, LDXE_UNKNOWN},
      {"YYYY YYYY", true, LDXE_TWICE},
      {"YYYY YY", true, LDXE_TWICE + 2},  // 1812
      {"DDD J", true, 1811},
      {"HH HH24", true, 1813},
      {"AM A.M.", true, 1814},
      {"AD B.C.", true, 1815},
      {"MM MON", true, 1816},
      {"DY D", true, 1817},
      {"HH24 AM", true, 1818},
      {"SYYYY BC", true, 1819},
      {"WW", true, LDXE_OUTPUT_ONLY},
      {"YEAR", true, LDXE_OUTPUT_ONLY},
      {"CC", true, LDXE_OUTPUT_ONLY},
      {"HH12 HH", true, LDXE_TWICE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compile_error(c.format, c.input), c.error) << c.format << (c.input ? " (input)" : "");
  }
  // Output formats take all of them; so do YYYY with RRRR and repeated FX.
  for (const char* ok : {"YYYY YYYY", "WW YEAR CC", "HH24 AM"}) {
    EXPECT_EQ(compile_error(ok, false), 0) << ok;
  }
  EXPECT_EQ(compile_error("YYYY RRRR", true), 0);
  EXPECT_EQ(compile_error("FX DD FX MM", true), 0);
}

TEST_F(DateFormats, OutputRoom) {
  int32_t err = 0;
  EXPECT_EQ(compile("DD-MON-YYYY", false, &err, 14).size(), 14u);
  compile("DD-MON-YYYY", false, &err, 13);
  EXPECT_EQ(err, LDXE_ROOM);
  compile("DD-MON-YYYY", false, &err, 4);  // no room for the hyphen's 3 bytes
  EXPECT_EQ(err, LDXE_ROOM);
  compile("DD", false, &err, 3);  // no room for the end item
  EXPECT_EQ(err, LDXE_ROOM);
}

// ldxsnf compiles one item at a time and moves all four positions.
TEST_F(DateFormats, OneItemAtATime) {
  const char* text = "Dd/|yy";
  const uint8_t* f = datetest::U(text);
  size_t n = strlen(text);
  uint8_t out[16];
  uint8_t* o = out;
  size_t room = sizeof out;
  e.ctx.ldxxjus = LDXFM_FILL;
  EXPECT_EQ(ldxsnf(&e.ctx, &f, &n, &o, &room), LDXF_DD);
  EXPECT_EQ(out[1], 0x14);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(ldxsnf(&e.ctx, &f, &n, &o, &room), LDXF_LITERAL);
  EXPECT_EQ(out[2], LDXF_LITERAL + 2);  // "/|": the bar is text inside a literal
  EXPECT_EQ(ldxsnf(&e.ctx, &f, &n, &o, &room), LDXF_YY);
  EXPECT_EQ(ldxsnf(&e.ctx, &f, &n, &o, &room), LDXF_END);
  EXPECT_EQ(room, sizeof out - 10);
  EXPECT_EQ(o, out + 10);
}

TEST_F(DateFormats, LongestName) {
  const uint8_t* t = datetest::U("hh24x");
  const ldxfdn* e1 = ldxmfn(&e.ctx, t, 5, &ldxfda[ldxfdi['H' - 'A']], 3);
  ASSERT_NE(e1, nullptr);
  EXPECT_STREQ(e1->ldxfdnam, "HH24");
  EXPECT_EQ(ldxmfn(&e.ctx, t, 3, &ldxfda[ldxfdi['H' - 'A']], 3)->ldxfdlen, 2);
  EXPECT_EQ(ldxmfn(&e.ctx, datetest::U("TX"), 2, ldxfdx, LDXF_SUFFIXES), nullptr);
  // The letters without elements.
  for (char c : std::string("GKLNOTUVXZ")) EXPECT_EQ(ldxfdi[c - 'A'], LDXF_NO_ENTRY) << c;
  // The EBCDIC twin holds the same names in EBCDIC.
  EXPECT_EQ(static_cast<uint8_t>(ldxfde[17].ldxfdnam[2]), 0xF1);  // HH12's "1"
  EXPECT_EQ(static_cast<uint8_t>(ldxfde[0].ldxfdnam[1]), 0x4B);   // A.D.'s "."
}

// A shift-state EBCDIC set: formats are read in EBCDIC, double-byte text
// is allowed only inside quotes.
TEST_F(DateFormats, EbcdicAndMultiByteFormats) {
  use("AMERICAN_AMERICA.JA16DBCS");
  const uint8_t ebcdic_dd_mon[] = {0xC4, 0xC4, 0x60, 0xD4, 0xD6, 0xD5};  // DD-MON
  uint8_t out[32];
  int32_t n = 0;
  ASSERT_EQ(raised(e, [&] { n = ldxsto(&e.ctx, ebcdic_dd_mon, 6, out, sizeof out); }), 0);
  EXPECT_EQ(bytes(out, out + n), (bytes{LDXF_DD, 0x18, LDXF_LITERAL + 1, LDXFL_PUNCT, 0x60,
                                        LDXF_MON, 0x18, LDXF_END, 0x10}));
  // A double-byte run holding the quote's byte 0x7F inside quotes.
  const uint8_t quoted[] = {0xC4, 0xC4, 0x7F, 0x0E, 0x7F, 0x41, 0x0F, 0x7F};
  ASSERT_EQ(raised(e, [&] { n = ldxsto(&e.ctx, quoted, sizeof quoted, out, sizeof out); }), 0);
  EXPECT_EQ(bytes(out, out + n), (bytes{LDXF_DD, 0x18, LDXF_LITERAL + 4, LDXFL_QUOTED, 0x0E,
                                        0x7F, 0x41, 0x0F, LDXF_END, 0x10}));
  const uint8_t bare[] = {0xC4, 0xC4, 0x0E, 0x45, 0x41, 0x0F};
  EXPECT_EQ(raised(e, [&] { ldxsto(&e.ctx, bare, sizeof bare, out, sizeof out); }),
            LDXE_UNKNOWN);

  use("AMERICAN_AMERICA.UTF8");
  EXPECT_EQ(compile_error("DD\xC3\xA9MM", false), LDXE_UNKNOWN);
  EXPECT_EQ(compile("DD\"\xC3\xA9\"MM", false),
            join({{LDXF_DD, 0x18}, literal("\xC3\xA9", LDXFL_QUOTED), {LDXF_MM, 0x18},
                  {LDXF_END, 0x10}}));
}

// The context compiles the language's default format when it starts, and
// again from the handle when asked to.
TEST_F(DateFormats, DefaultFormatOfTheLanguage) {
  const bytes ddmonyy = {LDXF_DD, 0x18, LDXF_LITERAL + 1, LDXFL_PUNCT, '-', LDXF_MON, 0x18,
                         LDXF_LITERAL + 1, LDXFL_PUNCT, '-', LDXF_YY, 0x18, LDXF_END, 0x10};
  env b{};
  int32_t n = 0;
  ASSERT_EQ(raised(b, [&] { n = ldxbegin(&b.ctx, &h, jump_back, &b); }), 0);
  EXPECT_EQ(n, 14);
  EXPECT_EQ(bytes(b.ctx.ldxxlxdf, b.ctx.ldxxlxdf + 14), ddmonyy);
  ldxlxt(&b.ctx, 1);
  EXPECT_EQ(bytes(e.ctx.ldxxlxdf, e.ctx.ldxxlxdf + 14), ddmonyy);

  use("GERMAN_GERMANY.WE8ISO8859P1");  // DD.MM.RR
  EXPECT_EQ(e.ctx.ldxxlxdf[0], LDXF_DD);
  EXPECT_EQ(e.ctx.ldxxlxdf[5], LDXF_MM);
  EXPECT_EQ(e.ctx.ldxxlxdf[10], LDXF_RR);

  // A changed format is read again.
  memcpy(h.lxhnddat, "YYYY", 5);
  h.lxhnddal = 4;
  ASSERT_EQ(raised(e, [&] { ldxrdf(&e.ctx, nullptr); }), 0);
  EXPECT_EQ(bytes(e.ctx.ldxxlxdf, e.ctx.ldxxlxdf + 4), (bytes{LDXF_YYYY, 0x18, LDXF_END, 0x10}));
  // An empty one, or one the input checks refuse, is raised.
  h.lxhnddat[0] = 0;
  h.lxhnddal = 0;
  EXPECT_EQ(raised(e, [&] { ldxrdf(&e.ctx, nullptr); }), LDXE_NLS);
  env c{};
  EXPECT_EQ(raised(c, [&] { ldxini(&c.ctx, &h, jump_back, &c); }), LDXE_NLS);
  memcpy(h.lxhnddat, "DD WW", 6);
  h.lxhnddal = 5;
  EXPECT_EQ(raised(c, [&] { ldxini(&c.ctx, &h, jump_back, &c); }), LDXE_OUTPUT_ONLY);
  // Without a handle nothing is read.
  EXPECT_EQ(raised(c, [&] { n = ldxini(&c.ctx, nullptr, jump_back, &c); }), 0);
  EXPECT_EQ(n, 0);
}

}  // namespace
