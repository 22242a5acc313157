// Connections between two processes on the loopback interface: data both
// ways, an urgent byte, the end of input, an abortive close, and what
// becomes of descriptors at exec and at disconnect.
#include <sys/resource.h>

#include "network/transport/tcp/tcp_fixture.h"

namespace {

// Runs the adapter's open, answer, read, write and disconnect slots against real loopback sockets.
// Where a second process is needed, the test forks a child that reports a failed step through its
// exit code, and the parent checks that code with wait_child. The listener must be open before the
// fork or connect, because listen stores the ephemeral port that connect uses. Disconnect clears
// ntcxdctx, which is how close_all tells open endpoints from closed ones.
class TcpLoopback : public TcpTest {};

int recorded_backlog = -1;
// Stands in for the listen call: it notes the backlog the adapter chose, then really listens so
// that the test can go on with the connection.
int record_listen(int fd, int backlog) {
  recorded_backlog = backlog;
  return ::listen(fd, backlog);
}

TEST_F(TcpLoopback, DataBothWaysUrgentByteAndEndOfInput) {
  Endpoint listener;
  nttsyslisten = record_listen;
  ASSERT_TRUE(listen(&listener, "(QUEUESIZE=0)"));
  nttsyslisten = ::listen;
  // A QUEUESIZE of 0 does not reach the system as 0; the adapter's default backlog is used
  // instead.
  EXPECT_EQ(recorded_backlog, NTT_BACKLOG);
  EXPECT_EQ(fcntl(listener.fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Ends the child if a step blocks, so neither process waits forever for the other.
    alarm(10);
    Endpoint client;
    // Each step has its own exit code, so a failed wait_child check shows which one broke. _exit
    // leaves without running the exit handlers and buffered output inherited from the test
    // process.
    if (connect(&client) != 0) _exit(10);
    if ((fcntl(client.fd(), F_GETFD) & FD_CLOEXEC) == 0) _exit(11);
    if (client.info.ntinfcha != NTT_CHARACTERISTICS || client.info.ntinftdu != NTT_TDU) _exit(12);
    if (!write_all(&client, "hello")) _exit(13);
    if (read_n(&client, 5) != "world") _exit(14);
    uint8_t urgent = '!';
    size_t len = 1;
    if (client.vec->ntvecwruf(&client.cxd, &urgent, &len) != 0 || len != 1) _exit(15);
    if (read_n(&client, 3) != "bye") _exit(16);
    client.vec->ntvecdscf(&client.cxd, 0);
    _exit(0);
  }
  Endpoint server;
  ASSERT_EQ(answer(&listener, &server), 0) << server.res.ntresnt[0];
  // An answered connection owns its descriptor, unlike the inherited one tested below, so
  // disconnect closes it.
  EXPECT_EQ(server.cxd.ntcxdctx->ntctxflg & (NTSTATE_CONNECTED | NTSTATE_OWNSFD),
            NTSTATE_CONNECTED | NTSTATE_OWNSFD);
  EXPECT_EQ(server.info.ntinfdad.ntaddu.ntaddutcp.nttadip, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(read_n(&server, 5), "hello");
  EXPECT_TRUE(write_all(&server, "world"));
  // Urgent data is signalled by POLLPRI, not POLLIN. Waiting for it keeps the urgent read from
  // running before the byte has arrived.
  ASSERT_TRUE(readable(server.fd(), POLLPRI));
  uint8_t urgent = 0;
  size_t len = 1;
  EXPECT_EQ(server.vec->ntvecrduf(&server.cxd, &urgent, &len), 0);
  EXPECT_EQ(len, 1u);
  EXPECT_EQ(urgent, '!');
  // The client closes after "bye": the end of input is 507 and marks the
  // peer gone.
  EXPECT_TRUE(write_all(&server, "bye"));
  // All ordinary data was read above, so the socket can only become readable through the client's
  // close.
  ASSERT_TRUE(readable(server.fd(), POLLIN));
  uint8_t buf[8];
  len = sizeof buf;
  EXPECT_EQ(server.vec->ntvecrdf(&server.cxd, buf, &len, 0), -1);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(server.res.ntresop, NTOP_RES_READ);
  EXPECT_EQ(server.res.ntresnt[0], NTE_EOF);
  EXPECT_EQ(server.res.ntresnt[1], 0);
  EXPECT_EQ(server.cxd.ntcxdctx->ntctxflg & NTSTATE_PEERGONE, NTSTATE_PEERGONE);
  EXPECT_EQ(server.vec->ntvecdscf(&server.cxd, 0), 0);
  EXPECT_EQ(server.cxd.ntcxdctx, nullptr);
  EXPECT_EQ(wait_child(pid), 0);
  listener.vec->ntvecdscf(&listener.cxd, 0);
}

TEST_F(TcpLoopback, AbortiveDisconnectResetsThePeer) {
  Endpoint listener;
  ASSERT_TRUE(listen(&listener));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(10);
    Endpoint client;
    if (connect(&client) != 0) _exit(10);
    // Gives the server something to read, so the parent can tell that the connection is in use
    // before it resets it.
    if (!write_all(&client, "x")) _exit(11);
    uint8_t buf[8];
    size_t len = sizeof buf;
    if (!readable(client.fd(), POLLIN)) _exit(12);
    if (client.vec->ntvecrdf(&client.cxd, buf, &len, 0) != -1) _exit(13);
    if (client.res.ntresnt[0] != NTE_LOST || client.res.ntresnt[1] != ECONNRESET) _exit(14);
    _exit(0);
  }
  Endpoint server;
  ASSERT_EQ(answer(&listener, &server), 0);
  // Takes the byte out first: closing a socket with unread data can cause a reset by itself, and
  // here the reset has to come from the disconnect mode.
  EXPECT_EQ(read_n(&server, 1), "x");
  EXPECT_EQ(server.vec->ntvecdscf(&server.cxd, 2), 0);
  EXPECT_EQ(wait_child(pid), 0);
  listener.vec->ntvecdscf(&listener.cxd, 0);
}

// An inherited descriptor belongs to whoever handed it over: the context
// does not close it at disconnect. It is still marked close-on-exec.
TEST_F(TcpLoopback, InheritedDescriptorStaysOpenAtDisconnect) {
  Endpoint listener, client, server;
  ASSERT_TRUE(pair(&listener, &client, &server));
  // A second descriptor for the same connection, so that the client endpoint can still close its
  // own at the end.
  int fd = dup(client.fd());
  ASSERT_GE(fd, 0);
  ntaddr addr;
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(DEV=" + std::to_string(fd) + "))", &addr), 0);
  Endpoint heir;
  ASSERT_EQ(ntconn(gd, NTOPEN_INHERIT, &addr, &heir.vec, &heir.cxd, &heir.info, &heir.res), 0);
  EXPECT_EQ(heir.fd(), fd);
  // The mask includes NTSTATE_OWNSFD but the expected value does not: the context is connected
  // without owning the descriptor.
  EXPECT_EQ(heir.cxd.ntcxdctx->ntctxflg & (NTSTATE_CONNECTED | NTSTATE_OWNSFD),
            NTSTATE_CONNECTED);
  EXPECT_EQ(heir.info.ntinfdad.ntaddu.ntaddutcp.nttadport, htons(port));
  // dup clears the close-on-exec flag on the new descriptor, so finding it set shows that the
  // inheriting open set it.
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_TRUE(write_all(&heir, "via heir"));
  EXPECT_EQ(read_n(&server, 8), "via heir");
  EXPECT_EQ(heir.vec->ntvecdscf(&heir.cxd, 0), 0);
  EXPECT_NE(fcntl(fd, F_GETFD), -1);  // still open
  close(fd);
  // ADDRESS flag 0x08 keeps a connect's descriptor inheritable.
  Endpoint keep;
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" + std::to_string(port) + "))",
                 &addr),
            0);
  addr.ntaddflg |= NTADD_NOCLOEXEC;
  // No answer is needed: the kernel completes the connect from the listener's queue.
  ASSERT_EQ(ntconn(gd, NTOPEN_CONNECT, &addr, &keep.vec, &keep.cxd, &keep.info, &keep.res), 0);
  EXPECT_EQ(fcntl(keep.fd(), F_GETFD) & FD_CLOEXEC, 0);
  keep.vec->ntvecdscf(&keep.cxd, 0);
  close_all({&client, &server, &listener});
}

