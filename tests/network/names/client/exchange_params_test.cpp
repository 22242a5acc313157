// The names client's exchange settings: the message pool's start size,
// the wait per server, the stream pool's size, and a request without any
// server.
#include <gtest/gtest.h>
#include <time.h>

#include <string>

#include "network/names/names_fixture.h"

namespace {

using namestest::E;
using namestest::NamesTest;

// The installation home of the tests has no discovery list.
class ExchangeParams : public NamesTest {
 protected:
  static constexpr const char *kServer = "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1))";
};

TEST_F(ExchangeParams, MessagePoolStartSize) {
  struct {
    const char *line;  // the setting, or empty
    uint32_t start;
    bool logged;       // message 501 in the log
  } cases[] = {
      {"", 2, false},
      {"names.message_pool_start_size = 1\n", 2, true},
      {"names.message_pool_start_size = 300\n", 2, true},
      {"names.message_pool_start_size = 0\n", 2, false},
      {"names.message_pool_start_size = 3\n", 3, false},
      {"names.message_pool_start_size = 256\n", 256, false},
  };
  for (const auto &c : cases) {
    const size_t before = log_text().size();
    params(std::string("names.preferred_servers = ") + kServer + "\n" + c.line);
    nncpctx *ctx = client();
    ASSERT_NE(nullptr, ctx) << c.line;
    auto *pool = static_cast<nngtpool *>(ctx->msgpool_nncpctx);
    ASSERT_NE(nullptr, pool) << c.line;
    EXPECT_EQ(c.start, pool->start_nngtpool) << c.line;
    const std::string added = log_text().substr(before);
    EXPECT_EQ(c.logged, added.find("501") != std::string::npos) << c.line << added;
    if (c.logged) {
      EXPECT_NE(std::string::npos, added.find("names.message_pool_start_size")) << added;
    }
    EXPECT_EQ(0, nncidei(&gd));
    EXPECT_EQ(nullptr, gd.nlsgdpyvt);
  }
}

TEST_F(ExchangeParams, EachServerIsWaitedForTwiceTheRetryTimeout) {
  struct {
    const char *line;
    uint32_t wait_cs;  // what the exchange waits per server
    int32_t seconds;   // what the stream's wait makes of it
  } cases[] = {
      {"names.initial_retry_timeout = 1\n", 200, 2},
      {"", 3000, 30},  // the default, 15 seconds
      {"names.initial_retry_timeout = 601\n", 3000, 30},
      {"names.initial_retry_timeout = 600\n", 120000, 1200},
  };
  for (const auto &c : cases) {
    params(std::string("names.preferred_servers = ") + kServer + "\n" + c.line);
    nncpctx *ctx = client();
    ASSERT_NE(nullptr, ctx);
    const nncpsrv &s = ctx->srvblk_nncpctx->srv_nncpsrvblk[0];
    EXPECT_EQ(c.wait_cs, nncpwait_response_wait(&s)) << c.line;
    EXPECT_EQ(c.seconds, nngswts_wait_seconds(static_cast<int32_t>(nncpwait_response_wait(&s))))
        << c.line;
    EXPECT_EQ(0, nncidei(&gd));
  }
  // An entry without a wait still waits a moment rather than forever.
  nncpsrv none{};
  EXPECT_EQ(1u, nncpwait_response_wait(&none));
}

TEST_F(ExchangeParams, StreamPoolHoldsAtLeastOneConnectionPerServer) {
  std::string list = "names.preferred_servers = (ADDRESS_LIST=";
  for (int i = 1; i <= 11; i++)
    list += "(ADDRESS=(PROTOCOL=tcp)(HOST=h" + std::to_string(i) + ")(PORT=1575))";
  const std::string one = std::string("names.preferred_servers = ") + kServer + "\n";
  struct {
    std::string file;
    int32_t size;
  } cases[] = {
      {one, 10},
      {list + ")\n", 11},
      {one + "names.max_open_connections = 3\n", 3},
      {one + "names.max_open_connections = 2\n", 10},
      {one + "names.max_open_connections = 64\n", 64},
  };
  for (const auto &c : cases) {
    params(c.file);
    nncpctx *ctx = client();
    ASSERT_NE(nullptr, ctx);
    auto *pool = static_cast<nngsgbl *>(ctx->strpool_nncpctx);
    ASSERT_NE(nullptr, pool);
    EXPECT_EQ(c.size, pool->size_nngsgbl) << c.file;
    EXPECT_EQ(0, nncidei(&gd));
  }
}

// Without preferred servers and without a discovery list there is no one
// to ask: the request fails at once and no stream is opened.
TEST_F(ExchangeParams, NoServersGive406AtOnce) {
  params("names.default_domain = world\n");
  nncpctx *ctx = client();
  ASSERT_NE(nullptr, ctx);
  ASSERT_EQ(0, ctx->srvblk_nncpctx->srvcount_nncpsrvblk);
  nngtms *msg = nngtnms_new_msg(ctx, 7, NNGT_QUERY, 0, NNGTF_REQUEST);
  ASSERT_NE(nullptr, msg);
  ASSERT_EQ(1, nngxidn_init_dname(ctx, "svc.world", 0, &msg->name_nngtms));
  uint8_t flags = 0;
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  EXPECT_EQ(NNCE_NOSUCHNAME, nncpsrq_send_request(ctx, msg, nullptr, 0, nullptr, &flags));
  clock_gettime(CLOCK_MONOTONIC, &t1);
  EXPECT_LT(t1.tv_sec - t0.tv_sec, 1);
  EXPECT_EQ(E(NNC_FACILITY, NNCE_NOSUCHNAME), err());
  EXPECT_EQ("svc.world", arg1());
  auto *pool = static_cast<nngsgbl *>(ctx->strpool_nncpctx);
  ASSERT_NE(nullptr, pool);
  EXPECT_EQ(0, pool->serial_nngsgbl);  // no stream was ever handed out
  nngtrms_release_msg(ctx, msg);
}

}  // namespace
