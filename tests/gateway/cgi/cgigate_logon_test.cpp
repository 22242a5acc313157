// cgigate when the database refuses a logon: the CGI answer carries the
// status and a page with a body, and the gateway's log file in the log
// folder has the database's number and text (never the password).
#include <string>
#include <vector>

#include "gateway/cgi/cgi_site.h"

namespace {

using CgigateLogon = CgiSite;

TEST_F(CgigateLogon, ARefusedPasswordIsLoggedAndAnsweredWithAPage) {
  write("admin/gw.app", read("admin/gw.app") + "[DAD_badpw]\nusername = scott\npassword = lion\n");
  const struct {
    const char *path;
    std::vector<std::string> more;
    const char *status;
    const char *heading;
    const char *user;
  } cases[] = {
      {"/badpw/hello", {}, "Status: 403", "<h1>Forbidden</h1>", "(user scott)"},
      {"/web/hello", {"HTTP_AUTHORIZATION=Basic " + base64("alice:guess")}, "Status: 401",
       "<h1>Logon failed</h1>", "(user alice)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> env = request(c.path);
    env.insert(env.end(), c.more.begin(), c.more.end());
    process::Result r = cgigate(env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.compare(0, 11, c.status), 0) << r.out;
    EXPECT_NE(r.out.find("Content-Type: text/html"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.heading), std::string::npos) << r.out;
    const std::string log = read("log/ymk_gateway.log");
    EXPECT_NE(log.find("failed (-1017): ZEL-01017: invalid username/password; logon denied " +
                       std::string(c.user)),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("lion"), std::string::npos) << log;
    EXPECT_EQ(log.find("guess"), std::string::npos) << log;
  }
}

}  // namespace
