// A pre-spawned server against a fake listener: the listener is this test
// process speaking raw session packets on a loopback socket; the server and
// its client run in child processes of their own. Every wait is bounded.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "network/common/utils/network_utils.h"
#include "network/interface/connection/ni_connection.h"
#include "network/interface/startup/ni_startup.h"
#include "network/interface/interface_fixture.h"
#include "network/session/connect/fake_listener.h"
#include "network/session/connect/session_connect.h"
#include "network/session/open/session_open.h"
#include "support/child_wait.h"
#include "support/loopback.h"

namespace {

using nitest::answer_command;
using nitest::handler_text;
using nitest::own_port;

// Whether another connection arrives at the listener within ms.
bool another_call(FakeListener *fake, int ms) {
  struct pollfd pf = {fake->fd, POLLIN, 0};
  return poll(&pf, 1, ms) == 1;
}

// What the server child reports through its pipe, in order.
struct ServerReport {
  int32_t open = -1;        // niqpsini
  uint16_t flags = 0;       // initflag_niqps after it
  int32_t same_id = 0;      // srvid_niqps is the handler identifier
  int32_t stays = -2;       // niqpsds after the client
  uint16_t flags_after = 0; // initflag_niqps after niqpsds
  int32_t released = 0;     // after niqpsptrm: no handle, no endpoint, no texts
  int32_t again = -2;       // niqpsds once released
  int32_t reopen = -2;      // niqpsini for the next client (stay_open)
  uint16_t reopen_flags = 0;
};

// The server: opens as a pre-spawned server, reports, and after a client
// asks whether to stay and unregisters.
[[noreturn]] void run_server(int out, const std::string &text, bool after_client,
                             bool stay_open = false) {
  setenv("TUMBIX_SID", "orcl", 1);
  alarm(30);
  ServerReport rep;
  nlstdgd *gd = nullptr;
  if (nigini1(&gd, 0, nullptr) != 0) _exit(10);
  niqbl *blk = static_cast<niqbl *>(gd->nlsgdgyt);
  nsind ind{};
  ind.mxs_nsind = 8;
  if (nsgblini(gd, &blk->niqblns, &ind) == nullptr) _exit(11);
  niqps *ps = &blk->niqblps;
  nscxd cxd{};
  uint8_t data[1024];
  nscnd lsndata{0, sizeof data, data};
  nsinf inf{};
  rep.open = niqpsini(nullptr, gd, ps, text.data(), text.size(), &cxd, &lsndata, &inf);
  rep.flags = ps->initflag_niqps;
  nluid_t want;
  nluifs(handler_text().c_str(), &want);
  rep.same_id = memcmp(ps->srvid_niqps, want.nluidbytes, sizeof want.nluidbytes) == 0;
  if (rep.open == 0 && after_client) {
    nsdisc(&cxd, 0);
    rep.stays = niqpsds(gd, ps);
    rep.flags_after = ps->initflag_niqps;
    if (stay_open) {
      // The next open comes with a session global of its own, as the
      // interface's open makes one each time.
      if (nsgblini(gd, &blk->niqblns, &ind) == nullptr) _exit(13);
      memset(&cxd, 0, sizeof cxd);
      lsndata.nscndlen = 0;
      rep.reopen = niqpsini(nullptr, gd, ps, text.data(), text.size(), &cxd, &lsndata, &inf);
      rep.reopen_flags = ps->initflag_niqps;
    }
    niqpsptrm(gd, ps);
    rep.released = ps->nsgihdl_niqps == nullptr && ps->lsnadd_niqps == nullptr &&
                   ps->nsgidat_niqps.info_nsgidat == nullptr && ps->lsncxd_niqps.nscxdmgc == 0 &&
                   (ps->initflag_niqps & NIQPS_REGISTERED) == 0;
    rep.again = niqpsds(gd, ps);
  }
  if (write(out, &rep, sizeof rep) != sizeof rep) _exit(12);
  _exit(0);
}

// The client: calls the server's endpoint with connect data; 0 accepted,
// 1 refused, 2 anything else.
[[noreturn]] void run_client(uint16_t port, const std::string &data) {
  alarm(20);
  nlstdgd *gd = nullptr;
  if (nigini1(&gd, NIGINI_CLIENT, nullptr) != 0) _exit(3);
  nsgbu *gbu = nullptr;
  nsind ind{};
  ind.mxs_nsind = 4;
  if (nsgblini(gd, &gbu, &ind) == nullptr) _exit(4);
  std::string to = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" + std::to_string(port) + "))";
  nscnd where{static_cast<uint32_t>(to.size()), static_cast<uint32_t>(to.size()),
              reinterpret_cast<uint8_t *>(&to[0])};
  std::string copy = data;
  nscnd cd{static_cast<uint32_t>(copy.size()), static_cast<uint32_t>(copy.size()),
           reinterpret_cast<uint8_t *>(&copy[0])};
  nscxd cxd{};
  cxd.nscxdgbd.nsgbdgbh = gbu;
  nsinf inf{};
  nsres res{};
  int rc = nscall(gbu, &cxd, &where, &cd, nullptr, &inf, &res);
  if (rc == 0) {
    nsdisc(&cxd, 0);
    _exit(0);
  }
  _exit(res.nsresns == 12564 ? 1 : 2);
}

