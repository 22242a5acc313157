// brokergate loaded by the stand-in broker, which calls Init once and then
// Auth, Exec and Shut for every request, fetched with curl; its logons
// reach the stand-in database server.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "broker/process.h"
#include "support/standin_database.h"
#include "testbed_paths.h"

namespace {

class BrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mvx_broker_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(mkdir((dir_ + "/admin").c_str(), 0700), 0);
    std::ofstream(dir_ + "/admin/gw.app")
        << "[GQGATEWAY]\ndefaultDAD = sales\n[DAD_sales]\nusername = scott\npassword = tiger\n"
           "default_page = hello\n[DAD_web]\nname_prefix = WEB_\n";
    // brokergate's logons bequeath the stand-in database server of the
    // build's home, over a database file of this test's own.
    const std::string database = testsupport::standin_database_in(dir_);
    ASSERT_FALSE(database.empty());
    ASSERT_TRUE(process::start(&broker_, MVX_BROKER,
                               {"broker", MVX_BROKERGATE, "--log", dir_ + "/broker.log"},
                               {"GQ_GATEWAY_CFG=" + dir_ + "/admin/gw.app", "TUMBIX_STANDIN_DB=" + database}));
    std::string port = broker_.wait_line("port ", 20000);
    ASSERT_FALSE(port.empty()) << "the broker did not start";
    base_ = "http://127.0.0.1:" + port + "/pls";
  }
  void TearDown() override {
    broker_.stop();
    std::string cmd = "rm -rf " + dir_;
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string dir_, base_;
  process::Server broker_;
};

TEST_F(BrokerTest, ServesTheSamePagesRequestAfterRequest) {
  for (const char *name : {"Ann", "Bo", "Cy"}) {
    process::Result r = process::curl({base_ + "/sales/hello?name=" + name});
    EXPECT_EQ(r.out.compare(0, 15, "HTTP/1.0 200 OK"), 0) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string("<html><body>Hello ") + name + "</body></html>"),
              std::string::npos)
        << r.out;
  }
  process::Result post = process::curl({"-d", "name=Poe", base_ + "/sales/hello"});
  EXPECT_NE(post.out.find("Hello Poe"), std::string::npos) << post.out;
}

TEST_F(BrokerTest, ChallengesAndAcceptsBasicCredentials) {
  process::Result challenge = process::curl({base_ + "/web/env"});
  EXPECT_EQ(challenge.out.compare(0, 12, "HTTP/1.0 401"), 0) << challenge.out;
  EXPECT_NE(challenge.out.find("WWW-Authenticate: Basic realm=\"web\""), std::string::npos);
  process::Result ok = process::curl({"-u", "alice:secret", base_ + "/web/env"});
  EXPECT_NE(ok.out.find("REMOTE_USER=alice"), std::string::npos) << ok.out;
}

}  // namespace

namespace {

// The gateway's error pages go out under their own status through the
// broker too, not as pages of 200.
TEST_F(BrokerTest, ErrorPagesCarryTheirStatus) {
  const struct {
    const char *path;
    const char *status;
  } cases[] = {
      {"/sales/nosuchproc", "HTTP/1.0 404 Not Found"},
      {"/sales/hello?name=a&name=b", "HTTP/1.0 400 Bad Request"},
      {"/sales/hello?nam%00e=x", "HTTP/1.0 400 Bad Request"},
      {"/sales/bad;name", "HTTP/1.0 400 Bad Request"},
  };
  for (const auto &c : cases) {
    process::Result r = process::curl({base_ + c.path});
    EXPECT_EQ(r.out.substr(0, r.out.find("\r\n")), c.status) << c.path << "\n" << r.out.substr(0, 400) << r.err;
  }
}

}  // namespace
