// Bindings that name an address: socket addresses resolved into services
// over sockets of their own (a datagram client, a listening endpoint that
// reports its address, a client and an accepted connection that then carry
// a call), addresses that fail to resolve beside a live service, session
// addresses of every form, a served single connection, a partial listening
// address and a connection inherited through the bequeath channel.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "network/rpc/calls/call_phases.h"
#include "network/rpc/rpc_fixture.h"
#include "network/session/connect/fake_listener.h"
#include "network/session/control/session_control.h"
#include "network/session/global/session.h"
#include "network/session/handover/bequeath_channel.h"
#include "support/child_wait.h"
#include "support/loopback.h"
#include "support/temp_dir.h"

namespace {

using namespace rpctest;

using Binding = RpcTest;

ncrobcx rslv(const char *text, uint32_t flg) {
  ncrobcx b{};
  b.typ = "RSLV";
  b.xpt = const_cast<char *>(text);
  b.flg = flg | NCROB_AGREED;
  return b;
}

// Forks a peer whose life is bounded.
pid_t fork_peer(const std::function<int()> &body) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  alarm(20);
  _exit(body());
}

TEST_F(Binding, AUdpSocketAddressForAClientGivesADatagramSocketBinding) {
  ncrobcx b = rslv("(SOC_ADDRESS=(PROTOCOL=udp)(PORT=9)(HOST=127.0.0.1))", NCROB_CLIENT);
  ncrobcx out{};
  ASSERT_EQ(ncrorn(gcx, nullptr, &b, &out), 0);
  EXPECT_STREQ(out.typ, "SOC");
  EXPECT_EQ(out.flg & (NCROB_DATAGRAM | NCROB_OWNS_ENDPOINT), uint32_t{NCROB_DATAGRAM | NCROB_OWNS_ENDPOINT});
  EXPECT_EQ(out.add.size, 20u);
  ASSERT_NE(out.add.addr, nullptr);
  // The service made from it is a datagram service that owns the socket.
  ncroscx *scx = nullptr;
  ncroscx fake{};
  fake.bcx = out;
  ncrorr(gcx, &fake);  // the endpoint of this trial resolution
  ASSERT_EQ(ncrocsc(gcx, &scx, nullptr, &b), 0u);
  EXPECT_NE(scx->flg & NCROS_DATAGRAM, 0u);
  EXPECT_NE(scx->bcx.flg & NCROB_OWNS_ENDPOINT, 0u);
  EXPECT_EQ(ncrodsc(scx), 0u);
}

