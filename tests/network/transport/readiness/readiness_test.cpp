// The readiness test: connections sorted into the select group and
// per-protocol groups, one select call for the select group, polling of
// several groups, the limits (a full group, descriptors a select set cannot
// hold), the wait handed to one adapter, and the descriptor services of the
// signal slot. Connections here are hand-made contexts over socket pairs.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include "core/child_check.h"
#include "core/os/os_alloc.h"
#include "network/common/trace/trace_support.h"
#include "network/transport/readiness/readiness.h"

namespace {

// One hand-made connection on a descriptor.
struct Conn {
  ntctx ctx{};
  ntcxd cxd{};
  Conn(int fd, const char *protocol, uint16_t testflags, ntvectst_t tst, uint8_t interest = 0) {
    ctx.ntctxtfd = fd;
    ctx.ntctxpro = protocol;
    ctx.ntctxtfl = testflags;
    ctx.ntctxvec.ntvectstf = tst;
    cxd.ntcxdctx = &ctx;
    cxd.ntcxdtst = interest;
  }
};

struct Pair {
  int fd[2] = {-1, -1};
  Pair() { EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fd)); }
  ~Pair() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  void send_to(int side) { EXPECT_EQ(1, write(fd[1 - side], "x", 1)); }
};

// Counts the select calls of the select test and the timeouts they were given.
int select_calls = 0;
long select_timeout = -2;
int fail_select_with = 0;  // errno of failures to make, once
int counting_select(int n, fd_set *r, fd_set *w, fd_set *e, timeval *tv) {
  ++select_calls;
  select_timeout = tv == nullptr ? -1 : tv->tv_sec;
  if (fail_select_with != 0) {
    errno = fail_select_with;
    fail_select_with = 0;
    return -1;
  }
  return select(n, r, w, e, tv);
}

// A per-protocol test function that records its phases and finds its
// members ready on the n-th poll (0: never), or fails on it (fail_on).
std::vector<int> phases;
int ready_on = 0, fail_on = 0, polls = 0;
int scripted_test(nlstdgd *, struct ntcts *grp, int, ntres *res) {
  phases.push_back(grp->ntctsflag);
  grp->ntctspcxd = 0;
  if (grp->ntctsflag != NTCT_PHASE_POLL) return 0;
  ++polls;
  if (fail_on != 0 && polls == fail_on) {
    res->ntresop = NTOP_RES_TEST;
    res->ntresnt[0] = NTE_OTHER;
    return -1;
  }
  if (ready_on != 0 && polls >= ready_on) {
    for (int i = 0; i < grp->ntctsnucxd; ++i) grp->ntctsucxd[i]->ntcxdsel = NTSEL_READ;
    grp->ntctspcxd = grp->ntctsnucxd;
  }
  return 0;
}

int wait_a(nlstdgd *, ntcxd **, int count, int timeout, ntres *) { return count * 100 + timeout; }
int wait_b(nlstdgd *, ntcxd **, int, int, ntres *) { return 0; }

class Readiness : public ::testing::Test {
 protected:
  void SetUp() override {
    ntgblini(&gd_, nullptr);
    ASSERT_NE(nullptr, gd_.nlsgdnt);
    select_calls = 0;
    select_timeout = -2;
    fail_select_with = 0;
    phases.clear();
    ready_on = fail_on = polls = 0;
    sntselhook(counting_select);
  }
  void TearDown() override {
    sntselhook(nullptr);
    ntgbltrm(&gd_);
  }
  int test(std::vector<ntcxd *> arr, int timeout, ntres *res, int reuse = 0) {
    int count = static_cast<int>(arr.size());
    const int rc = ntctst(&gd_, arr.data(), &count, timeout, res, reuse);
    last_count_ = count;
    return rc;
  }
  nlstdgd gd_{};
  int last_count_ = -1;
};

