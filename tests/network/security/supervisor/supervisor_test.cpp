// The supervisor driven pairwise through two negotiation contexts: client
// step, packet, server step, packet, client step. Each side has its own
// service list and its own trace file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "network/common/trace/trace_support.h"
#include "network/security/supervisor/supervisor.h"

namespace {

using tracetest::TraceFile;
using tracetest::TraceTest;
using bytes = std::vector<uint8_t>;

// Packets in flight towards one side.
struct Wire {
  // Each element is one whole send, and the oldest is received first.
  std::deque<bytes> packets;
};

int32_t wire_send(void *h, const void *buf, size_t len) {
  auto *w = static_cast<Wire *>(h);
  const auto *p = static_cast<const uint8_t *>(buf);
  // The bytes are copied, so the sender may reuse its buffer as soon as this returns.
  w->packets.emplace_back(p, p + len);
  return static_cast<int32_t>(len);
}

// Receives from the wire its handle's peer sends to.
struct Ends {
  // The two sides hold the same two wires crosswise: what is out for the client is in for the
  // server.
  Wire *in;
  Wire *out;
};

int32_t end_send(void *h, const void *buf, size_t len) {
  return wire_send(static_cast<Ends *>(h)->out, buf, len);
}

int32_t end_receive(void *h, void *buf, size_t max) {
  Wire *w = static_cast<Ends *>(h)->in;
  // Both sides run in one thread, so waiting for a packet could never end; an empty wire is a
  // failed receive.
  if (w->packets.empty()) return -1;
  bytes b = w->packets.front();
  w->packets.pop_front();
  // The packet has already left the wire, so whatever exceeds max is lost. Packets in these tests
  // have to fit into one receive.
  size_t n = b.size() < max ? b.size() : max;
  memcpy(buf, b.data(), n);
  return static_cast<int32_t>(n);
}

// One side: a security context with its codec, its service list and a
// trace file.
struct Side {
  // After start, the context points at gd, ends and list of this same object, and gd points at pe.
  // A side must therefore stay where it is and its list must not be resized.
  nlepe pe{};
  nlstdgd gd{};
  nactx ctx{};
  Ends ends{};
  std::unique_ptr<TraceFile> file;
  // Null means that the side runs without a trace.
  nldtcx *trc = nullptr;
  std::vector<nasvclevel> list;

  void start(Wire *in, Wire *out, const std::vector<nasvclevel> &services) {
    ends = {in, out};
    gd.nlsgdnpe = &pe;
    gd.nlsgdntc = trc;
    ctx.gd_nactx = &gd;
    // The side works on its own copy, because the supervisor marks levels in the list and the
    // shared table must stay unchanged.
    list = services;
    ctx.svclist_nactx = list.data();
    ctx.svccount_nactx = static_cast<uint32_t>(list.size());
    ASSERT_EQ(nacomin(&ctx, &ends, end_send, end_receive, &ctx.nacom_nactx), 0);
    // The value 9 is a marker, so the zeros checked below must have been written by nas_init.
    uint32_t wanted = 9, required = 9;
    ASSERT_EQ(nas_init(&ctx, &wanted, &required), 0);
    EXPECT_EQ(wanted, 0u);
    EXPECT_EQ(required, 0u);
  }
  void stop() {
    EXPECT_EQ(nas_dis(&ctx), 1);
    EXPECT_EQ(ctx.nas_nactx, nullptr);
    // The list of absent services is left to the owner of the context; free accepts null when
    // there is none.
    free(ctx.absent_nactx);
    nacomtm(ctx.nacom_nactx);
    nlepe e{};
    // The trace goes last, since gd refers to it while the supervisor and the codec are being shut
    // down.
    if (trc != nullptr) nldtdestroy(&e, &trc);
  }
  // The version stamp the framework puts first into every block.
  void stamp() {
    naversion v{};
    ASSERT_EQ(nas_info(&ctx, &v), 0);
    EXPECT_EQ(v.release_naversion, NA_RELEASE);
    ASSERT_EQ(nacomsu(ctx.nacom_nactx, NA_SVC_SUPERVISOR, NACOM_VERSION_STAMP, v.release_naversion), 0);
  }
};

// Pairs of service id and level. Their order counts: tests index the list, and the reply carries
// the pairs in the same order.
const std::vector<nasvclevel> kAll = {{4, 1}, {1, 1}, {2, 1}, {3, 1}};

class Supervisor : public TraceTest {
 protected:
  void SetUp() override {
    // The base class goes first because the trace files are created in its directory.
    TraceTest::SetUp();
    client.file = std::make_unique<TraceFile>(dir_.path().string(), "client.trc");
    server.file = std::make_unique<TraceFile>(dir_.path().string(), "server.trc");
    client.trc = make(*client.file, "support");
    server.trc = make(*server.file, "support");
  }
  void TearDown() override {
    // Both sides are stopped after every test, including one that uses only sides of its own, so
    // stop must also work on a side that was never started.
    client.stop();
    server.stop();
    TraceTest::TearDown();
  }
  // Client step, packet, server step; the server's result.
  int32_t first_half(uint32_t *server_done) {
    uint32_t done = 9;
    client.stamp();
    EXPECT_EQ(nas_ccn(&client.ctx, &done), 0);
    // The client is not done after its first step: it still has to read the server's reply in a
    // second one.
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(nacomsn(client.ctx.nacom_nactx), 0);
    EXPECT_EQ(nacomrc(server.ctx.nacom_nactx), 0);
    // The stamp must be added before the server step, because the client reads the version as the
    // first value of the reply.
    server.stamp();
    return nas_scn(&server.ctx, server_done);
  }
  // The server's reply as the client reads it: status and list.
  void reply(uint16_t *status, std::vector<uint16_t> *list) {
    // This reads the packet in place of the client's second step. That step would take the version
    // itself, and the first read here would then meet the status.
    nacomctx *cx = client.ctx.nacom_nactx;
    uint32_t release = 0;
    ASSERT_EQ(nacomrp(cx, NA_SVC_SUPERVISOR, NACOM_VERSION_STAMP, &release, nullptr), 0);
    ASSERT_EQ(nacomrp(cx, NA_SVC_SUPERVISOR, NACOM_STATUS, status, nullptr), 0);
    uint32_t n = 0;
    void *e = nullptr;
    ASSERT_EQ(nacomra(cx, NA_SVC_SUPERVISOR, NACOM_UB2, &n, &e), 0);
    auto *v = static_cast<uint16_t *>(e);
    // The array alternates id and level, and n counts single elements: four services give n = 8.
    list->assign(v, v + n);
    free(e);
  }
  Wire to_client, to_server;
  Side client, server;
};

// The "Connection ID: ..." line of a trace.
std::string conid_line(const std::string &text) {
  // Returns an empty string if the trace has no such line. Without a newline after it, the rest of
  // the text is taken.
  size_t at = text.find("Connection ID: ");
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('\n', at) - at);
}

