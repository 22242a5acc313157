// The registry of connection slots and the small services of the global.
#include <gtest/gtest.h>

#include <string>

#include "network/session/pool/connection_pool.h"
#include "network/session/open/session_open.h"
#include "network/session/session_fixture.h"

namespace {

class Registry : public SessionTest {
 protected:
  int32_t check_in(Session *s) { return nsgblchk(&s->cxd.nscxdgbd, &s->ctx, 1); }
  int32_t check_out(Session *s) { return nsgblchk(&s->cxd.nscxdgbd, &s->ctx, 0); }
};

TEST_F(Registry, CheckInFillsSlotsInOrderAndRefusesTwiceAndWhenFull) {
  Session s[5];
  for (int i = 0; i < 4; ++i) {
    wire(&s[i]);
    ASSERT_EQ(check_in(&s[i]), 0);
    EXPECT_EQ(s[i].cxd.nscxdcid, i);
    EXPECT_EQ(s[i].cxd.nscxdptr[NSCXD_BUSY], &gbu->nsgbubit[i]);
    EXPECT_EQ(gbu->nsgbunst[i], &s[i].ctx);
  }
  EXPECT_EQ(gbu->nsgbunof, 0);
  EXPECT_EQ(check_in(&s[2]), NSE_ALREADY_REGISTERED);
  wire(&s[4]);
  EXPECT_EQ(check_in(&s[4]), NSE_NOSLOT);
  // A null context only asks whether a slot is free.
  EXPECT_EQ(nsgblchk(&s[4].cxd.nscxdgbd, nullptr, 1), NSE_NOSLOT);

  ASSERT_EQ(check_out(&s[1]), 0);
  EXPECT_EQ(nsgblchk(&s[4].cxd.nscxdgbd, nullptr, 1), 0);
  ASSERT_EQ(check_in(&s[4]), 0);
  EXPECT_EQ(s[4].cxd.nscxdcid, 1);  // the freed slot, found by search

  for (int i : {0, 2, 3, 4}) ASSERT_EQ(check_out(&s[i]), 0);
  EXPECT_EQ(gbu->nsgbunof, 4);
  EXPECT_EQ(gbu->nsgbunxf, 0);
  ASSERT_EQ(check_in(&s[3]), 0);
  EXPECT_EQ(s[3].cxd.nscxdcid, 0);  // all free: slot 0 again
  ASSERT_EQ(check_out(&s[3]), 0);
}

TEST_F(Registry, SecondContextOfTheSameHandleIsRefused) {
  Session s;
  wire(&s);
  ASSERT_EQ(check_in(&s), 0);
  nsctx other{};
  other.nsctxcxd = &s.cxd;
  EXPECT_EQ(nsgblchk(&s.cxd.nscxdgbd, &other, 1), NSE_ALREADY_REGISTERED);
  ASSERT_EQ(check_out(&s), 0);
}

TEST_F(Registry, BusyRecomputingAndBadGlobalAreRefused) {
  Session s;
  wire(&s);
  gbu->nsgbubit[gbu->nsgbunos] = 1;  // the global busy byte is held
  EXPECT_EQ(check_in(&s), NSE_BUSY);
  gbu->nsgbubit[gbu->nsgbunos] = 0;
  gbu->nsgbuinc = 3;
  EXPECT_EQ(check_in(&s), NSE_INCONSISTENT);
  gbu->nsgbuinc = 0;
  // The busy byte is released on every path.
  EXPECT_EQ(gbu->nsgbubit[gbu->nsgbunos], 0);
  gbu->nsgbumgc = 0;
  EXPECT_EQ(check_in(&s), NSE_BADGLOBAL);
  gbu->nsgbumgc = NS_MAGIC;
  nsgbd none{};
  EXPECT_EQ(nsgblchk(&none, &s.ctx, 1), NSE_BADGLOBAL);
}

// A check-out whose handle names another slot empties only the slot that
// holds the context.
TEST_F(Registry, StaleSlotIndexNeverEmptiesAnotherSlot) {
  Session a, b;
  wire(&a);
  wire(&b);
  ASSERT_EQ(check_in(&a), 0);
  ASSERT_EQ(check_in(&b), 0);
  a.cxd.nscxdcid = b.cxd.nscxdcid;
  ASSERT_EQ(check_out(&a), 0);
  EXPECT_EQ(gbu->nsgbunst[1], &b.ctx);
  EXPECT_EQ(gbu->nsgbunst[0], nullptr);
  EXPECT_EQ(gbu->nsgbunof, 3);
  ASSERT_EQ(check_out(&b), 0);
}

// Tear-down aborts what is still registered: the slot is given back and
// the handle no longer names it.
TEST_F(Registry, TearDownReleasesRegisteredConnections) {
  // A connection the open made: the close frees its context.
  Session s;
  wire(&s);
  s.cxd.nscxdptr[NSCXD_CTX] = nullptr;
  ntaddr addr;
  ASSERT_EQ(0, bind("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=0))", &addr));
  ASSERT_EQ(0, nsopen(&s.cxd, NSOPEN_LISTEN, &addr, nullptr, &s.res));
  EXPECT_GE(s.cxd.nscxdcid, 0);
  nsgbltrm(gbu);
  gbu = nullptr;
  EXPECT_EQ(s.cxd.nscxdcid, -1);
  EXPECT_EQ(s.cxd.nscxdptr[NSCXD_BUSY], nullptr);
  EXPECT_EQ(s.cxd.nscxdptr[NSCXD_CTX], nullptr);
  EXPECT_EQ(gd->nlsgdns, nullptr);
}

TEST_F(Registry, EventBookkeepingTracksRegisteredSlots) {
  Session s[3];
  for (Session &x : s) {
    wire(&x);
    ASSERT_EQ(check_in(&x), 0);
  }
  s[0].ctx.nsctxevn = 1;
  s[2].ctx.nsctxevn = 2;
  s[0].ctx.nsctxevt[0] = s[2].ctx.nsctxevt[0] = 0x02;
  nsgbladd(gbu, &s[0].ctx);
  nsgbladd(gbu, &s[2].ctx);
  nsgbladd(gbu, &s[1].ctx);  // no event kind: ignored
  EXPECT_EQ(gbu->nsgbuntn, 2);
  EXPECT_EQ(gbu->nsgbuntt, 2);
  EXPECT_EQ(gbu->nsgbutlo, 0);
  EXPECT_EQ(gbu->nsgbuthi, 2);
  EXPECT_EQ(nsgbltst(gbu, &s[0].ctx), 0);
  EXPECT_EQ(nsgbltst(gbu, &s[1].ctx), -1);
  gbu->nsgbuntw = 1;
  EXPECT_EQ(nsgbltst(gbu, &s[0].ctx), -1);
  gbu->nsgbuntw = 0;

  // A failed registration is counted apart, unless it failed as already registered.
  s[1].ctx.nsctxevt[2] = 128;
  nsgbladd(gbu, &s[1].ctx);
  EXPECT_EQ(gbu->nsgbunpr, 1);
  EXPECT_EQ(s[1].ctx.nsctxevt[0], 128);
  EXPECT_EQ(nsgbltst(gbu, &s[1].ctx), 0);
  nsgblsub(gbu, &s[1].ctx);
  EXPECT_EQ(gbu->nsgbunpr, 0);
  s[1].ctx.nsctxevt[0] = 0;

  nsgblsub(gbu, &s[2].ctx);  // the highest slot goes: rescanned
  EXPECT_EQ(gbu->nsgbuthi, 0);
  EXPECT_EQ(gbu->nsgbuinc, 3);
  EXPECT_EQ(gbu->nsgbuntn, 1);
  gbu->nsgbuinc = 0;
  for (Session &x : s) ASSERT_EQ(check_out(&x), 0);
}

TEST_F(Registry, SharedTransportLookupMatchesDestinationAndSdu) {
  Session owner, other;
  wire(&owner);
  wire(&other);
  ntaddr addr;
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1521))", &addr), 0);
  owner.ntx.ntinfo_nsntx.ntinfdad = addr;
  owner.ntx.nsntxsdu = 8192;
  owner.ntx.nsntxgbl = NSOPT_PKTCHK;
  ASSERT_NE(nlhthput(gbu->mplx_ht_nsgbu, &owner.ntx, sizeof owner.ntx, &owner.ntx), nullptr);

  nsinf inf{};
  inf.nsinfsdu = 4096;
  ASSERT_EQ(nsgbllup(&other.cxd.nscxdgbd, &other.ctx, &addr, &inf), 0);
  EXPECT_EQ(other.ctx.nsctxntx, &owner.ntx);
  EXPECT_EQ(owner.ntx.snsbit_nsntx, 1);  // held for the caller
  other.ctx.nsctxntx = nullptr;
  // Held: not shared a second time.
  EXPECT_EQ(nsgbllup(&other.cxd.nscxdgbd, &other.ctx, &addr, &inf), -1);
  nsbusyrel(&owner.ntx.snsbit_nsntx);

  struct Case {
    uint32_t sdu;
    uint16_t lcl, gbl;
    uint32_t naflags;
    const char *address;
    int want;
  } cases[] = {
      {0, 0, 0, 0, "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1521))", 0},      // 2048
      {100000, 0, 0, 0, "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1521))", -1}, // 32767
      {8192, 0x12, 0, 0, "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1521))", 0},
      {8192, 0x01, 0, 0, "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1521))", -1},
      {8192, 0, 0, 0x10, "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1521))", -1},
      {8192, 0, 0, 0, "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1522))", -1},
  };
  for (const Case &c : cases) {
    nsinf want{};
    want.nsinfsdu = c.sdu;
    want.nsinflcl[1] = c.lcl;
    want.nsinfgbl[1] = c.gbl;
    want.nainf_nsinf.naflags_nsnainf = c.naflags;
    ntaddr a;
    ASSERT_EQ(bind(c.address, &a), 0);
    other.ctx.nsctxntx = nullptr;
    EXPECT_EQ(nsgbllup(&other.cxd.nscxdgbd, &other.ctx, &a, &want), c.want)
        << c.sdu << " " << c.lcl << " " << c.naflags << " " << c.address;
    nsbusyrel(&owner.ntx.snsbit_nsntx);
  }
  nlhthdel(gbu->mplx_ht_nsgbu, &owner.ntx, sizeof owner.ntx);
}

