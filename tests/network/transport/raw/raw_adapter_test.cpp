// The "raw" test adapter, loaded by protocol name from libntr.so.1.0: it
// opens over the descriptor its DEV names and injects the faults a test
// scripts through its controls (short transfers, EINTR, EAGAIN, end of
// input), reported with the transport's error numbers.
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "network/transport/transport_fixture.h"
#include "ntr/raw_adapter.h"

namespace {

class RawAdapter : public TransportTest {
 protected:
  void SetUp() override {
    TransportTest::SetUp();
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds_));
  }
  void TearDown() override {
    if (open_) vec_->ntvecdscf(&cxd_, 0);
    close(fds_[1]);
    TransportTest::TearDown();
  }
  // Opens the raw connection over our end of the pair.
  int open(const std::string &dev) {
    ntaddr addr;
    if (bind("(ADDRESS=(PROTOCOL=raw)(DEV=" + dev + "))", &addr) != 0) return -2;
    const int rc = ntconn(gd, NTOPEN_CONNECT, &addr, &vec_, &cxd_, nullptr, &res);
    open_ = rc == 0;
    return rc;
  }
  int fault(uint8_t on, uint8_t kind, uint32_t nth = 1, uint32_t arg = 0) {
    ntrfault f = {on, kind, nth, arg};
    ntctrl ctrl{};
    ctrl.ntctrctl = &f;
    return ntctl(vec_, &cxd_, NTR_CTL_FAULT, &ctrl);
  }
  int write(const std::string &text, size_t *len) {
    *len = text.size();
    return vec_->ntvecwrf(&cxd_, reinterpret_cast<const uint8_t *>(text.data()), len, 0);
  }
  int read(std::string *out, size_t want) {
    uint8_t buf[64];
    size_t len = want;
    const int rc = vec_->ntvecrdf(&cxd_, buf, &len, 0);
    out->assign(reinterpret_cast<char *>(buf), len);
    return rc;
  }
  std::string peer_reads() {
    char buf[64];
    const ssize_t n = ::read(fds_[1], buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  int fds_[2] = {-1, -1};
  ntcxd cxd_{};
  ntvec *vec_ = nullptr;
  bool open_ = false;
};

TEST_F(RawAdapter, LoadsByNameAndOpensOverItsDescriptor) {
  ASSERT_EQ(0, open(std::to_string(fds_[0])));
  ASSERT_NE(nullptr, vec_);
  ntpa *node = nullptr;
  ntpafind(gd, "raw", 3, &node);
  ASSERT_NE(nullptr, node);
  EXPECT_STREQ("Raw Test NT Protocol Adapter", node->ntpadsc);
  int h = -1;
  EXPECT_EQ(0, vec_->ntvecexpf(&cxd_, &h));
  EXPECT_EQ(fds_[0], h);
  EXPECT_EQ(NTTEST_SELECT, cxd_.ntcxdctx->ntctxtfl);
  size_t len = 0;
  ASSERT_EQ(0, write("hello", &len));
  EXPECT_EQ(5u, len);
  EXPECT_EQ("hello", peer_reads());
  // A DEV that names no descriptor is a bad address.
  ntaddr addr;
  ASSERT_EQ(0, bind("(ADDRESS=(PROTOCOL=raw)(DEV=abc))", &addr));
  ntcxd other{};
  ntvec *ov = nullptr;
  EXPECT_EQ(-1, ntconn(gd, NTOPEN_CONNECT, &addr, &ov, &other, nullptr, &res));
  EXPECT_EQ(NTE_BADADDR, res.ntresnt[0]);
  EXPECT_EQ(nullptr, other.ntcxdctx);
}

// Each scripted fault hits the call it names, once; the calls around it
// move data as usual.
TEST_F(RawAdapter, ScriptedFaults) {
  ASSERT_EQ(0, open(std::to_string(fds_[0])));
  struct Case {
    const char *label;
    uint8_t on, kind;
    uint32_t arg;
    int rc;
    int32_t error, oserr;
    size_t moved;
  } cases[] = {
      {"short write", NTR_ON_WRITE, NTR_FAULT_SHORT, 3, 0, 0, 0, 3},
      {"write EINTR", NTR_ON_WRITE, NTR_FAULT_EINTR, 0, -1, NTE_INTR, EINTR, 0},
      {"write EAGAIN", NTR_ON_WRITE, NTR_FAULT_EAGAIN, 0, -1, NTE_WOULDBLOCK, EAGAIN, 0},
      {"short read", NTR_ON_READ, NTR_FAULT_SHORT, 2, 0, 0, 0, 2},
      {"read EINTR", NTR_ON_READ, NTR_FAULT_EINTR, 0, -1, NTE_INTR, EINTR, 0},
      {"read EAGAIN", NTR_ON_READ, NTR_FAULT_EAGAIN, 0, -1, NTE_WOULDBLOCK, EAGAIN, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // The fault waits for the second call of its kind.
    ASSERT_EQ(0, fault(c.on, c.kind, 2, c.arg));
    size_t len = 0;
    std::string got;
    if (c.on == NTR_ON_WRITE) {
      ASSERT_EQ(0, write("abcde", &len));
      EXPECT_EQ("abcde", peer_reads());
      memset(&res, 0, sizeof res);
      cxd_.ntcxdres = &res;
      EXPECT_EQ(c.rc, write("abcde", &len));
      EXPECT_EQ(c.moved, len);
      if (len != 0) {
        EXPECT_EQ(std::string("abcde", len), peer_reads());
      }
      if (c.rc != 0) {
        EXPECT_EQ(NTOP_RES_WRITE, res.ntresop);
      }
    } else {
      ASSERT_EQ(5, ::write(fds_[1], "vwxyz", 5));
      ASSERT_EQ(0, read(&got, 1));
      EXPECT_EQ("v", got);
      memset(&res, 0, sizeof res);
      cxd_.ntcxdres = &res;
      EXPECT_EQ(c.rc, read(&got, 4));
      EXPECT_EQ(c.moved, got.size());
      if (c.rc != 0) {
        EXPECT_EQ(NTOP_RES_READ, res.ntresop);
      }
      std::string rest;
      ASSERT_EQ(0, read(&rest, 64));
      EXPECT_EQ(std::string("wxyz").substr(c.moved), rest);
    }
    EXPECT_EQ(c.error, res.ntresnt[0]);
    EXPECT_EQ(c.oserr, res.ntresnt[1]);
  }
  ntrstats st{};
  ntctrl ctrl{};
  ctrl.ntctrctl = &st;
  ASSERT_EQ(0, ntctl(vec_, &cxd_, NTR_CTL_STATS, &ctrl));
  EXPECT_EQ(6u, st.ntrstatsfaults);
}

// End of input, scripted or real, is 507 and marks the peer gone.
TEST_F(RawAdapter, EndOfInput) {
  ASSERT_EQ(0, open(std::to_string(fds_[0])));
  ASSERT_EQ(0, fault(NTR_ON_READ, NTR_FAULT_EOF));
  ASSERT_EQ(2, ::write(fds_[1], "ok", 2));
  std::string got;
  EXPECT_EQ(-1, read(&got, 8));
  EXPECT_EQ(NTE_EOF, cxd_.ntcxdres->ntresnt[0]);
  EXPECT_NE(0, cxd_.ntcxdctx->ntctxflg & NTSTATE_PEERGONE);
  cxd_.ntcxdctx->ntctxflg &= static_cast<uint16_t>(~NTSTATE_PEERGONE);
  ASSERT_EQ(0, read(&got, 8));
  EXPECT_EQ("ok", got);
  shutdown(fds_[1], SHUT_WR);
  EXPECT_EQ(-1, read(&got, 8));
  EXPECT_EQ(NTE_EOF, cxd_.ntcxdres->ntresnt[0]);
  EXPECT_NE(0, cxd_.ntcxdctx->ntctxflg & NTSTATE_PEERGONE);
}

}  // namespace
