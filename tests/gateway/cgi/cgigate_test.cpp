// cgigate run as a web server runs it: one process per request, the
// request's variables in the environment, the body on standard input.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gateway/cgi/cgi_site.h"
#include "testbed_paths.h"

namespace {

using Env = std::vector<std::string>;

Env with(Env env, const std::vector<std::string> &more) {
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

Env without(Env env, const std::string &name) {
  std::erase_if(env, [&](const std::string &v) { return v.compare(0, name.size() + 1, name + "=") == 0; });
  return env;
}

using CgigateTest = CgiSite;

TEST_F(CgigateTest, ServesAProcedurePageFromTheQueryString) {
  process::Result r = cgigate(request("/sales/hello", "name=Bob%20X"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Content-Type: text/html"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Hello Bob X"), std::string::npos) << r.out;
}

TEST_F(CgigateTest, FindsTheConfigurationThroughTheSidecarFile) {
  write("cgi-bin/gate.app", "# gateway\nGQ_GATEWAY_CFG = " + cfg() + "\n");
  // Named gate.cgi or plain gate, the program reads gate.app beside it.
  for (const std::string name : {"gate.cgi", "gate"}) {
    process::Result r = cgigate(without(request("/sales/hello", "name=Sid"), "GQ_GATEWAY_CFG"), "",
                                dir_ + "/cgi-bin/" + name);
    EXPECT_NE(r.out.find("Hello Sid"), std::string::npos) << name << ": " << r.out;
  }
}

// The short page comes with a status, so that the browser gets 500, not 200;
// the web server's error log learns where cgigate looked.
TEST_F(CgigateTest, WithoutAnyConfigurationWritesTheShortPage) {
  process::Result r = cgigate(without(request("/sales/hello"), "GQ_GATEWAY_CFG"), "",
                              dir_ + "/cgi-bin/gate");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Status: 500 Internal Server Error\r\nContent-type: text/html\r\n\r\n"
            "Name of the config file couldn't be determined.<br>");
  EXPECT_NE(r.err.find("GQ_GATEWAY_CFG is not set and " + dir_ + "/cgi-bin/gate.app"),
            std::string::npos)
      << r.err;
}

// Run from a shell with --help (or -h), cgigate prints its usage: where it
// finds its configuration and where it logs, for the way it was started.
// A switch it does not know is refused. A CGI request never reads its
// arguments (a web server may pass the words of a query string as
// arguments): it is served as a request.
TEST_F(CgigateTest, HelpFromAShellPrintsTheUsageARequestNever) {
  const std::string program = dir_ + "/cgi-bin/gate";
  const char *tumbix_home = getenv("TUMBIX_HOME");
  const std::string home = std::string("TUMBIX_HOME=") + (tumbix_home ? tumbix_home : "");
  for (const char *help : {"--help", "-h"}) {
    process::Result r = process::run(MVX_CGIGATE, {program, help}, {home}, "", 20000);
    EXPECT_EQ(r.status, 0) << help << r.err;
    EXPECT_EQ(r.err, "") << help;
    const std::vector<std::string> said_all = {
        "usage: cgigate", "GQ_GATEWAY_CFG names", "with the extension .app",
        "ymk_gateway.log in the folder log beside the configuration's",
        "GQ_GATEWAY_CFG      (not set)", "beside the program  " + program + ".app: No such file",
        "configuration       none: every request gets 500"};
    for (const std::string &said : said_all)
      EXPECT_NE(r.out.find(said), std::string::npos) << help << ": " << said << "\n" << r.out;
  }
  // Where it finds the configuration, started as it is.
  write("cgi-bin/gate.app", "GQ_GATEWAY_CFG = " + cfg() + "\n");
  process::Result sidecar = process::run(MVX_CGIGATE, {program, "--help"}, {home}, "", 20000);
  EXPECT_NE(sidecar.out.find("configuration       " + cfg()), std::string::npos) << sidecar.out;
  EXPECT_NE(sidecar.out.find("log                 " + dir_ + "/log/ymk_gateway.log"),
            std::string::npos)
      << sidecar.out;
  process::Result set = process::run(MVX_CGIGATE, {program, "--help"},
                                     {home, "GQ_GATEWAY_CFG=/srv/x/admin/gw.app"}, "", 20000);
  EXPECT_NE(set.out.find("GQ_GATEWAY_CFG      /srv/x/admin/gw.app"), std::string::npos) << set.out;
  EXPECT_NE(set.out.find("log                 /srv/x/log/ymk_gateway.log"), std::string::npos)
      << set.out;

  process::Result unknown = process::run(MVX_CGIGATE, {program, "--bogus"}, {home}, "", 20000);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err.find("unknown switch --bogus"), std::string::npos) << unknown.err;
  EXPECT_NE(unknown.err.find("usage: cgigate"), std::string::npos) << unknown.err;

