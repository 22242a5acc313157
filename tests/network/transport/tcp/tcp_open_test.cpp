// Opens the adapter refuses, the information-only open, and the retries
// of a connect that is interrupted or short of buffers.
#include <errno.h>

#include <vector>

#include "network/transport/tcp/tcp_fixture.h"

namespace {

// Checks how opens fail and recover. Refused opens must leave ntcxdctx null and put the reason in
// the result record. The retry tests replace the adapter's connect and sleep calls through Hooks,
// which share the counters calls and slept, so attempts and delays can be compared without real
// waiting.
class TcpOpen : public TcpTest {};

TEST_F(TcpOpen, RefusedOperationsAndOptions) {
  ntaddr addr;
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1))", &addr), 0);
  struct {
    int op;
    uint16_t options;
    int32_t code;
  } cases[] = {
      {NTOPEN_FIVE, 0, NTE_INVALID},    {NTOPEN_PREPARE, 0, NTE_INVALID},
      {0, 0, NTE_INVALID},              {NTOPEN_CONNECT, 0x0020, NTE_UNSUPP},
      {NTOPEN_CONNECT, 0x0100, NTE_INVALID}, {NTOPEN_CONNECT, NTOPT_ASYNC, NTE_INVALID},
  };
  for (const auto &c : cases) {
    Endpoint ep;
    ep.info.ntinfser[1] = c.options;
    EXPECT_EQ(ntconn(gd, c.op, &addr, &ep.vec, &ep.cxd, &ep.info, &ep.res), -1) << c.op;
    EXPECT_EQ(ep.res.ntresnt[0], c.code) << c.op << " " << c.options;
    EXPECT_EQ(ep.cxd.ntcxdctx, nullptr);
  }
}

TEST_F(TcpOpen, InformationOnlyOpenFillsInfoAndOpensNothing) {
  ntaddr addr;
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1521))", &addr), 0);
  // The system hands out the lowest free descriptor, so the same number before and after means
  // that the open left none behind.
  int before = next_fd();
  Endpoint ep;
  // Reports failure even though it does its work: info is filled in, but there is no connection to
  // return.
  EXPECT_EQ(ntconn(gd, NTOPEN_INFO, &addr, &ep.vec, &ep.cxd, &ep.info, &ep.res), -1);
  EXPECT_EQ(ep.res.ntresnt[0], NTE_DENIED);
  EXPECT_EQ(ep.cxd.ntcxdctx, nullptr);
  EXPECT_EQ(ep.info.ntinfser[0], NTT_CAPABILITIES);
  EXPECT_EQ(ep.info.ntinfcha, NTT_CHARACTERISTICS);
  EXPECT_EQ(ep.info.ntinftdu, static_cast<uint32_t>(NTT_TDU));
  EXPECT_EQ(ep.info.ntinfsig[0], SIGIO);
  EXPECT_EQ(ep.info.ntinfsig[1], SIGURG);
  EXPECT_EQ(ep.info.ntinfdad.ntaddu.ntaddutcp.nttadport, htons(1521));
  EXPECT_EQ(next_fd(), before);
}

int calls = 0;
std::vector<unsigned> slept;
int interrupted_once(int fd, const struct sockaddr *to, socklen_t len) {
  // Only the first attempt fails, and it never reaches the system; later ones really connect.
  if (calls++ == 0) {
    errno = EINTR;
    return -1;
  }
  return ::connect(fd, to, len);
}
int starved(int, const struct sockaddr *, socklen_t) {
  ++calls;
  errno = ENOBUFS;
  return -1;
}
unsigned record_sleep(unsigned seconds) {
  slept.push_back(seconds);
  return 0;
}

// Resets the counters and installs the replacements for one scope. The destructor puts the system
// calls back even when an ASSERT leaves the test early.
struct Hooks {
  Hooks(int (*connect)(int, const struct sockaddr *, socklen_t)) {
    calls = 0;
    slept.clear();
    nttsysconnect = connect;
    nttsyssleep = record_sleep;
  }
  ~Hooks() {
    nttsysconnect = ::connect;
    nttsyssleep = ::sleep;
  }
};

TEST_F(TcpOpen, InterruptedConnectStartsOverOnANewSocket) {
  Endpoint listener, client, server;
  ASSERT_TRUE(listen(&listener));
  {
    // The inner scope ends before the answer, so the real calls are back by then.
    Hooks hooks(interrupted_once);
    ASSERT_EQ(connect(&client), 0) << client.res.ntresnt[0];
    EXPECT_EQ(calls, 2);
  }
  ASSERT_EQ(answer(&listener, &server), 0);
  EXPECT_TRUE(write_all(&client, "ok"));
  EXPECT_EQ(read_n(&server, 2), "ok");
  close_all({&client, &server, &listener});
}

// Short of buffers, a connect is retried after delays doubling from one
// second while they stay within the retry class's limit.
TEST_F(TcpOpen, BufferShortageRetriesByClass) {
  struct {
    uint8_t retry_class;
    std::vector<unsigned> delays;
  } cases[] = {
      {0, {1, 2, 4, 8}},
      {2, {1, 2, 4, 8, 16, 32}},
      {1, {}},
  };
  port = 9;  // never reached
  for (const auto &c : cases) {
    // Built anew for each case, so calls and slept start empty.
    Hooks hooks(starved);
    Endpoint client;
    EXPECT_EQ(connect(&client, 0, c.retry_class), -1);
    EXPECT_EQ(slept, c.delays) << int(c.retry_class);
    EXPECT_EQ(calls, static_cast<int>(c.delays.size()) + 1);
    EXPECT_EQ(client.res.ntresnt[0], NTE_OTHER);
    EXPECT_EQ(client.res.ntresnt[1], ENOBUFS);
    EXPECT_EQ(client.cxd.ntcxdctx, nullptr);
  }
}

TEST_F(TcpOpen, AnswerNeedsAListener) {
  Endpoint listener, client, other;
  ASSERT_TRUE(listen(&listener));
  // A request is now pending on the listener, so the refusal below comes from using the client's
  // endpoint and not from a lack of requests.
  ASSERT_EQ(connect(&client), 0);
  // A connected endpoint cannot answer.
  EXPECT_EQ(ntanswer(gd, client.vec, &client.cxd, nullptr, &other.vec, &other.cxd, nullptr,
                     &other.res),
            -1);
  EXPECT_EQ(other.res.ntresnt[0], NTE_INVALID);
  close_all({&client, &listener});
}

}  // namespace
