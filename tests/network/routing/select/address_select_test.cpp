// Address selection over the routing record: which address each call puts
// into the skeleton, and where it was taken from.
#include <string.h>

#include <string>

#include "network/routing/common/routing_nv.h"
#include "network/routing/navigator/navigator.h"
#include "network/routing/select/address_select.h"
#include "network/routing/routing_fixture.h"

namespace routingtest {
namespace {

// Fixture for one selection at a time. The descriptor lives across calls, so what a selection
// takes out of it is gone for the next one, while the skeleton and the result are renewed per
// call. Progress between calls therefore shows up in desc_ and in the routing record, not in the
// skeleton.
class SelectTest : public RoutingTest {
 protected:
  // Both trees are released before the base fixture tears down. A test that never called
  // descriptor() or next() arrives here with null pointers, which nri_free also meets on the first
  // descriptor() call.
  void TearDown() override {
    nri_free(&desc_);
    nri_free(&skel_);
    RoutingTest::TearDown();
  }
  // The descriptor to walk and an empty skeleton.
  void descriptor(const std::string &t) {
    nri_free(&desc_);
    desc_ = tree(t);
    fresh_skeleton();
  }
  void fresh_skeleton() {
    nri_free(&skel_);
    skel_ = tree("(DESCRIPTION=(CONNECT_DATA=(SID=s)))");
  }
  // One selection: its result, with the skeleton's address as text.
  int32_t next(std::string *address) {
    // Without a new skeleton, the address left by the previous call could be taken for this call's
    // result. When a call selects nothing, the lookup finds no ADDRESS and the text reads
    // "<null>".
    fresh_skeleton();
    res_ = nsres{};
    // desc_ is passed as the earlier calls left it; calling descriptor() again is what restarts a
    // walk.
    const int32_t r = nric2a(&gd, nullptr, desc_, skel_, &res_);
    *address = text(nri_find(skel_, "DESCRIPTION/ADDRESS"));
    return r;
  }

