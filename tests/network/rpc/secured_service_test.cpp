// Services whose connection negotiates the network security services: each
// peer a process of its own, the connection passing through a relay in the
// test process that sees (and may damage) every transport write. The
// program links the toy drivers in place of the library's empty tables.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "core/child_check.h"
#include "network/common/params/params_support.h"
#include "network/rpc/core/message_core.h"
#include "network/rpc/format/formatters.h"
#include "network/rpc/rpc_fixture.h"
#include "network/rpc/stream/stream_internal.h"
#include "network/rpc/wire/wire_format.h"
#include "network/security/crypto/crypto.h"
#include "network/security/services/services.h"
#include "support/child_wait.h"
#include "support/loopback.h"

namespace {

using namespace rpctest;

// The process's network global with the given parameters (in a child).
void parameters(std::vector<const char *> texts) {
  static patest::Table tb;
  static nlepe pe;
  texts.push_back("crypto.test = 1");
  CHILD_CHECK(tb.load("", texts) == 0);
  nlstdgd *gd = nullptr;
  nlstdini(&gd);
  gd->nlsgdnpe = &pe;
  gd->nlsgdnpc = tb.t;
}

const std::vector<const char *> kBothOn = {
    "WIRLEX.ENCRYPTION_CLIENT = REQUIRED",  "WIRLEX.ENCRYPTION_TYPES_CLIENT = (TOYXOR)",
    "WIRLEX.CRYPTO_CHECKSUM_CLIENT = REQUIRED", "WIRLEX.CRYPTO_CHECKSUM_TYPES_CLIENT = (TOYSUM)",
    "WIRLEX.ENCRYPTION_TYPES_SERVER = (TOYXOR)", "WIRLEX.CRYPTO_CHECKSUM_TYPES_SERVER = (TOYSUM)"};

// Forwards bytes between the two peers; keeps the writes of the connecting
// side and flips one byte in the second of them that is at least kLarge
// bytes long.
constexpr size_t kLarge = 4096;

struct Relay {
  int listen_fd = -1;
  uint16_t port = 0;
  uint16_t target = 0;
  std::vector<bytes> writes;  // connecting side to accepting side, as read
  std::thread thread;

