// Breaks and resets between two processes over loopback: a break noticed
// by the peer's data path or test, out of band (urgent data and its
// signal) and in band, the reset exchange on both sides, the peer's reset
// marker, an unknown marker type, the in-band test's poll interval, a
// user interrupt posted while idle, and a reset after the connection was
// lost.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "network/interface/transfer_fixture.h"

namespace nitest {
namespace {

int open_client(Open *o, const Server &server, uint32_t flags = 0) {
  return o->run(description(tcp(server.port)), NIOQRM_CLIENT | NIOQRM_HANDLE | flags);
}

// The server side of a break: its receive is interrupted with 3111, it
// resets, and data flows both ways again.
int take_break(ServerEnd *end) {
  uint8_t byte = 0;
  NI_CHECK(nioqrc(&end->cur, 0, &byte, 1) == NIE_BREAK, 80);
  // Interrupted, or the client's reset marker came right behind its break.
  NI_CHECK(end->ctx->nictxis != NICTX_IS_NORMAL, 81);
  NI_CHECK(nioqrs(&end->cur, 0) == 0, 82);
  NI_CHECK(end->ctx->nictxis == NICTX_IS_NORMAL && end->ctx->nictxif == NICTX_IF_NONE, 83);
  NI_CHECK(receive_text(&end->cur, 5) == "after", 84);
  return send_flush(&end->cur, "again") == 0 ? 0 : 85;
}

// The client's break and reset against take_break.
int break_and_reset(Open *o) {
  NI_CHECK(nioqbr(&o->cur, 0) == 0, 30);
  NI_CHECK(o->ctx()->nictxis == NICTX_IS_INTERRUPTED, 31);
  NI_CHECK(nioqrs(&o->cur, 0) == 0, 32);
  NI_CHECK(o->ctx()->nictxis == NICTX_IS_NORMAL, 33);
  NI_CHECK(send_flush(&o->cur, "after") == 0, 34);
  NI_CHECK(receive_text(&o->cur, 5) == "again", 35);
  return 0;
}

// A break from the client, out of band (urgent data, which the server
// learns of through its signal routine) and in band (DISABLE_OOB: a marker
// in the data path): the server's receive notices it and both sides reset.
TEST(TransferBreak, BreakIsNoticedAndBothSidesReset) {
  for (const int oob : {1, 0}) {
    SCOPED_TRACE(oob);
    Home home;
    if (oob == 0) home.params("DISABLE_OOB=on\n");
    EXPECT_EQ(0, in_child([&] {
      home.enter();
      Server server;
      NI_CHECK(server.start([oob](ServerEnd *end) {
        NI_CHECK(end->ctx->nictxbt == oob, 90);
        return take_break(end);
      }), 1);
      Open o;
      NI_CHECK(open_client(&o, server) == 0, 2);
      NI_CHECK(o.ctx()->nictxbt == oob, 3);
      if (const int rc = break_and_reset(&o)) return rc;
      NI_CHECK(nioqds(&o.cur, 0) == 0, 4);
      NI_CHECK(server.finish() == 0, 5);
      return 0;
    }));
  }
}

// Half duplex: the server's reset marker is refused while the client holds
// the right to send; the server drains until the turn comes back and sends
// its reset again, and data flows after both resets.
TEST(TransferBreak, HalfDuplexServerDrainsToTheTurn) {
  Home home;
  home.params("DISABLE_OOB=on\n");
  EXPECT_EQ(0, in_child([&] {
    home.enter();
    Server server;
    server.options = 0x0002;
    NI_CHECK(server.start([](ServerEnd *end) {
      NI_CHECK((end->ctx->nictxfl & NICTX_HDX) != 0, 90);
      uint8_t byte = 0;
      NI_CHECK(nioqrc(&end->cur, 0, &byte, 1) == NIE_BREAK, 91);
      // The client's reset is refused while it holds the right to send:
      // the server drains to the turn and sends its reset again.
      NI_CHECK(nioqrs(&end->cur, 0) == 0, 92);
      return send_flush(&end->cur, "again") == 0 ? 0 : 94;
    }), 1);
    Open o;
    NI_CHECK(open_client(&o, server) == 0, 2);
    NI_CHECK((o.ctx()->nictxfl & NICTX_HDX) != 0, 3);
    NI_CHECK(nioqbr(&o.cur, 0) == 0, 4);
    NI_CHECK(nioqrs(&o.cur, 0) == 0, 5);
    NI_CHECK(receive_text(&o.cur, 5) == "again", 6);
    NI_CHECK(nioqds(&o.cur, 0) == 0, 7);
    NI_CHECK(server.finish() == 0, 8);
    return 0;
  }, 10));
}

// The in-band test looks for input on the 4th, 7th and 10th call only: each
// look puts one waiting packet under the cursor, the other calls change
// nothing; a look that meets a break reports it.
TEST(TransferBreak, InBandTestLooksEveryThirdCall) {
  Home home;
  home.params("DISABLE_OOB=on\n");
  EXPECT_EQ(0, in_child([&] {
    home.enter();
    Server server;
    NI_CHECK(server.start([](ServerEnd *end) {
      for (const char *p : {"A", "B", "C"}) NI_CHECK(send_flush(&end->cur, p) == 0, 90);
      NI_CHECK(receive_text(&end->cur, 4) == "next", 91);
      NI_CHECK(nioqbr(&end->cur, 0) == 0, 92);
      NI_CHECK(nioqrs(&end->cur, 0) == 0, 93);
      return 0;
    }), 1);
    Open o;
    NI_CHECK(open_client(&o, server) == 0, 2);
    nictx *ctx = o.ctx();
    NI_CHECK(input_waiting(&ctx->nictxcd), 3);
    usleep(100 * 1000);
    std::string seen;
    for (int call = 1; call <= 10; ++call) {
      NI_CHECK(nioqts(&o.cur, 0) == 0, 10 + call);
      const bool looked = o.cur.ifccrcl > o.cur.ifcccur;
      NI_CHECK(looked == (call == 4 || call == 7 || call == 10), 30 + call);
      if (looked) seen += static_cast<char>(*o.cur.ifcccur++);
    }
    NI_CHECK(seen == "ABC", 4);
    NI_CHECK(send_flush(&o.cur, "next") == 0, 5);
    NI_CHECK(input_waiting(&ctx->nictxcd), 6);
    int rc = 0;
    int calls = 0;
    while (rc == 0 && calls < 3) {
      rc = nioqts(&o.cur, 0);
      ++calls;
    }
    NI_CHECK(rc == NIE_BREAK && calls == 3, 7);
    NI_CHECK(nioqrs(&o.cur, 0) == 0, 8);
    NI_CHECK(nioqds(&o.cur, 0) == 0, 9);
    NI_CHECK(server.finish() == 0, 10);
    return 0;
  }));
}

// The peer's reset marker interrupts the receive with 3111 and nictxis 3;
// the reset that follows sends its own and does not wait for another.
// A marker of an unknown type fails the receive with 12155.
TEST(TransferBreak, PeerResetMarkerAndUnknownMarkerType) {
  Home home;
  home.params("DISABLE_OOB=on\n");
  EXPECT_EQ(0, in_child([&] {
    home.enter();
    Server server;
    NI_CHECK(server.start([](ServerEnd *end) {
      NI_CHECK(nioqsm(end->ctx, 2, 0) == 0, 90);
      // The client's reset marker answers ours.
      NI_CHECK(nioqar(end->ctx) == 0, 91);
      NI_CHECK(nioqsm(end->ctx, 9, 0) == 0, 92);
      return receive_text(&end->cur, 3) == "end" ? 0 : 93;
    }), 1);
    Open o;
    NI_CHECK(open_client(&o, server) == 0, 2);
    uint8_t byte = 0;
    NI_CHECK(nioqrc(&o.cur, 0, &byte, 1) == NIE_BREAK, 3);
    NI_CHECK(o.ctx()->nictxis == NICTX_IS_RESET, 4);
    NI_CHECK(nioqrs(&o.cur, 0) == 0, 5);
    NI_CHECK(o.ctx()->nictxis == NICTX_IS_NORMAL, 6);
    NI_CHECK(nioqrc(&o.cur, 0, &byte, 1) == 12155, 7);
    NI_CHECK(send_flush(&o.cur, "end") == 0, 8);
    NI_CHECK(server.finish() == 0, 9);
    nioqds(&o.cur, 0);
    return 0;
  }));
}

// A SIGINT while no call runs is posted; the next send carries it as an
// interrupt marker and returns 3111; the server's receive notices it.
TEST(TransferBreak, InterruptWhileIdleGoesOutWithTheNextCall) {
  Home home;
  home.params("DISABLE_OOB=on\n");
  EXPECT_EQ(0, in_child([&] {
    home.enter();
    Server server;
    NI_CHECK(server.start(take_break), 1);
    Open o;
    NI_CHECK(open_client(&o, server, NIOQRM_USERINTR) == 0, 2);
    nictx *ctx = o.ctx();
    NI_CHECK(ctx->nictxih != 0, 3);
    NI_CHECK(raise(SIGINT) == 0, 4);
    NI_CHECK(ctx->nictxif == NICTX_IF_POSTED, 5);
    const uint8_t byte = 'x';
    NI_CHECK(nioqsn(&o.cur, 0, &byte, 1) == NIE_BREAK, 6);
    NI_CHECK(ctx->nictxif == NICTX_IF_BREAK && ctx->nictxis == NICTX_IS_INTERRUPTED, 7);
    NI_CHECK(nioqrs(&o.cur, 0) == 0, 8);
    NI_CHECK(send_flush(&o.cur, "after") == 0, 9);
    NI_CHECK(receive_text(&o.cur, 5) == "again", 10);
    NI_CHECK(nioqds(&o.cur, 0) == 0, 11);
    NI_CHECK(server.finish() == 0, 12);
    return 0;
  }));
}

// A lost connection: the receive reports 3113 and marks the connection
// lost; every later entry and the reset answer 3113 without sending.
TEST(TransferBreak, ResetAfterALostConnection) {
  Home home;
  EXPECT_EQ(0, in_child([&] {
    home.enter();
    Server server;
    NI_CHECK(server.start([](ServerEnd *) { return 0; }), 1);
    Open o;
    NI_CHECK(open_client(&o, server) == 0, 2);
    NI_CHECK(server.finish() == 0, 3);
    uint8_t byte = 0;
    NI_CHECK(nioqrc(&o.cur, 0, &byte, 1) == NIE_LOST, 4);
    NI_CHECK(o.ctx()->nictxif == NICTX_IF_LOST, 5);
    NI_CHECK(nioqrs(&o.cur, 0) == NIE_LOST, 6);
    NI_CHECK(nioqsn(&o.cur, 0, &byte, 1) == NIE_LOST, 7);
    NI_CHECK(nioqrs(&o.cur, 0) == NIE_LOST, 8);
    nioqds(&o.cur, 0);
    return 0;
  }));
}

}  // namespace
}  // namespace nitest

