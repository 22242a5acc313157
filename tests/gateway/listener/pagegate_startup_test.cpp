// pagegate's start-up as an administrator meets it: the program run in a
// scratch copy of the demo site, its standard output and standard error
// apart, each run bounded in time. What it refuses it says on standard
// error, naming the argument, file or line at fault, and ends non-zero.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gateway/listener/listener.h"
#include "gateway/listener/pagegate_fixture.h"
#include "testbed_paths.h"

namespace {

using namespace std::string_literals;

struct StartRun {
  int status = -1;  // exit status, or -1 when it had to be killed
  std::string out, err;
};

// Waits (bounded) for pid; kills it when the time is up.
int reap_startup(pid_t pid, int timeout_ms) {
  int status = 0;
  pid_t r = 0;
  for (long end = now_ms() + timeout_ms;
       (r = waitpid(pid, &status, WNOHANG)) == 0 && now_ms() < end;)
    usleep(10000);
  if (r == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs what in a child process, in the site's log folder, with
// GQ_GATEWAY_CFG set to cfg (unset when null), standard output and standard
// error into files of the site; at most 15 s.
template <typename What>
StartRun startup_child(const Pagegate &site, const char *cfg, What what) {
  const std::string out = site.dir() + "/run.out", err = site.dir() + "/run.err";
  pid_t pid = fork();
  if (pid == 0) {
    if (cfg != nullptr)
      setenv("GQ_GATEWAY_CFG", cfg, 1);
    else
      unsetenv("GQ_GATEWAY_CFG");
    setenv("TUMBIX_STANDIN_DB", site.database().c_str(), 1);
    unsetenv("TWO_TASK");
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 ||
        chdir((site.dir() + "/log").c_str()) != 0)
      _exit(126);
    what();
    _exit(127);
  }
  StartRun r;
  r.status = reap_startup(pid, 15000);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

// The pagegate program with args (argv[0] first).
StartRun startup_pagegate(const Pagegate &site, const std::vector<std::string> &args,
                          const char *cfg) {
  return startup_child(site, cfg, [&args] {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(PAGEGATE_PROGRAM, argv.data());
  });
}

std::string startup_cfg(const Pagegate &site) { return site.dir() + "/admin/gw.app"; }

// Every mistake of the command line or of GQ_GATEWAY_CFG is said on
// standard error, naming what is wrong, with nothing on standard output,
// and the program ends with 1 having started nothing.
TEST(PagegateStartup, AMistakeIsSaidOnStandardErrorNamingWhatIsWrong) {
  Pagegate site;
  const std::string cfg = startup_cfg(site), admin = site.dir() + "/admin";
  const std::string port = std::to_string(free_loopback_port());
  mkdir((admin + "/gw.d").c_str(), 0755);
  spit(admin + "/gw", slurp(cfg));
  const std::string unset = "<unset>";
  const struct {
    std::vector<std::string> args;
    std::string cfg;
    std::vector<std::string> said;
  } cases[] = {
      {{"pagegate", "127.0.0.1"},
       cfg,
       {"a host name and a port number are needed", "hostname portno [start | stop]"}},
      {{"pagegate", "127.0.0.1", "abc"},
       cfg,
       {"the port is a number from 1 to 65535, not \"abc\""}},
      {{"pagegate", "127.0.0.1", "70000"}, cfg, {"not \"70000\""}},
      {{"pagegate", "127.0.0.1", port, "restart"}, cfg, {"start or stop, not \"restart\""}},
      {{"pagegate", "127.0.0.1", port, "stop", "now"}, cfg, {"not also \"now\""}},
      {{"pagegate", "127.0.0.1", port}, unset, {"Env variable GQ_GATEWAY_CFG not set"}},
      {{"pagegate", "127.0.0.1", port}, "", {"GQ_GATEWAY_CFG is empty"}},
      {{"pagegate", "127.0.0.1", port}, admin, {"names the folder " + admin + ", not"}},
      {{"pagegate", "127.0.0.1", port}, admin + "/gw.d", {"names the folder " + admin + "/gw.d"}},
      {{"pagegate", "127.0.0.1", port, "stop"}, admin + "/", {"names the folder " + admin + "/,"}},
      {{"pagegate", "127.0.0.1", port},
       admin + "/gw",
       {admin + "/gw, a file name without an extension"}},
      {{"pagegate", "127.0.0.1", port},
       admin + "/none.app",
       {"cannot read the gateway configuration " + admin + "/none.app: No such file or directory"}},
      {{"pagegate", "127.0.0.1", port},
       admin + "/gw.d/gw.app",
       {"cannot read the gateway configuration " + admin + "/gw.d/gw.app"}},
  };
  for (const auto &c : cases) {
    std::string label = c.cfg;
    for (const std::string &a : c.args) label += " " + a;
    StartRun r = startup_pagegate(site, c.args, c.cfg == unset ? nullptr : c.cfg.c_str());
    EXPECT_EQ(r.status, 1) << label << "\n" << r.err;
    EXPECT_EQ(r.out, "") << label;
    for (const std::string &said : c.said)
      EXPECT_TRUE(contains(r.err, said)) << label << "\n" << r.err;
    EXPECT_NE(access((admin + "/" + port + "_pids.dav").c_str(), F_OK), 0) << label;
  }
  // A missing listener file is named with the reason.
  unlink((admin + "/gw.cfg").c_str());
  StartRun r = startup_pagegate(site, {"pagegate", "127.0.0.1", port}, cfg.c_str());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "cannot read the listener configuration " + admin +
                                  "/gw.cfg: No such file or directory"))
      << r.err;
}

// "stop" with nothing running says so and ends with 1; with a listener it
// says which process it told to stop.
TEST(PagegateStartup, StopSaysWhatItStopped) {
  Pagegate site;
  const std::string cfg = startup_cfg(site);
  const std::string port = std::to_string(free_loopback_port());
  const std::string pidfile = site.dir() + "/admin/" + port + "_pids.dav";
  StartRun none = startup_pagegate(site, {"pagegate", "127.0.0.1", port, "stop"}, cfg.c_str());
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(contains(none.err, "no listener of port " + port + " to stop: " + pidfile))
      << none.err;
  // A pid file that names no running listener (left by a listener killed
  // without its stop) is the same.
  spit(pidfile, "999999\n");
  StartRun stale = startup_pagegate(site, {"pagegate", "127.0.0.1", port, "stop"}, cfg.c_str());
  EXPECT_EQ(stale.status, 1);
  EXPECT_TRUE(contains(
      stale.err, "no listener of port " + port + " to stop: " + pidfile + " names none that runs"))
      << stale.err;

  Pagegate server;
  ASSERT_TRUE(server.start());
  std::string out;
  EXPECT_EQ(server.run_command("stop", &out), 0);
  EXPECT_TRUE(contains(out, "told the listener of port " + std::to_string(server.port()) +
                                " (process " + std::to_string(server.pid()) + ") to stop"))
      << out;
  EXPECT_EQ(server.wait_exit(15000), 0);
}

// A thread count beyond what any machine should start is refused at the
// start, naming the file and the line, as a DAD's connmax is; the limit
// itself and 0 (the default) are taken.
TEST(PagegateStartup, ThreadCountsBeyondTheLimitRefuseTheStart) {
  const struct {
    std::string server, gateway;
    std::string said;
  } cases[] = {
      {"MaxDispatcherThreads = 100000\n", "",
       "gw.cfg line 10: MaxDispatcherThreads = 100000 is not a whole number from 1 to 10000; not "
       "started"},
      {"MaxFileThreads = 10001\n", "",
       "gw.cfg line 10: MaxFileThreads = 10001 is not a whole number from 1 to 10000; not started"},
      {"MaxFileThreads = 99999999999\n", "",
       "MaxFileThreads = 99999999999 is not a whole number from 1 to 10000"},
      {"MaxDispatcherThreads = 20000x\n", "",
       "MaxDispatcherThreads = 20000x is not a whole number from 1 to 10000"},
      {"", "connmax = 10001\n",
       "connmax = 10001 is not a whole number from 1 to 10000; not started"},
  };
  for (const auto &c : cases) {
    Pagegate site(c.server, c.gateway);
    const std::string cfg = startup_cfg(site), port = std::to_string(free_loopback_port());
    StartRun r = startup_pagegate(site, {"pagegate", "127.0.0.1", port}, cfg.c_str());
    EXPECT_EQ(r.status, 1) << c.server << c.gateway << r.err;
    EXPECT_TRUE(contains(r.err, c.said)) << r.err;
  }
  Pagegate taken("MaxFileThreads = 10000\nMaxDispatcherThreads = 0\n", "connmax = 10000\n");
  ASSERT_TRUE(taken.start());
  EXPECT_EQ(status_line(taken.request("GET /demo/home HTTP/1.0\r\n\r\n")), "HTTP/1.0 200 OK");
  EXPECT_EQ(taken.stop(), 0);
  EXPECT_EQ(taken.file("out.txt"), "") << "nothing to say of them";
}

// A thread the listener needs that the system refuses (a process limit)
// ends the start with a non-zero status and the reason on standard error
// and in the listener's log, whichever thread it is.
TEST(PagegateStartup, AThreadThatDoesNotStartEndsTheStartWithTheReason) {
  const struct {
    uint32_t fail_at;  // the thread start that fails: 7 dispatchers, then the cleanup thread
    const char *said;
  } cases[] = {
      {1, "cannot start dispatcher thread 1 of 7: Resource temporarily unavailable; not started"},
      {4, "cannot start dispatcher thread 4 of 7: Resource temporarily unavailable; not started"},
      {8, "cannot start the cleanup thread: Resource temporarily unavailable; not started"},
  };
  for (const auto &c : cases) {
    Pagegate site("LoggingLevel = Standard\n");
    const std::string cfg = startup_cfg(site), port = std::to_string(free_loopback_port());
    const uint32_t fail_at = c.fail_at;
    StartRun r = startup_child(site, cfg.c_str(), [&port, fail_at] {
      swwwcfail_FailThreadAt(fail_at);
      const char *argv[] = {"pagegate", "127.0.0.1", port.c_str(), nullptr};
      _exit(wwwlmain_Main(3, const_cast<char **>(argv)));
    });
    EXPECT_EQ(r.status, 1) << c.fail_at << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, c.said)) << c.fail_at << "\n" << r.err;
    const std::string log = site.file("log/" + port + "_listener.log");
    EXPECT_TRUE(contains(log, "Fatal error: cannot start")) << c.fail_at << "\n" << log;
    EXPECT_NE(access((site.dir() + "/admin/" + port + "_pids.dav").c_str(), F_OK), 0)
        << "the pid file goes with the listener";
  }
}

