// The administration pages: who may reach them, what they show (never a
// password, every value escaped), and the two forms that rewrite the
// configuration files.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include "gateway/admin_fixture.h"
#include "gateway/admin_pages.h"

namespace {

using AdminPages = AdminTest;

// The path runs through DAD "sales", which stores scott's credentials, so a request that sends
// none and still gets in would have been let in on the DAD's own logon.
const char kAdminPage[] = "/sales/admin_/gateway.htm";

// Covers both ways of naming nobody: the setting missing from the file, and the setting present
// with an empty value. Correct administrator credentials are sent each time, so the refusal can
// only come from the setting.
TEST_F(AdminPages, ClosedWhileNoAdministratorIsNamed) {
  for (const char *admins : {"", "administrators = \n"}) {
    std::string cfg = kAdminConfig;
    // std::string::replace throws when find returns npos, so kAdminConfig has to keep this line
    // exactly as spelled here, newline included.
    cfg.replace(cfg.find("administrators = admin\n"), strlen("administrators = admin\n"), admins);
    write_config(cfg);
    reinit();
    ZhvContext host;
    EXPECT_EQ(request(host, kAdminPage, "admin", "adminpw"), 0);
    // The whole output is compared, and the expected text has no line break between the status and
    // the header that follows it.
    EXPECT_EQ(host.output(), "Status: 403 ForbiddenContent-Type: text/html\r\n\r\n<page 403.htm>\n");
    EXPECT_EQ(db_->logons(), 0) << "nothing is logged on for a closed page";
  }
}

// The four requests share one db_, so the logon count checked at the end is a total. It has to be
// 1, for the last case alone: scott is turned away without adding to it although his password is
// right, and the wrong password adds nothing either.
TEST_F(AdminPages, OnlyAnAuthenticatedAdministratorGetsIn) {
  struct Case {
    const char *user, *password;
    int32_t authorized;
  } cases[] = {
      {nullptr, nullptr, 0},   // no credentials: asked for them
      {"scott", "tiger", 0},   // a database user, but no administrator
      {"admin", "wrong", 0},   // an administrator's name with a wrong password
      {"ADMIN", "adminpw", 1}, // names compare without regard to case
  };
  for (const Case &c : cases) {
    ZhvContext host;
    EXPECT_EQ(request(host, kAdminPage, c.user, c.password), c.authorized)
        << (c.user ? c.user : "(none)");
    if (c.authorized) {
      EXPECT_NE(host.output().find("id=\"dads\""), std::string::npos);
    } else {
      EXPECT_EQ(host.status(), "Status: 401 Unauthorized") << (c.user ? c.user : "(none)");
      // Every field of the DAD table has a name starting with DadAttrs, so this shows that none of
      // the form goes out with the refusal.
      EXPECT_EQ(host.output().find("DadAttrs"), std::string::npos);
    }
  }
  // The DAD's own stored credentials never stand in for the request's.
  EXPECT_EQ(db_->logons(), 1);
}

// ALL, in capitals here, lifts the limit on names but not the need to log on: scott, refused under
// "admin", now gets in, while a request without credentials is still answered with 401.
TEST_F(AdminPages, AllAdmitsEveryUserWhoLogsOn) {
  std::string cfg = kAdminConfig;
  cfg.replace(cfg.find("= admin\n"), strlen("= admin\n"), "= ALL\n");
  write_config(cfg);
  reinit();
  ZhvContext scott;
  EXPECT_EQ(request(scott, kAdminPage, "scott", "tiger"), 1);
  ZhvContext nobody;
  EXPECT_EQ(request(nobody, kAdminPage, nullptr, nullptr), 0);
  EXPECT_EQ(nobody.status(), "Status: 401 Unauthorized");
}

TEST_F(AdminPages, TheGatewayPageShowsEveryDadButNoPassword) {
  ZhvContext host;
  ASSERT_EQ(request(host, kAdminPage, "admin", "adminpw"), 1);
  std::string page = host.output();
  // rfind with position 0 can match only at the start, so this checks that the page begins with
  // this text.
  EXPECT_EQ(page.rfind("Content-Type: text/html\r\n\r\n<!DOCTYPE html>", 0), 0u);
  // Two DADs give three rows, the last one empty for a new DAD.
  EXPECT_EQ(count_of(page, "<tr class=\"dad\">"), 3u);
  EXPECT_EQ(field_value(page, "DadAttrs.0.0"), "sales");
  EXPECT_EQ(field_value(page, "DadAttrs.0.3"), "scott");
  EXPECT_EQ(field_value(page, "DadAttrs.1.0"), "web");
  EXPECT_EQ(field_value(page, "DadAttrs.2.0"), "");
  EXPECT_EQ(field_value(page, "DadAttrs.3.0"), "<none>");
  EXPECT_EQ(field_value(page, "DefaultDAD"), "sales");
  for (const char *secret : {"tiger", "webpw", "adminpw"})
    EXPECT_EQ(page.find(secret), std::string::npos) << secret << " is never shown";
  // The complete tag is compared, attribute order included, so a change to how input fields are
  // written has to be followed here. The password field is there, but its VALUE stays empty even
  // though the DAD has a stored password.
  EXPECT_NE(page.find("<INPUT TYPE=\"password\" size=\"35\" NAME=\"DadAttrs.0.2\" VALUE=\"\">"),
            std::string::npos);
  EXPECT_NE(page.find("<INPUT TYPE=\"hidden\" size=\"35\" NAME=\"DadAttrs.0.8\""),
            std::string::npos);
  // Not after a change: both outcome sections keep their markers (hidden).
  EXPECT_EQ(attribute_of(page, "success", "class"), "ok <!#success_begin#");
  EXPECT_EQ(attribute_of(page, "failure", "class"), "failed <!#failure_begin#");
  // The loop markers delimit the row that is repeated for each DAD; they must be used up and not
  // reach the browser.
  EXPECT_EQ(page.find("#begin_loop#"), std::string::npos);
  EXPECT_EQ(page.find("#end_loop#"), std::string::npos);
}

// Each hostile value carries its own alert number, which shows the route that let it through: 1 a
// DAD name, 2 a DAD setting, 3 a MIME type of the listener file, 4 the query string.
TEST_F(AdminPages, EveryValueWrittenIntoAPageIsEscaped) {
  // The section is appended after "sales" and "web" and so becomes row 2. No reinit follows, so
  // the expectations hold only if the page takes its rows from the file at the time of the
  // request.
  write_config(std::string(kAdminConfig) +
               "[DAD_x\"><script>alert(1)</script>]\nusername = a'b&c\ndefault_page = "
               "\"><img src=x onerror=alert(2)>\n");
  // The text is appended as a further MIME line, so kAdminListenerConfig has to end inside its
  // MIME type list. The two spaces split the line into type and extension, which come back as
  // fields 1 and 2 of row 1.
  write_file("gw.cfg", std::string(kAdminListenerConfig) + "\"><script>alert(3)</script>  "
                                                           "x<y\n");
  ZhvContext host;
  ASSERT_EQ(request(host, kAdminPage, "admin", "adminpw", {}, "schema=<script>alert(4)</script>"),
            1);
  std::string page = host.output();
  EXPECT_EQ(field_value(page, "DadAttrs.2.0"), "x&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;");
  EXPECT_EQ(field_value(page, "DadAttrs.2.3"), "a&#39;b&amp;c");
  // This also requires the shipped template to contain no plain <script> tag of its own, since the
  // search covers the whole page.
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(4)&lt;/script&gt;"), std::string::npos);

  ZhvContext listener;
  ASSERT_EQ(request(listener, "/sales/admin_/listener.htm", "admin", "adminpw"), 1);
  std::string lpage = listener.output();
  EXPECT_EQ(field_value(lpage, "MimeTypes.1.1"), "&quot;&gt;&lt;script&gt;alert(3)&lt;/script&gt;");
  EXPECT_EQ(field_value(lpage, "MimeTypes.1.2"), "x&lt;y");
  EXPECT_EQ(lpage.find("<script>"), std::string::npos);
}

// Asks for the page once by the bare directory and twice by name, and under two front ends,
// because one section depends on which of them serves the request.
TEST_F(AdminPages, TheListenerPage) {
  ZhvContext host;
  host.frontend = WWWB_FRONTEND_CGI;
  ASSERT_EQ(request(host, "/sales/admin_/", "admin", "adminpw"), 1) << "the directory: listener";
  std::string page = host.output();
  EXPECT_EQ(field_value(page, "HomePage"), "/sales/home");
  EXPECT_EQ(field_value(page, "MaxFileCache"), "200");
  EXPECT_EQ(field_value(page, "ServerPort"), "8080");
  EXPECT_EQ(field_value(page, "OnlyClient"), "127.0.0.1");
  EXPECT_EQ(field_value(page, "LoggingLevel"), "Standard");
  EXPECT_EQ(field_value(page, "DirMaps.0.1"), "/srv/static/");
  EXPECT_EQ(field_value(page, "DirMaps.0.2"), "/static/");
  // One mapping and two empty pairs; one MIME type and three empty pairs.
  EXPECT_EQ(field_value(page, "DirMaps.2.1"), "");
  EXPECT_EQ(field_value(page, "DirMaps.3.1"), "<none>");
  EXPECT_EQ(field_value(page, "MimeTypes.3.1"), "");
  EXPECT_EQ(field_value(page, "MimeTypes.4.1"), "<none>");
  // The listener's own section shows only under pagegate's listener.
  EXPECT_EQ(attribute_of(page, "listener", "class"), "<!#listener_begin#");
  ZhvContext own;
  own.frontend = WWWB_FRONTEND_LISTENER;
  ASSERT_EQ(request(own, "/sales/admin_/listener.htm", "admin", "adminpw"), 1);
  EXPECT_EQ(attribute_of(own.output(), "listener", "class"), "");

  // The request helper only builds GET and POST, so this one is put together by hand and passed to
  // serve. The method is set on both sides of head.request so that it is HEAD whatever that call
  // stores. Only the header may come back, without the page.
  ZhvContext head;
  head.env["REQUEST_METHOD"] = "HEAD";
  head.request("/pls", "/sales/admin_/listener.htm");
  head.env["REQUEST_METHOD"] = "HEAD";
  head.user = "admin";
  head.password = "adminpw";
  ASSERT_EQ(serve(head), 1);
  EXPECT_EQ(head.output(), "Content-Type: text/html\r\n\r\n");
}

// "First" does not mean leftmost: #default_mime# stands earlier in the line and is left alone,
// while #home_page# is replaced. A template line should therefore hold a single marker. Text
// between # signs that is no known marker, such as #nothing#, passes through unchanged.
TEST_F(AdminPages, OnlyTheFirstMarkerOfALineIsReplaced) {
  // Overwrites the template in the administration directory. The second template written below
  // takes effect without a reinit, so templates are read for each request.
  write_file("listener.htm", "a #default_mime# b #home_page# c\n#nothing#\n");
  ZhvContext host;
  ASSERT_EQ(request(host, "/sales/admin_/listener.htm", "admin", "adminpw"), 1);
  EXPECT_EQ(host.output(),
            "Content-Type: text/html\r\n\r\na #default_mime# b <INPUT TYPE=\"text\" size=\"35\" "
            "NAME=\"HomePage\" VALUE=\"/sales/home\"> c\n#nothing#\n");
  // A marker of the other template writes nothing on this one.
  write_file("listener.htm", "[#begin_loop#][#default_dad#]\n");
  ZhvContext other;
  ASSERT_EQ(request(other, "/sales/admin_/listener.htm", "admin", "adminpw"), 1);
  EXPECT_EQ(other.output(), "Content-Type: text/html\r\n\r\n[][#default_dad#]\n");
}

// The 404 has to come from the form of the path, not from a file that happens to be missing:
// sub/gateway.htm is created here, and ../admin/gateway.htm leads back to the real template. Only
// nosuch.htm names nothing. The requests still return 1, because the administrator was authorized
// and only the page is refused.
TEST_F(AdminPages, OnlyPagesOfTheAdministrationDirectoryAreServed) {
  ASSERT_EQ(mkdir((dir_ + "/admin/sub").c_str(), 0700), 0);
  write_file("sub/gateway.htm", "elsewhere\n");
  for (const char *path : {"/sales/admin_/nosuch.htm", "/sales/admin_/sub/gateway.htm",
                           "/sales/admin_/../admin/gateway.htm", "/sales/admin_/sub/"}) {
    ZhvContext host;
    EXPECT_EQ(request(host, path, "admin", "adminpw"), 1) << path;
    EXPECT_EQ(host.output(), "Status: 404 Not FoundContent-Type: text/html\r\n\r\n<page 404.htm>\n") << path;
  }
}

// The posted gateway form: the page's rows with the empty one filled in.
std::vector<std::pair<std::string, std::string>> gateway_form(const std::string &new_name) {
  // The default changes from "sales" to "web", so that a save can be seen in this setting too.
  std::vector<std::pair<std::string, std::string>> form = {{"DefaultDAD", "web"}};
  // Columns follow the field numbers of the page: 0 name, 2 password, 3 user name, 4 default page,
  // 13 connmax. The passwords of the two existing DADs are blank because the page sends them out
  // blank, and a browser would post them back that way.
  const char *rows[][14] = {
      {"sales", "", "", "scott", "home", "", "", "", "", "", "", "", "", ""},
      {"web", "", "", "", "home", "", "", "", "", "", "", "", "", ""},
      {new_name.c_str(), "", "newpw", "scott", "home", "", "", "", "", "", "", "", "Yes", "3"},
  };
  // Gives 3 * 14 = 42 fields besides DefaultDAD, from DadAttrs.0.0 to DadAttrs.2.13. Other tests
  // pick out single fields by these names, for example DadAttrs.2.13 for the connmax of the new
  // DAD.
  for (int d = 0; d < 3; ++d)
    for (int k = 0; k < 14; ++k)
      form.push_back({"DadAttrs." + std::to_string(d) + "." + std::to_string(k), rows[d][k]});
  return form;
}

TEST_F(AdminPages, SavingTheGatewayFormKeepsStoredPasswords) {
  ZhvContext host;
  ASSERT_EQ(request(host, "/sales/admin_/SetGatewayCfg", "admin", "adminpw", gateway_form("shop")),
            1);
  EXPECT_EQ(host.settings_changed, 1);
  std::string page = host.output();
  EXPECT_EQ(attribute_of(page, "success", "class"), "ok ") << "the success section shows";
  EXPECT_EQ(attribute_of(page, "failure", "class"), "failed <!#failure_begin#");
  // Three saved DADs and the blank row for the next one make 4.
  EXPECT_EQ(count_of(page, "<tr class=\"dad\">"), 4u) << "the page shows the file as written";
  EXPECT_EQ(page.find("newpw"), std::string::npos);

  // The file is read back through the gateway's own reader into a zeroed state, so the checks
  // cover what a later start would load and not just the text on disk.
  wwwcfgstate *cfg = static_cast<wwwcfgstate *>(calloc(1, sizeof(wwwcfgstate)));
  ASSERT_EQ(wwwsrgf_ReadGatewayFile(cfg, path("gw.app").c_str()), 1);
  EXPECT_EQ(cfg->lastdad, 2);
  // lastdad is the index of the last DAD, so 2 stands for three DADs. The check above is an EXPECT
  // and this condition guards the entries; an ASSERT would leave the test before the state is
  // freed.
  if (cfg->lastdad == 2) {
    EXPECT_STREQ(cfg->defaultDAD, "web");
    EXPECT_STREQ(cfg->administrators, "admin") << "settings the form does not carry stay";
    EXPECT_STREQ(cfg->adminPath, "/admin_/");
    EXPECT_STREQ(cfg->dads[0].values[WWWDAD_PASSWORD], "tiger") << "an empty password keeps it";
    EXPECT_STREQ(cfg->dads[1].values[WWWDAD_PASSWORD], "webpw");
    EXPECT_STREQ(cfg->dads[2].values[WWWDAD_NAME], "shop");
    EXPECT_STREQ(cfg->dads[2].values[WWWDAD_PASSWORD], "newpw");
    EXPECT_STREQ(cfg->dads[2].values[WWWDAD_CONNMAX], "3");
  }
  wwwsfcs_FreeConfigState(cfg);
}

// A DAD name the file cannot hold, or one that another row already has
// (in any case: the first of two would shadow the second, whose settings
// would never be used although the page said they were saved), fails the
// save and leaves the file as it was.
TEST_F(AdminPages, ABadDadNameLeavesTheFileAsItWas) {
  // The first name would close its section header and open another section on a new line. "sales"
  // repeats row 0 as it stands, and "WEB" repeats row 1 in another case. The expected reason
  // contains &#39; because messages are escaped on the page like any other value.
  const struct {
    const char *name, *reason;
  } cases[] = {
      {"x]\n[GQGATEWAY", "A DAD name may hold only letters, digits, &#39;_&#39;"},
      {"sales", "Two DADs have the same name."},
      {"WEB", "Two DADs have the same name."},
  };
  for (const auto &c : cases) {
    std::string before = read_file("gw.app");
    ZhvContext host;
    // A failed save still returns 1: the request was served, and the failure shows only in the
    // page, the unchanged file and settings_changed.
    ASSERT_EQ(request(host, "/sales/admin_/SetGatewayCfg", "admin", "adminpw",
                      gateway_form(c.name)),
              1);
    EXPECT_EQ(host.settings_changed, 0) << c.name;
    EXPECT_EQ(read_file("gw.app"), before) << c.name;
    std::string page = host.output();
    EXPECT_EQ(attribute_of(page, "failure", "class"), "failed ") << c.name;
    EXPECT_EQ(attribute_of(page, "success", "class"), "ok <!#success_begin#") << c.name;
    EXPECT_NE(page.find(c.reason), std::string::npos) << c.name;
  }
}

// A DAD value or a default DAD too long for a line of the file fails the
// save, which would otherwise write it cut and say it was saved.
TEST_F(AdminPages, AGatewayValueTooLongForALineIsRefused) {
  // A line may take 1023 characters, newline included. The key, its padding and the newline use
  // 19, which leaves 1004 for the value. The padding must match what the writer puts out, or the
  // limit tested here shifts.
  const std::string page_fits(1023 - strlen("default_page   =  \n"), 'p');
  // Both values are one character over: 1005 for the page, and 1023 - 14 + 1 = 1010 for the
  // default DAD, so each line would come to 1024.
  for (const auto &[field, value] : std::vector<std::pair<std::string, std::string>>{
           {"DadAttrs.2.4", page_fits + "p"},
           {"DefaultDAD", std::string(1023 - strlen("defaultDAD = \n") + 1, 'w')}}) {
    auto form = gateway_form("shop");
    for (auto &entry : form)
      if (entry.first == field) entry.second = value;
    std::string before = read_file("gw.app");
    ZhvContext host;
    ASSERT_EQ(request(host, "/sales/admin_/SetGatewayCfg", "admin", "adminpw", form), 1);
    EXPECT_EQ(host.settings_changed, 0) << field;
    EXPECT_EQ(read_file("gw.app"), before) << field;
    EXPECT_EQ(attribute_of(host.output(), "failure", "class"), "failed ") << field;
    EXPECT_NE(host.output().find("A value is too long for a line of the configuration file."),
              std::string::npos)
        << field;
  }
  // The other side of the limit: with 1004 characters the line is exactly 1023 long and must be
  // found whole in the file.
  auto form = gateway_form("shop");
  for (auto &entry : form)
    if (entry.first == "DadAttrs.2.4") entry.second = page_fits;
  ZhvContext host;
  ASSERT_EQ(request(host, "/sales/admin_/SetGatewayCfg", "admin", "adminpw", form), 1);
  EXPECT_EQ(host.settings_changed, 1);
  EXPECT_NE(read_file("gw.app").find("default_page   =  " + page_fits + "\n"), std::string::npos);
}

// The host and port in Origin, or in Referer when there is no Origin, must equal the Host header.
// The refused cases rule out looser comparisons: the second has the right host only in its path,
// the third only as the beginning of a longer name, and the fourth has no Host to compare with.
// Letter case and the scheme make no difference, as the two accepted addresses show.
TEST_F(AdminPages, AFormPostedFromAnotherSiteIsRefused) {
  struct Case {
    const char *origin, *referer, *host;
    bool taken;
  } cases[] = {
      {"http://evil.example", nullptr, "gw.example:8080", false},
      {nullptr, "http://evil.example/gw.example:8080/", "gw.example:8080", false},
      {"http://gw.example:8080.evil.example", nullptr, "gw.example:8080", false},
      {"http://gw.example:8080", nullptr, nullptr, false},
      {"http://GW.example:8080", nullptr, "gw.example:8080", true},
      {nullptr, "https://gw.example:8080/sales/admin_/gateway.htm", "gw.example:8080", true},
      {nullptr, nullptr, nullptr, true},  // no browser form: nothing to compare
  };
  for (const Case &c : cases) {
    // An accepted form leaves [DAD_shop] in the file, and the check below looks for that section.
    // Without a fresh file, a later refused case would find the section left by an earlier one.
    write_config(kAdminConfig);
    ZhvContext host;
    // Headers are set only when given, so a null here means an absent header and not an empty one.
    if (c.origin) host.env["HTTP_ORIGIN"] = c.origin;
    if (c.referer) host.env["HTTP_REFERER"] = c.referer;
    if (c.host) host.env["HTTP_HOST"] = c.host;
    ASSERT_EQ(request(host, "/sales/admin_/SetGatewayCfg", "admin", "adminpw",
                      gateway_form("shop")),
              1);
    std::string label =
        std::string(c.origin ? c.origin : "-") + " " + (c.referer ? c.referer : "-");
    EXPECT_EQ(host.settings_changed, c.taken ? 1 : 0) << label;
    EXPECT_EQ(read_file("gw.app").find("[DAD_shop]") != std::string::npos, c.taken) << label;
    if (!c.taken) {
      EXPECT_EQ(host.status(), "Status: 403 Forbidden") << label;
    }
  }
}

TEST_F(AdminPages, SavingTheListenerForm) {
  std::vector<std::pair<std::string, std::string>> form = {
      {"HomePage", "/web/home"},    {"DefaultMimeType", "text/plain"}, {"MaxFileCache", "3000000"},
      {"MaxFileThreads", "4"},      {"MaxDispatcherThreads", "6"},      {"LoggingLevel", "Debug"},
      {"OnlyClient", "0.0.0.0"},    {"ServerPort", "1"},                {"DirMaps.0.1", "/srv/a"},
      {"DirMaps.0.2", "/a/"},       {"DirMaps.1.1", ""},                {"DirMaps.1.2", ""},
      {"MimeTypes.0.1", "text/css"}, {"MimeTypes.0.2", "css"},          {"MimeTypes.1.1", ""},
      {"MimeTypes.1.2", ""},
  };
  ZhvContext host;
  ASSERT_EQ(request(host, "/sales/admin_/SetListenerCfg", "admin", "adminpw", form), 1);
  EXPECT_EQ(host.settings_changed, 1);
  EXPECT_EQ(attribute_of(host.output(), "success", "class"), "ok ");
  // This copy is also the reference for the refused saves further down, which must leave the file
  // identical to it.
  std::string file = read_file("gw.cfg");
  for (const char *line :
       {"HomePage = /web/home\n", "DefaultMimeType = text/plain\n",
        "MaxFileCache = 3000000\n", "LoggingLevel = Debug\n", "MaxFileThreads = 4\n",
        "MaxDispatcherThreads = 6\n",
        // Taken from the configuration, not from the form's hidden fields;
        // the settings the form does not show stay as well.
        "OnlyClient = 127.0.0.1\n", "SERVER_PORT = 8080\n", "ReadTimeout = 7\n",
        "/srv/a  /a/\n", "text/css  css\n"}) {
    EXPECT_NE(file.find(line), std::string::npos) << line << "in\n" << file;
  }
  // The posted mappings replace the old list and are not added to it.
  EXPECT_EQ(file.find("/srv/static"), std::string::npos);

  // A value that would start a line of its own is refused.
  form[0].second = "/x\n[DirMaps]\n/ /";
  ZhvContext bad;
  ASSERT_EQ(request(bad, "/sales/admin_/SetListenerCfg", "admin", "adminpw", form), 1);
  EXPECT_EQ(bad.settings_changed, 0);
  EXPECT_EQ(read_file("gw.cfg"), file);
  EXPECT_EQ(attribute_of(bad.output(), "failure", "class"), "failed ");

  // A value too long for a line of the file is refused rather than saved
  // cut; one that just fits its line is saved whole.
  form[0].second = "/web/home";
  // "HomePage = " and the newline take 12 of the 1023 characters, leaving 1011.
  const std::string fits(1023 - strlen("HomePage = \n"), 'h');
  ASSERT_EQ(form[8].first, "DirMaps.0.1");  // beside "/a/"
  // The pairs are an index into form and the value to put there. A mapping shares its line with
  // the second path: two spaces, "/a/" and the newline take 6, so 1017 would fit and 1018 is
  // refused.
  for (const auto &[field, value] : std::vector<std::pair<size_t, std::string>>{
           {0, fits + "h"}, {8, std::string(1023 - strlen("  /a/\n") + 1, 'd')}}) {
    auto longer = form;
    longer[field].second = value;
    ZhvContext too_long;
    ASSERT_EQ(request(too_long, "/sales/admin_/SetListenerCfg", "admin", "adminpw", longer), 1);
    EXPECT_EQ(too_long.settings_changed, 0) << longer[field].first;
    EXPECT_EQ(read_file("gw.cfg"), file) << longer[field].first;
    EXPECT_NE(too_long.output().find("A value is too long for a line of the configuration file."),
              std::string::npos)
        << longer[field].first;
  }
  form[0].second = fits;
  ZhvContext whole;
  ASSERT_EQ(request(whole, "/sales/admin_/SetListenerCfg", "admin", "adminpw", form), 1);
  EXPECT_EQ(whole.settings_changed, 1);
  EXPECT_NE(read_file("gw.cfg").find("HomePage = " + fits + "\n"), std::string::npos);
}

// The one field posted is valid, yet nothing of it is written: a form is saved as a whole or not
// at all.
TEST_F(AdminPages, AListenerFormWithoutMimeTypesFails) {
  std::string before = read_file("gw.cfg");
  ZhvContext host;
  ASSERT_EQ(request(host, "/sales/admin_/SetListenerCfg", "admin", "adminpw",
                    {{"HomePage", "/web/home"}}),
            1);
  EXPECT_EQ(host.settings_changed, 0);
  EXPECT_EQ(read_file("gw.cfg"), before);
  EXPECT_EQ(attribute_of(host.output(), "failure", "class"), "failed ");
  EXPECT_EQ(attribute_of(host.output(), "reason", "class"), "<no attribute>");
}

// The listener form is checked as pagegate's start checks the file, by the
// same check: a value the listener would refuse, or would read otherwise
// than written, is not saved, and the page names each one; the values at
// the limits, 0 (the default) and an empty field (unset) are saved.
TEST_F(AdminPages, TheListenerFormIsCheckedAsTheStartChecksTheFile) {
  const std::vector<std::pair<std::string, std::string>> form = {
      {"HomePage", "/web/home"},     {"DefaultMimeType", "text/plain"}, {"MaxFileCache", "200"},
      {"MaxFileThreads", "4"},       {"MaxDispatcherThreads", "6"},      {"LoggingLevel", "Debug"},
      {"MimeTypes.0.1", "text/css"}, {"MimeTypes.0.2", "css"},
  };
  // Returns a copy of the base form with the named values exchanged. A name that the base form
  // lacks is ignored, so a new case can only change fields listed above.
  auto with = [&form](const std::vector<std::pair<std::string, std::string>> &changed) {
    auto f = form;
    for (auto &entry : f)
      for (const auto &c : changed)
        if (entry.first == c.first) entry.second = c.second;
    return f;
  };
  // The numbers cover plain text, trailing text, a sign, and values beyond the range, with 10001
  // just past the upper limit. The last case has two wrong fields and expects both messages, in
  // form order and separated by a space.
  const struct {
    std::vector<std::pair<std::string, std::string>> changed;
    std::vector<std::string> said;
  } refused[] = {
      {{{"MaxFileThreads", "abc"}}, {"MaxFileThreads = abc is not a whole number."}},
      {{{"MaxFileThreads", "2x"}}, {"MaxFileThreads = 2x is not a whole number."}},
      {{{"MaxFileThreads", "-3"}}, {"MaxFileThreads = -3 is not a whole number."}},
      {{{"MaxDispatcherThreads", "100000"}},
       {"MaxDispatcherThreads = 100000 is not a whole number from 1 to 10000."}},
      {{{"MaxDispatcherThreads", "10001"}},
       {"MaxDispatcherThreads = 10001 is not a whole number from 1"}},
      {{{"LoggingLevel", "Loud"}}, {"LoggingLevel = Loud is not a level (Test, ETest, None"}},
      {{{"MaxFileCache", "lots"}}, {"MaxFileCache = lots is not a whole number."}},
      {{{"MaxFileThreads", "abc"}, {"MaxDispatcherThreads", "0x"}},
       {"MaxFileThreads = abc is not a whole number. "
        "MaxDispatcherThreads = 0x is not a whole number."}},
  };
  for (const auto &c : refused) {
    const std::string label = c.changed[0].first + " = " + c.changed[0].second;
    const std::string before = read_file("gw.cfg");
    ZhvContext host;
    ASSERT_EQ(request(host, "/sales/admin_/SetListenerCfg", "admin", "adminpw", with(c.changed)), 1);
    EXPECT_EQ(host.settings_changed, 0) << label;
    EXPECT_EQ(read_file("gw.cfg"), before) << label;
    const std::string page = host.output();
    EXPECT_EQ(attribute_of(page, "failure", "class"), "failed ") << label;
    EXPECT_EQ(attribute_of(page, "success", "class"), "ok <!#success_begin#") << label;
    for (const std::string &said : c.said)
      EXPECT_NE(page.find(said), std::string::npos) << said << "\n" << page;
  }
  const std::vector<std::vector<std::pair<std::string, std::string>>> taken = {
      {{"MaxFileThreads", "10000"}, {"MaxDispatcherThreads", "1"}},
      {{"MaxFileThreads", "0"}, {"MaxDispatcherThreads", ""}, {"LoggingLevel", "edebug"}},
  };
  // The file is not reset between these cases; each save overwrites the one before, and the lines
  // searched for are those of the current case.
  for (const auto &changed : taken) {
    ZhvContext host;
    ASSERT_EQ(request(host, "/sales/admin_/SetListenerCfg", "admin", "adminpw", with(changed)), 1);
    EXPECT_EQ(host.settings_changed, 1) << changed[0].second;
    EXPECT_EQ(attribute_of(host.output(), "success", "class"), "ok ") << changed[0].second;
    for (const auto &[name, value] : changed) {
      // For an empty field only the successful save is checked, since there is no value to look
      // for.
      if (!value.empty()) {
        EXPECT_NE(read_file("gw.cfg").find(name + " = " + value + "\n"), std::string::npos) << name;
      }
    }
  }
}

// A DAD's connmax on the gateway form is checked as pagegate's start checks
// the file: a value that would stop the next start is not saved.
TEST_F(AdminPages, TheGatewayFormChecksConnmaxAsTheStartDoes) {
  // Changes column 13 of row 2, the connmax of the new DAD, and leaves the rest of the form valid,
  // so that a refusal can only be due to connmax.
  auto form_with = [](const std::string &connmax) {
    auto form = gateway_form("shop");
    for (auto &entry : form)
      if (entry.first == "DadAttrs.2.13") entry.second = connmax;
    return form;
  };
  // Zero is refused here, unlike the thread counts of the listener form, where it stands for the
  // default. "4 5" fails on the blank inside the number, whereas the blanks around " 7 " below are
  // accepted.
  for (const char *bad : {"lots", "0", "10001", "-2", "4 5"}) {
    const std::string before = read_file("gw.app");
    ZhvContext host;
    ASSERT_EQ(request(host, "/sales/admin_/SetGatewayCfg", "admin", "adminpw", form_with(bad)), 1);
    EXPECT_EQ(host.settings_changed, 0) << bad;
    EXPECT_EQ(read_file("gw.app"), before) << bad;
    EXPECT_EQ(attribute_of(host.output(), "failure", "class"), "failed ") << bad;
    const std::string said =
        std::string("DAD shop: connmax = ") + bad + " is not a whole number from 1 to 10000.";
    EXPECT_NE(host.output().find(said), std::string::npos) << said << "\n" << host.output();
  }
  for (const char *good : {"10000", " 7 ", ""}) {
    // Starts each case without [DAD_shop], so that finding the section proves this save and not
    // the previous one.
    write_config(kAdminConfig);
    ZhvContext host;
    ASSERT_EQ(request(host, "/sales/admin_/SetGatewayCfg", "admin", "adminpw", form_with(good)), 1);
    EXPECT_EQ(host.settings_changed, 1) << good;
    EXPECT_NE(read_file("gw.app").find("[DAD_shop]"), std::string::npos) << good;
  }
}

// The text of the element with id in a page, or "<no element>".
std::string text_of(const std::string &page, const std::string &id) {
  // The pattern includes the closing >, so id has to be the last attribute of the tag. For
  // id="schema">HR</b> the result is "HR".
  size_t at = page.find("id=\"" + id + "\">");
  if (at == std::string::npos) return "<no element>";
  at = page.find('>', at) + 1;
  // The text ends at the next <, so an element nested inside would cut it short. If no < follows,
  // the length becomes huge and substr returns the rest of the page.
  return page.substr(at, page.find('<', at) - at);
}

// "Schema:" on the gateway page names the schema a request names (its query
// or the SCHEMA.PROC page that linked to it), else the schema of the DAD
// the page was reached through: the owner of its document table, its user,
// or (a DAD of request credentials) the user who logged on. The page's own
// address, where its form posts from, names no schema.
TEST_F(AdminPages, TheSchemaIsTheRequestsElseTheDads) {
  // The new DAD must be known to the gateway itself, since a request goes through /docs; hence the
  // reinit.
  write_config(std::string(kAdminConfig) + "[DAD_docs]\nusername = scott\npassword = tiger\n"
                                           "document_table = hr.documents\n");
  reinit();
  // The referers place dots where a careless search for SCHEMA.PROC would stumble: in the query
  // (a=1.5), in the page name gateway.htm, and in a host name with no path or only "/" after it.
  // Without a named schema, "docs" gives hr from hr.documents, although its user is scott.
  const struct {
    const char *path, *query, *referer, *schema;
  } cases[] = {
      {"/sales/admin_/gateway.htm", "", nullptr, "scott"},
      {"/sales/admin_/gateway.htm", "schema=HR", nullptr, "HR"},
      {"/sales/admin_/gateway.htm", "", "http://gw.example/pls/sales/SCOTT.PROC?a=1.5", "SCOTT"},
      {"/sales/admin_/gateway.htm", "", "http://gw.example/pls/sales/admin_/gateway.htm", "scott"},
      {"/sales/admin_/gateway.htm", "", "http://gw.example:8080", "scott"},
      {"/sales/admin_/gateway.htm", "", "http://gw.example:8080/", "scott"},
      {"/docs/admin_/gateway.htm", "", nullptr, "hr"},
      {"/web/admin_/gateway.htm", "", nullptr, "admin"},
  };
  for (const auto &c : cases) {
    ZhvContext host;
    if (c.referer != nullptr) host.env["HTTP_REFERER"] = c.referer;
    ASSERT_EQ(request(host, c.path, "admin", "adminpw", {}, c.query), 1) << c.path;
    EXPECT_EQ(text_of(host.output(), "schema"), c.schema)
        << c.path << " " << c.query << " " << (c.referer ? c.referer : "-");
  }
}

// Calls the name check directly, without a request or a password: it decides only whether a name
// is on the comma-separated list, and a null user or an unset list gives 0.
TEST_F(AdminPages, IsAdminUser) {
  struct Case {
    const char *admins;
    const char *user;
    int want;
  } cases[] = {
      {nullptr, "admin", 0}, {"", "admin", 0},         {"all", "anyone", 1},
      {"ALL", "x", 1},       {"scott,admin", "ADMIN", 1}, {"scott,admin", "sys", 0},
      {"scott", nullptr, 0},
  };
  ZhvContext host;
  wwwctx *ctx = make_context(&host);
  for (const Case &c : cases) {
    // The configuration owns this string on the heap. The old one is freed before it is replaced,
    // and strdup supplies one that wwwxfc_FreeContext can release after the last case.
    free(ctx->cfg->administrators);
    ctx->cfg->administrators = c.admins ? strdup(c.admins) : nullptr;
    EXPECT_EQ(wwwaidu_IsAdminUser(ctx, c.user), c.want)
        << (c.admins ? c.admins : "(unset)") << " " << (c.user ? c.user : "(null)");
  }
  wwwxfc_FreeContext(ctx);
}

}  // namespace