TEST_F(TcpLoopback, NoListenerGives511) {
  Endpoint listener;
  ASSERT_TRUE(listen(&listener));
  // Opening and closing a listener yields a port number that was just free; port keeps it for the
  // connect below.
  listener.vec->ntvecdscf(&listener.cxd, 0);
  Endpoint client;
  EXPECT_EQ(connect(&client), -1);
  EXPECT_EQ(client.res.ntresnt[0], NTE_REFUSED);
  EXPECT_EQ(client.res.ntresnt[1], ECONNREFUSED);
  EXPECT_EQ(client.cxd.ntcxdctx, nullptr);
}

TEST_F(TcpLoopback, SecondListenerOnAPortGives512) {
  Endpoint first, second;
  ASSERT_TRUE(listen(&first));
  ntaddr addr;
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" + std::to_string(port) + "))",
                 &addr),
            0);
  // The info argument may be null, as here; the error still arrives in the result record.
  EXPECT_EQ(ntconn(gd, NTOPEN_LISTEN, &addr, &second.vec, &second.cxd, nullptr, &second.res),
            -1);
  EXPECT_EQ(second.res.ntresnt[0], NTE_INUSE);
  first.vec->ntvecdscf(&first.cxd, 0);
}

TEST_F(TcpLoopback, DatagramsAnswerTheLastSender) {
  Endpoint server, client;
  ASSERT_TRUE(listen(&server, "", NTOPT_CONNLESS));
  ASSERT_EQ(connect(&client, NTOPT_CONNLESS), 0);
  // The server has no peer until a datagram arrives. Its read of this one sets the address its
  // later write goes to, so the order of ping and pong matters.
  EXPECT_TRUE(write_all(&client, "ping"));
  ASSERT_TRUE(readable(server.fd(), POLLIN));
  uint8_t buf[16];
  size_t len = sizeof buf;
  ASSERT_EQ(server.vec->ntvecrdf(&server.cxd, buf, &len, 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), len), "ping");
  EXPECT_TRUE(write_all(&server, "pong"));
  ASSERT_TRUE(readable(client.fd(), POLLIN));
  ntaddr from;
  // Cleared so that the port and address checked below can only come from the receive call.
  memset(&from, 0, sizeof from);
  len = sizeof buf;
  ASSERT_EQ(client.vec->ntvecrfrf(&client.cxd, buf, &len, &from), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), len), "pong");
  EXPECT_EQ(from.ntaddu.ntaddutcp.nttadport, htons(port));
  EXPECT_EQ(from.ntaddu.ntaddutcp.nttadip, htonl(INADDR_LOOPBACK));
  client.vec->ntvecdscf(&client.cxd, 0);
  server.vec->ntvecdscf(&server.cxd, 0);
}