TEST_F(Binding, AddressesThatDoNotResolve) {
  // Padded with blanks, which the descriptor parser skips, to 254 and 255
  // characters.
  const std::string base = "(SOC_ADDRESS=(PROTOCOL=tcp)(PORT=0)(HOST=127.0.0.1)";
  const std::string longest = base + std::string(254 - base.size() - 1, ' ') + ")";
  const std::string too_long = base + std::string(255 - base.size() - 1, ' ') + ")";
  ASSERT_EQ(longest.size(), 254u);
  ASSERT_EQ(too_long.size(), 255u);
  const char *const texts[] = {
      // A connection refused on this machine.
      "(SOC_ADDRESS=(PROTOCOL=tcp)(PORT=1)(HOST=127.0.0.1))",
      "(SOC_ADDRESS=(PROTOCOL=sctp)(PORT=1)(HOST=127.0.0.1))",
      "(SOC_ADDRESS=(PROTOCOL=tcp)(PORT=x1)(HOST=127.0.0.1))",
      "(SOC_ADDRESS=(PROTOCOL=tcp)(PORT=99999)(HOST=127.0.0.1))",
      "(SOC_ADDRESS=(PROTOCOL=tcp)(PORT=1)",
      // Through the session layer: nothing listens there.
      "(DESCRIPTION=(ADDRESS_LIST=(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1))))",
      "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1))",
  };
  for (const char *t : texts) {
    ncrobcx b = rslv(t, NCROB_CLIENT);
    ncroscx *scx = nullptr;
    EXPECT_EQ(ncrocsc(gcx, &scx, nullptr, &b), NCRO_E_RESOLVE) << t;
    EXPECT_EQ(scx, nullptr);
  }
  // A listening endpoint from an address of 254 characters is made; from
  // one of 255 it is not.
  ncrobcx b = rslv(longest.c_str(), NCROB_LISTEN);
  ncroscx *scx = nullptr;
  ASSERT_EQ(ncrocsc(gcx, &scx, nullptr, &b), 0u);
  EXPECT_EQ(ncrodsc(scx), 0u);
  b = rslv(too_long.c_str(), NCROB_LISTEN);
  scx = nullptr;
  EXPECT_EQ(ncrocsc(gcx, &scx, nullptr, &b), NCRO_E_RESOLVE);
  EXPECT_EQ(scx, nullptr);
  // An address list with room for none of its addresses fails as a whole.
  ncrobcx list{};
  list.typ = "LIST";
  list.xpt = const_cast<char *>("(ADDRESS_LIST=(SOC_ADDRESS=(PROTOCOL=tcp)(PORT=1)(HOST=127.0.0.1)))");
  list.flg = NCROB_LIST_ALL;
  ncroscx *many[2] = {};
  EXPECT_EQ(ncrocsc(gcx, many, nullptr, &list), NCRO_E_LIST);
  EXPECT_EQ(many[0], nullptr);
  // The multi-address call sends calls without out-results only.
  ncropid pid{};
  pid.prn = 20;
  pid.nou = 1;
  EXPECT_EQ(ncromlc(gcx, "(ADDRESS_LIST=)", &pid, nullptr, nullptr), NCRO_E_NOTAVAIL);
}

TEST_F(Binding, AnAddressListMakesOneServicePerDistinctAddressItConnects) {
  ncrobcx lb = rslv("(SOC_ADDRESS=(PROTOCOL=TCP)(PORT=0)(HOST=127.0.0.1))", NCROB_LISTEN);
  ncroscx *listener = nullptr;
  ASSERT_EQ(ncrocsc(gcx, &listener, nullptr, &lb), 0u);
  const std::string up = listener->bcx.rslv_addr_str;
  const std::string down = "(SOC_ADDRESS=(PROTOCOL=tcp)(PORT=1)(HOST=127.0.0.1))";
  const struct {
    std::string entries;
    uint32_t flg;
    uint32_t wanted;  // services the caller has room for
    uint32_t rc;
    uint32_t made;
  } cases[] = {
      // Three equal addresses connect once.
      {up + up + up, NCROB_LIST_EVERY, 3, 0, 1},
      // Every address must connect: one that does not fails the list, and
      // the service made for the first is destroyed.
      {up + down, NCROB_LIST_ALL, 2, NCRO_E_LIST, 0},
      {down + up, NCROB_LIST_ALL, 2, NCRO_E_LIST, 0},
      // Every address that connects.
      {down + up, NCROB_LIST_EVERY, 2, 0, 1},
      // By default the first that connects.
      {down + up + up, 0, 0, 0, 1},
      {down + down, 0, 0, NCRO_E_LIST, 0},
      // Fewer slots than addresses.
      {up + down, NCROB_LIST_EVERY, 1, NCRO_E_LIST, 0},
  };
  for (const auto &k : cases) {
    const std::string text = "(ADDRESS_LIST=" + k.entries + ")";
    ncrobcx b{};
    b.typ = "LIST";
    b.xpt = const_cast<char *>(text.c_str());
    b.flg = k.flg | NCROB_AGREED;
    b.list.nscx = k.wanted;
    ncroscx *many[4] = {};
    const size_t held = hooks.held.size();
    EXPECT_EQ(ncrocsc(gcx, many, nullptr, &b), k.rc) << text;
    EXPECT_EQ(b.list.nscx, k.made) << text;
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(many[i] != nullptr, i < k.made) << text << " " << i;
      if (many[i] == nullptr) continue;
      EXPECT_STREQ(many[i]->bcx.typ, "SOC");
      EXPECT_EQ(ncrodsc(many[i]), 0u);
      // The listener takes the connection so the next case starts clean.
      ncrobcx ab{};
      ab.typ = "RSLV";
      ab.xpt = &listener->bcx;
      ab.flg = NCROB_ACCEPT | NCROB_AGREED;
      ncroscx *taken = nullptr;
      ASSERT_EQ(ncrocsc(gcx, &taken, nullptr, &ab), 0u);
      EXPECT_EQ(ncrodsc(taken), 0u);
    }
    EXPECT_EQ(hooks.held.size(), held) << text;
  }
  EXPECT_EQ(ncrodsc(listener), 0u);
}