// A gateway file without any DAD is a site of static files: the listener
// starts, and the administrator reads the file's path on standard error and
// in the listener log; a visitor asking for a procedure page reads that the
// gateway has no DAD (and nothing of the server's files).
TEST(PagegateStartup, AGatewayFileWithoutADadStartsAndSaysSo) {
  Pagegate site("LoggingLevel = Standard\n");
  const std::string cfg = startup_cfg(site);
  spit(cfg, "[GQGATEWAY]\nadminPath = /admin_/\n");
  const int port = free_loopback_port();
  site.use_port(port);
  const std::string words = std::to_string(port);
  pid_t pid = fork();
  if (pid == 0) {
    setenv("GQ_GATEWAY_CFG", cfg.c_str(), 1);
    int e = open((site.dir() + "/run.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (e < 0 || dup2(e, 2) < 0 || chdir((site.dir() + "/log").c_str()) != 0) _exit(126);
    execl(PAGEGATE_PROGRAM, "pagegate", "127.0.0.1", words.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  bool listening = false;
  for (long end = now_ms() + 10000; now_ms() < end && !(listening = holds_listener(pid, port));)
    usleep(10000);
  ASSERT_TRUE(listening) << slurp(site.dir() + "/run.err");
  const std::string page = site.request("GET /demo/home HTTP/1.0\r\n\r\n");
  EXPECT_EQ(status_line(page), "HTTP/1.0 404 Not Found") << page;
  EXPECT_TRUE(contains(page, "Content-Type: text/html")) << page;
  EXPECT_TRUE(contains(body_of(page), "No DAD is configured")) << page;
  EXPECT_FALSE(contains(page, site.dir())) << "no path of the server reaches a visitor";
  EXPECT_EQ(status_line(site.request("GET /static/about.html HTTP/1.0\r\n\r\n")),
            "HTTP/1.0 200 OK");
  kill(pid, SIGTERM);
  EXPECT_EQ(reap_startup(pid, 15000), 0);
  const std::string said = cfg + " has no [DAD_name] section: no request finds a DAD";
  EXPECT_TRUE(contains(slurp(site.dir() + "/run.err"), said)) << slurp(site.dir() + "/run.err");
  EXPECT_TRUE(contains(site.file("log/" + words + "_listener.log"), said))
      << site.file("log/" + words + "_listener.log");
}

// A NUL byte ends the text the readers see of its line: the check says so,
// and counts that line and the lines after it as the file does.
TEST(PagegateStartup, ANulByteIsSaidOnItsOwnLine) {
  Pagegate site;
  const std::string cfg = startup_cfg(site), port = std::to_string(free_loopback_port());
  spit(site.dir() + "/admin/gw.cfg",
       "LoggingLevel = Loud\0junk\n[SERVER]\nMaxFileThreads = 2\0x\nReadTimeout = abc\n"s);
  spit(cfg, "\0[GQGATEWAY]\n[DAD_demo]\nconnmax = lots\n"s);
  StartRun r = startup_pagegate(site, {"pagegate", "127.0.0.1", port}, cfg.c_str());
  EXPECT_EQ(r.status, 1);
  const std::string lcfg = site.dir() + "/admin/gw.cfg";
  for (const std::string &said :
       {lcfg + " line 1: holds a NUL byte",
        lcfg + " line 1: \"LoggingLevel = Loud\" is before any section",
        lcfg + " line 3: holds a NUL byte", lcfg + " line 4: ReadTimeout = abc",
        cfg + " line 1: holds a NUL byte", cfg + " line 3: connmax = lots"}) {
    EXPECT_TRUE(contains(r.err, said)) << said << "\n" << r.err;
  }
  EXPECT_FALSE(contains(r.err, " line 0:")) << r.err;
}

}  // namespace
