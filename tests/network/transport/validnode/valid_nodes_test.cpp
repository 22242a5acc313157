// Valid-node checking: list values parsed into entries, peers checked
// against the lists, and the data loaded from the protocol file, with the
// cases where checking is asked for and cannot be done (only 127.0.0.1 may
// connect then) and where the file cannot be read (no checking).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/child_check.h"
#include "core/os/os_alloc.h"
#include "network/common/trace/trace_support.h"
#include "network/transport/validnode/valid_nodes.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> entries(const ntvlnd *nd) {
  std::vector<std::string> out;
  for (; nd != nullptr; nd = nd->ntvlndnext) out.emplace_back(nd->ntvlndtxt);
  return out;
}

std::vector<std::string> parse(const std::string &value, nlstdgd *gd = nullptr) {
  ntvlst vl{};
  EXPECT_EQ(0, ntvllhs(gd, &vl, value.data(), value.size(), NTVL_LIST_EXCLUDED));
  EXPECT_EQ(nullptr, vl.ntvlinv);
  std::vector<std::string> out = entries(vl.ntvlexc);
  ntvlclr(&vl);
  return out;
}

const std::string k59(59, '1');
const std::string k60(60, '1');

TEST(ValidNodeLists, ValuesSplitIntoEntries) {
  struct Case {
    std::string value;
    std::vector<std::string> want;
  } cases[] = {
      {"(10.0.0.1, 10.0.0.2)", {"10.0.0.1", "10.0.0.2"}},
      {"(127.0.0.3)", {"127.0.0.3"}},
      // No parentheses and no delimiter after the last entry: it is lost.
      {"10.0.0.1,10.0.0.2", {"10.0.0.1"}},
      {"10.0.0.1", {}},
      // Blanks around an entry are not part of it.
      {"( 10.0.0.1 , 10.0.0.2 )", {"10.0.0.1", "10.0.0.2"}},
      {"((10.0.0.1),10.0.0.2)", {"10.0.0.1)", "10.0.0.2"}},
      {"()", {""}},
      // Host names become the dotted text of their first address; an
      // unknown one an empty entry that matches no peer.
      {"(localhost, 10.0.0.4)", {"127.0.0.1", "10.0.0.4"}},
      {"(no-such-host.invalid)", {""}},
      // 59 characters fit; a longer entry is skipped on its own, never cut.
      {"(" + k59 + ")", {k59}},
      {"(" + k60 + ", 10.0.0.9)", {"10.0.0.9"}},
      {"(a" + std::string(70, 'b') + ".invalid, 10.0.0.9)", {"", "10.0.0.9"}},
      // An entry holding a NUL is skipped: cut at the NUL it would keep a
      // trailing blank ("1. "), name another host or look up a cut name.
      {std::string("( 10.0,1. ") + std::string(18, '\0') + ".0 10.0.0.2 )", {"10.0"}},
      {std::string("(10.0.0.1\0.5, 10.0.0.2)", 23), {"10.0.0.2"}},
      {std::string("(localhost\0.example, 10.0.0.2)", 30), {"10.0.0.2"}},
  };
  for (const Case &c : cases) EXPECT_EQ(c.want, parse(c.value)) << c.value;
}