  // The same words in a request: the page is served.
  for (const char *word : {"--help", "-x"}) {
    process::Result r =
        process::run(MVX_CGIGATE, {program, word}, request("/sales/hello", "name=Bob"), "", 20000);
    EXPECT_EQ(r.status, 0) << word << r.err;
    EXPECT_NE(r.out.find("Hello Bob"), std::string::npos) << word << ": " << r.out;
    EXPECT_EQ(r.out.find("usage"), std::string::npos) << word;
  }
  Env gateway_only = with(without(request("/sales/hello", "name=Ann"), "REQUEST_METHOD"),
                          {"GATEWAY_INTERFACE=CGI/1.1"});
  process::Result r = process::run(MVX_CGIGATE, {program, "--help"}, gateway_only, "", 20000);
  EXPECT_EQ(r.out.find("usage"), std::string::npos) << r.out;
}

// The request header GQ_GATEWAY_CFG reaches a CGI program as
// HTTP_GQ_GATEWAY_CFG: any client could send it, so it must never choose
// the configuration (database accounts, directories).
TEST_F(CgigateTest, ARequestHeaderNeverChoosesTheConfiguration) {
  write("admin/evil.app",
        "[GQGATEWAY]\ndefaultDAD = sales\n[DAD_sales]\nusername = nobody\npassword = none\n");
  Env env = with(without(request("/sales/hello", "name=Ann"), "GQ_GATEWAY_CFG"),
                 {"HTTP_GQ_GATEWAY_CFG=" + dir_ + "/admin/evil.app"});
  process::Result none = cgigate(env, "", dir_ + "/cgi-bin/gate");
  EXPECT_NE(none.out.find("Name of the config file couldn't be determined."), std::string::npos)
      << none.out;

  // With a sidecar file the sidecar's configuration serves the request.
  write("cgi-bin/gate.app", "GQ_GATEWAY_CFG=" + cfg() + "\n");
  process::Result sidecar = cgigate(env, "", dir_ + "/cgi-bin/gate");
  EXPECT_NE(sidecar.out.find("Hello Ann"), std::string::npos) << sidecar.out;
}

// "/" sends the client to the default DAD; the Location header names the
// server, and its port unless that is 80.
TEST_F(CgigateTest, WithoutPathInfoTheRequestRunsWithSlash) {
  process::Result r = cgigate(request(""));
  EXPECT_EQ(r.out.compare(0, 54, "Location: http://gw.example:8080/cgi-bin/gate/sales/\r\n"), 0)
      << r.out;
  Env port80 = with(without(request(""), "SERVER_PORT"), {"SERVER_PORT=80"});
  r = cgigate(port80);
  EXPECT_EQ(r.out.compare(0, 49, "Location: http://gw.example/cgi-bin/gate/sales/\r\n"), 0) << r.out;
}

TEST_F(CgigateTest, MissingScriptNameOrConfigurationVariableWritesTheShortPage) {
  process::Result r = cgigate(without(request("/sales/hello"), "SCRIPT_NAME"));
  EXPECT_EQ(r.out,
            "Status: 500 Internal Server Error\r\nContent-type: text/html\r\n\r\n"
            "Environment variable SCRIPT_NAME/PATH_INFO isnot set and it must be<br>");
}

TEST_F(CgigateTest, PostAndPutParseOnlyTheBody) {
  for (const std::string method : {"POST", "PUT"}) {
    Env env = without(request("/sales/hello", "name=Query"), "REQUEST_METHOD");
    env = with(env, {"REQUEST_METHOD=" + method, "CONTENT_LENGTH=8",
                     "CONTENT_TYPE=application/x-www-form-urlencoded"});
    process::Result r = cgigate(env, "name=Bod");
    EXPECT_NE(r.out.find("Hello Bod"), std::string::npos) << method << ": " << r.out;
    EXPECT_EQ(r.out.find("Query"), std::string::npos) << method << ": " << r.out;
  }
}