TEST_F(Supervisor, IdenticalTablesGiveStatus31AndTheSameConnectionIdOnBothSides) {
  client.start(&to_client, &to_server, kAll);
  server.start(&to_server, &to_client, kAll);
  uint32_t done = 0;
  ASSERT_EQ(first_half(&done), 0);
  EXPECT_EQ(done, 1u);
  // Only the client makes up the id; the server takes the 8 bytes it received.
  EXPECT_EQ(memcmp(client.ctx.conid_nactx, server.ctx.conid_nactx, 8), 0);
  EXPECT_EQ(server.ctx.absent_count_nactx, 0u);
  ASSERT_EQ(nacomsn(server.ctx.nacom_nactx), 0);
  ASSERT_EQ(nacomrc(client.ctx.nacom_nactx), 0);

  // The client's second step reads the version and is done.
  uint32_t cdone = 0;
  ASSERT_EQ(nas_ccn(&client.ctx, &cdone), 0);
  EXPECT_EQ(cdone, 1u);
  EXPECT_EQ(client.ctx.absent_count_nactx, 0u);
  uint16_t status = 0;
  nacomctx *cx = client.ctx.nacom_nactx;
  // The second client step consumed only the version, so the status and the list are still unread
  // in the packet.
  ASSERT_EQ(nacomrp(cx, NA_SVC_SUPERVISOR, NACOM_STATUS, &status, nullptr), 0);
  EXPECT_EQ(status, NAS_STATUS_OK);
  uint32_t n = 0;
  void *e = nullptr;
  ASSERT_EQ(nacomra(cx, NA_SVC_SUPERVISOR, NACOM_UB2, &n, &e), 0);
  EXPECT_EQ(std::vector<uint16_t>(static_cast<uint16_t *>(e), static_cast<uint16_t *>(e) + n),
            (std::vector<uint16_t>{4, 1, 1, 1, 2, 1, 3, 1}));
  free(e);

  // The connection id: the process id and the time of day, traced alike.
  const uint8_t *c = client.ctx.conid_nactx;
  // The first 4 of the 8 bytes are the process id, high byte first. Both sides live in this
  // process, so getpid gives the value to expect.
  const uint32_t pid = (uint32_t{c[0]} << 24) | (uint32_t{c[1]} << 16) | (uint32_t{c[2]} << 8) | c[3];
  EXPECT_EQ(pid, static_cast<uint32_t>(getpid()));
  const std::string line = conid_line(client.file->text());
  // Two traces without the line would give two equal empty strings, so the comparison below needs
  // this check first.
  EXPECT_FALSE(line.empty()) << client.file->text();
  EXPECT_EQ(line, conid_line(server.file->text()));
}

