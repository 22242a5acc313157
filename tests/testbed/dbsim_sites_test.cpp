// The simulated database's site-creation package and grant statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbsim/dbsim.h"

namespace {

// Runs two site-creation calls with a grant between them through one session, then checks that
// dbsim_site_log holds one entry for each accepted statement, in order, and nothing for refused
// grants.
TEST(DbsimSites, TheSitePackageAndGrantsLeaveTheirLines) {
  dbsim::Database db;
  db.add_user("scott", "tiger");
  dbsim::Status st;
  auto session = db.logon("scott", "tiger", &st);
  ASSERT_TRUE(st.ok());
  // A refusal at parse returns before execute, which needs a parsed statement; either step's
  // failure reaches the caller as the same kind of status.
  auto run = [&](const std::string &text, dbsim::Binds binds) {
    dbsim::Status status;
    auto statement = session->parse(text, &status);
    if (!status.ok()) return status;
    uint32_t rows = 0;
    return session->execute(*statement, binds, &rows);
  };
  dbsim::Binds module;
  // The key is upper case although the statements write :module_id.
  module["MODULE_ID"].name = "MODULE_ID";
  module["MODULE_ID"].values = {dbsim::Value::of_text("42")};
  EXPECT_TRUE(run("begin hpz_sbddl.create_site_init(:module_id); end;", module).ok());
  // Logged without its leading blank and in upper case.
  EXPECT_TRUE(run(" grant execute on sys.dbms_sys_sql to bob", {}).ok());
  EXPECT_TRUE(run("begin hpz_sbddl.create_site_srv(:module_id); end;", module).ok());
  // Queries afresh on each call, so the final size check would see an entry added by a refused
  // grant.
  auto log = [&db] {
    std::vector<std::string> entries;
    for (const auto &row : db.rows("SELECT entry FROM dbsim_site_log ORDER BY seq"))
      entries.push_back(row[0]);
    return entries;
  };
  EXPECT_EQ(log(), (std::vector<std::string>{"CREATE_SITE_INIT 42",
                                             "GRANT EXECUTE ON SYS.DBMS_SYS_SQL TO BOB",
                                             "CREATE_SITE_SRV 42"}));
  // A grant names one privilege, one object and one plain user.
  for (const char *bad : {"grant execute on sys.dbms_sys_sql to bob with admin option",
                          "grant execute on sys.dbms_sys_sql to sys.bob",
                          "grant execute, debug on x to bob"}) {
    EXPECT_FALSE(run(bad, {}).ok()) << bad;
  }
  EXPECT_EQ(log().size(), 3u);
}

}  // namespace
