// Connection-manager failover without a network: marking a manager failed
// in the failover list, freeing the communities tried through failed
// managers, and acting on a manager's gateway information.
#include <gtest/gtest.h>

#include <string>

#include "network/routing/common/routing_nv.h"
#include "network/routing/navigator/navigator.h"
#include "network/routing/routing_fixture.h"
#include "network/routing/select/address_select.h"

namespace {

using routingtest::RoutingTest;
using routingtest::text;
using routingtest::tree;

// Three preferred managers A, B, C leading to community Y, rotation seed 7
// (start index 1: B, C, A), and the client's own community L.
const char kManagers[] =
    "PREFERRED_CMANAGERS = (CMANAGER_LIST="
    "(CMANAGER=(CMANAGER_NAME=A)(ADDRESS=(PROTOCOL=tcp)(HOST=a)(PORT=1)(COMMUNITY=Y)))"
    "(CMANAGER=(CMANAGER_NAME=B)(ADDRESS=(PROTOCOL=tcp)(HOST=b)(PORT=2)(COMMUNITY=Y)))"
    "(CMANAGER=(CMANAGER_NAME=C)(ADDRESS=(PROTOCOL=tcp)(HOST=c)(PORT=3)(COMMUNITY=Y))))\n"
    "CLIENT_PROCESS_ID = 7\n"
    "LOCAL_COMMUNITIES = (COMMUNITY=L)\n";

const char kDestination[] = "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=d)(PORT=4)(COMMUNITY=Y)))";

class Failover : public RoutingTest {
 protected:
  void SetUp() override {
    RoutingTest::SetUp();
    navigation(kManagers);
    ASSERT_EQ(0, nrigbni(&gd, "qrmnav.zel", 10, 0));
    desc = tree(kDestination);
    skel = tree("(DESCRIPTION=)");
    rec()->nricdrsp = -1;
  }
  void TearDown() override {
    nlnvdeb(desc);
    nlnvdeb(skel);
    RoutingTest::TearDown();
  }
  // The manager the next selection offers, by its host; "-" for none. The
  // address is left alone in the skeleton.
  std::string next() {
    nlnvdeb(skel);
    skel = tree("(DESCRIPTION=)");
    nlnvb *address = nullptr;
    nlnvse se{};
    std::string host = "-";
    if (nric2a(&gd, nullptr, desc, skel, &res) != -1 &&
        nlnvfbp(skel, "DESCRIPTION/ADDRESS/HOST", 24, &address, &se) == 0) {
      const char *t = nullptr;
      uint32_t n = 0;
      if (nlnvgta(address, &t, &n) == 0) host.assign(t, n);
    }
    return host;
  }
  // Gateway information with the given elements inside GWAY.
  int32_t refuse(const std::string &gway) {
    nlnvb *gw = tree("(DESCRIPTION=(GWAY=" + gway + "))");
    const int32_t r = nricpgi(&gd, rec(), skel, desc, gw, &res);
    nlnvdeb(gw);
    return r;
  }
  nlnvb *desc = nullptr;
  nlnvb *skel = nullptr;
  nsres res{};
};

const char kFadrl[] = "(FADRL=(FC=)(FG=))";

// Marking manager M failed for community C records it in FG, removes the
// skeleton's address and frees C in FC; marking it again for C gives
// 12218, while another community is still recorded.
TEST_F(Failover, MarkingAManagerTwiceForOneCommunity) {
  nri_free(&rec()->nricdfal);
  rec()->nricdfal = tree("(FADRL=(FC=(Z=)(ZZ=)(W=))(FG=))");
  const std::string m_for_z = "(DESCRIPTION=(ADDRESS=(HOST=m)(CMANAGER_NAME=M)(COMMUNITY=Z)))";
  const std::string m_for_w = "(DESCRIPTION=(ADDRESS=(HOST=m)(CMANAGER_NAME=M)(COMMUNITY=W)))";
  nlnvb *s = tree(m_for_z);
  EXPECT_EQ(NRI_RETRY, nricfg(&gd, rec(), s, &res));
  EXPECT_EQ("(DESCRIPTION=)", text(s));
  EXPECT_EQ("(FADRL=(FC=(ZZ=)(W=))(FG=(M=(T=0)(C=Z))))", text(rec()->nricdfal));
  nlnvdeb(s);
  s = tree(m_for_w);
  EXPECT_EQ(NRI_RETRY, nricfg(&gd, rec(), s, &res));
  EXPECT_EQ("(FADRL=(FC=(ZZ=))(FG=(M=(T=0)(C=Z))(M=(T=0)(C=W))))", text(rec()->nricdfal));
  nlnvdeb(s);
  for (const std::string &again : {m_for_z, m_for_w}) {
    s = tree(again);
    res = nsres{};
    EXPECT_EQ(-1, nricfg(&gd, rec(), s, &res)) << again;
    EXPECT_EQ(NRIE_CMFAILED, res.nsresnr);
    EXPECT_EQ(again, text(s));
    nlnvdeb(s);
  }
}

// Marking needs a manager name, a community and a failover list with FG
// and FC; without one it fails with 12202 and changes nothing.
TEST_F(Failover, MarkingWithoutWhatItNeeds) {
  struct Case {
    const char *skeleton;
    const char *fadrl;
  } cases[] = {
      {"(DESCRIPTION=(ADDRESS=(HOST=m)(COMMUNITY=Z)))", kFadrl},
      {"(DESCRIPTION=(ADDRESS=(HOST=m)(CMANAGER_NAME=)(COMMUNITY=Z)))", kFadrl},
      {"(DESCRIPTION=(ADDRESS=(HOST=m)(CMANAGER_NAME=M)))", kFadrl},
      {"(DESCRIPTION=)", kFadrl},
      {"(DESCRIPTION=(ADDRESS=(HOST=m)(CMANAGER_NAME=M)(COMMUNITY=Z)))", "(FADRL=(FC=))"},
      {"(DESCRIPTION=(ADDRESS=(HOST=m)(CMANAGER_NAME=M)(COMMUNITY=Z)))", "(FADRL=(FG=))"},
  };
  for (const Case &c : cases) {
    nri_free(&rec()->nricdfal);
    rec()->nricdfal = tree(c.fadrl);
    nlnvb *s = tree(c.skeleton);
    res = nsres{};
    EXPECT_EQ(-1, nricfg(&gd, rec(), s, &res)) << c.skeleton << c.fadrl;
    EXPECT_EQ(NRIE_NOFAILOVER, res.nsresnr);
    EXPECT_EQ(c.skeleton, text(s));
    EXPECT_EQ(c.fadrl, text(rec()->nricdfal));
    nlnvdeb(s);
  }
}

// With a local manager name, an address without a manager is marked under
// that name, and a second marking is not refused.
TEST_F(Failover, TheLocalManagerNameStandsIn) {
  nri_free(&rec()->nricdfal);
  rec()->nricdfal = tree(kFadrl);
  rec()->nricdinm = tree("(CMANAGER_NAME=LOC)");
  for (int i = 0; i < 2; ++i) {
    nlnvb *s = tree("(DESCRIPTION=(ADDRESS=(HOST=m)(COMMUNITY=Z)))");
    EXPECT_EQ(NRI_RETRY, nricfg(&gd, rec(), s, &res)) << i;
    nlnvdeb(s);
  }
  EXPECT_EQ("(FADRL=(FC=)(FG=(LOC=(T=0)(C=Z))(LOC=(T=0)(C=Z))))", text(rec()->nricdfal));
  nri_free(&rec()->nricdinm);
}

// Communities of failed managers leave FC; other names, also longer ones
// that begin alike, stay; an unreadable FG entry ends the pass.
TEST_F(Failover, FreeingTheCommunitiesOfFailedManagers) {
  struct Case {
    const char *fg;
    const char *fc;
    const char *after;
  } cases[] = {
      {"(FG=(M=(T=0)(C=Z)))", "(FC=(Z=)(ZZ=)(Y=))", "(FC=(ZZ=)(Y=))"},
      {"(FG=(M=(T=0)(C=z))(N=(T=0)(C=Y)))", "(FC=(Z=)(Y=)(X=))", "(FC=(X=))"},
      {"(FG=(M=(T=0))(N=(T=0)(C=Y)))", "(FC=(Y=))", "(FC=(Y=))"},
      {"(FG=)", "(FC=(Y=))", "(FC=(Y=))"},
      {"(FG=(M=(T=0)(C=Y)))", "(FC=)", "(FC=)"},
  };
  for (const Case &c : cases) {
    nlnvb *fg = tree(c.fg);
    nlnvb *fc = tree(c.fc);
    nrifcd(&gd, fg, fc);
    EXPECT_EQ(c.after, text(fc)) << c.fg;
    nlnvdeb(fg);
    nlnvdeb(fc);
  }
}

// Gateway information that is missing or reports a number ends the
// connect with 12204 and changes nothing.
TEST_F(Failover, GatewayInformationMissingOrANumber) {
  ASSERT_EQ("b", next());
  for (const std::string &gway : {std::string("(OTHER=x)"), std::string("(ERROR=7)(FADRL=(FC=)(FG=))")}) {
    res = nsres{};
    EXPECT_EQ(-1, refuse(gway)) << gway;
    EXPECT_EQ(NRIE_GWAYINFO, res.nsresnr);
    EXPECT_EQ(1, rec()->nricdpii);
    EXPECT_EQ(-1, rec()->nricdrsp);
  }
  nlnvb *gw = tree("(NOT_DESCRIPTION=(GWAY=(ERROR=NETWORK)))");
  EXPECT_EQ(-1, nricpgi(&gd, rec(), skel, desc, gw, &res));
  EXPECT_EQ(NRIE_GWAYINFO, res.nsresnr);
  nlnvdeb(gw);
}

// SHUTDOWN and NETWORK offer the same manager again; the other retry
// classes move on to the next one. Each refusal is kept in a result slot
// with the manager's name, and the manager's FADRL replaces the record's.
TEST_F(Failover, ErrorClassesThatTryAgain) {
  struct Case {
    const char *error;
    const char *second;
    int32_t kept;
  } cases[] = {
      {"SHUTDOWN", "b", 12230}, {"network", "b", 12230}, {"NOCONN", "c", 12231},
      {"ACPTFAIL", "c", 12233}, {"REDFAIL", "c", 12235},
  };
  for (const Case &c : cases) {
    rec()->nricdpii = 0;
    rec()->nricdrsp = -1;
    nlnvdeb(skel);
    skel = tree("(DESCRIPTION=)");
    ASSERT_EQ("b", next()) << c.error;
    EXPECT_EQ(NRI_RETRY, refuse(std::string("(ERROR=") + c.error +
                                ")(CMANAGER_NAME=B)(FADRL=(FC=(Q=))(FG=))"))
        << c.error;
    EXPECT_EQ("(DESCRIPTION=)", text(skel));
    EXPECT_EQ("(FADRL=(FC=(Q=))(FG=))", text(rec()->nricdfal));
    EXPECT_EQ(c.kept, rec()->nricdres[0].nsresnr);
    EXPECT_STREQ("B", rec()->nricdrin[0]);
    EXPECT_EQ(1, rec()->nricdrsp);
    EXPECT_EQ(c.second, next()) << c.error;
  }
}

// An ERROR_STACK replaces the mapped error: its four numbers are kept and
// decide the action; the last slot keeps the latest of many refusals.
TEST_F(Failover, ErrorStackAndResultSlots) {
  for (int i = 0; i < 6; ++i) {
    rec()->nricdpii = 0;
    nlnvb *fresh = tree("(DESCRIPTION=)");
    std::swap(fresh, skel);
    nlnvdeb(fresh);
    ASSERT_EQ("b", next());
    const std::string stack = "12231, 12564, " + std::to_string(500 + i) + ", 111";
    EXPECT_EQ(NRI_RETRY, refuse("(ERROR=NETWORK)(ERROR_STACK=" + stack + ")(FADRL=(FC=)(FG=))"));
    EXPECT_EQ("c", next());
  }
  EXPECT_EQ(4, rec()->nricdrsp);
  for (int slot = 0; slot < NRICD_RESULTS; ++slot) {
    const nsres &r = rec()->nricdres[slot];
    EXPECT_EQ(12231, r.nsresnr);
    EXPECT_EQ(12564, r.nsresns);
    EXPECT_EQ(slot < 4 ? 500 + slot : 505, r.nsresnt[0]);
    EXPECT_EQ(111, r.nsresnt[1]);
    EXPECT_STREQ("", rec()->nricdrin[slot]);
  }
  // A stack whose first number is not one of the retry classes ends the
  // connect with that number.
  rec()->nricdpii = 0;
  EXPECT_EQ(-1, refuse("(ERROR=NETWORK)(ERROR_STACK=12206,0,0,0)(FADRL=(FC=)(FG=))"));
  EXPECT_EQ(12206, res.nsresnr);
  // A stack without a routing error cannot end the connect without one.
  res = nsres{};
  rec()->nricdpii = 0;
  EXPECT_EQ(-1, refuse("(ERROR=NETWORK)(ERROR_STACK=0,12564,0,0)(FADRL=(FC=)(FG=))"));
  EXPECT_EQ(NRIE_GWAYINFO, res.nsresnr);
}

// Errors that end the connect: NOROUTE, and an unknown error without a
// redirect.
TEST_F(Failover, ErrorClassesThatEndTheConnect) {
  for (const char *gway : {"(ERROR=NOROUTE)(FADRL=(FC=)(FG=))", "(ERROR=WHATEVER)(FADRL=(FC=)(FG=))"}) {
    rec()->nricdpii = 0;
    ASSERT_EQ("b", next());
    res = nsres{};
    EXPECT_EQ(-1, refuse(gway)) << gway;
    EXPECT_EQ(std::string(gway).find("NOROUTE") != std::string::npos ? NRIE_NOROUTE : 12234,
              res.nsresnr);
    EXPECT_NE("(DESCRIPTION=)", text(skel));
  }
}

// Without a FADRL the manager is marked failed for its community (after
// stepping back, so the rotation does not skip the next one); marking it
// again for the same community gives 12218.
TEST_F(Failover, WithoutAFailoverListTheManagerIsMarked) {
  ASSERT_EQ("b", next());
  EXPECT_EQ(NRI_RETRY, refuse("(ERROR=NETWORK)(CMANAGER_NAME=B)"));
  EXPECT_EQ("(FG=(B=(T=0)(C=Y)))", text(nri_find(rec()->nricdfal, "FADRL/FG")));
  EXPECT_EQ(0, rec()->nricdpii);
  EXPECT_EQ("c", next());
  rec()->nricdpii = 0;
  nlnvb *fresh = tree("(DESCRIPTION=)");
  std::swap(fresh, skel);
  nlnvdeb(fresh);
  // B has failed for Y: the selection passes over it.
  EXPECT_EQ("c", next());
  nlnvb *b = tree("(DESCRIPTION=(ADDRESS=(HOST=b)(CMANAGER_NAME=B)(COMMUNITY=Y)))");
  std::swap(b, skel);
  nlnvdeb(b);
  EXPECT_EQ(-1, refuse("(ERROR=NETWORK)(CMANAGER_NAME=B)"));
  EXPECT_EQ(NRIE_CMFAILED, res.nsresnr);
}

// An unknown error with a redirect address: the address waits in the
// redirect holder for the next selection, the rotation starts at the
// manager it names, and the manager is noted once as having redirected
// away from the destination community.
TEST_F(Failover, RedirectToAnotherManager) {
  const std::string red =
      "(ERROR=MOVED)(CMANAGER_NAME=B)(FADRL=(FC=)(FG=))"
      "(RED=(ADDRESS=(PROTOCOL=tcp)(HOST=r)(PORT=7)(CMANAGER_NAME=C)))";
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(i == 0 ? "b" : "r", next());
    nlnvb *fresh = tree("(DESCRIPTION=)");
    std::swap(fresh, skel);
    nlnvdeb(fresh);
    rec()->nricdpii = 0;
    ASSERT_EQ(i == 0 ? "b" : "c", next()) << i;
    EXPECT_EQ(NRI_RETRY, refuse(red)) << i;
    EXPECT_EQ(2, rec()->nricdpis);
    EXPECT_EQ("(FADRL=(TMP=)(FADR=(COMMUNITY=Y)(CMANAGER_NAME=B)))", text(rec()->nricdpfc));
    EXPECT_EQ("(DESCRIPTION=)", text(skel));
  }
  EXPECT_EQ("r", next());
  // B redirected away from Y: once the redirect is used, the rotation from
  // C passes over B.
  rec()->nricdpii = 0;
  EXPECT_EQ("c", next());
  EXPECT_EQ("a", next());
  EXPECT_EQ("-", next());
}

