// Native services on a connection, without the network: the start's flag
// byte, the decision after the handshake, the end of the security context,
// the per-packet overhead taken off the packet buffers, control, proxy
// preparation and the flag trace. Security contexts come from the process's
// network global, so the cases that make one run in a child process.
#include <gtest/gtest.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "core/child_check.h"
#include "network/common/params/params_support.h"
#include "network/security/common/packet_inbox.h"
#include "network/security/crypto/crypto.h"
#include "network/session/listen/connection_info.h"
#include "network/session/native/native_internal.h"
#include "network/session/open/session_open.h"

namespace {

// A handle and its context linked to each other, as the open leaves them.
struct Conn {
  nscxd cxd{};
  nsctx ctx{};
  nsres res{};
  Conn() {
    cxd.nscxdptr[NSCXD_CTX] = &ctx;
    cxd.nscxdcid = -1;
    ctx.nsctxcxd = &cxd;
    ctx.nsctxres = &res;
    ctx.nsctxvsn[0] = 310;
  }
  nactx *sec() const { return static_cast<nactx *>(cxd.nscxdnap[NSNA_CONTEXT]); }
};

// The process's network global with a parameter table of the given texts
// (in the child).
void parameters(std::vector<const char *> texts) {
  static patest::Table tb;
  static nlepe pe;
  texts.push_back("crypto.test = 1");
  if (tb.t != nullptr) nlpatrm(nullptr, &tb.t);  // a fresh table, not one added to
  CHILD_CHECK(tb.load("", texts) == 0);
  nlstdgd *gd = nullptr;
  nlstdini(&gd);
  gd->nlsgdnpe = &pe;
  gd->nlsgdnpc = tb.t;
}

// A client security context for the connection.
void make_context(Conn *c) {
  naconinfo info;
  nainfoini(&info);
  nactx *sec = nullptr;
  CHILD_CHECK(nainit(NA_ROLE_CLIENT, 0, &c->cxd, nsnasend, nsnareceive, &info, &sec) == 0);
  CHILD_CHECK(sec != nullptr);
  c->cxd.nscxdnap[NSNA_CONTEXT] = sec;
}

bool security_global_released() {
  nlstdgd *gd = nullptr;
  nlstdini(&gd);
  const bool none = gd->na_nlstdgd == nullptr;
  nlstdtrm(&gd);
  return none;
}

TEST(NativeStart, DisabledOrUnwantedServicesStartNothing) {
  const struct {
    const char *label;
    uint16_t lcl;
    uint32_t naflags;
    uint16_t lcl_after;
  } cases[] = {
      // Disabled for the process: nothing at all, even when wanted.
      {"disabled", NSLCL_NONA, NSNAI_WANTED, NSLCL_NONA},
      // Not wanted: the connection goes on with its services switched off.
      {"not wanted", 0, 0, NSLCL_NONA},
      // Not in use: the options are left as they are.
      {"not in use", NSNA_LCL_UNUSED, 0, NSNA_LCL_UNUSED},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    Conn conn;
    conn.cxd.nscxdnap[NSNA_CONTEXT] = &conn;  // stale words are cleared
    conn.cxd.nscxdnap[NSNA_INCOMING] = &conn;
    conn.cxd.nscxdnaf = NSNA_F_WANTED;
    nsinf inf{};
    inf.nsinflcl[1] = c.lcl;
    inf.nainf_nsinf.naflags_nsnainf = c.naflags;
    inf.nsinfflg[0] = 0x40;
    EXPECT_EQ(nsnainit(&conn.cxd, NSNA_CALL, &inf, nullptr, nullptr, &conn.res), 0);
    EXPECT_EQ(conn.sec(), nullptr);
    EXPECT_EQ(conn.cxd.nscxdnap[NSNA_INCOMING], nullptr);
    EXPECT_EQ(conn.cxd.nscxdnaf, 0u);
    EXPECT_EQ(inf.nsinflcl[1], c.lcl_after);
    EXPECT_EQ(inf.nsinfflg[0], 0x40) << "no flag byte is offered";
    EXPECT_EQ(conn.res.nsresns, 0);
  }
}

TEST(NativeStart, FlagByteOfEachSide) {
  expect_in_child([] {
    const struct {
      const char *label;
      std::vector<const char *> params;
      int kind;
      uint16_t vsn;
      uint32_t naflags;
      bool context;
      uint8_t byte;
    } cases[] = {
        // A client always counts itself.
        {"client", {}, NSNA_CALL, 310, NSNAI_WANTED, true, NSNAF_WANTED},
        {"client, required",
         {"WIRLEX.CRYPTO_CHECKSUM_CLIENT = REQUIRED", "WIRLEX.CRYPTO_CHECKSUM_TYPES_CLIENT = (TOYSUM)"},
         NSNA_CALL, 310, NSNAI_WANTED, true, NSNAF_WANTED | NSNAF_REQUIRED},
        // A server of today counts when it asks for something.
        {"server, requested",
         {"WIRLEX.CRYPTO_CHECKSUM_SERVER = REQUESTED", "WIRLEX.CRYPTO_CHECKSUM_TYPES_SERVER = (TOYSUM)"},
         NSNA_INHERIT, 310, NSNAI_WANTED, true, NSNAF_WANTED},
        // Disabled for the connection: no context, nothing to negotiate;
        // the client counted twice, so it does not offer alone.
        {"client, disabled", {}, NSNA_CALL, 310, NSNAI_WANTED | NSNAI_DISABLED, false,
         NSNAF_DISABLED | NSNAF_UNAVAIL},
        {"server, disabled", {}, NSNA_INHERIT, 310, NSNAI_WANTED | NSNAI_DISABLED, false,
         NSNAF_WANTED | NSNAF_DISABLED | NSNAF_UNAVAIL},
        {"old server, disabled", {}, NSNA_INHERIT, 307, NSNAI_WANTED | NSNAI_DISABLED, false,
         NSNAF_DISABLED | NSNAF_UNAVAIL},
    };
    for (const auto &c : cases) {
      parameters(c.params);
      Conn conn;
      conn.ctx.nsctxvsn[0] = c.vsn;
      nsinf inf{};
      inf.nainf_nsinf.naflags_nsnainf = c.naflags;
      const int rc = nsnainit(&conn.cxd, c.kind, &inf, nullptr, nullptr, &conn.res);
      if (rc != 0) fprintf(stderr, "%s: %d\n", c.label, conn.res.nsresns);
      CHILD_CHECK_CASE(rc == 0, c.label);
      CHILD_CHECK_CASE((conn.sec() != nullptr) == c.context, c.label);
      if (c.context)
        CHILD_CHECK_CASE(conn.sec()->role_nactx == (c.kind == NSNA_CALL ? 0u : 1u), c.label);
      if (inf.nsinfflg[0] != c.byte) fprintf(stderr, "%s: byte 0x%x\n", c.label, inf.nsinfflg[0]);
      CHILD_CHECK_CASE(inf.nsinfflg[0] == c.byte && inf.nsinfflg[1] == c.byte, c.label);
      CHILD_CHECK_CASE(conn.ctx.nsctxinf[0] == c.byte && conn.ctx.nsctxinf[1] == c.byte, c.label);
      nsnadisc(&conn.cxd);
      CHILD_CHECK_CASE(conn.sec() == nullptr, c.label);
    }
    CHILD_CHECK(security_global_released());
  });
}

TEST(NativeStart, ProxyThroughTheIncomingConnectionNeedsIt) {
  Conn conn;
  nsinf inf{};
  inf.nainf_nsinf.naflags_nsnainf = NSNAI_WANTED | NSNAI_PROXY_INCOMING;
  EXPECT_EQ(nsnainit(&conn.cxd, NSNA_CALL, &inf, nullptr, nullptr, &conn.res), -1);
  EXPECT_EQ(conn.res.nsresns, NSE_NA_NOPROXY);
  EXPECT_EQ(conn.sec(), nullptr);
}

// The decision after the handshake, for the cases that do not run the
// exchange: (context, version, local options, OR byte, AND byte) ->
// result, error, whether the context survives.
TEST(NativeDecision, RulesAfterTheHandshake) {
  expect_in_child([] {
    parameters({});
    const struct {
      const char *label;
      bool context;
      uint16_t vsn, lcl;
      uint8_t flag_or, flag_and;
      int rc;
      int32_t error;
      bool kept;
    } cases[] = {
        {"not in use", true, 310, NSNA_LCL_UNUSED, 0x11, 0x11, 0, 0, true},
        {"no context, required", false, 310, 0, 0x11, 0x01, -1, NSE_NA_NOCONTEXT, false},
        {"no context, wanted", false, 310, 0, 0x01, 0x01, 0, 0, false},
        {"old peer, wanted", true, 306, 0, 0x01, 0x01, 0, 0, false},
        {"old peer, required", true, 306, 0, 0x11, 0x11, -1, NSE_NA_OLDPEER, false},
        {"disabled here", true, 310, NSLCL_NONA, 0x11, 0x11, 0, 0, true},
        {"required, not wanted", true, 310, 0, 0x14, 0x14, -1, NSE_NA_REQUIRED, true},
        {"unavailable on both", true, 310, 0, 0x09, 0x08, 0, 0, true},
        // Nobody counted itself alone: the context ends, nothing runs.
        {"nobody alone", true, 310, 0, 0x0C, 0x04, 0, 0, false},
    };
    for (const auto &c : cases) {
      Conn conn;
      if (c.context) make_context(&conn);
      conn.ctx.nsctxvsn[0] = c.vsn;
      conn.ctx.nsctxflg = NSCTX_NA_EXCHANGE;  // left over: cleared when nothing runs
      nsinf inf{};
      inf.nsinflcl[1] = c.lcl;
      inf.nsinfflg[0] = c.flag_or;
      inf.nsinfflg[1] = c.flag_and;
      CHILD_CHECK_CASE(nsnaconn(&conn.cxd, &inf) == c.rc, c.label);
      CHILD_CHECK_CASE(conn.res.nsresns == c.error, c.label);
      CHILD_CHECK_CASE((conn.sec() != nullptr) == c.kept, c.label);
      CHILD_CHECK_CASE((conn.ctx.nsctxflg & NSCTX_NA_EXCHANGE) == 0, c.label);
      nsnadisc(&conn.cxd);
    }
    CHILD_CHECK(security_global_released());
  });
}

TEST(NativeDecision, AnEndedContextIsFreedEvenWhenServicesWereSwitchedOff) {
  expect_in_child([] {
    parameters({});
    Conn conn;
    make_context(&conn);
    conn.ctx.naparray_nsctx[NSNA_CONTEXT] = conn.sec();
    conn.ctx.nsctxlcl[1] = NSLCL_NONA;
    conn.ctx.nsctxflg = NSCTX_NA_EXCHANGE;
    nsnadisc(&conn.cxd);
    CHILD_CHECK(conn.sec() == nullptr && conn.ctx.naparray_nsctx[NSNA_CONTEXT] == nullptr);
    CHILD_CHECK((conn.ctx.nsctxflg & NSCTX_NA_EXCHANGE) == 0);
    CHILD_CHECK(security_global_released());
    // Once ended, again is nothing.
    nsnadisc(&conn.cxd);
    CHILD_CHECK(conn.res.nsresns == 0);
  });
}

// A finished exchange whose services add 8 bytes to every packet: the send
// buffer gives 16, the receive buffer 8, and the state moves on.
TEST(NativeFinish, OverheadComesOffTheBuffers) {
  const struct {
    const char *label;
    uint32_t flags;
    int32_t state, state_after;
    bool one_buffer;
    uint32_t send_eln, recv_eln;
  } cases[] = {
      {"initiator", NSCTX_INITIATOR, 112, 128, false, 2048 - 16, 2048 - 8},
      {"answerer", 0, 100, 104, false, 2048 - 16, 2048 - 8},
      {"half duplex: one buffer", 0, 7, 7, true, 2048 - 16, 2048 - 16},
      {"minimal buffers", NSCTX_MIN_BUFFERS | NSCTX_INITIATOR, 100, 100, false, 2048, 2048},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    Conn conn;
    naescx ck{};
    ck.active_naescx = 1;
    ck.cklen_naescx = 7;  // with the fixed byte: 8 per packet
    nactx sec{};
    sec.inuse_nactx = 1;
    sec.cksum_nactx = &ck;
    ASSERT_EQ(naedelt(&sec), 8u);
    conn.cxd.nscxdnap[NSNA_CONTEXT] = &sec;
    nsbfs sb{}, rb{};
    sb.nsbfseln = sb.nsbfsptc = rb.nsbfseln = rb.nsbfsptc = 2048;
    conn.ctx.nsctxsb = &sb;
    conn.ctx.nsctxrb = c.one_buffer ? &sb : &rb;
    conn.ctx.nsctxflg = c.flags | NSCTX_NA_EXCHANGE;
    conn.ctx.nsctxstate = c.state;
    EXPECT_EQ(nsnafinishconn(&conn.cxd), 0);
    EXPECT_EQ(conn.ctx.nsctxdel, 8u);
    EXPECT_EQ(sb.nsbfseln, c.send_eln);
    EXPECT_EQ(sb.nsbfsptc, c.send_eln);
    EXPECT_EQ(conn.ctx.nsctxrb->nsbfseln, c.recv_eln);
    EXPECT_EQ(conn.ctx.nsctxrb->nsbfsptc, c.recv_eln);
    EXPECT_EQ(conn.ctx.nsctxstate, c.state_after);
    EXPECT_EQ(conn.ctx.nsctxflg & NSCTX_NA_EXCHANGE, 0u);
    EXPECT_STREQ(static_cast<const char *>(conn.cxd.nscxdnap[NSNA_AUTHDONE]), "TRUE");
    EXPECT_EQ(conn.ctx.naparray_nsctx[NSNA_CONTEXT], &sec);
    conn.cxd.nscxdnap[NSNA_CONTEXT] = nullptr;
    conn.ctx.naparray_nsctx[NSNA_CONTEXT] = nullptr;
  }
}

// Two ends of a non-blocking connection in one process: their security
// contexts exchange packets through in-memory inboxes, one step a pass.
struct Side {
  Conn conn;
  std::deque<std::vector<uint8_t>> inbox;
  Side *peer = nullptr;
  int passes = 0;
  static int32_t send(void *h, const void *buf, size_t len) {
    auto *side = static_cast<Side *>(h);
    const auto *p = static_cast<const uint8_t *>(buf);
    side->peer->inbox.emplace_back(p, p + len);
    return static_cast<int32_t>(len);
  }
  static int32_t receive(void *h, void *buf, size_t max) {
    return sectest::take_packet(static_cast<Side *>(h)->inbox, buf, max);
  }
  void open(uint32_t role) {
    naconinfo info;
    nainfoini(&info);
    info.mode_naconinfo = NA_MODE_ASYNC;
    nactx *sec = nullptr;
    CHILD_CHECK(nainit(role, 0, this, send, receive, &info, &sec) == 0 && sec != nullptr);
    conn.cxd.nscxdnap[NSNA_CONTEXT] = sec;
    if (role == NA_ROLE_CLIENT) conn.ctx.nsctxflg |= NSCTX_INITIATOR;
  }
  bool busy() const { return (conn.ctx.nsctxflg & NSCTX_NA_EXCHANGE) != 0; }
  // The next step of the exchange sends (else it waits for a packet).
  bool sends_next() const {
    const uint32_t round = conn.sec()->round_nactx;
    return (conn.sec()->role_nactx == NA_ROLE_CLIENT) == (round % 2 == 0);
  }
  int pass(nsinf *inf) {
    ++passes;
    return nsnaconn(&conn.cxd, inf);
  }
};

TEST(NativeExchangeSteps, NonBlockingExchangeContinuesPassByPass) {
  expect_in_child([] {
    parameters({"WIRLEX.ENCRYPTION_CLIENT = REQUIRED", "WIRLEX.ENCRYPTION_TYPES_CLIENT = (TOYXOR)",
                "WIRLEX.CRYPTO_CHECKSUM_CLIENT = REQUIRED",
                "WIRLEX.CRYPTO_CHECKSUM_TYPES_CLIENT = (TOYSUM)",
                "WIRLEX.ENCRYPTION_TYPES_SERVER = (TOYXOR)",
                "WIRLEX.CRYPTO_CHECKSUM_TYPES_SERVER = (TOYSUM)"});
    Side client, server;
    client.peer = &server;
    server.peer = &client;
    client.open(NA_ROLE_CLIENT);
    server.open(NA_ROLE_SERVER);
    nsinf inf{};
    inf.nsinfflg[0] = NSNAF_WANTED | NSNAF_REQUIRED;
    inf.nsinfflg[1] = NSNAF_WANTED;
    // The first pass decides and takes one step: the exchange stays marked.
    CHILD_CHECK(client.pass(&inf) == 0);
    CHILD_CHECK(client.busy() && client.conn.sec() != nullptr);
    CHILD_CHECK(client.conn.res.nsresns == 0);
    CHILD_CHECK(server.pass(&inf) == 0 && server.busy());
    // Later passes go on without deciding again (the options given now
    // would stop a first pass).
    nsinf later = inf;
    later.nsinflcl[1] = NSLCL_NONA;
    for (int i = 0; i < 40 && (client.busy() || server.busy()); ++i) {
      for (Side *side : {&client, &server}) {
        if (!side->busy() || (!side->sends_next() && side->inbox.empty())) continue;
        CHILD_CHECK(side->pass(&later) == 0);
      }
    }
    CHILD_CHECK(!client.busy() && !server.busy());
    CHILD_CHECK(client.passes > 1 && server.passes > 1);
    // Done: both protect their packets with the same 6 bytes of overhead.
    for (Side *side : {&client, &server}) {
      CHILD_CHECK(side->conn.ctx.nsctxdel == 6);
      CHILD_CHECK(side->conn.ctx.naparray_nsctx[NSNA_CONTEXT] == side->conn.sec());
      side->conn.ctx.nsctxflg |= NSCTX_DATA_XFER;
    }
    // One DATA packet from the client to the server through the hooks.
    const char plain[] = "pass by pass";
    uint8_t pkt[64] = {};
    memcpy(pkt + 10, plain, sizeof plain);
    nsbfs out{};
    out.nsbfsbpt = pkt;
    out.nsbfsdln = 10 + sizeof plain;
    nsnaprotect(&client.conn.ctx, &out);
    CHILD_CHECK(out.nsbfsdln == 10 + sizeof plain + 6);
    CHILD_CHECK(memcmp(pkt + 10, plain, sizeof plain) != 0);
    nsbfs in{};
    in.nsbfsbpt = pkt;
    in.nsbfsgtn = 10;
    in.nsbfsgtc = out.nsbfsdln;
    CHILD_CHECK(nsnaunprotect(&server.conn.ctx, &in) == 0);
    CHILD_CHECK(in.nsbfsgtc == 10 + sizeof plain && memcmp(pkt + 10, plain, sizeof plain) == 0);
    // A damaged packet is refused.
    nsnaprotect(&client.conn.ctx, &out);
    pkt[12] ^= 0x40;
    in.nsbfsgtc = out.nsbfsdln;
    CHILD_CHECK(nsnaunprotect(&server.conn.ctx, &in) != 0);
    nsnadisc(&client.conn.cxd);
    nsnadisc(&server.conn.cxd);
    CHILD_CHECK(security_global_released());
  });
}

TEST(NativeControl, WithoutAContextIsUnsupported) {
  Conn conn;
  EXPECT_EQ(nsnactl(&conn.cxd, NSNA_ALL_SERVICES, 3), -1);
  EXPECT_EQ(conn.res.nsresns, NSE_UNSUPPORTED);
}

TEST(NativeControl, ReachesTheServicesAndRecordsTheirAnswer) {
  expect_in_child([] {
    parameters({});
    Conn conn;
    make_context(&conn);
    // Outside 1 to 5 the security layer refuses; an unknown service too.
    CHILD_CHECK(nsnactl(&conn.cxd, NSNA_ALL_SERVICES, 9) == -1);
    CHILD_CHECK(conn.res.nsresns == NAE_BAD_REQUEST);
    conn.res = nsres{};
    CHILD_CHECK(nsnactl(&conn.cxd, 77, 1) == -1);
    CHILD_CHECK(conn.res.nsresns == NAE_NO_SUCH_SERVICE);
    nsnadisc(&conn.cxd);
  });
}

TEST(NativeProxy, PreparationStoresTheCredentialsAndTheIncomingHandle) {
  Conn out, in;
  nsinf inf{};
  char name[] = "scott", word[] = "tiger";
  void *user[2] = {name, reinterpret_cast<void *>(uintptr_t{5})};
  void *password[2] = {word, reinterpret_cast<void *>(uintptr_t{5})};
  EXPECT_EQ(nsnaosvinfo(&out.cxd, &inf, &in.cxd, user, password), 0);
  EXPECT_EQ(inf.nainf_nsinf.username_nsnainf[0], name);
  EXPECT_EQ(inf.nainf_nsinf.password_nsnainf[0], word);
  EXPECT_EQ(inf.nainf_nsinf.naflags_nsnainf, static_cast<uint32_t>(NSNAI_PROXY_INCOMING));
  EXPECT_EQ(out.cxd.nscxdnap[NSNA_INCOMING], &in.cxd);
  // Without an incoming handle it is not a proxy of the first kind.
  nsinf plain{};
  EXPECT_EQ(nsnaosvinfo(&out.cxd, &plain, nullptr, user, nullptr), 0);
  EXPECT_EQ(plain.nainf_nsinf.naflags_nsnainf, 0u);
  EXPECT_EQ(out.cxd.nscxdnap[NSNA_INCOMING], nullptr);
}

// A proxy of the first kind takes the incoming connection's security
// context; the user name travels in a copy the context owns.
TEST(NativeProxy, StartTakesTheIncomingContext) {
  expect_in_child([] {
    parameters({});
    Conn in, out;
    make_context(&in);
    nsinf inf{};
    char name[] = "scott";
    void *user[2] = {name, reinterpret_cast<void *>(uintptr_t{5})};
    nsnaosvinfo(&out.cxd, &inf, &in.cxd, user, nullptr);
    inf.nainf_nsinf.naflags_nsnainf |= NSNAI_WANTED;
    CHILD_CHECK(nsnainit(&out.cxd, NSNA_CALL, &inf, nullptr, nullptr, &out.res) == 0);
    CHILD_CHECK(out.sec() != nullptr && out.sec()->proxy_nactx == 1);
    CHILD_CHECK(out.sec()->info_nactx.inbound_naconinfo == in.sec());
    CHILD_CHECK(out.sec()->info_nactx.srvsrv_naconinfo == 1);
    CHILD_CHECK(out.sec()->info_nactx.userinfo1_len_naconinfo == 5);
    CHILD_CHECK(out.sec()->info_nactx.userinfo1_naconinfo != name);
    CHILD_CHECK(memcmp(out.sec()->info_nactx.userinfo1_naconinfo, "scott", 5) == 0);
    nsnadisc(&out.cxd);
    nsnadisc(&in.cxd);
    CHILD_CHECK(security_global_released());
  });
}

}  // namespace
