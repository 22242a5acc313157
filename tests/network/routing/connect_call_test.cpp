// The routing connect over loopback: plain address lists without routing
// files, the connect data and descriptor handed back, and the failures a
// descriptor or a peer can cause.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "network/routing/connect_fixture.h"
#include "network/session/global/session_errors.h"

namespace connecttest {
namespace {

const char kService[] = "(CONNECT_DATA=(SID=s))";

std::string list(std::initializer_list<std::string> addresses) {
  std::string t = "(DESCRIPTION=(ADDRESS_LIST=";
  for (const std::string &a : addresses) t += a;
  return t + ")" + kService + ")";
}

// Tried in list order, once each: the address without a listener fails,
// the next one answers, and the one after it is never called.
TEST_F(ConnectTest, PlainListIsTriedInOrderUntilTheFirstSuccess) {
  FakeListener good, never;
  ASSERT_TRUE(good.open());
  ASSERT_TRUE(never.open());
  const std::string desc = list({tcp(closed_port()), good.address(), never.address()});
  // The peer is sent the whole descriptor; an address used directly
  // carries no failover list.
  pid_t peer = serve(good, [&](int fd) {
    return accept_with(fd, desc, "welcome") == 0 ? 0 : 10;
  });
  uint8_t buf[64] = {};
  nscnd cdata{0, sizeof buf, buf};
  ASSERT_EQ(0, call(desc, &cdata)) << res.nsresnr << "/" << res.nsresns;
  EXPECT_EQ(0, res.nsresnr);
  EXPECT_EQ("welcome", std::string(reinterpret_cast<char *>(buf), cdata.nscndlen));
  EXPECT_EQ(NRIE_REFUSED, rec()->nricdres[0].nsresnr);
  EXPECT_EQ(NSE_REFUSED, rec()->nricdres[0].nsresns);
  EXPECT_EQ(0, rec()->nricdres[1].nsresnr);
  struct pollfd p = {never.fd, POLLIN, 0};
  EXPECT_EQ(0, poll(&p, 1, 0)) << "the third address was called";
  nsclose(&cxd, 0, 0);
  EXPECT_EQ(0, wait_child(peer));
}

TEST_F(ConnectTest, UsedUpListKeepsEachAttemptsMappedError) {
  const std::string desc =
      list({tcp(closed_port()), tcp(closed_port()), tcp(closed_port())});
  EXPECT_EQ(-1, call(desc));
  EXPECT_EQ(NRIE_NOADDR, res.nsresnr);
  EXPECT_EQ(NSE_REFUSED, res.nsresns);  // the last attempt's session error
  for (int slot = 0; slot < 3; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(NRIE_REFUSED, rec()->nricdres[slot].nsresnr);
    EXPECT_EQ(NSE_REFUSED, rec()->nricdres[slot].nsresns);
  }
  EXPECT_EQ(0, rec()->nricdres[3].nsresnr);
  EXPECT_EQ(-1, rec()->nricdrsp);
  EXPECT_EQ(nullptr, cxd.nscxdptr[NSCXD_CTX]);
}

// Once the first four slots are used, the last one keeps the latest result.
TEST_F(ConnectTest, FifthSlotKeepsTheLatestFailure) {
  const std::string closed = tcp(closed_port());
  EXPECT_EQ(-1, call(list({closed, closed, closed, closed, closed,
                           "(ADDRESS=(PROTOCOL=nosuch)(HOST=127.0.0.1))"})));
  EXPECT_EQ(NRIE_NOADDR, res.nsresnr);
  for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(NRIE_REFUSED, rec()->nricdres[slot].nsresnr);
  // An unknown protocol names no adapter.
  EXPECT_EQ(NSE_NOADAPTER, rec()->nricdres[4].nsresns);
  EXPECT_EQ(NRIE_NOADAPTER, rec()->nricdres[4].nsresnr);
}

// A local (IPC) hop is sent what is left of the descriptor, and later
// attempts send that text as well: the addresses already tried are gone.
TEST_F(ConnectTest, AfterALocalHopThePeerIsSentTheRestOfTheList) {
  FakeListener good;
  ASSERT_TRUE(good.open());
  const std::string local = "(ADDRESS=(PROTOCOL=IPC)(KEY=morvex_no_such_key_" +
                            std::to_string(getpid()) + "))";
  const std::string rest = "(DESCRIPTION=(ADDRESS_LIST=" + good.address() + ")" + kService + ")";
  pid_t peer = serve(good, [&](int fd) { return accept_with(fd, rest, "") == 0 ? 0 : 10; });
  ASSERT_EQ(0, call(list({local, good.address()}))) << res.nsresnr << "/" << res.nsresns;
  EXPECT_EQ(NRIE_REFUSED, rec()->nricdres[0].nsresnr);  // nothing listens on the key
  nsclose(&cxd, 0, 0);
  EXPECT_EQ(0, wait_child(peer));
}

// One address ends the call at its first failure with the mapped error; a
// bare address or list is read as if inside a DESCRIPTION.
TEST_F(ConnectTest, SingleAddressFailsWithItsMappedError) {
  const std::string closed = tcp(closed_port());
  struct Case {
    std::string descriptor;
    int32_t error;
  } cases[] = {
      {"(DESCRIPTION=" + closed + kService + ")", NRIE_REFUSED},
      {closed, NRIE_REFUSED},
      {"(ADDRESS_LIST=" + closed + ")", NRIE_NOADDR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.descriptor);
    EXPECT_EQ(-1, call(c.descriptor));
    EXPECT_EQ(c.error, res.nsresnr);
    EXPECT_EQ(NSE_REFUSED, res.nsresns);
    EXPECT_EQ(NRIE_REFUSED, rec()->nricdres[0].nsresnr);
  }
}

// Connect data that does not fit the caller's buffer is not cut short: the
// new session is closed and the call fails.
TEST_F(ConnectTest, ConnectDataLargerThanTheBufferClosesTheSession) {
  FakeListener good;
  ASSERT_TRUE(good.open());
  pid_t peer = serve(good, [](int fd) {
    if (accept_with(fd, "", std::string(100, 'd')) != 0) return 10;
    return confirms_close(fd) ? 0 : 11;
  });
  uint8_t buf[16];
  nscnd cdata{0, sizeof buf, buf};
  EXPECT_EQ(-1, call("(DESCRIPTION=" + good.address() + kService + ")", &cdata));
  EXPECT_EQ(NRIE_SMALL, res.nsresnr);
  EXPECT_EQ(0u, cdata.nscndlen);
  EXPECT_EQ(nullptr, cxd.nscxdptr[NSCXD_CTX]);
  EXPECT_EQ(0, wait_child(peer));
}

// The failover list a descriptor carried comes back inside its
// DESCRIPTION, while the peer of a direct address is sent none.
TEST_F(ConnectTest, CarriedFailoverListComesBackInsideTheDescriptor) {
  FakeListener good;
  ASSERT_TRUE(good.open());
  const std::string fadrl = "(FADRL=(COMMUNITY_LIST=(COMMUNITY=Z))(FC=(Z=))(FG=(M=(T=0)(C=Z))))";
  const std::string sent = "(DESCRIPTION=" + good.address() + kService + ")";
  pid_t peer = serve(good, [&](int fd) {
    std::string p;
    return accept_with(fd, sent, "") == 0 ? 0 : 10;
  });
  std::string back;
  ASSERT_EQ(0, call("(DESCRIPTION=" + fadrl + good.address() + kService + ")", nullptr, 1024,
                    &back))
      << res.nsresnr;
  EXPECT_EQ("(DESCRIPTION=" + good.address() + kService + fadrl + ")", back);
  // The record starts the next call with a fresh list.
  EXPECT_EQ("(FADRL=(FC=)(FG=))", [&] {
    char t[256];
    uint32_t len = 0;
    return nlnvcrs(rec()->nricdfal, t, sizeof t, &len) == 0 ? std::string(t, len) : "";
  }());
  nsclose(&cxd, 0, 0);
  EXPECT_EQ(0, wait_child(peer));
}

// A descriptor rewritten after a successful connect that no longer fits the
// caller's buffer fails the call, and the session it opened is closed.
TEST_F(ConnectTest, RewrittenDescriptorThatDoesNotFitClosesTheSession) {
  FakeListener good;
  ASSERT_TRUE(good.open());
  pid_t peer = serve(good, [](int fd) {
    if (accept_with(fd, "", "") != 0) return 10;
    return confirms_close(fd) ? 0 : 11;
  });
  std::string back = "unchanged";
  EXPECT_EQ(-1, call("(DESCRIPTION=(FADRL=)" + good.address() + ")", nullptr, 0, &back));
  EXPECT_EQ(NRIE_SMALL, res.nsresnr);
  EXPECT_EQ("", back);
  EXPECT_EQ(nullptr, cxd.nscxdptr[NSCXD_CTX]);
  EXPECT_EQ(0, wait_child(peer));
}

// A refusal whose data is no gateway information, and a session error
// routing does not handle, end the call.
TEST_F(ConnectTest, PeerFailuresRoutingCannotHandle) {
  struct Case {
    const char *name;
    int (*part)(int);
    int32_t error;
  } cases[] = {
      {"refused with plain text",
       [](int fd) {
         std::string p;
         if (read_packet(fd, &p) != NSPTCN) return 1;
         uint8_t buf[64] = {};
         const char why[] = "go away";
         size_t n = nsprfbld(buf, sizeof buf, 0, 0, reinterpret_cast<const uint8_t *>(why),
                             sizeof why - 1);
         return send_packet(fd, buf, n, NSPTRF) ? 0 : 2;
       },
       NRIE_GWAYINFO},
      {"closed at once", [](int fd) { return close(fd) == 0 ? 0 : 1; }, NRIE_UNHANDLED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakeListener peer_listener;
    ASSERT_TRUE(peer_listener.open());
    pid_t peer = serve(peer_listener, c.part);
    uint8_t buf[64];
    nscnd cdata{0, sizeof buf, buf};
    EXPECT_EQ(-1, call(list({peer_listener.address(), tcp(closed_port())}), &cdata));
    EXPECT_EQ(c.error, res.nsresnr);
    EXPECT_EQ(0, wait_child(peer));
  }
}

// The text that does not parse is left NUL-terminated at its length, so
// the caller can show it.
TEST_F(ConnectTest, DescriptorThatDoesNotParse) {
  char buf[64];
  memset(buf, 'X', sizeof buf);
  memcpy(buf, "(DESCRIPTION=(ADDRESS=", 22);
  nscnd desc{22, sizeof buf, reinterpret_cast<uint8_t *>(buf)};
  EXPECT_EQ(-1, nricall(gbu, &cxd, &desc, nullptr, nullptr, &res));
  EXPECT_EQ(NRIE_BADDESC, res.nsresnr);
  EXPECT_STREQ("(DESCRIPTION=(ADDRESS=", buf);
}

TEST_F(ConnectTest, WithoutSessionGlobalNothingIsCalled) {
  nscnd desc{0, 0, nullptr};
  EXPECT_EQ(-1, nricall(nullptr, &cxd, &desc, nullptr, nullptr, &res));
  EXPECT_EQ(NRIE_NOGLOBAL, res.nsresnr);
  EXPECT_EQ(-1, nricall(gbu, &cxd, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(NRIE_BADDESC, cxd.nscxdres.nsresnr);
}

TEST(RoutingConnect, ManagerNamesAreRemovedFromTheRoutingText) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"(ADDRESS=(PROTOCOL=TCP)(CMANAGER_NAME=M)(PORT=1))", "(ADDRESS=(PROTOCOL=TCP)(PORT=1))"},
      {"(A=(cmanager_name=x)(B=1)(CMANAGER_NAME=y))", "(A=(B=1))"},
      {"(A=(CMANAGER=1))", "(A=(CMANAGER=1))"},
      {"(A=(CMANAGER_NAME=unclosed", "(A="},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    char buf[128] = {};
    memcpy(buf, c.in.data(), c.in.size());
    nscnd text{static_cast<uint32_t>(c.in.size()), sizeof buf, reinterpret_cast<uint8_t *>(buf)};
    nrubla(nullptr, &text);
    EXPECT_EQ(c.out, std::string(buf, text.nscndlen));
    EXPECT_EQ('\0', buf[text.nscndlen]);
  }
}

TEST(RoutingConnect, SessionErrorsMapToRoutingErrors) {
  const int32_t table[][2] = {
      {12533, 12221}, {12538, 12222}, {12540, 12223}, {12541, 12224}, {12543, 12225},
      {12549, 12226}, {12550, 12227}, {12557, 12228}, {12558, 12236}, {12564, 12203},
      {12535, 12203}, {0, 12203},
  };
  for (const auto &row : table) {
    nsres r{};
    r.nsresns = row[0];
    EXPECT_EQ(row[1], nrirme(nullptr, &r)) << row[0];
  }
}

}  // namespace
}  // namespace connecttest
