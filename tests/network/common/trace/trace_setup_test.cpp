// Creating and altering trace contexts from the values of the trace keys:
// levels and their names, the event mask, the function list, and stream
// changes, including alterations that fail and must leave the context as
// it was.
#include <stdint.h>

#include "core/os/os_alloc.h"
#include "network/common/trace/trace_support.h"

namespace {

using tracetest::top;
using tracetest::TraceFile;
using tracetest::TraceTest;

class TraceSetup : public TraceTest {};

int bits_set(const nldtcx *cx) {
  int n = 0;
  for (uint32_t b = 1; b <= NLDT_MASK_MAXBIT; b++)
    n += (cx->nldtcxmask[b / 8] >> (b % 8)) & 1;
  return n;
}

TEST(TraceLevels, TextToLevel) {
  struct {
    const char *text;
    uint8_t level;
    bool bad;
  } cases[] = {
      {"support", 16, false}, {"ANALYSIS", 9, false}, {"Off", 0, false}, {"adm", 0, true},
      {"7", 7, false},        {"99", 16, false},      {"05", 5, false},  {"7x", 7, false},
      {"verbose", 0, true},   {"", 0, true},          {"123", 0, true},  {"x1", 0, true},
  };
  for (const auto &c : cases) {
    nlepe pe = {};
    EXPECT_EQ(c.level, nldtstr2lv(&pe, c.text, strlen(c.text))) << c.text;
    EXPECT_EQ(c.bad ? NLDT_ERR_BADLEVEL : 0, top(pe)) << c.text;
  }
  nlepe pe = {};
  EXPECT_EQ(0, nldtstr2lv(&pe, nullptr, 0));
  EXPECT_EQ(NLDT_ERR_BADLEVEL, top(pe));
}

TEST(TraceLevels, LevelToName) {
  struct {
    uint32_t level;
    const char *name;
  } cases[] = {{0, "off"}, {1, "off"}, {2, "err"}, {5, "user"}, {6, "admin"}, {11, "analysis"},
               {12, "port"}, {15, "dev"}, {16, "support"}, {200, "support"}};
  for (const auto &c : cases) {
    nlepe rec;
    memset(&rec, 0xA5, sizeof rec);
    const char *name = nullptr;
    uint32_t len = 0;
    nldtlv2str(&rec, c.level, &name, &len);
    EXPECT_EQ(std::string(c.name), std::string(name, len)) << c.level;
    nlepe zero = {};
    EXPECT_EQ(0, memcmp(&rec, &zero, sizeof rec));  // the whole record, at this host's size
  }
}

TEST_F(TraceSetup, CreationErrors) {
  TraceFile f(dir_.path().string(), "a.trc");
  nlepe pe = {};
  nldtcx *cx = reinterpret_cast<nldtcx *>(&pe);
  EXPECT_EQ(NLDT_ERR_NOCONTEXT, nldtincfg(&pe, nullptr, f.h, nullptr));
  EXPECT_EQ(NLDT_ERR_NOSTREAM, nldtincfg(&pe, &cx, nullptr, nullptr));
  EXPECT_EQ(nullptr, cx);
  slallocfailnth(1);
  EXPECT_EQ(NLDT_ERR_NOMEM, nldtincfg(&pe, &cx, f.h, nullptr));
  slallocfailnth(0);
  EXPECT_EQ(nullptr, cx);
  EXPECT_EQ(NLDT_ERR_NOCONTEXT, nldtaltcfg(&pe, nullptr, f.h, nullptr));
  EXPECT_EQ(NLDT_ERR_NOCONTEXT, nldtlvlalter(&pe, nullptr, 4));
  EXPECT_EQ(NLDT_ERR_NOCONTEXT, nldtdestroy(&pe, &cx));
  EXPECT_EQ(NLDT_ERR_NOCONTEXT, nldtdestroy(&pe, nullptr));
  nldsh *s = nullptr;
  EXPECT_EQ(NLDT_ERR_NOCONTEXT, nldtshget(&pe, nullptr, &s));
  // No keys: a context on the stream at level 0, every event bit set, off.
  pe = {};
  ASSERT_EQ(0, nldtincfg(&pe, &cx, f.h, nullptr));
  EXPECT_EQ(0, cx->nldtcxlevel);
  EXPECT_EQ(0, cx->nldtcxflag);
  EXPECT_EQ(NLDT_MASK_MAXBIT, bits_set(cx));
  EXPECT_EQ(&nlstdgbl, cx->nmpglobal_nldtcx);
  EXPECT_NE(nullptr, nlemfsearch(mc_, NLDT_FACILITY));  // the trace texts' facility
  EXPECT_FALSE(nldttraced(cx));
  EXPECT_EQ(NLDT_ERR_NOSTREAM, nldtshget(&pe, cx, nullptr));
  EXPECT_EQ(0, nldtshget(&pe, cx, &s));
  EXPECT_EQ(f.h, s);
  EXPECT_EQ("", f.text());  // level 0 never opened the file
  EXPECT_EQ(0, nldtdestroy(&pe, &cx));
}

TEST_F(TraceSetup, MaskValues) {
  TraceFile f(dir_.path().string(), "m.trc");
  nldtcx *cx = nullptr;
  nlepe pe = {};
  ASSERT_EQ(0, nldtincfg(&pe, &cx, f.h, nullptr));
  // Values outside 1..511 are passed over, and leave the mask empty.
  const int32_t out_of_range[] = {0, 600};
  nldtcfg cfg = {};
  cfg.nldtcfghasmask = 1;
  cfg.nldtcfgmask = out_of_range;
  cfg.nldtcfgnmask = 2;
  ASSERT_EQ(0, nldtaltcfg(&pe, cx, nullptr, &cfg));
  EXPECT_EQ(0, bits_set(cx));
  EXPECT_EQ(0, cx->nldtcxflag & NLDT_FLAG_ON);
  // A value in range sets its bit and turns the trace on.
  const int32_t some[] = {1, 9, 511, -3};
  cfg.nldtcfgmask = some;
  cfg.nldtcfgnmask = 4;
  ASSERT_EQ(0, nldtaltcfg(&pe, cx, nullptr, &cfg));
  EXPECT_EQ(3, bits_set(cx));
  EXPECT_EQ(0x02, cx->nldtcxmask[0]);
  EXPECT_EQ(0x02, cx->nldtcxmask[1]);
  EXPECT_EQ(0x80, cx->nldtcxmask[63]);
  EXPECT_TRUE(nldttraced(cx));
  // The key with no values: all bits, and the trace on only while it was.
  cfg.nldtcfgnmask = 0;
  ASSERT_EQ(0, nldtaltcfg(&pe, cx, nullptr, &cfg));
  EXPECT_EQ(NLDT_MASK_MAXBIT, bits_set(cx));
  EXPECT_NE(0, cx->nldtcxflag & NLDT_FLAG_ON);
  cx->nldtcxflag = 0;
  ASSERT_EQ(0, nldtaltcfg(&pe, cx, nullptr, &cfg));
  EXPECT_EQ(0, cx->nldtcxflag & NLDT_FLAG_ON);
  // ... or while event collection says so.
  uint32_t block[4] = {0, 1, 0, 0};
  cx->nldtcxevents = block;
  ASSERT_EQ(0, nldtaltcfg(&pe, cx, nullptr, nullptr));
  EXPECT_NE(0, cx->nldtcxflag & NLDT_FLAG_ON);
  EXPECT_TRUE(nldttraced(cx));
  cx->nldtcxevents = nullptr;
  EXPECT_EQ(0, pe.nlepenerrs);
  nldtdestroy(&pe, &cx);
}

TEST_F(TraceSetup, LevelKeyOpensAndClosesTheStream) {
  TraceFile f(dir_.path().string(), "l.trc");
  nldtcx *cx = nullptr;
  nlepe pe = {};
  nldtcfg cfg = {};
  cfg.nldtcfghaslevel = 1;
  cfg.nldtcfglevel = {"ADMIN", 5};
  ASSERT_EQ(0, nldtincfg(&pe, &cx, f.h, &cfg));
  EXPECT_EQ(6, cx->nldtcxlevel);
  EXPECT_NE(0, f.h->nldshflag & NLDS_OPEN);
  EXPECT_TRUE(nldttraced(cx));
  cfg.nldtcfglevel = {nullptr, 0};  // the key without a value: level 0
  ASSERT_EQ(0, nldtaltcfg(&pe, cx, nullptr, &cfg));
  EXPECT_EQ(0, cx->nldtcxlevel);
  EXPECT_EQ(0, f.h->nldshflag & NLDS_OPEN);
  EXPECT_FALSE(nldttraced(cx));
  // Above 16 counts as 16; a bad text is level 0 with 503 pushed.
  ASSERT_EQ(0, nldtlvlalter(&pe, cx, 40));
  EXPECT_EQ(16, cx->nldtcxlevel);
  cfg.nldtcfglevel = {"loud", 4};
  ASSERT_EQ(0, nldtaltcfg(&pe, cx, nullptr, &cfg));
  EXPECT_EQ(0, cx->nldtcxlevel);
  EXPECT_EQ(NLDT_ERR_BADLEVEL, top(pe));
  nldtdestroy(&pe, &cx);
}

TEST_F(TraceSetup, NewStreamTakesTheLevelAndClosesTheOld) {
  TraceFile a(dir_.path().string(), "a.trc");
  TraceFile b(dir_.path().string(), "b.trc");
  nldtcx *cx = make(a, "user");
  ASSERT_NE(nullptr, cx);
  nlepe pe = {};
  nldtotrc(&pe, cx, nullptr, NLDT_FN_TRACE, 1, 4, 0, NLDT_MSG_ENTRY, nullptr);
  ASSERT_EQ(0, nldtaltcfg(&pe, cx, b.h, nullptr));
  EXPECT_EQ(b.h, cx->nldtcxsh);
  EXPECT_EQ(4, cx->nldtcxlevel);
  EXPECT_EQ(0, a.h->nldshflag & NLDS_OPEN);
  EXPECT_NE(0, b.h->nldshflag & NLDS_OPEN);
  nldtotrc(&pe, cx, nullptr, NLDT_FN_TRACE, 2, 4, 0, NLDT_MSG_EXIT, nullptr);
  EXPECT_EQ("nldtotrc: entry\n", a.text());
  EXPECT_EQ("nldtotrc: exit\n", b.text());
  // The same stream again changes nothing.
  ASSERT_EQ(0, nldtaltcfg(&pe, cx, b.h, nullptr));
  EXPECT_NE(0, b.h->nldshflag & NLDS_OPEN);
  EXPECT_EQ(0, pe.nlepenerrs);
  nldtdestroy(&pe, &cx);
}

TEST_F(TraceSetup, FailedAlterationKeepsTheContext) {
  TraceFile a(dir_.path().string(), "a.trc");
  TraceFile bad(dir_.path().string() + "/none", "b.trc");
  nldtcx *cx = nullptr;
  nlepe pe = {};
  const nldttext funcs[] = {{"nsopen", 6}, {"nau*", 4}};
  nldtcfg cfg = {};
  cfg.nldtcfghasfuncs = 1;
  cfg.nldtcfgfuncs = funcs;
  cfg.nldtcfgnfuncs = 2;
  cfg.nldtcfghaslevel = 1;
  cfg.nldtcfglevel = {"user", 4};
  ASSERT_EQ(0, nldtincfg(&pe, &cx, a.h, &cfg));
  EXPECT_EQ(NLDT_FLAG_ON | NLDT_FLAG_FUNCS, cx->nldtcxflag);
  EXPECT_EQ(1, nldtqsearch(cx, "nauconnect", 10));
  // New functions, a stream that cannot open: the old list, stream and
  // level stay in force.
  const nldttext other[] = {{"nttcon", 6}};
  cfg.nldtcfgfuncs = other;
  cfg.nldtcfgnfuncs = 1;
  EXPECT_EQ(NLDT_ERR_OPEN, nldtaltcfg(&pe, cx, bad.h, &cfg));
  EXPECT_EQ(a.h, cx->nldtcxsh);
  EXPECT_EQ(4, cx->nldtcxlevel);
  EXPECT_EQ(1, nldtqsearch(cx, "nsopen", 6));
  EXPECT_EQ(0, nldtqsearch(cx, "nttcon", 6));
  // Memory running out while copying the list: 502 and nothing changed.
  pe = {};
  slallocfailnth(2);
  EXPECT_EQ(NLDT_ERR_NOMEM, nldtaltcfg(&pe, cx, nullptr, &cfg));
  slallocfailnth(0);
  EXPECT_EQ(1, nldtqsearch(cx, "nsopen", 6));
  // A functions key with no values empties the list and its flag.
  cfg.nldtcfgnfuncs = 0;
  cfg.nldtcfghaslevel = 0;
  ASSERT_EQ(0, nldtaltcfg(&pe, cx, nullptr, &cfg));
  EXPECT_EQ(nullptr, cx->nldtcxq);
  EXPECT_EQ(0, cx->nldtcxflag & NLDT_FLAG_FUNCS);
  nldtdestroy(&pe, &cx);
}

}  // namespace
