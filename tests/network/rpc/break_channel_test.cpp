// The break channel: breaks sent as "!" datagrams between endpoints, taken
// by polling or from SIGIO, sent to every peer on SIGINT, and the signal
// layer that owns those handlers. Every test that installs a handler or
// waits for a signal runs in a child process with an alarm; every datagram
// goes to the loopback address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "core/child_check.h"
#include "network/rpc/calls/call_phases.h"
#include "network/rpc/ops/operation_layer.h"
#include "peers_fixture.h"

namespace {

// What the break-interrupt callbacks saw (written from signal handlers).
volatile sig_atomic_t g_calls = 0;
volatile sig_atomic_t g_sent[4];
volatile sig_atomic_t g_idx[4];
ncroscx *volatile g_scx[4];

void on_break(ncroscx *scx, int32_t sent) {
  const int n = g_calls;
  if (n < 4) {
    g_sent[n] = sent;
    g_idx[n] = scx->idx;
    g_scx[n] = scx;
  }
  g_calls = n + 1;
}

// Waits up to about five seconds for the callbacks to have run n times.
bool wait_calls(int n) {
  for (int i = 0; i < 500 && g_calls < n; ++i) {
    struct timespec ts = {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  return g_calls >= n;
}

// A UDP socket on 127.0.0.1 and its port.
int udp_socket(uint16_t *port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sin;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &len) != 0)
    return -1;
  *port = ntohs(sin.sin_port);
  return fd;
}

// The bytes waiting on a socket (up to 8), without waiting.
std::string pending(int fd, int wait_ms = 0) {
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, wait_ms) != 1) return "";
  char buf[8];
  const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

bool send_from(int fd, uint16_t to_port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(to_port);
  return sendto(fd, "!", 1, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) == 1;
}

// A class-2 copy of a text, as the layer keeps host names.
void *own_text(ncrogcx *gcx, const char *text) {
  const size_t n = strlen(text);
  auto *p = static_cast<char *>(ncrmal(gcx->mctx, n + 1, NCRM_CLASS_OWN));
  memcpy(p, text, n + 1);
  return p;
}

// The endpoint advertises the loopback address, so that every break of the
// tests stays on this machine whatever the host's name resolves to.
void open_loopback_endpoint(ncrogcx *gcx) {
  CHILD_CHECK(ncrobrini(&gcx->sbg, gcx) == 0);
  ncrmfr(gcx->mctx, gcx->sbg.add.addr, NCRM_CLASS_OWN);
  gcx->sbg.add.addr = own_text(gcx, "127.0.0.1");
  gcx->sbg.add.size = 9;
}

// A global context with services over socket pairs that need no
// negotiation, each with the break channel and a peer at a UDP port of the
// test on 127.0.0.1.
struct Local {
  nlstdgd *gd = nullptr;
  ncrogcx *gcx = nullptr;
  ncroscx *scx[2] = {};
  int pair[2][2] = {{-1, -1}, {-1, -1}};
  int peer[2] = {-1, -1};
  uint16_t port[2] = {};

  explicit Local(int services, uint32_t options = NCROP_BREAK | NCROP_BREAK_SIGNALS) {
    nlstdini(&gd);
    CHILD_CHECK(ncroini(nullptr, &gcx, nullptr, gd) == 0);
    open_loopback_endpoint(gcx);
    for (int i = 0; i < services; ++i) {
      CHILD_CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, pair[i]) == 0);
      ncrobcx b{};
      b.typ = "SOC";
      b.xpt = &pair[i][0];
      b.flg = NCROB_AGREED;
      ncrospm spm{};
      spm.flg = options;
      spm.int_ = on_break;
      CHILD_CHECK(ncrocsc(gcx, &scx[i], &spm, &b) == 0);
      CHILD_CHECK((scx[i]->flg & NCROS_BREAK) != 0);
      peer[i] = udp_socket(&port[i]);
      CHILD_CHECK(peer[i] >= 0);
      scx[i]->sbs.ept = port[i];
      scx[i]->sbs.des.addr = own_text(gcx, "127.0.0.1");
      scx[i]->sbs.des.size = 9;
      CHILD_CHECK(ncrobrgad(scx[i]) == 0);
      CHILD_CHECK(scx[i]->sbs.des.size == 16);
    }
  }
  ~Local() {
    ncrotrm(gcx);
    nlstdtrm(&gd);
  }
};

