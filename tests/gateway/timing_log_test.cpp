// The timing log: readings of the database timer and timing rows recorded
// on the request's cursor, within the request's transaction.
#include <gtest/gtest.h>

#include <string>

#include "gateway/gateway_database.h"
#include "gateway/gateway_fixture.h"

namespace {

// Gives each test an empty gw_timings table and, through start, a request that is already
// authorized. Tests then call the timing functions on ctx_ and look at the outcome from the
// database's side, through timings and executed_count.
class TimingLog : public GatewayTest {
 protected:
  void SetUp() override {
    // db_ comes from the base fixture, so its set-up has to run before the table is made.
    GatewayTest::SetUp();
    db_->create_timings_table("gw_timings");
  }
  void TearDown() override {
    // The request's context goes before the template it was created from, and both before the base
    // fixture. The null checks cover a start that stopped at a failed assertion.
    if (ctx_ != nullptr) wwwxs_Shut(&host_, ctx_);
    if (templ_ != nullptr) wwwxfc_FreeContext(templ_);
    GatewayTest::TearDown();
  }

  // A request to path on a gateway configured with the timing settings,
  // authorized and logged on, as the steps of a request see it.
  void start(const std::string &timing, const std::string &path = "/sales/home",
             bool basic = false) {
    // The timing settings land in the [GQGATEWAY] section, so each must end in a newline or it
    // runs into the next section's header. DAD_sales names a user and DAD_web none, which is why
    // the test on /web passes Basic credentials.
    write_config(
        "[GQGATEWAY]\n" + timing +
        "[DAD_sales]\nusername = scott\npassword = tiger\n"
        "[DAD_web]\nname_prefix = WEB_\n");
    ZhvContext init_host;
    templ_ = frontsim::init(&init_host);
    ASSERT_NE(templ_, nullptr);
    host_.request("/pls", path);
    host_.env["REMOTE_ADDR"] = "10.1.2.3";
    // Holds both kinds of quotes and a second statement. Pasted into the insert's text, it would
    // change the stored value or appear among the executed statements.
    host_.env["HTTP_USER_AGENT"] = "curl/8 \"quoted\" 'x'); drop table t; --";
    if (basic) {
      host_.user = "alice";
      host_.password = "secret";
    }
    ctx_ = wwwxcc_CreateContext(templ_, nullptr);
    host_.gateway = ctx_;
    // Starts at neither answer, so a call that succeeds without setting it fails the check for 1.
    int32_t authorized = -1;
    ASSERT_EQ(wwwxa_Auth(&host_, ctx_, &authorized), 0);
    ASSERT_EQ(authorized, 1);
  }

  // One row of the timings table.
  struct Timing {
    std::string url, msg;
    int64_t start_hsecs, stop_hsecs;
    std::string userid, remote_addr, http_user_agent;
  };
  // The rows of gw_timings as the database holds them, in order.
  std::vector<Timing> timings() const {
    std::vector<Timing> out;
    // The columns are read by position below, so this list and the indexes of r must change
    // together.
    for (const auto &r : db_->rows("SELECT url, msg, start_hsecs, stop_hsecs, userid, "
                                   "remote_addr, http_user_agent FROM gw_timings ORDER BY rowid")) {
      out.push_back({r[0], r[1], std::stoll(r[2]), std::stoll(r[3]), r[4], r[5], r[6]});
    }
    return out;
  }

  size_t executed_count(const std::string &fragment) const {
    size_t n = 0;
    // Adds one for each statement that holds the fragment, however often it occurs in it.
    for (const std::string &s : executed()) n += s.find(fragment) != std::string::npos;
    return n;
  }

