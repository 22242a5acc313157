// The call phases between a client and a server, each a process of its own
// over a loopback TCP connection: calls through every phase with arguments
// marshalled by the interpreter, one-way calls answered with a status or an
// acknowledgement, pings that the server's core answers itself; and the
// state rules of the argument phases.
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>
#include <sys/socket.h>

#include "network/rpc/calls/call_phases.h"
#include "network/rpc/format/formatters.h"
#include "network/rpc/interp/interpreter.h"
#include "network/rpc/peers_fixture.h"
#include "network/rpc/rpc_fixture.h"
#include "network/rpc/wire/wire_format.h"

namespace {

using namespace rpctest;

const ncrftypc kChars[] = {{NCRF_K_TEXT, 1, nullptr, nullptr, 1}, {0, 0, nullptr, nullptr, 0}};

// An argument record with a text behind a pointer.
struct Arg {
  uint32_t n;
  char *text;
};
const ncrftypc kArg[] = {
    {NCRF_K_RECORD | NCRF_T_POINTERS, 1, nullptr, nullptr, sizeof(Arg)},
    {NCRF_K_B4, 1, nullptr, nullptr, offsetof(Arg, n)},
    {NCRF_K_PTR, 0, kChars, nullptr, offsetof(Arg, text)},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    {0, 0, nullptr, nullptr, 0},
};

// What the callbacks marshal: a record sent from `out`, or received into a
// block the interpreter allocates (`in`).
struct Io {
  Arg out{};
  Arg *in = nullptr;
};

uint32_t put_arg(ncrfctx *cx, void *a) {
  auto *io = static_cast<Io *>(a);
  return ncrfintn(cx, &io->out, sizeof io->out, kArg);
}
uint32_t get_arg(ncrfctx *cx, void *a) {
  auto *io = static_cast<Io *>(a);
  return ncrfintn(cx, &io->in, 0, kArg);
}
uint32_t release_arg(ncrfctx *cx, void *) { return ncrfintn(cx, nullptr, 0, kArg); }
uint32_t refuse(ncrfctx *, void *) { return 1; }

ncropid call_of(uint16_t prn, uint16_t nin, uint16_t nou, uint16_t flg = 0) {
  ncropid p{};
  p.ver = 1;
  p.prn = prn;
  p.nin = nin;
  p.nou = nou;
  p.flg = flg;
  return p;
}

TEST(CallPhases, ACallRunsThroughEveryPhaseWithMarshalledArguments) {
  two_peers(
      [](int fd) {  // the server
        Peer p(fd, {0, 0}, true);
        for (int round = 0; round < 2; ++round) {
          uint8_t type = 0;
          ncroccx *none = nullptr;
          CHILD_CHECK(ncrowht(p.scx, &type, &none) == 0);
          CHILD_CHECK(type == NCROM_CALL);
          CHILD_CHECK(none == nullptr);
          ncroccx *c = nullptr;
          ncropid pid{};
          CHILD_CHECK(ncrorpi(p.scx, &c, &pid) == 0);
          // The ping before the first call never reaches the server.
          CHILD_CHECK(pid.prn == 10 + round);
          CHILD_CHECK(c->sta == 0x48);
          Io io;
          CHILD_CHECK(ncrorin(c, get_arg, &io) == 0);
          CHILD_CHECK(c->sta == 0x88);
          CHILD_CHECK(io.in != nullptr && io.in->n == 41u + round);
          CHILD_CHECK(strcmp(io.in->text, round == 0 ? "question" : "again") == 0);
          io.out.n = io.in->n + 1;
          io.out.text = const_cast<char *>("answer");
          CHILD_CHECK(ncrorls(c, release_arg, nullptr) == 0);
          CHILD_CHECK(ncrosou(c, put_arg, &io) == 0);
          CHILD_CHECK(c->sta == 0xc2);
          CHILD_CHECK(ncrofls(p.scx) == 0);
          CHILD_CHECK(ncrodcc(c) == 0);
        }
      },
      [](int fd) {  // the client
        Peer p(fd, {0, 0}, true);
        ncropid ping = call_of(1, 3, 3);
        ncroccx *pc = nullptr;
        CHILD_CHECK(ncrospi(p.scx, &pc, &ping) == 0);
        CHILD_CHECK(pc->sta == 0xc8);
        CHILD_CHECK(ncrodcc(pc) == 0);
        for (int round = 0; round < 2; ++round) {
          ncropid pid = call_of(static_cast<uint16_t>(10 + round), 1, 1, 0x80);
          ncroccx *c = nullptr;
          CHILD_CHECK(ncrospi(p.scx, &c, &pid) == 0);
          CHILD_CHECK(c->sta == 0x42);
          Io io;
          io.out.n = 41u + round;
          io.out.text = const_cast<char *>(round == 0 ? "question" : "again");
          CHILD_CHECK(ncrosin(c, put_arg, &io) == 0);
          CHILD_CHECK(c->sta == 0x82);
          CHILD_CHECK(ncrofls(p.scx) == 0);
          CHILD_CHECK(ncrorou(c, get_arg, &io) == 0);
          CHILD_CHECK(c->sta == 0xc8);
          CHILD_CHECK(io.in != nullptr && io.in->n == 42u + round);
          CHILD_CHECK(strcmp(io.in->text, "answer") == 0);
          CHILD_CHECK(ncrorls(c, release_arg, nullptr) == 0);
          CHILD_CHECK(ncrodcc(c) == 0);
        }
      });
}

TEST(CallPhases, OneWayCallsGetAStatusOrAnAcknowledgement) {
  two_peers(
      [](int fd) {
        Peer p(fd, {0, 0}, true);
        const uint32_t answers[] = {0, 0x1234};
        for (uint32_t answer : answers) {
          ncroccx *c = nullptr;
          ncropid pid{};
          CHILD_CHECK(ncrorpi(p.scx, &c, &pid) == 0);
          CHILD_CHECK(c->sta == 0x102);
          CHILD_CHECK(ncrosac(c, answer) == 0);
          CHILD_CHECK(c->sta == 0xc2);
          CHILD_CHECK(ncrodcc(c) == 0);
        }
      },
      [](int fd) {
        Peer p(fd, {0, 0}, true);
        const uint32_t want[] = {7, 0x1234};  // an acknowledgement keeps the caller's word
        for (uint32_t w : want) {
          ncropid pid = call_of(20, 0, 0, NCROC_ONEWAY);
          ncroccx *c = nullptr;
          CHILD_CHECK(ncrospi(p.scx, &c, &pid) == 0);
          CHILD_CHECK(c->sta == 0x108);
          CHILD_CHECK(ncrofls(p.scx) == 0);
          uint32_t status = 7;
          CHILD_CHECK(ncrorac(c, &status) == 0);
          CHILD_CHECK(status == w);
          CHILD_CHECK(c->sta == 0xc8);
          CHILD_CHECK(ncrodcc(c) == 0);
        }
      });
}

TEST(CallPhases, AFailedCallbackLeavesTheCallFailed) {
  two_peers(
      [](int fd) {
        Peer p(fd, {0, 0}, true);
        ncroccx *c = nullptr;
        ncropid pid{};
        CHILD_CHECK(ncrorpi(p.scx, &c, &pid) == 0);
        CHILD_CHECK(ncrorin(c, refuse, nullptr) == NCRO_E_CALLBACK);
        CHILD_CHECK(c->sta == 0x242);
        CHILD_CHECK(c->xfe == 1u);
        CHILD_CHECK(ncrosou(c, put_arg, nullptr) == NCRO_E_STATE);
        CHILD_CHECK(ncrodcc(c) == 0);
      },
      [](int fd) {
        Peer p(fd, {0, 0}, true);
        ncropid pid = call_of(30, 1, 1);
        ncroccx *c = nullptr;
        CHILD_CHECK(ncrospi(p.scx, &c, &pid) == 0);
        Io io;
        io.out.n = 1;
        CHILD_CHECK(ncrosin(c, put_arg, &io) == 0);
        CHILD_CHECK(ncrofls(p.scx) == 0);
        CHILD_CHECK(ncrodcc(c) == 0);
      });
}

// A reset over a negotiated break channel: the initiator sends its reset
// and waits for the answer, the responder waits and answers; calls go on
// after it. A call in a sending step holds the reset back.
TEST(CallPhases, AResetOverTheBreakChannelLeavesTheConnectionUsable) {
  two_peers(
      [](int fd) {
        Peer p(fd, {0, 0}, false, NCROP_BREAK);
        const uint32_t answers[] = {0, 0x55};
        for (int round = 0; round < 2; ++round) {
          ncroccx *c = nullptr;
          ncropid pid{};
          CHILD_CHECK(ncrorpi(p.scx, &c, &pid) == 0);
          CHILD_CHECK((p.scx->flg & NCROS_BREAK) != 0);
          CHILD_CHECK(ncrosac(c, answers[round]) == 0);
          CHILD_CHECK(ncrodcc(c) == 0);
          if (round == 0) CHILD_CHECK(ncrores(p.scx, 0) == 0);
        }
      },
      [](int fd) {
        Peer p(fd, {0, 0}, false, NCROP_BREAK);
        const uint32_t want[] = {7, 0x55};
        for (int round = 0; round < 2; ++round) {
          ncropid pid = call_of(20, 0, 0, NCROC_ONEWAY);
          ncroccx *c = nullptr;
          CHILD_CHECK(ncrospi(p.scx, &c, &pid) == 0);
          CHILD_CHECK((p.scx->flg & NCROS_BREAK) != 0);
          CHILD_CHECK(ncrofls(p.scx) == 0);
          uint32_t status = 7;
          CHILD_CHECK(ncrorac(c, &status) == 0);
          CHILD_CHECK(status == want[round]);
          CHILD_CHECK(ncrodcc(c) == 0);
          if (round == 0) {
            // A call in a sending step refuses the reset before anything is sent.
            ncroccx *busy = nullptr;
            CHILD_CHECK(ncroccc(p.scx, 1, &busy) == 0);
            busy->sta = 0x81;
            CHILD_CHECK(ncrores(p.scx, 1) == NCRO_E_BUSY);
            busy->sta = 0;
            CHILD_CHECK(ncrodcc(busy) == 0);
            CHILD_CHECK(ncrores(p.scx, 1) == 0);
          }
        }
      });
}

TEST(CallPhases, ArgumentPhasesCheckTheCallsState) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  {
    Peer p(sv[0], {0, 0}, true);
    ncroccx *c = nullptr;
    ASSERT_EQ(ncroccc(p.scx, 1, &c), 0u);
    const struct {
      uint16_t sta;
      uint32_t rc;
    } sends[] = {{0x81, NCRO_E_BUSY}, {0xc8, NCRO_E_STATE}, {0x44, NCRO_E_BUSY}, {0x48, NCRO_E_STATE}};
    for (const auto &k : sends) {
      c->sta = k.sta;
      EXPECT_EQ(ncrosin(c, refuse, nullptr), k.rc) << k.sta;
      EXPECT_EQ(c->sta, k.sta) << "a refused phase leaves the state";
    }
    // A zero status needs a one-way call.
    c->sta = 0x48;
    EXPECT_EQ(ncrosac(c, 0), NCRO_E_STATE);
    c->sta = 0x42;
    uint32_t status = 7;
    EXPECT_EQ(ncrorac(c, &status), NCRO_E_STATE);
    EXPECT_EQ(status, 7u);
    ASSERT_EQ(ncrodcc(c), 0u);
    EXPECT_EQ(ncrosin(c, refuse, nullptr), NCRO_E_NOTINUSE);
    EXPECT_EQ(ncrorou(c, refuse, nullptr), NCRO_E_NOTINUSE);
    // A reset needs the break channel.
    EXPECT_EQ(ncrores(p.scx, 1), NCRO_E_NOTAVAIL);
    // A call flag that needs version 200 ends the call on an older peer.
    p.scx->vsn.hi = 100;
    ncropid pid = call_of(40, 0, 1, NCROC_V200);
    ncroccx *v = nullptr;
    EXPECT_EQ(ncrospi(p.scx, &v, &pid), NCRO_E_NOTAVAIL);
    EXPECT_EQ(v, nullptr);
  }
  close(sv[1]);
}

}  // namespace