// Connections of two adapters that both test with select form one group:
// one select call with the caller's timeout; a null entry is skipped.
TEST_F(Readiness, SelectGroupTestedByOneSelectCall) {
  Pair a, b;
  Conn tcp(a.fd[0], "tcp", NTTEST_SELECT, sntseltst), ipc(b.fd[0], "ipc", NTTEST_SELECT, sntseltst);
  b.send_to(0);
  ntres res{};
  ASSERT_EQ(0, test({&tcp.cxd, nullptr, &ipc.cxd}, 7, &res));
  EXPECT_EQ(1, last_count_);
  EXPECT_EQ(1, select_calls);
  EXPECT_EQ(7, select_timeout);
  EXPECT_EQ(0, tcp.cxd.ntcxdsel);
  EXPECT_EQ(NTSEL_READ, ipc.cxd.ntcxdsel);
  EXPECT_EQ(1, static_cast<ntgbd *>(gd_.nlsgdnt)->ntgbdtsn);
  // Negative: no limit, select without a timeout.
  ASSERT_EQ(0, test({&tcp.cxd, &ipc.cxd}, -1, &res));
  EXPECT_EQ(-1, select_timeout);
}

// Interest 0 is read; write and exception interests are reported as such;
// a listening socket with a pending connect request reports 0x08 when that
// is what was asked.
TEST_F(Readiness, InterestsAreReportedAsAsked) {
  const int ls = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(ls, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sin;
  ASSERT_EQ(0, bind(ls, reinterpret_cast<sockaddr *>(&sin), sizeof sin));
  ASSERT_EQ(0, listen(ls, 4));
  ASSERT_EQ(0, getsockname(ls, reinterpret_cast<sockaddr *>(&sin), &len));
  const int cl = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(0, connect(cl, reinterpret_cast<sockaddr *>(&sin), sizeof sin));
  Pair p;
  p.send_to(0);
  Conn listener(ls, "tcp", NTTEST_SELECT, sntseltst, NTSEL_CONNECT);
  Conn plain(p.fd[0], "tcp", NTTEST_SELECT, sntseltst, 0);
  Conn writer(p.fd[1], "tcp", NTTEST_SELECT, sntseltst, NTSEL_WRITE | NTSEL_EXCEPT);
  ntres res{};
  ASSERT_EQ(0, test({&listener.cxd, &plain.cxd, &writer.cxd}, 5, &res));
  EXPECT_EQ(3, last_count_);
  EXPECT_EQ(NTSEL_CONNECT, listener.cxd.ntcxdsel);
  EXPECT_EQ(NTSEL_READ, plain.cxd.ntcxdsel);
  EXPECT_EQ(NTSEL_WRITE, writer.cxd.ntcxdsel);
  close(cl);
  close(ls);
}

TEST_F(Readiness, TimeoutZeroReturnsAtOnce) {
  Pair p;
  Conn c(p.fd[0], "tcp", NTTEST_SELECT, sntseltst);
  ntres res{};
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(0, test({&c.cxd}, 0, &res));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
  EXPECT_EQ(0, last_count_);
  EXPECT_EQ(0, select_timeout);
}

// 256 connections of one kind fill a group; the 257th fails the test with
// 510 before anything is tested.
TEST_F(Readiness, The257thConnectionIsRefused) {
  Pair p;
  std::vector<std::unique_ptr<Conn>> conns;
  std::vector<ntcxd *> arr;
  for (int i = 0; i < 257; ++i) {
    conns.push_back(std::make_unique<Conn>(p.fd[0], "tcp", NTTEST_SELECT, sntseltst));
    arr.push_back(&conns.back()->cxd);
  }
  ntres res{};
  ASSERT_EQ(0, test(std::vector<ntcxd *>(arr.begin(), arr.end() - 1), 0, &res));
  EXPECT_EQ(1, select_calls);
  EXPECT_EQ(-1, test(arr, 0, &res));
  EXPECT_EQ(NTOP_RES_TEST, res.ntresop);
  EXPECT_EQ(NTE_RESOURCE, res.ntresnt[0]);
  EXPECT_EQ(0, last_count_);
  EXPECT_EQ(1, select_calls);
}

// A descriptor a select set cannot hold fails the test with 510 and is
// never handed to select.
TEST_F(Readiness, DescriptorsBeyondTheSetAreRefused) {
  expect_in_child([&] {
    rlimit rl{};
    CHILD_CHECK(getrlimit(RLIMIT_NOFILE, &rl) == 0);
    if (rl.rlim_cur < 2048) {
      rl.rlim_cur = rl.rlim_max < 2048 ? rl.rlim_max : 2048;
      CHILD_CHECK(setrlimit(RLIMIT_NOFILE, &rl) == 0);
    }
    Pair p;
    CHILD_CHECK(dup2(p.fd[0], 1500) == 1500);
    Conn c(1500, "tcp", NTTEST_SELECT, sntseltst);
    ntres res{};
    CHILD_CHECK(test({&c.cxd}, 0, &res) == -1);
    CHILD_CHECK(res.ntresop == NTOP_RES_TEST && res.ntresnt[0] == NTE_RESOURCE);
    CHILD_CHECK(select_calls == 0);
  });
}

TEST_F(Readiness, ArraysWithoutConnectionsAreRefused) {
  ntres res{};
  EXPECT_EQ(-1, test({nullptr, nullptr}, 0, &res));
  EXPECT_EQ(NTE_INVALID, res.ntresnt[0]);
  EXPECT_EQ(-1, test({}, 0, &res));
  EXPECT_EQ(NTE_INVALID, res.ntresnt[0]);
  EXPECT_EQ(-1, ntctst(&gd_, nullptr, nullptr, 0, nullptr, 0));
  // A descriptor that holds no open connection.
  ntcxd closed{};
  EXPECT_EQ(-1, test({&closed}, 0, &res));
  EXPECT_EQ(NTE_INVALID, res.ntresnt[0]);
}

// Two groups are polled: the select group and a per-protocol group see the
// start, then polls 50 ms apart until something is ready, and the
// per-protocol group sees the end.
TEST_F(Readiness, SeveralGroupsArePolled) {
  Pair a, b;
  Conn tcp(a.fd[0], "tcp", NTTEST_SELECT, sntseltst);
  Conn own(b.fd[0], "RAW", 0, scripted_test), own2(b.fd[1], "raw", 0, scripted_test);
  ready_on = 3;
  ntres res{};
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(0, test({&tcp.cxd, &own.cxd, &own2.cxd}, 5, &res));
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(2, last_count_);
  EXPECT_EQ(2, static_cast<ntgbd *>(gd_.nlsgdnt)->ntgbdtsn);
  EXPECT_EQ((std::vector<int>{NTCT_PHASE_START, NTCT_PHASE_POLL, NTCT_PHASE_POLL, NTCT_PHASE_POLL,
                              NTCT_PHASE_END}),
            phases);
  EXPECT_EQ(3, select_calls);  // one per poll, each with timeout 0
  EXPECT_EQ(0, select_timeout);
  EXPECT_GE(took, std::chrono::milliseconds(90));
  EXPECT_LT(took, std::chrono::milliseconds(2000));

  // Nothing ready: the poll ends when the timeout has passed.
  ready_on = 0;
  phases.clear();
  const auto t1 = std::chrono::steady_clock::now();
  ASSERT_EQ(0, test({&tcp.cxd, &own.cxd}, 1, &res));
  const auto waited = std::chrono::steady_clock::now() - t1;
  EXPECT_EQ(0, last_count_);
  EXPECT_GE(waited, std::chrono::milliseconds(950));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));
  EXPECT_EQ(NTCT_PHASE_END, phases.back());

  // Timeout 0: one pass.
  phases.clear();
  ASSERT_EQ(0, test({&tcp.cxd, &own.cxd}, 0, &res));
  EXPECT_EQ((std::vector<int>{NTCT_PHASE_START, NTCT_PHASE_POLL, NTCT_PHASE_END}), phases);
}

