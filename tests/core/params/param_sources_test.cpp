// Other sources and character sets: an argument vector through the lexer
// (no public entry reads one, so the test prepares the parse itself), and
// parameter text in a multi-byte character set.
#include <cstring>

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

}  // namespace
