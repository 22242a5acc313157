// The pipe form of a block transfer: two processes over one loopback
// connection, the client piping blocks beside its call, the server reading
// them in pieces smaller than the blocks, first from what its record stream
// read ahead with the call header, then from the transport; the connection
// carries the call's status afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "network/rpc/calls/call_phases.h"
#include "network/rpc/peers_fixture.h"

namespace {

using rpctest::Peer;
using rpctest::two_peers;

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
  return v;
}

TEST(PipeTransfer, BlocksArriveWholeInPiecesBesideTheRecords) {
  two_peers(
      [](int fd) {  // the server
        Peer p(fd, {0, 0}, true);
        // Everything the client sends is there before the call header is
        // read, so that the record stream reads some of the pipe with it.
        struct timespec ts = {0, 300 * 1000 * 1000};
        nanosleep(&ts, nullptr);
        ncroccx *c = nullptr;
        ncropid pid{};
        CHILD_CHECK(ncrorpi(p.scx, &c, &pid) == 0);
        CHILD_CHECK(pid.prn == 20);
        const std::vector<uint8_t> want = pattern(40000);
        std::vector<uint8_t> got(40000);
        ncrotfr x{};
        x.buf = got.data();
        x.nreq = 30000;
        CHILD_CHECK(ncroxfr(c, 0, nullptr, &x) == 0);
        CHILD_CHECK(x.nact == 30000 && x.npipe == 10000);
        x.buf = got.data() + 30000;
        CHILD_CHECK(ncroxfr(c, 0, nullptr, &x) == 0);
        CHILD_CHECK(x.nact == 10000 && x.npipe == 0);
        CHILD_CHECK(got == want);
        // The empty block, then the last one.
        uint8_t tail[16] = {};
        x.buf = tail;
        x.nreq = sizeof tail;
        CHILD_CHECK(ncroxfr(c, 0, nullptr, &x) == 0);
        CHILD_CHECK(x.nact == 0 && x.npipe == 0);
        CHILD_CHECK(ncroxfr(c, 0, nullptr, &x) == 0);
        CHILD_CHECK(x.nact == 4 && memcmp(tail, "tail", 4) == 0);
        // The records go on after the pipe.
        CHILD_CHECK(ncrosac(c, 0x44) == 0);
        CHILD_CHECK(ncrodcc(c) == 0);
      },
      [](int fd) {  // the client
        Peer p(fd, {0, 0}, true);
        ncropid pid{};
        pid.ver = 1;
        pid.prn = 20;
        pid.flg = NCROC_ONEWAY;
        ncroccx *c = nullptr;
        CHILD_CHECK(ncrospi(p.scx, &c, &pid) == 0);
        std::vector<uint8_t> block = pattern(40000);
        ncrotfr x{};
        // Nothing to continue yet.
        x.buf = block.data();
        x.nreq = 10;
        CHILD_CHECK(ncroxfr(c, 0x3, nullptr, &x) == NCRO_E_STATE);
        x.nreq = 40000;
        CHILD_CHECK(ncroxfr(c, 0x1, nullptr, &x) == 0);
        CHILD_CHECK(x.nact == 40000);
        x.nreq = 0;
        CHILD_CHECK(ncroxfr(c, 0x1, nullptr, &x) == 0);
        CHILD_CHECK(x.nact == 0);
        char tail[] = "tail";
        x.buf = tail;
        x.nreq = 4;
        CHILD_CHECK(ncroxfr(c, 0x1, nullptr, &x) == 0);
        CHILD_CHECK(ncrofls(p.scx) == 0);
        uint32_t status = 0;
        CHILD_CHECK(ncrorac(c, &status) == 0);
        CHILD_CHECK(status == 0x44);
        CHILD_CHECK(ncrodcc(c) == 0);
      });
}

