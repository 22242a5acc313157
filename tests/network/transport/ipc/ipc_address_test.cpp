// KEY and PACKET of IPC addresses, the error mapping and the controls.
#include <errno.h>

#include "network/transport/ipc/ipc_fixture.h"

namespace {

// Binds IPC address texts through the fixture, then reads the key and packet value from the
// ntaddr, or the error code from res when the text is refused. One bound address is printed back
// with ntacaddr2bnd and must give the same text. The last two tests bind nothing: ntus2err gets an
// errno set by hand and leaves its verdict in a bare ntcxd, and sntussph cuts the key out of a
// socket path.
class IpcAddress : public IpcTest {};

TEST_F(IpcAddress, KeysAndPackets) {
  // 64 characters is the longest key accepted; the row that adds one more "k" is refused.
  const std::string k64(64, 'k');
  struct {
    std::string items;
    int32_t error;        // 0: accepted
    const char *key;      // the key bound, when accepted
    // PACKET has to fit 16 bits, so 70000, above 65535, is refused instead of being cut.
    uint16_t packet;
  } cases[] = {
      {"(KEY=#abc)", 0, "#abc", 0},
      {"(KEY=a$-._Z9)", 0, "a$-._Z9", 0},
      {"(KEY=" + k64 + ")", 0, nullptr, 0},
      {"(KEY=" + k64 + "k)", NTE_INVALID, nullptr, 0},
      {"(KEY=a/b)", NTE_INVALID, nullptr, 0},
      {"(KEY=\"a b\")", NTE_INVALID, nullptr, 0},
      {"(KEY=a#b)", NTE_INVALID, nullptr, 0},
      {"(KEY=..)(PACKET=512)", 0, "..", 512},
      {"(KEY=k)(PACKET=x)", NTE_INVALID, nullptr, 0},
      {"(KEY=k)(PACKET=70000)", NTE_INVALID, nullptr, 0},
      {"(KEY=k)(HOST=h)", NTE_BADADDR, nullptr, 0},
      {"", 0, "", 0},
  };
  for (const auto &c : cases) {
    ntaddr addr;
    int rc = bind("(ADDRESS=(PROTOCOL=ipc)" + c.items + ")", &addr);
    // Checked for accepted rows too: a bind that succeeds leaves 0 here.
    EXPECT_EQ(res.ntresnt[0], c.error) << c.items;
    if (c.error != 0) {
      EXPECT_EQ(rc, -1) << c.items;
      continue;
    }
    ASSERT_EQ(rc, 0) << c.items;
    EXPECT_STREQ(addr.ntaddpro, "Unix Domain Socket IPC NT Protocol Adaptor");
    // A null key in an accepted row, as with the 64-character one, means the key is not compared.
    if (c.key != nullptr) {
      EXPECT_EQ(key_of(addr), c.key) << c.items;
    }
    // The pointer leads to the key held in the same ntaddr, so a plain copy of the struct would
    // still point into the original.
    EXPECT_EQ(addr.ntaddu.ntadduipc.ntuskeyp, addr.ntaddu.ntadduipc.ntuskey);
    EXPECT_EQ(addr.ntaddu.ntadduipc.ntuspkt, c.packet) << c.items;
  }
}

TEST_F(IpcAddress, BoundAddressPrintsBack) {
  ntaddr addr;
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=ipc)(KEY=#abc)(PACKET=512))", &addr), 0);
  char text[256];
  size_t len = sizeof text;
  ASSERT_EQ(ntacaddr2bnd(gd, &addr, text, &len, &res), 0);
  EXPECT_EQ(std::string(text, len), "(ADDRESS=(PROTOCOL=ipc)(KEY=#abc)(PACKET=512))");
}

TEST_F(IpcAddress, PartialAddressSkipsKeywords) {
  ntaddr addr;
  // The key a/b is refused without PARTIAL=yes. That the bind succeeds and the key stays empty
  // shows that KEY was not read.
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=ipc)(PARTIAL=yes)(KEY=a/b))", &addr), 0);
  EXPECT_EQ(key_of(addr), "");
}

