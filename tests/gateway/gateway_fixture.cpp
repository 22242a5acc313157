#include "gateway/gateway_fixture.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

const char kStandardConfig[] =
    "[GQGATEWAY]\n"
    "defaultDAD = sales\n"
    "adminPath = /admin_/\n"
    "[DAD_sales]\n"
    "username = scott\n"
    "password = tiger\n"
    "default_page = home\n"
    "document_path = docs\n"
    "[DAD_web]\n"
    "name_prefix = WEB_\n"
    "[DAD_kept]\n"
    "username = scott\n"
    "password = tiger\n"
    "reuse = Yes\n";

void GatewayTest::SetUp() {
  char tmpl[] = "/tmp/mvx_gateway_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir_ = tmpl;
  ASSERT_EQ(mkdir((dir_ + "/admin").c_str(), 0700), 0);
  setenv("GQ_GATEWAY_CFG", path("gw.app").c_str(), 1);
  write_config(kStandardConfig);
  for (const char *page :
       {"invalidd.htm", "invalid.htm", "404.htm", "nodatadb.htm", "deauthok.htm", "deauthfail.htm",
        "toomany.htm", "qrm.htm", "dbdown.htm", "logfail.htm", "debug.htm"}) {
    write_file(page, std::string("<page ") + page + ">\n");
  }
  db_ = std::make_unique<dbsim::Database>();
  db_->add_user("scott", "tiger");
  db_->add_user("WEB_alice", "secret");
  cursorsim::attach("", db_.get());
}

void GatewayTest::TearDown() {
  cursorsim::reset();
  db_.reset();
  unsetenv("GQ_GATEWAY_CFG");
  std::string cmd = "rm -rf " + dir_;
  ASSERT_EQ(system(cmd.c_str()), 0);
}

void GatewayTest::write_config(const std::string &text) const { write_file("gw.app", text); }

void GatewayTest::write_file(const std::string &name, const std::string &text) const {
  std::ofstream out(path(name), std::ios::binary);
  out << text;
}

std::string GatewayTest::read_file(const std::string &name) const {
  std::ifstream in(path(name), std::ios::binary);
  if (!in) return "<missing>";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

wwwctx *GatewayTest::make_context(ZhvContext *host) {
  wwwctx *ctx = wwwxcc_CreateContext(nullptr, nullptr);
  ctx->host = host;
  wwwsrgc_ReadGatewayCfg(ctx->cfg);
  return ctx;
}

const char *GatewayContextTest::config() const { return kStandardConfig; }
