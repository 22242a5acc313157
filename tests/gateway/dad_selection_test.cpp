/*
 * Checks how a request's path is turned into a DAD, a kind of service and a procedure text, or
 * into a redirect or a refusal. Some tests hand paths straight to the resolvers; another goes
 * through wwwusss_SetSessionState, which leaves its result in the context and ends fatally where
 * no DAD fits. wwwurvp_ResolveVirtualPath and the decoders take writable text, so the tests pass
 * them copies of the literals. The last test derives file and directory names from the
 * configuration file's own path.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "gateway/error_pages.h"
#include "gateway/gateway_fixture.h"
#include "gateway/session_state.h"

namespace {

class DadSelection : public GatewayContextTest {
 protected:
  // The order gives the indexes the tests use: sales is 0, nohome 1, web 2. nohome lacks a default
  // page, and web lacks a username, so its requests set reqcreds.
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

// A redirect also has result 1, but then only path is compared, not the DAD or the service.
// service is 0 for a procedure, 1 for a document and 2 for an administration page.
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

// The first segment selects the DAD in any case, and document_path is matched as a beginning: in
// "/sales/docsarchive/F1/a.gif" the second segment starts with "docs", so the document is
// "F1/a.gif". Redirects keep the DAD as the URL spelled it, such as "/pls/SALES/".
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
    // The context owns these strings, so the old ones are freed and the new ones copied to the
    // heap.
    free(ctx_->cfg->adminPath);
    free(ctx_->cfg->defaultDAD);
    ctx_->cfg->adminPath = c.admin_path ? strdup(c.admin_path) : nullptr;
    ctx_->cfg->defaultDAD = c.default_dad ? strdup(c.default_dad) : nullptr;
    std::string pinfo = c.pinfo;
    // -1 is no valid index, so a DAD left unselected is caught below.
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
      // The call above had pinfo to write in, so this one gets a copy of its own.
      std::string again = c.pinfo;
      EXPECT_EQ(wwwurvp_ResolveVirtualPath(ctx_->cfg, "/pls", again.data(), &dad, &service, path,
                                           sizeof path, nullptr),
                0);
    }
  }
}

TEST_F(DadSelection, ARedirectPathNeverCarriesALineBreak) {
  ctx_->cfg->adminPath = strdup("/admin_/");
  // The line break follows the administration path and so would travel into the redirect; it comes
  // out as "%0D%0A". SCOTT in the expected path is the DAD's username in capitals.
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
  // The encoded path has 55 characters, too many for 48 bytes, so result and flag both stay 0 and
  // no cut path is used.
  char small[48];
  EXPECT_EQ(wwwurvp_ResolveVirtualPath(ctx_->cfg, "/pls", pinfo.data(), &dad, &service, small,
                                       sizeof small, &redirect),
            0);
  EXPECT_EQ(redirect, 0);
}

// "/sales/a%2Fb" decodes to "/sales/a/b", where "a" is no document path, so no DAD is found. For
// "/SALES/show" the url field keeps the spelling of the request, while dadname takes that of the
// configuration.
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
    // Messages of an earlier case would otherwise satisfy the log check.
    host_.log.clear();
    // fatal_in tells whether the call ended in a fatal error, so the test can go on after one.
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

// Every routing and refusal is decided on one resolution of the path as
// received: the spellings of one request come out as the same request, a
// control byte anywhere refuses the path whole, and what the core runs is
// what the resolution says.
TEST_F(DadSelection, OneResolutionOfEverySpelling) {
  // With this set, "/sales/admin_/gateway.htm" becomes "/adm/gateway.htm": everything up to the
  // administration path gives way to the directory passed to the call.
  ctx_->cfg->adminPath = strdup("/admin_/");
  struct Case {
    const char *script;
    const char *pinfo;  // PATH_INFO as received
    int found;
    int badpath;
    const char *path;  // the procedure text as the core runs it
    int admin;
    // Set only for the bare procedure name, in any case and however escaped: "GetDebug%53ession"
    // decodes to GetDebugSession and gets the DEBUG_CARTX package, while "scott.GetDebugSession"
    // or a document of that name leaves it 0.
    int debug;
    // found and refused can both be 1: the path was resolved, but it names a package that a URL
    // may not reach. Looking at found alone is not enough.
    int refused;
  } cases[] = {
      {"", "/sales/GetDebugSession", 1, 0, "DEBUG_CARTX.GetDebugSession", 0, WWWU_DEBUG_START, 0},
      {"", "/sales//GetDebugSession", 1, 0, "DEBUG_CARTX.GetDebugSession", 0, WWWU_DEBUG_START, 0},
      {"", "/sales/GetDebug%53ession", 1, 0, "DEBUG_CARTX.GetDebugSession", 0, WWWU_DEBUG_START, 0},
      {"", "/sales/kly/getdebugsession", 1, 0, "DEBUG_CARTX.GetDebugSession", 0, WWWU_DEBUG_START, 0},
      {"", "/sales%2FGetDebugSession", 1, 0, "DEBUG_CARTX.GetDebugSession", 0, WWWU_DEBUG_START, 0},
      {"", "/SALES/GETDEBUGSESSION%3Fx=1", 1, 0, "DEBUG_CARTX.GetDebugSession", 0, WWWU_DEBUG_START, 0},
      {"", "/sales/ResetDebug%53ession", 1, 0, "DEBUG_CARTX.ResetDebugSession", 0, WWWU_DEBUG_RESET, 0},
      {"/pls", "/sales/GetDebugSession", 1, 0, "DEBUG_CARTX.GetDebugSession", 0, WWWU_DEBUG_START, 0},
      // A control byte, a NUL above all, refuses the path whole.
      {"", "/sales/GetDebugSession%00", 0, 1, "", 0, 0, 0},
      {"", "/sales/GetDebugSession%00x", 0, 1, "", 0, 0, 0},
      {"", "/sales/Get%00DebugSession", 0, 1, "", 0, 0, 0},
      {"", "/sales/home%0d%0a", 0, 1, "", 0, 0, 0},
      {"", "/sales/home%7F", 0, 1, "", 0, 0, 0},
      {"", "/sales/home\t", 0, 1, "", 0, 0, 0},
      {"", "/sales/home%3F%00", 0, 1, "", 0, 0, 0},
      {"/p%01ls", "/sales/admin_/gateway.htm", 0, 1, "", 0, 0, 0},
      // Spellings of other procedures, which the name check refuses or the
      // database does not find; none of them is a debug session.
      {"", "/sales/GetDebugSession/", 0, 0, "", 0, 0, 0},
      {"", "/sales/GetDebugSession;x", 1, 0, "GetDebugSession;x", 0, 0, 0},
      {"", "/sales/GetDebugSession+", 1, 0, "GetDebugSession ", 0, 0, 0},
      {"", "/sales/scott.GetDebugSession", 1, 0, "scott.GetDebugSession", 0, 0, 0},
      {"", "/sales/%C0%AFGetDebugSession", 1, 0, "\xC0\xAFGetDebugSession", 0, 0, 0},
      {"", "/sales/docs/GetDebugSession", 1, 0, "GetDebugSession", 0, 0, 0},
      // The system's own packages, as the URL spells them.
      {"", "/sales/debug_cartx.GetDebugSession", 1, 0, "debug_cartx.GetDebugSession", 0, 0, 1},
      {"", "/sales/vkf%61dmin.add_attribute", 1, 0, "vkfadmin.add_attribute", 0, 0, 1},
      {"", "/sales/scott.dbms_output.put_line", 1, 0, "scott.dbms_output.put_line", 0, 0, 1},
      {"", "/sales/kly/sys.x", 1, 0, "sys.x", 0, 0, 1},
      // The administration path: decoded as the rest, its case counts, and
      // a "?" cuts the path before it is looked for.
      {"", "/sales/admin_/gateway.htm", 1, 0, "/adm/gateway.htm", 1, 0, 0},
      {"", "/sales/admin_%2Fgateway.htm", 1, 0, "/adm/gateway.htm", 1, 0, 0},
      {"", "/sales/admin_/gateway.htm%3Fx=/admin_/y", 1, 0, "/adm/gateway.htm", 1, 0, 0},
      {"", "/sales/ADMIN_/gateway.htm", 0, 0, "", 0, 0, 0},
      {"", "/sales/home%3F/admin_/gateway.htm", 1, 0, "home", 0, 0, 0},
  };
  for (const Case &c : cases) {
    // Handed over unfilled, so the resolver itself has to set each field checked below, also when
    // it refuses the path.
    wwwureq req;
    char path[256];
    wwwurr_ResolveRequest(ctx_->cfg, c.script, c.pinfo, "/adm/", path, sizeof path, &req);
    EXPECT_EQ(req.found, c.found) << c.pinfo;
    EXPECT_EQ(req.badpath, c.badpath) << c.pinfo;
    EXPECT_EQ(req.redirect, 0) << c.pinfo;
    if (c.found) {
      EXPECT_STREQ(path, c.path) << c.pinfo;
      EXPECT_EQ(req.dadindex, 0) << c.pinfo;
    } else {
      EXPECT_EQ(req.dadindex, -1) << c.pinfo;
    }
    EXPECT_EQ(req.admin, c.admin) << c.pinfo;
    EXPECT_EQ(req.debug, c.debug) << c.pinfo;
    EXPECT_EQ(req.refused, c.refused) << c.pinfo;
  }
  // Without the administration directory nothing is an administration page.
  wwwureq req;
  char path[256];
  wwwurr_ResolveRequest(ctx_->cfg, "", "/sales/kly/admin_/x", nullptr, path, sizeof path, &req);
  EXPECT_EQ(req.admin, 0);
  // A path longer than any buffer of the resolution is decoded whole.
  std::string long_path = "/sales/" + std::string(3000, 'p') + "%00";
  // A null script name is accepted. The escaped NUL stands behind 3000 characters, far past the
  // 256 bytes of path, and still makes badpath 1.
  wwwurr_ResolveRequest(ctx_->cfg, nullptr, long_path.c_str(), nullptr, path, sizeof path, &req);
  EXPECT_EQ(req.badpath, 1);
}

// Decoding makes one pass: "%2525" becomes "%25" and is not decoded again. An escape without two
// hex digits stays as it is.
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
  // What a decoded text held: a control byte, raw or escaped, a NUL too.
  const struct {
    const char *in;
    int controls;
    int nul;
  } held[] = {{"plain", 0, 0},  {"%00", 1, 1},    {"a%00b", 1, 1},   {"a%09", 1, 0},
              {"%7f", 1, 0},    {"a\x01b", 1, 0}, {"%1F", 1, 0},     {"%20+", 0, 0},
              {"%C0%AF", 0, 0}, {"%2500", 0, 0},  {"%0", 0, 0},      {"%%00", 0, 0}};
  for (const auto &h : held) {
    std::string a = h.in, b = h.in;
    // This call reports any control byte, the next one only a NUL: "a%09" gives 1 and 0.
    EXPECT_EQ(wwwudcc_DecodeURLCheckControls(a.data()), h.controls) << h.in;
    EXPECT_EQ(wwwudcn_DecodeURLCheckNul(b.data()), h.nul) << h.in;
    // std::string compares the full length, past a decoded NUL too, so both calls are shown to
    // decode alike.
    EXPECT_EQ(a, b) << h.in;
  }
  EXPECT_EQ(wwwudcc_DecodeURLCheckControls(nullptr), 0);
  EXPECT_EQ(wwwuhti_HexToInt('7'), 7);
  EXPECT_EQ(wwwuhti_HexToInt('a'), 10);
  EXPECT_EQ(wwwuhti_HexToInt('F'), 15);
}

TEST_F(DadSelection, DocumentSchemaAndMimeType) {
  char buf[64];
  // The schema is document_table up to and including its dot: "SCOTT.DOCS" gives "SCOTT.". A DAD
  // without a document table gives an empty text and still returns 1.
  EXPECT_EQ(wwwugds_GetDocumentSchema(&ctx_->cfg->dads[0], buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "SCOTT.");
  EXPECT_EQ(wwwugds_GetDocumentSchema(&ctx_->cfg->dads[1], buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "");
  host_.request("/pls", "/sales/docs/pic.gif");
  EXPECT_STREQ(wwwuemt_Ext2MimeType(&host_), "image/gif");
}

// Each name is cut from GQ_GATEWAY_CFG. The listener file swaps the extension for ".cfg" and is
// null without one, and the administration directory ends at the last slash. For the log directory
// the last two parts give way to "log/", so "/u/app/admin/gw.app" gives "/u/app/log/"; with no
// directory above those two, as in "/a/gw", the path comes back unchanged.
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
    // The caller owns the three strings; free() also accepts the null ones.
    free(listener);
    free(admin);
    free(log);
  }
  unsetenv("GQ_GATEWAY_CFG");
  // Without the variable there is no path to cut, and each of the three calls returns null.
  EXPECT_EQ(wwwalcf_ListenerCfgFile(), nullptr);
  EXPECT_EQ(wwwagad_GetAdminDir(), nullptr);
  EXPECT_EQ(wwwagld_GetLogDir(), nullptr);
}

}  // namespace