  ZhvContext host_;
  wwwctx *templ_ = nullptr;
  wwwctx *ctx_ = nullptr;
};

TEST_F(TimingLog, WithoutATableNothingTouchesTheDatabase) {
  start("timingsModules = all\n");
  // Taken after start, so statements run while logging on do not count.
  size_t before = executed().size();
  // With no timingsTable the timer reads 0, even though every label is selected.
  EXPECT_EQ(wwwtgh_GetHsecs(ctx_), 0);
  wwwtlt_LogTimings(ctx_, 1, 2, "DESCRIBE");
  EXPECT_EQ(executed().size(), before);
  EXPECT_TRUE(timings().empty());
}

TEST_F(TimingLog, TheTimerIsTheDatabasesAndRowsRecordTheRequest) {
  start("timingsTable = gw_timings\ntimingsModules = DESCRIBE\n", "/sales/home");
  int32_t first = wwwtgh_GetHsecs(ctx_);
  EXPECT_GT(first, 0);
  EXPECT_EQ(executed_count("select hsecs from sys.v_$timer"), 1u);
  int32_t second = wwwtgh_GetHsecs(ctx_);
  // Two readings may fall in the same tick, so equal values are allowed.
  EXPECT_GE(second, first);
  wwwtlt_LogTimings(ctx_, first, second, "DESCRIBE");
  wwwtlt_LogTimings(ctx_, first, second, "EXEC-wwwdiwwwdiBLOCK");
  auto rows = timings();
  ASSERT_EQ(rows.size(), 1u) << "only the timed label is recorded";
  EXPECT_EQ(rows[0].url, "/pls/sales/home");
  EXPECT_EQ(rows[0].msg, "DESCRIBE");
  EXPECT_EQ(rows[0].start_hsecs, first);
  EXPECT_EQ(rows[0].stop_hsecs, second);
  EXPECT_EQ(rows[0].userid, "scott") << "without Basic credentials, the DAD's user";
  EXPECT_EQ(rows[0].remote_addr, "10.1.2.3");
  // Request text travels as a value, whatever it holds.
  EXPECT_EQ(rows[0].http_user_agent, host_.env["HTTP_USER_AGENT"]);
  EXPECT_EQ(executed_count("drop table"), 0u);
}

TEST_F(TimingLog, AllLabelsAndTheBasicUser) {
  start("timingsTable = gw_timings\ntimingsModules = ALL\n", "/web/home", true);
  // The start and stop values are the caller's own, so no timer reading is needed to record a row.
  wwwtlt_LogTimings(ctx_, 5, 9, "DESCRIBE");
  wwwtlt_LogTimings(ctx_, 9, 12, "GetArgType");
  auto rows = timings();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].msg, "GetArgType");
  EXPECT_EQ(rows[1].userid, "alice");
  EXPECT_EQ(rows[1].http_user_agent, host_.env["HTTP_USER_AGENT"]);
}

TEST_F(TimingLog, RowsFollowTheRequestsTransaction) {
  start("timingsTable = gw_timings\ntimingsModules = all\n");
  wwwtlt_LogTimings(ctx_, 1, 2, "DESCRIBE");
  // Shows that the row was there before the log-off; without this, an insert that failed would
  // pass the rollback check as well.
  ASSERT_EQ(timings().size(), 1u);
  wwwdloff_LogOff(ctx_, 1);
  EXPECT_TRUE(timings().empty()) << "rolled back with the request";
}

TEST_F(TimingLog, FailuresAreNotErrorsOfTheRequest) {
  // A table the database does not have, and a timer it cannot read.
  start("timingsTable = no_such_table\ntimingsModules = all\ndebugModules = all\n");
  // debugModules is on in this test so that the failed insert leaves its return code in the log,
  // the one place where it shows: nothing is written to the client.
  wwwtlt_LogTimings(ctx_, 1, 2, "DESCRIBE");
  EXPECT_NE(host_.all_log().find("Return code"), std::string::npos) << host_.all_log();
  EXPECT_TRUE(host_.writes.empty()) << "no error page";
  EXPECT_EQ(ctx_->armed, 0);
}

}  // namespace
