// The standard start and stop: the services in their order, the files they
// read and write, altering them while started, the use count, and the
// failures a start reports or lets pass.
#include <gtest/gtest.h>
#include <string.h>

#include <regex>
#include <string>

#include "core/child_check.h"
#include "core/os/os_alloc.h"
#include "network/common/errors/error_stack.h"
#include "network/common/messages/message_context.h"
#include "network/common/params/params.h"
#include "network/common/startup/startup_support.h"
#include "network/common/trace/trace.h"
#include "support/leak_check.h"

namespace {

using starttest::ClientAtt;
using starttest::Home;
using starttest::text;

// The banner line of the test program: version line and diagnostic date.
const std::regex kBanner(
    "\nstartprog for Linux: Version 1\\.2\\.3\\.4\\.5 - Production on "
    "[0-9]{2}-[A-Z]{3}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\n");

// Every common service is in place.
bool started(const nlstdgd *gd) {
  // Trace and log are left out on purpose of this check, since a start can succeed without them: a
  // server passes over a trace it cannot open, and a switch can turn the log off.
  return gd != nullptr && gd->nlsgdnpe != nullptr && gd->nlsgdnec != nullptr &&
         gd->nlsgdnsc != nullptr && gd->nlda_nlstdgd != nullptr && gd->ncrf_nlstdgd != nullptr &&
         gd->nlsgdnpc != nullptr;
}

// Every common service is released.
bool released() {
  // Looks at the global record itself, not at a caller's pointer, so it also works after a failed
  // start that gave no pointer. Unlike started(), it includes the trace and the log, and the use
  // count must be back at 0.
  const nlstdgd &g = nlstdgbl;
  return g.nlsgdctl == 0 && g.nlsgdnpe == nullptr && g.nlsgdnec == nullptr &&
         g.nlsgdnsc == nullptr && g.nlda_nlstdgd == nullptr && g.ncrf_nlstdgd == nullptr &&
         g.nlsgdnpc == nullptr && g.nlsgdntc == nullptr && g.nlsgdnls == nullptr;
}

// The standard stop of the caller's reference, which it gives up.
void stop(nlstdgd *&gd) {
  nlstdstp(gd);
  gd = nullptr;
}

// The file name of a file stream, or "".
std::string stream_file(nldsh *sh) {
  nlepe pe = {};
  uint16_t kind = 0;
  nldsif info = {};
  // A null stream, a failed query and a stream of another kind all give "", so comparing the
  // result with a path also checks that the stream is a file.
  if (sh == nullptr || nldsinfo(&pe, sh, &kind, nullptr, &info) != 0 || kind != NLDS_KIND_FILE) return "";
  return std::string(info.nldsifname, info.nldsiflen);
}

// A parameter's value in the table in force.
std::string param(nlstdgd *gd, const char *key) {
  nlepe pe = {};
  const char *v = nullptr;
  size_t n = 0;
  // A missing key gives "" as well, so the tests compare with values that are not empty.
  if (nlpagsp(&pe, gd->nlsgdnpc, key, strlen(key), 0, &v, &n) != 0) return "";
  return std::string(v, n);
}

TEST(StandardStart, StartAlterAndStopInOrder) {
  Home h;
  expect_in_child([&] {
    h.enter();
    h.system_file("LOG_DIRECTORY_CLIENT = " + h.root + "\nTRACE_DIRECTORY_CLIENT = " +
                  h.root + "\nTRACE_LEVEL_CLIENT = admin\nNAMES = first\n");
    ClientAtt c(h);
    nlstdgd *gd = nullptr;
    char err[512];
    // Starts at a value that is not 0, to show that a successful start sets the length itself.
    size_t errlen = 99;
    int32_t rc = nlstdgg(&gd, &c.att, err, sizeof err, &errlen);
    if (rc != 0) fprintf(stderr, "start: %d %s\n", rc, err);
    CHILD_CHECK(rc == 0 && errlen == 0 && err[0] == '\0');
    CHILD_CHECK(started(gd) && gd->nlsgdctl == 1);
    CHILD_CHECK(gd->nlsgdntc != nullptr && gd->nlsgdntc->nldtcxlevel == NLDT_LEVEL_ADMIN);
    CHILD_CHECK(gd->nlsgdnls != nullptr);

    // The attribute record names what was read and written.
    const std::string sys = h.admin + "/wirlex.zel";
    const std::string log = h.path("wirlex.log");
    const std::string trc = h.path("cli.trc");
    CHILD_CHECK(c.att.sysstatus_nlstdatt == NLSTD_USED && std::string(c.att.syspbuf_nlstdatt) == sys);
    // The recorded sizes are text lengths without the terminator.
    CHILD_CHECK(c.att.syspsiz_nlstdatt == sys.size());
    // There is no local parameter file in this home. That is no error: its status is unused and
    // its length 0.
    CHILD_CHECK(c.att.locstatus_nlstdatt == NLSTD_UNUSED && c.att.locpsiz_nlstdatt == 0);
    CHILD_CHECK(c.att.argvstatus_nlstdatt == NLSTD_UNUSED);
    CHILD_CHECK(c.att.logstatus_nlstdatt == NLSTD_USED && std::string(c.att.logbuf_nlstdatt) == log);
    CHILD_CHECK(std::string(c.att.trcbuf_nlstdatt) == trc && c.att.trcsiz_nlstdatt == trc.size());
    CHILD_CHECK(param(gd, "NAMES") == "first");

    // The trace was opened before the log: its banner and configuration,
    // then the log's banner (with the date text) and the files in use.
    std::string t = text(trc);
    CHILD_CHECK(std::regex_search(t, kBanner));
    // The word "admin" from the parameter file appears in the trace as its number, 6.
    CHILD_CHECK(t.find("\n--- TRACE CONFIGURATION INFORMATION FOLLOWS ---\nNew trace stream is \"" +
                       trc + "\"\nNew trace level is 6\n--- TRACE CONFIGURATION INFORMATION ENDS ---\n") !=
                std::string::npos);
    std::string l = text(log);
    std::smatch m;
    CHILD_CHECK(std::regex_search(l, m, kBanner) && m.position(0) == 0);
    // The banner starts at offset 0, so its length is the offset at which the next text must
    // begin. The equality therefore proves that the list of files follows the banner directly,
    // with nothing between them.
    CHILD_CHECK(l.find("System parameter file is " + sys + "\nLog file in use: " + log + "\n\n") ==
                static_cast<size_t>(m.length(0)));

    // Altering: a new table, a new log file and a new trace file and level.
    h.system_file("LOG_DIRECTORY_CLIENT = " + h.root + "\nLOG_FILE_CLIENT = second\n" +
                  "TRACE_DIRECTORY_CLIENT = " + h.root +
                  "\nTRACE_FILE_CLIENT = cli2\nTRACE_LEVEL_CLIENT = 16\nNAMES = second\n");
    nlpatab *before = gd->nlsgdnpc;
    // The parameters have to be read again first: nlstdal and nlstdat take file names and levels
    // from the table in force and would otherwise still see the old values.
    CHILD_CHECK(nlstdap(gd, &c.att) == 0);
    CHILD_CHECK(gd->nlsgdnpc != before && param(gd, "NAMES") == "second");
    nldsh *oldlog = gd->nlsgdnls;
    CHILD_CHECK(nlstdal(gd, &c.att) == 0);
    CHILD_CHECK(gd->nlsgdnls != oldlog && std::string(c.att.logbuf_nlstdatt) == h.path("second.log"));
    // Replacing the log closes the old file at once, not at the stop; the same is checked for the
    // trace below.
    CHILD_CHECK(!starttest::file_open(log));
    CHILD_CHECK(nlstdat(gd, &c.att) == 0);
    // A level can also be given as a number, which is taken as it stands.
    CHILD_CHECK(gd->nlsgdntc->nldtcxlevel == 16);
    CHILD_CHECK(std::string(c.att.trcbuf_nlstdatt) == h.path("cli2.trc"));
    CHILD_CHECK(text(h.path("cli2.trc")).find("New trace level is 16\n") != std::string::npos);
    CHILD_CHECK(!starttest::file_open(trc));

    stop(gd);
    CHILD_CHECK(released());
    CHILD_CHECK(!starttest::file_open(h.path("second.log")) && !starttest::file_open(h.path("cli2.trc")));
    CHILD_CHECK(core_no_leaks());
  });
}

TEST(StandardStart, SecondStartOnlyCountsAndTwoStopsLeaveNothing) {
  Home h;
  expect_in_child([&] {
    h.enter();
    h.system_file("LOG_DIRECTORY_CLIENT = " + h.root + "\n");
    ClientAtt c(h);
    nlstdgd *gd = nullptr;
    CHILD_CHECK(nlstdgg(&gd, &c.att, nullptr, 0, nullptr) == 0);
    nldsh *log = gd->nlsgdnls;
    nlpatab *tab = gd->nlsgdnpc;

    // A second start with another record changes nothing.
    ClientAtt other(h);
    // With no file key, the record's own descriptor supplies the log name, "other" with its length
    // 5. Had the second start used this record, the log stream would have changed.
    other.att.logparms_nlstdatt[NLSTD_KEY_FILE] = nullptr;
    other.att.logdesc_nlstdatt.nlfnsname = "other";
    other.att.logdesc_nlstdatt.nlfnssize = 5;
    nlstdgd *again = nullptr;
    CHILD_CHECK(nlstdgg(&again, &other.att, nullptr, 0, nullptr) == 0);
    // Both callers get the same global record, and the count rises from 1 to 2.
    CHILD_CHECK(again == gd && gd->nlsgdctl == 2);
    CHILD_CHECK(gd->nlsgdnls == log && gd->nlsgdnpc == tab);
    CHILD_CHECK(!std::filesystem::exists(h.logs + "/other.log"));

    // Lowers the count from 2 to 1 and releases nothing: the services stay in place and the log
    // file stays open until the second stop.
    nlstdstp(again);
    CHILD_CHECK(started(gd) && gd->nlsgdnls == log && gd->nlsgdctl == 1);
    CHILD_CHECK(starttest::file_open(h.path("wirlex.log")));
    stop(gd);
    CHILD_CHECK(released());
    CHILD_CHECK(!starttest::file_open(h.path("wirlex.log")));
    CHILD_CHECK(core_no_leaks());

    // And the global starts afresh.
    CHILD_CHECK(nlstdgg(&gd, &c.att, nullptr, 0, nullptr) == 0 && started(gd));
    stop(gd);
    CHILD_CHECK(released() && core_no_leaks());
  });
}

TEST(StandardStart, ServerStartLetsSourcesAndTracePass) {
  Home h;
  expect_in_child([&] {
    h.enter();
    // No system file.
    nlstdgd *gd = nullptr;
    char err[512];
    size_t errlen = 0;
    // This start takes no attribute record from the caller, and a missing system file does not
    // make it fail.
    CHILD_CHECK(nlstdgo(&gd, err, sizeof err, &errlen) == 0 && started(gd));
    // The default log of the home, not tried before its first write.
    CHILD_CHECK(stream_file(gd->nlsgdnls) == h.logs + "/wirlex.log");
    // The stream already knows its file name, but the file does not exist until something is
    // written to it.
    CHILD_CHECK(!std::filesystem::exists(h.logs + "/wirlex.log"));
    stop(gd);
    CHILD_CHECK(released());

    // A trace that cannot be opened.
    h.system_file("TRACE_DIRECTORY_SERVER = /nonexistent/dir\nTRACE_LEVEL_SERVER = 16\n");
    CHILD_CHECK(nlstdgo(&gd, err, sizeof err, &errlen) == 0 && started(gd));
    // The trace failure is passed over completely: the start returns 0, there is no trace context
    // and the error text is empty.
    CHILD_CHECK(gd->nlsgdntc == nullptr && errlen == 0);
    stop(gd);

    // The trace name carries the process number.
    h.system_file("TRACE_DIRECTORY_SERVER = " + h.root + "\nTRACE_LEVEL_SERVER = 4\n");
    CHILD_CHECK(nlstdgo(&gd, err, sizeof err, &errlen) == 0);
    // Computed inside the child, because the name holds the number of the process that does the
    // start: process 1234 would write svr_1234.trc. The client's trace in the first test is plain
    // cli.trc.
    const std::string unique = h.path("svr_" + std::to_string(getpid()) + ".trc");
    CHILD_CHECK(stream_file(gd->nlsgdntc->nldtcxsh) == unique && std::filesystem::exists(unique));
    stop(gd);
    CHILD_CHECK(released() && core_no_leaks());
  });
}

TEST(StandardStart, FailingLogFallsBackToTheDefaultLogAndFailsTheStart) {
  Home h;
  // A server's start does not try its log file, so a missing directory would go unnoticed there.
  // Its case therefore uses a directory name too long to be accepted.
  const std::string longdir = "/" + std::string(300, 'd');
  struct Case {
    const char *label;
    bool server;         // the server's start, else the client's trying the file
    std::string dir;     // the configured log directory
    bool fallback;       // the default log can be had
    const char *expect;  // in the error text
  } cases[] = {
      {"client, missing directory", false, "/nonexistent/dir", true,
       "NL-00280: unable to open log file /nonexistent/dir/wirlex.log"},
      {"client, no default either", false, "/nonexistent/dir", false,
       "NL-00280: unable to open log file /nonexistent/dir/wirlex.log"},
      {"server, name too long", true, longdir, true, "NL-00280"},
  };
  for (const Case &k : cases) {
    expect_in_child([&] {
      h.enter();
      const char *key = k.server ? "LOG_DIRECTORY_SERVER" : "LOG_DIRECTORY_CLIENT";
      h.system_file(std::string(key) + " = " + k.dir + "\n");
      std::filesystem::remove_all(h.logs);
      // Without this directory the default log cannot be opened either, which is the case with no
      // fallback.
      if (k.fallback) std::filesystem::create_directories(h.logs);
      ClientAtt c(h);
      // With this bit cleared, the client's start tries to open the log file, so a missing
      // directory is found at the start and not at the first write.
      c.att.mask_nlstdatt &= ~static_cast<uint32_t>(NLSTD_NOLOGTEST);
      nlstdgd *gd = nullptr;
      char err[1024];
      size_t errlen = 0;
      int32_t rc = k.server ? nlstdgo(&gd, err, sizeof err, &errlen)
                            : nlstdgg(&gd, &c.att, err, sizeof err, &errlen);
      // A failed start undoes itself: the caller gets no pointer and the global is released, so
      // there is nothing to stop.
      CHILD_CHECK_CASE(rc == NLSTD_ERR_LOG && gd == nullptr && released(), k.label);
      CHILD_CHECK_CASE(strstr(err, k.expect) != nullptr && errlen == strlen(err), k.label);
      if (!k.server) CHILD_CHECK_CASE(strstr(err, "NL-00278") != nullptr, k.label);
      // The default log received the error text before the stop closed it.
      const std::string l = text(h.logs + "/wirlex.log");
      // err is known to hold the expected text by now; an empty one would be found in every log
      // and prove nothing. Without a default log, the caller's buffer is the place where the text
      // can still be read.
      CHILD_CHECK_CASE((l.find(err) != std::string::npos) == k.fallback, k.label);
      CHILD_CHECK_CASE(!starttest::file_open(h.logs + "/wirlex.log"), k.label);
      CHILD_CHECK_CASE(core_no_leaks(), k.label);
    });
  }
}

TEST(StandardStart, LogTtyGoesToStandardOutputForClientsOnly) {
  Home h;
  expect_in_child([&] {
    h.enter();
    // The banner that goes to the standard output is not the test's output.
    CHILD_CHECK(freopen("/dev/null", "w", stdout) != nullptr);
    h.system_file("LOG_FILE_CLIENT = TTY\nLOG_FILE_SERVER = tty\n");
    ClientAtt c(h);
    nlstdgd *gd = nullptr;
    CHILD_CHECK(nlstdgg(&gd, &c.att, nullptr, 0, nullptr) == 0);
    // A stream without a file reports a label in place of a path; "standard output" is 15
    // characters long.
    CHILD_CHECK(std::string(c.att.logbuf_nlstdatt) == "standard output" && c.att.logsiz_nlstdatt == 15);
    uint16_t kind = 0;
    nlepe pe = {};
    CHILD_CHECK(nldsinfo(&pe, gd->nlsgdnls, &kind, nullptr, nullptr) == 0 && kind == NLDS_KIND_STDOUT);
    stop(gd);

    // A server ignores "tty": its default file is used.
    CHILD_CHECK(nlstdgo(&gd, nullptr, 0, nullptr) == 0);
    CHILD_CHECK(stream_file(gd->nlsgdnls) == h.logs + "/wirlex.log");
    stop(gd);
    CHILD_CHECK(released() && core_no_leaks());
  });
}

TEST(StandardStart, NoMemoryForTheErrorRecordFailsCleanly) {
  Home h;
  expect_in_child([&] {
    h.enter();
    ClientAtt c(h);
    nlstdgd *gd = nullptr;
    char err[64];
    size_t errlen = 0;
    // The very first allocation fails, so there is no error record to hold a message. The start
    // can report the failure by its return code alone, and errlen stays 0.
    slallocfailnth(1);
    CHILD_CHECK(nlstdgg(&gd, &c.att, err, sizeof err, &errlen) == NLEM_NOMEMORY);
    CHILD_CHECK(gd == nullptr && released() && errlen == 0);
    // The failure is used up by the first call, so this start succeeds without disarming it. It
    // also shows that the failed start left the global fit for use.
    CHILD_CHECK(nlstdgg(&gd, &c.att, err, sizeof err, &errlen) == 0 && started(gd));
    stop(gd);
    CHILD_CHECK(released() && core_no_leaks());
  });
}

TEST(StandardStart, LogSwitchTurnsTheLogOff) {
  Home h;
  expect_in_child([&] {
    h.enter();
    struct Case {
      const char *value;
      bool log;
    } cases[] = {{"off", false}, {"FALSE", false}, {"No", false}, {"0", false},
                 {"on", true},   {"yes", true}};
    for (const Case &k : cases) {
      h.system_file("LOG_DIRECTORY_CLIENT = " + h.root + "\nLOGGING = " + k.value + "\n");
      // The file of an earlier round would make the existence check below pass or fail wrongly, so
      // it is removed before each start.
      std::filesystem::remove(h.path("wirlex.log"));
      ClientAtt c(h);
      // The record names the parameter that acts as the switch; its value is then looked up under
      // LOGGING. Letter case does not matter, as "FALSE" and "No" show.
      c.att.logparms_nlstdatt[NLSTD_KEY_ONOFF] = "LOGGING";
      nlstdgd *gd = nullptr;
      CHILD_CHECK_CASE(nlstdgg(&gd, &c.att, nullptr, 0, nullptr) == 0, k.value);
      CHILD_CHECK_CASE((gd->nlsgdnls != nullptr) == k.log, k.value);
      CHILD_CHECK_CASE(std::filesystem::exists(h.path("wirlex.log")) == k.log, k.value);
      CHILD_CHECK_CASE(c.att.logstatus_nlstdatt == (k.log ? NLSTD_USED : NLSTD_UNUSED), k.value);
      // Switching it off while started removes the log in force.
      if (k.log) {
        h.system_file("LOGGING = off\n");
        // Reading the new table does not touch the log by itself; the log goes when nlstdal
        // applies the table.
        CHILD_CHECK(nlstdap(gd, &c.att) == 0 && nlstdal(gd, &c.att) == 0);
        CHILD_CHECK(gd->nlsgdnls == nullptr && !starttest::file_open(h.path("wirlex.log")));
      }
      stop(gd);
      CHILD_CHECK_CASE(released(), k.value);
    }
    CHILD_CHECK(core_no_leaks());
  });
}

TEST(StandardStart, ParameterSources) {
  Home h;
  expect_in_child([&] {
    h.enter();
    char err[512];
    size_t errlen = 0;
    nlstdgd *gd = nullptr;

    // A missing system file fails a client's start with 462 naming it.
    ClientAtt c(h);
    // With this bit set, a missing system file is let pass, as other tests here rely on; cleared,
    // it fails the start.
    c.att.mask_nlstdatt &= ~static_cast<uint32_t>(NLSTD_PARAMOK);
    CHILD_CHECK(nlstdgg(&gd, &c.att, err, sizeof err, &errlen) == NLSTD_ERR_PARAM);
    CHILD_CHECK(gd == nullptr && released());
    // The text holds two errors, 462 for the start and 405 beside it.
    CHILD_CHECK(strstr(err, "NL-00462") != nullptr && strstr(err, "NL-00405") != nullptr);
    CHILD_CHECK(c.att.sysstatus_nlstdatt == NLSTD_UNUSED);

    // ... unless a file included from the command line stands in for it.
    testsupport::spit(h.path("inc.zel"), "FROM_INCLUDED = yes\n");
    const std::string ifile = "ifile=" + h.path("inc.zel");
    // The list begins with the first real argument, not with a program name. It borrows the text
    // of ifile, so both must live until the start has read them.
    const char *argv[] = {ifile.c_str(), "FROM_ARGV=1"};
    c.att.mask_nlstdatt |= NLSTD_ARGV;
    c.att.argc_nlstdatt = 2;
    c.att.argv_nlstdatt = argv;
    // The bit that lets a missing system file pass is still cleared here, so this success is due
    // to the included file.
    CHILD_CHECK(nlstdgg(&gd, &c.att, err, sizeof err, &errlen) == 0);
    CHILD_CHECK(param(gd, "FROM_INCLUDED") == "yes" && param(gd, "FROM_ARGV") == "1");
    CHILD_CHECK(c.att.argvstatus_nlstdatt == NLSTD_USED);
    CHILD_CHECK(std::string(c.att.argpbuf_nlstdatt) == h.path("inc.zel"));
    CHILD_CHECK(c.att.locstatus_nlstdatt == NLSTD_UNUSED);  // no local file: no error
    stop(gd);

    // The local file is read, after the system file.
    h.system_file("WHO = system\nSYS_ONLY = 1\n");
    testsupport::spit(h.user + "/.wirlex.zel", "WHO = local\n");
    ClientAtt d(h);
    CHILD_CHECK(nlstdgg(&gd, &d.att, err, sizeof err, &errlen) == 0);
    // For a key in both files the later reading wins, so WHO is "local"; a key found just in the
    // system file, such as SYS_ONLY, is kept.
    CHILD_CHECK(param(gd, "WHO") == "local" && param(gd, "SYS_ONLY") == "1");
    CHILD_CHECK(d.att.locstatus_nlstdatt == NLSTD_USED &&
                std::string(d.att.locpbuf_nlstdatt) == h.user + "/.wirlex.zel");
    std::string l = text(h.logs + "/wirlex.log");
    CHILD_CHECK(l.find("Local parameter file is " + h.user + "/.wirlex.zel\n") != std::string::npos);

    // A re-reading that fails keeps the table in force and reports 462.
    nlpatab *tab = gd->nlsgdnpc;
    std::filesystem::remove(h.admin + "/wirlex.zel");
    d.att.mask_nlstdatt &= ~static_cast<uint32_t>(NLSTD_PARAMOK);
    // The local file is still there but does not make up for the missing system file. The failure
    // must leave the old table untouched, as the started services go on using it.
    CHILD_CHECK(nlstdap(gd, &d.att) == NLSTD_ERR_PARAM);
    CHILD_CHECK(gd->nlsgdnpc == tab && param(gd, "WHO") == "local");
    stop(gd);
    CHILD_CHECK(released() && core_no_leaks());
  });
}

TEST(StandardStart, SameTraceAndLogFileKeepTheOpenStreams) {
  Home h;
  expect_in_child([&] {
    h.enter();
    h.system_file("LOG_DIRECTORY_CLIENT = " + h.root + "\nTRACE_DIRECTORY_CLIENT = " +
                  h.root + "\nTRACE_LEVEL_CLIENT = user\n");
    ClientAtt c(h);
    nlstdgd *gd = nullptr;
    CHILD_CHECK(nlstdgg(&gd, &c.att, nullptr, 0, nullptr) == 0);
    nldsh *log = gd->nlsgdnls;
    nldsh *trc = gd->nlsgdntc->nldtcxsh;
    const std::string before = text(h.path("cli.trc"));
    // The configured name is the one already open, so the stream is kept and its pointer does not
    // change. The status must still say that a log is in use.
    CHILD_CHECK(nlstdal(gd, &c.att) == 0 && gd->nlsgdnls == log);
    CHILD_CHECK(c.att.logstatus_nlstdatt == NLSTD_USED);
    CHILD_CHECK(nlstdat(gd, &c.att) == 0 && gd->nlsgdntc->nldtcxsh == trc);
    // Not truncated: the earlier text is still at the head of the file.
    CHILD_CHECK(text(h.path("cli.trc")).compare(0, before.size(), before) == 0);
    stop(gd);
    CHILD_CHECK(released() && core_no_leaks());
  });
}

TEST(StandardStart, FailedTraceAlterKeepsTheTraceInForce) {
  Home h;
  expect_in_child([&] {
    h.enter();
    h.system_file("TRACE_DIRECTORY_CLIENT = " + h.root + "\nTRACE_LEVEL_CLIENT = user\n");
    ClientAtt c(h);
    nlstdgd *gd = nullptr;
    CHILD_CHECK(nlstdgg(&gd, &c.att, nullptr, 0, nullptr) == 0);
    nldtcx *cx = gd->nlsgdntc;
    nldsh *trc = cx->nldtcxsh;
    // Cleared after the start, so it affects the alteration: a trace that cannot be opened is now
    // reported, not passed over.
    c.att.mask_nlstdatt &= ~static_cast<uint32_t>(NLSTD_TRACEOK);
    h.system_file("TRACE_DIRECTORY_CLIENT = /nonexistent/dir\nTRACE_LEVEL_CLIENT = user\n");
    CHILD_CHECK(nlstdap(gd, &c.att) == 0);
    CHILD_CHECK(nlstdat(gd, &c.att) == NLSTD_ERR_TRACE);
    // Both the context and its stream must be the same as before, so a failed alteration does not
    // cost the caller the working trace.
    CHILD_CHECK(gd->nlsgdntc == cx && cx->nldtcxsh == trc);
    char buf[512];
    size_t len = 0;
    // nlstdat takes no error buffer, so the message is read from the error stack that the global
    // holds.
    CHILD_CHECK(nlerbem(gd->nlsgdnsc, 1, buf, sizeof buf, &len) == 0);
    CHILD_CHECK(strstr(buf, "NL-00511: unable to start trace to /nonexistent/dir/cli.trc") != nullptr);
    stop(gd);
    CHILD_CHECK(released() && core_no_leaks());
  });
}

TEST(StandardStart, BannerCarriesVersionDateAndCopyright) {
  Home h;
  expect_in_child([&] {
    h.enter();
    ClientAtt c(h);
    // The start opens neither log nor trace; the banner under test goes to a stream that the test
    // opens itself.
    c.att.mask_nlstdatt &= ~static_cast<uint32_t>(NLSTD_LOG | NLSTD_TRACE);
    nlstdgd *gd = nullptr;
    CHILD_CHECK(nlstdgg(&gd, &c.att, nullptr, 0, nullptr) == 0);
    struct Case {
      const char *copyright;
      const char *tail;
    } cases[] = {
        {"2026, Test", "\n\nCopyright (c) 2026, Test.  All rights reserved.\n\n"},
        {"an overly long copyright text of 40 chr", "\n"},
        {nullptr, "\n"},
    };
    for (const Case &k : cases) {
      const std::string path = h.path("banner.txt");
      std::filesystem::remove(path);
      nlfn fn = {};
      fn.nlfnsname = path.c_str();
      fn.nlfnssize = static_cast<uint32_t>(path.size());
      nldsh *sh = nullptr;
      nlepe pe = {};
      CHILD_CHECK(nldsinit(&pe, &sh, nullptr, NLDS_KIND_FILE, 0, &fn) == 0);
      const size_t clen = k.copyright ? strlen(k.copyright) : 0;
      // The hexadecimal digits of the version split as 01, 2, 03, 4 and 05, which prints as
      // 1.2.3.4.5. The 9 is the length of "startprog".
      CHILD_CHECK(nlban2(gd, &pe, sh, "startprog", 9, 0x01203405u, NLBAMSG_PRODUCTION, k.copyright,
                         clen) == 0);
      // The stream is closed before the file is read, so that the whole banner has reached it.
      nldsdestroy(&pe, &sh);
      std::string b = text(path);
      std::smatch m;
      const std::regex line(
          "^\nstartprog for Linux: Version 1\\.2\\.3\\.4\\.5 - Production on "
          "([0-9]{2}-[A-Z]{3}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2})");
      CHILD_CHECK_CASE(std::regex_search(b, m, line), b.c_str());
      // The pattern is anchored at the start of the text, so the matched length is the offset just
      // after the time. Everything from there on must equal the tail, which also rules out extra
      // text at the end.
      CHILD_CHECK_CASE(b.substr(static_cast<size_t>(m.length(0))) == k.tail, b.c_str());
    }
    stop(gd);
    CHILD_CHECK(released() && core_no_leaks());
  });
}

}  // namespace
