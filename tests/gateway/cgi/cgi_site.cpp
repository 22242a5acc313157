/*
 * Builds the directories that cgigate's tests work in, runs the program against them and removes
 * them again. The database file is made once per suite and shared through static members, while
 * each test gets a fresh directory with its own configuration and log folder. request prepares the
 * environment for a run; tests may add or drop variables before passing it to cgigate, then
 * inspect the result and the files left behind.
 */
#include "gateway/cgi/cgi_site.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/standin_database.h"
#include "testbed_paths.h"

namespace {

// Tests append further DAD sections to this text, so it has to end with a newline.
const char kConfig[] =
    "[GQGATEWAY]\n"
    "defaultDAD = sales\n"
    "adminPath = /admin_/\n"
    "[DAD_sales]\n"
    "username = scott\n"
    "password = tiger\n"
    "default_page = hello\n"
    "[DAD_web]\n"
    "name_prefix = WEB_\n";

}  // namespace

std::string CgiSite::suite_dir_, CgiSite::database_;

// A failure here leaves database_ empty, and SetUp then fails each test with a message.
void CgiSite::SetUpTestSuite() {
  char tmpl[] = "/tmp/mvx_cgi_suite_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return;
  suite_dir_ = tmpl;
  database_ = testsupport::standin_database_in(suite_dir_);
}

void CgiSite::TearDownTestSuite() {
  if (suite_dir_.empty()) return;
  std::string cmd = "rm -rf " + suite_dir_;
  if (system(cmd.c_str()) != 0) { ADD_FAILURE() << cmd; }
  // The members belong to the class, so another suite in the same process would otherwise see the
  // path of a deleted directory.
  suite_dir_.clear();
  database_.clear();
}

void CgiSite::SetUp() {
  ASSERT_FALSE(database_.empty()) << "no folder for the stand-in's database";
  char tmpl[] = "/tmp/mvx_cgi_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir_ = tmpl;
  for (const char *sub : {"/admin", "/log", "/cgi-bin"}) ASSERT_EQ(mkdir((dir_ + sub).c_str(), 0755), 0);
  // mkdtemp creates the directory with mode 0700; this lets other accounts enter it as well.
  chmod(dir_.c_str(), 0755);
  write("admin/gw.app", kConfig);
}

void CgiSite::TearDown() {
  std::string cmd = "rm -rf " + dir_;
  ASSERT_EQ(system(cmd.c_str()), 0);
}

// Replaces a file that already exists. The folder must be there, since a failed open is not
// reported.
void CgiSite::write(const std::string &relative, const std::string &text) const {
  std::ofstream out(dir_ + "/" + relative, std::ios::binary);
  out << text;
}

std::string CgiSite::read(const std::string &relative) const {
  std::ifstream in(dir_ + "/" + relative, std::ios::binary);
  // The marker separates a file that cannot be opened from an empty one, and shows up in a failed
  // test's output.
  if (!in) return "<missing>";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> CgiSite::request(const std::string &path_info,
                                          const std::string &query) const {
  const char *home = getenv("TUMBIX_HOME");
  std::vector<std::string> env = {"TUMBIX_HOME=" + std::string(home != nullptr ? home : ""),
                                  "TUMBIX_STANDIN_DB=" + database_,
                                  "GQ_GATEWAY_CFG=" + cfg(),
                                  "SCRIPT_NAME=/cgi-bin/gate",
                                  "REQUEST_METHOD=GET",
                                  "SERVER_NAME=gw.example",
                                  "SERVER_PORT=8080",
                                  "REMOTE_ADDR=127.0.0.1"};
  // An empty argument leaves the variable out altogether, which cgigate treats differently from an
  // empty value.
  if (!path_info.empty()) env.push_back("PATH_INFO=" + path_info);
  if (!query.empty()) env.push_back("QUERY_STRING=" + query);
  return env;
}

process::Result CgiSite::cgigate(const std::vector<std::string> &env, const std::string &body,
                                 const std::string &argv0) const {
  return process::run(MVX_CGIGATE, {argv0}, env, body, 20000);
}

std::string base64(const std::string &text) {
  static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for texts shorter than two bytes.
  for (; i + 2 < text.size(); i += 3) {
    // Without the casts a byte above 127 could be negative and spoil the bits of its neighbours.
    unsigned v = (static_cast<unsigned char>(text[i]) << 16) |
                 (static_cast<unsigned char>(text[i + 1]) << 8) | static_cast<unsigned char>(text[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += chars[(v >> k) & 63];
  }
  if (i < text.size()) {
    unsigned v = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) v |= static_cast<unsigned char>(text[i + 1]) << 8;
    out += chars[(v >> 18) & 63];
    out += chars[(v >> 12) & 63];
    // One byte left over gives two characters and "==", so "M" becomes "TQ=="; two give three and
    // "=", so "Ma" becomes "TWE=".
    out += i + 1 < text.size() ? chars[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}
