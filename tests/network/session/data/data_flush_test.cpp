// What goes with a flush: the adapter controls passed on after it, the
// trace-collection items sent ahead of it when they changed, and the
// "more data to receive" test.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "network/session/data/data_engine.h"
#include "network/session/data/data_peer.h"

namespace {

using namespace data_peer;

// The controls the adapter was given, in order.
std::vector<int> g_controls;

int record_control(ntcxd *, int op, ntctrl *) {
  g_controls.push_back(op);
  return 0;
}

// Expects DATA packets with these flags and bytes, in order.
int expect_data(int fd, const std::vector<std::pair<uint16_t, std::string>> &want) {
  int i = 0;
  for (const auto &[f, d] : want) {
    uint8_t type;
    uint16_t flags;
    std::string data;
    if (!read_packet(fd, &type, &flags, &data)) return 10 + i;
    if (type != NSPTDA || flags != f || data != d) return 30 + i;
    i++;
  }
  return 0;
}

class DataFlush : public DataEngine {
 protected:
  // The connection's own copy of the adapter's operations records the
  // controls; the copy goes with the connection.
  void record_controls() {
    g_controls.clear();
    s.ntx.ntvec_nsntx->ntvecctlf = record_control;
  }
  int send(const char *data, int flags, int mode) {
    size_t len = strlen(data);
    uint8_t what = NSWH_DATA;
    return nsdo(&s.cxd, NSDO_SEND, const_cast<char *>(data), &len, &what, flags, mode);
  }
};

TEST_F(DataFlush, AdapterIsToldAfterFlushAndHandOver) {
  pid_t pid = start([](int fd) {
    return expect_data(fd, {{0, "a"}, {NSPDAFTRN, "bc"}});
  }, 2048, 0x0002 /* hdx */);
  ASSERT_GT(pid, 0);
  record_controls();
  // A flush the caller asked for: control 4.
  EXPECT_EQ(send("a", NSDF_FLUSH, 2), 0);
  EXPECT_EQ(send("b", 0, 2), 0);
  // Handing the turn over: the buffered bytes go with 0x0001, then control 6.
  EXPECT_EQ(send("c", NSDF_PTR, 2), 0);
  EXPECT_EQ(s.ctx.nsctxstate, 112);
  EXPECT_EQ(g_controls, (std::vector<int>{4, 6}));
  EXPECT_EQ(finish(&s, pid), 0);
}

// While receiving in half duplex the caller may offer the turn back along
// with a confirmation ("rts"): a transport without "fdx" only hears of it
// (control 5); one with "fdx" gets a flush carrying 0x0100 instead.
TEST_F(DataFlush, OfferingTheTurnTellsOrFlushesByTransport) {
  pid_t pid = start([](int fd) { return expect_data(fd, {{NSPDAFFLT, ""}}); }, 2048,
                    0x0002 /* hdx */);
  ASSERT_GT(pid, 0);
  record_controls();
  s.ctx.nsctxstate = 112;
  size_t len = 0;
  uint8_t what = NSWH_CONFIRM;
  nsdo(&s.cxd, NSDO_SEND, nullptr, &len, &what, NSDF_RTS, 3);
  EXPECT_EQ(g_controls, (std::vector<int>{5}));
  g_controls.clear();
  s.ctx.nsctxnti.nsnticha = 0x200;  // "fdx"
  s.ctx.nsctxstate = 112;
  what = NSWH_CONFIRM;
  nsdo(&s.cxd, NSDO_SEND, nullptr, &len, &what, NSDF_RTS, 3);
  EXPECT_TRUE(g_controls.empty());
  EXPECT_EQ(finish(&s, pid), 0);
}

TEST_F(DataFlush, FullDuplexTransportIsNotToldOfHandOver) {
  pid_t pid = start([](int fd) { return expect_data(fd, {{NSPDAFTRN, "c"}}); }, 2048,
                    0x0002 /* hdx */);
  ASSERT_GT(pid, 0);
  s.ctx.nsctxnti.nsnticha = 0x200;  // "fdx"
  record_controls();
  EXPECT_EQ(send("c", NSDF_PTR, 2), 0);
  EXPECT_TRUE(g_controls.empty());
  EXPECT_EQ(finish(&s, pid), 0);
}

TEST_F(DataFlush, AdapterRefusingAControlLeavesNoError) {
  pid_t pid = start([](int fd) { return expect_data(fd, {{0, "z"}}); });
  ASSERT_GT(pid, 0);
  // TCP/IP gives controls 4 to 6 no meaning and refuses them.
  EXPECT_EQ(nsdwrite(&s.cxd, "z", 1), 1);
  EXPECT_EQ(s.ntx.ntres_nsntx.ntresnt[0], 0);
  EXPECT_EQ(s.res.nsresns, 0);
  EXPECT_EQ(finish(&s, pid), 0);
}

// The items as the peer sees them: a CONTROL of command 1 with two 32-bit
// big-endian numbers.
std::string items_body(uint32_t a, uint32_t b) {
  uint8_t v[8];
  nspput32(v, a);
  nspput32(v + 4, b);
  return std::string(reinterpret_cast<char *>(v), 8);
}

TEST_F(DataFlush, ChangedTraceItemsGoAheadOfTheData) {
  pid_t pid = start([](int fd) {
    struct Want {
      uint8_t type;
      uint16_t head;
      std::string body;
    };
    const Want want[] = {
        {NSPTCNL, 1, items_body(7, 9)}, {NSPTDA, 0, "x"}, {NSPTDA, 0, "y"},
        {NSPTCNL, 1, items_body(8, 9)}, {NSPTDA, 0, "z"},
        // Version 308, then no items at all: data only.
        {NSPTDA, 0, "v"}, {NSPTDA, 0, "w"},
    };
    int i = 0;
    for (const Want &w : want) {
      uint8_t type;
      uint16_t head;
      std::string body;
      if (!read_packet(fd, &type, &head, &body)) return 10 + i;
      if (type != w.type || head != w.head || body != w.body) return 30 + i;
      i++;
    }
    return 0;
  });
  ASSERT_GT(pid, 0);
  uint32_t items[2] = {7, 9};
  s.ctx.nsctxflg |= NSCTX_INITIATOR;
  s.ctx.nsctxcfp = items;
  EXPECT_EQ(nsdwrite(&s.cxd, "x", 1), 1);
  EXPECT_EQ(nsdwrite(&s.cxd, "y", 1), 1);
  items[0] = 8;
  EXPECT_EQ(nsdwrite(&s.cxd, "z", 1), 1);
  items[0] = 1;
  s.ctx.nsctxvsn[0] = 308;
  EXPECT_EQ(nsdwrite(&s.cxd, "v", 1), 1);
  // Trace collection off: the open found no items.
  s.ctx.nsctxvsn[0] = 310;
  s.ctx.nsctxcfp = nullptr;
  EXPECT_EQ(nsdwrite(&s.cxd, "w", 1), 1);
  EXPECT_EQ(finish(&s, pid), 0);
}

TEST_F(DataFlush, MoreToReceiveAsksBufferAndAdapter) {
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t pid = start([go](int fd) {
    char c;
    if (!write_data(fd, 0, "abcdef")) return 3;
    struct pollfd p = {go[0], POLLIN, 0};
    if (poll(&p, 1, 5000) != 1 || read(go[0], &c, 1) != 1) return 4;
    return write_data(fd, 0, "gh") ? 0 : 5;
  });
  ASSERT_GT(pid, 0);
  struct pollfd p = {s.fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  // Without the characteristic the adapter is not asked.
  EXPECT_EQ(nsmore2recv(&s.cxd, 2), 0);
  s.ctx.nsctxnti.nsnticha = 0x8;
  EXPECT_EQ(nsmore2recv(&s.cxd, 2), 1);
  EXPECT_EQ(nsmore2recv(&s.cxd, 1), 0);
  char buf[8];
  EXPECT_EQ(nsdrecv(&s.cxd, buf, 2), 2);
  EXPECT_EQ(nsmore2recv(&s.cxd, 1), 1);
  EXPECT_EQ(nsdrecv(&s.cxd, buf, sizeof buf), 4);
  EXPECT_EQ(nsmore2recv(&s.cxd, 0), 0);
  // Half duplex with the turn just arrived: a yes from the adapter means
  // the caller may send.
  s.ctx.nsctxstate = 100;
  ASSERT_EQ(write(go[1], "g", 1), 1);
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  EXPECT_EQ(nsmore2recv(&s.cxd, 0), 1);
  EXPECT_EQ(s.ctx.nsctxstate, 104);
  close(go[0]);
  close(go[1]);
  EXPECT_EQ(finish(&s, pid), 0);
}

}  // namespace
