// A client call to this library's own listener through a byte relay in a
// third process: the relay cuts the client's byte stream into packets and
// reports the DATA packets it saw, so the test checks what went over the
// wire, not what the engine says it sent.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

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

// One packet the relay saw: its direction ('C' from the client, 'S' from
// the server), type, data flags (DATA only) and length as the header gives it.
struct wire_packet {
  char from;
  int type;
  unsigned flags;
  size_t length;
};

// Cuts the packets that are whole off the front of one direction's bytes
// and appends a line "<from> <type> <flags> <length>" for each to seen.
void cut_packets(std::string &stream, char from, std::string &seen) {
  while (stream.size() >= 8) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(stream.data());
    const size_t len = nspget16(p);
    if (len < 8 || stream.size() < len) break;
    const unsigned flags = p[NSPHDTYP] == NSPTDA && len >= NSPDADAT ? nspget16(p + 8) : 0;
    char item[48];
    snprintf(item, sizeof item, "%c %d %u %zu\n", from, p[NSPHDTYP], flags, len);
    seen += item;
    stream.erase(0, len);
  }
}

// The relay: forwards both ways until either side ends (or five quiet
// seconds), then writes what it saw to `out`, one line per packet in the
// order the packets were complete, and "end" after the last.
int relay(int lfd, uint16_t to, int out) {
  struct pollfd a = {lfd, POLLIN, 0};
  if (poll(&a, 1, 5000) != 1) return 2;
  int client = accept(lfd, nullptr, nullptr);
  int server = testsupport::loopback_connect(to);
  if (client < 0 || server < 0) return 3;
  std::string up, down, seen;
  char buf[4096];
  for (;;) {
    struct pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (poll(p, 2, 5000) <= 0) break;
    if (p[0].revents != 0) {
      ssize_t n = read(client, buf, sizeof buf);
      if (n <= 0 || write(server, buf, n) != n) break;
      up.append(buf, n);
      cut_packets(up, 'C', seen);
    }
    if (p[1].revents != 0) {
      ssize_t n = read(server, buf, sizeof buf);
      if (n <= 0 || write(client, buf, n) != n) break;
      down.append(buf, n);
      cut_packets(down, 'S', seen);
    }
  }
  seen += "end\n";
  return write(out, seen.data(), seen.size()) == static_cast<ssize_t>(seen.size()) ? 0 : 4;
}

// What the relay wrote, read with a bound on every wait.
std::vector<wire_packet> read_relay(int fd) {
  std::string text;
  char buf[4096];
  struct pollfd p = {fd, POLLIN, 0};
  while (text.find("end\n") == std::string::npos && poll(&p, 1, 5000) == 1) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, n);
  }
  std::vector<wire_packet> seen;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    wire_packet w{};
    if (sscanf(text.c_str() + at, "%c %d %u %zu", &w.from, &w.type, &w.flags, &w.length) == 4)
      seen.push_back(w);
  }
  return seen;
}

// A relay process between a client and the listener at lport: its port,
// its process and the read end of its report.
struct relay_run {
  uint16_t port = 0;
  pid_t pid = -1;
  int report = -1;
};

relay_run start_relay(uint16_t lport) {
  relay_run r;
  const int rfd = testsupport::loopback_listen(&r.port);
  int out[2];
  if (rfd < 0 || pipe(out) != 0) return r;
  r.pid = fork();
  if (r.pid == 0) {
    alarm(20);
    close(out[0]);
    _exit(relay(rfd, lport, out[1]));
  }
  close(rfd);
  close(out[1]);
  r.report = out[0];
  return r;
}

uint16_t listener_port(nscxd *lsn) {
  nsctx *lctx = static_cast<nsctx *>(lsn->nscxdptr[NSCXD_CTX]);
  return ntohs(lctx->nsctxntx->ntinfo_nsntx.ntinfsad.ntaddu.ntaddutcp.nttadport);
}