// A failing test function ends the poll with its error; the per-protocol
// group still sees the end of polling.
TEST_F(Readiness, FailingTestEndsThePoll) {
  Pair a, b;
  Conn tcp(a.fd[0], "tcp", NTTEST_SELECT, sntseltst);
  Conn own(b.fd[0], "raw", 0, scripted_test);
  fail_on = 2;
  ntres res{};
  EXPECT_EQ(-1, test({&own.cxd, &tcp.cxd}, -1, &res));
  EXPECT_EQ(NTE_OTHER, res.ntresnt[0]);
  EXPECT_EQ(NTCT_PHASE_END, phases.back());
  EXPECT_EQ(2, polls);
}

// A select failure reports 530 with its errno; EINTR is repeated.
TEST_F(Readiness, SelectFailuresAreReported) {
  Pair p;
  Conn c(p.fd[0], "tcp", NTTEST_SELECT, sntseltst);
  p.send_to(0);
  ntres res{};
  fail_select_with = EINTR;
  ASSERT_EQ(0, test({&c.cxd}, 3, &res));
  EXPECT_EQ(2, select_calls);
  EXPECT_EQ(1, last_count_);
  fail_select_with = ENOMEM;
  EXPECT_EQ(-1, test({&c.cxd}, 3, &res));
  EXPECT_EQ(NTOP_RES_TEST, res.ntresop);
  EXPECT_EQ(NTE_OTHER, res.ntresnt[0]);
  EXPECT_EQ(ENOMEM, res.ntresnt[1]);
}

