// The distributed-transaction calls against the stand-in server: each
// request built in its work area travels in the generic record through the
// library's marshalling, the server reads it with its halves and answers,
// and the reply routine reads what came back.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <thread>

#include "standin/standin.h"
#include "standin_link.h"
#include "standin_sql.h"
#include "ttcpeer/ttcpeer.h"
#include "twotask/distributed/distributed_calls.h"

namespace {

// The stand-in over an in-memory link, its server in a thread of its own.
struct Server {
  ttcpeer_link *link = ttcpeer_link_new(8192, 8192);
  standin_session session;
  ttcpeer *peer = nullptr;
  std::unique_ptr<ttcpeer_client> client{new ttcpeer_client};
  std::thread thread;

  Server() {
    standin_session_init(&session, nullptr, standin_seed_users(), "");
    peer = ttcpeer_new(4, 0, standin_handle, &session);
    ttcpeer_memory_limit(peer, STANDIN_CALL_MEMORY);
    ttcpeer_attach(link, TTCPEER_SERVER, ttcpeer_host(peer));
    ttcpeer_timeout(link, 2000);
    thread = std::thread([this] { ttcpeer_serve(peer); });
    ttcpeer_client_fresh(client.get(), link, 870);
  }
  ~Server() {
    ttcpeer_link_close(link);
    thread.join();
    ttcpeer_client_fini(client.get());
    ttcpeer_release(peer);
    ttcpeer_link_free(link);
  }
  int32_t call(uint8_t fcode, k2rwa *area) {
    return ttcpeer_client_call(client.get(), fcode, &area->k2rwarpc, nullptr);
  }
};

k2xid Xid(uint32_t fmt, const std::string &g, const std::string &b) {
  k2xid x;
  memset(&x, 0, sizeof x);
  x.k2xidfmt = fmt;
  x.k2xidgln = static_cast<int32_t>(g.size());
  x.k2xidbln = static_cast<int32_t>(b.size());
  memcpy(x.k2xiddat, g.data(), g.size());
  memcpy(x.k2xiddat + g.size(), b.data(), b.size());
  return x;
}

TEST(StandinDistributed, EachOperationTravelsInTheGenericRecordAndIsAnswered) {
  Server s;
  auto area = std::make_unique<k2rwa>();
  // Before the logon the server refuses.
  const k2xid own = Xid(K2_XID_OWN, "glo\"bal", "BQ1");
  k2mgsi(area.get(), &own);
  EXPECT_EQ(1012, s.call(K2_FC_TRANSACTION, area.get()));
  ASSERT_EQ(0, ttcpeer_client_logon(s.client.get(), "scott", "tiger"));

  // Status: the server read the format id and both parts of the
  // identifier (the global part as a text item, the branch part as bytes).
  k2mgsi(area.get(), &own);
  ASSERT_EQ(0, s.call(K2_FC_TRANSACTION, area.get()));
  k2scn st{};
  ASSERT_EQ(0, k2ugso(area.get(), &st));
  EXPECT_EQ(K2_XID_OWN, st.k2scnbas);
  EXPECT_EQ(10u, st.k2scnwrp);
  const k2xid other = Xid(4, "abcdef", "xy");
  k2mgsi(area.get(), &other);
  ASSERT_EQ(0, s.call(K2_FC_TRANSACTION, area.get()));
  ASSERT_EQ(0, k2ugso(area.get(), &st));
  EXPECT_EQ(4u, st.k2scnbas);
  EXPECT_EQ(8u, st.k2scnwrp);

  // Log in: the names come back as two text items, with the byte, the
  // stamp and the third integer.
  const k2nam names{"LINK", 4, "REM'OTE", 7};
  const k2scn stamp{5, 6};
  k2mlgi(area.get(), &stamp, 31, nullptr, &names, "pw", 2, nullptr, 0);
  ASSERT_EQ(0, s.call(K2_FC_TRANSACTION, area.get()));
  k2nam back{};
  uint8_t byte = 0;
  int32_t third = 0;
  ASSERT_EQ(0, k2ulgo(area.get(), &back, &byte, &st, &third));
  EXPECT_EQ("LINK", std::string(back.k2nam1, back.k2nam1l));
  EXPECT_EQ("REM'OTE", std::string(back.k2nam2, back.k2nam2l));
  EXPECT_EQ(1, byte);
  EXPECT_EQ(17u, st.k2scnbas);
  EXPECT_EQ(31, third);

  // Begin, end and recover.
  k2mbgi(area.get(), &other, nullptr, 0);
  ASSERT_EQ(0, s.call(K2_FC_TRANSACTION, area.get()));
  st = k2scn{};
  ASSERT_EQ(0, k2ubgo(area.get(), &st));
  EXPECT_EQ(6u, st.k2scnwrp);
  const uint8_t flag = 1;
  k2meni(area.get(), 44, nullptr, &flag, "comment", 7);
  ASSERT_EQ(0, s.call(K2_FC_TRANSACTION, area.get()));
  int32_t word = 0;
  ASSERT_EQ(0, k2ueno(area.get(), &word, &st));
  EXPECT_EQ(44, word);
  EXPECT_EQ(7u, st.k2scnwrp);
  k2mrei(area.get(), &own, 45, &stamp);
  ASSERT_EQ(0, s.call(K2_FC_TRANSACTION, area.get()));
  ASSERT_EQ(0, k2ureo(area.get(), &word, &st));
  EXPECT_EQ(45, word);
  EXPECT_EQ(3u, st.k2scnwrp);

  // Execute under a branch goes with code 70 and names the cursor, which
  // a server without a database does not have.
  const int32_t words[3] = {3, 10, 20};
  k2mexi(area.get(), words, &stamp, nullptr);
  EXPECT_EQ(1001, s.call(K2_FC_EXECUTE, area.get()));

  // A request whose text lacks an item is refused with 2072.
  k2mlgi(area.get(), nullptr, 0, nullptr, &names, "pw", 2, nullptr, 0);
  area->k2rwarpc.k2rpcisl -= 2;
  EXPECT_EQ(K2_E_FIT, s.call(K2_FC_TRANSACTION, area.get()));
}

// Execute under a branch runs the statement parsed on the cursor it
// names, once for each call, and answers the stamp; a cursor without a
// statement is refused.
TEST(StandinDistributed, ExecuteUnderABranchRunsTheCursor) {
  standinlink::LinkServer s(4);
  ASSERT_EQ(0, ttcpeer_client_logon(s.c(), "scott", "tiger"));
  int32_t cur = 0;
  ASSERT_EQ(0, standinsql::Open(s.c(), &cur));
  ASSERT_EQ(0, standinsql::Exec(s.c(), cur, "CREATE TABLE t(n NUMBER)")) << standinsql::ErrorText(s.c());
  standinsql::Stmt ins;
  ASSERT_EQ(0, standinsql::All(s.c(), cur, "INSERT INTO t SELECT 7 UNION ALL SELECT 8", ins, 0))
      << standinsql::ErrorText(s.c());
  auto area = std::make_unique<k2rwa>();
  const k2scn stamp{5, 6};
  const int32_t words[3] = {cur, 10, 20};
  for (uint32_t run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    k2mexi(area.get(), words, &stamp, nullptr);
    ASSERT_EQ(0, ttcpeer_client_call(s.c(), K2_FC_EXECUTE, &area->k2rwarpc, nullptr))
        << standinsql::ErrorText(s.c());
    EXPECT_EQ(2u, s.c()->hst.hstoer.oercnt);
    k2scn st{};
    ASSERT_EQ(0, k2uexo(area.get(), &st));
    EXPECT_EQ(static_cast<uint32_t>(cur), st.k2scnbas);
    EXPECT_EQ(30u, st.k2scnwrp);
  }
  int32_t empty = 0;
  ASSERT_EQ(0, standinsql::Open(s.c(), &empty));
  const int32_t unparsed[3] = {empty, 0, 0};
  k2mexi(area.get(), unparsed, &stamp, nullptr);
  EXPECT_EQ(1003, ttcpeer_client_call(s.c(), K2_FC_EXECUTE, &area->k2rwarpc, nullptr));
}

}  // namespace
