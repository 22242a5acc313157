// The handshake as this library's listening side plays it against a fake
// client: a child process on a plain TCP socket sends CONNECT bytes of a
// chosen version, lowest version, options and connect data, and reports
// what came back (ACCEPT and its version, or REFUSE and its system reason).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "network/session/connect/fake_listener.h"
#include "network/session/data/data_engine.h"
#include "network/session/listen/session_listen.h"
#include "network/session/open/session_open.h"
#include "network/session/session_fixture.h"
#include "support/loopback.h"

namespace {

struct HandshakeCase {
  const char *name;
  uint16_t vsn, lov, gbl;
  uint16_t cdl;       // connect data the client sends (as DATA when over 230 bytes)
  uint32_t room;      // the listener's connect-data buffer
  std::string reply;  // what the client got: "AC <version>" or "RF <system reason>"
  int32_t ns, ns2;    // the answer's error, 0 when accepted
};

// The fake client: one CONNECT, connect data after it when long, then the
// answer written to `out` as a line.
int fake_client(uint16_t port, const HandshakeCase &c, int out) {
  int fd = testsupport::loopback_connect(port);
  if (fd < 0) return 2;
  std::string data(c.cdl, 'd');
  data[0] = 'F';
  if (c.cdl != 0) data[c.cdl - 1] = 'L';
  const bool inl = c.cdl <= 230;
  uint8_t buf[600] = {};
  nspcn cn{};
  cn.vsn = c.vsn;
  cn.lov = c.lov;
  cn.gbl = c.gbl;
  cn.sdu = 2048;
  cn.tdu = 32767;
  cn.cdl = c.cdl;
  size_t n = nspcnbld(buf, sizeof buf, &cn, reinterpret_cast<const uint8_t *>(data.data()), inl);
  if (n == 0) return 3;
  if (inl && c.cdl != 0) memcpy(buf + nspcnoff(c.vsn, 0), data.data(), c.cdl);
  if (!send_packet(fd, buf, n, NSPTCN)) return 4;
  if (!inl) {
    std::string pkt(NSPDADAT, '\0');
    pkt += data;
    auto *p = reinterpret_cast<uint8_t *>(&pkt[0]);
    nspput16(p, static_cast<uint16_t>(pkt.size()));
    p[NSPHDTYP] = NSPTDA;
    if (write(fd, pkt.data(), pkt.size()) != static_cast<ssize_t>(pkt.size())) return 5;
  }
  std::string answer;
  const int type = read_packet(fd, &answer);
  std::string line = "?";
  if (type == NSPTAC) {
    nspac ac{};
    if (nspacprs(reinterpret_cast<const uint8_t *>(answer.data()), answer.size(), &ac) != 0) return 6;
    line = "AC " + std::to_string(ac.vsn);
  } else if (type == NSPTRF) {
    uint8_t user = 0, system = 0;
    const uint8_t *rd = nullptr;
    uint16_t rdl = 0;
    if (nsprfprs(reinterpret_cast<const uint8_t *>(answer.data()), answer.size(), &user, &system,
                 &rd, &rdl) != 0)
      return 7;
    line = "RF " + std::to_string(system);
  }
  line += "\n";
  if (write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 8;
  // Stays until the listener closes, at most five seconds.
  struct pollfd p = {fd, POLLIN, 0};
  char byte;
  while (poll(&p, 1, 5000) == 1 && read(fd, &byte, 1) > 0) {
  }
  return 0;
}

class HandshakeListen : public SessionTest, public ::testing::WithParamInterface<HandshakeCase> {
 protected:
  void TearDown() override {
    if (lsn.nscxdptr[NSCXD_CTX] != nullptr) nsclose(&lsn, 0, 0);
    SessionTest::TearDown();
  }
  uint16_t open_listener() {
    std::string text = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=0))";
    nscnd address{static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size()),
                  reinterpret_cast<uint8_t *>(&text[0])};
    if (nslisten(gbu, &lsn, &address, nullptr, &lres) != 0) return 0;
    nsctx *lctx = static_cast<nsctx *>(lsn.nscxdptr[NSCXD_CTX]);
    return ntohs(lctx->nsctxntx->ntinfo_nsntx.ntinfsad.ntaddu.ntaddutcp.nttadport);
  }
  nscxd lsn{};
  nsres lres{};
};

std::string read_line(int fd) {
  std::string line;
  char c;
  struct pollfd p = {fd, POLLIN, 0};
  while (poll(&p, 1, 5000) == 1 && read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

TEST_P(HandshakeListen, Answer) {
  const HandshakeCase &c = GetParam();
  const uint16_t port = open_listener();
  ASSERT_NE(port, 0) << lres.nsresns;
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    alarm(10);
    _exit(fake_client(port, c, out[1]));
  }
  ASSERT_GT(pid, 0);
  close(out[1]);
  nscxd ans{};
  nsinf info{};
  nsres ares{};
  std::string room(c.room, '\0');
  nscnd data{0, c.room, reinterpret_cast<uint8_t *>(&room[0])};
  const int rc = nsanswer(gbu, &ans, &data, &info, &ares, &lsn);
  if (c.ns == 0) {
    ASSERT_EQ(rc, 0) << ares.nsresns << "/" << ares.nsresns2;
    EXPECT_EQ(nsaccept(&ans, nullptr), 0);
    EXPECT_EQ(data.nscndlen, c.cdl);
    if (c.cdl != 0) {
      EXPECT_EQ(room[0], 'F');
      EXPECT_EQ(room[c.cdl - 1], 'L');
    }
  } else {
    EXPECT_EQ(rc, -1);
    // A failed answer is recorded on the listening connection.
    const nsres &e = ares.nsresns != 0 ? ares : lres;
    EXPECT_EQ(e.nsresns, c.ns);
    if (c.ns2 >= 0) {
      EXPECT_EQ(e.nsresns2, c.ns2);
    }
  }
  EXPECT_EQ(read_line(out[0]), c.reply);
  close(out[0]);
  if (rc == 0) nsclose(&ans, 0, 0);
  EXPECT_EQ(wait_child(pid), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandshakeListen,
    ::testing::Values(
        HandshakeCase{"v203", 203, 203, 0, 0, 256, "RF 88", 12564, 12618},
        HandshakeCase{"v204", 204, 204, 0, 0, 256, "AC 204", 0, 0},
        HandshakeCase{"v320lo305", 320, 305, 0, 0, 256, "AC 310", 0, 0},
        HandshakeCase{"v320lo311", 320, 311, 0, 0, 256, "RF 88", 12564, 12618},
        HandshakeCase{"foreignOptions", 310, 300, 0x8000, 0, 256, "RF 89", 12564, 12619},
        HandshakeCase{"foreignOptionsDontCare", 310, 300, 0x8001, 0, 256, "AC 310", 0, 0},
        HandshakeCase{"data231", 310, 300, 0, 231, 256, "AC 310", 0, 0},
        HandshakeCase{"dataOverflow", 310, 300, 0, 231, 100, "RF 9", 12539, -1}),
    [](const ::testing::TestParamInfo<HandshakeCase> &i) { return std::string(i.param.name); });

}  // namespace