// The key samples the adapter's part of the destination address only: what
// follows the address in the transport state does not change it.
TEST_F(Registry, SharedTransportKeyDependsOnTheDestinationOnly) {
  static nsntx a, b;
  memset(&a, 0, sizeof a);
  memset(&b, 0, sizeof b);
  ntaddr addr;
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1521))", &addr), 0);
  a.ntinfo_nsntx.ntinfdad = addr;
  b.ntinfo_nsntx.ntinfdad = addr;
  memset(&b.addr_nsntx, 0x5A, sizeof b.addr_nsntx);
  b.ltimeout_nsntx = 9;
  EXPECT_EQ(nsmplxkey(&a, sizeof a), nsmplxkey(&b, sizeof b));
  b.ntinfo_nsntx.ntinfdad.ntaddu.ntaddusp[65] = 1;  // the second sample
  EXPECT_NE(nsmplxkey(&a, sizeof a), nsmplxkey(&b, sizeof b));
  // Records of another size are not transports.
  EXPECT_EQ(nsmplxeql(&a, sizeof a, &b, 8), 0);
}

TEST_F(Registry, VersionTextNeedsRoomForItsTerminator) {
  uint32_t version = 0;
  char text[16];
  memset(text, 'x', sizeof text);
  size_t len = 6;
  nsvsn(&version, text, &len);
  EXPECT_EQ(version, 31003u);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(text[0], 'x');
  len = 7;
  nsvsn(&version, text, &len);
  EXPECT_EQ(len, 6u);
  EXPECT_STREQ(text, "3.10.3");
}

