// IPC endpoints over the socket directory: generated and given keys,
// stale files, the second directory, socket files at disconnect, data
// units, transfers and datagrams.
#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>

#include "network/transport/ipc/ipc_fixture.h"

namespace {

// Runs IPC endpoints over real socket files in ntusmaindir. A listener opened with open_ipc makes
// a file named after its key, a client connects by that key, and answer_ipc gives the server's
// end; data and controls then go through the functions in each endpoint's vec. Every Endpoint has
// its own res, where the tests read the error codes. The listener has to be open before its
// client, and closing it is what removes the file.
class IpcOpen : public IpcTest {};

TEST_F(IpcOpen, ListenersWithoutKeyGetPidAndCounter) {
  Endpoint a, b, c;
  ASSERT_EQ(open_ipc(NTOPEN_LISTEN, "", &a), 0) << a.res.ntresnt[0] << "/" << a.res.ntresnt[1];
  // PARTIAL=yes without a key gets a generated key in the same way as an empty address.
  ASSERT_EQ(open_ipc(NTOPEN_LISTEN, "(PARTIAL=yes)", &b), 0);
  std::string pid = std::to_string(getpid());
  // A generated key is "#", the process id, a dot and a counter. The checks expect 1 and then 2,
  // so a number taken earlier from the same counter would fail them.
  EXPECT_EQ(key_of(a.info.ntinfsad), "#" + pid + ".1");
  EXPECT_EQ(key_of(b.info.ntinfsad), "#" + pid + ".2");
  EXPECT_TRUE(exists(path_of(ntusmaindir, "#" + pid + ".1")));
  EXPECT_TRUE(exists(path_of(ntusmaindir, "#" + pid + ".2")));
  // A client finds a generated key like any other.
  ASSERT_EQ(open_ipc(NTOPEN_CONNECT, "(KEY=#" + pid + ".2)", &c), 0);
  close_all({&a, &b, &c});
  EXPECT_FALSE(exists(path_of(ntusmaindir, "#" + pid + ".1")));
  EXPECT_FALSE(exists(path_of(ntusmaindir, "#" + pid + ".2")));
}

TEST_F(IpcOpen, StaleFileIsRemovedAndLiveKeyRefused) {
  std::string k = key();
  std::string path = path_of(ntusmaindir, k);
  // A socket file whose listener is gone.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un sun{};
  sun.sun_family = AF_UNIX;
  snprintf(sun.sun_path, sizeof sun.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<struct sockaddr *>(&sun), sizeof sun), 0);
  // Closing a Unix socket does not remove its file. The file stays with nobody behind it, which is
  // the stale state the next open has to clear away.
  close(fd);
  ASSERT_TRUE(exists(path));
  Endpoint a, b;
  ASSERT_EQ(open_ipc(NTOPEN_LISTEN, "(KEY=" + k + ")", &a), 0) << a.res.ntresnt[0];
  EXPECT_EQ(key_of(a.info.ntinfsad), k);
  // A live listener keeps its key.
  EXPECT_EQ(open_ipc(NTOPEN_LISTEN, "(KEY=" + k + ")", &b), -1);
  EXPECT_EQ(b.res.ntresnt[0], NTE_INUSE);
  EXPECT_EQ(b.res.ntresnt[1], EADDRINUSE);
  // The refused open must leave the live listener's file alone, or clients could no longer find
  // it.
  EXPECT_TRUE(exists(path));
  close_all({&a});
}

TEST_F(IpcOpen, ConnectWithoutListenerIsRefused) {
  Endpoint c;
  // The key is new, so no socket file exists; a missing file is reported as a refused connection.
  EXPECT_EQ(open_ipc(NTOPEN_CONNECT, "(KEY=" + key() + ")", &c), -1);
  EXPECT_EQ(c.res.ntresnt[0], NTE_REFUSED);
  // A failed open leaves no context behind in the ntcxd.
  EXPECT_EQ(c.cxd.ntcxdctx, nullptr);
}