TEST(ValidNodeLists, PeersCheckedByMode) {
  ntvlst vl{};
  const std::string inv = "(10.0.0.1, 10.0.0.2)", exc = "(10.0.0.9)";
  ASSERT_EQ(0, ntvllhs(nullptr, &vl, inv.data(), inv.size(), NTVL_LIST_INVITED));
  ASSERT_EQ(0, ntvllhs(nullptr, &vl, exc.data(), exc.size(), NTVL_LIST_EXCLUDED));
  struct Case {
    uint8_t mode;
    const char *peer;
    int32_t want;
  } cases[] = {
      {NTVL_OFF, "10.0.0.9", NTVL_ACCEPT},
      {NTVL_INVITED, "10.0.0.2", NTVL_ACCEPT},
      {NTVL_INVITED, "10.0.0.3", NTVL_REFUSE},
      {NTVL_INVITED, "127.0.0.1", NTVL_ACCEPT},
      {NTVL_INVITED, "10.0.0.9", NTVL_REFUSE},
      {NTVL_INVITED, "10.0.0.10", NTVL_REFUSE},  // exact text, no prefix match
      {NTVL_EXCLUDED, "10.0.0.9", NTVL_REFUSE},
      {NTVL_EXCLUDED, "10.0.0.1", NTVL_ACCEPT},
      {NTVL_LOOPBACK, "127.0.0.1", NTVL_ACCEPT},
      {NTVL_LOOPBACK, "10.0.0.1", NTVL_REFUSE},
      {NTVL_LOOPBACK, "127.0.0.2", NTVL_REFUSE},
  };
  for (const Case &c : cases) {
    vl.ntvlmode = c.mode;
    EXPECT_EQ(c.want, ntvlser(c.peer, &vl)) << int(c.mode) << " " << c.peer;
  }
  // An invited key whose entries were all skipped still invites nobody.
  ntvlst none{};
  none.ntvlmode = NTVL_INVITED;
  EXPECT_EQ(NTVL_REFUSE, ntvlser("10.0.0.1", &none));
  EXPECT_EQ(NTVL_ACCEPT, ntvlser("127.0.0.1", &none));
  EXPECT_EQ(NTVL_ACCEPT, ntvlser("10.0.0.1", nullptr));  // not loaded
  ntvlclr(&vl);
  EXPECT_EQ(nullptr, vl.ntvlinv);
  EXPECT_EQ(nullptr, vl.ntvlexc);
}

TEST(ValidNodeLists, SocketAddressesCheckedAsDottedText) {
  ntvlst vl{};
  const std::string inv = "(127.0.0.3)";
  ASSERT_EQ(0, ntvllhs(nullptr, &vl, inv.data(), inv.size(), NTVL_LIST_INVITED));
  vl.ntvlmode = NTVL_INVITED;
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  struct Case {
    const char *peer;
    int32_t want;
  } cases[] = {{"127.0.0.3", NTVL_ACCEPT}, {"127.0.0.1", NTVL_ACCEPT}, {"127.0.0.2", NTVL_REFUSE}};
  for (const Case &c : cases) {
    ASSERT_EQ(1, inet_pton(AF_INET, c.peer, &sin.sin_addr));
    EXPECT_EQ(c.want, nttvlser(nullptr, &sin, &vl)) << c.peer;
  }
  // Another family never passes a check that is on, and passes one that is off.
  sockaddr_in other = sin;
  other.sin_family = AF_INET6;
  EXPECT_EQ(NTVL_REFUSE, nttvlser(nullptr, &other, &vl));
  EXPECT_EQ(NTVL_REFUSE, nttvlser(nullptr, nullptr, &vl));
  vl.ntvlmode = NTVL_OFF;
  EXPECT_EQ(NTVL_ACCEPT, nttvlser(nullptr, &other, &vl));
  EXPECT_EQ(NTVL_ACCEPT, nttvlser(nullptr, &sin, nullptr));
  ntvlclr(&vl);
}

TEST(ValidNodeLists, MemoryExhaustionFailsTheParse) {
  const std::string value = "(10.0.0.1, 10.0.0.2, 10.0.0.3)";
  for (uint32_t n = 1; n <= 3; ++n) {
    ntvlst vl{};
    slallocfailnth(n);
    EXPECT_EQ(-1, ntvllhs(nullptr, &vl, value.data(), value.size(), NTVL_LIST_INVITED)) << n;
    slallocfailnth(0);
    EXPECT_EQ(n - 1, entries(vl.ntvlinv).size());
    ntvlclr(&vl);
  }
}

// Loading, in a child: the protocol file is found through the environment.
struct LoadCase {
  const char *label;
  const char *file;   // null: no file
  int32_t rc;
  uint8_t mode;
  std::vector<std::string> invited, excluded;
};

void write_admin(const std::string &dir, const char *text) {
  testsupport::spit(dir + "/protocol.zel", text);
}