// Adapters that ask for them get the members sorted by interest; a reused
// build keeps the groups as they were.
TEST_F(Readiness, GroupsByKindAndReuse) {
  Pair p;
  Conn r(p.fd[0], "x", NTTEST_BYKIND, scripted_test, 0);
  Conn w(p.fd[1], "x", NTTEST_BYKIND, scripted_test, NTSEL_WRITE | NTSEL_CONNECT);
  ntcxd *arr[] = {&r.cxd, &w.cxd};
  ntcts *groups = nullptr;
  int n = 0;
  ASSERT_EQ(0, ntctbld(&gd_, arr, 2, &groups, &n, 0));
  ASSERT_EQ(1, n);
  EXPECT_EQ(0, groups->ntctsselect);
  EXPECT_STREQ("x", groups->ntctspro);
  EXPECT_EQ(NTCT_PHASE_FIRST, groups->ntctsflag);
  EXPECT_EQ(1, groups->ntctsnscxd[NTCT_IX_CONNECT]);
  EXPECT_EQ(&w.cxd, groups->ntctsscxd[NTCT_IX_CONNECT][0]);
  EXPECT_EQ(1, groups->ntctsnscxd[NTCT_IX_READ]);
  EXPECT_EQ(&r.cxd, groups->ntctsscxd[NTCT_IX_READ][0]);
  EXPECT_EQ(1, groups->ntctsnscxd[NTCT_IX_WRITE]);
  EXPECT_EQ(0, groups->ntctsnscxd[NTCT_IX_EXCEPT]);
  r.ctx.ntctxtfl = NTTEST_SELECT;  // ignored by a reused build
  ntcts *again = nullptr;
  ASSERT_EQ(0, ntctbld(&gd_, arr, 2, &again, &n, 1));
  EXPECT_EQ(groups, again);
  EXPECT_EQ(2, again->ntctsnucxd);
  // Rebuilt: the same group objects serve again.
  ASSERT_EQ(0, ntctbld(&gd_, arr, 2, &again, &n, 0));
  EXPECT_EQ(2, n);
}

TEST_F(Readiness, MemoryExhaustionFailsTheBuild) {
  Pair p;
  Conn r(p.fd[0], "x", NTTEST_BYKIND, scripted_test);
  ntcxd *arr[] = {&r.cxd};
  for (uint32_t nth = 1; nth <= 6; ++nth) {
    ntcttrm(&gd_);
    ntcts *groups = nullptr;
    int n = 0;
    slallocfailnth(nth);
    EXPECT_EQ(NTE_NOMEM, ntctbld(&gd_, arr, 1, &groups, &n, 0)) << nth;
    slallocfailnth(0);
  }
  ntres res{};
  ready_on = 1;
  EXPECT_EQ(0, test({&r.cxd}, 0, &res));
}

