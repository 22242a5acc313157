// The routing record built from the navigation and connection-manager
// files: the trees it holds, the rotation start, and the results that keep
// or drop it.
#include <string>

#include "core/os/os_alloc.h"
#include "network/routing/record/routing_record.h"
#include "network/routing/routing_fixture.h"

namespace routingtest {
namespace {

using RecordTest = RoutingTest;

// An error code from nrigbi does not mean there is no record: NRIE_NONAVFILE still leaves one in
// gd.nlsgdnr, with empty trees that can be printed and null where a list was never set up. Callers
// therefore have to look at the record as well as the result.
TEST_F(RecordTest, NoNavigationFileGivesEmptyTrees) {
  // A local manager alone sets up no navigator without a navigation file.
  managers("CMANAGER_NAME = X\n");
  EXPECT_EQ(NRIE_NONAVFILE, nrigbi(&gd));
  ASSERT_NE(nullptr, rec());
  EXPECT_EQ("(FADRL=(TMP=))", text(rec()->nricdpfc));
  EXPECT_EQ("(ADDRESS_LIST=)", text(rec()->nricdpad));
  EXPECT_EQ("(DESCRIPTION=)", text(rec()->nricdred));
  EXPECT_EQ("(FADRL=(FC=)(FG=))", text(rec()->nricdfal));
  EXPECT_EQ(nullptr, rec()->nricdpnv);
  EXPECT_EQ(nullptr, rec()->nricdpit);
  EXPECT_EQ(nullptr, rec()->nricdlcm);
  EXPECT_EQ(-1, rec()->nricdrsp);
  // The kept record is not built again, even once the file exists.
  navigation("LOCAL_COMMUNITIES = (COMMUNITY=C1)\n");
  nricd *kept = rec();
  // The second call finds the record in gd and returns 0, so the missing file is reported only by
  // the call that built it. The communities written meanwhile stay unread; picking them up takes
  // nrigbd first.
  EXPECT_EQ(0, nrigbi(&gd));
  EXPECT_EQ(kept, rec());
  EXPECT_EQ(nullptr, rec()->nricdlcm);
}

// The key of the IPC address is the manager's name with _NAV appended, so X gives X_NAV. Compared
// with the first test, it is the presence of a navigation file that brings this navigator in.
TEST_F(RecordTest, LocalManagerGivesItsIpcNavigator) {
  managers("CMANAGER_NAME = X\n");
  navigation("LOCAL_COMMUNITIES = (COMMUNITY=C1)\n");
  ASSERT_EQ(0, nrigbi(&gd));
  EXPECT_EQ("(NAVIGATOR_LIST=(ADDRESS=(PROTOCOL=IPC)(KEY=X_NAV)))", text(rec()->nricdpnv));
  EXPECT_EQ("(COMMUNITY_LIST=(COMMUNITY=C1))", text(rec()->nricdlcm));
  EXPECT_EQ(1, rec()->nricdnlc);
  EXPECT_EQ(1, rec()->nricdrlc);  // NAVIGATION is not true
  // The local communities are added to this tree as well, behind the empty FC and FG lists that it
  // has without a navigation file.
  EXPECT_EQ("(FADRL=(FC=)(FG=)(COMMUNITY_LIST=(COMMUNITY=C1)))", text(rec()->nricdfal));
}

TEST_F(RecordTest, IpcNavigatorOnlyWhenIpcIsAllowed) {
  managers("CMANAGER_NAME = X\nUSE_IPC = false\n");
  navigation("LOCAL_COMMUNITIES = (COMMUNITY=C1)\nNAVIGATION = true\n");
  ASSERT_EQ(0, nrigbi(&gd));
  // With IPC refused and no preferred navigators the list is null, not an empty NAVIGATOR_LIST,
  // and the build still succeeds.
  EXPECT_EQ(nullptr, rec()->nricdpnv);
  EXPECT_EQ(0, rec()->nricdrlc);
}

// The preferred navigator is a bare ADDRESS here, so it has to be brought into the list form
// before the two sources can be joined. The IPC address goes first.
TEST_F(RecordTest, PreferredNavigatorsFollowTheIpcNavigator) {
  managers("CMANAGER_NAME = X\n");
  navigation(
      "PREFERRED_NAVIGATORS = (ADDRESS=(PROTOCOL=TCP)(HOST=n1)(PORT=1))\n"
      "LOCAL_COMMUNITIES = (COMMUNITY=C1)\n");
  ASSERT_EQ(0, nrigbi(&gd));
  EXPECT_EQ(
      "(NAVIGATOR_LIST=(ADDRESS=(PROTOCOL=IPC)(KEY=X_NAV))"
      "(ADDRESS=(PROTOCOL=TCP)(HOST=n1)(PORT=1)))",
      text(rec()->nricdpnv));
}

// The localnav entry is replaced where it stands: l1 and l2 take its place ahead of b, so the
// order of the preferred list is kept.
TEST_F(RecordTest, LocalnavStandsForTheLocalNavigators) {
  navigation(
      "PREFERRED_NAVIGATORS = (NAVIGATOR_LIST=(localnav=)(ADDRESS=(PROTOCOL=TCP)(HOST=b)(PORT=2)))\n"
      "NAVIGATOR_ADDRESSES = (ADDRESS_LIST=(ADDRESS=(PROTOCOL=TCP)(HOST=l1)(PORT=3))"
      "(ADDRESS=(PROTOCOL=TCP)(HOST=l2)(PORT=4)))\n"
      "LOCAL_COMMUNITIES = (COMMUNITY=C1)\n");
  ASSERT_EQ(0, nrigbi(&gd));
  EXPECT_EQ(
      "(NAVIGATOR_LIST=(ADDRESS=(PROTOCOL=TCP)(HOST=l1)(PORT=3))"
      "(ADDRESS=(PROTOCOL=TCP)(HOST=l2)(PORT=4))(ADDRESS=(PROTOCOL=TCP)(HOST=b)(PORT=2)))",
      text(rec()->nricdpnv));
}

TEST_F(RecordTest, ThreeManagersWithProcessIdSevenStartAtOne) {
  navigation(std::string(kThreeManagersSeven) +
      "LOCAL_COMMUNITIES = (COMMUNITY=C1)\n");
  ASSERT_EQ(0, nrigbi(&gd));
  EXPECT_EQ(3, rec()->nricdnpi);
  // The start is the seed modulo the number of addresses, counted from 0: 7 % 3 = 1, which is
  // manager B.
  EXPECT_EQ(1, rec()->nricdpis);
  EXPECT_EQ(0, rec()->nricdflag & NRICD_NOBALANCE);
  // The managers are flattened into one address list, and each address carries its manager's name,
  // so an address selected later still tells which manager it belongs to.
  EXPECT_EQ(
      "(ADDRESS_LIST=(ADDRESS=(PROTOCOL=TCP)(HOST=a)(PORT=1)(CMANAGER_NAME=A))"
      "(ADDRESS=(PROTOCOL=TCP)(HOST=b)(PORT=2)(CMANAGER_NAME=B))"
      "(ADDRESS=(PROTOCOL=TCP)(HOST=c)(PORT=3)(CMANAGER_NAME=C)))",
      text(rec()->nricdpit));
}

TEST_F(RecordTest, EveryAddressOfAManagerCountsAndBalancingCanBeOff) {
  navigation(
      "PREFERRED_CMANAGERS = (CMANAGER=(CMANAGER_NAME=M)(ADDRESS_LIST="
      "(ADDRESS=(PROTOCOL=TCP)(HOST=m1)(PORT=1))(ADDRESS=(PROTOCOL=TCP)(HOST=m2)(PORT=2))))\n"
      "DISABLE_CLIENT_SIDE_LOAD_BALANCING = true\n"
      "CLIENT_PROCESS_ID = 7\n"
      "LOCAL_COMMUNITIES = (COMMUNITY=C1)\n");
  ASSERT_EQ(0, nrigbi(&gd));
  EXPECT_EQ(2, rec()->nricdnpi);
  // With two addresses the seed 7 would give 7 % 2 = 1, so 0 shows that the seed is not applied
  // when balancing is off.
  EXPECT_EQ(0, rec()->nricdpis);
  EXPECT_EQ(NRICD_NOBALANCE, rec()->nricdflag & NRICD_NOBALANCE);
}

TEST_F(RecordTest, EmptyManagerListStartsAtZero) {
  navigation(
      "PREFERRED_CMANAGERS = (CMANAGER_LIST=)\n"
      "CLIENT_PROCESS_ID = 7\n"
      "LOCAL_COMMUNITIES = (COMMUNITY=C1)\n");
  ASSERT_EQ(0, nrigbi(&gd));
  EXPECT_EQ(0, rec()->nricdnpi);
  // An empty list is valid, but it leaves nothing to divide the seed by, so the start has to be 0
  // without taking a modulus.
  EXPECT_EQ(0, rec()->nricdpis);
  EXPECT_EQ("(ADDRESS_LIST=)", text(rec()->nricdpit));
}

// What each navigation file gives, and whether the record stays.
TEST_F(RecordTest, ResultsAndWhetherTheRecordStays) {
  // The result alone does not decide kept: NRIE_LOCALCOMM keeps the record when the communities
  // are absent and drops it when they are present but malformed.
  struct row {
    const char *name;
    const char *navigation;
    int32_t result;
    bool kept;
  } rows[] = {
      {"nothing to route by", "NAVIGATION = true\n", NRIE_NONAVFILE, true},
      {"no local communities",
       "PREFERRED_NAVIGATORS = (ADDRESS=(PROTOCOL=TCP)(HOST=n)(PORT=1))\n", NRIE_LOCALCOMM, true},
      {"local communities unusable", "LOCAL_COMMUNITIES = (COMMUNITY=X)(COMMUNITY=Y)\n",
       NRIE_LOCALCOMM, false},
      {"local communities not a list", "LOCAL_COMMUNITIES = (NAME=C1)\n", NRIE_LOCALCOMM, false},
      {"navigators unusable", "PREFERRED_NAVIGATORS = (HOST=n)\nLOCAL_COMMUNITIES = (COMMUNITY=C)\n",
       NRIE_PREFNAV, false},
      {"localnav without local navigators",
       "PREFERRED_NAVIGATORS = (NAVIGATOR_LIST=(localnav=)(ADDRESS=(HOST=x)))\n", NRIE_LOCALNAV,
       false},
      {"localnav with a host", "PREFERRED_NAVIGATORS = (NAVIGATOR_LIST=(localnav=)(ADDRESS=(HOST=x)))\n"
       "NAVIGATOR_ADDRESSES = (HOST=y)\n", NRIE_LOCALNAV, false},
      {"manager without name",
       "PREFERRED_CMANAGERS = (CMANAGER=(ADDRESS=(PROTOCOL=TCP)(HOST=a)(PORT=1)))\n", NRIE_NOCMNAME,
       false},
      {"manager without address", "PREFERRED_CMANAGERS = (CMANAGER=(CMANAGER_NAME=A))\n",
       NRIE_NOCMADDR, false},
      {"managers unusable", "PREFERRED_CMANAGERS = (NAME=A)\n", NRIE_PREFCM, false},
  };
  for (const row &r : rows) {
    navigation(r.navigation);
    EXPECT_EQ(r.result, nrigbi(&gd)) << r.name;
    EXPECT_EQ(r.kept, rec() != nullptr) << r.name;
    // The release has to come before the next row, because a kept record would make nrigbi return
    // 0 without reading the new file. For the rows that dropped the record it runs with none
    // there.
    nrigbd(&gd);
    EXPECT_EQ(nullptr, gd.nlsgdnr) << r.name;
  }
}

// The navigator list is composed in a bounded buffer: one that would not
// fit is refused, whether it comes from the navigation file or from a long
// manager name.
TEST_F(RecordTest, NavigatorListThatDoesNotFitIsRefused) {
  std::string list = "PREFERRED_NAVIGATORS = (NAVIGATOR_LIST=";
  for (int i = 0; i < 40; ++i)
    list += "(ADDRESS=(PROTOCOL=TCP)(HOST=navigator-host-" + std::to_string(i) + ".example)(PORT=1))";
  list += ")\nLOCAL_COMMUNITIES = (COMMUNITY=C1)\n";
  // The 40 addresses alone take 2550 characters, 10 of 63 and 30 of 64, so the list is over this
  // size even without the lines around it.
  ASSERT_GT(list.size(), 2048u);
  navigation(list);
  EXPECT_EQ(NRIE_PREFNAV, nrigbi(&gd));
  EXPECT_EQ(nullptr, rec());

  managers("CMANAGER_NAME = " + std::string(2100, 'm') + "\n");
  navigation("LOCAL_COMMUNITIES = (COMMUNITY=C1)\n");
  // The result is the one for preferred navigators although the file names none, since the
  // manager's IPC address is composed into the same list.
  EXPECT_EQ(NRIE_PREFNAV, nrigbi(&gd));
  EXPECT_EQ(nullptr, rec());

  // Just short of the buffer still fits.
  managers("CMANAGER_NAME = " + std::string(1900, 'm') + "\n");
  // The text around the name takes 51 characters, so this list is 1951 long, against 2151 for the
  // refused name.
  EXPECT_EQ(0, nrigbi(&gd));
  ASSERT_NE(nullptr, rec());
  EXPECT_NE(nullptr, rec()->nricdpnv);
}

TEST_F(RecordTest, WithoutGlobalNoRecord) {
  EXPECT_EQ(NRIE_NOGLOBAL, nrigbi(nullptr));
  nrigbd(nullptr);
  nrigbcc(nullptr);
}

TEST_F(RecordTest, OutOfMemoryLeavesNoRecord) {
  navigation("LOCAL_COMMUNITIES = (COMMUNITY=C1)\n");
  // The argument picks which allocation from now on fails, and 0 switches this off again.
  slallocfailnth(1);
  EXPECT_EQ(NRIE_NOMEM, nrigbi(&gd));
  slallocfailnth(0);
  EXPECT_EQ(nullptr, rec());
  // Every later allocation failing in turn: a failure either keeps a
  // usable record or leaves none, and leaks nothing.
  managers("CMANAGER_NAME = X\n");
  navigation(
      "PREFERRED_NAVIGATORS = (ADDRESS=(PROTOCOL=TCP)(HOST=n1)(PORT=1))\n"
      "PREFERRED_CMANAGERS = (CMANAGER=(CMANAGER_NAME=A)(ADDRESS=(PROTOCOL=TCP)(HOST=a)(PORT=1)))\n"
      "LOCAL_COMMUNITIES = (COMMUNITY_LIST=(COMMUNITY=C1)(COMMUNITY=C2))\n");
  // Once n exceeds the allocations one build makes, nothing fails any more and the remaining
  // rounds are plain successful builds.
  for (uint32_t n = 1; n < 400; ++n) {
    slallocfailnth(n);
    const int32_t rc = nrigbi(&gd);
    slallocfailnth(0);
    // The two named codes may come with a record, as they do without memory trouble; any other
    // failure must leave none.
    EXPECT_TRUE(rc == 0 || rec() == nullptr || rc == NRIE_NONAVFILE || rc == NRIE_LOCALCOMM)
        << n << " " << rc;
    // Without this release the next round would find the old record and allocate nothing.
    nrigbd(&gd);
  }
  ASSERT_EQ(0, nrigbi(&gd));
  EXPECT_EQ(1, rec()->nricdnpi);
  EXPECT_EQ(2, rec()->nricdnlc);
}

TEST_F(RecordTest, ParameterFileIsSearchedThroughQrmAdmin) {
  nlpatab *tab = nullptr;
  EXPECT_EQ(NRUE_NOFILE, nruipt(&gd, nullptr, &tab, "qrmnav.zel", 10));
  EXPECT_EQ(nullptr, tab);
  navigation("NAVIGATION = true\n");
  ASSERT_EQ(0, nruipt(&gd, nullptr, &tab, "qrmnav.zel", 10));
  ASSERT_NE(nullptr, tab);
  // The table belongs to the test; TearDown releases only the routing record.
  nlpatrm(nullptr, &tab);
}

TEST(RoutingLists, OneElementIsWrappedIntoItsList) {
  struct row {
    const char *in;
    int32_t result;
    const char *out;
  } rows[] = {
      {"(ADDRESS=(HOST=a))", 0, "(NAVIGATOR_LIST=(ADDRESS=(HOST=a)))"},
      {"(NAVIGATOR_LIST=(ADDRESS=(HOST=a))(ADDRESS=(HOST=b)))", 0,
       "(NAVIGATOR_LIST=(ADDRESS=(HOST=a))(ADDRESS=(HOST=b)))"},
      {"(HOST=a)", -1, "(HOST=a)"},
      {"(NAVIGATOR_LIST=(HOST=a))", -1, "(NAVIGATOR_LIST=(HOST=a))"},
  };
  static const char kPath[] = "NAVIGATOR_LIST/ADDRESS", kWrap[] = "(NAVIGATOR_LIST=)";
  // The tree is passed by address because wrapping gives it a new root. On -1 it is left as it was
  // and still belongs to the caller, so it is freed in either case. A list with the right name but
  // no ADDRESS in it is refused too.
  for (const row &r : rows) {
    nlnvb *t = tree(r.in);
    EXPECT_EQ(r.result, nruscl(nullptr, nullptr, &t, kPath, sizeof kPath - 1, "ADDRESS", 7, kWrap,
                               sizeof kWrap - 1))
        << r.in;
    EXPECT_EQ(r.out, text(t)) << r.in;
    nlnvdeb(t);
  }
}

}  // namespace
}  // namespace routingtest
