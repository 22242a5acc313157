// The request exchange against two names servers in child processes on
// 127.0.0.1: which server is asked next, and what a response makes of the
// request.
#include <gtest/gtest.h>
#include <time.h>

#include <string>

#include "network/common/trace/trace.h"
#include "network/names/names_fixture.h"
#include "network/names/names_server_fake.h"
#include "network/routing/record/routing_record.h"

namespace {

using namesfake::Conn;
using namesfake::Server;
using namestest::E;
using namestest::NamesTest;

constexpr const char *kAddr = "(ADDRESS=(PROTOCOL=tcp)(HOST=10.0.0.1)(PORT=1521))";

// Answers with one address record for the requested name.
void answer(Conn &c, const nngtms *req) {
  nngtms *rsp = c.response(req);
  c.address(c.answer(rsp, req->name_nngtms->text_nngxdn), kAddr);
  c.send(rsp);
}

// Answers with the result code only.
auto code(uint8_t rc) {
  return [rc](Conn &c, const nngtms *req, int) { c.send(c.response(req, rc)); };
}

double seconds_since(const struct timespec &t0) {
  struct timespec t1;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  return static_cast<double>(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
}

class ExchangeServers : public NamesTest {
 protected:
  void SetUp() override {
    NamesTest::SetUp();
    ASSERT_TRUE(a.open());
    ASSERT_TRUE(b.open());
  }
  void TearDown() override {
    if (gd.nlsgdpyvt != nullptr) nncidei(&gd);
    a.stop();
    b.stop();
    nrigbd(&gd);  // the routing record the first connect built
    if (gd.nlsgdntc != nullptr) {
      nlepe pe{};
      nldtdestroy(&pe, &gd.nlsgdntc);
      nlstdgbl.nlsgdnec = nullptr;
    }
    NamesTest::TearDown();
  }
  // Traces at the administrator's level into the fixture's trace file (the
  // texts come through the process's network global).
  void trace() {
    nlstdgbl.nlsgdnec = mcx_;
    nldtcfg cfg{};
    cfg.nldtcfghaslevel = 1;
    cfg.nldtcfglevel = {"admin", 5};
    nlepe pe{};
    ASSERT_EQ(0, nldtincfg(&pe, &gd.nlsgdntc, trc_->h, &cfg));
  }
  // The client with servers a and b (or the given first address), each
  // server answering through its handler (none: not started).
  nncpctx *start(namesfake::Handler ha, namesfake::Handler hb, const std::string &first = "",
                 const std::string &more = "") {
    params("names.preferred_servers = (ADDRESS_LIST=" + (first.empty() ? a.address() : first) +
           b.address() + ")\nnames.initial_retry_timeout = 1\n" + more);
    if (ha) {
      EXPECT_TRUE(a.start(&gd, ha));
    }
    if (hb) {
      EXPECT_TRUE(b.start(&gd, hb));
    }
    return client();
  }
  // A Query for the name's address records, as the client interface sends it.
  int32_t query(const char *name, const char *type = "v1addr.npd.jfw") {
    nncpctx *ctx = static_cast<nncpctx *>(gd.nlsgdpyvt);
    nncpsrvblk *st = ctx->srvblk_nncpctx;
    st->msgid_nncpsrvblk++;
    st->anscount_nncpsrvblk = 0;
    nngtms *msg = nngtnms_new_msg(ctx, st->msgid_nncpsrvblk, NNGT_QUERY, 0, NNGTF_REQUEST);
    EXPECT_EQ(1, nngxidn_init_dname(ctx, name, 0, &msg->name_nngtms));
    nngrrtyp *entry = nngtnty_new_type(ctx, &msg->body_nngtms.qry_nngtms.types_nngtqry);
    EXPECT_EQ(1, nncpnty_new_rrtype(ctx, type, 0, entry));
    cnamelen = 0;
    const int32_t rc = nncpsrq_send_request(ctx, msg, cname, sizeof cname, &cnamelen, &flags);
    nngtrms_release_msg(ctx, msg);
    return rc;
  }
  nncpsrvblk *state() { return static_cast<nncpctx *>(gd.nlsgdpyvt)->srvblk_nncpctx; }

  Server a, b;
  char cname[64] = {};
  size_t cnamelen = 0;
  uint8_t flags = 0;
};

// A server that fails or is not the authority costs only itself; one that
// says the name does not exist ends the request.
TEST_F(ExchangeServers, ResultCodesFourAndSixMoveOnOneStops) {
  struct {
    uint8_t rc;
    int32_t result;
    int asked_b;
  } cases[] = {{4, 0, 1}, {6, 0, 1}, {1, NNCE_NOSUCHNAME, 0}, {3, NNCE_CNAMELOOP, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rc));
    ASSERT_NE(nullptr,
              start(code(c.rc), [](Conn &cn, const nngtms *req, int) { answer(cn, req); }));
    clear_errors();
    EXPECT_EQ(c.result, query("svc.acme.com"));
    if (c.result != 0) {
      EXPECT_EQ(E(NNC_FACILITY, c.result), err());
      if (c.result == NNCE_NOSUCHNAME) {
        EXPECT_EQ("svc.acme.com", arg1());
      }
    }
    EXPECT_EQ(0, nncidei(&gd));
    EXPECT_EQ(0, a.stop());
    EXPECT_EQ(0, b.stop());
    EXPECT_EQ(1, a.count("request")) << a.events();
    EXPECT_EQ(c.asked_b, b.count("request")) << b.events();
    ASSERT_TRUE(a.open());
    ASSERT_TRUE(b.open());
  }
}

// When every server fails, the list is walked once per pass and the last
// server's result is the request's.
TEST_F(ExchangeServers, EveryServerFailingGivesTheLastResult) {
  ASSERT_NE(nullptr, start(code(6), code(4), "", "names.request_retries = 2\n"));
  EXPECT_EQ(409, query("svc.acme.com"));
  EXPECT_EQ(E(NNC_FACILITY, 409), err());
  EXPECT_EQ(0, nncidei(&gd));
  EXPECT_EQ(0, a.stop());
  EXPECT_EQ(0, b.stop());
  EXPECT_EQ(2, a.count("request")) << a.events();
  EXPECT_EQ(2, b.count("request")) << b.events();
  EXPECT_EQ(1, a.count("connect")) << a.events();  // the connection is kept between passes
}

// A server nobody listens for is a stream failure: the next one answers.
TEST_F(ExchangeServers, RefusedConnectMovesOn) {
  const std::string dead = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" +
                           std::to_string(testsupport::loopback_closed_port()) + "))";
  ASSERT_NE(nullptr, start(nullptr, [](Conn &c, const nngtms *req, int) { answer(c, req); }, dead));
  EXPECT_EQ(0, query("svc.acme.com"));
  EXPECT_EQ(0, depth());  // the stream failure left nothing behind
  EXPECT_EQ(0, b.stop());
  EXPECT_EQ(1, b.count("request"));
}

// A response to another request is dropped and the wait begins again in
// full: the answer comes 2.4 s after the request (beyond one 2 s wait) but
// 1.2 s after the stale response.
TEST_F(ExchangeServers, StaleResponseIsDroppedAndTheWaitRestarts) {
  ASSERT_NE(nullptr, start(
                         [](Conn &c, const nngtms *req, int) {
                           Conn::pause_ms(1200);
                           nngtms *old = c.response(req, 0, -1);
                           c.address(c.answer(old, "stale.acme.com"), kAddr);
                           c.send(old);
                           Conn::pause_ms(1200);
                           answer(c, req);
                         },
                         code(0)));
  struct timespec t0;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  EXPECT_EQ(0, query("svc.acme.com"));
  EXPECT_GE(seconds_since(t0), 2.3);
  EXPECT_STREQ("svc.acme.com", cname);
  ASSERT_NE(nullptr, state()->lastrsp_nncpsrvblk);
  EXPECT_EQ(state()->msgid_nncpsrvblk, state()->lastrsp_nncpsrvblk->id_nngtms);
  EXPECT_EQ(0, b.stop());
  EXPECT_EQ(0, b.count("request"));
}

// The server closed the connection the client keeps: the next request is
// tried once more over a new connection to the same server.
TEST_F(ExchangeServers, ClosedCachedConnectionIsTriedOnceMore) {
  ASSERT_NE(nullptr, start(
                         [](Conn &c, const nngtms *req, int) {
                           answer(c, req);
                           c.hang_up();
                         },
                         code(0)));
  trace();
  EXPECT_EQ(0, query("one.acme.com"));
  Conn::pause_ms(100);  // the close reaches the client
  EXPECT_EQ(0, query("two.acme.com"));
  EXPECT_STREQ("two.acme.com", cname);
  // The second request found the connection open, failed to read on it,
  // and tried the same server again.
  const std::string t = trace_text();
  EXPECT_NE(std::string::npos, t.find("pass 1: server 0 " + a.address() + " (connection was open)"))
      << t;
  EXPECT_NE(std::string::npos, t.find("trying " + a.address() + " again over a new connection"))
      << t;
  EXPECT_EQ(0, a.stop());
  EXPECT_EQ(0, b.stop());
  EXPECT_EQ(2, a.count("connect")) << a.events();
  EXPECT_EQ(2, a.count("request")) << a.events();
  EXPECT_EQ(0, b.count("request")) << b.events();
}

// What a good answer leaves: the answer flags, the canonical name, the TTL
// of the first answer object and the count of records without NACK; a
// Query answered with NACK records only has no data.
TEST_F(ExchangeServers, AnswerFlagsNameTtlAndCount) {
  ASSERT_NE(nullptr, start(
                         [](Conn &c, const nngtms *req, int n) {
                           nngtms *rsp = c.response(req);
                           nngtobj *o = c.answer(rsp, "real.acme.com", 600);
                           c.address(o, kAddr, n == 2 ? NNGRR_NACK : 0);
                           c.address(o, kAddr);
                           if (n == 2) o->rrs_nngtobj[1].flags_nngrr = NNGRR_NACK;
                           c.object(&rsp->oa_nngtms[2], "more.acme.com");
                           c.send(rsp);
                         },
                         code(0)));
  flags = 0x80;
  EXPECT_EQ(0, query("alias.acme.com"));
  EXPECT_EQ(0x80 | NNCP_ANS_AUTH | NNCP_ANS_THIRD, flags);
  EXPECT_STREQ("real.acme.com", cname);
  EXPECT_EQ(13u, cnamelen);
  EXPECT_EQ(600u, state()->ttl_nncpsrvblk);
  EXPECT_EQ(2, state()->anscount_nncpsrvblk);
  clear_errors();
  EXPECT_EQ(NNCE_NODATA, query("alias.acme.com"));
  EXPECT_EQ(E(NNC_FACILITY, NNCE_NODATA), err());
  EXPECT_EQ("alias.acme.com", arg1());
}

}  // namespace
