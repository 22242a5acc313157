// cgigate under a real web server: lighttpd from the distribution's
// packages, started on a loopback port with a configuration of its own and
// fetched with curl. The CI installs lighttpd; without it the test skips.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "gateway/cgi/cgi_site.h"
#include "testbed_paths.h"

namespace {

const char *lighttpd_binary() {
  for (const char *p : {"/usr/sbin/lighttpd", "/usr/local/sbin/lighttpd", "/usr/bin/lighttpd"}) {
    if (access(p, X_OK) == 0) return p;
  }
  return nullptr;
}

// The bound of every wait on the web server and of each request: a loaded
// machine can start a CGI program and its database server slowly, and only
// a hang should reach it.
constexpr int kWait = 120000;
// How long a server that may have failed to bind is waited for before the
// next port is tried.
constexpr int kStart = 30000;

class CgigateServerTest : public CgiSite {
 protected:
  void SetUp() override {
    CgiSite::SetUp();
    server_binary_ = lighttpd_binary();
    if (server_binary_ == nullptr) GTEST_SKIP() << "lighttpd is not installed (apt-get install lighttpd)";
    ASSERT_EQ(mkdir((dir_ + "/docroot").c_str(), 0755), 0);
    // gate runs with the configuration named by the server; bare runs
    // without one and has no sidecar file.
    ASSERT_EQ(symlink(MVX_CGIGATE, (dir_ + "/cgi-bin/gate").c_str()), 0);
    ASSERT_EQ(symlink(MVX_CGIGATE, (dir_ + "/cgi-bin/bare").c_str()), 0);
    const char *home = getenv("TUMBIX_HOME");
    // A file only this server serves: whatever answers on the port must
    // hand it back before the port counts as this server's.
    const std::string token = "ready-" + std::to_string(getpid()) + "-" + std::to_string(time(nullptr));
    write("docroot/ready.txt", token);
    // The port was free a moment ago; another process may take it first
    // (this server then fails to bind and the port answers for the other),
    // so a server that does not come up as itself is tried on another.
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
      int port = process::free_port();
      write("lighttpd.conf",
            "server.document-root = \"" + dir_ + "/docroot\"\n"
            "server.bind = \"127.0.0.1\"\n"
            "server.port = " + std::to_string(port) + "\n"
            "server.errorlog = \"" + dir_ + "/lighttpd-error.log\"\n"
            "server.modules = (\"mod_alias\", \"mod_cgi\", \"mod_setenv\")\n"
            "alias.url = (\"/cgi-bin/\" => \"" + dir_ + "/cgi-bin/\")\n"
            "$HTTP[\"url\"] =~ \"^/cgi-bin/\" { cgi.assign = (\"\" => \"\") }\n"
            "$HTTP[\"url\"] =~ \"^/cgi-bin/gate\" { setenv.add-environment = ("
            "\"GQ_GATEWAY_CFG\" => \"" + cfg() + "\", \"TUMBIX_HOME\" => \"" +
            (home != nullptr ? home : "") + "\", \"TUMBIX_STANDIN_DB\" => \"" + database_ + "\") }\n");
      server_.stop();
      ASSERT_TRUE(process::start(&server_, server_binary_,
                                 {"lighttpd", "-D", "-f", dir_ + "/lighttpd.conf"}, {}));
      if (process::wait_port(port, kStart) &&
          process::curl({"http://127.0.0.1:" + std::to_string(port) + "/ready.txt"}, kWait).out.find(token) !=
              std::string::npos)
        port_ = port;
    }
    ASSERT_NE(port_, 0) << read("lighttpd-error.log");
  }
  void TearDown() override {
    server_.stop();
    CgiSite::TearDown();
  }
  std::string url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  const char *server_binary_ = nullptr;
  process::Server server_;
  int port_ = 0;
};

TEST_F(CgigateServerTest, ServesProcedurePages) {
  process::Result get = process::curl({url("/cgi-bin/gate/sales/hello?name=Lee")}, kWait);
  EXPECT_EQ(get.out.compare(0, 15, "HTTP/1.1 200 OK"), 0) << get.out << get.err;
  EXPECT_NE(get.out.find("<html><body>Hello Lee</body></html>"), std::string::npos) << get.out;

  process::Result post = process::curl({"-d", "name=Poe", url("/cgi-bin/gate/sales/hello")}, kWait);
  EXPECT_NE(post.out.find("Hello Poe"), std::string::npos) << post.out;

  process::Result redirect = process::curl({url("/cgi-bin/gate")}, kWait);
  EXPECT_EQ(redirect.out.compare(0, 12, "HTTP/1.1 302"), 0) << redirect.out;
  EXPECT_NE(redirect.out.find("Location: http://127.0.0.1:" + std::to_string(port_) +
                              "/cgi-bin/gate/sales/"),
            std::string::npos)
      << redirect.out;
}

// The core's status write and a challenge without a page still make a
// well-formed CGI head: the client sees 401 with the challenge header.
TEST_F(CgigateServerTest, ChallengesAndAcceptsBasicCredentials) {
  process::Result challenge = process::curl({url("/cgi-bin/gate/web/env")}, kWait);
  EXPECT_EQ(challenge.out.compare(0, 12, "HTTP/1.1 401"), 0) << challenge.out;
  EXPECT_NE(challenge.out.find("WWW-Authenticate: Basic realm=\"web\""), std::string::npos)
      << challenge.out;

  process::Result ok = process::curl({"-u", "alice:secret", url("/cgi-bin/gate/web/env")}, kWait);
  EXPECT_NE(ok.out.find("REMOTE_USER=alice"), std::string::npos) << ok.out;
}

TEST_F(CgigateServerTest, ARequestHeaderNeverNamesTheConfiguration) {
  process::Result r = process::curl(
      {"-H", "GQ_GATEWAY_CFG: " + cfg(), url("/cgi-bin/bare/sales/hello?name=Eve")}, kWait);
  EXPECT_NE(r.out.find("Name of the config file couldn't be determined."), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Hello"), std::string::npos) << r.out;
}

}  // namespace
