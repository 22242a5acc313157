// Moving bytes through the interface's send and receive entries between
// two processes over loopback: a send that a blocking transport cuts short
// and its repetition, and data from the peer that arrives while this side
// is still sending.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "network/interface/transfer_fixture.h"

namespace nitest {
namespace {

int open_data_client(Open *o, const Server &server) {
  return o->run(description(tcp(server.port)), NIOQRM_CLIENT | NIOQRM_HANDLE);
}

// The server of the request tests: an 8-digit length, then that many
// pattern bytes, answered with "Y" (all there) or "N".
int take_request(ServerEnd *end) {
  const std::string head = receive_text(&end->cur, 8);
  NI_CHECK(head.size() == 8 && head[0] != '<', 50);
  const size_t n = std::stoul(head);
  const int rc = receive_pattern(&end->cur, n);
  return send_flush(&end->cur, rc == 0 ? "Y" : "N") == 0 ? 0 : 51;
}

std::string request(size_t n) {
  std::string r(n, '\0');
  for (size_t i = 0; i < n; ++i) r[i] = static_cast<char>(pattern(i));
  return r;
}

std::string head(size_t n) {
  char text[16];
  snprintf(text, sizeof text, "%08zu", n);
  return text;
}

// A send that the transport blocks after two buffers returns 12161 with
// the bytes it took kept in the session handle; the same request repeated
// sends only the rest, so the peer receives every byte once, in order.
TEST(TransferData, SendCutShortResumesWithTheRest) {
  Home home;
  EXPECT_EQ(0, in_child([&] {
    home.enter();
    Server server;
    NI_CHECK(server.start(take_request), 1);
    Open o;
    NI_CHECK(open_data_client(&o, server) == 0, 2);
    nictx *ctx = o.ctx();
    const size_t size = ctx->nictxbs.nsbfdlen;
    const std::string data = request(3 * size + 100);
    NI_CHECK(send_flush(&o.cur, head(data.size())) == 0, 3);
    BlockingWrite::install(&ctx->nictxcd, 2);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(data.data());
    const uint32_t n = static_cast<uint32_t>(data.size());
    NI_CHECK(nioqsn(&o.cur, 0, bytes, n) == NIE_WOULDBLOCK, 4);
    // Two buffers went out and the third is full in the send buffer.
    NI_CHECK(BlockingWrite::writes == 2 && BlockingWrite::blocked > 0, 5);
    NI_CHECK(ctx->nictxcd.nscxdapw == static_cast<int32_t>(3 * size), 6);
    NI_CHECK(o.cur.ifcccur == o.cur.ifccsdl, 7);
    // Still blocked: the repetition keeps its progress.
    NI_CHECK(nioqsn(&o.cur, 0, bytes, n) == NIE_WOULDBLOCK, 8);
    NI_CHECK(ctx->nictxcd.nscxdapw == static_cast<int32_t>(3 * size), 9);
    BlockingWrite::pass = 100;
    NI_CHECK(nioqsn(&o.cur, 0, bytes, n) == 0, 10);
    NI_CHECK(ctx->nictxcd.nscxdapw == 0, 11);
    NI_CHECK(o.cur.ifcccur - o.cur.ifccrcl == 100, 12);
    NI_CHECK(receive_text(&o.cur, 1) == "Y", 13);
    // The third buffer went out once more, then the rest with the turn.
    NI_CHECK(BlockingWrite::writes == 4, 14);
    BlockingWrite::remove(&ctx->nictxcd);
    NI_CHECK(nioqds(&o.cur, 0) == 0, 15);
    NI_CHECK(server.finish() == 0, 16);
    return 0;
  }));
}

// Over a bequeathed connection the full buffers of a message wait to go out
// in one write with the packet after them. A send whose bytes fill its last
// buffer exactly ends with that packet going out at once, the held ones
// with it, so a sender that closes right after loses nothing.
TEST(TransferData, ASendThatFillsItsLastBufferExactlyLeavesNothingHeld) {
  Home home;
  EXPECT_EQ(0, in_child([&] {
    home.enter();
    Server server;
    NI_CHECK(server.start([](ServerEnd *end) {
      const std::string head = receive_text(&end->cur, 8);
      NI_CHECK(head.size() == 8 && head[0] != '<', 50);
      return receive_pattern(&end->cur, std::stoul(head)) == 0 ? 0 : 51;
    }), 1);
    Open o;
    NI_CHECK(open_data_client(&o, server) == 0, 2);
    nictx *ctx = o.ctx();
    transport_of(&ctx->nictxcd)->ntinfo_nsntx.ntinfcha |= NTCHA_SPAWNER;
    const std::string data = request(2 * ctx->nictxbs.nsbfdlen);
    NI_CHECK(send_flush(&o.cur, head(data.size())) == 0, 3);
    BlockingWrite::install(&ctx->nictxcd, 100);
    NI_CHECK(nioqsn(&o.cur, 0, reinterpret_cast<const uint8_t *>(data.data()),
                    static_cast<uint32_t>(data.size())) == 0, 4);
    // Both packets went out, together.
    NI_CHECK(BlockingWrite::writes == 1, 5);
    NI_CHECK(transport_of(&ctx->nictxcd)->holdlen_nsntx == 0, 6);
    BlockingWrite::remove(&ctx->nictxcd);
    NI_CHECK(nioqds(&o.cur, 0) == 0, 7);
    NI_CHECK(server.finish() == 0, 8);
    return 0;
  }));
}

// A repetition shorter than the bytes already taken is refused.
TEST(TransferData, ShorterRepetitionIsRefused) {
  Home home;
  EXPECT_EQ(0, in_child([&] {
    home.enter();
    Server server;
    NI_CHECK(server.start([](ServerEnd *) { return 0; }), 1);
    Open o;
    NI_CHECK(open_data_client(&o, server) == 0, 2);
    nictx *ctx = o.ctx();
    const std::string data = request(2 * ctx->nictxbs.nsbfdlen);
    BlockingWrite::install(&ctx->nictxcd, 0);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(data.data());
    NI_CHECK(nioqsn(&o.cur, 0, bytes, static_cast<uint32_t>(data.size())) == NIE_WOULDBLOCK, 3);
    NI_CHECK(ctx->nictxcd.nscxdapw > 10, 4);
    NI_CHECK(nioqsn(&o.cur, 0, bytes, 10) == NIE_NOSESSION, 5);
    NI_CHECK(ctx->nictxcd.nscxdapw == 0, 6);
    BlockingWrite::remove(&ctx->nictxcd);
    nioqds(&o.cur, 0);
    server.finish();
    return 0;
  }));
}

// Receives deliver exactly the length asked for across packets, and the
// entries of an unconnected cursor refuse with 12153.
TEST(TransferData, ReceivesSpanPacketsAndUnconnectedCursorsAreRefused) {
  Home home;
  EXPECT_EQ(0, in_child([&] {
    home.enter();
    Server server;
    NI_CHECK(server.start([](ServerEnd *end) {
      const size_t n = 5 * end->ctx->nictxbs.nsbfdlen + 7;
      NI_CHECK(send_flush(&end->cur, head(n) + request(n)) == 0, 60);
      return receive_text(&end->cur, 2) == "ok" ? 0 : 61;
    }), 1);
    Open o;
    NI_CHECK(open_data_client(&o, server) == 0, 2);
    const std::string h = receive_text(&o.cur, 8);
    NI_CHECK(h.size() == 8 && h[0] != '<', 3);
    NI_CHECK(receive_pattern(&o.cur, std::stoul(h)) == 0, 4);
    NI_CHECK(send_flush(&o.cur, "ok") == 0, 5);
    NI_CHECK(server.finish() == 0, 6);
    NI_CHECK(nioqds(&o.cur, 0) == 0, 7);
    uint8_t b = 0;
    NI_CHECK(nioqsn(&o.cur, 0, &b, 1) == NIE_NOTCONN, 8);
    NI_CHECK(nioqrc(&o.cur, 0, &b, 1) == NIE_NOTCONN, 9);
    NI_CHECK(nioqts(&o.cur, 0) == NIE_NOTCONN, 10);
    NI_CHECK(nioqbr(&o.cur, 0) == NIE_NOTCONN, 11);
    NI_CHECK(nioqrs(&o.cur, 0) == NIE_NOTCONN, 12);
    NI_CHECK(nioqwa(nullptr, 0, nullptr, nullptr, nullptr) == NIE_NOTCONN, 13);
    return 0;
  }));
}

// The wait entry runs the driver until it reports completion and takes the
// caller's error slot.
TEST(TransferData, WaitDrivesTheDriverToCompletion) {
  Home home;
  EXPECT_EQ(0, in_child([&] {
    home.enter();
    Server server;
    NI_CHECK(server.start([](ServerEnd *) { return 0; }), 1);
    Open o;
    NI_CHECK(open_data_client(&o, server) == 0, 2);
    int calls = 0;
    int slot = 0;
    auto driver = [](void *arg, int zero) -> int {
      int *n = static_cast<int *>(arg);
      return zero == 0 && ++*n < 5 ? 1 : 0;
    };
    NI_CHECK(nioqwa(&o.cur, 0, driver, &calls, &slot) == 0, 3);
    NI_CHECK(calls == 5, 4);
    NI_CHECK(o.ctx()->nictxop == &slot, 5);
    nioqds(&o.cur, 0);
    server.finish();
    return 0;
  }));
}

// Data the peer sends while this side is in the middle of a request stays
// for the next receive: the test entry's look finds it while the send
// buffer still holds bytes of the request; the cursors stay on the send
// buffer, the request goes out whole, and the receive then delivers the
// early data first.
TEST(TransferData, DataDuringASendWaitsForTheNextReceive) {
  Home home;
  home.params("DISABLE_OOB=on\n");
  EXPECT_EQ(0, in_child([&] {
    home.enter();
    Server server;
    NI_CHECK(server.start([](ServerEnd *end) {
      NI_CHECK(send_flush(&end->cur, "early data from the server") == 0, 70);
      const std::string h = receive_text(&end->cur, 8);
      NI_CHECK(h.size() == 8 && h[0] != '<', 71);
      NI_CHECK(receive_pattern(&end->cur, std::stoul(h)) == 0, 72);
      return send_flush(&end->cur, "Y") == 0 ? 0 : 73;
    }), 1);
    Open o;
    NI_CHECK(open_data_client(&o, server) == 0, 2);
    nictx *ctx = o.ctx();
    NI_CHECK(ctx->nictxbt == 0, 3);
    // Part of a long request: the length, whole buffers and a tail that
    // stays in the send buffer.
    const size_t n = 2 * ctx->nictxbs.nsbfdlen + 300;
    const std::string data = head(n) + request(n);
    const size_t first = data.size() - 150;
    NI_CHECK(nioqsn(&o.cur, 0, reinterpret_cast<const uint8_t *>(data.data()),
                    static_cast<uint32_t>(first)) == 0, 4);
    NI_CHECK(o.cur.ifcccur > o.cur.ifccrcl, 5);
    // The early data may still be on its way, wait on the socket, or have
    // been taken in already by the send (which reads what came in, looking
    // for a break): the look is repeated until it has it, bounded only
    // against a hang, and then again, changing nothing.
    uint8_t *pending = o.cur.ifcccur;
    for (int i = 0; i < kHangSeconds * 100 && ctx->nictxbr.nsbfddln == 0; ++i) {
      NI_CHECK(nioqts(&o.cur, 0) == 0, 10);
      if (ctx->nictxbr.nsbfddln == 0) usleep(10000);
    }
    for (int i = 1; i <= 4; ++i) NI_CHECK(nioqts(&o.cur, 0) == 0, 10 + i);
    // The look took the early data without touching the send cursors.
    NI_CHECK(ctx->nictxbr.nsbfddln == 26, 7);
    NI_CHECK(o.cur.ifcccur == pending && o.cur.ifccrcl == ctx->nictxbs.nsbfdbuf, 8);
    NI_CHECK(nioqsn(&o.cur, 0, reinterpret_cast<const uint8_t *>(data.data()) + first,
                    static_cast<uint32_t>(data.size() - first)) == 0, 9);
    NI_CHECK(receive_text(&o.cur, 26) == "early data from the server", 20);
    NI_CHECK(receive_text(&o.cur, 1) == "Y", 21);
    NI_CHECK(nioqds(&o.cur, 0) == 0, 22);
    NI_CHECK(server.finish() == 0, 23);
    return 0;
  }));
}

}  // namespace
}  // namespace nitest
