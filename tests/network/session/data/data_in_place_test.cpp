// Receive in place: with its own buffer empty the engine makes the caller's
// buffer the receive buffer, so a packet lands where the caller reads it;
// a data marker's byte never spoils leftover bytes of the next packet.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "network/session/data/data_engine.h"
#include "network/session/data/data_peer.h"

namespace {

using namespace data_peer;

class DataInPlace : public DataEngine {
 protected:
  void TearDown() override {
    nsbfree(gbu, &bfd);
    nsbfree(gbu, &other);
    DataEngine::TearDown();
  }
  // Waits until the peer's bytes are there, so one transport read takes them all.
  void settle() {
    struct pollfd p = {s.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    usleep(20000);
  }
  int recv_in_place(size_t *len, uint8_t *what) {
    return nsdo(&s.cxd, NSDO_RECVIP, &bfd, len, what, 0, 3);
  }
  nsbfd bfd{};
  nsbfd other{};
};

TEST_F(DataInPlace, PacketLandsInTheCallersBufferWithoutACopy) {
  pid_t pid = start([](int fd) { return write_data(fd, 0, "hello, world") ? 0 : 3; });
  ASSERT_GT(pid, 0);
  ASSERT_EQ(nsballoc(gbu, &bfd, 2048), 0);
  uint8_t *const before = bfd.nsbfdbuf;
  uint8_t *const own = s.ctx.nsctxrb->nsbfsbpt;
  size_t len = 0;
  uint8_t what = 0;
  ASSERT_EQ(recv_in_place(&len, &what), 0) << s.res.nsresns << "/" << s.res.nsresns2;
  EXPECT_EQ(what, NSWH_DATA);
  EXPECT_EQ(len, 12u);
  EXPECT_EQ(bfd.nsbfddln, 12u);
  // The descriptor follows the storage the packet arrived in: its data
  // starts 10 bytes in, and its room is what that storage takes.
  EXPECT_NE(bfd.nsbfdbuf, before);
  EXPECT_EQ(bfd.nsbfdbuf, bfd.nsbfdbfs->nsbfsbpt + NSPDADAT);
  EXPECT_EQ(bfd.nsbfdlen, bfd.nsbfdbfs->nsbfseln - NSPDADAT);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bfd.nsbfdbuf), 12), "hello, world");
  // The context's own buffer took no part.
  EXPECT_EQ(s.ctx.nsctxrb->nsbfsbpt, own);
  EXPECT_EQ(s.ctx.nsctxbfd, &bfd);
  EXPECT_EQ(finish(&s, pid), 0);
}

TEST_F(DataInPlace, UnreadBytesOfTheOwnBufferAreCopiedFirst) {
  pid_t pid = start([](int fd) { return write_data(fd, 0, "abcdef") ? 0 : 3; });
  ASSERT_GT(pid, 0);
  char two[2];
  EXPECT_EQ(nsdrecv(&s.cxd, two, 2), 2);
  ASSERT_EQ(nsballoc(gbu, &bfd, 2048), 0);
  uint8_t *const before = bfd.nsbfdbuf;
  size_t len = 0;
  uint8_t what = 0;
  ASSERT_EQ(recv_in_place(&len, &what), 0);
  EXPECT_EQ(bfd.nsbfdbuf, before);
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bfd.nsbfdbuf), 4), "cdef");
  EXPECT_EQ(finish(&s, pid), 0);
}

TEST_F(DataInPlace, DescriptorMustBeTheRegisteredOneWithRoomForTheSdu) {
  pid_t pid = start([](int fd) { return write_data(fd, 0, "x") ? 0 : 3; });
  ASSERT_GT(pid, 0);
  // 512 bytes of room cannot take a packet of a 2048-byte SDU.
  ASSERT_EQ(nsballoc(gbu, &other, 512), 0);
  size_t len = 0;
  uint8_t what = 0;
  EXPECT_EQ(nsdo(&s.cxd, NSDO_RECVIP, &other, &len, &what, 0, 3), -1);
  EXPECT_EQ(s.res.nsresns, 12532);
  EXPECT_EQ(s.res.nsresns2, 12539);
  EXPECT_EQ(s.ctx.nsctxbfd, nullptr);
  ASSERT_EQ(nsballoc(gbu, &bfd, 2048), 0);
  ASSERT_EQ(recv_in_place(&len, &what), 0);
  // Another descriptor after one was registered.
  nsbfree(gbu, &other);
  ASSERT_EQ(nsballoc(gbu, &other, 2048), 0);
  EXPECT_EQ(nsdo(&s.cxd, NSDO_RECVIP, &other, &len, &what, 0, 3), -1);
  EXPECT_EQ(s.res.nsresns, 12532);
  EXPECT_EQ(s.res.nsresns2, 12613);
  EXPECT_EQ(finish(&s, pid), 0);
}

// Data, a one-byte marker and more data in one transport read: after the
// first packet the caller's buffer is storage the transport took over, and
// the marker's byte lands on the leftover there. The next packet must still
// arrive as sent.
class DataInPlaceMarker : public DataInPlace, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(DataInPlaceMarker, MarkerByteDoesNotSpoilTheLeftover) {
  const uint16_t version = GetParam();
  pid_t pid = start([version](int fd) {
    return write_bytes(fd, data_bytes(0, "first") + marker_bytes(NSPMKDT1, 'M', version) +
                             data_bytes(0, "0123456789ABCDEFGHIJ"))
               ? 0
               : 3;
  });
  ASSERT_GT(pid, 0);
  s.ctx.nsctxvsn[0] = version;
  ASSERT_EQ(nsballoc(gbu, &bfd, 2048), 0);
  settle();
  size_t len = 0;
  uint8_t what = 0;
  ASSERT_EQ(recv_in_place(&len, &what), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bfd.nsbfdbuf), len), "first");
  ASSERT_EQ(recv_in_place(&len, &what), 0);
  EXPECT_EQ(what, NSWH_MARKER);
  EXPECT_EQ(len, 1u);
  EXPECT_EQ(bfd.nsbfdbuf[0], 'M');
  ASSERT_EQ(recv_in_place(&len, &what), 0);
  EXPECT_EQ(what, NSWH_DATA);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bfd.nsbfdbuf), len), "0123456789ABCDEFGHIJ");
  EXPECT_EQ(finish(&s, pid), 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, DataInPlaceMarker, ::testing::Values(304, 310));

}  // namespace