TEST_F(IpcOpen, DisconnectRemovesOnlyTheListenersFile) {
  std::string k = key();
  Endpoint l, c, s;
  ASSERT_EQ(open_ipc(NTOPEN_LISTEN, "(KEY=" + k + ")", &l), 0);
  ASSERT_EQ(open_ipc(NTOPEN_CONNECT, "(KEY=" + k + ")", &c), 0);
  ASSERT_EQ(answer_ipc(&l, &s), 0) << s.res.ntresnt[0];
  EXPECT_EQ(key_of(c.info.ntinfsad), k);  // the key the client used
  // The client and the answered end share the listener's key but do not own its file, so closing
  // them first must leave it in place.
  close_all({&c, &s});
  EXPECT_TRUE(exists(path_of(ntusmaindir, k)));
  close_all({&l});
  EXPECT_FALSE(exists(path_of(ntusmaindir, k)));
}

TEST_F(IpcOpen, DataUnitFollowsNoblock) {
  std::string k = key();
  Endpoint l, c, n;
  ASSERT_EQ(open_ipc(NTOPEN_LISTEN, "(KEY=" + k + ")", &l), 0);
  EXPECT_EQ(l.info.ntinftdu, 32767u);
  EXPECT_EQ(l.info.ntinfcha, NTUS_CHARACTERISTICS);
  EXPECT_EQ(l.info.ntinfser[0], NTUS_CAPABILITIES);
  ASSERT_EQ(open_ipc(NTOPEN_CONNECT, "(KEY=" + k + ")", &c), 0);
  EXPECT_EQ(c.info.ntinftdu, 32767u);
  ASSERT_EQ(open_ipc(NTOPEN_CONNECT, "(KEY=" + k + ")", &n, NTOPT_NOBLOCK), 0);
  // The same connect reports 32767 without the option and 4096 with it.
  EXPECT_EQ(n.info.ntinftdu, 4096u);
  EXPECT_NE(fcntl(n.fd(), F_GETFL) & O_NONBLOCK, 0);
  close_all({&c, &n, &l});
}

TEST_F(IpcOpen, OptionsOutsideTheAdaptersAreRefused) {
  Endpoint a, b;
  // Refusals come with different codes: the bit 0x0100 is invalid, while NTOPT_BROKEN is
  // unsupported.
  EXPECT_EQ(open_ipc(NTOPEN_LISTEN, "", &a, 0x0100), -1);
  EXPECT_EQ(a.res.ntresnt[0], NTE_INVALID);
  EXPECT_EQ(open_ipc(NTOPEN_LISTEN, "", &b, NTOPT_BROKEN), -1);
  EXPECT_EQ(b.res.ntresnt[0], NTE_UNSUPP);
  Endpoint i;
  // The address is well formed here and below, so the codes come from the operation: NTOPEN_INFO
  // is denied and NTOPEN_FIVE is invalid.
  EXPECT_EQ(open_ipc(NTOPEN_INFO, "(KEY=k)", &i), -1);
  EXPECT_EQ(i.res.ntresnt[0], NTE_DENIED);
  Endpoint f;
  EXPECT_EQ(open_ipc(NTOPEN_FIVE, "(KEY=k)", &f), -1);
  EXPECT_EQ(f.res.ntresnt[0], NTE_INVALID);
}