TEST_F(Binding, AMultiAddressCallReachesEveryAddressOnce) {
  ncrobcx lb = rslv("(SOC_ADDRESS=(PROTOCOL=TCP)(PORT=0)(HOST=127.0.0.1))", NCROB_LISTEN);
  ncroscx *listener = nullptr;
  ASSERT_EQ(ncrocsc(gcx, &listener, nullptr, &lb), 0u);
  const std::string up = listener->bcx.rslv_addr_str;
  const std::string down = "(SOC_ADDRESS=(PROTOCOL=tcp)(PORT=1)(HOST=127.0.0.1))";
  ncropid pid{};
  pid.prn = 33;
  pid.flg = NCROC_ONEWAY;
  // The peer answers the version offer and takes the call.
  const pid_t server = fork_peer([&] {
    ncrobcx ab{};
    ab.typ = "RSLV";
    ab.xpt = &listener->bcx;
    ab.flg = NCROB_ACCEPT;
    ncroscx *scx = nullptr;
    PEER_CHECK(ncrocsc(gcx, &scx, nullptr, &ab) == 0);
    ncroccx *s = nullptr;
    ncropid got{};
    PEER_CHECK(ncrorpi(scx, &s, &got) == 0);
    PEER_CHECK(got.prn == 33);
    PEER_CHECK(ncrodcc(s) == 0);
    PEER_CHECK(ncrodsc(scx) == 0);
    return 0;
  });
  // One address that does not connect, one twice: one call goes out.
  const std::string text = "(ADDRESS_LIST=" + down + up + up + ")";
  EXPECT_EQ(ncromlc(gcx, text.c_str(), &pid, nullptr, nullptr), 0u);
  EXPECT_EQ(testsupport::wait_child_for(server, 30), 0);
  // Nowhere to go: the creation's failure.
  const std::string nowhere = "(ADDRESS_LIST=" + down + ")";
  EXPECT_EQ(ncromlc(gcx, nowhere.c_str(), &pid, nullptr, nullptr), NCRO_E_LIST);
  EXPECT_EQ(ncromlc(gcx, "(ADDRESS_LIST=", &pid, nullptr, nullptr), NCRO_E_LIST);
  EXPECT_EQ(ncrodsc(listener), 0u);
}