TEST_F(Registry, AdapterTextsAndHostCheck) {
  char text[160];
  size_t len = 0;
  uint32_t magic = gbu->nsgbumgc;
  gbu->nsgbumgc = 0;
  EXPECT_EQ(nsfind(gbu, 3, 3, text, sizeof text, &len), NSE_BADGLOBAL);
  gbu->nsgbumgc = magic;
  // The third adapter of the built-in table is TCP/IP. Not yet initialised,
  // its 528 comes back as 12558; once it is, kind 3 asks for its banner.
  EXPECT_EQ(nsfind(gbu, 3, 3, text, sizeof text, &len), 12558);
  ntaddr addr;
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1521))", &addr), 0);
  memset(text, 0, sizeof text);
  ASSERT_EQ(nsfind(gbu, 3, 3, text, sizeof text, &len), 0);
  EXPECT_EQ(std::string(text, len),
            "TCP/IP NT Protocol Adapter for Linux: Version 8.0.5.0.0 - Production");
  // No such adapter: the transport's 510 becomes 12540.
  EXPECT_EQ(nsfind(gbu, 99, 2, text, sizeof text, &len), NSE_NOSLOT);  // 510 + 12030

  char host[64];
  EXPECT_EQ(nsmhwk(gd, "nosuchadapter", "localhost", host, sizeof host), -1);
}

TEST_F(Registry, MemoryIsZeroFilledAndSizeZeroGivesNothing) {
  nsgbd gbd{};
  gbd.nsgbdnpd = gd;
  EXPECT_EQ(nsmal(&gbd, 0), nullptr);
  auto *p = static_cast<uint8_t *>(nsmal(&gbd, 64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
  nsmfr(&gbd, p, 64);
  nsmfr(&gbd, nullptr, 64);
}

}  // namespace
