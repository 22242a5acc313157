// Markers over the scripted test transport ("raw" adapter, testbed/ntr),
// whose writes can be cut short: a marker still leaves as one whole packet,
// purge drops pending data instead of flushing it, and a connection in raw
// mode (no session packets at all) refuses markers and moves bare bytes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "network/session/data/data_engine.h"
#include "network/session/data/data_peer.h"
#include "network/session/session_fixture.h"
#include "ntr/raw_adapter.h"

namespace {

using namespace data_peer;

class DataRaw : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    peer = fds[1];
    mine = fds[0];
    wire(&s);
    ntaddr addr;
    ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=raw)(DEV=" + std::to_string(mine) + "))", &addr), 0);
    ASSERT_EQ(ntconn(gd, NTOPEN_CONNECT, &addr, &s.ntx.ntvec_nsntx, s.tcxd(), nullptr,
                     &s.ntx.ntres_nsntx),
              0);
    opened.push_back(&s);
    s.cxd.nscxdmgc = NS_MAGIC;
    s.ctx.nsctxvsn[0] = 310;
    s.ntx.nsntxsdu = 2048;
    s.ctx.nsctxstate = 8;
    s.ctx.nsctxflg |= NSCTX_DATA_XFER;
    ASSERT_EQ(nsbalc(&s.ctx, 2048, 0, 1), 0);
  }
  void TearDown() override {
    nsbfrc(&s.ctx);
    nspntfre(&s.ctx.nsctxgbd, &s.ntx);
    SessionTest::TearDown();
    close(peer);
    close(mine);
  }
  void fault(uint8_t kind, uint32_t nth, uint32_t arg) {
    ntrfault f{NTR_ON_WRITE, kind, nth, arg};
    ntctrl ctrl{};
    ctrl.ntctrctl = &f;
    ASSERT_EQ(ntctl(s.ntx.ntvec_nsntx, s.tcxd(), NTR_CTL_FAULT, &ctrl), 0);
  }
  int send(const std::string &data, uint8_t what, int flags) {
    size_t len = data.size();
    return nsdo(&s.cxd, NSDO_SEND, const_cast<char *>(data.data()), &len, &what, flags, 3);
  }
  Session s;
  int peer = -1;
  int mine = -1;
};

TEST_F(DataRaw, MarkerLeavesWholeThroughShortWrites) {
  fault(NTR_FAULT_SHORT, 1, 3);
  fault(NTR_FAULT_SHORT, 1, 4);
  ASSERT_EQ(send("q", NSWH_MARKER, 0), 0) << s.res.nsresns << "/" << s.res.nsresns2;
  uint8_t type;
  uint16_t head;
  std::string body;
  ASSERT_TRUE(read_packet(peer, &type, &head, &body));
  EXPECT_EQ(type, NSPTMK);
  EXPECT_EQ(head >> 8, NSPMKDT1);
  ASSERT_EQ(body.size(), 1u);
  EXPECT_EQ(body[0], 'q');
}

TEST_F(DataRaw, PendingDataGoesAheadOfAMarkerUnlessPurged) {
  EXPECT_EQ(nsdsend(&s.cxd, "kept", 4), 4);
  ASSERT_EQ(send("", NSWH_MARKER, 0), 0);
  EXPECT_EQ(nsdsend(&s.cxd, "dropped", 7), 7);
  ASSERT_EQ(send("", NSWH_MARKER, NSDF_PURGE), 0);
  uint8_t type;
  uint16_t head;
  std::string body;
  ASSERT_TRUE(read_packet(peer, &type, &head, &body));
  EXPECT_EQ(type, NSPTDA);
  EXPECT_EQ(body, "kept");
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(read_packet(peer, &type, &head, &body));
    EXPECT_EQ(type, NSPTMK);
    EXPECT_EQ(head >> 8, NSPMKDAT);
  }
  // A marker of more than one byte is no marker.
  EXPECT_EQ(send("ab", NSWH_MARKER, 0), -1);
  EXPECT_EQ(s.res.nsresns, 12532);
  EXPECT_EQ(s.res.nsresns2, 12539);
}

// A raw receive returns what one transport read brings: three bytes for an
// eight-byte buffer, without waiting for the rest.
TEST_F(DataRaw, RawModeRefusesMarkersAndMovesBareBytes) {
  s.ctx.nsctxlcl[1] |= 0x4;  // raw
  EXPECT_EQ(send("q", NSWH_MARKER, 0), -1);
  EXPECT_EQ(s.res.nsresns, 12532);
  EXPECT_EQ(s.res.nsresns2, 12617);
  fault(NTR_FAULT_SHORT, 1, 2);
  EXPECT_EQ(nsdsend(&s.cxd, "abcdef", 6), 6);
  char got[8] = {};
  ASSERT_TRUE(read_exact(peer, reinterpret_cast<uint8_t *>(got), 6));
  EXPECT_EQ(std::string(got, 6), "abcdef");
  ASSERT_EQ(write(peer, "xyz", 3), 3);
  char buf[8] = {};
  EXPECT_EQ(nsdrecv(&s.cxd, buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), "xyz");
}

}  // namespace
