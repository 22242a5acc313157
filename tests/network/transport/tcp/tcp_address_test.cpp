// HOST and PORT of TCP/IP addresses and dotted numbers.
#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include "network/transport/tcp/tcp_adapter.h"
#include "network/transport/tcp/tcp_fixture.h"

namespace {

// Checks how TCP/IP address text becomes the address and port used to connect. The table test
// feeds dotted numbers straight to nttdot2ip, while the fixture tests pass whole ADDRESS strings
// through bind and inspect the nttaddr it fills, whose address and port are in network byte order.
// Failures are read from the shared res, so each error check must follow the call that caused it.
// The last test hands bound but incomplete addresses on to ntconn, which refuses them.
TEST(DottedNumbers, Table) {
  struct {
    const char *text;
    const char *expect;  // nullptr: invalid
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},   {"0x7f.0.0.1", "127.0.0.1"}, {"0X7F.0.0.1", "127.0.0.1"},
      {"0177.0.0.1", "127.0.0.1"},  {"0.0.0.0", "0.0.0.0"},     {"10.1.2.3 rest", "10.1.2.3"},
      {"09.0.0.1", "9.0.0.1"},      // digits are not checked against the base
      {"127.1", nullptr},           {"1.2.3", nullptr},         {"1.2.3.4.5", nullptr},
      {"256.0.0.1", nullptr},       {"255.255.255.255", nullptr}, {"1.2.3.4x", nullptr},
      {"0x.1.2.3", nullptr},        {"1..2.3", nullptr},        {"", nullptr},
      {"a.b.c.d", nullptr},         {"1.2.3.99999999999", nullptr},
  };
  for (const auto &c : cases) {
    uint32_t ip = nttdot2ip(c.text);
    if (c.expect == nullptr) {
      EXPECT_EQ(ip, INADDR_NONE) << c.text;
    } else {
      struct in_addr in;
      in.s_addr = ip;
      EXPECT_STREQ(inet_ntoa(in), c.expect) << c.text;
    }
  }
}

class TcpAddress : public TcpTest {
 protected:
  const nttaddr &tcp(const ntaddr &a) { return a.ntaddu.ntaddutcp; }
};

TEST_F(TcpAddress, HostForms) {
  ntaddr addr;
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(HOST=0x7f.0.0.1)(PORT=1521))", &addr), 0);
  EXPECT_EQ(tcp(addr).nttadip, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(tcp(addr).nttadport, htons(1521));
  EXPECT_EQ(tcp(addr).nttadflag & NTTAD_NUMERIC, NTTAD_NUMERIC);
  // Not a dotted number: the host database reads it.
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(HOST=127.1)(PORT=1521))", &addr), 0);
  EXPECT_EQ(tcp(addr).nttadip, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(tcp(addr).nttadflag & NTTAD_NUMERIC, 0);
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(HOST=localhost)(PORT=1))", &addr), 0);
  EXPECT_EQ(tcp(addr).nttadip, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(HOST=no-such-host.invalid)(PORT=1))", &addr), -1);
  EXPECT_EQ(res.ntresnt[0], NTE_NOTAVAIL);
  // No HOST: no address.
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(PORT=1))", &addr), 0);
  EXPECT_EQ(tcp(addr).nttadip, 0u);
  // An empty HOST is the local host.
  char host[70];
  ASSERT_EQ(gethostname(host, sizeof host), 0);
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(HOST=)(PORT=1))", &addr), 0);
  EXPECT_EQ(tcp(addr).nttadip, ntthostip(host));
  EXPECT_NE(tcp(addr).nttadip, 0u);
}

TEST_F(TcpAddress, PortForms) {
  ntaddr addr;
  // A name is a service of the services database.
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=ssh))", &addr), 0);
  EXPECT_EQ(tcp(addr).nttadport, htons(22));
  // Whether this service is listed depends on the machine, so both outcomes are accepted. s_port
  // is already in network byte order and needs no htons.
  struct servent *listener = getservbyname("listener", "tcp");
  int rc = bind("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=listener))", &addr);
  if (listener != nullptr) {
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(tcp(addr).nttadport, listener->s_port);
  } else {
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(res.ntresnt[0], NTE_NOTAVAIL);
  }
  EXPECT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=no-such-service))", &addr), -1);
  EXPECT_EQ(res.ntresnt[0], NTE_NOTAVAIL);
  // A port that does not fit 16 bits is refused, not wrapped.
  EXPECT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=70000))", &addr), -1);
  // Wrapped to 16 bits, 70000 would become 70000 - 65536 = 4464, a valid but wrong port.
  EXPECT_EQ(res.ntresnt[0], NTE_BADADDR);
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=65535))", &addr), 0);
  EXPECT_EQ(tcp(addr).nttadport, htons(65535));
}

TEST_F(TcpAddress, PartialReadsNoHostOrPort) {
  ntaddr addr;
  // Neither this host nor this port can be resolved, so bind succeeds only if PARTIAL skips both.
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(PARTIAL=yes)(HOST=no-such-host.invalid)(PORT=x))",
                 &addr),
            0);
  EXPECT_EQ(tcp(addr).nttadip, 0u);
  EXPECT_EQ(tcp(addr).nttadport, 0);
}

// A connect without a port fails before any socket is made: the next
// descriptor number is the same before and after.
TEST_F(TcpAddress, ConnectWithoutPortFailsBeforeAnySocket) {
  ntaddr addr;
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1))", &addr), 0);
  int before = next_fd();
  ntcxd cxd;
  ntvec *vec = nullptr;
  EXPECT_EQ(ntconn(gd, NTOPEN_CONNECT, &addr, &vec, &cxd, nullptr, &res), -1);
  EXPECT_EQ(res.ntresnt[0], NTE_BADADDR);
  EXPECT_EQ(cxd.ntcxdctx, nullptr);
  EXPECT_EQ(next_fd(), before);
  // The reverse case: a port without a host binds with address 0, and ntconn is what refuses it.
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(PORT=1521))", &addr), 0);
  EXPECT_EQ(ntconn(gd, NTOPEN_CONNECT, &addr, &vec, &cxd, nullptr, &res), -1);
  EXPECT_EQ(res.ntresnt[0], NTE_BADADDR);
}

}  // namespace