TEST(ValidNodeLoad, ProtocolFileDecidesTheMode) {
  const LoadCase cases[] = {
      {"no file", nullptr, 0, NTVL_OFF, {}, {}},
      {"checking absent", "tcp.invited_nodes = (10.0.0.1)\n", 0, NTVL_OFF, {}, {}},
      {"checking no", "tcp.validnode_checking = no\ntcp.invited_nodes = (10.0.0.1)\n", 0,
       NTVL_OFF, {}, {}},
      {"checking yesterday", "tcp.validnode_checking = yesterday\ntcp.excluded_nodes = (10.0.0.1)\n",
       0, NTVL_EXCLUDED, {}, {"10.0.0.1"}},
      {"invited", "TCP.VALIDNODE_CHECKING = YES\ntcp.invited_nodes = (10.0.0.1, 10.0.0.2)\n", 0,
       NTVL_INVITED, {"10.0.0.1", "10.0.0.2"}, {}},
      {"both lists", "tcp.validnode_checking = yes\ntcp.invited_nodes = (10.0.0.1)\n"
                     "tcp.excluded_nodes = (10.0.0.1)\n",
       0, NTVL_INVITED, {"10.0.0.1"}, {}},
      {"excluded", "tcp.validnode_checking = yes\ntcp.excluded_nodes = (10.0.0.9, localhost)\n", 0,
       NTVL_EXCLUDED, {}, {"10.0.0.9", "127.0.0.1"}},
      {"neither list", "tcp.validnode_checking = yes\ntcp.nodelay = yes\n", 503, NTVL_LOOPBACK, {},
       {}},
      {"other protocol", "ipc.validnode_checking = yes\n", 0, NTVL_OFF, {}, {}},
      // A line the reader skips may have been part of the lists.
      {"damaged", "tcp.validnode_checking = yes\ntcp.invited_nodes (10.0.0.1)\n"
                  "tcp.excluded_nodes = (10.0.0.9)\n",
       503, NTVL_LOOPBACK, {}, {}},
  };
  testsupport::temp_dir t;
  expect_in_child([&] {
    const std::string admin = t / "admin";
    CHILD_CHECK(mkdir(admin.c_str(), 0777) == 0);
    setenv("QRM_ADMIN", admin.c_str(), 1);
    for (const LoadCase &c : cases) {
      unlink((admin + "/protocol.zel").c_str());
      if (c.file != nullptr) write_admin(admin, c.file);
      ntvlst vl{};
      CHILD_CHECK_CASE(ntvllt(nullptr, &vl, "tcp") == c.rc, c.label);
      CHILD_CHECK_CASE(vl.ntvlmode == c.mode, c.label);
      CHILD_CHECK_CASE(entries(vl.ntvlinv) == c.invited, c.label);
      CHILD_CHECK_CASE(entries(vl.ntvlexc) == c.excluded, c.label);
      // The table stays for the adapter's other parameters.
      CHILD_CHECK_CASE((vl.ntvlpar != nullptr) == (c.file != nullptr), c.label);
      ntvlclr(&vl);
      CHILD_CHECK_CASE(vl.ntvlpar == nullptr && vl.ntvlmode == NTVL_OFF, c.label);
    }
  });
}

// The installation home's network/admin directory is searched when
// QRM_ADMIN is not set.
TEST(ValidNodeLoad, FileFoundInTheInstallationHome) {
  testsupport::temp_dir t;
  expect_in_child([&] {
    const std::string home = t / "home";
    for (const std::string &d : {home, home + "/network", home + "/network/admin"})
      CHILD_CHECK(mkdir(d.c_str(), 0777) == 0);
    unsetenv("QRM_ADMIN");
    setenv("TUMBIX_HOME", home.c_str(), 1);
    write_admin(home + "/network/admin",
                "tcp.validnode_checking = yes\ntcp.invited_nodes = (127.0.0.3)\n");
    ntvlst vl{};
    CHILD_CHECK(ntvllt(nullptr, &vl, "tcp") == 0 && vl.ntvlmode == NTVL_INVITED);
    CHILD_CHECK(ntvlser("127.0.0.3", &vl) == NTVL_ACCEPT);
    CHILD_CHECK(ntvlser("127.0.0.2", &vl) == NTVL_REFUSE);
    ntvlclr(&vl);
    // A file that cannot be read means no checking.
    const std::string file = home + "/network/admin/protocol.zel";
    CHILD_CHECK(unlink(file.c_str()) == 0 && mkdir(file.c_str(), 0777) == 0);
    CHILD_CHECK(ntvllt(nullptr, &vl, "tcp") == 0 && vl.ntvlmode == NTVL_OFF);
    CHILD_CHECK(ntvlser("127.0.0.2", &vl) == NTVL_ACCEPT);
    ntvlclr(&vl);
  });
}