// Bytes both ways, the more-data poll on a descriptor above what a select
// set holds, and the end of input.
TEST_F(IpcOpen, StreamTransferPollAndEndOfInput) {
  std::string k = key();
  Endpoint l, c, s;
  ASSERT_EQ(open_ipc(NTOPEN_LISTEN, "(KEY=" + k + ")", &l), 0);
  ASSERT_EQ(open_ipc(NTOPEN_CONNECT, "(KEY=" + k + ")", &c), 0);
  ASSERT_EQ(answer_ipc(&l, &s), 0);
  struct rlimit rl;
  // Above the 1024 descriptors an fd_set commonly holds, so a poll built on select could not watch
  // it.
  int high = 1500;
  // With a lower descriptor limit the move is skipped, and the test goes on with the descriptor it
  // has.
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur > static_cast<rlim_t>(high) &&
      dup2(s.fd(), high) == high) {
    ntusctx *ctx = ntusctxof(&s.cxd);
    // The duplicate keeps the socket open, so the old number can be closed. Both fields below must
    // then take the new number, or one of them would name a closed descriptor.
    close(ctx->ntuscxsock);
    ctx->ntuscxsock = high;
    ctx->ntuscxhd.ntctxtfd = high;
  }
  // Starts at -1 so that the 0 below can only come from the call. The poll gives 0 with nothing
  // waiting and 2 once bytes have arrived.
  int more = -1;
  ASSERT_EQ(s.vec->ntvecmdf(&s.cxd, &more), 0);
  EXPECT_EQ(more, 0);
  ASSERT_TRUE(write_all(&c, "hello"));
  ASSERT_TRUE(readable(s.fd(), POLLIN));
  ASSERT_EQ(s.vec->ntvecmdf(&s.cxd, &more), 0);
  EXPECT_EQ(more, 2);
  EXPECT_EQ(read_n(&s, 5), "hello");
  ASSERT_TRUE(write_all(&s, "back"));
  EXPECT_EQ(read_n(&c, 4), "back");
  close_all({&c});
  uint8_t buf[8];
  size_t len = sizeof buf;
  // The peer's close makes the descriptor readable as well, so this wait ends without any data
  // being sent.
  ASSERT_TRUE(readable(s.fd(), POLLIN));
  // The end of input is a failure with NTE_EOF and length 0, unlike a read that would block, which
  // returns 0.
  EXPECT_EQ(s.vec->ntvecrdf(&s.cxd, buf, &len, 0), -1);
  EXPECT_EQ(s.res.ntresnt[0], NTE_EOF);
  EXPECT_EQ(len, 0u);
  close_all({&s, &l});
}

TEST_F(IpcOpen, ModeReadWouldBlockReportsNothing) {
  std::string k = key();
  Endpoint l, c;
  ASSERT_EQ(open_ipc(NTOPEN_LISTEN, "(KEY=" + k + ")", &l), 0);
  // No answer is needed: connecting to a listening Unix socket completes once the connection is
  // queued, and with nothing sent the read below finds no data.
  ASSERT_EQ(open_ipc(NTOPEN_CONNECT, "(KEY=" + k + ")", &c, NTOPT_NOBLOCK), 0);
  uint8_t buf[8];
  size_t len = sizeof buf;
  // The return value alone does not show that data came; the zero length and NTE_WOULDBLOCK do.
  EXPECT_EQ(c.vec->ntvecmrdf(&c.cxd, buf, &len, 0), 0);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(c.res.ntresnt[0], NTE_WOULDBLOCK);
  ntctrl ctrl{};
  // The one ntctrl serves both calls: it names the option, and the control code says whether to
  // clear or set it. The checks read the descriptor's own flags to see that the change reached the
  // socket.
  ctrl.ntctrser = NTOPT_NOBLOCK;
  ASSERT_EQ(c.vec->ntvecctlf(&c.cxd, NTCTL_CLEAR, &ctrl), 0);
  EXPECT_EQ(fcntl(c.fd(), F_GETFL) & O_NONBLOCK, 0);
  ASSERT_EQ(c.vec->ntvecctlf(&c.cxd, NTCTL_SET, &ctrl), 0);
  EXPECT_NE(fcntl(c.fd(), F_GETFL) & O_NONBLOCK, 0);
  // An unknown control code is refused as unsupported.
  EXPECT_EQ(c.vec->ntvecctlf(&c.cxd, 99, &ctrl), -1);
  EXPECT_EQ(c.res.ntresnt[0], NTE_UNSUPP);
  close_all({&c, &l});
}

