/*
 * Sets up a gateway with administration pages against a simulated database and drives single
 * requests through it. SetUp writes the configuration and page files, adds the database user and
 * procedure, and calls reinit last. A test then calls request, which fills in the host context and
 * hands it to serve for authorization, execution and shutdown. The free functions at the end pick
 * counts and attribute values out of the resulting pages by plain text search.
 */
#include "gateway/admin_fixture.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

// The administrators entry must match the user that SetUp adds, and default_page the procedure it
// registers.
const char kAdminConfig[] =
    "[GQGATEWAY]\n"
    "defaultDAD = sales\n"
    "administrators = admin\n"
    "adminPath = /admin_/\n"
    "[DAD_sales]\n"
    "username = scott\n"
    "password = tiger\n"
    "default_page = home\n"
    "[DAD_web]\n"
    "password = webpw\n"
    "default_page = home\n";

const char kAdminListenerConfig[] =
    "[SERVER]\n"
    "HomePage = /sales/home\n"
    "OnlyClient = 127.0.0.1\n"
    "SERVER_PORT = 8080\n"
    "LoggingLevel = Standard\n"
    "MaxFileCache = 200\n"
    "ReadTimeout = 7\n"
    "[DirMaps]\n"
    "/srv/static  /static/\n"
    "[MIMETypes]\n"
    "text/html  html htm\n";

namespace {

// A file that cannot be opened yields an empty string, which SetUp turns into a failure.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

void AdminTest::SetUp() {
  GatewayTest::SetUp();
  write_config(kAdminConfig);
  write_file("gw.cfg", kAdminListenerConfig);
  write_file("403.htm", "<page 403.htm>\n");
  const char *home = getenv("TUMBIX_HOME");
  // Must stop SetUp here, because building a std::string from a null pointer below is undefined.
  ASSERT_NE(home, nullptr);
  for (const char *name : {"listener.htm", "gateway.htm"}) {
    std::string text = slurp(std::string(home) + "/gateway/admin/" + name);
    ASSERT_FALSE(text.empty()) << name << " is installed in the home";
    write_file(name, text);
  }
  db_->add_user("admin", "adminpw");
  db_->add_procedure({"home", {}, [](dbsim::Call &c) { c.print("<html>home</html>"); }});
  reinit();
}

// Returns the authorization result, or -1 if wwwxa_Auth stored none. A result of 1 does not prove
// that the request ran, since a connection that fails to open skips execution without a test
// failure. Shutdown happens in either case.
int32_t AdminTest::serve(ZhvContext &host) {
  wwwctx *ctx = wwwxcc_CreateContext(templ_, &db_ctx_);
  host.gateway = ctx;
  int32_t authorized = -1;
  EXPECT_EQ(wwwxa_Auth(&host, ctx, &authorized), 0);
  if (authorized == 1 && wwwbco_ConnectionOpen(&host)) {
    EXPECT_EQ(wwwxe_Exec1(&host, ctx), 0);
    // Checked before wwwxs_Shut, so blocks that only shutdown would free count as leaks.
    EXPECT_EQ(ctx->alloctotal, 0) << "every tracked block is released after Exec";
  }
  EXPECT_EQ(wwwxs_Shut(&host, ctx), 0);
  return authorized;
}

// A null user or password leaves the host's current value in place, while args always replaces the
// old list. Any argument turns the request into a POST.
int32_t AdminTest::request(ZhvContext &host, const std::string &path_info, const char *user,
                           const char *password,
                           std::vector<std::pair<std::string, std::string>> args,
                           const std::string &query) {
  host.request("/pls", path_info, query);
  if (!args.empty()) host.env["REQUEST_METHOD"] = "POST";
  if (user != nullptr) host.user = user;
  if (password != nullptr) host.password = password;
  host.args = std::move(args);
  return serve(host);
}

size_t count_of(const std::string &text, const std::string &needle) {
  size_t n = 0;
  // Moves on by one character, so overlapping matches count: aa occurs twice in aaa.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Needs NAME and VALUE adjacent and in upper case. The marker for a missing field keeps it
// distinct from an empty value.
std::string field_value(const std::string &page, const std::string &name) {
  std::string key = "NAME=\"" + name + "\" VALUE=\"";
  size_t at = page.find(key);
  if (at == std::string::npos) return "<none>";
  at += key.size();
  return page.substr(at, page.find('"', at) - at);
}

std::string attribute_of(const std::string &page, const std::string &id, const std::string &attr) {
  size_t at = page.find("id=\"" + id + "\"");
  if (at == std::string::npos) return "<no element>";
  // Widens from the id to the enclosing angle brackets, so the attribute may stand before or after
  // it.
  size_t start = page.rfind('<', at);
  size_t end = page.find('>', at);
  std::string tag = page.substr(start, end - start);
  std::string key = attr + "=\"";
  size_t a = tag.find(key);
  if (a == std::string::npos) return "<no attribute>";
  a += key.size();
  return tag.substr(a, tag.find('"', a) - a);
}