// Whatever allocation fails, a load that asked for checking either checks
// the whole list or lets only the loopback host in.
TEST(ValidNodeLoad, MemoryExhaustionNeverTurnsCheckingOff) {
  testsupport::temp_dir t;
  expect_in_child([&] {
    const std::string admin = t / "admin";
    CHILD_CHECK(mkdir(admin.c_str(), 0777) == 0);
    setenv("QRM_ADMIN", admin.c_str(), 1);
    write_admin(admin, "tcp.validnode_checking = yes\ntcp.invited_nodes = (10.0.0.1, 10.0.0.2)\n");
    bool failed = false, passed = false;
    for (uint32_t n = 1; n < 200 && !passed; ++n) {
      ntvlst vl{};
      slallocfailnth(n);
      const int32_t rc = ntvllt(nullptr, &vl, "tcp");
      slallocfailnth(0);
      if (rc == 0 && vl.ntvlmode == NTVL_INVITED &&
          entries(vl.ntvlinv) == std::vector<std::string>{"10.0.0.1", "10.0.0.2"}) {
        passed = true;
      } else {
        CHILD_CHECK(rc == 503 && vl.ntvlmode == NTVL_LOOPBACK);
        CHILD_CHECK(ntvlser("10.0.0.1", &vl) == NTVL_REFUSE);
        CHILD_CHECK(ntvlser("127.0.0.1", &vl) == NTVL_ACCEPT);
        failed = true;
      }
      ntvlclr(&vl);
    }
    CHILD_CHECK(failed && passed);
  });
}

class ValidNodeTrace : public tracetest::TraceTest {};

// The trace names skipped entries, unknown hosts, the unusable load and
// every checked peer.
TEST_F(ValidNodeTrace, DecisionsAreTraced) {
  expect_in_child([&] {
    const std::string admin = dir_ / "admin";
    CHILD_CHECK(mkdir(admin.c_str(), 0777) == 0);
    setenv("QRM_ADMIN", admin.c_str(), 1);
    tracetest::TraceFile f(dir_.path().string(), "v.trc");
    nldtcx *cx = make(f, "16");
    CHILD_CHECK(cx != nullptr);
    nlepe pe{};
    nlstdgd gd{};
    gd.nlsgdnpe = &pe;
    gd.nlsgdntc = cx;
    write_admin(admin, ("tcp.validnode_checking = yes\ntcp.invited_nodes = (" + k60 +
                        ", no-such-host.invalid, 10.0.0.1)\n").c_str());
    ntvlst vl{};
    CHILD_CHECK(ntvllt(&gd, &vl, "tcp") == 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    inet_pton(AF_INET, "10.0.0.7", &sin.sin_addr);
    CHILD_CHECK(nttvlser(&gd, &sin, &vl) == NTVL_REFUSE);
    ntvlclr(&vl);
    write_admin(admin, "tcp.validnode_checking = yes\n");
    CHILD_CHECK(ntvllt(&gd, &vl, "tcp") == 503);
    ntvlclr(&vl);
    const std::string text = f.text();
    for (const std::string &want :
         {"ntvllhs: entry of more than 59 characters skipped: " + k59 + "...\n",
          std::string("ntvllhs: host name no-such-host.invalid unknown: its entry matches no peer\n"),
          std::string("ntvllhs: invited list entry: 10.0.0.1\n"),
          std::string("ntvllt: valid-node checking on with the invited list\n"),
          std::string("nttvlser: peer 10.0.0.7 refused\n"),
          std::string("ntvllt: valid-node parameters unusable (error 503): only 127.0.0.1 may connect\n")})
      CHILD_CHECK_CASE(text.find(want) != std::string::npos, want.c_str());
    nldtdestroy(&pe, &cx);
  });
}

}  // namespace