// A block larger than the connection takes while nobody reads, on a socket
// that does not block: the write stops with "would block" partway, and the
// caller continues it with exactly the rest until it is all out; the
// reader gets every byte in order.
TEST(PipeTransfer, AWriteThatWouldBlockContinuesWithTheRest) {
  constexpr uint32_t kSize = 16u << 20;
  // The client tells the server on a pipe of its own once its write has
  // stopped; until then nothing is read.
  int stuck[2];
  ASSERT_EQ(pipe(stuck), 0);
  two_peers(
      [&](int fd) {  // the server: reads only once the client is stuck
        close(stuck[1]);
        Peer p(fd, {0, 0}, true);
        struct pollfd r = {stuck[0], POLLIN, 0};
        CHILD_CHECK(poll(&r, 1, 20000) == 1);
        ncroccx *c = nullptr;
        ncropid pid{};
        CHILD_CHECK(ncrorpi(p.scx, &c, &pid) == 0);
        std::vector<uint8_t> got(kSize);
        ncrotfr x{};
        uint32_t have = 0;
        while (have < kSize) {
          x.buf = got.data() + have;
          x.nreq = kSize - have;
          CHILD_CHECK(ncroxfr(c, 0, nullptr, &x) == 0);
          CHILD_CHECK(x.nact > 0);
          have += x.nact;
        }
        CHILD_CHECK(x.npipe == 0);
        CHILD_CHECK(got == pattern(kSize));
        CHILD_CHECK(ncrosac(c, 0x45) == 0);
        CHILD_CHECK(ncrodcc(c) == 0);
      },
      [&](int fd) {  // the client
        close(stuck[0]);
        Peer p(fd, {0, 0}, true);
        ncropid pid{};
        pid.prn = 21;
        pid.flg = NCROC_ONEWAY;
        ncroccx *c = nullptr;
        CHILD_CHECK(ncrospi(p.scx, &c, &pid) == 0);
        const std::vector<uint8_t> block = pattern(kSize);
        CHILD_CHECK(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0);
        ncrotfr x{};
        x.buf = const_cast<uint8_t *>(block.data());
        x.nreq = kSize;
        uint32_t rc = ncroxfr(c, 0x1, nullptr, &x);
        CHILD_CHECK(rc == NCRS_E_WOULDBLOCK);
        CHILD_CHECK(x.nact < kSize);
        uint32_t done = x.nact;
        // Anything but the exact rest is refused, and changes nothing.
        x.buf = const_cast<uint8_t *>(block.data() + done);
        x.nreq = kSize - done - 1;
        CHILD_CHECK(ncroxfr(c, 0x3, nullptr, &x) == NCRO_E_STATE);
        CHILD_CHECK(write(stuck[1], "go", 1) == 1);
        while (rc == NCRS_E_WOULDBLOCK) {
          struct pollfd w = {fd, POLLOUT, 0};
          CHILD_CHECK(poll(&w, 1, 10000) == 1);
          x.buf = const_cast<uint8_t *>(block.data() + done);
          x.nreq = kSize - done;
          rc = ncroxfr(c, 0x3, nullptr, &x);
          CHILD_CHECK(rc == 0 || rc == NCRS_E_WOULDBLOCK);
          done += x.nact;
        }
        CHILD_CHECK(done == kSize);
        CHILD_CHECK(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0);
        CHILD_CHECK(ncrofls(p.scx) == 0);
        uint32_t status = 0;
        CHILD_CHECK(ncrorac(c, &status) == 0);
        CHILD_CHECK(status == 0x45);
        CHILD_CHECK(ncrodcc(c) == 0);
      });
  close(stuck[0]);
  close(stuck[1]);
}

TEST(PipeTransfer, AStreamWithoutATransportOfItsOwnHasNoPipe) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  {
    Peer p(sv[0], {0, 0}, true);
    ncroccx *c = nullptr;
    ASSERT_EQ(ncroccc(p.scx, 1, &c), 0u);
    ncrotfr x{};
    EXPECT_EQ(ncroxfr(c, 0x1, nullptr, nullptr), NCRO_E_STATE);
    // Beside security services the pipe would pass unprotected.
    p.scx->flg |= NCROS_SECURITY;
    EXPECT_EQ(ncroxfr(c, 0x1, nullptr, &x), NCRO_E_NOTAVAIL);
    p.scx->flg &= ~static_cast<uint32_t>(NCROS_SECURITY);
    ASSERT_EQ(ncrodcc(c), 0u);
    EXPECT_EQ(ncroxfr(c, 0x1, nullptr, &x), NCRO_E_NOTINUSE);
  }
  close(sv[1]);
}

}  // namespace