namespace nitest {
namespace {

int notified = 0;
void count_break(void *ctx) { notified += ctx != nullptr ? 1 : 0; }

// The asynchronous routines only mark the break and call the break
// routine: the user interrupt during a receive calls it at once and a
// second interrupt is ignored; the urgent-data routine calls it when no
// session call runs, and the out-of-band test then reports the break.
TEST(TransferBreak, InterruptRoutinesMarkTheBreakAndNotify) {
  Home home;
  EXPECT_EQ(0, in_child([&] {
    home.enter();
    Server server;
    NI_CHECK(server.start([](ServerEnd *end) {
      uint8_t byte = 0;
      nioqrc(&end->cur, 0, &byte, 1);
      return 0;
    }), 1);
    Open o;
    NI_CHECK(open_client(&o, server) == 0, 2);
    nictx *ctx = o.ctx();
    ctx->nictxbp = count_break;
    ctx->nictxbc = ctx;
    ctx->nictxns = NICTX_NS_RECEIVE;
    nioqih(ctx);
    NI_CHECK(notified == 1, 3);
    NI_CHECK(ctx->nictxif == NICTX_IF_BREAK || ctx->nictxif == NICTX_IF_POSTED, 4);
    nioqih(ctx);
    NI_CHECK(notified == 1, 5);
    ctx->nictxns = NICTX_NS_NONE;
    ctx->nictxif = NICTX_IF_NONE;
    ctx->nictxis = NICTX_IS_NORMAL;
    nioqsoob(&ctx->nictxcd);
    NI_CHECK(notified == 2 && ctx->nictxad == 1, 6);
    NI_CHECK(ctx->nictxif == NICTX_IF_BREAK && ctx->nictxis == NICTX_IS_INTERRUPTED, 7);
    nioqsoob(&ctx->nictxcd);
    NI_CHECK(notified == 2, 8);
    if (ctx->nictxbt == 1) NI_CHECK(nioqts(&o.cur, 0) == NIE_BREAK, 9);
    NI_CHECK(nioqds(&o.cur, 0) == 0, 10);
    server.finish();
    return 0;
  }));
}

}  // namespace
}  // namespace nitest