class PrespawnServer : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.open());
    ASSERT_EQ(0, pipe(report_pipe));
  }
  void TearDown() override {
    close(report_pipe[0]);
    close(report_pipe[1]);
    if (server > 0) testsupport::wait_child_for(server, 5);
    if (client > 0) testsupport::wait_child_for(client, 5);
  }
  std::string connect_text(const std::string &addr, const std::string &extra = "") {
    return "(DESCRIPTION=" + addr + "(HANDLER_ID=" + handler_text() + ")" + extra +
           "(CONNECT_DATA=(COMMAND=prespawn)))";
  }
  void start_server(const std::string &text, bool after_client, bool stay_open = false) {
    server = fork();
    if (server == 0) {
      // Only this process may hold the listener's socket: a copy in the
      // server would take calls meant for a listener that has gone.
      close(fake.fd);
      run_server(report_pipe[1], text, after_client, stay_open);
    }
  }
  void start_client(uint16_t port, const std::string &data) {
    client = fork();
    if (client == 0) {
      close(fake.fd);
      run_client(port, data);
    }
  }
  bool report(ServerReport *rep) {
    struct pollfd pf = {report_pipe[0], POLLIN, 0};
    return poll(&pf, 1, 20000) == 1 && read(report_pipe[0], rep, sizeof *rep) == sizeof *rep;
  }
  FakeListener fake;
  int report_pipe[2] = {-1, -1};
  pid_t server = -1;
  pid_t client = -1;
};

TEST_F(PrespawnServer, RegistersServesAClientStaysAndUnregisters) {
  start_server(connect_text(fake.address()), true);
  const std::string reg = answer_command(&fake, "(DESCRIPTION=(TMP=))");
  ASSERT_FALSE(reg.empty());
  EXPECT_NE(std::string::npos, reg.find("(CONNECT_DATA=(COMMAND=service_register)(ADDRESS="));
  for (const std::string &part :
       {std::string("(LOAD=0)(MAXLOAD=1)(SHUTDOWN_NOTIFY=ON)(FLAGS=0)"), std::string("(SERVICE=TUMBIX)"),
        "(INFO=PID:" + std::to_string(server) + ")", std::string("(DISPLAY=PRESPAWNED SERVER)"),
        "(SERVICE_ID=" + handler_text() + ")", std::string("(GLOBAL_NAME=orcl)")})
    EXPECT_NE(std::string::npos, reg.find(part)) << part << " in " << reg;
  const uint16_t port = own_port(reg);
  ASSERT_NE(0, port) << reg;
  EXPECT_NE(fake.port, port);

  start_client(port, "(CONNECT_DATA=(SID=orcl))");
  // After the client: the reload asks the listener again, which now gives
  // an idle timeout; then the withdraw.
  const std::string reload = answer_command(&fake, "(DESCRIPTION=(TIMEOUT=30))");
  EXPECT_NE(std::string::npos, reload.find("(COMMAND=service_register)")) << reload;
  const std::string quit = answer_command(&fake, "(DESCRIPTION=(TMP=))");
  EXPECT_EQ(0u, quit.find("(CONNECT_DATA=(COMMAND=service_quit)")) << quit;

  ServerReport rep;
  ASSERT_TRUE(report(&rep));
  EXPECT_EQ(0, rep.open);
  EXPECT_EQ(NIQPS_REGISTERED, rep.flags & NIQPS_REGISTERED);
  EXPECT_EQ(1, rep.same_id);
  EXPECT_EQ(NIQPS_STAY, rep.stays);
  EXPECT_EQ(NIQPS_IDLEARMED, rep.flags_after & NIQPS_IDLEARMED);
  EXPECT_EQ(1, rep.released);
  EXPECT_EQ(0, rep.again);
  EXPECT_EQ(0, testsupport::wait_child_for(client, 10));
  client = -1;
  EXPECT_EQ(0, testsupport::wait_child_for(server, 10));
  server = -1;
}

