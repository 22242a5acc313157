// The selective trace of older callers: function list, level and event
// bits; and a configured mask that trace calls leave alone.
#include <stdint.h>

#include "network/common/trace/trace_support.h"

namespace {

using tracetest::TraceFile;
using tracetest::TraceTest;

class TraceSelect : public TraceTest {};

TEST_F(TraceSelect, FunctionsLevelAndBits) {
  TraceFile f(dir_.path().string(), "s.trc");
  nldtcx *cx = make(f, "user");
  ASSERT_NE(nullptr, cx);
  memset(cx->nldtcxmask, 0, sizeof cx->nldtcxmask);
  cx->nldtcxmask[0] = 0x24;  // bits 2 and 5
  ASSERT_EQ(1, nldtqins(&cx->nldtcxq, "nsopen", 6));
  ASSERT_EQ(1, nldtqins(&cx->nldtcxq, "nau*", 4));
  cx->nldtcxflag |= NLDT_FLAG_FUNCS;
  struct {
    const char *fn;
    uint32_t level, b1, b2, b3;
    int any, all;  // answers without and with "all bits must match"
  } cases[] = {
      {"nsopen", 16, 0, 0, 0, 1, 1},    // on the list: any level
      {"nauconnect", 16, 9, 0, 0, 1, 1},  // a prefix match counts as every bit set
      {"nsopenx", 4, 0, 0, 0, 0, 0},    // no bits and no match
      {"nsopenx", 4, 2, 0, 0, 1, 1},
      {"nsopenx", 4, 2, 3, 0, 1, 0},
      {"nsopenx", 4, 3, 0, 5, 1, 0},
      {"nsopenx", 4, 3, 4, 6, 0, 0},
      {"nsopenx", 6, 2, 0, 0, 0, 0},    // above the level, not listed
      {"na", 4, 5, 0, 0, 1, 1},         // shorter than the prefix: no match, bits decide
      {nullptr, 4, 2, 0, 0, 1, 1},
  };
  for (const auto &c : cases) {
    cx->nldtcxflag &= static_cast<uint8_t>(~NLDT_FLAG_ALLBITS);
    EXPECT_EQ(c.any, nldtfire(cx, c.fn, c.level, c.b1, c.b2, c.b3)) << (c.fn ? c.fn : "-") << c.b1;
    cx->nldtcxflag |= NLDT_FLAG_ALLBITS;
    EXPECT_EQ(c.all, nldtfire(cx, c.fn, c.level, c.b1, c.b2, c.b3)) << (c.fn ? c.fn : "-") << c.b1;
  }
  // A lone "*" matches everything.
  ASSERT_EQ(1, nldtqins(&cx->nldtcxq, "*", 1));
  EXPECT_EQ(1, nldtqsearch(cx, "anything", 8));
  EXPECT_EQ(1, nldtfire(cx, "x", 16, 0, 0, 0));
  EXPECT_EQ(0, nldtfire(nullptr, "x", 0, 1, 0, 0));
  nlepe pe = {};
  EXPECT_EQ(NLDT_ERR_NOCONTEXT, nldtr3(&pe, nullptr, "x", 0, 1, 0, 0, 0, nullptr, 0));
  const uint8_t bytes[2] = {0xAB, 'c'};
  EXPECT_EQ(0, nldtr3(&pe, cx, "nsopen", 16, 0, 0, 0, 0, bytes, 2));
  cx->nldtcxflag &= static_cast<uint8_t>(~NLDT_FLAG_FUNCS);
  EXPECT_EQ(0, nldtr3(&pe, cx, "nsopen", 16, 0, 0, 0, 0, bytes, 2));  // not traced
  EXPECT_EQ("nsopen:AB 63 00 00 00 00 00 00  |.c......|\n", f.text());
  nldtdestroy(&pe, &cx);
}

TEST_F(TraceSelect, TraceCallsLeaveTheConfiguredMask) {
  TraceFile f(dir_.path().string(), "m.trc");
  const int32_t mask[] = {5};
  nldtcfg cfg = {};
  cfg.nldtcfghasmask = 1;
  cfg.nldtcfgmask = mask;
  cfg.nldtcfgnmask = 1;
  cfg.nldtcfghaslevel = 1;
  cfg.nldtcfglevel = {"support", 7};
  nldtcx *cx = nullptr;
  nlepe pe = {};
  ASSERT_EQ(0, nldtincfg(&pe, &cx, f.h, &cfg));
  EXPECT_EQ(1, nldtfire(cx, "f", 4, 5, 0, 0));
  nldtotrc(&pe, cx, nullptr, NLDT_FN_TRACE, 1, 4, 7, 9, 0, NLDT_MSG_ENTRY, nullptr);
  EXPECT_EQ(1, nldtfire(cx, "f", 4, 5, 0, 0));
  EXPECT_EQ(0, nldtfire(cx, "f", 4, 7, 0, 0));
  EXPECT_EQ(0x20, cx->nldtcxmask[0]);
  nldtdestroy(&pe, &cx);
}

}  // namespace