// Whether a caller is waiting at the listener within ten seconds, so that
// the answer that follows does not wait for ever on a caller that died.
bool caller_waiting(nscxd *lsn) {
  nsntx *ntx = static_cast<nsctx *>(lsn->nscxdptr[NSCXD_CTX])->nsctxntx;
  int fd = -1;
  if (ntx->ntvec_nsntx->ntvecexpf(&ntx->ntcxd_nsntx, &fd) != 0 || fd < 0) return false;
  struct pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 10000) == 1;
}

class DataRelay : public SessionTest {
 protected:
  // The handles outlive a failed assertion: the global's teardown closes
  // what the test left open.
  nscxd lsn{}, ans{};
};

TEST_F(DataRelay, TwoAndAHalfUnitsWithFlushAreThreePacketsTwoMarkedMore) {
  std::string text = address_of(0);
  nscnd address{static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size()),
                reinterpret_cast<uint8_t *>(&text[0])};
  nsres lres{};
  ASSERT_EQ(nslisten(gbu, &lsn, &address, nullptr, &lres), 0) << lres.nsresns;
  const relay_run relayed = start_relay(listener_port(&lsn));
  ASSERT_GT(relayed.pid, 0);
  constexpr uint32_t sdu = 512;
  const std::string payload(sdu * 5 / 2, 'p');
  pid_t cpid = fork();
  if (cpid == 0) {
    alarm(10);
    std::string to = address_of(relayed.port);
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
  nsinf info{};
  nsres ares{};
  ASSERT_TRUE(caller_waiting(&lsn));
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
  const std::vector<wire_packet> seen = read_relay(relayed.report);
  close(relayed.report);
  EXPECT_EQ(wait_child(relayed.pid), 0);
  // The client's DATA packets with data: flags and data bytes. Each full
  // packet carries the unit less its 10 bytes of header and flags.
  std::string line;
  for (const wire_packet &w : seen) {
    if (w.from != 'C' || w.type != NSPTDA || w.length <= NSPDADAT) continue;
    char item[32];
    snprintf(item, sizeof item, "%s%04x/%zu", line.empty() ? "" : " ", w.flags, w.length - NSPDADAT);
    line += item;
  }
  const size_t full = sdu - NSPDADAT;
  EXPECT_EQ(line, "0020/" + std::to_string(full) + " 0020/" + std::to_string(full) + " 0000/" +
                      std::to_string(payload.size() - 2 * full));
  nsclose(&lsn, 0, 0);
}

// The two ends offer different session data units; the smaller one is
// negotiated, and neither end sends a packet longer than it: not the
// caller's connect data, not a 5,000-byte write, not the echo of that
// write by the other end. The relay between them reads the lengths.
struct UnitCase {
  const char *name;
  uint32_t caller_sdu, listener_sdu;
};
void PrintTo(const UnitCase &c, std::ostream *os) { *os << c.name; }

class DataUnits : public DataRelay, public ::testing::WithParamInterface<UnitCase> {};