TEST_F(CgigateTest, ABodyShorterThanItsLengthEndsAfterWhatCame) {
  Env env = with(without(request("/sales/hello"), "REQUEST_METHOD"),
                 {"REQUEST_METHOD=POST", "CONTENT_LENGTH=400"});
  process::Result r = cgigate(env, "name=Short");
  EXPECT_NE(r.out.find("Hello Short"), std::string::npos) << r.out;
}

TEST_F(CgigateTest, BasicCredentialsLogOnTheRequestUser) {
  process::Result challenge = cgigate(request("/web/env"));
  EXPECT_EQ(challenge.out.compare(0, 11, "Status: 401"), 0) << challenge.out;
  EXPECT_NE(challenge.out.find("WWW-Authenticate: Basic realm=\"web\""), std::string::npos);

  for (const char *var : {"HTTP_AUTHORIZATION", "HTTP_AUTHORIZED"}) {
    process::Result r =
        cgigate(with(request("/web/env"), {std::string(var) + "=Basic " + base64("alice:secret")}));
    EXPECT_NE(r.out.find("REMOTE_USER=alice"), std::string::npos) << var << ": " << r.out;
  }
  process::Result wrong =
      cgigate(with(request("/web/env"), {"HTTP_AUTHORIZATION=Basic " + base64("alice:nope")}));
  EXPECT_EQ(wrong.out.find("REMOTE_USER=alice"), std::string::npos) << wrong.out;
}

// The header is the client's: credentials longer than the decoding buffer
// are cut, never written past it (the address sanitizer watches).
TEST_F(CgigateTest, OverlongCredentialsAreCutNotOverflowed) {
  std::string user(60, 'u');
  process::Result r = cgigate(
      with(request("/web/env"), {"HTTP_AUTHORIZATION=Basic " + base64(user + ":" + std::string(60, 'p'))}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.compare(0, 11, "Status: 401"), 0) << r.out;
}

// A configuration that cannot be used (missing, unreadable, or naming no
// DAD) answers 500, not a login prompt, and the web server's error log
// (cgigate's standard error) names the file; the client's page does not.
TEST_F(CgigateTest, AConfigurationFaultAnswers500AndNamesTheFile) {
  write("admin/nodad.app", "[GQGATEWAY]\ndefaultDAD = sales\n");
  write("admin/junk.app", "this is\nnot a gateway file\n");
  write("admin/locked.app", "[DAD_sales]\nusername = scott\n");
  ASSERT_EQ(chmod((dir_ + "/admin/locked.app").c_str(), 0), 0);
  const bool root = geteuid() == 0;  // root reads a file of mode 0 all the same
  for (const std::string file : {"missing.app", "nodad.app", "junk.app", "locked.app"}) {
    if (root && file == "locked.app") continue;
    const std::string path = dir_ + "/admin/" + file;
    Env env = with(without(request("/sales/hello", "name=Ann"), "GQ_GATEWAY_CFG"),
                   {"GQ_GATEWAY_CFG=" + path});
    process::Result r = cgigate(env);
    EXPECT_EQ(r.status, 0) << file;
    EXPECT_EQ(r.out.compare(0, 11, "Status: 500"), 0) << file << ": " << r.out;
    EXPECT_EQ(r.out.find("WWW-Authenticate"), std::string::npos) << file << ": " << r.out;
    EXPECT_EQ(r.out.find(path), std::string::npos) << file << ": " << r.out;
    EXPECT_NE(r.err.find(path), std::string::npos) << file << ": " << r.err;
  }
}

// A database that cannot be reached keeps its answer (503 and the site's
// page), and the gateway's log gets the logon's own error text.
TEST_F(CgigateTest, ADatabaseFaultLogsItsText) {
  write("admin/gw.app", read("admin/gw.app") +
                            "[DAD_down]\nusername = scott\npassword = tiger\n"
                            "connect_string = (DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=127.0.0.1)"
                            "(PORT=1))(CONNECT_DATA=(SID=x)))\n");
  process::Result r = cgigate(request("/down/hello"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.compare(0, 11, "Status: 503"), 0) << r.out;
  const std::string log = read("log/ymk_gateway.log");
  EXPECT_NE(log.find("Logon to DAD down failed (-"), std::string::npos) << log;
}

TEST_F(CgigateTest, LogMessagesGoToTheLogDirectory) {
  // A procedure that does not exist makes the core log its error.
  process::Result r = cgigate(request("/sales/nosuch"));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(read("log/ymk_gateway.log").find("nosuch"), std::string::npos) << r.out;
}

}  // namespace
