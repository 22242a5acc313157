// Trace contexts made and altered from the trace keys of a parameter table,
// and the "use_evcoll" switch of the process table, which must leave the
// calls on the text stream while trace collection cannot start.
#include <stdint.h>
#include <string.h>

#include "network/common/params/params_support.h"
#include "network/common/trace/trace_support.h"
#include "support/scoped_env.h"

namespace {

using tracetest::Collection;
using tracetest::TraceFile;
using tracetest::TraceTest;

const char kLevel[] = "trace_level_client";
const char kMask[] = "trace_mask_client";
const char kFuncs[] = "trace_func_client";

class TraceKeys : public TraceTest {
 protected:
  // A context made from the three client keys of tab.
  int32_t make_from(nlpatab *tab, TraceFile &f, nldtcx **cx) {
    return nldtin2(&pe_, cx, tab, f.h, kLevel, strlen(kLevel), kMask, strlen(kMask), kFuncs,
                   strlen(kFuncs));
  }
  int32_t alter_from(nlpatab *tab, nldtcx *cx, nldsh *stream) {
    return nldtalter(&pe_, cx, tab, stream, kLevel, strlen(kLevel), kMask, strlen(kMask), kFuncs,
                     strlen(kFuncs));
  }
  static std::vector<uint32_t> bits(const nldtcx *cx) {
    std::vector<uint32_t> out;
    for (uint32_t b = 0; b < NLDT_MASK_BYTES * 8; b++)
      if (cx->nldtcxmask[b / 8] & (1u << (b % 8))) out.push_back(b);
    return out;
  }
  static bool listed(nldtcx *cx, const char *name) {
    return nldtqsearch(cx, name, strlen(name)) == 1;
  }
  nlepe pe_ = {};
};

TEST_F(TraceKeys, KeysGiveTheConfiguredContext) {
  patest::Table tab("", {"trace_level_client = admin", "trace_mask_client = (3, 9, 0, 600)",
                         "trace_func_client = (nsopen, nt*)"});
  ASSERT_EQ(0, tab.rc);
  TraceFile f(dir_.path().string(), "cli.trc");
  nldtcx *cx = nullptr;
  ASSERT_EQ(0, make_from(tab.t, f, &cx));
  ASSERT_NE(nullptr, cx);
  EXPECT_EQ(NLDT_LEVEL_ADMIN, cx->nldtcxlevel);
  EXPECT_EQ(NLDT_FLAG_ON | NLDT_FLAG_FUNCS, cx->nldtcxflag);
  EXPECT_EQ((std::vector<uint32_t>{3, 9}), bits(cx));  // 0 and 600 passed over
  EXPECT_TRUE(listed(cx, "nsopen"));
  EXPECT_TRUE(listed(cx, "ntread"));
  EXPECT_FALSE(listed(cx, "nsclose"));
  EXPECT_EQ(&nlstdgbl, cx->nmpglobal_nldtcx);
  EXPECT_EQ(0, pe_.nlepenerrs);
  // The trace is open on the stream at that level.
  EXPECT_EQ(0, nldtotrc(&pe_, cx, nullptr, NLDT_FN_TRACE, 1, NLDT_LEVEL_ADMIN, 0, NLDT_MSG_ENTRY,
                        nullptr));
  EXPECT_EQ("nldtotrc: entry\n", f.text());
  nldtdestroy(&pe_, &cx);
}

TEST_F(TraceKeys, LevelAsNumberOrName) {
  struct {
    const char *text;
    uint8_t level;
  } cases[] = {{"trace_level_client = 12", 12},     {"trace_level_client = SUPPORT", 16},
               {"trace_level_client = 99", 16},     {"trace_level_client = (user, dev)", 4},
               {"trace_level_client = verbose", 0}};
  for (const auto &c : cases) {
    patest::Table tab("", {c.text});
    ASSERT_EQ(0, tab.rc) << c.text;
    TraceFile f(dir_.path().string(), "cli.trc");
    nldtcx *cx = nullptr;
    pe_ = {};
    ASSERT_EQ(0, make_from(tab.t, f, &cx)) << c.text;
    EXPECT_EQ(c.level, cx->nldtcxlevel) << c.text;
    EXPECT_EQ(c.level != 0, (cx->nldtcxflag & NLDT_FLAG_ON) != 0) << c.text;
    nldtdestroy(&pe_, &cx);
  }
  // A text that is no level is reported and counts as off.
  EXPECT_EQ(NLDT_ERR_BADLEVEL, tracetest::top(pe_));
}

TEST_F(TraceKeys, AbsentKeysGiveLevelZero) {
  patest::Table tab("", {"other = 1", "trace_mask_client = 5"});
  ASSERT_EQ(0, tab.rc);
  TraceFile f(dir_.path().string(), "cli.trc");
  // Named keys missing from the table, and a mask that is no list: level 0,
  // every event bit, no function list, the trace off.
  nldtcx *cx = nullptr;
  ASSERT_EQ(0, make_from(tab.t, f, &cx));
  EXPECT_EQ(0, cx->nldtcxlevel);
  EXPECT_EQ(0, cx->nldtcxflag);
  EXPECT_EQ(NLDT_MASK_BYTES * 8u, bits(cx).size());
  EXPECT_EQ(nullptr, cx->nldtcxq);
  EXPECT_EQ(0, pe_.nlepenerrs);
  nldtdestroy(&pe_, &cx);
  // No keys at all (as the security toolkit asks) is the same context, and
  // it needs no table.
  ASSERT_EQ(0, nldtin2(&pe_, &cx, nullptr, f.h, nullptr, 0, nullptr, 0, nullptr, 0));
  EXPECT_EQ(0, cx->nldtcxlevel);
  EXPECT_EQ(0, cx->nldtcxflag);
  EXPECT_EQ(NLDT_MASK_BYTES * 8u, bits(cx).size());
  nldtdestroy(&pe_, &cx);
  // The creation's own errors.
  EXPECT_EQ(NLDT_ERR_NOCONTEXT,
            nldtin2(&pe_, nullptr, tab.t, f.h, kLevel, strlen(kLevel), nullptr, 0, nullptr, 0));
  EXPECT_EQ(NLDT_ERR_NOSTREAM,
            nldtin2(&pe_, &cx, tab.t, nullptr, kLevel, strlen(kLevel), nullptr, 0, nullptr, 0));
  EXPECT_EQ(nullptr, cx);
  EXPECT_EQ(NLDT_ERR_NOCONTEXT, nldtalter(&pe_, nullptr, tab.t, f.h, nullptr, 0, nullptr, 0,
                                          nullptr, 0));
}

TEST_F(TraceKeys, AlterChangesTheContext) {
  patest::Table first("", {"trace_level_client = user", "trace_mask_client = (3)",
                           "trace_func_client = (nsopen)"});
  patest::Table second("", {"trace_level_client = support", "trace_mask_client = (20, 21)",
                            "trace_func_client = (na*)"});
  patest::Table empty("", {"other = 1"});
  ASSERT_EQ(0, first.rc);
  ASSERT_EQ(0, second.rc);
  ASSERT_EQ(0, empty.rc);
  TraceFile a(dir_.path().string(), "a.trc"), b(dir_.path().string(), "b.trc");
  nldtcx *cx = nullptr;
  ASSERT_EQ(0, make_from(first.t, a, &cx));
  ASSERT_EQ(0, alter_from(second.t, cx, nullptr));
  EXPECT_EQ(NLDT_LEVEL_SUPPORT, cx->nldtcxlevel);
  EXPECT_EQ((std::vector<uint32_t>{20, 21}), bits(cx));
  EXPECT_TRUE(listed(cx, "naconnect"));
  EXPECT_FALSE(listed(cx, "nsopen"));
  EXPECT_EQ(a.h, cx->nldtcxsh);
  // A new stream keeps the level and takes the calls.
  ASSERT_EQ(0, alter_from(second.t, cx, b.h));
  EXPECT_EQ(b.h, cx->nldtcxsh);
  EXPECT_EQ(0, nldtotrc(&pe_, cx, nullptr, NLDT_FN_TRACE, 1, NLDT_LEVEL_SUPPORT, 0,
                        NLDT_MSG_EXIT, nullptr));
  EXPECT_EQ("", a.text());
  EXPECT_EQ("nldtotrc: exit\n", b.text());
  // The keys gone from the table: level 0, all bits, no function list.
  ASSERT_EQ(0, alter_from(empty.t, cx, nullptr));
  EXPECT_EQ(0, cx->nldtcxlevel);
  EXPECT_EQ(0, cx->nldtcxflag & (NLDT_FLAG_ON | NLDT_FLAG_FUNCS));
  EXPECT_EQ(NLDT_MASK_BYTES * 8u, bits(cx).size());
  EXPECT_EQ(nullptr, cx->nldtcxq);
  nldtdestroy(&pe_, &cx);
}

// "use_evcoll" comes from the process table. Where trace collection
// cannot start (its facility registry missing) the start fails and the calls stay text lines; with a collection that
// starts the same key sends them to it.
TEST_F(TraceKeys, UseEvcollFallsBackToTheTextStream) {
  patest::Table proc("", {"use_evcoll = on"});
  patest::Table keys("", {"trace_level_client = support"});
  ASSERT_EQ(0, proc.rc);
  ASSERT_EQ(0, keys.rc);
  // The process table is given back however the test ends.
  struct Restore {
    nlpatab *saved = nlstdgbl.nlsgdnpc;
    ~Restore() { nlstdgbl.nlsgdnpc = saved; }
  } restore;
  nlstdgbl.nlsgdnpc = proc.t;
  testsupport::scoped_env nofac("EPC_FAC", (dir_.path() / "missing.dat").string());
  TraceFile f(dir_.path().string(), "cli.trc");
  nldtcx *cx = nullptr;
  ASSERT_EQ(0, make_from(keys.t, f, &cx));
  EXPECT_EQ(NLDT_ERR_COLLOTHER, nldtotinit(cx, "QRM", 16, "cli.trc", "wirlex.fdf"));
  EXPECT_EQ(0, cx->use_evcoll_nldtcx);
  EXPECT_EQ(0, cx->nldtcxflag & NLDT_FLAG_EVCOLL);
  EXPECT_EQ(0, nldtotrc(&pe_, cx, nullptr, NLDT_FN_TRACE, 1, 4, 0, NLDT_MSG_ENTRY, nullptr));
  EXPECT_EQ("nldtotrc: entry\n", f.text());
  nldtdestroy(&pe_, &cx);

  // The same key with a collection that starts: events, no text.
  TraceFile g(dir_.path().string(), "srv.trc");
  Collection::reset();
  ASSERT_EQ(0, make_from(keys.t, g, &cx));
  cx->nldtcxepc = &Collection::row;
  EXPECT_EQ(0, nldtotinit(cx, "QRM", 16, "srv.trc", "wirlex.fdf"));
  EXPECT_EQ(1, cx->use_evcoll_nldtcx);
  EXPECT_EQ(0, nldtotrc(&pe_, cx, nullptr, NLDT_FN_TRACE, 1, 4, 0, NLDT_MSG_ENTRY, nullptr));
  EXPECT_EQ(1u, Collection::events.size());
  EXPECT_EQ("", g.text());
  nldtdestroy(&pe_, &cx);

  // Off, or not a boolean: the switch stays off.
  for (const char *text : {"use_evcoll = off", "use_evcoll = maybe"}) {
    patest::Table other("", {text});
    nlstdgbl.nlsgdnpc = other.t;
    Collection::reset();
    ASSERT_EQ(0, make_from(keys.t, g, &cx));
    cx->nldtcxepc = &Collection::row;
    EXPECT_EQ(0, nldtotinit(cx, "QRM", 16, "srv.trc", "wirlex.fdf")) << text;
    EXPECT_EQ(0, cx->use_evcoll_nldtcx) << text;
    nldtdestroy(&pe_, &cx);
  }
}

}  // namespace