// The wait goes to the one adapter of all the connections given.
TEST_F(Readiness, WaitIsHandedToOneAdapter) {
  Conn a(-1, "a", 0, nullptr), a2(-1, "a", 0, nullptr), b(-1, "b", 0, nullptr);
  a.ctx.ntctxvec.ntvecwtf = wait_a;
  a2.ctx.ntctxvec.ntvecwtf = wait_a;
  b.ctx.ntctxvec.ntvecwtf = wait_b;
  ntres res{};
  ntcxd *same[] = {&a.cxd, nullptr, &a2.cxd};
  EXPECT_EQ(309, ntwt(&gd_, same, 3, 9, &res));
  ntcxd *mixed[] = {&a.cxd, &b.cxd};
  EXPECT_EQ(-1, ntwt(&gd_, mixed, 2, 0, &res));
  EXPECT_EQ(NTE_MIXED, res.ntresnt[0]);
  ntcxd *none[] = {nullptr};
  EXPECT_EQ(-1, ntwt(&gd_, none, 1, 0, &res));
  EXPECT_EQ(NTE_INVALID, res.ntresnt[0]);
  std::vector<ntcxd *> many(257, &a.cxd);
  EXPECT_EQ(-1, ntwt(&gd_, many.data(), 257, 0, &res));
  EXPECT_EQ(NTE_INVALID, res.ntresnt[0]);
  EXPECT_EQ(256 * 100, ntwt(&gd_, many.data(), 256, 0, nullptr));
}

// Signal ownership and signal-driven input: input on a claimed descriptor
// with O_ASYNC raises SIGIO in this process.
TEST(DescriptorSignals, ClaimAndAsyncInput) {
  expect_in_child([] {
    Pair p;
    const int fd = p.fd[0];
    CHILD_CHECK(sntsgclm(fd, 1) == 0 && fcntl(fd, F_GETOWN) == getpid());
    CHILD_CHECK(sntsgclm(fd, 1) == 0 && fcntl(fd, F_GETOWN) == getpid());
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    CHILD_CHECK(sigprocmask(SIG_BLOCK, &io, nullptr) == 0);
    CHILD_CHECK(sntsgasy(fd, 1) == 0 && (fcntl(fd, F_GETFL) & O_ASYNC) != 0);
    p.send_to(0);
    timespec wait = {5, 0};
    CHILD_CHECK(sigtimedwait(&io, nullptr, &wait) == SIGIO);
    CHILD_CHECK(sntsgasy(fd, 0) == 0 && (fcntl(fd, F_GETFL) & O_ASYNC) == 0);
    CHILD_CHECK(sntsgclm(fd, 0) == 0 && fcntl(fd, F_GETOWN) == 0);
    CHILD_CHECK(sntsgclm(-1, 1) == -1);
    CHILD_CHECK(sntsgasy(-1, 1) == -1);
    CHILD_CHECK(sntsgasy(-1, 0) == 0);
    CHILD_CHECK(sntsgclm(-1, 0) == 0);
  });
}

class ReadinessTrace : public tracetest::TraceTest {};

// The first test after building traces every member's interest; a
// descriptor select cannot hold is traced with the refusal.
TEST_F(ReadinessTrace, InterestsAndRefusalsAreTraced) {
  tracetest::TraceFile f(dir_.path().string(), "r.trc");
  nldtcx *cx = make(f, "16");
  ASSERT_NE(nullptr, cx);
  nlepe pe{};
  nlstdgd gd{};
  gd.nlsgdnpe = &pe;
  gd.nlsgdntc = cx;
  Pair p;
  Conn a(p.fd[0], "tcp", NTTEST_SELECT, sntseltst, NTSEL_READ);
  Conn b(5000, "tcp", NTTEST_SELECT, sntseltst, 0);
  ntcxd *members[] = {&a.cxd, &b.cxd};
  ntcts grp{};
  grp.ntctsucxd = members;
  grp.ntctsnucxd = 2;
  grp.ntctsmcxd = 2;
  grp.ntctsselect = 1;
  ntres res{};
  grp.ntctsflag = NTCT_PHASE_START;  // traces, tests nothing
  EXPECT_EQ(0, sntseltst(&gd, &grp, 0, &res));
  grp.ntctsflag = NTCT_PHASE_FIRST;
  EXPECT_EQ(-1, sntseltst(&gd, &grp, 0, &res));
  EXPECT_EQ(NTE_RESOURCE, res.ntresnt[0]);
  const std::string a_line = "sntseltst: descriptor " + std::to_string(p.fd[0]) + " tested for 0x2\n";
  const std::string b_line = "sntseltst: descriptor 5000 tested for 0x0\n";
  EXPECT_EQ(a_line + b_line + a_line + b_line +
                "sntseltst: descriptor 5000 is beyond the select limit 1024\n",
            f.text());
  nldtdestroy(&pe, &cx);
}

}  // namespace
