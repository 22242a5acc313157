// The data engine against a peer process speaking session packets on a
// plain socket: buffering and flushing, the "more data" flag, markers after
// data, end of data, unexpected confirmations and the disconnect that waits
// for its confirmation.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "network/session/data/data_engine.h"
#include "network/session/listen/session_listen.h"
#include "network/session/packets/packet_layout.h"
#include "network/session/packets/packets.h"
#include "network/session/session_fixture.h"
#include "network/session/data/data_peer.h"

namespace {

using namespace data_peer;

// Runs the engine's send, receive and disconnect calls in the test process while a child, given to
// start() as a lambda, plays the peer with raw packets. The child reports through its return
// value, a small nonzero number naming the step that failed, and finish() hands that back to be
// compared with 0. Several tests set the context's state directly to reach a situation without the
// exchange that leads there. The last test needs no connection and checks the buffer free list.
TEST_F(DataEngine, SendWithoutFlushIsFlushedBeforeReceive) {
  pid_t pid = start([](int fd) {
    uint8_t type;
    uint16_t flags;
    std::string data;
    // The child answers only once "hello" has arrived. If nsdrecv waited without first flushing
    // what nsdsend had buffered, both sides would wait for each other.
    if (!read_packet(fd, &type, &flags, &data) || type != NSPTDA || data != "hello") return 3;
    return write_data(fd, 0, "world") ? 0 : 4;
  });
  ASSERT_GT(pid, 0);
  EXPECT_EQ(nsdsend(&s.cxd, "hello", 5), 5);
  char buf[16] = {};
  EXPECT_EQ(nsdrecv(&s.cxd, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(finish(&s, pid), 0);
}

TEST_F(DataEngine, TwoAndAHalfBuffersArriveAsThreePacketsTwoMarkedMore) {
  constexpr uint32_t sdu = 512;
  pid_t pid = start([](int fd) {
    size_t total = 0;
    for (int i = 0; i < 3; i++) {
      uint8_t type;
      uint16_t flags;
      std::string data;
      if (!read_packet(fd, &type, &flags, &data) || type != NSPTDA) return 3;
      // The flags must match exactly, so the third packet may carry none. The result 10 + i tells
      // which packet was wrong.
      if (flags != (i < 2 ? NSPDAFMOR : 0)) return 10 + i;
      total += data.size();
    }
    return total == sdu * 5 / 2 ? 0 : 5;
  }, sdu);
  ASSERT_GT(pid, 0);
  // 512 * 5 / 2 is 1280 bytes, more than two packets of at most 512 can hold, so a third is
  // needed.
  std::string big(sdu * 5 / 2, 'x');
  EXPECT_EQ(nsdwrite(&s.cxd, big.data(), static_cast<long>(big.size())),
            static_cast<long>(big.size()));
  EXPECT_EQ(finish(&s, pid), 0);
}

TEST_F(DataEngine, MarkerAfterDataReturnsDataFirstThenMarker) {
  pid_t pid = start([](int fd) {
    return write_data(fd, 0, "abc") && write_marker(fd, NSPMKDT1, 'x') ? 0 : 3;
  });
  ASSERT_GT(pid, 0);
  char buf[16] = {};
  size_t len = sizeof buf;
  uint8_t what = 0;
  // Fill asks for all 16 bytes: the marker cuts the data short.
  EXPECT_EQ(nsdo(&s.cxd, NSDO_RECV, buf, &len, &what, NSDF_FILL, 3), -1);
  // The call fails, yet the three bytes are delivered: a caller has to look at the length and kind
  // even after -1.
  EXPECT_EQ(s.res.nsresns, 12585);
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(what, NSWH_DATA);
  EXPECT_EQ(std::string(buf, 3), "abc");
  // The marker that stopped the read is kept in the context, with its byte, until the next receive
  // hands it out as data of length 1.
  EXPECT_EQ(s.ctx.nsctxmrk[2], 1);
  EXPECT_EQ(s.ctx.nsctxmrk[1], 'x');
  // The length goes in as the buffer size and comes out as the byte count, so the 3 left by the
  // first call has to be replaced.
  len = sizeof buf;
  EXPECT_EQ(nsdo(&s.cxd, NSDO_RECV, buf, &len, &what, 0, 3), 0);
  EXPECT_EQ(what, NSWH_MARKER);
  EXPECT_EQ(len, 1u);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(finish(&s, pid), 0);
}

TEST_F(DataEngine, EndOfDataThenReceiveFailsWithEof) {
  pid_t pid = start([](int fd) { return write_data(fd, NSPDAFEOF, "") ? 0 : 3; });
  ASSERT_GT(pid, 0);
  char buf[8];
  EXPECT_EQ(nsdrecv(&s.cxd, buf, sizeof buf), -1);
  EXPECT_EQ(s.res.nsresns, 12537);
  // Already in state 6 with nothing buffered: the same answer.
  s.ctx.nsctxstate = 6;
  EXPECT_EQ(nsdrecv(&s.cxd, buf, sizeof buf), -1);
  EXPECT_EQ(s.res.nsresns, 12537);
  EXPECT_EQ(finish(&s, pid), 0);
}

TEST_F(DataEngine, UnexpectedConfirmationIsAProtocolError) {
  // No disconnect has asked for a confirmation here, so an empty packet with this flag must be an
  // error and not an empty message.
  pid_t pid = start([](int fd) { return write_data(fd, NSPDAFCFM, "") ? 0 : 3; });
  ASSERT_GT(pid, 0);
  char buf[8];
  EXPECT_EQ(nsdrecv(&s.cxd, buf, sizeof buf), -1);
  EXPECT_EQ(s.res.nsresns, 12566);
  EXPECT_EQ(s.ctx.nsctxstate, 1);
  EXPECT_EQ(finish(&s, pid), 0);
}

TEST_F(DataEngine, DisconnectWithConfirmationWaitsForIt) {
  pid_t pid = start([](int fd) {
    uint8_t type;
    uint16_t flags;
    std::string data;
    if (!read_packet(fd, &type, &flags, &data)) return 3;
    // The unflushed "bye" is expected in the same packet as the end-of-data flags, so the child
    // reads just one packet.
    if (type != NSPTDA || flags != (NSPDAFEOF | NSPDAFIMM) || data != "bye") return 4;
    // Late on purpose: the disconnect must still be waiting.
    usleep(100000);
    return write_data(fd, NSPDAFCFM, "") ? 0 : 5;
  });
  ASSERT_GT(pid, 0);
  EXPECT_EQ(nsdsend(&s.cxd, "bye", 3), 3);
  EXPECT_EQ(nsdo(&s.cxd, NSDO_DISC, nullptr, nullptr, nullptr, NSDF_CONFIRM, 3), 0);
  // A confirmed disconnect ends in state 5 with the receive buffer given up. The next test checks
  // that neither happens when the confirmation fails to come.
  EXPECT_EQ(s.ctx.nsctxstate, 5);
  EXPECT_EQ(s.ctx.nsctxrb, nullptr);
  EXPECT_EQ(finish(&s, pid), 0);
}

TEST_F(DataEngine, DisconnectWithConfirmationFailsWhenThePeerLeaves) {
  pid_t pid = start([](int fd) {
    uint8_t type;
    uint16_t flags;
    std::string data;
    const bool ok = read_packet(fd, &type, &flags, &data);
    // Leaves without confirming.
    shutdown(fd, SHUT_RDWR);
    return ok ? 0 : 3;
  });
  ASSERT_GT(pid, 0);
  EXPECT_EQ(nsdo(&s.cxd, NSDO_DISC, nullptr, nullptr, nullptr, NSDF_CONFIRM, 3), -1);
  EXPECT_NE(s.ctx.nsctxstate, 5);
  EXPECT_NE(s.ctx.nsctxrb, nullptr);
  EXPECT_EQ(finish(&s, pid), 0);
}

TEST_F(DataEngine, AcceptWithAnSduBelow512Fails) {
  pid_t pid = start([](int) { return 0; });
  ASSERT_GT(pid, 0);
  s.ctx.nsctxstate = 2;
  nsinf info{};
  // One below the smallest accepted size. The state must still be 2 afterwards, which shows that
  // the refusal comes before the accept changes it.
  info.nsinfsdu = 511;
  EXPECT_EQ(nsaccwi(&s.cxd, nullptr, &info), -1);
  EXPECT_EQ(s.res.nsresns, 12532);
  EXPECT_EQ(s.ctx.nsctxstate, 2);
  EXPECT_EQ(finish(&s, pid), 0);
}

TEST_F(DataEngine, RedirectResponseNeedsAnAddressOfAtMost256Bytes) {
  pid_t pid = start([](int) { return 0; });
  ASSERT_GT(pid, 0);
  s.ctx.nsctxstate = 2;
  // A redirect without a descriptor has no address to send, which is reported differently from an
  // address that is too long.
  EXPECT_EQ(nssndrsp(&s.cxd, nullptr, NSWH_REDIRECT, NSOP_REDIRECT), -1);
  EXPECT_EQ(s.res.nsresns, 12532);
  EXPECT_EQ(s.res.nsresns2, 12625);
  std::string big(257, 'a');
  // Length and capacity are both 257, so the descriptor itself is consistent and only the limit of
  // 256 can cause the error.
  nscnd data{257, 257, reinterpret_cast<uint8_t *>(big.data())};
  EXPECT_EQ(nssndrsp(&s.cxd, &data, NSWH_REDIRECT, NSOP_REDIRECT), -1);
  EXPECT_EQ(s.res.nsresns, 12539);
  EXPECT_EQ(s.res.nsresns2, 12533);
  // Not answered yet: no response at all.
  s.ctx.nsctxstate = 14;
  EXPECT_EQ(nssndrsp(&s.cxd, nullptr, NSWH_ACCEPT, NSOP_ACCEPT), -1);
  EXPECT_EQ(s.res.nsresns, 12582);
  EXPECT_EQ(finish(&s, pid), 0);
}

TEST_F(DataEngine, EmptyTurnaroundOnHalfDuplexIsTheRightToSend) {
  // Option bit 0x0002 makes the connection half duplex; the packet carries the turnaround flag and
  // no data.
  pid_t pid = start([](int fd) { return write_data(fd, NSPDAFTRN, "") ? 0 : 3; }, 2048, 0x0002);
  ASSERT_GT(pid, 0);
  s.ctx.nsctxstate = 112;
  char buf[8];
  size_t len = sizeof buf;
  uint8_t what = 0;
  EXPECT_EQ(nsdo(&s.cxd, NSDO_RECV, buf, &len, &what, 0, 3), 0);
  // With no bytes to deliver, the kind is the caller's only sign that it may send now, and the
  // state moves from 112 to 104.
  EXPECT_EQ(what, NSWH_TOSEND);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(s.ctx.nsctxstate, 104);
  EXPECT_EQ(finish(&s, pid), 0);
}

TEST(DataBuffers, FreeListKeepsItsLimit) {
  nsgbu gbu{};
  // At most two freed buffers are kept. Three are allocated and freed below, so the count stops at
  // 2 and the third does not join the list.
  gbu.nsgbumfl = 2;
  nsgbd gbd{};
  gbd.nsgbdgbh = &gbu;
  nsbfs *b[3] = {};
  for (auto &x : b) ASSERT_EQ(nsbal(&gbd, &x, 512), 0);
  // The packet keeps its place 6 bytes into a block of SDU + 22 bytes.
  EXPECT_EQ(b[0]->nsbfsbln, 512u + 16);
  EXPECT_EQ(b[0]->nsbfsptn, 10u);
  for (auto &x : b) nsbfr(&gbd, &x);
  EXPECT_EQ(gbu.nsgbucfl, 2);
  nsbfs *again = nullptr;
  // A request for 100 is served by a kept buffer made for 512, which takes the count from 2 to 1.
  ASSERT_EQ(nsbal(&gbd, &again, 100), 0);
  EXPECT_EQ(gbu.nsgbucfl, 1);
  // Handing the buffer back first means that nsbfrfl has the whole list to release and nothing
  // stays allocated.
  nsbfr(&gbd, &again);
  nsbfrfl(&gbu);
  EXPECT_EQ(gbu.nsgbucfl, 0);
  EXPECT_EQ(gbu.nsgbufreelist, nullptr);
}

}  // namespace
