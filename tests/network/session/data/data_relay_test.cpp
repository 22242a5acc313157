// A client call to this library's own listener through a byte relay in a
// third process: the relay cuts the client's byte stream into packets and
// reports the DATA packets it saw, so the test checks what went over the
// wire, not what the engine says it sent.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "network/session/connect/session_connect.h"
#include "network/session/data/data_engine.h"
#include "network/session/listen/session_listen.h"
#include "network/session/open/session_open.h"
#include "network/session/packets/packet_layout.h"
#include "network/session/session_fixture.h"
#include "support/loopback.h"

namespace {

std::string address_of(uint16_t port) {
  return "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" + std::to_string(port) + "))";
}

// The relay: forwards both ways until either side ends (or five quiet
// seconds), then writes one line to `out`: "<flags>/<bytes>" for every DATA
// packet with data that the client sent, separated by blanks.
int relay(int lfd, uint16_t to, int out) {
  struct pollfd a = {lfd, POLLIN, 0};
  if (poll(&a, 1, 5000) != 1) return 2;
  int client = accept(lfd, nullptr, nullptr);
  int server = testsupport::loopback_connect(to);
  if (client < 0 || server < 0) return 3;
  std::string stream, seen;
  char buf[4096];
  for (;;) {
    struct pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (poll(p, 2, 5000) <= 0) break;
    if (p[0].revents != 0) {
      ssize_t n = read(client, buf, sizeof buf);
      if (n <= 0) break;
      if (write(server, buf, n) != n) break;
      stream.append(buf, n);
      while (stream.size() >= 8) {
        const size_t len = nspget16(reinterpret_cast<const uint8_t *>(stream.data()));
        if (len < 8 || stream.size() < len) break;
        if (stream[NSPHDTYP] == NSPTDA && len > NSPDADAT) {
          const uint16_t flags = nspget16(reinterpret_cast<const uint8_t *>(stream.data()) + 8);
          char item[32];
          snprintf(item, sizeof item, "%s%04x/%zu", seen.empty() ? "" : " ", flags, len - NSPDADAT);
          seen += item;
        }
        stream.erase(0, len);
      }
    }
    if (p[1].revents != 0) {
      ssize_t n = read(server, buf, sizeof buf);
      if (n <= 0 || write(client, buf, n) != n) break;
    }
  }
  seen += "\n";
  return write(out, seen.data(), seen.size()) == static_cast<ssize_t>(seen.size()) ? 0 : 4;
}

class DataRelay : public SessionTest {};

TEST_F(DataRelay, TwoAndAHalfUnitsWithFlushAreThreePacketsTwoMarkedMore) {
  std::string text = address_of(0);
  nscnd address{static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size()),
                reinterpret_cast<uint8_t *>(&text[0])};
  nscxd lsn{};
  nsres lres{};
  ASSERT_EQ(nslisten(gbu, &lsn, &address, nullptr, &lres), 0) << lres.nsresns;
  nsctx *lctx = static_cast<nsctx *>(lsn.nscxdptr[NSCXD_CTX]);
  const uint16_t lport = ntohs(lctx->nsctxntx->ntinfo_nsntx.ntinfsad.ntaddu.ntaddutcp.nttadport);
  uint16_t rport = 0;
  const int rfd = testsupport::loopback_listen(&rport);
  ASSERT_GE(rfd, 0);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t rpid = fork();
  if (rpid == 0) {
    alarm(15);
    _exit(relay(rfd, lport, out[1]));
  }
  ASSERT_GT(rpid, 0);
  close(rfd);
  close(out[1]);
  constexpr uint32_t sdu = 512;
  const std::string payload(sdu * 5 / 2, 'p');
  pid_t cpid = fork();
  if (cpid == 0) {
    alarm(10);
    std::string to = address_of(rport);
    nscnd where{static_cast<uint32_t>(to.size()), static_cast<uint32_t>(to.size()),
                reinterpret_cast<uint8_t *>(&to[0])};
    nscxd cxd{};
    nsinf inf{};
    inf.nsinfsdu = sdu;
    nsres res{};
    if (nscall(gbu, &cxd, &where, nullptr, nullptr, &inf, &res) != 0) _exit(10);
    if (nsdwrite(&cxd, payload.data(), static_cast<long>(payload.size())) !=
        static_cast<long>(payload.size()))
      _exit(11);
    char ok[2];
    if (nsdrecv(&cxd, ok, sizeof ok) != 2) _exit(12);
    nsclose(&cxd, 0, 0);
    _exit(0);
  }
  ASSERT_GT(cpid, 0);
  nscxd ans{};
  nsinf info{};
  nsres ares{};
  ASSERT_EQ(nsanswer(gbu, &ans, nullptr, &info, &ares, &lsn), 0) << ares.nsresns;
  ASSERT_EQ(nsaccept(&ans, nullptr), 0);
  std::string got(payload.size(), '\0');
  size_t len = got.size();
  uint8_t what = 0;
  EXPECT_EQ(nsdo(&ans, NSDO_RECV, &got[0], &len, &what, NSDF_FILL, 3), 0);
  EXPECT_EQ(len, payload.size());
  EXPECT_EQ(got, payload);
  EXPECT_EQ(nsdwrite(&ans, "ok", 2), 2);
  EXPECT_EQ(wait_child(cpid), 0);
  nsclose(&ans, 0, 0);
  std::string line;
  char c;
  struct pollfd p = {out[0], POLLIN, 0};
  while (poll(&p, 1, 5000) == 1 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  EXPECT_EQ(wait_child(rpid), 0);
  // Each full packet carries the unit less its 10 bytes of header and flags.
  const size_t full = sdu - NSPDADAT;
  EXPECT_EQ(line, "0020/" + std::to_string(full) + " 0020/" + std::to_string(full) + " 0000/" +
                      std::to_string(payload.size() - 2 * full));
  nsclose(&lsn, 0, 0);
}

}  // namespace
