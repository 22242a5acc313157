// Native services between two processes over a real session on loopback
// TCP: a listening server and a calling client, each started from a
// temporary installation home whose parameters switch the services on, and
// this process between them relaying every byte, so the test sees what
// travels on the wire.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "network/common/startup/startup_support.h"
#include "network/session/connect/session_connect.h"
#include "network/session/data/data_engine.h"
#include "network/session/listen/connection_info.h"
#include "network/session/listen/session_listen.h"
#include "network/session/native/native_services.h"
#include "network/session/open/session_open.h"
#include "support/child_wait.h"
#include "support/loopback.h"

namespace {

using testsupport::loopback_connect;
using testsupport::loopback_listen;

// The bytes each side sends once connected; the server sends them back.
const char kPayload[] = "native services carry this line across the wire 0123456789";
constexpr size_t kPayloadLen = sizeof kPayload - 1;

// What a side tells the test at the end.
struct Report {
  int32_t rc = -9;         // call or accept
  int32_t error = 0;       // session error recorded
  int32_t error2 = 0;      // and its secondary
  int32_t echoed = 0;      // 1: the payload came back intact
  int32_t context = 0;     // 1: a security context is left on the handle
  uint32_t del = 0;        // per-packet overhead
  uint32_t sdu = 0;
  uint32_t send_eln = 0, send_ptc = 0, recv_eln = 0, recv_ptc = 0;
  uint8_t flags[2] = {};   // the connection's flag bytes
};

// How one run is set up.
struct Plan {
  std::string params;           // the home's system parameter file
  uint32_t client_naflags = NSNAI_WANTED;
  uint32_t server_naflags = NSNAI_WANTED;
  uint16_t client_version = 0;  // 0: the newest
  bool trace = false;           // both sides trace into the home
  bool tamper = false;          // the relay damages the client's protected payload
};

const char kBothOn[] =
    "WIRLEX.ENCRYPTION_CLIENT = REQUIRED\n"
    "WIRLEX.ENCRYPTION_TYPES_CLIENT = (TOYXOR)\n"
    "WIRLEX.CRYPTO_CHECKSUM_CLIENT = REQUIRED\n"
    "WIRLEX.CRYPTO_CHECKSUM_TYPES_CLIENT = (TOYSUM)\n"
    "WIRLEX.ENCRYPTION_TYPES_SERVER = (TOYXOR)\n"
    "WIRLEX.CRYPTO_CHECKSUM_TYPES_SERVER = (TOYSUM)\n";

bool wait_readable(int fd, int ms) {
  struct pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

bool read_all(int fd, void *buf, size_t len, int ms = 20000) {
  auto *p = static_cast<uint8_t *>(buf);
  while (len > 0) {
    if (!wait_readable(fd, ms)) return false;
    ssize_t n = read(fd, p, len);
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

int wait_child(pid_t pid) { return testsupport::wait_child_for(pid, 30); }

// The process's network services, started from the test home.
nsgbu *start(const starttest::Home &home) {
  home.enter();
  nlstdgd *gd = nullptr;
  char err[256];
  size_t errlen = 0;
  if (nlstdgo(&gd, err, sizeof err, &errlen) != 0) _exit(30);
  nsind ind{};
  ind.mxs_nsind = 8;
  nsgbu *gbu = nullptr;
  if (nsgblini(gd, &gbu, &ind) == nullptr) _exit(31);
  return gbu;
}

nscnd address_of(std::string *text) {
  return nscnd{static_cast<uint32_t>(text->size()), static_cast<uint32_t>(text->size()),
               reinterpret_cast<uint8_t *>(&(*text)[0])};
}

void describe(nscxd *cxd, Report *r) {
  const nsctx *ctx = static_cast<const nsctx *>(cxd->nscxdptr[NSCXD_CTX]);
  r->context = cxd->nscxdnap[0] != nullptr ? 1 : 0;
  if (ctx == nullptr) return;
  nsinf got{};
  nsgetcinfo(cxd, &got);
  r->sdu = got.nsinfsdu;
  r->del = ctx->nsctxdel;
  r->flags[0] = ctx->nsctxinf[0];
  r->flags[1] = ctx->nsctxinf[1];
  if (ctx->nsctxsb != nullptr) {
    r->send_eln = ctx->nsctxsb->nsbfseln;
    r->send_ptc = ctx->nsctxsb->nsbfsptc;
  }
  if (ctx->nsctxrb != nullptr) {
    r->recv_eln = ctx->nsctxrb->nsbfseln;
    r->recv_ptc = ctx->nsctxrb->nsbfsptc;
  }
}

void send_report(int fd, const Report &r) {
  if (write(fd, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(32);
}

// The server: listens, tells its port, answers one call and echoes.
[[noreturn]] void serve(const starttest::Home &home, const Plan &s, int out) {
  alarm(30);
  nsgbu *gbu = start(home);
  std::string text = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=0))";
  nscnd address = address_of(&text);
  nscxd lsn{};
  nsinf linf{};
  linf.nainf_nsinf.naflags_nsnainf = s.server_naflags;
  nsres lres{};
  if (nslisten(gbu, &lsn, &address, &linf, &lres) != 0) _exit(33);
  const nsctx *lctx = static_cast<const nsctx *>(lsn.nscxdptr[NSCXD_CTX]);
  const uint16_t port = ntohs(lctx->nsctxntx->ntinfo_nsntx.ntinfsad.ntaddu.ntaddutcp.nttadport);
  if (write(out, &port, sizeof port) != sizeof port) _exit(34);
  Report r;
  nscxd ans{};
  nsinf info{};
  info.nsinfsdu = 2048;
  nsres ares{};
  r.rc = nsanswer(gbu, &ans, nullptr, &info, &ares, &lsn);
  if (r.rc == 0) r.rc = nsaccept(&ans, nullptr);
  describe(&ans, &r);
  // An answered connection records its errors where its listener does.
  const nsctx *actx = static_cast<const nsctx *>(ans.nscxdptr[NSCXD_CTX]);
  r.error = actx != nullptr && actx->nsctxres != nullptr ? actx->nsctxres->nsresns : ares.nsresns;
  if (r.error == 0) r.error = lres.nsresns;
  if (r.rc == 0) {
    char buf[256] = {};
    const long n = nsdrecv(&ans, buf, sizeof buf);
    r.echoed = n == static_cast<long>(kPayloadLen) && memcmp(buf, kPayload, kPayloadLen) == 0;
    if (n < 0 && actx != nullptr && actx->nsctxres != nullptr) {
      r.error = actx->nsctxres->nsresns;
      r.error2 = actx->nsctxres->nsresns2;
    }
    if (n > 0) nsdwrite(&ans, buf, n);
  }
  send_report(out, r);
  if (ans.nscxdptr[NSCXD_CTX] != nullptr) nsclose(&ans, 0, 0);
  nsclose(&lsn, 0, 0);
  _exit(0);
}

// The client: calls the given port, sends the payload and reads it back.
[[noreturn]] void call(const starttest::Home &home, const Plan &s, uint16_t port, int out) {
  alarm(30);
  nsgbu *gbu = start(home);
  std::string text = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" + std::to_string(port) + "))";
  nscnd where = address_of(&text);
  nscxd cxd{};
  nsinf inf{};
  inf.nsinfsdu = 2048;
  inf.nsinfvsn[1] = s.client_version;
  inf.nainf_nsinf.naflags_nsnainf = s.client_naflags;
  nsres res{};
  Report r;
  r.rc = nscall(gbu, &cxd, &where, nullptr, nullptr, &inf, &res);
  r.error = res.nsresns;
  describe(&cxd, &r);
  if (r.rc == 0) {
    char buf[256] = {};
    const bool sent = nsdwrite(&cxd, kPayload, kPayloadLen) == static_cast<long>(kPayloadLen);
    const long n = sent ? nsdrecv(&cxd, buf, sizeof buf) : -1;
    r.echoed = n == static_cast<long>(kPayloadLen) && memcmp(buf, kPayload, kPayloadLen) == 0;
  }
  send_report(out, r);
  if (cxd.nscxdptr[NSCXD_CTX] != nullptr) nsclose(&cxd, 0, 0);
  _exit(0);
}

// What one run shows: both reports and the bytes each way.
struct Outcome {
  Report client, server;
  int client_exit = -1, server_exit = -1;
  std::string upstream, downstream;  // client to server, server to client
  std::string traces;                // both sides' trace files
  bool relayed = false;
};

// Flips a bit inside the protected payload's DATA packet when the chunk
// holds it: its header gives its length (data flags, payload and the 6
// bytes of protection behind the 8-byte header) and type 6.
void damage_payload_packet(char *buf, size_t n) {
  const size_t len = 10 + kPayloadLen + 6;
  for (size_t p = 0; p + len <= n; ++p) {
    const auto *b = reinterpret_cast<const uint8_t *>(buf + p);
    if (b[0] == (len >> 8) && b[1] == (len & 0xFF) && b[4] == 6) {
      buf[p + 20] ^= 0x20;
      return;
    }
  }
}

// Copies bytes between the two sockets, keeping them, until both sides
// have closed (at most 20 seconds).
void relay(int a, int b, std::string *ab, std::string *ba, bool tamper) {
  bool open_a = true, open_b = true;
  const time_t until = time(nullptr) + 20;
  while ((open_a || open_b) && time(nullptr) < until) {
    struct pollfd p[2] = {{open_a ? a : -1, POLLIN, 0}, {open_b ? b : -1, POLLIN, 0}};
    if (poll(p, 2, 500) <= 0) continue;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      if (p[i].revents == 0) continue;
      const int from = i == 0 ? a : b, to = i == 0 ? b : a;
      const ssize_t n = read(from, buf, sizeof buf);
      if (n <= 0) {
        (i == 0 ? open_a : open_b) = false;
        shutdown(to, SHUT_WR);
        continue;
      }
      if (tamper && i == 0) damage_payload_packet(buf, static_cast<size_t>(n));
      (i == 0 ? ab : ba)->append(buf, static_cast<size_t>(n));
      if (write(to, buf, static_cast<size_t>(n)) != n) (i == 0 ? open_a : open_b) = false;
    }
  }
}

Outcome run(const Plan &s) {
  Outcome out;
  starttest::Home home;
  std::string params = s.params;
  if (s.trace) params += "TRACE_LEVEL_SERVER = 16\nTRACE_DIRECTORY_SERVER = " + home.root + "\n";
  home.system_file(params);
  int sp[2], cp[2];
  if (pipe(sp) != 0 || pipe(cp) != 0) return out;
  fflush(nullptr);
  const pid_t server = fork();
  if (server == 0) {
    close(sp[0]);
    serve(home, s, sp[1]);
  }
  close(sp[1]);
  uint16_t server_port = 0, relay_port = 0;
  const int lfd = read_all(sp[0], &server_port, sizeof server_port) ? loopback_listen(&relay_port) : -1;
  pid_t client = -1;
  if (lfd >= 0) {
    client = fork();
    if (client == 0) {
      close(cp[0]);
      call(home, s, relay_port, cp[1]);
    }
  }
  close(cp[1]);
  if (lfd >= 0 && wait_readable(lfd, 20000)) {
    const int a = accept(lfd, nullptr, nullptr);
    const int b = a >= 0 ? loopback_connect(server_port) : -1;
    if (a >= 0 && b >= 0) {
      relay(a, b, &out.upstream, &out.downstream, s.tamper);
      out.relayed = true;
    }
    if (a >= 0) close(a);
    if (b >= 0) close(b);
  }
  if (lfd >= 0) close(lfd);
  if (!read_all(cp[0], &out.client, sizeof out.client)) out.client = Report{};
  if (!read_all(sp[0], &out.server, sizeof out.server)) out.server = Report{};
  close(cp[0]);
  close(sp[0]);
  if (client > 0) out.client_exit = wait_child(client);
  out.server_exit = wait_child(server);
  for (const auto &e : std::filesystem::directory_iterator(home.root))
    if (e.path().extension() == ".trc") out.traces += testsupport::slurp(e.path().string());
  return out;
}

std::string show(const char *side, const Report &r) {
  char line[256];
  snprintf(line, sizeof line,
           "%s: rc %d error %d echoed %d context %d del %u sdu %u send %u/%u recv %u/%u "
           "flags 0x%x/0x%x",
           side, r.rc, r.error, r.echoed, r.context, r.del, r.sdu, r.send_eln, r.send_ptc,
           r.recv_eln, r.recv_ptc, r.flags[0], r.flags[1]);
  return line;
}

bool carries(const std::string &wire) { return wire.find(kPayload) != std::string::npos; }

// A connection that went on without protection: the payload came back and
// travelled in the clear both ways.
void expect_plain(const Outcome &r) {
  for (const Report *side : {&r.client, &r.server}) {
    SCOPED_TRACE(side == &r.client ? "client" : "server");
    EXPECT_EQ(side->rc, 0) << side->error;
    EXPECT_EQ(side->echoed, 1);
    EXPECT_EQ(side->del, 0u);
    EXPECT_EQ(side->send_eln, side->sdu);
  }
  EXPECT_TRUE(carries(r.upstream));
  EXPECT_TRUE(carries(r.downstream));
}

TEST(NativeExchange, EncryptionAndChecksumProtectTheDataBothWays) {
  Plan s;
  s.params = kBothOn;
  s.trace = true;
  Outcome r = run(s);
  SCOPED_TRACE(show("client", r.client));
  SCOPED_TRACE(show("server", r.server));
  ASSERT_TRUE(r.relayed);
  EXPECT_EQ(r.client_exit, 0);
  EXPECT_EQ(r.server_exit, 0);
  for (const Report *side : {&r.client, &r.server}) {
    SCOPED_TRACE(side == &r.client ? "client" : "server");
    EXPECT_EQ(side->rc, 0) << side->error;
    EXPECT_EQ(side->echoed, 1);
    EXPECT_EQ(side->context, 1);
    // Encryption's pad byte, the 4-byte checksum and the flag byte.
    EXPECT_EQ(side->del, 6u);
    EXPECT_EQ(side->sdu, 2048u);
    EXPECT_EQ(side->send_eln, side->sdu - 2 * side->del);
    EXPECT_EQ(side->send_ptc, side->send_eln);
    EXPECT_EQ(side->recv_eln, side->sdu - side->del);
    EXPECT_EQ(side->recv_ptc, side->recv_eln);
    EXPECT_EQ(side->flags[0] & (NSNAF_WANTED | NSNAF_REQUIRED), NSNAF_WANTED | NSNAF_REQUIRED);
  }
  // The start traces the flag bytes with their meaning.
  EXPECT_NE(r.traces.find("nsnainit: nsinfflg[0] (or): 0x11\n"), std::string::npos);
  EXPECT_NE(r.traces.find("nsnainit: NA services are required\n"), std::string::npos);
  // Neither direction shows the plain bytes.
  EXPECT_FALSE(carries(r.upstream));
  EXPECT_FALSE(carries(r.downstream));
}

// A protected packet damaged on the way is refused by the receiver.
TEST(NativeExchange, DamagedProtectedDataIsRefused) {
  Plan s;
  s.params = kBothOn;
  s.tamper = true;
  Outcome r = run(s);
  SCOPED_TRACE(show("client", r.client));
  SCOPED_TRACE(show("server", r.server));
  ASSERT_TRUE(r.relayed);
  EXPECT_EQ(r.server.rc, 0);
  EXPECT_EQ(r.server.echoed, 0);
  EXPECT_EQ(r.server.error, NSE_SECURITY);
  EXPECT_NE(r.server.error2, 0);
  EXPECT_EQ(r.client.echoed, 0);
}

// The same run with every service rejected: the exchange settles on none,
// the plain bytes are on the wire, and the relay does see them.
TEST(NativeExchange, RejectedServicesLeaveTheDataPlain) {
  Plan s;
  s.params =
      "WIRLEX.AUTHENTICATION_SERVICES = (NONE)\n"
      "WIRLEX.ENCRYPTION_CLIENT = REJECTED\nWIRLEX.ENCRYPTION_SERVER = REJECTED\n"
      "WIRLEX.CRYPTO_CHECKSUM_CLIENT = REJECTED\nWIRLEX.CRYPTO_CHECKSUM_SERVER = REJECTED\n";
  Outcome r = run(s);
  SCOPED_TRACE(show("client", r.client));
  SCOPED_TRACE(show("server", r.server));
  ASSERT_TRUE(r.relayed);
  expect_plain(r);
}

// Required on the client, not wanted by the server: the server has no
// context to run the exchange with.
TEST(NativeExchange, RequiredAgainstUnavailableIsRefused) {
  Plan s;
  s.params = kBothOn;
  s.server_naflags = 0;
  Outcome r = run(s);
  SCOPED_TRACE(show("client", r.client));
  SCOPED_TRACE(show("server", r.server));
  ASSERT_TRUE(r.relayed);
  EXPECT_EQ(r.server.rc, -1);
  EXPECT_EQ(r.server.error, NSE_NA_NOCONTEXT);
  EXPECT_EQ(r.client.rc, -1);
  EXPECT_FALSE(carries(r.upstream));
}

// A peer of version 306 knows no native services: merely wanted, the
// contexts end and the connection goes on plain; required, it fails.
TEST(NativeExchange, OldPeer) {
  Plan s;
  s.params =
      "WIRLEX.CRYPTO_CHECKSUM_CLIENT = REQUESTED\n"
      "WIRLEX.CRYPTO_CHECKSUM_TYPES_CLIENT = (TOYSUM)\n";
  s.client_version = 306;
  Outcome r = run(s);
  SCOPED_TRACE(show("client", r.client));
  SCOPED_TRACE(show("server", r.server));
  ASSERT_TRUE(r.relayed);
  expect_plain(r);
  EXPECT_EQ(r.client.context, 0);
  EXPECT_EQ(r.server.context, 0);

  s.params = kBothOn;
  r = run(s);
  ASSERT_TRUE(r.relayed);
  EXPECT_EQ(r.client.rc, -1);
  EXPECT_EQ(r.client.error, NSE_NA_OLDPEER);
  EXPECT_EQ(r.server.rc, -1);
  EXPECT_EQ(r.server.error, NSE_NA_OLDPEER);
}

}  // namespace