TEST_F(Supervisor, AClientLackingAServiceLeavesTheServersEntryMarked) {
  client.start(&to_client, &to_server, {{4, 1}, {1, 1}, {3, 1}});
  server.start(&to_server, &to_client, kAll);
  uint32_t done = 0;
  ASSERT_EQ(first_half(&done), 0);
  // Index 2 of the server's list is service 2, the one the client did not name. Its level is
  // overwritten with the mark, while the entry for service 1 keeps level 1.
  EXPECT_EQ(server.list[2].level_nasvclevel, NAS_ABSENT);
  EXPECT_EQ(server.list[1].level_nasvclevel, 1);
  ASSERT_EQ(nacomsn(server.ctx.nacom_nactx), 0);
  ASSERT_EQ(nacomrc(client.ctx.nacom_nactx), 0);
  uint16_t status = 0;
  std::vector<uint16_t> list;
  reply(&status, &list);
  EXPECT_EQ(status, NAS_STATUS_OK);
  // The client's own entries come back unmarked.
  EXPECT_EQ(list, (std::vector<uint16_t>{4, 1, 1, 1, 3, 1}));
}

TEST_F(Supervisor, NeededServicesTheOtherSideLacksFailWithoutSending) {
  // Service 9 is in one list only. The error names the side that lacks it, so a need of the client
  // gives NAE_SERVER_LACKS. The server step detects both cases; the client step succeeds either
  // way.
  struct Case {
    const char *what;
    std::vector<nasvclevel> client, server;
    int32_t error;
  } cases[] = {
      {"client needs", {{4, 1}, {9, NAS_NEEDED}}, kAll, NAE_SERVER_LACKS},
      {"server needs", kAll, {{4, 1}, {1, 1}, {9, NAS_NEEDED}}, NAE_CLIENT_LACKS},
  };
  for (const Case &c : cases) {
    // Fresh wires and sides for each case keep packets and marked levels from carrying over. These
    // sides have no trace.
    Wire tc, ts;
    Side cl, sv;
    cl.start(&tc, &ts, c.client);
    sv.start(&ts, &tc, c.server);
    uint32_t done = 0;
    cl.stamp();
    ASSERT_EQ(nas_ccn(&cl.ctx, &done), 0) << c.what;
    ASSERT_EQ(nacomsn(cl.ctx.nacom_nactx), 0);
    ASSERT_EQ(nacomrc(sv.ctx.nacom_nactx), 0);
    EXPECT_EQ(nas_scn(&sv.ctx, &done), c.error) << c.what;
    // The reply stays in the outgoing packet, which carries no status.
    EXPECT_EQ(nacomer(sv.ctx.nacom_nactx, NACOM_OUTGOING), 0) << c.what;
    // TearDown stops only the fixture's own two sides, so these must be stopped here.
    cl.stop();
    sv.stop();
  }
}

TEST_F(Supervisor, AShortConnectionIdIsRefused) {
  server.start(&to_server, &to_client, kAll);
  client.start(&to_client, &to_server, kAll);
  nacomctx *cx = client.ctx.nacom_nactx;
  // The client's packet is built by hand in place of nas_ccn: a valid version, then 7 bytes where
  // the connection id needs 8.
  ASSERT_EQ(nacomsu(cx, NA_SVC_SUPERVISOR, NACOM_VERSION_STAMP, NA_RELEASE), 0);
  ASSERT_EQ(nacomsd(cx, NA_SVC_SUPERVISOR, 0, NACOM_RAW, "1234567", 7), 0);
  ASSERT_EQ(nacomsn(cx), 0);
  ASSERT_EQ(nacomrc(server.ctx.nacom_nactx), 0);
  uint32_t done = 0;
  EXPECT_EQ(nas_scn(&server.ctx, &done), NAE_INTERNAL);
  // The id is still all zero, so the short value was refused before any part of it was copied.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(server.ctx.conid_nactx), 8),
            std::string(8, '\0'));
  EXPECT_NE(server.file->text().find("nas_scn: failed with error 12699\n"), std::string::npos);
}

// The test overwrites the first 32-bit word of the supervisor's state, which holds the step that
// nas_ccn goes by. That word must stay first in the state for this to work.
TEST_F(Supervisor, AClientStepInAnUnknownStateFails) {
  client.start(&to_client, &to_server, kAll);
  server.start(&to_server, &to_client, kAll);
  *static_cast<uint32_t *>(client.ctx.nas_nactx) = 2;
  uint32_t done = 0;
  EXPECT_EQ(nas_ccn(&client.ctx, &done), NAE_BAD_STATE);
  // The trace shows the same 2 that was written, so the step was refused because of that word.
  EXPECT_NE(client.file->text().find("nas_ccn: illegal process state: 2\n"), std::string::npos);
}

}  // namespace