TEST(IpcErrors, Table) {
  struct {
    int error, op;
    int32_t code;
    // The return value depends on the operation as well as the error: EINPROGRESS gives
    // NTE_INPROGRESS both times, but -1 for an open and 0 for a write.
    int rc;
  } cases[] = {
      {EPERM, NTOP_RES_OPEN, NTE_NOTPERM, -1},      {ENOENT, NTOP_RES_OPEN, NTE_REFUSED, -1},
      {ECONNREFUSED, NTOP_RES_SOCKET, NTE_REFUSED, -1},
      {ESRCH, NTOP_RES_OPEN, NTE_NOTAVAIL, -1},     {EHOSTDOWN, NTOP_RES_OPEN, NTE_UNREACH, -1},
      {EAGAIN, NTOP_RES_READ, NTE_WOULDBLOCK, 0},   {EAGAIN, NTOP_RES_OPEN, NTE_WOULDBLOCK, 0},
      {EINPROGRESS, NTOP_RES_OPEN, NTE_INPROGRESS, -1},
      {EINPROGRESS, NTOP_RES_WRITE, NTE_INPROGRESS, 0},
      {EACCES, NTOP_RES_OPEN, NTE_DENIED, -1},      {EADDRINUSE, NTOP_RES_OPEN, NTE_INUSE, -1},
      {ECONNABORTED, NTOP_RES_READ, NTE_WOULDBLOCK, 0},
      {ENOBUFS, NTOP_RES_READ, NTE_RESOURCE, -1},   {ENOBUFS, NTOP_RES_WRITE, NTE_NOBUFS, -1},
      {EPIPE, NTOP_RES_WRITE, NTE_LOST, -1},        {EPIPE, NTOP_RES_READ, NTE_OTHER, -1},
      {ESHUTDOWN, NTOP_RES_URGWRITE, NTE_LOST, -1}, {EOPNOTSUPP, NTOP_RES_CONTROL, NTE_UNSUPP, -1},
      {EINVAL, NTOP_RES_CONTROL, NTE_OTHER, -1},    {ENOTCONN, NTOP_RES_READ, NTE_NOTCONN, -1},
  };
  for (const auto &c : cases) {
    ntcxd cxd{};
    // Set anew for each row, because ntus2err takes the error from errno when its last argument is
    // null and leaves errno at 0.
    errno = c.error;
    EXPECT_EQ(ntus2err(&cxd, -1, c.op, nullptr), c.rc) << c.error << "/" << c.op;
    EXPECT_EQ(cxd.ntcxdrsl.ntresnt[0], c.code) << c.error << "/" << c.op;
    // The second slot keeps the system's error, except that ESRCH is reported as EADDRNOTAVAIL and
    // EHOSTDOWN as ENETUNREACH.
    EXPECT_EQ(cxd.ntcxdrsl.ntresnt[1], c.error == ESRCH ? EADDRNOTAVAIL
                                       : c.error == EHOSTDOWN ? ENETUNREACH
                                                              : c.error);
    EXPECT_EQ(errno, 0);
  }
  // A path lookup's recorded error wins over errno.
  ntcxd cxd{};
  int recorded = ENOENT;
  errno = EINTR;
  ntus2err(&cxd, -1, NTOP_RES_OPEN, &recorded);
  EXPECT_EQ(cxd.ntcxdrsl.ntresnt[0], NTE_REFUSED);
  // The end of input.
  ntus2err(&cxd, -1, NTOP_RES_EOF, nullptr);
  // The end of input is recorded as a read, not under the operation passed in.
  EXPECT_EQ(cxd.ntcxdrsl.ntresop, NTOP_RES_READ);
  EXPECT_EQ(cxd.ntcxdrsl.ntresnt[0], NTE_EOF);
}

TEST(IpcPaths, KeyOfPath) {
  char key[32];
  ASSERT_EQ(sntussph("/var/tmp/.tumbix/s#12.3", key, sizeof key), 0);
  EXPECT_STREQ(key, "#12.3");
  // The last part of the path must begin with "s"; "x" does not, so there is no key.
  EXPECT_EQ(sntussph("/var/tmp/x", key, sizeof key), -1);
  // A directory named with "/s" stays out of the key.
  ASSERT_EQ(sntussph("/srv/sockets/s#1", key, sizeof key), 0);
  EXPECT_STREQ(key, "#1");
}

}  // namespace
