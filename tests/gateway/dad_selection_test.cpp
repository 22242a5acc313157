#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "gateway/error_pages.h"
#include "gateway/gateway_fixture.h"
#include "gateway/session_state.h"

namespace {

class DadSelection : public GatewayContextTest {
 protected:
  const char *config() const override {
    return "[GQGATEWAY]\n"
           "defaultDAD = sales\n"
           "[DAD_sales]\n"
           "username = scott\npassword = tiger\n"
           "default_page = home\ndocument_path = docs\ndocument_table = SCOTT.DOCS\n"
           "[DAD_nohome]\nusername = scott\npassword = tiger\n"
           "[DAD_web]\nname_prefix = WEB_\n";
  }
};

struct Case {
  const char *admin_path;   // adminPath, or null
  const char *default_dad;  // defaultDAD, or null
  const char *pinfo;        // decoded PATH_INFO
  int result;
  int redirect;
  const char *dad;  // the selected DAD, when result 1 and no redirect
  int service;
  const char *path;  // procedure text or redirect path
};

TEST_F(DadSelection, Cases) {
  const Case cases[] = {
      {nullptr, "sales", "/", 1, 1, nullptr, 0, "/pls/sales/"},
      {nullptr, nullptr, "/", 0, 0, nullptr, 0, ""},
      {nullptr, "sales", "/sales", 1, 1, nullptr, 0, "/pls/sales/"},
      {nullptr, "sales", "/SALES", 1, 1, nullptr, 0, "/pls/SALES/"},
      {nullptr, "sales", "/sales/", 1, 0, "sales", 0, "home"},
      {nullptr, "sales", "/nohome/", 0, 0, nullptr, 0, ""},
      {nullptr, "sales", "/SALES/proc", 1, 0, "sales", 0, "proc"},
      {nullptr, "sales", "/sales/kly/proc", 1, 0, "sales", 0, "proc"},
      {nullptr, "sales", "/sales/docs/a.gif", 1, 0, "sales", 1, "a.gif"},
      {nullptr, "sales", "/sales/docsarchive/F1/a.gif", 1, 0, "sales", 1, "F1/a.gif"},
      {nullptr, "sales", "/sales/other/proc", 0, 0, nullptr, 0, ""},
      {"/admin_/", "sales", "/sales/other/admin_/x", 1, 0, "sales", 2, "admin_/x"},
      {"/ADMIN_/", "sales", "/sales/other/admin_/x", 0, 0, nullptr, 0, ""},  // case counts here
      {nullptr, "sales", "/sales/a/b", 0, 0, nullptr, 0, ""},
      {nullptr, "sales", "/sales//x", 1, 0, "sales", 0, "x"},
      {nullptr, "sales", "/sales//x/y", 0, 0, nullptr, 0, ""},
      {nullptr, "sales", "/nosuch/proc", 0, 0, nullptr, 0, ""},
      {nullptr, "nosuch", "/", 0, 0, nullptr, 0, ""},
      {"/admin_/", "sales", "/admin_/gateway.htm", 1, 1, nullptr, 0,
       "/pls/sales/admin_/gateway.htm?schema=SCOTT"},
      {"/admin_/", "sales", "/ADMIN_/x", 1, 1, nullptr, 0, "/pls/sales/ADMIN_/x?schema=SCOTT"},
      {"/admin_/", "nohome", "/admin_/x", 1, 1, nullptr, 0, "/pls/nohome/admin_/x?schema="},
  };
  for (const Case &c : cases) {
    free(ctx_->cfg->adminPath);
    free(ctx_->cfg->defaultDAD);
    ctx_->cfg->adminPath = c.admin_path ? strdup(c.admin_path) : nullptr;
    ctx_->cfg->defaultDAD = c.default_dad ? strdup(c.default_dad) : nullptr;
    std::string pinfo = c.pinfo;
    int32_t dad = -1;
    int32_t service = -1;
    int32_t redirect = 0;
    char path[256];
    int result = wwwurvp_ResolveVirtualPath(ctx_->cfg, "/pls", pinfo.data(), &dad, &service, path,
                                            sizeof path, &redirect);
    EXPECT_EQ(result, c.result) << c.pinfo;
    EXPECT_EQ(redirect, c.redirect) << c.pinfo;
    if (result == 1) {
      EXPECT_STREQ(path, c.path) << c.pinfo;
    }
    if (result == 1 && !redirect) {
      ASSERT_GE(dad, 0) << c.pinfo;
      EXPECT_STREQ(ctx_->cfg->dads[dad].values[WWWDAD_NAME], c.dad) << c.pinfo;
      EXPECT_EQ(service, c.service) << c.pinfo;
    }
    // Without a place for the redirect flag a redirect selects nothing.
    if (c.redirect) {
      std::string again = c.pinfo;
      EXPECT_EQ(wwwurvp_ResolveVirtualPath(ctx_->cfg, "/pls", again.data(), &dad, &service, path,
                                           sizeof path, nullptr),
                0);
    }
  }
}

TEST_F(DadSelection, ARedirectPathNeverCarriesALineBreak) {
  ctx_->cfg->adminPath = strdup("/admin_/");
  std::string pinfo = "/admin_/\r\nSet-Cookie: evil=1";
  int32_t dad = -1, service = -1, redirect = 0;
  char path[256];
  ASSERT_EQ(wwwurvp_ResolveVirtualPath(ctx_->cfg, "/pls", pinfo.data(), &dad, &service, path,
                                       sizeof path, &redirect),
            1);
  EXPECT_EQ(redirect, 1);
  EXPECT_STREQ(path, "/pls/sales/admin_/%0D%0ASet-Cookie: evil=1?schema=SCOTT");
  // When the encoded path does not fit, there is no redirect at all.
  redirect = 0;
  char small[48];
  EXPECT_EQ(wwwurvp_ResolveVirtualPath(ctx_->cfg, "/pls", pinfo.data(), &dad, &service, small,
                                       sizeof small, &redirect),
            0);
  EXPECT_EQ(redirect, 0);
}

TEST_F(DadSelection, SessionStateFromTheRequest) {
  struct Case {
    const char *pinfo;
    const char *dad;
    const char *proc;
    int creds;
    const char *url;
  } cases[] = {
      {"/SALES/show", "sales", "show", 0, "/pls/SALES/show"},
      {"/web/show%3Fx", "web", "show", 1, "/pls/web/show"},  // an encoded "?" cuts too
      {"/sales/a%2Fb", nullptr, nullptr, 0, nullptr},        // decoded before the split
      {"/sales/say+hi%4a", "sales", "say hiJ", 0, "/pls/sales/say hiJ"},
  };
  for (const Case &c : cases) {
    host_.request("/pls", c.pinfo);
    int32_t redirect = 0;
    host_.log.clear();
    bool fatal = fatal_in(ctx_, [&] { wwwusss_SetSessionState(ctx_, &redirect); });
    EXPECT_EQ(redirect, 0);
    if (c.dad == nullptr) {
      EXPECT_TRUE(fatal) << c.pinfo;
      EXPECT_NE(host_.log_at(3).find("No DAD configuration Found "), std::string::npos);
      EXPECT_TRUE(host_.writes.empty()) << "a logged-only error writes nothing";
      continue;
    }
    ASSERT_FALSE(fatal) << c.pinfo;
    EXPECT_STREQ(ctx_->dbctx->dadname, c.dad);
    EXPECT_STREQ(ctx_->proc, c.proc);
    EXPECT_EQ(ctx_->reqcreds, c.creds);
    EXPECT_STREQ(ctx_->url, c.url);
  }
}

TEST(GatewayUrl, Decoding) {
  struct Case {
    const char *in;
    const char *out;
  } cases[] = {{"%4a", "J"},   {"%4A", "J"},       {"+", " "},
               {"%2B", "+"},   {"%2525", "%25"},   {"a%", "a%"},
               {"a%4", "a%4"}, {"%0d%0a", "\r\n"}, {"plain", "plain"}};
  for (const Case &c : cases) {
    std::string s = c.in;
    wwwudu_DecodeURL(s.data());
    EXPECT_STREQ(s.c_str(), c.out) << c.in;
  }
  wwwudu_DecodeURL(nullptr);
  EXPECT_EQ(wwwuhti_HexToInt('7'), 7);
  EXPECT_EQ(wwwuhti_HexToInt('a'), 10);
  EXPECT_EQ(wwwuhti_HexToInt('F'), 15);
}

TEST_F(DadSelection, DocumentSchemaAndMimeType) {
  char buf[64];
  EXPECT_EQ(wwwugds_GetDocumentSchema(&ctx_->cfg->dads[0], buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "SCOTT.");
  EXPECT_EQ(wwwugds_GetDocumentSchema(&ctx_->cfg->dads[1], buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "");
  host_.request("/pls", "/sales/docs/pic.gif");
  EXPECT_STREQ(wwwuemt_Ext2MimeType(&host_), "image/gif");
}

TEST_F(DadSelection, FilesBesideTheConfiguration) {
  struct Case {
    const char *cfg;
    const char *listener;
    const char *admin;
    const char *log;
  } cases[] = {
      {"/u/app/admin/gw.app", "/u/app/admin/gw.cfg", "/u/app/admin/", "/u/app/log/"},
      {"gw.app", "gw.cfg", nullptr, "gw.app"},
      {"/gw", nullptr, "/", "/gw"},
      {"/a/gw", nullptr, "/a/", "/a/gw"},
      {"/x/a/gw", nullptr, "/x/a/", "/x/log/"},
  };
  for (const Case &c : cases) {
    setenv("GQ_GATEWAY_CFG", c.cfg, 1);
    char *listener = wwwalcf_ListenerCfgFile();
    char *admin = wwwagad_GetAdminDir();
    char *log = wwwagld_GetLogDir();
    EXPECT_STREQ(listener, c.listener) << c.cfg;
    EXPECT_STREQ(admin, c.admin) << c.cfg;
    EXPECT_STREQ(log, c.log) << c.cfg;
    free(listener);
    free(admin);
    free(log);
  }
  unsetenv("GQ_GATEWAY_CFG");
  EXPECT_EQ(wwwalcf_ListenerCfgFile(), nullptr);
  EXPECT_EQ(wwwagad_GetAdminDir(), nullptr);
  EXPECT_EQ(wwwagld_GetLogDir(), nullptr);
}

}  // namespace