TEST_F(IpcOpen, DatagramsReachTheKeysListener) {
  std::string k = key();
  Endpoint l, c;
  ASSERT_EQ(open_ipc(NTOPEN_LISTEN, "(KEY=" + k + ")", &l, NTOPT_CONNLESS), 0);
  // A datagram listener has a socket file too, since clients reach it by its path.
  EXPECT_TRUE(exists(path_of(ntusmaindir, k)));
  ASSERT_EQ(open_ipc(NTOPEN_CONNECT, "(KEY=" + k + ")", &c, NTOPT_CONNLESS), 0);
  ASSERT_TRUE(write_all(&c, "dgram"));
  ASSERT_TRUE(readable(l.fd(), POLLIN));
  uint8_t buf[16];
  size_t len = sizeof buf;
  ntaddr from{};
  ASSERT_EQ(l.vec->ntvecrfrf(&l.cxd, buf, &len, &from), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), len), "dgram");
  EXPECT_EQ(key_of(from), "");  // the client's socket has no file
  // Sent to the key by address.
  ntaddr to{};
  // Only the key's characters are filled in and ntuskeyp stays null, so the send has to work from
  // ntuskey itself.
  snprintf(to.ntaddu.ntadduipc.ntuskey, sizeof to.ntaddu.ntadduipc.ntuskey, "%s", k.c_str());
  len = 3;
  ASSERT_EQ(c.vec->ntvecwrtof(&c.cxd, reinterpret_cast<const uint8_t *>("abc"), &len, &to), 0);
  ASSERT_TRUE(readable(l.fd(), POLLIN));
  // The length goes in as the room in buf and comes back as the bytes received, so it is set again
  // before each receive.
  len = sizeof buf;
  ASSERT_EQ(l.vec->ntvecrdf(&l.cxd, buf, &len, 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), len), "abc");
  close_all({&c, &l});
  EXPECT_FALSE(exists(path_of(ntusmaindir, k)));
}

TEST_F(IpcOpen, ExportedDescriptorsAreCloseOnExec) {
  std::string k = key();
  Endpoint l, c;
  ASSERT_EQ(open_ipc(NTOPEN_LISTEN, "(KEY=" + k + ")", &l), 0);
  ASSERT_EQ(open_ipc(NTOPEN_CONNECT, "(KEY=" + k + ")", &c), 0);
  // The flag belongs to each descriptor, so both ends are checked; with it, a program started by
  // exec does not inherit the socket.
  EXPECT_NE(fcntl(l.fd(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(fcntl(c.fd(), F_GETFD) & FD_CLOEXEC, 0);
  close_all({&c, &l});
}

}  // namespace

namespace {

// A handed-over socket is taken by the number its DEV names; an address
// that names none is refused.
TEST_F(IpcOpen, InheritTakesTheNamedDescriptor) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Endpoint e, none;
  // DEV carries the descriptor as decimal text, so the endpoint takes over sv[0] and the test
  // keeps sv[1] as a plain peer.
  ASSERT_EQ(open_ipc(NTOPEN_INHERIT, "(DEV=" + std::to_string(sv[0]) + ")", &e), 0)
      << e.res.ntresnt[0];
  EXPECT_EQ(e.fd(), sv[0]);
  ASSERT_EQ(write(sv[1], "hi", 2), 2);
  EXPECT_EQ(read_n(&e, 2), "hi");
  EXPECT_EQ(open_ipc(NTOPEN_INHERIT, "", &none), -1);
  EXPECT_EQ(none.res.ntresnt[0], NTE_INVALID);  // EBADF
  close_all({&e});
  // The descriptor stays its giver's.
  EXPECT_EQ(fcntl(sv[0], F_GETFD) >= 0, true);
  close(sv[0]);
  close(sv[1]);
}

}  // namespace