template <typename Body>
void in_child(Body body) {
  expect_in_child([&] {
    alarm(30);
    body();
  });
}

TEST(BreakChannel, AnInterruptSendsABreakToEveryPeerAndCallsEachBack) {
  in_child([] {
    Local l(2);
    CHILD_CHECK(ncrobrssg(l.scx[0]) == 0);
    CHILD_CHECK((l.gcx->flg & NCROG_SIGNALS) != 0);
    CHILD_CHECK(raise(SIGINT) == 0);
    CHILD_CHECK(g_calls == 2);
    for (int i = 0; i < 2; ++i) {
      CHILD_CHECK(pending(l.peer[i], 2000) == "!");
      CHILD_CHECK(g_sent[i] == 1);
      CHILD_CHECK(g_scx[i] == l.scx[i]);
    }
    // A service being destroyed is left out.
    l.scx[1]->flg |= NCROS_DESTROYING;
    CHILD_CHECK(raise(SIGINT) == 0);
    CHILD_CHECK(g_calls == 3 && g_scx[2] == l.scx[0]);
    CHILD_CHECK(pending(l.peer[1], 100).empty());
    l.scx[1]->flg &= ~static_cast<uint32_t>(NCROS_DESTROYING);
    // Ending the global context gives SIGINT back to the default.
    ncrotrm(l.gcx);
    l.gcx = nullptr;
    struct sigaction now{};
    CHILD_CHECK(sigaction(SIGINT, nullptr, &now) == 0 && now.sa_handler == SIG_DFL);
  });
}

TEST(BreakChannel, ABreakFromAnUnknownSenderIsConsumedAndIgnored) {
  in_child([] {
    Local l(1);
    CHILD_CHECK(ncrobrssg(l.scx[0]) == 0 && ncrobrasi(l.scx[0]) == 0);
    CHILD_CHECK((l.gcx->flg & NCROG_ASYNC) != 0);
    const int endpoint = *l.gcx->sbg.xpt;
    uint16_t other_port = 0;
    const int other = udp_socket(&other_port);
    CHILD_CHECK(other >= 0);
    CHILD_CHECK(send_from(other, l.gcx->sbg.ept));
    // The handler takes the datagram off the endpoint and calls nobody.
    bool consumed = false;
    for (int i = 0; i < 200 && !consumed; ++i) {
      pollfd p = {endpoint, POLLIN, 0};
      consumed = poll(&p, 1, 10) == 0;
    }
    CHILD_CHECK(consumed);
    CHILD_CHECK(g_calls == 0);
    // The known peer's break reaches its service's callback, on a copy.
    CHILD_CHECK(send_from(l.peer[0], l.gcx->sbg.ept));
    CHILD_CHECK(wait_calls(1));
    CHILD_CHECK(g_sent[0] == 0);
    CHILD_CHECK(g_idx[0] == l.scx[0]->idx);
    CHILD_CHECK(g_scx[0] != l.scx[0]);
    close(other);
  });
}