  // The thread starts only once the peers are forked: a child forked
  // while another thread holds an allocator lock would never get it.
  explicit Relay(uint16_t to) : target(to) { listen_fd = testsupport::loopback_listen(&port); }
  void start() { thread = std::thread([this] { run(); }); }
  ~Relay() {
    if (thread.joinable()) thread.join();
    close(listen_fd);
  }
  void run() {
    struct pollfd lp = {listen_fd, POLLIN, 0};
    if (poll(&lp, 1, 20000) != 1) return;
    const int from = accept(listen_fd, nullptr, nullptr);
    const int to = testsupport::loopback_connect(target);
    if (from < 0 || to < 0) return;
    static uint8_t buf[65536];
    int large = 0;
    for (;;) {
      struct pollfd p[2] = {{from, POLLIN, 0}, {to, POLLIN, 0}};
      if (poll(p, 2, 20000) <= 0) break;
      if ((p[0].revents & (POLLIN | POLLHUP)) != 0) {
        const ssize_t n = read(from, buf, sizeof buf);
        if (n <= 0) break;
        writes.emplace_back(buf, buf + n);
        if (static_cast<size_t>(n) >= kLarge && ++large == 2) buf[n / 2] ^= 0x40;
        if (write(to, buf, static_cast<size_t>(n)) != n) break;
      }
      if ((p[1].revents & (POLLIN | POLLHUP)) != 0) {
        const ssize_t n = read(to, buf, sizeof buf);
        if (n <= 0) break;
        if (write(from, buf, static_cast<size_t>(n)) != n) break;
      }
    }
    close(from);
    close(to);
  }
};

struct SecuredSide {
  nlstdgd *gd = nullptr;
  ncrogcx *gcx = nullptr;
  ncroscx *scx = nullptr;
  int fd;
  naconinfo info{};
  SecuredSide(int sock, bool security, bool disabled = false) : fd(sock) {
    nlstdini(&gd);
    CHILD_CHECK(ncroini(nullptr, &gcx, nullptr, gd) == 0);
    ncrobcx b{};
    b.typ = "SOC";
    b.xpt = &fd;
    if (disabled) {
      // Services disabled for this connection while one is required: they
      // do not start.
      nainfoini(&info);
      info.disabled_naconinfo = 1;
      b.flg |= NCROB_OWN_NAINF;
      b.qrm.nainf = &info;
    }
    ncrospm spm{};
    spm.flg = security ? NCROP_SECURITY : 0;
    CHILD_CHECK(ncrocsc(gcx, &scx, &spm, &b) == 0);
  }
  ~SecuredSide() {
    ncrotrm(gcx);
    nlstdtrm(&gd);
  }
};

TEST(SecuredService, FullProtectedBuffersTravelAndADamagedOneIsRefused) {
  uint16_t port = 0;
  const int lsn = testsupport::loopback_listen(&port);
  ASSERT_GE(lsn, 0);
  Relay relay(port);
  const pid_t server = fork();
  if (server == 0) {
    alarm(30);
    parameters(kBothOn);
    const int fd = accept(lsn, nullptr, nullptr);
    CHILD_CHECK(fd >= 0);
    SecuredSide s(fd, true);
    CHILD_CHECK(ncroneg(s.scx, NCRON_RESPONDER) == 0);
    CHILD_CHECK((s.scx->flg & NCROS_SECURITY) != 0 && s.scx->na != nullptr);
    // The output limit leaves room for one buffer's expansion: TOYSUM's 4
    // bytes, TOYXOR's pad byte and the padding-length byte.
    const uint32_t grow = naedelt(s.scx->na);
    CHILD_CHECK(grow == 6);
    CHILD_CHECK(static_cast<uint32_t>(ncrsr_state(s.scx->ses)->oend - s.scx->ses->outlmt) == grow);
    // The first full message arrives whole.
    ncromsg m{};
    m.typ = NCROM_OUTRES;
    CHILD_CHECK(ncroxmsg(s.scx, &m, NCROX_RECEIVE, nullptr) == 0);
    CHILD_CHECK(m.tid.loc == 1 && m.tid.rem == 2);
    uint32_t len = 0;
    CHILD_CHECK(ncrfub4(s.scx->fmt, &len) == 0 && len > kLarge);
    std::vector<uint8_t> body(len);
    CHILD_CHECK(ncrfopaq(s.scx->fmt, body.data(), len) == 0);
    for (uint32_t i = 0; i < len; ++i) CHILD_CHECK(body[i] == static_cast<uint8_t>(7 + i));
    // The damaged one is refused, nothing of it delivered.
    ncromsg bad{};
    bad.typ = NCROM_OUTRES;
    CHILD_CHECK(ncroxmsg(s.scx, &bad, NCROX_RECEIVE, nullptr) == NCRS_E_CHECKSUM);
    CHILD_CHECK(bad.tid.loc == 0 && s.scx->ses->inpos == s.scx->ses->inlmt);
    _exit(0);
  }
  const pid_t client = fork();
  if (client == 0) {
    alarm(30);
    parameters(kBothOn);
    const int fd = testsupport::loopback_connect(relay.port);
    CHILD_CHECK(fd >= 0);
    SecuredSide s(fd, true);
    CHILD_CHECK(ncroneg(s.scx, NCRON_INITIATOR) == 0);
    CHILD_CHECK((s.scx->flg & NCROS_SECURITY) != 0);
    // Each message: its body's length, then the body, filling the buffer
    // up to its limit.
    for (uint8_t seed : {7, 9}) {
      ncromsg m{};
      m.typ = NCROM_OUTRES;
      m.tid = {1, 2};
      CHILD_CHECK(ncroxmsg(s.scx, &m, NCROX_SEND, nullptr) == 0);
      ncrsctx *st = s.scx->ses;
      uint32_t len = static_cast<uint32_t>(st->outlmt - st->outpos) - 4;
      CHILD_CHECK(ncrfub4(s.scx->fmt, &len) == 0);
      std::vector<uint8_t> body(len);
      for (uint32_t i = 0; i < len; ++i) body[i] = static_cast<uint8_t>(seed + i);
      CHILD_CHECK(ncrfopaq(s.scx->fmt, body.data(), len) == 0);
      CHILD_CHECK(st->outpos == st->outlmt);
      CHILD_CHECK(ncroxfls(s.scx, nullptr) == 0);
      usleep(100000);
    }
    char c;
    CHILD_CHECK(read(fd, &c, 1) <= 0);
    _exit(0);
  }
  close(lsn);
  relay.start();
  EXPECT_EQ(testsupport::wait_child_for(server, 40), 0) << "server";
  EXPECT_EQ(testsupport::wait_child_for(client, 40), 0) << "client";
  relay.thread.join();
  // The full writes are the whole buffer, and an encrypted write ends with
  // TOYXOR's pad byte and the padding-length byte.
  int large = 0;
  for (const bytes &w : relay.writes) {
    if (w.size() < kLarge) continue;
    ++large;
    EXPECT_EQ(w.size(), static_cast<size_t>(NCRS_MINBUF));
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(w[w.size() - 2], 0xA5);
    EXPECT_EQ(w.back(), 0x01);
  }
  EXPECT_EQ(large, 2);
}

TEST(SecuredService, ASideWhoseServicesFailToStartNegotiatesWithoutThem) {
  uint16_t port = 0;
  const int lsn = testsupport::loopback_listen(&port);
  ASSERT_GE(lsn, 0);
  const pid_t server = fork();
  if (server == 0) {
    alarm(30);
    parameters(kBothOn);
    const int fd = accept(lsn, nullptr, nullptr);
    SecuredSide s(fd, true, true);
    CHILD_CHECK(ncroneg(s.scx, NCRON_RESPONDER) == 0);
    CHILD_CHECK((s.scx->flg & NCROS_SECURITY) == 0 && s.scx->na == nullptr);
    CHILD_CHECK(s.scx->vsn.hi == NCRO_VSN_HI);
    _exit(0);
  }
  const pid_t client = fork();
  if (client == 0) {
    alarm(30);
    parameters(kBothOn);
    const int fd = testsupport::loopback_connect(port);
    SecuredSide s(fd, true);
    CHILD_CHECK(ncroneg(s.scx, NCRON_INITIATOR) == 0);
    CHILD_CHECK((s.scx->flg & NCROS_SECURITY) == 0 && s.scx->na == nullptr);
    // Nothing protects the stream: its limit is the buffer's end.
    CHILD_CHECK(ncrsr_state(s.scx->ses)->oend == s.scx->ses->outlmt);
    _exit(0);
  }
  close(lsn);
  EXPECT_EQ(testsupport::wait_child_for(server, 40), 0) << "server";
  EXPECT_EQ(testsupport::wait_child_for(client, 40), 0) << "client";
}

}  // namespace
