// The message core between two peers, each a process of its own over a
// loopback TCP connection: negotiation of versions, a renegotiation asked
// for by the peer, messages held for the call they belong to; and call ids
// checked on a datagram binding.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include "core/child_check.h"
#include "network/rpc/core/message_core.h"
#include "network/rpc/format/formatters.h"
#include "network/rpc/peers_fixture.h"
#include "network/rpc/rpc_fixture.h"
#include "network/rpc/wire/wire_format.h"
#include "support/child_wait.h"
#include "support/loopback.h"

namespace {

using namespace rpctest;

TEST(MessageCore, OffersAgreeOnTheCommonVersionOrFailOnBothSides) {
  const struct {
    const char *what;
    ncrovsn initiator, responder;
    uint32_t rc;
    uint16_t agreed;
  } cases[] = {
      {"900/700 with 800/600", {900, 700}, {800, 600}, 0, 800},
      {"800/600 with 900/700", {800, 600}, {900, 700}, 0, 800},
      {"900/700 with 1000/950", {900, 700}, {1000, 950}, NCRO_E_NEGOTIATE, 0},
      {"1000/950 with 900/700", {1000, 950}, {900, 700}, NCRO_E_NEGOTIATE, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto side = [&](int fd, ncrovsn offer, uint32_t role) {
      Peer p(fd, offer, false);
      CHILD_CHECK_CASE(ncroneg(p.scx, role) == c.rc, c.what);
      if (c.rc == 0) {
        CHILD_CHECK_CASE(p.scx->vsn.hi == c.agreed, c.what);
        CHILD_CHECK_CASE((p.scx->flg & NCROS_NEGOTIATED) != 0, c.what);
        CHILD_CHECK_CASE(((p.scx->flg & NCROS_INITIATOR) != 0) == (role == NCRON_INITIATOR),
                         c.what);
      } else {
        // A failed service stays failed.
        CHILD_CHECK_CASE((p.scx->flg & NCROS_NEG_FAILED) != 0, c.what);
        CHILD_CHECK_CASE(ncroneg(p.scx, role) == NCRO_E_NEGOTIATE, c.what);
      }
    };
    two_peers([&](int fd) { side(fd, c.responder, NCRON_RESPONDER); },
              [&](int fd) { side(fd, c.initiator, NCRON_INITIATOR); });
  }
}

TEST(MessageCore, AServiceThatMustNegotiateAtCreationIsNotMadeWithoutACommonVersion) {
  two_peers(
      [](int fd) {
        Peer p(fd, {1000, 950}, false);
        CHILD_CHECK(ncroneg(p.scx, NCRON_RESPONDER) == NCRO_E_NEGOTIATE);
      },
      [](int fd) {
        nlstdgd *gd = nullptr;
        nlstdini(&gd);
        ncrogcx *gcx = nullptr;
        CHILD_CHECK(ncroini(nullptr, &gcx, nullptr, gd) == 0);
        ncrobcx b{};
        b.typ = "SOC";
        b.xpt = &fd;
        ncrospm spm{};
        spm.fsn = 1;
        ncroscx *scx = nullptr;
        CHILD_CHECK(ncrocsc(gcx, &scx, &spm, &b) == NCRO_E_NEGOTIATE);
        CHILD_CHECK(scx == nullptr && gcx->sct[0] == nullptr);
        ncrotrm(gcx);
        nlstdtrm(&gd);
      });
}

TEST(MessageCore, AnAnswerAskingAgainMakesTheInitiatorOfferAgain) {
  two_peers(
      [](int fd) {
        Peer p(fd, {800, 600}, false);
        // The offer arrives unasked: this side asks for it again
        // (0xffff), then answers it.
        ncronegb offer{};
        ncromsg m{};
        m.typ = NCROM_NEGOTIATE;
        m.ptr = &offer;
        CHILD_CHECK(ncroxmsg(p.scx, &m, NCROX_RECEIVE, nullptr) == 0);
        CHILD_CHECK(offer.vsn.hi == 900);
        CHILD_CHECK(ncroneg(p.scx, NCRON_RENEGOTIATE) == 0);
        CHILD_CHECK(p.scx->vsn.hi == 800);
      },
      [](int fd) {
        Peer p(fd, {}, false);
        CHILD_CHECK(ncroneg(p.scx, NCRON_INITIATOR) == 0);
        CHILD_CHECK(p.scx->vsn.hi == 800 && p.scx->vsn.low == 600);
      });
}

// Sends an out-results message from the sender's call loc to the
// receiver's call rem, with one 4-byte value after it.
void send_result(ncroscx *scx, uint16_t loc, uint16_t rem, uint32_t value) {
  ncromsg m{};
  m.typ = NCROM_OUTRES;
  m.tid = {loc, rem};
  CHILD_CHECK(ncroxmsg(scx, &m, NCROX_SEND, nullptr) == 0);
  CHILD_CHECK(ncrfub4(scx->fmt, &value) == 0);
}

TEST(MessageCore, AMessageForAnotherCallIsHeldForIt) {
  two_peers(
      [](int fd) {
        Peer p(fd, {}, true);
        ncroccx *calls[4] = {};
        for (auto &c : calls) CHILD_CHECK(ncroccc(p.scx, 1, &c) == 0);
        ncroccx *c1 = calls[1], *c3 = calls[3];
        CHILD_CHECK(c1->tid.loc == 1 && c3->tid.loc == 3);
        // Call 1 waits; the message for call 3 comes first and is held.
        ncromsg m{};
        ncroccx *who = c1;
        CHILD_CHECK(ncrocnxm(p.scx, &m, NCROM_OUTRES, &who, nullptr) == NCRO_E_NOTTHISCALL);
        CHILD_CHECK((p.scx->flg & NCROS_HELD) != 0);
        who = c3;
        ncromsg got{};
        CHILD_CHECK(ncrocnxm(p.scx, &got, NCROM_OUTRES, &who, nullptr) == 0);
        CHILD_CHECK(got.tid.loc == 7 && got.tid.rem == 3);
        CHILD_CHECK((p.scx->flg & NCROS_HELD) == 0);
        uint32_t v = 0;
        CHILD_CHECK(ncrfub4(p.scx->fmt, &v) == 0 && v == 33);
        // Then call 1's own message reaches it; one for a call nobody has
        // is refused.
        who = c1;
        CHILD_CHECK(ncrocnxm(p.scx, &got, NCROM_OUTRES, &who, nullptr) == 0);
        CHILD_CHECK(ncrfub4(p.scx->fmt, &v) == 0 && v == 11);
        who = nullptr;
        CHILD_CHECK(ncrocnxm(p.scx, &got, NCROM_OUTRES, &who, nullptr) == NCRO_E_NOCALL);
      },
      [](int fd) {
        Peer p(fd, {}, true);
        send_result(p.scx, 7, 3, 33);
        send_result(p.scx, 8, 1, 11);
        send_result(p.scx, 9, 12, 0);
        CHILD_CHECK(ncroxfls(p.scx, nullptr) == 0);
        // Wait for the other side to finish reading before closing.
        char c;
        CHILD_CHECK(read(fd, &c, 1) == 0);
      });
}

// A UDP socket on 127.0.0.1 and its address.
int core_udp_socket(ncrssadr *addr) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  memset(addr, 0, sizeof *addr);
  addr->sin.sin_family = AF_INET;
  addr->sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr->sin;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr->sin), sizeof addr->sin) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&addr->sin), &len) != 0)
    return -1;
  addr->len = sizeof addr->sin;
  return fd;
}