// A redirect of NONE: the descriptor's addresses in the gateway's
// destination communities become pending; none there gives 12199, no
// destinations 12197. Any other text marks the manager failed.
TEST_F(Failover, RedirectNoneUsesTheDestinationCommunities) {
  nlnvdeb(desc);
  desc = tree(
      "(DESCRIPTION=(ADDRESS_LIST=(ADDRESS=(HOST=x1)(COMMUNITY=X))(ADDRESS=(HOST=y1)(COMMUNITY=Y))"
      "(ADDRESS=(HOST=x2)(COMMUNITY=X))))");
  nlnvb *s = tree("(DESCRIPTION=(ADDRESS=(HOST=b)(CMANAGER_NAME=B)(COMMUNITY=Y)))");
  std::swap(s, skel);
  nlnvdeb(s);
  EXPECT_EQ(NRI_RETRY, refuse("(ERROR=X)(FADRL=(FC=)(FG=))(RED=NO)(DCNME=(COMMUNITY=X))"));
  EXPECT_EQ("(DESCRIPTION=)", text(skel));
  EXPECT_EQ("(ADDRESS_LIST=(ADDRESS=(HOST=x1)(COMMUNITY=X))(ADDRESS=(HOST=x2)(COMMUNITY=X)))",
            text(rec()->nricdpad));
  EXPECT_EQ("x1", next());

  s = tree("(DESCRIPTION=(ADDRESS=(HOST=b)(CMANAGER_NAME=B)(COMMUNITY=Y)))");
  std::swap(s, skel);
  nlnvdeb(s);
  EXPECT_EQ(-1, refuse("(ERROR=X)(FADRL=(FC=)(FG=))(RED=NONE)(DCNME=(COMMUNITY=Q))"));
  EXPECT_EQ(NRIE_BADREPLY, res.nsresnr);
  EXPECT_EQ(-1, refuse("(ERROR=X)(FADRL=(FC=)(FG=))(RED=NONE)"));
  EXPECT_EQ(NRIE_NVFAIL, res.nsresnr);
  EXPECT_EQ(NRI_RETRY, refuse("(ERROR=X)(FADRL=(FC=)(FG=))(RED=ELSEWHERE)"));
  EXPECT_EQ("(FG=(B=(T=0)(C=Y)))", text(nri_find(rec()->nricdfal, "FADRL/FG")));
}

// A partial address lists the addresses from the last to the first and
// must fit the caller's buffer.
TEST_F(Failover, PartialAddress) {
  nlnvb *list = tree("(ADDRESS_LIST=(ADDRESS=(HOST=a))(ADDRESS=(HOST=b)))");
  char buf[128];
  size_t len = sizeof buf;
  ASSERT_EQ(0, nrguea(&gd, list, buf, &len));
  const std::string want = "(ADDRESS=(PARTIAL=YES)(ADDRESS=(HOST=b))(ADDRESS=(HOST=a)))";
  EXPECT_EQ(want, std::string(buf, len));
  len = want.size();
  EXPECT_EQ(-1, nrguea(&gd, list, buf, &len));
  len = want.size() + 1;
  EXPECT_EQ(0, nrguea(&gd, list, buf, &len));
  nlnvdeb(list);
}

}  // namespace
