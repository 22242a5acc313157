/*
 * Checks how the gateway's configuration text becomes a wwwcfgstate and goes back to the file. A
 * test writes a text, has it read into a fresh record, perhaps changes or writes that record, and
 * reads the file again to compare. The fixture owns the records it reads and frees them at the
 * end, so a test that swaps a value must put heap memory in its place. An injected write failure
 * is switched off with 0 before the next write that has to succeed.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "gateway/gateway_config.h"
#include "gateway/gateway_fixture.h"
#include "gateway/sosd/sosd.h"

namespace {

class GatewayConfig : public GatewayTest {
 protected:
  // Reads the configuration file into a fresh record (freed by TearDown).
  wwwcfgstate *read(const std::string &text) {
    write_config(text);
    return read_current();
  }
  // Reads the file as it now stands, which is how a test sees what the writer left.
  wwwcfgstate *read_current() {
    // Zeroed, so a key that the text does not set stays a null pointer.
    wwwcfgstate *cfg = static_cast<wwwcfgstate *>(calloc(1, sizeof(wwwcfgstate)));
    EXPECT_EQ(wwwsrgc_ReadGatewayCfg(cfg), 1);
    states_.push_back(cfg);
    return cfg;
  }
  void TearDown() override {
    for (wwwcfgstate *cfg : states_) wwwsfcs_FreeConfigState(cfg);
    // A test that stopped early may have left a failure pending for the next one.
    swwwffail_FailWriteAt(0);
    GatewayTest::TearDown();
  }
  // Names starting with a dot, "." and ".." among them, are not counted.
  int files_in_admin() const {
    DIR *d = opendir((dir_ + "/admin").c_str());
    int n = 0;
    while (struct dirent *e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
  }
  std::vector<wwwcfgstate *> states_;
};

// The pointer belongs to the record and is null for an unset key.
const char *value(const wwwcfgstate *cfg, int dad, wwwdadkey key) {
  return cfg->dads[dad].values[key];
}

// Section and key names match in any case, a repeated key keeps its last value, a blank can stand
// in for the "=", and a second "=" before the value is skipped.
TEST_F(GatewayConfig, KeyLinesInAllTheirForms) {
  wwwcfgstate *cfg = read(
      "[dad_one]\n"
      "connect_string=prod\n"
      "PASSWORD   =   tiger \t\r\n"
      "username = first\n"
      "username = a=b\n"
      "reuse Yes\n"
      "default_page =\n"
      "document_path   \n"
      "unknown_key = 1\n"
      "before_proc = first\n"
      "before_proc = second\n"
      "[DAD_Two]\n"
      "connect_string = = prod2\n"
      "[other]\n"
      "username = ignored\n"
      "[gqgateway]\n"
      "defaultDAD = Two\n"
      "DEBUGMODULES = wwwd,wwwu\n");
  // lastdad is the index of the last DAD, not a count: 1 means two.
  ASSERT_EQ(cfg->lastdad, 1);
  EXPECT_STREQ(value(cfg, 0, WWWDAD_NAME), "one");
  EXPECT_STREQ(value(cfg, 0, WWWDAD_CONNECT_STRING), "prod");
  EXPECT_STREQ(value(cfg, 0, WWWDAD_PASSWORD), "tiger");
  EXPECT_STREQ(value(cfg, 0, WWWDAD_USERNAME), "a");  // a value ends before a further "="
  EXPECT_STREQ(value(cfg, 0, WWWDAD_REUSE), "Yes");
  EXPECT_EQ(value(cfg, 0, WWWDAD_DEFAULT_PAGE), nullptr);  // a key without a value
  EXPECT_EQ(value(cfg, 0, WWWDAD_DOCUMENT_PATH), nullptr);
  EXPECT_STREQ(value(cfg, 0, WWWDAD_BEFORE_PROC), "second");
  EXPECT_EQ(value(cfg, 0, WWWDAD_NAME_PREFIX), nullptr);  // no comment line: unset
  EXPECT_STREQ(value(cfg, 1, WWWDAD_NAME), "Two");        // the name keeps its case
  EXPECT_STREQ(value(cfg, 1, WWWDAD_CONNECT_STRING), "prod2");
  EXPECT_EQ(value(cfg, 1, WWWDAD_USERNAME), nullptr);  // lines of another section
  EXPECT_STREQ(cfg->defaultDAD, "Two");
  EXPECT_STREQ(cfg->debugModules, "wwwd,wwwu");
}

// A comment line in a DAD's section turns its name_prefix from null into an empty string, as DAD a
// shows against DAD b.
TEST_F(GatewayConfig, CommentLinesGiveAnEmptyNamePrefix) {
  wwwcfgstate *cfg = read("[DAD_a]\n; a comment\n[DAD_b]\nusername = u\n[DAD_]\nusername = x\n");
  ASSERT_EQ(cfg->lastdad, 1);  // "[DAD_]" names no DAD: its lines are ignored
  EXPECT_STREQ(value(cfg, 0, WWWDAD_NAME_PREFIX), "");
  EXPECT_EQ(value(cfg, 1, WWWDAD_NAME_PREFIX), nullptr);
  EXPECT_STREQ(value(cfg, 1, WWWDAD_USERNAME), "u");
}

TEST_F(GatewayConfig, TheDadArrayGrowsInSteps) {
  std::string text;
  for (int i = 0; i < 101; ++i) text += "[DAD_d" + std::to_string(i) + "]\nusername = u\n";
  wwwcfgstate *cfg = read(text);
  // 101 sections end at index 100, and the array then has 200 places.
  EXPECT_EQ(cfg->lastdad, 100);
  EXPECT_EQ(cfg->dadcap, 200);
  EXPECT_STREQ(value(cfg, 100, WWWDAD_NAME), "d100");
}

TEST_F(GatewayConfig, AMissingFileIsNotRead) {
  setenv("GQ_GATEWAY_CFG", path("none.app").c_str(), 1);
  wwwcfgstate cfg{};
  EXPECT_EQ(wwwsrgc_ReadGatewayCfg(&cfg), 0);
  unsetenv("GQ_GATEWAY_CFG");
  EXPECT_EQ(wwwsrgc_ReadGatewayCfg(&cfg), 0);
}

TEST_F(GatewayConfig, WrittenAndReadBackEqual) {
  wwwcfgstate *cfg = read(
      "[GQGATEWAY]\ndefaultDAD = sales\nadministrators = scott,admin\nadminPath = /admin_/\n"
      "timingsTable = timings\ntimingsModules = all\ndebugModules = wwwd\n"
      "[DAD_sales]\nconnect_string = prod\npassword = tiger\nusername = scott\n"
      "default_page = home\ndocument_table = SCOTT.DOCS\ndocument_path = docs\n"
      "document_proc = scott.get_doc\nname_prefix = WEB_\nalways_describe = yes\n"
      "after_proc = after\nbefore_proc = before\nreuse = Yes\nconnmax = 4\n"
      "[DAD_web]\nusername = u\n");
  // The record owns its strings, so the old one is freed and the new one must come from the heap.
  free(cfg->dads[1].values[WWWDAD_PASSWORD]);
  cfg->dads[1].values[WWWDAD_PASSWORD] = strdup("");  // empty: written as unset
  ASSERT_EQ(wwwswgc_WriteGatewayCfg(cfg), 1);
  std::string written = read_file("gw.app");
  EXPECT_NE(written.find("[GQGATEWAY]\n"), std::string::npos);
  EXPECT_NE(written.find("defaultDAD = sales\n"), std::string::npos);
  EXPECT_NE(written.find("[DAD_sales]\nconnect_string   =  prod\n"), std::string::npos);
  EXPECT_NE(written.find(";password   = \n"), std::string::npos);
  wwwcfgstate *back = read_current();
  ASSERT_EQ(back->lastdad, 1);
  for (char *wwwcfgstate::*field :
       {&wwwcfgstate::defaultDAD, &wwwcfgstate::administrators, &wwwcfgstate::adminPath,
        &wwwcfgstate::timingsTable, &wwwcfgstate::timingsModules, &wwwcfgstate::debugModules}) {
    // EXPECT_STREQ takes two null pointers as equal, so a null is ruled out first. The loop over
    // the keys below relies on that same equality for unset ones.
    ASSERT_NE(back->*field, nullptr);
    EXPECT_STREQ(back->*field, cfg->*field);
  }
  for (int k = 0; k < WWWDAD_NKEYS; ++k) {
    EXPECT_STREQ(value(back, 0, static_cast<wwwdadkey>(k)),
                 value(cfg, 0, static_cast<wwwdadkey>(k)))
        << wwwsnames[k];
  }
  EXPECT_STREQ(value(back, 1, WWWDAD_USERNAME), "u");
  EXPECT_EQ(value(back, 1, WWWDAD_PASSWORD), nullptr);   // empty comes back unset
  // The empty password went out as ";password   = ", which the reader takes for a comment line,
  // and a comment line sets name_prefix to an empty string.
  EXPECT_STREQ(value(back, 1, WWWDAD_NAME_PREFIX), "");  // except name_prefix
}

TEST_F(GatewayConfig, FewerThanTwoDadsAreNotWritten) {
  wwwcfgstate *cfg = read("[DAD_only]\nusername = u\n");
  std::string before = read_file("gw.app");
  EXPECT_EQ(wwwswgc_WriteGatewayCfg(cfg), 0);
  EXPECT_EQ(read_file("gw.app"), before);
}

TEST_F(GatewayConfig, AFailedWriteLeavesTheOldFile) {
  wwwcfgstate *cfg = read(kStandardConfig);
  std::string before = read_file("gw.app");
  int files = files_in_admin();
  // n picks the write that fails, so the break comes at the start as well as further on in the
  // output.
  for (uint32_t n : {1u, 2u, 10u, 40u}) {
    swwwffail_FailWriteAt(n);
    EXPECT_EQ(wwwswgc_WriteGatewayCfg(cfg), 0) << "write " << n;
    EXPECT_EQ(read_file("gw.app"), before);
    EXPECT_EQ(files_in_admin(), files) << "no temporary file is left";
  }
  swwwffail_FailWriteAt(0);
  EXPECT_EQ(wwwswgc_WriteGatewayCfg(cfg), 1);
  // The writer lays the text out in its own way, so a successful write shows as a difference even
  // with unchanged values.
  EXPECT_NE(read_file("gw.app"), before);
  EXPECT_EQ(files_in_admin(), files);
}

TEST_F(GatewayConfig, AValueCannotStartALineOfItsOwn) {
  wwwcfgstate *cfg = read(kStandardConfig);
  free(cfg->dads[0].values[WWWDAD_DEFAULT_PAGE]);
  // Each carriage return and line feed is written as a blank, so the value stays on one line. Read
  // back, it ends before the "=", which leaves "home [DAD_evil]  username".
  cfg->dads[0].values[WWWDAD_DEFAULT_PAGE] = strdup("home\n[DAD_evil]\r\nusername = x");
  ASSERT_EQ(wwwswgc_WriteGatewayCfg(cfg), 1);
  wwwcfgstate *back = read_current();
  EXPECT_EQ(back->lastdad, cfg->lastdad);
  EXPECT_STREQ(value(back, 0, WWWDAD_DEFAULT_PAGE), "home [DAD_evil]  username");
  // A value longer than a line is cut, and the next line still starts anew.
  free(cfg->dads[0].values[WWWDAD_DEFAULT_PAGE]);
  cfg->dads[0].values[WWWDAD_DEFAULT_PAGE] = strdup(std::string(3000, 'p').c_str());
  ASSERT_EQ(wwwswgc_WriteGatewayCfg(cfg), 1);
  back = read_current();
  // A line holds 1023 characters: 18 go to the key and its "=", 1 to the line feed, and 1004 are
  // left for the value.
  EXPECT_EQ(strlen(value(back, 0, WWWDAD_DEFAULT_PAGE)), 1023u - strlen("default_page   =  ") - 1);
  EXPECT_STREQ(value(back, 0, WWWDAD_USERNAME), "scott");
}

TEST_F(GatewayConfig, TimedModulesAndStripping) {
  ZhvContext host;
  wwwctx *ctx = make_context(&host);
  EXPECT_EQ(wwwsit_IsTimed(ctx, "DESCRIBE"), 0);
  ctx->cfg->timingsModules = strdup("DESCRIBE");
  EXPECT_EQ(wwwsit_IsTimed(ctx, "DESCRIBE"), 1);
  EXPECT_EQ(wwwsit_IsTimed(ctx, "GetArgType"), 0);
  free(ctx->cfg->timingsModules);
  // "ALL" also covers a module that is not named.
  ctx->cfg->timingsModules = strdup("ALL");
  EXPECT_EQ(wwwsit_IsTimed(ctx, "GetArgType"), 1);
  wwwxfc_FreeContext(ctx);
  // The result is passed to free(), so the call must move the text to the start of its buffer
  // rather than return a later address.
  char *s = wwwssw_StripWhitespace(strdup(" \t a b \r\n"));
  EXPECT_STREQ(s, "a b");
  free(s);
  s = wwwssw_StripWhitespace(strdup("   "));
  EXPECT_STREQ(s, "");
  free(s);
  EXPECT_EQ(wwwssw_StripWhitespace(nullptr), nullptr);
}

}  // namespace