TEST_F(RpcTest, ACallIdUnknownToTheSenderIsRefusedOnADatagramBinding) {
  ncrssadr a{}, b{};
  int fa = core_udp_socket(&a), fb = core_udp_socket(&b);
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  auto service = [&](int *fd, ncrssadr *peer) {
    ncrobcx bind{};
    bind.typ = "SOC";
    bind.xpt = fd;
    bind.flg = NCROB_DATAGRAM | NCROB_AGREED;
    bind.add.size = sizeof *peer;
    bind.add.addr = peer;
    ncroscx *scx = nullptr;
    EXPECT_EQ(ncrocsc(gcx, &scx, nullptr, &bind), 0u);
    return scx;
  };
  ncroscx *sender = service(&fa, &b);
  ncroscx *receiver = service(&fb, &a);
  ASSERT_NE(sender, nullptr);
  ASSERT_NE(receiver, nullptr);
  ncroccx *c = nullptr;
  ASSERT_EQ(ncroccc(receiver, 0, &c), 0u);
  ncromsg m{};
  m.typ = NCROM_INARGS;
  m.tid = {0, NCRO_TID_UNKNOWN};
  ASSERT_EQ(ncroxmsg(sender, &m, NCROX_SEND_FLUSH, nullptr), 0u);
  ncromsg got{};
  EXPECT_EQ(ncrocnxm(receiver, &got, NCROM_INARGS, &c, nullptr), NCRO_E_IDS);
  EXPECT_EQ(got.typ, NCROM_INARGS);
  // The datagram's descriptor gave the receiver this side's representation.
  EXPECT_EQ(receiver->fmt->flags, 0u);
  EXPECT_EQ(receiver->fmt->remote, native());
  EXPECT_EQ(ncrodsc(sender), 0u);
  EXPECT_EQ(ncrodsc(receiver), 0u);
  close(fa);
  close(fb);
}

}  // namespace