TEST_F(PrespawnServer, ShutdownInCapitalsEndsTheServerWithoutAWithdraw) {
  start_server(connect_text(fake.address()), true);
  const std::string reg = answer_command(&fake, "(DESCRIPTION=(TMP=))");
  const uint16_t port = own_port(reg);
  ASSERT_NE(0, port) << reg;
  start_client(port, "(DESCRIPTION=(CONNECT_DATA=(COMMAND=SHUTDOWN)))");
  ServerReport rep;
  ASSERT_TRUE(report(&rep));
  EXPECT_EQ(NIE_NOTCONN, rep.open);
  EXPECT_EQ(0, rep.flags & NIQPS_REGISTERED);
  // The client is refused and the listener hears nothing more.
  EXPECT_EQ(1, testsupport::wait_child_for(client, 10));
  client = -1;
  EXPECT_FALSE(another_call(&fake, 300));
}

// The listener's reload answer arms the idle timeout; the connect text gave
// no length for it, so the server waits for its next client rather than
// ending at once.
TEST_F(PrespawnServer, ArmedTimeoutWithoutALengthWaitsForTheNextClient) {
  start_server(connect_text(fake.address()), true, true);
  const std::string reg = answer_command(&fake, "(DESCRIPTION=(TMP=))");
  const uint16_t port = own_port(reg);
  ASSERT_NE(0, port) << reg;
  start_client(port, "(CONNECT_DATA=(SID=orcl))");
  answer_command(&fake, "(DESCRIPTION=(TIMEOUT=30))");
  EXPECT_EQ(0, testsupport::wait_child_for(client, 10));
  // Nothing comes back while no second client called.
  struct pollfd pf = {report_pipe[0], POLLIN, 0};
  EXPECT_EQ(0, poll(&pf, 1, 300));
  start_client(port, "(CONNECT_DATA=(COMMAND=shutdown))");
  ServerReport rep;
  ASSERT_TRUE(report(&rep));
  EXPECT_EQ(NIQPS_STAY, rep.stays);
  EXPECT_EQ(NIQPS_IDLEARMED, rep.flags_after & NIQPS_IDLEARMED);
  EXPECT_EQ(NIE_NOTCONN, rep.reopen);
  EXPECT_EQ(0, rep.reopen_flags & NIQPS_TIMEDOUT);
  EXPECT_EQ(1, testsupport::wait_child_for(client, 10));
  client = -1;
}

TEST_F(PrespawnServer, NoListenerToRegisterWithEndsTheServer) {
  const uint16_t closed = testsupport::loopback_closed_port();
  start_server(connect_text("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" +
                            std::to_string(closed) + "))"),
               false);
  ServerReport rep;
  ASSERT_TRUE(report(&rep));
  EXPECT_EQ(NIE_NOTCONN, rep.open);
  EXPECT_EQ(0, rep.flags & NIQPS_REGISTERED);
}

TEST_F(PrespawnServer, MalformedConnectTextsGive6413BeforeAnythingIsSent) {
  for (const std::string &text :
       {std::string("(DESCRIPTION=" + fake.address() + "(CONNECT_DATA=(COMMAND=prespawn)))"),
        std::string("(DESCRIPTION=" + fake.address() + "(HANDLER_ID=nothex))"),
        std::string("(DESCRIPTION=(HANDLER_ID=" + handler_text() + "))"),
        std::string("(DESCRIPTION=")}) {
    SCOPED_TRACE(text);
    start_server(text, false);
    ServerReport rep;
    ASSERT_TRUE(report(&rep));
    EXPECT_EQ(NIE_NORESULT, rep.open);
    EXPECT_EQ(0, testsupport::wait_child_for(server, 10));
    server = -1;
  }
  EXPECT_FALSE(another_call(&fake, 100));
}

TEST_F(PrespawnServer, ReloadThatReachesNoListenerAnswersMinusOne) {
  start_server(connect_text(fake.address()), true);
  const std::string reg = answer_command(&fake, "(DESCRIPTION=(TMP=))");
  const uint16_t port = own_port(reg);
  ASSERT_NE(0, port) << reg;
  // The listener goes away before the reload.
  close(fake.fd);
  fake.fd = -1;
  start_client(port, "(CONNECT_DATA=(SID=orcl))");
  ServerReport rep;
  ASSERT_TRUE(report(&rep));
  EXPECT_EQ(0, rep.open);
  EXPECT_EQ(NIQPS_RELOADFAIL, rep.stays);
}

}  // namespace