TEST_F(Binding, AListeningEndpointAClientAndAnAcceptedConnectionCarryACall) {
  ncrobcx lb = rslv("(SOC_ADDRESS=(PROTOCOL=TCP)(PORT=0)(HOST=127.0.0.1))", NCROB_LISTEN);
  ncroscx *listener = nullptr;
  ASSERT_EQ(ncrocsc(gcx, &listener, nullptr, &lb), 0u);
  const char *addr = listener->bcx.rslv_addr_str;
  ASSERT_NE(addr, nullptr);
  EXPECT_EQ(std::string(addr).rfind("(SOC_ADDRESS=(PROTOCOL=tcp)(PORT=", 0), 0u) << addr;
  EXPECT_EQ(std::string(addr).find("(PORT=0)"), std::string::npos) << "the system chose a port";

  ncrobcx cb = rslv(addr, NCROB_CLIENT);
  ncroscx *client = nullptr;
  ASSERT_EQ(ncrocsc(gcx, &client, nullptr, &cb), 0u);
  ncrobcx ab{};
  ab.typ = "RSLV";
  ab.xpt = &listener->bcx;
  ab.flg = NCROB_ACCEPT | NCROB_AGREED;
  ncroscx *server = nullptr;
  ASSERT_EQ(ncrocsc(gcx, &server, nullptr, &ab), 0u);

  // A resolution that fails beside the live services leaves them working.
  ncrobcx bad = rslv("(SOC_ADDRESS=(PROTOCOL=tcp)(PORT=1)(HOST=127.0.0.1))", NCROB_CLIENT);
  ncroscx *none = nullptr;
  EXPECT_EQ(ncrocsc(gcx, &none, nullptr, &bad), NCRO_E_RESOLVE);

  // A one-way call answered with a status, in this one process.
  ncropid pid{};
  pid.prn = 20;
  pid.flg = NCROC_ONEWAY;
  ncroccx *c = nullptr;
  ASSERT_EQ(ncrospi(client, &c, &pid), 0u);
  ASSERT_EQ(ncrofls(client), 0u);
  ncroccx *s = nullptr;
  ncropid got{};
  ASSERT_EQ(ncrorpi(server, &s, &got), 0u);
  EXPECT_EQ(got.prn, 20u);
  ASSERT_EQ(ncrosac(s, 5), 0u);
  uint32_t status = 0;
  ASSERT_EQ(ncrorac(c, &status), 0u);
  EXPECT_EQ(status, 5u);
  EXPECT_EQ(ncrodcc(c), 0u);
  EXPECT_EQ(ncrodcc(s), 0u);
  EXPECT_EQ(ncrodsc(server), 0u);
  EXPECT_EQ(ncrodsc(client), 0u);
  EXPECT_EQ(ncrodsc(listener), 0u);
}

TEST_F(Binding, SessionAddressesOfEveryFormConnectAndCarryACall) {
  // A listening endpoint through the session layer reports its address.
  ncrobcx lb = rslv("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=0))", NCROB_LISTEN);
  ncroscx *listener = nullptr;
  ASSERT_EQ(ncrocsc(gcx, &listener, nullptr, &lb), 0u);
  EXPECT_STREQ(listener->bcx.typ, "QRM");
  EXPECT_EQ(listener->bcx.flg & (NCROB_LISTEN | NCROB_OWNS_ENDPOINT),
            uint32_t{NCROB_LISTEN | NCROB_OWNS_ENDPOINT});
  ASSERT_NE(listener->bcx.rslv_addr_str, nullptr);
  const std::string addr = listener->bcx.rslv_addr_str;
  EXPECT_NE(addr.find("PORT="), std::string::npos) << addr;
  EXPECT_EQ(addr.find("(PORT=0)"), std::string::npos) << addr;

  // A session address that does not connect fails beside the live
  // listener, which keeps the session global it uses.
  ncrobcx bad = rslv("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1))", NCROB_CLIENT);
  ncroscx *none = nullptr;
  EXPECT_EQ(ncrocsc(gcx, &none, nullptr, &bad), NCRO_E_RESOLVE);
  EXPECT_NE(gcx->ns, nullptr);

  // A plain address, a description with connect data and one with an
  // address list (the routing call) each reach the listener.
  const std::string forms[] = {
      addr,
      "(DESCRIPTION=" + addr + "(CONNECT_DATA=(SID=rpc)))",
      "(DESCRIPTION=(ADDRESS_LIST=" + addr + "))",
  };
  uint32_t prn = 20;
  for (const std::string &form : forms) {
    ++prn;
    const pid_t client = fork_peer([&] {
      ncrobcx cb = rslv(form.c_str(), NCROB_CLIENT);
      ncroscx *scx = nullptr;
      PEER_CHECK(ncrocsc(gcx, &scx, nullptr, &cb) == 0);
      PEER_CHECK(strcmp(scx->bcx.typ, "QRM") == 0);
      // Only the address list went through the routing call.
      const bool routed = form.find("ADDRESS_LIST") != std::string::npos;
      PEER_CHECK(((gcx->flg & NCROG_ROUTING) != 0) == routed);
      ncropid pid{};
      pid.prn = prn;
      pid.flg = NCROC_ONEWAY;
      ncroccx *c = nullptr;
      PEER_CHECK(ncrospi(scx, &c, &pid) == 0);
      PEER_CHECK(ncrofls(scx) == 0);
      uint32_t status = 0;
      PEER_CHECK(ncrorac(c, &status) == 0);
      PEER_CHECK(status == prn + 100);
      PEER_CHECK(ncrodcc(c) == 0);
      PEER_CHECK(ncrodsc(scx) == 0);
      return 0;
    });
    const pid_t server = fork_peer([&] {
      ncrobcx ab{};
      ab.typ = "RSLV";
      ab.xpt = &listener->bcx;
      ab.flg = NCROB_ACCEPT | NCROB_AGREED;
      ncroscx *scx = nullptr;
      PEER_CHECK(ncrocsc(gcx, &scx, nullptr, &ab) == 0);
      ncroccx *s = nullptr;
      ncropid got{};
      PEER_CHECK(ncrorpi(scx, &s, &got) == 0);
      PEER_CHECK(got.prn == prn);
      PEER_CHECK(ncrosac(s, prn + 100) == 0);
      PEER_CHECK(ncrodcc(s) == 0);
      // Until the client has read the status and gone.
      ncroccx *next = nullptr;
      PEER_CHECK(ncrorpi(scx, &next, &got) != 0);
      PEER_CHECK(ncrodsc(scx) == 0);
      return 0;
    });
    EXPECT_EQ(testsupport::wait_child_for(client, 30), 0) << form;
    EXPECT_EQ(testsupport::wait_child_for(server, 30), 0) << form;
  }
  EXPECT_EQ(ncrodsc(listener), 0u);
}