// The more-data poll looks at the one descriptor, so it also works for
// descriptors a select set cannot hold.
TEST_F(TcpLoopback, MoreDataPollSeesDescriptor1500) {
  Endpoint listener, client, server;
  ASSERT_TRUE(pair(&listener, &client, &server));
  // The raised limit and the swapped descriptor stay in the child, leaving the test process as it
  // was.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(10);
    struct rlimit lim;
    getrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_cur < 1501) {
      // Descriptor 1500 needs a limit of at least 1501. A hard limit of 4096 gives 2048 here; one
      // of 1024 gives 1024, and dup2 then fails with exit code 10.
      lim.rlim_cur = lim.rlim_max < 2048 ? lim.rlim_max : 2048;
      setrlimit(RLIMIT_NOFILE, &lim);
    }
    if (dup2(server.fd(), 1500) != 1500) _exit(10);
    // Points the context at the high descriptor, so the adapter calls that follow poll 1500.
    server.ctx()->nttcxsock = 1500;
    int more = -1;
    if (server.vec->ntvecmdf(&server.cxd, &more) != 0 || more != 0) _exit(11);
    if (!write_all(&client, "z")) _exit(12);
    if (!readable(1500, POLLIN)) _exit(13);
    // The poll answers 2 when data is waiting and 0 when there is none. The wait before it ensures
    // that the byte has arrived.
    if (server.vec->ntvecmdf(&server.cxd, &more) != 0 || more != 2) _exit(14);
    _exit(0);
  }
  EXPECT_EQ(wait_child(pid), 0);
  close_all({&client, &server, &listener});
}

}  // namespace
