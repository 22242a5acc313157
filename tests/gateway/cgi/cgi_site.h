// The setting of cgigate's tests: a directory with the gateway
// configuration (DAD "sales" with its own account and default page
// "hello", DAD "web" with request credentials), a log directory beside it,
// and the CGI variables of a request. cgigate's logons bequeath the stand-in
// database server of the build's home, which keeps one database file for
// the suite.
#ifndef MORVEX_TESTS_GATEWAY_CGI_SITE_H
#define MORVEX_TESTS_GATEWAY_CGI_SITE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "broker/process.h"

class CgiSite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;
  void write(const std::string &relative, const std::string &text) const;
  std::string read(const std::string &relative) const;
  std::string cfg() const { return dir_ + "/admin/gw.app"; }
  // The variables of a GET request for path_info (empty: none), with the
  // configuration named in GQ_GATEWAY_CFG.
  std::vector<std::string> request(const std::string &path_info, const std::string &query = "") const;
  // Runs cgigate as argv0 with env and the body on standard input.
  process::Result cgigate(const std::vector<std::string> &env, const std::string &body = "",
                          const std::string &argv0 = "cgigate") const;

  std::string dir_;
  // The suite's directory and the stand-in's database file in it.
  static std::string suite_dir_, database_;
};

std::string base64(const std::string &text);

#endif  // MORVEX_TESTS_GATEWAY_CGI_SITE_H