// What the caller installs as its own blocking notification; resolution
// puts the endpoint's in its place.
void callers_notification(ncroscx *, int32_t) {}

bool socket_blocks(const ncroscx *scx) {
  const int fd = *static_cast<const int32_t *>(scx->bcx.xpt);
  return (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
}

// The session connection's local options (its first member is the
// connection of a "QRM" binding).
uint16_t session_local(const ncroscx *scx) {
  uint16_t v = 0;
  nscontrol(static_cast<nscxd *>(scx->bcx.xpt), NSCTL_LOCAL_GET, &v);
  return v;
}

TEST_F(Binding, ResolutionGivesEachEndpointItsBlockingNotification) {
  ncrospm spm{};
  spm.flg = NCROP_NBL;
  spm.nbl = callers_notification;
  // A socket endpoint: the socket switches between blocking and not.
  ncrobcx lb = rslv("(SOC_ADDRESS=(PROTOCOL=TCP)(PORT=0)(HOST=127.0.0.1))", NCROB_LISTEN);
  ncroscx *listener = nullptr;
  ASSERT_EQ(ncrocsc(gcx, &listener, nullptr, &lb), 0u);
  ncrobcx cb = rslv(listener->bcx.rslv_addr_str, NCROB_CLIENT);
  ncroscx *client = nullptr;
  ASSERT_EQ(ncrocsc(gcx, &client, &spm, &cb), 0u);
  EXPECT_EQ(client->nbl, &ncrorsb);
  EXPECT_EQ(spm.nbl, &callers_notification) << "the caller's parameters are left as they were";
  ncrobcx ab{};
  ab.typ = "RSLV";
  ab.xpt = &listener->bcx;
  ab.flg = NCROB_ACCEPT | NCROB_AGREED;
  ncroscx *server = nullptr;
  ASSERT_EQ(ncrocsc(gcx, &server, &spm, &ab), 0u);
  EXPECT_EQ(server->nbl, &ncrorsb);
  EXPECT_TRUE(socket_blocks(client));
  client->nbl(client, 1);
  EXPECT_FALSE(socket_blocks(client));
  client->nbl(client, 0);
  EXPECT_TRUE(socket_blocks(client));
  // Without the option the service has no notification.
  ncroscx *plain = nullptr;
  ASSERT_EQ(ncrocsc(gcx, &plain, nullptr, &cb), 0u);
  EXPECT_EQ(plain->nbl, nullptr);
  EXPECT_EQ(ncrodsc(plain), 0u);
  ncroscx *taken = nullptr;
  ASSERT_EQ(ncrocsc(gcx, &taken, nullptr, &ab), 0u);
  EXPECT_EQ(ncrodsc(taken), 0u);

  // A call with the notifications running around its waits: the status
  // is there before the client reads it, so a socket left not blocking
  // still delivers it.
  ncropid pid{};
  pid.prn = 20;
  pid.flg = NCROC_ONEWAY;
  ncroccx *c = nullptr;
  ASSERT_EQ(ncrospi(client, &c, &pid), 0u);
  ASSERT_EQ(ncrofls(client), 0u);
  ncroccx *s = nullptr;
  ncropid got{};
  ASSERT_EQ(ncrorpi(server, &s, &got), 0u);
  ASSERT_EQ(ncrosac(s, 7), 0u);
  uint32_t status = 0;
  ASSERT_EQ(ncrorac(c, &status), 0u);
  EXPECT_EQ(status, 7u);
  EXPECT_EQ(ncrodcc(c), 0u);
  EXPECT_EQ(ncrodcc(s), 0u);
  EXPECT_EQ(ncrodsc(server), 0u);
  EXPECT_EQ(ncrodsc(client), 0u);
  EXPECT_EQ(ncrodsc(listener), 0u);

  // A session endpoint: the connection's non-blocking option follows.
  ncrobcx sb = rslv("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=0))", NCROB_LISTEN);
  ASSERT_EQ(ncrocsc(gcx, &listener, nullptr, &sb), 0u);
  const std::string addr = listener->bcx.rslv_addr_str;
  const pid_t peer = fork_peer([&] {
    ncrobcx qb{};
    qb.typ = "RSLV";
    qb.xpt = &listener->bcx;
    qb.flg = NCROB_ACCEPT | NCROB_AGREED;
    ncroscx *scx = nullptr;
    PEER_CHECK(ncrocsc(gcx, &scx, nullptr, &qb) == 0);
    ncroccx *next = nullptr;
    ncropid any{};
    PEER_CHECK(ncrorpi(scx, &next, &any) != 0);  // until the client goes
    PEER_CHECK(ncrodsc(scx) == 0);
    return 0;
  });
  ncrobcx qc = rslv(addr.c_str(), NCROB_CLIENT);
  ncroscx *sess = nullptr;
  ASSERT_EQ(ncrocsc(gcx, &sess, &spm, &qc), 0u);
  EXPECT_STREQ(sess->bcx.typ, "QRM");
  EXPECT_EQ(sess->nbl, &ncrortb);
  EXPECT_EQ(session_local(sess) & NSOPT_NOBLOCK, 0);
  sess->nbl(sess, 1);
  EXPECT_NE(session_local(sess) & NSOPT_NOBLOCK, 0);
  sess->nbl(sess, 0);
  EXPECT_EQ(session_local(sess) & NSOPT_NOBLOCK, 0);
  EXPECT_EQ(ncrodsc(sess), 0u);
  EXPECT_EQ(testsupport::wait_child_for(peer, 30), 0);
  EXPECT_EQ(ncrodsc(listener), 0u);
}

// A client in a process of its own that connects to text (trying for a
// while, as the server may not listen yet), makes one call prn and
// expects prn + 100 back.
pid_t calling_peer(ncrogcx *gcx, const std::string &text, uint16_t prn) {
  return fork_peer([=] {
    ncrobcx cb = rslv(text.c_str(), NCROB_CLIENT);
    ncroscx *scx = nullptr;
    for (int tries = 0; tries < 200 && ncrocsc(gcx, &scx, nullptr, &cb) != 0; ++tries) usleep(20000);
    PEER_CHECK(scx != nullptr);
    ncropid pid{};
    pid.prn = prn;
    pid.flg = NCROC_ONEWAY;
    ncroccx *c = nullptr;
    PEER_CHECK(ncrospi(scx, &c, &pid) == 0);
    PEER_CHECK(ncrofls(scx) == 0);
    uint32_t status = 0;
    PEER_CHECK(ncrorac(c, &status) == 0 && status == prn + 100u);
    PEER_CHECK(ncrodcc(c) == 0);
    PEER_CHECK(ncrodsc(scx) == 0);
    return 0;
  });
}

// The server's side of calling_peer's call.
void answer_one_call(ncroscx *scx, uint16_t prn) {
  ncroccx *s = nullptr;
  ncropid got{};
  ASSERT_EQ(ncrorpi(scx, &s, &got), 0u);
  EXPECT_EQ(got.prn, prn);
  ASSERT_EQ(ncrosac(s, prn + 100u), 0u);
  EXPECT_EQ(ncrodcc(s), 0u);
}

TEST_F(Binding, AServiceThatServesOneConnectionListensAcceptsAndKeepsIt) {
  // On a socket address and on a session address, the port chosen here.
  const struct {
    const char *typ;
    std::string (*text)(uint16_t);
  } cases[] = {
      {"SOC",
       [](uint16_t port) {
         return "(SOC_ADDRESS=(PROTOCOL=tcp)(PORT=" + std::to_string(port) + ")(HOST=127.0.0.1))";
       }},
      {"QRM", [](uint16_t port) { return testsupport::loopback_address(port); }},
  };
  uint16_t prn = 40;
  for (const auto &k : cases) {
    const uint16_t port = testsupport::loopback_closed_port();
    ASSERT_NE(port, 0);
    const std::string text = k.text(port);
    const pid_t client = calling_peer(gcx, text, ++prn);
    ncrobcx b = rslv(text.c_str(), NCROB_SERVE_ONE);
    ncroscx *served = nullptr;
    ASSERT_EQ(ncrocsc(gcx, &served, nullptr, &b), 0u) << text;
    EXPECT_STREQ(served->bcx.typ, k.typ);
    EXPECT_EQ(served->bcx.flg & (NCROB_OWNS_ENDPOINT | NCROB_LISTEN), uint32_t{NCROB_OWNS_ENDPOINT});
    EXPECT_EQ(served->bcx.rslv_addr_str, nullptr);
    answer_one_call(served, prn);
    EXPECT_EQ(testsupport::wait_child_for(client, 30), 0) << text;
    EXPECT_EQ(ncrodsc(served), 0u);
    // The port was given back with the service: nothing listens there.
    EXPECT_LT(testsupport::loopback_connect(port), 0) << text;
  }
}

TEST_F(Binding, APartialAddressListensAndIsMarkedPartial) {
  // A listening endpoint on a partial address: the session layer completes
  // it, and the binding says the address was partial.
  ncrobcx lb = rslv("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=0)(PARTIAL=yes))", NCROB_LISTEN);
  ncroscx *listener = nullptr;
  ASSERT_EQ(ncrocsc(gcx, &listener, nullptr, &lb), 0u);
  EXPECT_STREQ(listener->bcx.typ, "QRM");
  EXPECT_EQ(listener->bcx.flg & (NCROB_PARTIAL | NCROB_LISTEN | NCROB_OWNS_ENDPOINT),
            uint32_t{NCROB_PARTIAL | NCROB_LISTEN | NCROB_OWNS_ENDPOINT});
  ASSERT_NE(listener->bcx.rslv_addr_str, nullptr);
  const std::string addr = listener->bcx.rslv_addr_str;
  EXPECT_EQ(addr.find("(PORT=0)"), std::string::npos) << addr;
  // A client reaches it and carries a call.
  const pid_t client = calling_peer(gcx, addr, 60);
  ncrobcx ab{};
  ab.typ = "RSLV";
  ab.xpt = &listener->bcx;
  ab.flg = NCROB_ACCEPT | NCROB_AGREED;
  ncroscx *server = nullptr;
  ASSERT_EQ(ncrocsc(gcx, &server, nullptr, &ab), 0u);
  answer_one_call(server, 60);
  EXPECT_EQ(testsupport::wait_child_for(client, 30), 0) << addr;
  EXPECT_EQ(ncrodsc(server), 0u);
  EXPECT_EQ(ncrodsc(listener), 0u);
}

TEST_F(Binding, AnInheritedConnectionIsTakenOverAndCarriesACall) {
  // A listener reads a client's connect request and hands the connection
  // to a server process over a bequeath channel; the server's binding
  // takes it over and answers the client's call on it.
  FakeListener l;
  ASSERT_TRUE(l.open());
  const pid_t client = calling_peer(gcx, l.address(), 70);
  const int fd = l.take();
  ASSERT_GE(fd, 0);
  std::string connect;
  ASSERT_EQ(read_packet(fd, &connect), NSPTCN);
  BequeathChannel ch;
  ASSERT_TRUE(ch.open());
  const pid_t server = fork_peer([&] {
    ch.hand_down();
    ncrobcx ib{};
    ib.typ = "RSLV";
    ib.flg = NCROB_INHERIT | NCROB_AGREED;
    ncroscx *scx = nullptr;
    PEER_CHECK(ncrocsc(gcx, &scx, nullptr, &ib) == 0);
    PEER_CHECK(strcmp(scx->bcx.typ, "QRM") == 0);
    PEER_CHECK((scx->bcx.flg & (NCROB_OWNS_ENDPOINT | NCROB_LISTEN)) == NCROB_OWNS_ENDPOINT);
    ncroccx *s = nullptr;
    ncropid got{};
    PEER_CHECK(ncrorpi(scx, &s, &got) == 0);
    PEER_CHECK(got.prn == 70);
    PEER_CHECK(ncrosac(s, 170) == 0);
    PEER_CHECK(ncrodcc(s) == 0);
    PEER_CHECK(ncrodsc(scx) == 0);
    return 0;
  });
  ch.keep_parent_ends();
  const std::string addr = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" + std::to_string(l.port) +
                           ")(DEV=" + std::to_string(fd) + "))";
  ASSERT_TRUE(ch.send_int(static_cast<int32_t>(addr.size())));
  ASSERT_TRUE(ch.send_text(addr));
  ASSERT_TRUE(ch.send_int(1000));
  close(fd);
  // No redirect and status 0: the server took the transport over.
  const int32_t none[2] = {0, 0};
  EXPECT_EQ(ch.drain(), std::string(reinterpret_cast<const char *>(none), sizeof none));
  EXPECT_EQ(testsupport::wait_child_for(server, 30), 0);
  EXPECT_EQ(testsupport::wait_child_for(client, 30), 0);
}

TEST_F(Binding, ABindingThatAsksForTheTraceOpensItInTheCurrentDirectory) {
  // The current directory is the process's: each case runs in a child.
  const struct {
    uint32_t flg;
    const char *name;
  } cases[] = {{NCROB_CLIENT, "ncr_cli"}, {NCROB_LISTEN, "ncr_srv"}};
  for (const auto &k : cases) {
    testsupport::temp_dir dir("rpc_trace");
    const pid_t child = fork_peer([&] {
      PEER_CHECK(chdir(dir.path().c_str()) == 0);
      // The trace opens before the address is tried, and stays open when
      // it fails, until the global context ends.
      ncrobcx b = rslv("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1))", k.flg | NCROB_TRACE);
      if (k.flg == NCROB_LISTEN) b.xpt = const_cast<char *>("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=0))");
      ncroscx *scx = nullptr;
      const uint32_t rc = ncrocsc(gcx, &scx, nullptr, &b);
      PEER_CHECK(rc == (k.flg == NCROB_CLIENT ? NCRO_E_RESOLVE : 0u));
      PEER_CHECK(gcx->rslv != nullptr);
      PEER_CHECK(gd->nlsgdntc != nullptr);
      PEER_CHECK(ncrotrm(gcx) == 0);
      PEER_CHECK(gd->nlsgdntc == nullptr);
      bool found = false;
      for (const auto &e : std::filesystem::directory_iterator(dir.path()))
        found = found || e.path().filename().string().rfind(k.name, 0) == 0;
      PEER_CHECK(found);
      return 0;
    });
    EXPECT_EQ(testsupport::wait_child_for(child, 30), 0) << k.name;
  }
  // Without the flag no trace is opened.
  ncrobcx b = rslv("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1))", NCROB_CLIENT);
  ncroscx *scx = nullptr;
  EXPECT_EQ(ncrocsc(gcx, &scx, nullptr, &b), NCRO_E_RESOLVE);
  EXPECT_EQ(gcx->rslv, nullptr);
}

}  // namespace