TEST_P(DataUnits, NoPacketIsLongerThanTheNegotiatedUnitEitherWay) {
  const UnitCase c = GetParam();
  const uint32_t sdu = std::min(c.caller_sdu, c.listener_sdu);
  std::string text = address_of(0);
  nscnd address{static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size()),
                reinterpret_cast<uint8_t *>(&text[0])};
  nsinf linf{};
  linf.nsinfsdu = c.listener_sdu;
  nsres lres{};
  ASSERT_EQ(nslisten(gbu, &lsn, &address, &linf, &lres), 0) << lres.nsresns;
  const relay_run relayed = start_relay(listener_port(&lsn));
  ASSERT_GT(relayed.pid, 0);
  // Connect data too long to travel inside the CONNECT.
  std::string connect_data(1000, 'c');
  for (size_t i = 0; i < connect_data.size(); ++i) connect_data[i] = static_cast<char>('a' + i % 26);
  std::string payload(5000, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 251);
  pid_t cpid = fork();
  if (cpid == 0) {
    alarm(15);
    std::string to = address_of(relayed.port);
    nscnd where{static_cast<uint32_t>(to.size()), static_cast<uint32_t>(to.size()),
                reinterpret_cast<uint8_t *>(&to[0])};
    nscnd cdata{static_cast<uint32_t>(connect_data.size()), static_cast<uint32_t>(connect_data.size()),
                reinterpret_cast<uint8_t *>(&connect_data[0])};
    nscxd cxd{};
    nsinf inf{};
    inf.nsinfsdu = c.caller_sdu;
    nsres res{};
    if (nscall(gbu, &cxd, &where, &cdata, nullptr, &inf, &res) != 0) _exit(10);
    if (nsdwrite(&cxd, payload.data(), static_cast<long>(payload.size())) !=
        static_cast<long>(payload.size()))
      _exit(11);
    std::string back(payload.size(), '\0');
    size_t len = back.size();
    uint8_t what = 0;
    if (nsdo(&cxd, NSDO_RECV, &back[0], &len, &what, NSDF_FILL, 3) != 0 || len != payload.size())
      _exit(12);
    if (back != payload) _exit(13);
    nsclose(&cxd, 0, 0);
    _exit(0);
  }
  ASSERT_GT(cpid, 0);
  nsinf info{};
  nsres ares{};
  std::string got_cdata(2000, '\0');
  nscnd adata{0, static_cast<uint32_t>(got_cdata.size()), reinterpret_cast<uint8_t *>(&got_cdata[0])};
  ASSERT_TRUE(caller_waiting(&lsn));
  ASSERT_EQ(nsanswer(gbu, &ans, &adata, &info, &ares, &lsn), 0) << ares.nsresns;
  EXPECT_EQ(got_cdata.substr(0, adata.nscndlen), connect_data);
  ASSERT_EQ(nsaccept(&ans, nullptr), 0);
  std::string got(payload.size(), '\0');
  size_t len = got.size();
  uint8_t what = 0;
  EXPECT_EQ(nsdo(&ans, NSDO_RECV, &got[0], &len, &what, NSDF_FILL, 3), 0) << ares.nsresns;
  EXPECT_EQ(len, payload.size());
  EXPECT_EQ(got, payload);
  // The whole message back in one write.
  EXPECT_EQ(nsdwrite(&ans, got.data(), static_cast<long>(got.size())), static_cast<long>(got.size()))
      << ares.nsresns;
  EXPECT_EQ(wait_child(cpid), 0);
  nsclose(&ans, 0, 0);
  const std::vector<wire_packet> seen = read_relay(relayed.report);
  close(relayed.report);
  EXPECT_EQ(wait_child(relayed.pid), 0);
  ASSERT_FALSE(seen.empty());
  // Every packet on the wire is at most the unit; the data of the DATA
  // packets adds up, each way, to what was written (and the connect data).
  size_t up = 0, down = 0, longest_up = 0, longest_down = 0;
  for (const wire_packet &w : seen) {
    EXPECT_LE(w.length, sdu) << w.from << " type " << w.type << " of " << w.length << " bytes";
    if (w.type != NSPTDA) continue;
    (w.from == 'C' ? up : down) += w.length - NSPDADAT;
    size_t &longest = w.from == 'C' ? longest_up : longest_down;
    longest = std::max(longest, w.length);
  }
  EXPECT_EQ(up, connect_data.size() + payload.size());
  EXPECT_EQ(down, payload.size());
  // A long write fills its packets to the unit.
  EXPECT_EQ(longest_up, sdu);
  EXPECT_EQ(longest_down, sdu);
  nsclose(&lsn, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DataUnits,
                         ::testing::Values(UnitCase{"CallerLarger", 2048, 512},
                                           UnitCase{"ListenerLarger", 512, 2048}),
                         [](const ::testing::TestParamInfo<UnitCase> &i) { return std::string(i.param.name); });

}  // namespace
