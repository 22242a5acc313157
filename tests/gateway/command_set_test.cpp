// Command sets that a page carries: parsing, dispatch by name, and the
// commands, with administration work done only for an administrator and no
// text of the page ever becoming statement text.
#include <gtest/gtest.h>
#include <string.h>

#include "gateway/admin_fixture.h"
#include "gateway/commands/command_set.h"

namespace {

// Each test fills page_ with a page's lines, the simulated procedure "page" prints them, and the
// gateway picks the command set out of that output. run() does this for the usual layout and
// copies what a test needs from the request's host, which lives only as long as the call.
class CommandSets : public AdminTest {
 protected:
  // The base set-up comes first because the steps after it use db_. DAD "adm" counts only once the
  // file is written and reinit() has run.
  void SetUp() override {
    AdminTest::SetUp();
    // DAD "adm" logs on as the administrator with its own credentials.
    write_config(std::string(kAdminConfig) + "[DAD_adm]\nusername = admin\npassword = adminpw\n");
    reinit();
    // The lambda reads page_ when the request calls it, so a test changes the page by filling
    // page_ before its request, with no new registration.
    db_->add_procedure({"page", {}, [this](dbsim::Call &c) {
                          for (const std::string &line : page_) c.print(line);
                        }});
    db_->add_procedure({"logit", {}, [this](dbsim::Call &) { ++logit_calls_; }});
    db_->add_procedure({"boom", {}, [](dbsim::Call &c) { c.raise(20002, "boom failed"); }});
  }

  // Serves /dad/page with the page's lines: the command set, then a body.
  std::string run(const char *dad, std::vector<std::string> commands,
                  const char *open = "<ymkcmds>") {
    // The assignment drops the lines of an earlier run. The opening line is a parameter so that a
    // test can add when=before to it.
    page_ = {open};
    for (std::string &c : commands) page_.push_back("<cmd>" + c + "</cmd>");
    page_.push_back("</ymkcmds>");
    // This line lies behind the closing tag, so its presence in the output tells whether the body
    // was still sent.
    page_.push_back("<html>done</html>");
    ZhvContext host;
    EXPECT_EQ(request(host, std::string("/") + dad + "/page", nullptr, nullptr), 1);
    last_log_ = host.all_log();
    settings_changed_ = host.settings_changed;
    return host.output();
  }

  // Counts statements, not occurrences: each comparison adds 0 or 1, so a statement holding the
  // fragment twice counts once.
  size_t executed_with(const std::string &fragment) const {
    size_t n = 0;
    for (const std::string &s : executed()) n += s.find(fragment) != std::string::npos;
    return n;
  }

