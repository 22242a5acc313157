// Recording session errors into result records and the network error stack.
#include <gtest/gtest.h>

#include "network/session/session_fixture.h"

namespace {

class Errors : public SessionTest {};

TEST_F(Errors, ErrorZeroIsRecordedAsUnknown) {
  Session s;
  wire(&s);
  nserror(&s.res, 0, 0, nullptr, &s.cxd.nscxdgbd);
  EXPECT_EQ(s.res.nsresns, NSE_UNKNOWN);
  EXPECT_EQ(s.res.nsresns2, 0);
  // The stack holds the primary error under the session facility.
  ASSERT_EQ(gd->nlsgdnpe->nlepenerrs, 1);
  EXPECT_EQ(gd->nlsgdnpe->nlepestk[0].nlertcode, NSE_UNKNOWN);
  EXPECT_EQ(gd->nlsgdnpe->nlepestk[0].nlertemfi, NSERR_FACILITY);
  EXPECT_EQ(gd->nlsgdnpe->nlepestk[0].nlertflag, NSERR_KIND_PRIMARY);
}

TEST_F(Errors, AdapterFailureKeepsTheAdapterNumbers) {
  Session s;
  wire(&s);
  s.cxd.nscxdcid = 3;
  // An adapter's close failing with end of input.
  s.ntx.ntres_nsntx = ntres{NTOP_RES_READ, {NTE_EOF, 104, 7}, 0};
  EXPECT_EQ(nserrbc(&s.ctx, NSOP_CLOSE, NSE_TRANSPORT, 0), -1);
  EXPECT_EQ(s.res.nsresop, NSOP_CLOSE);
  EXPECT_EQ(s.res.nsresid, 3);
  EXPECT_EQ(s.res.nsresns, NSE_EOF);
  EXPECT_EQ(s.res.nsresns2, NSE_TRANSPORT);
  EXPECT_EQ(s.res.nsresnt[0], NTE_EOF);
  EXPECT_EQ(s.res.nsresnt[1], 104);
  EXPECT_EQ(s.res.nsresnt[2], 7);
  EXPECT_EQ(s.ntx.ntres_nsntx.ntresnt[0], 0);  // the adapter's record was taken over

  // The stack: secondary below primary, the adapter's code and its extra
  // number (the OS error when there is no extra) as the source error.
  nlepe *pe = gd->nlsgdnpe;
  ASSERT_EQ(pe->nlepenerrs, 2);
  EXPECT_EQ(pe->nlepestk[0].nlertcode, NSE_TRANSPORT);
  EXPECT_EQ(pe->nlepestk[0].nlertflag, NSERR_KIND_SECONDARY);
  EXPECT_EQ(pe->nlepestk[1].nlertcode, NSE_EOF);
  EXPECT_EQ(pe->nlepesrc.slercoer, NTE_EOF);
  EXPECT_EQ(pe->nlepesrc.slercerrno, 7);
  EXPECT_EQ(pe->nlepesemfi, NSERR_SOURCE_TRANSPORT);

  s.ntx.ntres_nsntx = ntres{NTOP_RES_READ, {NTE_OTHER, 104, 0}, 0};
  nserrbd(&s.cxd, NSOP_SEND, NSE_TRANSPORT, 0);
  EXPECT_EQ(s.res.nsresns, NSE_TRANSPORT);  // 530 has no session number of its own
  EXPECT_EQ(pe->nlepesrc.slercerrno, 104);
}

TEST_F(Errors, AdapterRecordFormMapsTheRange) {
  struct Case {
    int32_t adapter, ns, ns2;
  } cases[] = {
      {NTE_NOMEM, 12531, NSE_TRANSPORT}, {NTE_INPROGRESS, 12554, NSE_TRANSPORT},
      {529, 12559, NSE_TRANSPORT},       {NTE_OTHER, NSE_TRANSPORT, 0},
      {500, NSE_TRANSPORT, 0},
  };
  for (const Case &c : cases) {
    nsres res{};
    ntres ad{NTOP_RES_WRITE, {c.adapter, 0, 0}, 0};
    nsgbd gbd{};
    gbd.nsgbdgbh = gbu;
    gbd.nsgbdnpd = gd;
    EXPECT_EQ(nserrbnt(&res, &ad, &gbd), -1);
    EXPECT_EQ(res.nsresns, c.ns) << c.adapter;
    EXPECT_EQ(res.nsresns2, c.ns2) << c.adapter;
    EXPECT_EQ(res.nsresnt[0], c.adapter);
  }
}

TEST_F(Errors, RecordWithoutAdapterClearsTheTriple) {
  nsres res{};
  res.nsresnt[0] = 99;
  nsgbd gbd{};
  gbd.nsgbdgbh = gbu;
  gbd.nsgbdnpd = gd;
  EXPECT_EQ(nserrbr(&res, NSOP_CONTROL, NSE_INVALID, NSE_KIND, &gbd), -1);
  EXPECT_EQ(res.nsresop, NSOP_CONTROL);
  EXPECT_EQ(res.nsresnt[0], 0);
  EXPECT_EQ(res.nsresns2, NSE_KIND);
}

// The stack holds five entries: each recording starts it afresh, and a
// sixth push onto it marks the overflow.
TEST_F(Errors, SixthPushMarksTheOverflow) {
  nsres res{};
  nsgbd gbd{};
  gbd.nsgbdgbh = gbu;
  gbd.nsgbdnpd = gd;
  nlepe *pe = gd->nlsgdnpe;
  pe->nlepesie = NLEPE_SIE_OVERFLOW;
  nserrbr(&res, NSOP_CONTROL, NSE_INVALID, NSE_KIND, &gbd);
  EXPECT_EQ(pe->nlepesie, 0);
  EXPECT_EQ(pe->nlepenerrs, 2);
  for (int i = 0; i < 3; ++i) nlepepe(pe, 8, 100 + i, 2);
  EXPECT_EQ(pe->nlepenerrs, 5);
  EXPECT_EQ(pe->nlepesie, 0);
  nlepepe(pe, 8, 200, 2);
  EXPECT_EQ(pe->nlepenerrs, 5);
  EXPECT_EQ(pe->nlepesie, NLEPE_SIE_OVERFLOW);
}

// While the global is busy the stack is left as it is; the result record
// is still filled.
TEST_F(Errors, BusyGlobalSkipsTheStack) {
  nsres res{};
  nsgbd gbd{};
  gbd.nsgbdgbh = gbu;
  gbd.nsgbdnpd = gd;
  gd->nlsgdnpe->nlepenerrs = 0;
  gbu->nsgbubit[gbu->nsgbunos] = 1;
  nserrbr(&res, NSOP_CONTROL, NSE_INVALID, 0, &gbd);
  gbu->nsgbubit[gbu->nsgbunos] = 0;
  EXPECT_EQ(res.nsresns, NSE_INVALID);
  EXPECT_EQ(gd->nlsgdnpe->nlepenerrs, 0);
}

}  // namespace
