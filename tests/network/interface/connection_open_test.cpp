// The client side of the interface's open against peers in processes of
// their own on 127.0.0.1: an in-library listener that echoes, scripted
// listeners that refuse, and ports nobody listens on.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "network/interface/interface_fixture.h"
#include "network/interface/transfer/ni_transfer.h"
#include "network/session/connect/fake_listener.h"
#include "network/session/listen/connection_info.h"

namespace nitest {
namespace {

std::string list(const std::vector<std::string> &descriptions) {
  std::string t = "(DESCRIPTION_LIST=";
  for (const std::string &d : descriptions) t += d;
  return t + ")";
}

TEST(ConnectionOpen, VersionQueryAnswersWithoutConnecting) {
  for (uint32_t flags : {0x10u, 0x11u, 0x811u}) {
    SCOPED_TRACE(flags);
    Open o;
    o.cur.ifcccur = o.cur.ifccsdl = o.cur.ifccrcl = reinterpret_cast<uint8_t *>(&o);
    EXPECT_EQ(NIE_VERSION, o.run("", flags));
    const nivsn *v = static_cast<const nivsn *>(o.cur.ifccptr);
    ASSERT_EQ(&niqvsn, v);
    EXPECT_EQ(10002, v->vsn_nivsn);
    EXPECT_EQ(1, v->prn_nivsn);
    EXPECT_EQ(nullptr, v->dsc_nivsn);
    EXPECT_EQ(nullptr, o.cur.ifcccur);
    EXPECT_EQ(nullptr, o.cur.ifccsdl);
    EXPECT_EQ(nullptr, o.cur.ifccrcl);
    EXPECT_EQ(nullptr, o.vec[0]);
  }
}

// Bytes go both ways through the session handle flag 0x800 returns; the
// connection has its own copy of the vector; the second disconnect finds
// nothing to close.
TEST(ConnectionOpen, ClientMovesBytesBothWaysAndDisconnectsOnce) {
  Home home;
  EXPECT_EQ(0, in_child([&] {
    home.enter();
    Listener peer;
    NI_CHECK(peer.start(1, echo), 1);
    Open o;
    NI_CHECK(o.run(description(tcp(peer.port)), NIOQRM_CLIENT | NIOQRM_HANDLE) == 0, 2);
    nictx *ctx = o.ctx();
    NI_CHECK(ctx != nullptr, 3);
    NI_CHECK(o.maxlen == 0x7FFFFFFF, 4);
    NI_CHECK(o.vec[0] == &ctx->nictxov && o.vec[1] == &ctx->nictxcd, 5);
    NI_CHECK(memcmp(&ctx->nictxov, &niotniov, sizeof niotniov) == 0, 6);
    NI_CHECK(ctx->nictxov.ifcvdscf == nioqds && ctx->nictxov.ifcvflsf == nullptr, 7);
    // A caller's patch of its copy leaves the constant vector alone.
    ctx->nictxov.ifcvtstw = 7;
    NI_CHECK(niotniov.ifcvtstw == 0, 8);
    NI_CHECK(o.cur.ifcccur == ctx->nictxbr.nsbfdbuf && o.cur.ifccsdl == ctx->nictxbr.nsbfdbuf &&
                 o.cur.ifccrcl == ctx->nictxbr.nsbfdbuf,
             9);
    NI_CHECK((ctx->nictxfl & (NICTX_CONNECTED | NICTX_CLIENT)) == (NICTX_CONNECTED | NICTX_CLIENT),
             10);
    NI_CHECK(ctx->nictxcd.nscxdapl[0] == ctx, 11);
    NI_CHECK(round_trip(o.handle(), "ping from the client") == "ping from the client", 12);
    NI_CHECK(nioqds(&o.cur, 0) == 0, 13);
    NI_CHECK(o.cur.ifccptr == nullptr, 14);
    NI_CHECK(nioqds(&o.cur, 0) == NIE_NOTCONN, 15);
    NI_CHECK(nioqds(nullptr, 0) == NIE_NOTCONN, 16);
    NI_CHECK(peer.finish() == 0, 17);
    return 0;
  }));
}

// Breaks travel out of band when the session grants it, unless DISABLE_OOB
// keeps the open from asking.
TEST(ConnectionOpen, DisableOobKeepsBreaksInBand) {
  struct Case {
    const char *params;
    int32_t out_of_band;
  } cases[] = {{"", 1}, {"DISABLE_OOB=on\n", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.params);
    Home home;
    home.params(c.params);
    EXPECT_EQ(0, in_child([&] {
      home.enter();
      Listener peer;
      NI_CHECK(peer.start(1, echo), 1);
      Open o;
      NI_CHECK(o.run(description(tcp(peer.port)), NIOQRM_CLIENT) == 0, 2);
      NI_CHECK(o.ctx()->nictxbt == c.out_of_band, 3);
      NI_CHECK(nioqds(&o.cur, 0) == 0, 4);
      NI_CHECK(peer.finish() == 0, 5);
      return 0;
    }));
  }
}

// More than ten descriptions: refused before any is called, with the fatal
// connect error block in the log.
TEST(ConnectionOpen, ElevenDescriptionsFailWithoutATry) {
  Home home;
  EXPECT_EQ(0, in_child([&] {
    home.enter();
    uint16_t port = 0;
    const int fd = testsupport::loopback_listen(&port, 16);
    NI_CHECK(fd >= 0, 1);
    std::vector<std::string> ds(11, description(tcp(port)));
    Open o;
    NI_CHECK(o.run(list(ds), NIOQRM_CLIENT) == NIE_NORESULT, 2);
    NI_CHECK(o.cur.ifccptr == nullptr, 3);
    NI_CHECK(!called(fd), 4);
    const std::string log = home.log();
    NI_CHECK(log.find("Fatal NI connect error 6413, connecting to:\n (DESCRIPTION_LIST=") !=
                 std::string::npos,
             5);
    NI_CHECK(log.find(std::string(71, '*')) != std::string::npos, 6);
    NI_CHECK(log.find("VERSION INFORMATION:") != std::string::npos, 7);
    NI_CHECK(log.find("Tracing not turned on.") != std::string::npos, 8);
    close(fd);
    return 0;
  }));
}

// With USE_CMAN, a list with a source-routed description uses only that
// one: the others are never called.
TEST(ConnectionOpen, UseCmanTriesOnlyTheSourceRoutedDescription) {
  Home home;
  home.params("USE_CMAN=on\n");
  EXPECT_EQ(0, in_child([&] {
    home.enter();
    uint16_t port = 0;
    const int fd = testsupport::loopback_listen(&port, 16);
    NI_CHECK(fd >= 0, 1);
    Listener peer;
    NI_CHECK(peer.start(3, echo), 2);
    const std::string text = list({description(tcp(port)),
                                   description("(ADDRESS_LIST=" + tcp(peer.port) + ")",
                                               "(SOURCE_ROUTE=yes)"),
                                   description(tcp(port))});
    for (int i = 0; i < 3; ++i) {
      // The random start varies; the outcome may not.
      Open o;
      NI_CHECK(o.run(text, NIOQRM_CLIENT | NIOQRM_HANDLE) == 0, 10 + i);
      NI_CHECK(!called(fd), 20 + i);
      NI_CHECK(round_trip(o.handle(), "cman") == "cman", 30 + i);
      NI_CHECK(nioqds(&o.cur, 0) == 0, 40 + i);
    }
    NI_CHECK(peer.finish() == 0, 70);
    close(fd);
    return 0;
  }));
}

// A scripted listener that refuses the first call with the given refuse
// data.
pid_t refuse_with(FakeListener *l, const std::string &data) {
  if (!l->open()) return -1;
  fflush(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  alarm(10);
  const int fd = l->take();
  if (fd < 0) _exit(100);
  std::string connect;
  if (read_packet(fd, &connect) != NSPTCN) _exit(101);
  uint8_t buf[512] = {};
  const size_t n = nsprfbld(buf, sizeof buf, 0, 0, reinterpret_cast<const uint8_t *>(data.data()),
                            static_cast<uint16_t>(data.size()));
  if (n == 0 || !send_packet(fd, buf, n, NSPTRF)) _exit(102);
  char byte;
  struct pollfd p = {fd, POLLIN, 0};
  while (poll(&p, 1, 5000) == 1 && read(fd, &byte, 1) > 0) {
  }
  _exit(0);
}

// The listener's own number replaces the result when it is a listener
// error; otherwise the mapped session error stays.
TEST(ConnectionOpen, RefusalCarriesTheListenersErrorNumber) {
  struct Case {
    const char *err;
    bool replaces;
  } cases[] = {{"12505", true}, {"99999", false}, {"12531", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.err);
    Home home;
    EXPECT_EQ(0, in_child([&] {
      home.enter();
      FakeListener fake;
      const std::string data = std::string("(DESCRIPTION=(TMP=)(VSNNUM=0)(ERR=") + c.err +
                               ")(ERROR_STACK=(ERROR=(CODE=" + c.err + ")(EMFI=4))))";
      pid_t peer = refuse_with(&fake, data);
      NI_CHECK(peer > 0, 1);
      const std::string text = description(fake.address());
      Open o;
      o.oserr = -5;
      const int rc = o.run(text, NIOQRM_CLIENT);
      NI_CHECK(rc != 0 && rc != NIE_PENDING, 2);
      NI_CHECK((rc == 12505) == c.replaces, 3);
      NI_CHECK(o.cur.ifccptr == nullptr, 4);
      NI_CHECK(o.oserr != -5, 5);  // the OS error slot was written
      const std::string log = home.log();
      NI_CHECK(log.find("Fatal NI connect error " + std::to_string(rc) + ", connecting to:\n " +
                        text) != std::string::npos,
               6);
      NI_CHECK(log.find("  Qrm error struct:\n    nr err code: ") != std::string::npos, 7);
      // Each number is followed by its text from the network's messages.
      NI_CHECK(log.find("    ns main err code: 12564\n    connection refused\n") != std::string::npos, 8);
      NI_CHECK(log.find("not found") == std::string::npos, 11);
      NI_CHECK(log.find("    nt OS err code: ") != std::string::npos, 9);
      NI_CHECK(reap(peer, 10) == 0, 10);
      return 0;
    }));
  }
}

// A connect that nobody answers logs every number of the failure with its
// text: the session layer's secondary number (12560, the adapter's error)
// from the network's messages, the adapter's secondary number (the
// operating system's error) with the system's description.
TEST(ConnectionOpen, RefusedConnectLogsEveryNumberWithItsText) {
  Home home;
  EXPECT_EQ(0, in_child([&] {
    home.enter();
    const std::string text = description(tcp(testsupport::loopback_closed_port()));
    Open o;
    const int rc = o.run(text, NIOQRM_CLIENT);
    NI_CHECK(rc != 0 && rc != NIE_PENDING, 1);
    const std::string log = home.log();
    NI_CHECK(log.find("    ns main err code: 12541\n    no listener\n") != std::string::npos, 2);
    NI_CHECK(log.find("    ns secondary err code: 12560\n    protocol adapter error\n") !=
                 std::string::npos,
             3);
    NI_CHECK(log.find("    nt main err code: 511\n    No listener\n") != std::string::npos, 4);
    NI_CHECK(log.find("    nt secondary err code: 111\n    Connection refused\n") !=
                 std::string::npos,
             5);
    NI_CHECK(log.find("not found") == std::string::npos, 6);
    return 0;
  }));
}

// A non-blocking open returns 3123 while the connect is under way, keeps
// the description count and tried marks across calls, then 0; the
// connection's buffers are those of the session it opened.
TEST(ConnectionOpen, NonBlockingOpenPendsThenCompletes) {
  Home home;
  EXPECT_EQ(0, in_child([&] {
    home.enter();
    Listener peer;
    NI_CHECK(peer.start(1, echo), 1);
    const std::string text =
        list({description(tcp(peer.port)), description(tcp(peer.port))});
    niconi ci;
    memset(&ci, 0, sizeof ci);
    ci.mode_niconi = NICONI_NOBLOCK;
    Open o;
    int rc = o.run(text, NIOQRM_CLIENT | NIOQRM_HANDLE, &ci);
    NI_CHECK(rc == NIE_PENDING, 2);
    NI_CHECK(ci.retry_niconi == 1 && ci.retcode_niconi == NIE_PENDING, 3);
    NI_CHECK(ci.dsc_count == 2 && ci.nic_niconi != nullptr, 4);
    NI_CHECK(ci.tried_dsc[0] + ci.tried_dsc[1] == 1, 5);
    uint8_t marks[10];
    memcpy(marks, ci.tried_dsc, sizeof marks);
    for (int i = 0; i < 500 && rc == NIE_PENDING; ++i) {
      struct timespec ts = {0, 5 * 1000 * 1000};
      nanosleep(&ts, nullptr);
      rc = o.run(text, NIOQRM_CLIENT | NIOQRM_HANDLE, &ci);
      if (rc == NIE_PENDING) NI_CHECK(memcmp(marks, ci.tried_dsc, sizeof marks) == 0, 6);
    }
    NI_CHECK(rc == 0, 7);
    NI_CHECK(ci.retry_niconi == 0 && ci.retcode_niconi == 0, 8);
    nictx *ctx = o.ctx();
    NI_CHECK(ctx != nullptr && (ctx->nictxfl & NICTX_CONNECTED) != 0, 9);
    nsinf session;
    memset(&session, 0, sizeof session);
    nsgetcinfo(o.handle(), &session);
    NI_CHECK(session.nsinfsdu != 0 && ctx->nictxbr.nsbfdlen + 10 >= session.nsinfsdu &&
                 ctx->nictxbs.nsbfdlen == ctx->nictxbr.nsbfdlen,
             10);
    NI_CHECK(round_trip(o.handle(), "after the wait") == "after the wait", 11);
    NI_CHECK(nioqds(&o.cur, 0) == 0, 12);
    NI_CHECK(peer.finish() == 0, 13);
    return 0;
  }));
}

// Each pick of an untried description may look at the whole list: the one
// description that answers is found whatever the random start, so no open
// ends while a description is left untried.
TEST(ConnectionOpen, EveryDescriptionOfAListIsTried) {
  Home home;
  EXPECT_EQ(0, in_child([&] {
    home.enter();
    constexpr int kOpens = 4;
    Listener peer;
    NI_CHECK(peer.start(kOpens, [](nscxd *) { return 0; }), 1);
    std::vector<std::string> ds;
    for (int i = 0; i < 9; ++i) ds.push_back(description(tcp(testsupport::loopback_closed_port())));
    ds.push_back(description(tcp(peer.port)));
    for (int i = 0; i < kOpens; ++i) {
      Open o;
      NI_CHECK(o.run(list(ds), NIOQRM_CLIENT) == 0, 10 + i);
      NI_CHECK(nioqds(&o.cur, 0) == 0, 20 + i);
    }
    NI_CHECK(peer.finish() == 0, 2);
    return 0;
  }, 40));
}

// Connections open at once each hold the interface block: closing some
// leaves the others working.
TEST(ConnectionOpen, OverlappingConnectionsKeepTheInterfaceBlock) {
  Home home;
  EXPECT_EQ(0, in_child([&] {
    home.enter();
    // One listener serves its calls one after another: b and c call two.
    Listener first, second;
    NI_CHECK(first.start(2, echo), 1);
    NI_CHECK(second.start(1, echo), 12);
    Open a, b, c;
    NI_CHECK(a.run(description(tcp(first.port)), NIOQRM_CLIENT | NIOQRM_HANDLE) == 0, 2);
    NI_CHECK(nioqds(&a.cur, 0) == 0, 3);
    NI_CHECK(b.run(description(tcp(first.port)), NIOQRM_CLIENT | NIOQRM_HANDLE) == 0, 4);
    NI_CHECK(c.run(description(tcp(second.port)), NIOQRM_CLIENT | NIOQRM_HANDLE) == 0, 5);
    NI_CHECK(b.ctx()->nictxog == c.ctx()->nictxog && b.ctx()->nictxog != nullptr, 6);
    NI_CHECK(nioqds(&b.cur, 0) == 0, 7);
    NI_CHECK(c.ctx()->nictxgh->nlsgdgyt == c.ctx()->nictxog, 8);
    NI_CHECK(round_trip(c.handle(), "still here") == "still here", 9);
    NI_CHECK(nioqds(&c.cur, 0) == 0, 10);
    NI_CHECK(first.finish() == 0, 13);
    NI_CHECK(second.finish() == 0, 11);
    return 0;
  }));
}

}  // namespace
}  // namespace nitest