TEST(BreakChannel, PollingTakesABreakWithoutWaiting) {
  // No signals: the endpoint is polled.
  Local l(1, NCROP_BREAK);
  uint8_t area[1024];
  ASSERT_EQ(ncrorbrsz, sizeof(ncroscx));
  ASSERT_LT(ncrorbrsz + 16, sizeof area);
  memset(area, 0xa5, sizeof area);
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  EXPECT_EQ(ncrorbr(l.gcx, area), NCRO_E_NOBREAKPENDING);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  EXPECT_LT((t1.tv_sec - t0.tv_sec) * 1000 + (t1.tv_nsec - t0.tv_nsec) / 1000000, 500);
  EXPECT_EQ(area[0], 0xa5) << "nothing pending leaves the area";
  EXPECT_EQ(ncrorbr(l.gcx, nullptr), NCRO_E_NOBREAKPENDING);

  // From a sender no service knows: taken off the endpoint and refused.
  uint16_t other_port = 0;
  const int other = udp_socket(&other_port);
  ASSERT_TRUE(send_from(other, l.gcx->sbg.ept));
  pollfd p = {*l.gcx->sbg.xpt, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  EXPECT_EQ(ncrorbr(l.gcx, area), NCRO_E_NOBREAKPENDING);
  EXPECT_EQ(poll(&p, 1, 0), 0) << "the stranger's datagram is consumed";

  // From the peer: its service context, copied whole and no further.
  ASSERT_TRUE(send_from(l.peer[0], l.gcx->sbg.ept));
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  ASSERT_EQ(ncrorbr(l.gcx, area), 0u);
  EXPECT_EQ(memcmp(area, l.scx[0], sizeof(ncroscx)), 0);
  for (size_t i = ncrorbrsz; i < ncrorbrsz + 16; ++i) EXPECT_EQ(area[i], 0xa5) << i;
  close(other);

  // A break goes out to the peer's address.
  EXPECT_EQ(ncrosbr(l.scx[0]), 0u);
  EXPECT_EQ(pending(l.peer[0], 2000), "!");
  // Not to a peer that cannot take part, nor without an address.
  l.scx[0]->sbs.flg |= NCROSBS_CANNOT;
  EXPECT_EQ(ncrosbr(l.scx[0]), NCRO_E_NOBREAK);
  l.scx[0]->sbs.flg = 0;
  ncrobrclr(l.scx[0]);
  EXPECT_EQ(ncrosbr(l.scx[0]), NCRO_E_NOBREAK);
  EXPECT_EQ(pending(l.peer[0], 100), "");
}

TEST(BreakChannel, AnApplicationsOwnInterruptHandlerKeepsItsPlace) {
  in_child([] {
    struct sigaction own{};
    own.sa_handler = [](int) {};
    CHILD_CHECK(sigaction(SIGINT, &own, nullptr) == 0);
    Local l(1);
    CHILD_CHECK(ncrssgset(NCRSSG_INT, 0, sncrsbrcbf) == NCRSSG_E_OWNED);
    CHILD_CHECK(ncrobrssg(l.scx[0]) == -1);
    CHILD_CHECK((l.gcx->flg & NCROG_SIGNALS) == 0);
    struct sigaction now{};
    CHILD_CHECK(sigaction(SIGINT, nullptr, &now) == 0 && now.sa_handler == own.sa_handler);
    CHILD_CHECK(sigaction(SIGIO, nullptr, &now) == 0 && now.sa_handler == SIG_DFL);
  });
}

volatile sig_atomic_t g_order[4];
volatile sig_atomic_t g_seen = 0;

void note(int who) {
  const int n = g_seen;
  g_order[n & 3] = who;
  g_seen = n + 1;
}

TEST(BreakChannel, AnEarlierIOHandlerStillRunsAfterOurs) {
  in_child([] {
    struct sigaction app{};
    app.sa_handler = [](int) { note(2); };
    CHILD_CHECK(sigaction(SIGIO, &app, nullptr) == 0);
    CHILD_CHECK(ncrssgset(NCRSSG_IO, 0, [](int32_t) { note(1); }) == 0);
    CHILD_CHECK(ncrssgset(NCRSSG_IO, 0, nullptr) == 0);  // once per signal
    CHILD_CHECK(raise(SIGIO) == 0);
    CHILD_CHECK(g_seen == 2 && g_order[0] == 1 && g_order[1] == 2);
    // Undone, the application's handler is back in place alone.
    CHILD_CHECK(ncrssgdfl(NCRSSG_IO, 0) == 0);
    struct sigaction now{};
    CHILD_CHECK(sigaction(SIGIO, nullptr, &now) == 0 && now.sa_handler == app.sa_handler);
    CHILD_CHECK(raise(SIGIO) == 0);
    CHILD_CHECK(g_seen == 3 && g_order[2] == 2);
  });
}

TEST(BreakChannel, TheSignalLayerRefusesUnknownKindsAndNumbers) {
  EXPECT_EQ(sncrssgsig(NCRSSG_IO), SIGIO);
  EXPECT_EQ(sncrssgsig(NCRSSG_INT), SIGINT);
  EXPECT_EQ(sncrssgsig(3), 0);
  const struct {
    int32_t kind, sig, refused;
  } cases[] = {{NCRSSG_IO, 0, 0}, {NCRSSG_INT, 0, 0}, {3, 0, 1}, {0, 0, 1},
               {NCRSSG_IO, 33, 1}, {NCRSSG_INT, 32, 0}, {NCRSSG_IO, -1, 1}};
  for (const auto &c : cases) {
    EXPECT_EQ(ncrssgtst(c.kind, c.sig), c.refused) << c.kind << " " << c.sig;
    const int32_t want = c.refused ? NCRSSG_E_KIND : 0;
    EXPECT_EQ(ncrssghld(c.kind, c.sig), want);
    EXPECT_EQ(ncrssgrls(c.kind, c.sig), want);
    if (c.refused) {
      EXPECT_EQ(ncrssgset(c.kind, c.sig, nullptr), NCRSSG_E_KIND);
      EXPECT_EQ(ncrssgdfl(c.kind, c.sig), NCRSSG_E_KIND);
      EXPECT_EQ(ncrssgign(c.kind, c.sig), NCRSSG_E_KIND);
    }
  }
}

// One side of two negotiating processes: a service with the break channel
// and its signals over its end of the connection, which carries one one-way
// call answered with status 0x33.
struct Side {
  nlstdgd *gd = nullptr;
  ncrogcx *gcx = nullptr;
  ncroscx *scx = nullptr;
  int sock;

  Side(int fd, bool calling) : sock(fd) {
    const uint32_t answer = 0x33;
    g_calls = 0;
    nlstdini(&gd);
    CHILD_CHECK(ncroini(nullptr, &gcx, nullptr, gd) == 0);
    open_loopback_endpoint(gcx);
    ncrobcx b{};
    b.typ = "SOC";
    b.xpt = &sock;
    ncrospm spm{};
    spm.flg = NCROP_BREAK | NCROP_BREAK_SIGNALS;
    spm.int_ = on_break;
    CHILD_CHECK(ncrocsc(gcx, &scx, &spm, &b) == 0);
    ncroccx *c = nullptr;
    ncropid pid{};
    if (calling) {
      pid.prn = 20;
      pid.flg = NCROC_ONEWAY;
      CHILD_CHECK(ncrospi(scx, &c, &pid) == 0);
      CHILD_CHECK(ncrofls(scx) == 0);
      uint32_t status = 7;
      CHILD_CHECK(ncrorac(c, &status) == 0);
      CHILD_CHECK(status == answer);
    } else {
      CHILD_CHECK(ncrorpi(scx, &c, &pid) == 0);
      CHILD_CHECK(ncrosac(c, answer) == 0);
    }
    CHILD_CHECK(ncrodcc(c) == 0);
    CHILD_CHECK((scx->flg & NCROS_NEGOTIATED) != 0);
  }
  ~Side() {
    ncrotrm(gcx);
    nlstdtrm(&gd);
  }
};

// Two processes negotiate the channel with its signals: a break sent by one
// reaches the other's callback through SIGIO, and an interrupt in the other
// sends one back.
TEST(BreakChannel, NegotiatedPeersInterruptEachOther) {
  auto side = [](int fd, bool calling) {
    Side p(fd, calling);
    CHILD_CHECK((p.scx->flg & NCROS_BREAK) != 0);
    CHILD_CHECK(p.scx->sbs.des.size == 16);
    CHILD_CHECK((p.gcx->flg & (NCROG_SIGNALS | NCROG_ASYNC)) == (NCROG_SIGNALS | NCROG_ASYNC));
    if (calling) {
      CHILD_CHECK(ncrosbr(p.scx) == 0);
      // The answer: the other side's interrupt.
      CHILD_CHECK(wait_calls(1));
      CHILD_CHECK(g_sent[0] == 0 && g_idx[0] == p.scx->idx);
    } else {
      CHILD_CHECK(wait_calls(1));
      CHILD_CHECK(g_sent[0] == 0 && g_idx[0] == p.scx->idx);
      CHILD_CHECK(raise(SIGINT) == 0);
      CHILD_CHECK(g_calls == 2 && g_sent[1] == 1 && g_scx[1] == p.scx);
    }
  };
  rpctest::two_peers([&](int fd) { side(fd, false); }, [&](int fd) { side(fd, true); });
}

// An application's own interrupt handler keeps the channel out of the
// negotiation; the connection still carries calls.
TEST(BreakChannel, AServiceWhoseSignalsCannotBeInstalledNegotiatesWithoutTheChannel) {
  auto side = [](int fd, bool calling) {
    if (calling) {
      struct sigaction own{};
      own.sa_handler = [](int) {};
      CHILD_CHECK(sigaction(SIGINT, &own, nullptr) == 0);
    }
    Side p(fd, calling);
    CHILD_CHECK((p.scx->flg & NCROS_BREAK) == 0);
    CHILD_CHECK(p.scx->sbs.des.addr == nullptr);
    CHILD_CHECK(ncrosbr(p.scx) == NCRO_E_NOBREAK);
  };
  rpctest::two_peers([&](int fd) { side(fd, false); }, [&](int fd) { side(fd, true); });
}

}  // namespace
