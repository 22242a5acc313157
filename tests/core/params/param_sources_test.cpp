// Other sources and character sets: an argument vector through the lexer
// (no public entry reads one, so the test prepares the parse itself), and
// parameter text in a multi-byte character set.
#include <cstring>
#include <vector>

#include "core/params/param_fixture.h"
#include "core/params/param_internal.h"
#include "nls/handles/language_handles.h"

namespace {

class ParamSources : public ParamTest {
 protected:
  // Parses an argument vector as the string entry parses a string.
  int32_t argv(const lrmbeh *beh, const lrmpd *table, std::vector<const char *> args) {
    lrmpstate st;
    pz5cb cb;
    lrmpgpi(ctx_, &st, &cb, beh, table);
    st.source_lrmps = LRMS_ARGV;
    st.argv_lrmps = const_cast<char *const *>(args.data());
    st.argc_lrmps = static_cast<uint32_t>(args.size());
    const int32_t res = lrmprun(&st, &cb);
    auto hpfree = reinterpret_cast<lmmghpfreefn>(lslpdop(st.mm_lrmps, LMMPHPFREE));
    hpfree(static_cast<lmmctx *>(st.mm_lrmps->ctx_lslpd), st.heap_lrmps, 0);
    if (st.err_lrmps != 0) return st.err_lrmps;
    return res < 0 ? LRMERR_ENGINE : res > 0 ? LRMERR_SYNTAX : 0;
  }
};

TEST_F(ParamSources, ArgumentVectorsWithFlagsAndTrailingValues) {
  const lrmpd table[] = {named("v", LRMT_BOOL), named("o", LRMT_STRING),
                         named("in", LRMT_STRING, -2, LRMPD_MULTI), named("n", LRMT_INT), {}};
  lrmbeh beh{};
  ASSERT_EQ(argv(&beh, table, {"-v", "-o", "out.txt", "in1", "in2"}), 0) << last();
  uint8_t b = 0;
  EXPECT_EQ(lrmgbv(ctx_, nullptr, nullptr, 0, "v", 0, &b), 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(gsv("o"), "out.txt");
  EXPECT_EQ(origin("o"), LRMO_ARGV);
  EXPECT_EQ(gsv("in", 0), "in1");
  EXPECT_EQ(gsv("in", 1), "in2");
  beh.flag_lrmbeh = LRMB_REPLACE;  // v again from an argument vector
  EXPECT_EQ(argv(&beh, table, {"-v", "in1", "-o", "x"}), LRMERR_SYNTAX);
  EXPECT_NE(last().find("LRM-00116"), std::string::npos) << last();
  // "-5" is a value, and "-n=" takes one.
  ASSERT_EQ(argv(&beh, table, {"-n=-5"}), 0) << last();
  int32_t v = 0;
  EXPECT_EQ(giv("n", &v), 0);
  EXPECT_EQ(v, -5);
  EXPECT_EQ(argv(&beh, table, {"-nosuch"}), LRMERR_UNKNOWN);
  // Ignored unknown names end the parse without an error.
  beh.flag_lrmbeh = LRMB_IGNUNKNOWN;
  EXPECT_EQ(argv(&beh, table, {"-nosuch", "-o", "y"}), 0);
}

TEST_F(ParamSources, MultiByteText) {
  lrmpctx *p = ctx_->pcxp_lrmctx;
  lxhnd h{};
  ASSERT_NE(lxhlntoid(".UTF8", 5, &h, &p->glo_lrmpctx), nullptr);
  lrmsli(ctx_, &h);
  ASSERT_FALSE(lrmsingle(p));
  const lrmpd table[] = {named("name", LRMT_STRING), named("many", LRMT_STRING, -1, LRMPD_MULTI),
                         {}};
  lrmbeh beh{};
  ASSERT_EQ(lrmpst(ctx_, &beh, table,
                   "NAME=\xC3\xA9t\xC3\xA9 many=(\"\xE2\x82\xAC x\" \xE6\x97\xA5) q.many=y"),
            0)
      << last();
  EXPECT_EQ(gsv("name"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(gsv("many", 0), "\xE2\x82\xAC x");
  EXPECT_EQ(gsv("many", 1), "\xE6\x97\xA5");
  EXPECT_EQ(lrmpst(ctx_, &beh, table, "name=\xC3\xA9=x"), LRMERR_SYNTAX);
  EXPECT_NE(last().find("at \xC3\xA9 after ="), std::string::npos) << last();
}

// The two character readers over one string: single-byte mode gives bytes,
// multi-byte mode whole characters of the handle's set as their wide value
// (the bytes packed), so that a trail byte that equals "\\" or "=" (as in
// Shift-JIS) is never read as one. Looking does not move; the end is 0.
TEST_F(ParamSources, CharacterReadersInBothModes) {
  lrmpctx *p = ctx_->pcxp_lrmctx;
  lxhnd h{};
  ASSERT_NE(lxhlntoid(".JA16SJIS", 9, &h, &p->glo_lrmpctx), nullptr);
  lrmsli(ctx_, &h);
  ASSERT_FALSE(lrmsingle(p));
  const lrmpd table[] = {named("a", LRMT_STRING), {}};
  lrmbeh beh{};
  // "a=", the kanji 0x95 0x5C (its second byte a backslash) and "x".
  const char text[] = "a=\x95\x5Cx";
  struct run {
    uint32_t (*read)(lrmpstate *, int, lrmch *);
    std::vector<uint32_t> want;
  };
  const run runs[] = {
      {lrmpgcs, {'a', '=', 0x95, 0x5C, 'x'}},
      {lrmpgcm, {'a', '=', 0x955C, 'x'}},
  };
  for (const run &r : runs) {
    lrmpstate st;
    pz5cb cb;
    lrmpgpi(ctx_, &st, &cb, &beh, table);
    st.source_lrmps = LRMS_STRING;
    st.text_lrmps = text;
    st.count_lrmps = static_cast<uint16_t>(std::strlen(text));
    std::vector<uint32_t> got;
    lrmch ch{};
    for (int guard = 0; guard < 16; ++guard) {
      const uint32_t looked = r.read(&st, 0, &ch);
      const uint32_t taken = r.read(&st, 1, &ch);
      EXPECT_EQ(looked, taken) << "looking moved the position";
      if (ch.n == 0) break;
      got.push_back(taken);
    }
    EXPECT_EQ(got, r.want);
    EXPECT_EQ(st.end_lrmps, 2);
    EXPECT_EQ(r.read(&st, 1, &ch), 0u);
    auto hpfree = reinterpret_cast<lmmghpfreefn>(lslpdop(st.mm_lrmps, LMMPHPFREE));
    hpfree(static_cast<lmmctx *>(st.mm_lrmps->ctx_lslpd), st.heap_lrmps, 0);
  }
  // Through the parse, the kanji stays whole and the "x" after it is not
  // taken as escaped.
  ASSERT_EQ(lrmpst(ctx_, &beh, table, "a=\x95\x5Cx"), 0) << last();
  EXPECT_EQ(gsv("a"), "\x95\x5Cx");
}

}  // namespace