  std::vector<std::string> page_;
  // Adds up over the runs of one test, while last_log_ and settings_changed_ are replaced by each
  // run.
  int logit_calls_ = 0;
  std::string last_log_;
  int settings_changed_ = 0;
};

// The text is decoded first, then cut at the first "?" after any leading ones and at each "&", and
// each piece at its first "=". So "module_id=a=b+c&&user=" gives module_id "a=b c" and an empty
// user, and the empty piece between the two "&" vanishes.
TEST_F(CommandSets, ParsingSplitsAfterDecoding) {
  struct Case {
    const char *line;
    int parsed;
    const char *name;
    std::vector<std::pair<std::string, std::string>> args;
  } cases[] = {
      // An encoded "&" separates like a plain one; a piece without "=" goes.
      {"<cmd>createdad?name=a&connect_string=b%26c</cmd>\n", 1, "createdad",
       {{"name", "a"}, {"connect_string", "b"}}},
      {"<cmd>??execproc?procedure=x</cmd>", 1, "execproc", {{"procedure", "x"}}},
      {"<cmd>loadfile%3Ffilename%3Dx%26docname%3Dy</cmd>", 1, "loadfile",
       {{"filename", "x"}, {"docname", "y"}}},
      {"<cmd>installsite?module_id=a=b+c&&user=</cmd>", 1, "installsite",
       {{"module_id", "a=b c"}, {"user", ""}}},
      {"<cmd>?</cmd>", 0, "", {}},
      {"<cmd></cmd>", 0, "", {}},
  };
  ZhvContext host;
  wwwctx *ctx = make_context(&host);
  for (const Case &c : cases) {
    char line[256];
    strcpy(line, c.line);
    char name[WWWD_CMD_TEXT];
    NameValueEntry entries[WWWD_CMD_ENTRIES];
    // -1 is no possible count, so the check below also shows that a line without a command sets
    // the count to 0.
    int32_t count = -1;
    EXPECT_EQ(wwwdpc_ParseCmd(ctx, line, name, entries, &count), c.parsed) << c.line;
    EXPECT_STREQ(name, c.name) << c.line;
    ASSERT_EQ(count, static_cast<int32_t>(c.args.size())) << c.line;
    for (int32_t i = 0; i < count; ++i) {
      EXPECT_EQ(entries[i].name, c.args[i].first) << c.line;
      EXPECT_EQ(entries[i].value, c.args[i].second) << c.line;
    }
  }
  // Fifty arguments at most.
  std::string many = "<cmd>execproc?";
  for (int i = 0; i < 60; ++i) many += "a" + std::to_string(i) + "=v&";
  char name[WWWD_CMD_TEXT];
  NameValueEntry entries[WWWD_CMD_ENTRIES];
  int32_t count = 0;
  // Sixty arguments are no error: the call still returns 1 and those past the limit are dropped.
  EXPECT_EQ(wwwdpc_ParseCmd(ctx, many.data(), name, entries, &count), 1);
  EXPECT_EQ(count, WWWD_CMD_ENTRIES);
  wwwxfc_FreeContext(ctx);
}

// createdad, loadfile and execproc match in any case, copydocument and installsite only in lower
// case.
TEST_F(CommandSets, CommandsAreFoundByName) {
  struct Case {
    const char *name;
    int known;
  } cases[] = {
      {"createdad", 1},    {"CreateDad", 1},   {"LoadFile", 1},    {"execproc", 1},
      {"EXECPROC", 1},     {"copydocument", 1}, {"CopyDocument", 0}, {"installsite", 1},
      {"InstallSite", 0},  {"dropall", 0},
  };
  ZhvContext host;
  wwwctx *ctx = make_context(&host);
  for (const Case &c : cases) {
    host.log.clear();
    // A known command returns 1 even without arguments, so the result says whether the name was
    // found, not whether the work was done.
    EXPECT_EQ(wwwdec_ExecuteCmd(ctx, c.name, nullptr, 0), c.known) << c.name;
    bool not_found = host.all_log().find(std::string("Command ") + c.name + " not found") !=
                     std::string::npos;
    EXPECT_EQ(not_found, c.known == 0) << c.name;
  }
  wwwxfc_FreeContext(ctx);
}

TEST_F(CommandSets, ADadCreatedByAnAdministratorServesTheNextRequest) {
  std::string before = read_file("gw.app");
  // scott's page is no administrator's: the configuration stays.
  EXPECT_EQ(run("sales", {"createdad?name=shop&default_page=home"}),
            "Content-Type: text/html\r\n\r\n<html>done</html>\n");
  EXPECT_EQ(read_file("gw.app"), before);
  EXPECT_EQ(settings_changed_, 0);
  EXPECT_NE(last_log_.find("Command createdad refused: scott is no administrator"),
            std::string::npos);

  run("adm", {"createdad?name=shop&default_page=home&reuse=Yes"});
  EXPECT_EQ(settings_changed_, 1);
  EXPECT_NE(read_file("gw.app").find("[DAD_shop]"), std::string::npos);
  // A name that exists already (any case), or one that cannot be a DAD name,
  // changes nothing.
  std::string with_shop = read_file("gw.app");
  // The second name decodes to "a]", a line feed and "[GQGATEWAY", which would open a section of
  // its own in the file.
  run("adm", {"createdad?name=SHOP&default_page=x", "createdad?name=a%5D%0A%5BGQGATEWAY"});
  EXPECT_EQ(read_file("gw.app"), with_shop);
  EXPECT_EQ(settings_changed_, 0);

  // The gateway has to read the changed file before "/shop/" can be served.
  reinit();
  ZhvContext host;
  EXPECT_EQ(request(host, "/shop/", nullptr, nullptr), 1);
  EXPECT_EQ(host.output(), "Content-Type: text/html\r\n\r\n<html>home</html>\n")
      << "the new DAD takes the creating DAD's credentials and its own default page";
}

TEST_F(CommandSets, ExecProcRunsAPlainProcedureNameOnly) {
  // Only the first command runs: "%3B%20" decodes to "; " and makes the second no plain name,
  // "logit(1)" has parentheses, and the last gives no procedure argument.
  run("sales", {"execproc?procedure=logit", "execproc?procedure=logit%3B%20drop%20table%20x",
                "execproc?procedure=logit(1)", "execproc?other=logit"});
  EXPECT_EQ(logit_calls_, 1);
  EXPECT_EQ(executed_with("begin logit; end;"), 1u);
  EXPECT_EQ(executed_with("drop"), 0u);
  EXPECT_EQ(executed_with("logit(1)"), 0u);
  EXPECT_NE(last_log_.find("Command execproc refused"), std::string::npos);

  // A failing procedure ends the request with the database's error text.
  std::string out = run("sales", {"execproc?procedure=boom"}, "<ymkcmds>when=before");
  EXPECT_NE(out.find("boom failed"), std::string::npos) << out << last_log_;
  // With when=before the command runs ahead of the body, so its failure keeps the body back.
  EXPECT_EQ(out.find("<html>done</html>"), std::string::npos);
}

// The site log shows the order of work: init, then the grant when a user is given, then the server
// part. An empty list means the command was refused before the first step.
TEST_F(CommandSets, InstallSiteBindsItsValuesAndGrantsOnlyForAnAdministrator) {
  struct Case {
    const char *dad;
    const char *command;
    std::vector<std::string> log;
  } cases[] = {
      {"sales", "installsite?module_id=7", {"CREATE_SITE_INIT 7", "CREATE_SITE_SRV 7"}},
      // A grant needs an administrator's page; nothing of the site is begun.
      {"sales", "installsite?module_id=7&user=bob", {}},
      {"adm", "installsite?module_id=8&user=bob",
       {"CREATE_SITE_INIT 8", "GRANT EXECUTE ON SYS.DBMS_SYS_SQL TO BOB", "CREATE_SITE_SRV 8"}},
      // The grantee must be a plain name.
      {"adm", "installsite?module_id=9&user=bob%20with%20admin%20option", {}},
      {"adm", "installsite?module_id=9&user=sys.bob", {}},
      // The module travels as a value, whatever it holds.
      {"sales", "installsite?module_id=1)%3B%20evil(",
       {"CREATE_SITE_INIT 1); evil(", "CREATE_SITE_SRV 1); evil("}},
      {"sales", "installsite?user=bob", {}},
  };
  // The log table keeps growing across the cases, so each one is compared only with the rows added
  // since the last.
  size_t seen = 0;
  for (const Case &c : cases) {
    run(c.dad, {c.command});
    std::vector<std::string> log = column("SELECT entry FROM dbsim_site_log ORDER BY seq");
    std::vector<std::string> added(log.begin() + static_cast<long>(seen), log.end());
    seen = log.size();
    EXPECT_EQ(added, c.log) << c.dad << " " << c.command;
  }
  // The text did reach the log table, but as a bound value.
  EXPECT_EQ(executed_with("evil"), 0u) << "no value became statement text";
  EXPECT_EQ(executed_with("with admin"), 0u);
}

TEST_F(CommandSets, LoadFileStaysInTheAdministrationDirectory) {
  // Through this link "out/passwd" needs neither ".." nor a leading slash, so only following the
  // link shows that it leaves the directory.
  ASSERT_EQ(symlink("/etc", (dir_ + "/admin/out").c_str()), 0);
  struct Case {
    const char *dad;
    const char *filename;
    const char *refusal;
  } cases[] = {
      {"sales", "page.txt", "Command loadfile refused: scott is no administrator"},
      {"adm", "../admin/gw.app", "is no file of the administration directory"},
      {"adm", "/etc/passwd", "is no file of the administration directory"},
      {"adm", "out/passwd", "leads out of the administration directory"},
  };
  for (const Case &c : cases) {
    run(c.dad, {std::string("loadfile?filename=") + c.filename + "&docname=d&mimetype=text/plain"});
    EXPECT_NE(last_log_.find(c.refusal), std::string::npos) << c.filename << "\n" << last_log_;
  }
}

TEST_F(CommandSets, OnlyTheCommandsOfTheSetRun) {
  // Filled by hand because run() would wrap each line in command tags and add the closing line
  // itself. The second execproc stands behind the closing line and must not run.
  page_ = {"<ymkcmds>", "<cmd>execproc?procedure=logit</cmd>", "not a command",
           "</YMKCMDS>", "<cmd>execproc?procedure=logit</cmd>"};
  ZhvContext host;
  ASSERT_EQ(request(host, "/sales/page", nullptr, nullptr), 1);
  EXPECT_EQ(logit_calls_, 1) << "the set ends at its closing line, in any case";
  EXPECT_NE(host.all_log().find("Parsing command - <cmd>execproc?procedure=logit</cmd>"),
            std::string::npos);
  EXPECT_NE(host.all_log().find("Parsed command - execproc"), std::string::npos);
  EXPECT_NE(host.all_log().find("Executing command - execproc"), std::string::npos);
  EXPECT_TRUE(host.closed) << "a set without when=before runs after the response is closed";
}

}  // namespace
