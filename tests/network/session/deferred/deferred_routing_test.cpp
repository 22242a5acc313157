// Two sessions share one transport: the packet that arrives decides which
// of them an incoming event wakes, and a half-written packet keeps the
// write side with its writer. Closing one session leaves the transport to
// the other. The peer writing packets is a child process.
#include <gtest/gtest.h>

#include <string>

#include "network/session/deferred/deferred.h"
#include "network/session/events/session_events.h"
#include "network/session/open/session_close.h"
#include "network/session/open/session_open.h"
#include "network/session/packets/packet_layout.h"
#include "network/session/packets/packets.h"
#include "network/session/pool/sid_packets.h"
#include "network/session/pool/session_table.h"
#include "network/session/session_fixture.h"

namespace {

class Routing : public SessionTest {
 protected:
  void TearDown() override {
    for (nsbfs *buf : buffers) nspbffre(&a.ctx.nsctxgbd, buf);
    if (b != nullptr) nsmfr(&a.ctx.nsctxgbd, b, sizeof *b);
    nlhthfre(a.ntx.session_hash_table_nsntx);
    a.ntx.session_hash_table_nsntx = nullptr;
    nspntfre(&a.ctx.nsctxgbd, &a.ntx);
    SessionTest::TearDown();
  }
  // Session a on the transport the peer writes to, and session b (its
  // context made the way the open makes one) on the same transport; both
  // registered for incoming data.
  pid_t start(const std::string &bytes) {
    Endpoint listener;
    pid_t pid = peer_session(&listener, &a, peer_writes(bytes));
    close_all({&listener});
    b = static_cast<nsctx *>(nsmal(&a.ctx.nsctxgbd, sizeof(nsctx)));
    memset(b, 0, sizeof *b);
    bcxd.nscxdgbd = a.cxd.nscxdgbd;
    bcxd.nscxdcid = -1;
    bcxd.nscxdptr[NSCXD_CTX] = b;
    b->nsctxcxd = &bcxd;
    b->nsctxres = &bres;
    b->nsctxgbd = a.ctx.nsctxgbd;
    b->nsctxntx = &a.ntx;
    b->nsctxflg = NSCTX_TRANSPORT_OPEN;
    a.ntx.nsntxsdu = 2048;
    for (nsctx *c : {&a.ctx, b}) {
      c->nsctxvsn[0] = 310;
      c->nsctxtdu = 32767;
      c->nsctxstate = NSP_STATE_DATA;
      c->nsctxgbl[1] = NSOPT_MPLX;
      c->nsctxevt[NSEVT_REGISTERED] = NSEV_INCOMING_SEND;
      c->nsctxevt[NSEVT_ENABLED] = NSEV_INCOMING_SEND | NSEV_ALWAYS;
    }
    memcpy(a.ctx.session_identifier_nsctx, identifier(0).data(), NSPSIDLEN);
    memcpy(b->session_identifier_nsctx, identifier(100).data(), NSPSIDLEN);
    EXPECT_EQ(0, nssesent(&a.ntx, &a.ctx));
    EXPECT_EQ(0, nssesent(&a.ntx, b));
    return pid;
  }
  nsctx *route() {
    nsctx *reported = nullptr;
    a.ntx.handled_nsntx = 0;  // a new wait cycle
    last = nsevincoming_multiplex(gbu, &a.ctx, &reported);
    return reported;
  }
  std::string receive(nsctx *c) {
    nsbfs *in = nspbfalc(&a.ctx.nsctxgbd, 2048 + NSPSIDLEN);
    buffers.push_back(in);
    uint8_t type = 0;
    if (nsprecv(c, &type, in) != 0) return "error " + std::to_string(c->nsctxerr);
    return std::string(reinterpret_cast<char *>(in->nsbfsbpt) + NSPDADAT, in->nsbfsdln - NSPDADAT);
  }
  Session a;
  nsctx *b = nullptr;
  nscxd bcxd{};
  nsres bres{};
  int last = 0;
  std::vector<nsbfs *> buffers;
};

TEST_F(Routing, DataWithTheOtherIdentifierWakesThatSession) {
  pid_t peer = start(data_with_id("to b", identifier(100)) + data_with_id("stray", identifier(50)) +
                     data_with_id("to a", identifier(0)));
  ASSERT_GT(peer, 0);
  ASSERT_TRUE(readable(a.fd(), POLLIN));
  // a's transport woke, but the packet is b's.
  EXPECT_EQ(b, route());
  EXPECT_EQ(0, last);
  EXPECT_EQ(NSEV_INCOMING_SEND, bcxd.nscxdsel);
  EXPECT_EQ(0, a.cxd.nscxdsel);
  // Routed once per cycle.
  nsctx *again = nullptr;
  EXPECT_EQ(NSEVR_NOTYET, nsevincoming_multiplex(gbu, &a.ctx, &again));
  EXPECT_EQ(nullptr, again);
  // Nothing was consumed: b reads its packet.
  EXPECT_EQ("to b", receive(b));
  // A packet of no session on the transport is dropped ...
  EXPECT_EQ(nullptr, route());
  EXPECT_EQ(NSEVR_DROPPED, last);
  // ... and the next one is a's.
  bcxd.nscxdsel = 0;
  EXPECT_EQ(&a.ctx, route());
  EXPECT_EQ(NSEV_INCOMING_SEND, a.cxd.nscxdsel);
  EXPECT_EQ("to a", receive(&a.ctx));
  EXPECT_EQ(0, finish(&a, peer));
}

TEST_F(Routing, ClosingOneSessionLeavesTheTransportOpen) {
  pid_t peer = start(data_with_id("still here", identifier(0)));
  ASSERT_GT(peer, 0);
  ASSERT_EQ(0, nsclose(&bcxd, 0, NSCLOSE_ABORT));
  b = nullptr;  // freed by the close
  EXPECT_EQ(1u, nlhthsize(a.ntx.session_hash_table_nsntx));
  ASSERT_NE(nullptr, a.ntx.ntcxd_nsntx.ntcxdctx);
  EXPECT_EQ("still here", receive(&a.ctx));
  EXPECT_EQ(0, finish(&a, peer));
}

TEST_F(Routing, HalfWrittenPacketKeepsTheWriteSideWithItsWriter) {
  pid_t peer = start("");
  ASSERT_GT(peer, 0);
  for (nsctx *c : {&a.ctx, b}) {
    c->nsctxlcl[1] = NSLCL_NOPORTREQ;
    c->nsctxevt[NSEVT_REGISTERED] = NSEV_READY_SEND;
    c->nsctxevt[NSEVT_ENABLED] = NSEV_READY_SEND | NSEV_ALWAYS;
  }
  a.ntx.pwr_nsntx = 5;
  a.ntx.current_writer_nsntx = b;
  nsctx *reported = nullptr;
  EXPECT_EQ(0, nsevoutgoing_multiplex(gbu, &a.ctx, &reported));
  EXPECT_EQ(b, reported);
  EXPECT_EQ(NSEV_READY_SEND, bcxd.nscxdsel);
  // Without a pending write the sessions take turns.
  a.ntx.pwr_nsntx = 0;
  a.ntx.current_writer_nsntx = nullptr;
  nsctx *first = nullptr;
  nsctx *second = nullptr;
  a.ntx.handled_nsntx = 0;
  ASSERT_EQ(0, nsevoutgoing_multiplex(gbu, &a.ctx, &first));
  a.ntx.handled_nsntx = 0;
  ASSERT_EQ(0, nsevoutgoing_multiplex(gbu, &a.ctx, &second));
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_NE(first, second);
  EXPECT_EQ(0, finish(&a, peer));
}

}  // namespace