  nlnvb *desc_ = nullptr;
  nlnvb *skel_ = nullptr;
  nsres res_{};
};

// The Y address sits between the two X addresses, so a walk by community (x1, x2) gives a
// different order from a plain walk of the list (x1, y1, x2).
const char kThreeCommunities[] =
    "(DESCRIPTION=(ADDRESS_LIST="
    "(ADDRESS=(PROTOCOL=TCP)(HOST=x1)(PORT=1)(COMMUNITY=X))"
    "(ADDRESS=(PROTOCOL=TCP)(HOST=y1)(PORT=2)(COMMUNITY=Y))"
    "(ADDRESS=(PROTOCOL=TCP)(HOST=x2)(PORT=3)(COMMUNITY=X)))"
    "(CONNECT_DATA=(SID=s)))";

TEST_F(SelectTest, LocalCommunityThenPendingThenDestination) {
  navigation("LOCAL_COMMUNITIES = (COMMUNITY=X)\n");
  ASSERT_EQ(0, nrigbi(&gd));
  descriptor(kThreeCommunities);
  std::string address;
  EXPECT_EQ(NRI_DIRECT, next(&address));
  EXPECT_EQ("(ADDRESS=(PROTOCOL=TCP)(HOST=x1)(PORT=1)(COMMUNITY=X))", address);
  // X is recorded as tried twice, matching the two X addresses, although only x1 has been handed
  // out so far. The other one, x2, waits in the pending list checked next.
  EXPECT_EQ("(FADRL=(FC=(X=)(X=))(FG=)(COMMUNITY_LIST=(COMMUNITY=X)))", text(rec()->nricdfal));
  EXPECT_EQ("(ADDRESS_LIST=(ADDRESS=(PROTOCOL=TCP)(HOST=x2)(PORT=3)(COMMUNITY=X)))",
            text(rec()->nricdpad));

  // This call is served from the pending list: x2 moves into the skeleton and the list stays
  // behind empty, not null.
  EXPECT_EQ(NRI_DIRECT, next(&address));
  EXPECT_EQ("(ADDRESS=(PROTOCOL=TCP)(HOST=x2)(PORT=3)(COMMUNITY=X))", address);
  EXPECT_EQ("(ADDRESS_LIST=)", text(rec()->nricdpad));

  // Only Y is left: not local, so it becomes the destination for a manager
  // or navigator.
  EXPECT_EQ(NRI_NOTLOCAL,
            nrigla(&gd, rec(), desc_, skel_, rec()->nricdlcm, rec()->nricdfal, &res_));
  nlnvb *dest = nullptr;
  // nridst builds the list of destination communities in a tree that the caller owns and must
  // free.
  ASSERT_EQ(0, nridst(&gd, desc_, rec()->nricdfal, &dest, skel_, &res_));
  EXPECT_EQ("(DCNMES=(COMMUNITY=Y))", text(dest));
  nri_free(&dest);
  // With no manager and no navigator to ask, the selection ends there.
  EXPECT_EQ(-1, next(&address));
  // No managers are configured at all, hence NRIE_NONAVIGATOR. A configured manager list that is
  // empty or used up ends in NRIE_NOROUTE instead, as the manager tests below show.
  EXPECT_EQ(NRIE_NONAVIGATOR, res_.nsresnr);
  EXPECT_EQ("<null>", address);
}

TEST_F(SelectTest, SourceRouteGivesItsFirstHopEveryTime) {
  navigation("LOCAL_COMMUNITIES = (COMMUNITY=X)\n");
  ASSERT_EQ(0, nrigbi(&gd));
  descriptor(
      "(DESCRIPTION=(SOURCE_ROUTE=yes)(ADDRESS_LIST="
      "(ADDRESS=(PROTOCOL=TCP)(HOST=hop1)(PORT=1))(ADDRESS=(PROTOCOL=TCP)(HOST=hop2)(PORT=2))))");
  // Repeating the call shows that a source route is not consumed: hop1 comes back each time and
  // hop2 is never offered. The result is NRI_ROUTED even though the address comes from the
  // descriptor itself.
  for (int i = 0; i < 3; ++i) {
    std::string address;
    EXPECT_EQ(NRI_ROUTED, next(&address)) << i;
    EXPECT_EQ("(ADDRESS=(PROTOCOL=TCP)(HOST=hop1)(PORT=1))", address) << i;
  }
  // A source route needs its address list.
  descriptor("(DESCRIPTION=(SOURCE_ROUTE=yes)(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1)))");
  std::string address;
  EXPECT_EQ(-1, next(&address));
  EXPECT_EQ(NRIE_NVFAIL, res_.nsresnr);
}

TEST_F(SelectTest, ManagersComeInRotationFromTheStartIndex) {
  navigation(std::string(kThreeManagersSeven) +
      "LOCAL_COMMUNITIES = (COMMUNITY=X)\n");
  ASSERT_EQ(0, nrigbi(&gd));
  ASSERT_EQ(1, rec()->nricdpis);
  // Community Y is not local, so the address cannot be used directly and the selection turns to
  // the managers.
  descriptor("(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=far)(PORT=9)(COMMUNITY=Y)))");
  std::string address, order;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(NRI_ROUTED, next(&address)) << i;
    const char *name = nullptr;
    uint32_t len = 0;
    // The name comes with a length, so it is appended by length. It has to be in order before the
    // next round, because next() frees the skeleton it was read from.
    ASSERT_EQ(0, nri_atom(skel_, "DESCRIPTION/ADDRESS/CMANAGER_NAME", &name, &len));
    order.append(name, len);
  }
  // The start index is 1, so the walk takes B (1) and C (2), then wraps round to A (0).
  EXPECT_EQ("BCA", order);
  // Used up, with no navigator to ask: no route.
  EXPECT_EQ(-1, next(&address));
  EXPECT_EQ(NRIE_NOROUTE, res_.nsresnr);
}

TEST_F(SelectTest, ManagersThatFailedOrRedirectedAreSkipped) {
  navigation(
      "PREFERRED_CMANAGERS = (CMANAGER_LIST="
      "(CMANAGER=(CMANAGER_NAME=A)(ADDRESS=(PROTOCOL=TCP)(HOST=a)(PORT=1)(COMMUNITY=Y)))"
      "(CMANAGER=(CMANAGER_NAME=B)(ADDRESS=(PROTOCOL=TCP)(HOST=b)(PORT=2)(COMMUNITY=Y)))"
      "(CMANAGER=(CMANAGER_NAME=C)(ADDRESS=(PROTOCOL=TCP)(HOST=c)(PORT=3)(COMMUNITY=Y))))\n"
      "CLIENT_PROCESS_ID = 3\n"
      "LOCAL_COMMUNITIES = (COMMUNITY=X)\n");
  ASSERT_EQ(0, nrigbi(&gd));
  // With process id 3 and three managers the start index is 0, so the managers would be tried as
  // A, B, C if none were skipped.
  ASSERT_EQ(0, rec()->nricdpis);
  // A failed for Y; B redirected away from the destination Z.
  nri_free(&rec()->nricdfal);
  // The record owns this tree, so the old one is freed before the replacement goes in. A's failure
  // is noted with C=Y, the community of the manager's own address, whereas B's redirect below is
  // noted with the destination community.
  rec()->nricdfal = tree("(FADRL=(FC=)(FG=(A=(T=0)(C=Y))))");
  // The names are in lower case on purpose: "z" and "b" must still match community Z and manager
  // B.
  nlnvb *fadr = tree("(FADR=(COMMUNITY=z)(CMANAGER_NAME=b))");
  ASSERT_EQ(0u, nri_put(rec()->nricdpfc, fadr));
  // The put does not take the tree over; the caller still frees its own.
  nlnvdeb(fadr);
  descriptor("(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=far)(PORT=9)(COMMUNITY=Z)))");
  std::string address;
  ASSERT_EQ(NRI_ROUTED, next(&address));
  EXPECT_EQ("(ADDRESS=(PROTOCOL=TCP)(HOST=c)(PORT=3)(COMMUNITY=Y)(CMANAGER_NAME=C))", address);
  // C has index 2, so the position now stands one past it, at 3. The address above also gained a
  // CMANAGER_NAME, which the configured address did not have.
  EXPECT_EQ(3, rec()->nricdpii);
}

TEST_F(SelectTest, EmptyManagerListGivesNoRoute) {
  navigation("PREFERRED_CMANAGERS = (CMANAGER_LIST=)\nLOCAL_COMMUNITIES = (COMMUNITY=X)\n");
  // An empty list is no error while the record is being built; it only shows when a route is asked
  // for.
  ASSERT_EQ(0, nrigbi(&gd));
  descriptor("(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=far)(PORT=9)(COMMUNITY=Y)))");
  std::string address;
  EXPECT_EQ(-1, next(&address));
  EXPECT_EQ(NRIE_NOROUTE, res_.nsresnr);
}

TEST_F(SelectTest, WithoutLocalCommunitiesEveryCommunityIsLocal) {
  // The missing file is reported, yet a usable record exists afterwards: the selection below
  // works, unlike in the test that never calls nrigbi.
  ASSERT_EQ(NRIE_NONAVFILE, nrigbi(&gd));
  descriptor("(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1)(COMMUNITY=Y)))");
  std::string address;
  EXPECT_EQ(NRI_DIRECT, next(&address));
  EXPECT_EQ("(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1)(COMMUNITY=Y))", address);
  // The address was consumed: nothing is left to route by.
  EXPECT_EQ(-1, next(&address));
  // A single address that has been used up gives NRIE_NVFAIL, while an emptied ADDRESS_LIST gives
  // NRIE_NOADDR, as in the next test.
  EXPECT_EQ(NRIE_NVFAIL, res_.nsresnr);
}

TEST_F(SelectTest, PlainAddressListIsWalkedOneByOne) {
  ASSERT_EQ(NRIE_NONAVFILE, nrigbi(&gd));
  descriptor(
      "(DESCRIPTION=(ADDRESS_LIST=(ADDRESS=(PROTOCOL=TCP)(HOST=h1)(PORT=1))"
      "(ADDRESS=(PROTOCOL=TCP)(HOST=h2)(PORT=2))))");
  std::string address;
  EXPECT_EQ(NRI_DIRECT, next(&address));
  EXPECT_EQ("(ADDRESS=(PROTOCOL=TCP)(HOST=h1)(PORT=1))", address);
  EXPECT_EQ(NRI_DIRECT, next(&address));
  EXPECT_EQ("(ADDRESS=(PROTOCOL=TCP)(HOST=h2)(PORT=2))", address);
  EXPECT_EQ(-1, next(&address));
  EXPECT_EQ(NRIE_NOADDR, res_.nsresnr);
}

// An address without community after local ones ends the walk: the
// skeleton keeps the one address already taken.
TEST_F(SelectTest, AddressWithoutCommunityEndsTheLocalWalk) {
  navigation("LOCAL_COMMUNITIES = (COMMUNITY=X)\n");
  ASSERT_EQ(0, nrigbi(&gd));
  descriptor(
      "(DESCRIPTION=(ADDRESS_LIST=(ADDRESS=(PROTOCOL=TCP)(HOST=x1)(PORT=1)(COMMUNITY=X))"
      "(ADDRESS=(PROTOCOL=TCP)(HOST=plain)(PORT=2))))");
  std::string address;
  EXPECT_EQ(NRI_DIRECT, next(&address));
  EXPECT_EQ("(ADDRESS=(PROTOCOL=TCP)(HOST=x1)(PORT=1)(COMMUNITY=X))", address);
  // The plain address was left in the descriptor when the first walk stopped at it. It is now
  // first in line and is used directly, without any community check.
  EXPECT_EQ(NRI_DIRECT, next(&address));
  EXPECT_EQ("(ADDRESS=(PROTOCOL=TCP)(HOST=plain)(PORT=2))", address);
}

TEST_F(SelectTest, RedirectIsUsedOnce) {
  navigation("LOCAL_COMMUNITIES = (COMMUNITY=X)\n");
  ASSERT_EQ(0, nrigbi(&gd));
  nlnvb *to = tree("(ADDRESS=(PROTOCOL=TCP)(HOST=r)(PORT=7))");
  ASSERT_EQ(0u, nri_put(rec()->nricdred, to));
  nlnvdeb(to);
  descriptor("(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1)(COMMUNITY=X)))");
  std::string address;
  // The redirect goes ahead of the descriptor's own address, although that one is local. It leaves
  // the descriptor untouched, so the second call still finds host h.
  EXPECT_EQ(NRI_ROUTED, next(&address));
  EXPECT_EQ("(ADDRESS=(PROTOCOL=TCP)(HOST=r)(PORT=7))", address);
  EXPECT_EQ("(DESCRIPTION=)", text(rec()->nricdred));
  EXPECT_EQ(NRI_DIRECT, next(&address));
  EXPECT_EQ("(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1)(COMMUNITY=X))", address);
}

TEST_F(SelectTest, WithoutRoutingRecordNothingIsSelected) {
  // nrigbi is deliberately not called here, so the global has no routing record.
  descriptor("(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1)))");
  std::string address;
  EXPECT_EQ(-1, next(&address));
  EXPECT_EQ(NRIE_NOGLOBAL, res_.nsresnr);
}

// Asking a navigator needs the session call, which is not there yet: the
// request fails as an unreachable navigator does.
TEST_F(SelectTest, NavigatorRouteWaitsForTheSessionCall) {
  navigation(
      "PREFERRED_NAVIGATORS = (ADDRESS=(PROTOCOL=TCP)(HOST=127.0.0.1)(PORT=1))\n"
      "LOCAL_COMMUNITIES = (COMMUNITY=X)\n");
  ASSERT_EQ(0, nrigbi(&gd));
  descriptor("(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=far)(PORT=9)(COMMUNITY=Y)))");
  std::string address;
  EXPECT_EQ(-1, next(&address));
  // A navigator is configured here, so the error differs from the NRIE_NONAVIGATOR given when
  // there is none to ask.
  EXPECT_EQ(NRIE_NAVFAIL, res_.nsresnr);
}

TEST_F(SelectTest, RouteReplyGivesItsFirstHop) {
  navigation("LOCAL_COMMUNITIES = (COMMUNITY=X)\n");
  ASSERT_EQ(0, nrigbi(&gd));
  descriptor("(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=far)(PORT=9)(COMMUNITY=Y)))");
  nlnvb *reply = tree(
      "(RTE=(FADRL=(FC=(Q=))(FG=))(HOPS=(HOP=(GADR=(ADDRESS=(PROTOCOL=TCP)(HOST=g)(PORT=5))))"
      "(HOP=(GADR=NONE)))(DCNME=(COMMUNITY=Y)))");
  // The reply is handed in directly, without next(), so the address lands in the skeleton that
  // descriptor() prepared. The reply's FADRL also replaces the one in the record.
  EXPECT_EQ(NRI_ROUTED, nri_take_route(&gd, rec(), desc_, skel_, reply, &res_));
  EXPECT_EQ("(ADDRESS=(PROTOCOL=TCP)(HOST=g)(PORT=5))", text(nri_find(skel_, "DESCRIPTION/ADDRESS")));
  EXPECT_EQ("(FADRL=(FC=(Q=))(FG=))", text(rec()->nricdfal));
  nlnvdeb(reply);
}

TEST_F(SelectTest, RouteEndingInTheOwnNetworkFallsBackToLocalCommunities) {
  navigation("LOCAL_COMMUNITIES = (COMMUNITY=X)\n");
  ASSERT_EQ(0, nrigbi(&gd));
  descriptor(
      "(DESCRIPTION=(ADDRESS_LIST=(ADDRESS=(PROTOCOL=TCP)(HOST=y1)(PORT=1)(COMMUNITY=Y))"
      "(ADDRESS=(PROTOCOL=TCP)(HOST=z1)(PORT=2)(COMMUNITY=Z))))");
  // A first hop of NONE, in either case, means there is no gateway to go through. The address is
  // then picked from the descriptor by the reply's DCNME: Z selects z1 and passes over y1,
  // although only X is configured as local.
  nlnvb *reply = tree("(RTE=(FADRL=(FC=)(FG=))(HOPS=(HOP=(GADR=none)))(DCNME=(COMMUNITY=Z)))");
  EXPECT_EQ(NRI_FOUND, nri_take_route(&gd, rec(), desc_, skel_, reply, &res_));
  EXPECT_EQ("(ADDRESS=(PROTOCOL=TCP)(HOST=z1)(PORT=2)(COMMUNITY=Z))",
            text(nri_find(skel_, "DESCRIPTION/ADDRESS")));
  nlnvdeb(reply);
  // No address of the descriptor in the reply's communities: no address.
  fresh_skeleton();
  reply = tree("(RTE=(FADRL=(FC=)(FG=))(HOPS=(HOP=(GADR=NONE)))(DCNME=(COMMUNITY=W)))");
  EXPECT_EQ(-1, nri_take_route(&gd, rec(), desc_, skel_, reply, &res_));
  EXPECT_EQ(NRIE_BADREPLY, res_.nsresnr);
  EXPECT_EQ(nullptr, nri_find(skel_, "DESCRIPTION/ADDRESS"));
  nlnvdeb(reply);
}

TEST_F(SelectTest, IncompleteRouteRepliesAreRefused) {
  navigation("LOCAL_COMMUNITIES = (COMMUNITY=X)\n");
  ASSERT_EQ(0, nrigbi(&gd));
  descriptor("(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=far)(PORT=9)(COMMUNITY=Y)))");
  // Each row drops or spoils one part of a reply: no FADRL, an ERROR, no HOPS, a hop without GADR,
  // a NONE hop without DCNME, and a GADR without an ADDRESS. The last two are lookups that fail
  // inside a well-formed route, hence NRIE_NVFAIL.
  struct row {
    const char *reply;
    int32_t error;
  } rows[] = {
      {"(RTE=(HOPS=(HOP=(GADR=NONE))))", NRIE_BADREPLY},
      {"(RTE=(FADRL=(FC=)(FG=))(ERROR=1))", NRIE_NOROUTE},
      {"(RTE=(FADRL=(FC=)(FG=)))", NRIE_BADREPLY},
      {"(RTE=(FADRL=(FC=)(FG=))(HOPS=(HOP=(X=1))))", NRIE_BADREPLY},
      {"(RTE=(FADRL=(FC=)(FG=))(HOPS=(HOP=(GADR=NONE))))", NRIE_NVFAIL},
      {"(RTE=(FADRL=(FC=)(FG=))(HOPS=(HOP=(GADR=(HOST=h)))))", NRIE_NVFAIL},
  };
  for (const row &r : rows) {
    nlnvb *reply = tree(r.reply);
    // Cleared for each row, so that an error left by the previous row cannot satisfy the check.
    res_ = nsres{};
    EXPECT_EQ(-1, nri_take_route(&gd, rec(), desc_, skel_, reply, &res_)) << r.reply;
    EXPECT_EQ(r.error, res_.nsresnr) << r.reply;
    nlnvdeb(reply);
  }
}

TEST(RoutingCommunities, WhetherACommunityIsLocal) {
  // The two records differ only in nricdrlc. With 1, both communities of a list count as local;
  // with 0, the second one, Y in (X, Y), does not.
  nricd navigating{}, local{};
  navigating.nricdrlc = 0;
  local.nricdrlc = 1;
  nlnvb *one = tree("(COMMUNITY_LIST=(COMMUNITY=X))");
  nlnvb *atom = tree("(COMMUNITY=X)");
  nlnvb *two = tree("(COMMUNITY_LIST=(COMMUNITY=X)(COMMUNITY=Y))");
  nlnvb *none = tree("(FC=)");
  nlnvb *triedx = tree("(FC=(X=))");
  struct row {
    const char *name;
    nricd *rec;
    nlnvb *communities;
    nlnvb *tried;
    int32_t result;
    // Tells the two kinds of NRI_NOTLOCAL apart: 0 when the name does not match, NRIE_NOADDR when
    // X was already tried. The latter holds even for Y, which was not tried itself. Matching
    // ignores case but needs the full name, so "x" matches X and "XX" does not.
    int32_t error;  // left in the routing slot
  } rows[] = {
      {"Y", &local, nullptr, none, NRI_LOCAL, 0},
      {"x", &local, one, none, NRI_LOCAL, 0},
      {"X", &local, atom, none, NRI_LOCAL, 0},
      {"XX", &local, one, none, NRI_NOTLOCAL, 0},
      {"X", &local, one, triedx, NRI_NOTLOCAL, NRIE_NOADDR},
      {"Y", &local, two, none, NRI_LOCAL, 0},
      {"Y", &navigating, two, none, NRI_NOTLOCAL, 0},
      {"Y", &local, two, triedx, NRI_NOTLOCAL, NRIE_NOADDR},
      {"Z", &local, two, none, NRI_NOTLOCAL, 0},
  };
  for (const row &r : rows) {
    nsres res{};
    EXPECT_EQ(r.result, nrimlc(nullptr, r.rec, r.name, strlen(r.name), r.communities, r.tried, &res))
        << r.name;
    EXPECT_EQ(r.error, res.nsresnr) << r.name;
  }
  // The rows share these trees, so they are freed only after the whole table has run.
  for (nlnvb *t : {one, atom, two, none, triedx}) nlnvdeb(t);
}

TEST_F(SelectTest, CommunityAlreadyTriedIsNoDestination) {
  navigation("LOCAL_COMMUNITIES = (COMMUNITY=X)\n");
  ASSERT_EQ(0, nrigbi(&gd));
  nri_free(&rec()->nricdfal);
  rec()->nricdfal = tree("(FADRL=(FC=(Y=))(FG=))");
  descriptor("(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=far)(PORT=9)(COMMUNITY=Y)))");
  std::string address;
  EXPECT_EQ(-1, next(&address));
  EXPECT_EQ(NRIE_NOADDR, res_.nsresnr);
  // In a list, a tried community is skipped; an address without community
  // among community addresses is refused.
  descriptor(
      "(DESCRIPTION=(ADDRESS_LIST=(ADDRESS=(HOST=z)(COMMUNITY=Z))(ADDRESS=(HOST=y)(COMMUNITY=Y))"
      "(ADDRESS=(HOST=w)(COMMUNITY=W))))");
  nlnvb *dest = nullptr;
  ASSERT_EQ(0, nridst(&gd, desc_, rec()->nricdfal, &dest, skel_, &res_));
  // Y is left out as already tried. W comes before Z although the list names Z first, so the
  // expected text also fixes this order.
  EXPECT_EQ("(DCNMES=(COMMUNITY=W)(COMMUNITY=Z))", text(dest));
  nri_free(&dest);
  descriptor("(DESCRIPTION=(ADDRESS_LIST=(ADDRESS=(HOST=z)(COMMUNITY=Z))(ADDRESS=(HOST=p))))");
  EXPECT_EQ(-1, nridst(&gd, desc_, rec()->nricdfal, &dest, skel_, &res_));
  EXPECT_EQ(NRIE_NOCOMMUNITY, res_.nsresnr);
  // Z alone would have been a valid destination, but the refusal covers the whole list and leaves
  // the caller no tree to free.
  EXPECT_EQ(nullptr, dest);
}

}  // namespace
}  // namespace routingtest
