// Transparent failover against two stand-in instances on loopback that
// share one SQLite file: a primary (instance INSTA) whose servers drop the
// connection after a number of calls, and a backup (instance INSTB). Each
// suite starts its listeners and stops them by their pid; the clients run
// in a child process under an alarm, and every wait has a timeout.
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <stdio.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "callif/attributes/attributes.h"
#include "callif/callif_fixture.h"
#include "callif/defines/defines.h"
#include "callif/execute/statement_execute.h"
#include "callif/fetch/fetch.h"
#include "callif/server/server.h"
#include "callif/sessions/sessions.h"
#include "callif/statements/statements.h"
#include "testbed/standin/standin_fixture.h"
#include "twotask/failover/failover_context.h"
#include "twotask/failover/failover_init.h"
#include "twotask/failover/failover_statements.h"
#include "twotask/host/upi.h"

namespace failoverstandin {
namespace {

using callif::Env;
using callif::gh;
using standintest::in_child;

// The calls a primary's server answers before it drops the connection:
// the logon (session key, session begin, the instance information) and
// the first statement's execute at level 4; the level-5 suite also
// answers the rows of its query first.
constexpr int kLevel4Calls = 6;
constexpr int kLevel5Calls = 7;

// The events the callback saw, and what it answers to each of them.
struct Events {
  std::vector<uint32_t> seen;
  int32_t answer8 = 0;
  std::vector<int32_t> answers16;  // in turn; 0 once they run out
};

int32_t record_event(void *, void *, void *ctx, uint32_t, uint32_t event) {
  auto *ev = static_cast<Events *>(ctx);
  ev->seen.push_back(event);
  if (event == KWFC_EV_BEGIN) return ev->answer8;
  if (event == KWFC_EV_ERROR) {
    const size_t n = static_cast<size_t>(std::count(ev->seen.begin(), ev->seen.end(), KWFC_EV_ERROR));
    return n <= ev->answers16.size() ? ev->answers16[n - 1] : 0;
  }
  return 0;
}

std::string events_text(const std::vector<uint32_t> &v) {
  std::string s;
  for (uint32_t e : v) s += std::to_string(e) + " ";
  return s;
}

// The two instances of one protocol level, with the names that reach
// them: "fo_none" the primary without failover, "fo_sess" and "fo_sel"
// the primary, then the backup, with failover of type SESSION and SELECT,
// "fo_back" the backup alone.
class Instances {
 public:
  standintest::Home *home = nullptr;
  standintest::Listener *primary = nullptr;
  standintest::Listener *backup = nullptr;
  std::string level;
  int drop_after = 0;

  bool start(const std::string &lvl, int drop) {
    level = lvl;
    drop_after = drop;
    home = new standintest::Home;
    primary = new standintest::Listener;
    backup = new standintest::Listener;
    if (!home->ready) return false;
    return start_primary() &&
           backup->start(*home, {"--port", "0", "--service", "STANDIN"}, "--level " + level + " --instance INSTB") &&
           names();
  }
  bool start_primary() {
    return primary->start(*home, {"--port", "0", "--service", "STANDIN"},
                          "--level " + level + " --instance INSTA --drop-after " + std::to_string(drop_after));
  }
  // A listener stops answering connects at once (called in the client's
  // process): it is killed, so that the servers it started go on until
  // they drop; the suite's process reaps it and starts it again.
  static void cut(standintest::Listener *l) {
    kill(l->pid, SIGKILL);
    // Gone once its port refuses a connect (ten seconds at the most).
    for (int i = 0; i < 1000; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(l->port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool refused = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && errno == ECONNREFUSED;
      close(fd);
      if (refused) return;
      usleep(10000);
    }
  }
  void stop_primary() { cut(primary); }
  bool names() const {
    auto addr = [](uint16_t port) {
      return "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" + std::to_string(port) + "))";
    };
    auto both = [&](const char *type) {
      return "(DESCRIPTION=(ADDRESS_LIST=" + addr(primary->port) + addr(backup->port) +
             ")(CONNECT_DATA=(SID=STANDIN)(FAILOVER_MODE=(TYPE=" + type + ")(METHOD=BASIC))))\n";
    };
    const std::string file = home->home + "/network/admin/qrmnames.zel";
    testsupport::spit(file, "fo_none=(DESCRIPTION=" + addr(primary->port) + "(CONNECT_DATA=(SID=STANDIN)))\n" +
                                "fo_back=(DESCRIPTION=" + addr(backup->port) + "(CONNECT_DATA=(SID=STANDIN)))\n" +
                                "fo_sess=" + both("SESSION") + "fo_sel=" + both("SELECT") + "fo_pre=(DESCRIPTION=" +
                                addr(primary->port) +
                                "(CONNECT_DATA=(SID=STANDIN)(FAILOVER_MODE=(TYPE=SESSION)(METHOD=PRECONNECT)"
                                "(BACKUP=fo_back))))\n");
    uid_t uid;
    gid_t gid;
    return standintest::runner(&uid, &gid) && chown(file.c_str(), uid, gid) == 0;
  }
  // Both listening again, a killed one reaped and started anew.
  bool restore() {
    bool moved = false;
    for (standintest::Listener *l : {primary, backup}) {
      int status = 0;
      if (l->pid > 0 && waitpid(l->pid, &status, WNOHANG) == l->pid) l->pid = -1;
      if (l->pid > 0) continue;
      moved = true;
      const bool ok = l == primary ? start_primary()
                                   : l->start(*home, {"--port", "0", "--service", "STANDIN"},
                                              "--level " + level + " --instance INSTB");
      if (!ok) return false;
    }
    return !moved || names();
  }
  void stop() {
    // A listener a test killed is only reaped; one still running ends
    // cleanly on its signal.
    for (standintest::Listener *l : {primary, backup}) {
      int status = 0;
      if (l == nullptr || l->pid <= 0) continue;
      if (waitpid(l->pid, &status, WNOHANG) == l->pid) {
        l->pid = -1;
        continue;
      }
      EXPECT_EQ(0, l->stop());
    }
    delete primary;
    delete backup;
    delete home;
    primary = backup = nullptr;
    home = nullptr;
  }
  // The failover modes the servers were told, one line per report.
  std::vector<std::string> modes() const {
    std::vector<std::string> out;
    std::istringstream in(testsupport::slurp(home->home + "/standin/failover.log"));
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
  }
  void clear() const {
    home->clear_calls();
    unlink((home->home + "/standin/failover.log").c_str());
  }
};

// A session through the handle calls on a name of the names file, with
// the callback installed when events is given.
struct Session {
  Env e;
  kpdSvc *svc = nullptr;
  bool logon(const char *name, Events *events = nullptr) {
    if (kpulon(e.env, e.err, &svc, "scott", 5, "tiger", 5, name, static_cast<uint32_t>(strlen(name))) != 0) {
      fprintf(stderr, "logon to %s: %d\n", name, e.error());
      return false;
    }
    if (events == nullptr) return true;
    kwfccbk cb{record_event, events};
    return kpusattr(svc->Server_kpdSvc, KPU_HTYPE_SERVER, &cb, 0, 43, e.err) == 0;
  }
  kwfcsch *ctx() const { return svc->Server_kpdSvc->Failover_kpdSrv; }
  int32_t run(kpdStm *stm, const char *sql, uint32_t iters = 1) {
    if (kpureq(stm, e.err, sql, static_cast<uint32_t>(strlen(sql)), 1, 0) != 0) return -100;
    return kpuexec(svc, stm, e.err, iters, 0, nullptr, nullptr, 0);
  }
};

class FailoverSession : public ::testing::Test {
 protected:
  static inline Instances *in = nullptr;
  static void SetUpTestSuite() {
    in = new Instances;
    in->start("4", kLevel4Calls);
  }
  static void TearDownTestSuite() {
    in->stop();
    delete in;
    in = nullptr;
  }
  void SetUp() override {
    uid_t uid;
    gid_t gid;
    if (!standintest::runner(&uid, &gid)) GTEST_SKIP() << "no user \"nobody\" to run the stand-in as";
    ASSERT_TRUE(in->home->ready);
    ASSERT_TRUE(in->restore());
    ASSERT_NE(0, in->backup->port);
    in->clear();
  }
  void TearDown() override {
    EXPECT_EQ("", in->home->sanitizer_reports());
    if (HasFailure()) {
      std::string calls;
      for (int c : in->home->calls()) calls += std::to_string(c) + " ";
      ADD_FAILURE() << "calls: " << calls;
    }
  }
};

// Without FAILOVER_MODE the attach makes no context and connects with the
// caller's own string; no mode goes to the server.
TEST_F(FailoverSession, NoFailoverModeMakesNoContext) {
  EXPECT_EQ(0, in_child(*in->home, [] {
              Env e;
              void *record = reinterpret_cast<void *>(1);
              const char text[] = "fo_none";
              const char *out = nullptr;
              int32_t outl = -1;
              SI_CHECK(kwfcinit(&record, text, 7, &out, &outl, e.err, e.env) == 0, 1);
              SI_CHECK(record == nullptr && out == text && outl == 7, 2);
              Session s;
              SI_CHECK(s.logon("fo_none"), 3);
              SI_CHECK(s.ctx() == nullptr && s.svc->Failover_kpdSvc == nullptr, 4);
              return 0;
            }));
  EXPECT_TRUE(in->modes().empty());
}

// The primary drops under a call: the connection is attached again (the
// primary no longer answers, so to the backup), the session begun again,
// the program told with events 8 and 1, and the call answers 25408. The
// session's cursors keep their client state.
TEST_F(FailoverSession, SessionMovesToTheBackup) {
  EXPECT_EQ(0, in_child(*in->home, [] {
              Events ev;
              Session s;
              SI_CHECK(s.logon("fo_sess", &ev), 1);
              kwfcsch *ctx = s.ctx();
              SI_CHECK(ctx != nullptr && s.svc->Failover_kpdSvc == ctx, 2);
              SI_CHECK(ctx->type_kwfcsch == KWFN_TYPE_SESSION && ctx->method_kwfcsch == KWFN_METHOD_BASIC, 3);
              const kwfnrec before = ctx->cur_kwfcsch;
              SI_CHECK(before.kwfnrtxl > 5 && memcmp(before.kwfnrtxt, "INSTA", 5) == 0, 4);
              auto *stm = s.e.alloc<kpdStm>(KPU_HTYPE_STMT);
              SI_CHECK(s.run(stm, "CREATE TABLE IF NOT EXISTS fs(a INTEGER)") == 0, 5);
              hstex1 *ext = s.svc->Server_kpdSvc->Hst_kpdSrv.hsteun.hstext;
              hx1bkt buckets[7];
              memcpy(buckets, ext->hx1bkt, sizeof buckets);
              in->stop_primary();
              // The next call meets the drop.
              const int32_t r = s.run(stm, "INSERT INTO fs VALUES (1)");
              if (r != KPU_ERROR || s.e.error() != KWFC_DONE) {
                fprintf(stderr, "result %d error %d events %s\n", r, s.e.error(), events_text(ev.seen).c_str());
                return 6;
              }
              SI_CHECK(ev.seen == (std::vector<uint32_t>{KWFC_EV_BEGIN, KWFC_EV_END}), 7);
              SI_CHECK(ctx->cur_kwfcsch.kwfnrgen == before.kwfnrgen + 2, 8);
              SI_CHECK(ctx->progress_kwfcsch == 0 && (ctx->state_kwfcsch & KWFC_ST_FAILED) == 0, 9);
              // The same client state: the extension and its cursors.
              SI_CHECK(s.svc->Server_kpdSvc->Hst_kpdSrv.hsteun.hstext == ext, 10);
              SI_CHECK(memcmp(buckets, ext->hx1bkt, sizeof buckets) == 0, 11);
              // The call made again runs on the backup instance.
              kwfnrec now{};
              SI_CHECK(kwfcsii(s.svc, &now, s.e.err, 0xffffffffu) == 0, 12);
              SI_CHECK(now.kwfnrtxl > 5 && memcmp(now.kwfnrtxt, "INSTB", 5) == 0, 13);
              // The server's cursors went with the lost session: a new
              // statement runs on the backup.
              auto *again = s.e.alloc<kpdStm>(KPU_HTYPE_STMT);
              SI_CHECK(s.run(again, "INSERT INTO fs VALUES (1)") == 0, 14);
              SI_CHECK(kpuloff(s.svc, s.e.err, 0, 0) == 0, 15);
              return 0;
            }));
  // The call met the drop on the primary; the backup saw the session
  // begin, the instance question and the calls after the failover.
  EXPECT_EQ(standintest::seen(in->home->calls(), {118, 115}), (std::vector<int>{118, 115, 118, 115}));
}

// Method PRECONNECT: the session begin attaches the backup at once, and
// the failover switches to that connection, begins the session there and
// completes with 25408, the primary still listening.
TEST_F(FailoverSession, PreconnectSwitchesToTheAttachedBackup) {
  EXPECT_EQ(0, in_child(*in->home, [] {
              Events ev;
              Session s;
              SI_CHECK(s.logon("fo_pre", &ev), 1);
              kwfcsch *ctx = s.ctx();
              SI_CHECK(ctx != nullptr && ctx->method_kwfcsch == KWFN_METHOD_PRECONNECT, 2);
              SI_CHECK((gh(ctx->bsrv_kwfcsch)->Flags_kpdGH & KPU_SRV_ATTACHED) != 0, 3);
              SI_CHECK(ctx->alt_kwfcsch.kwfnrgen == 1, 4);
              auto *stm = s.e.alloc<kpdStm>(KPU_HTYPE_STMT);
              SI_CHECK(s.run(stm, "CREATE TABLE IF NOT EXISTS fs(a INTEGER)") == 0, 5);
              hstex1 *ext = s.svc->Server_kpdSvc->Hst_kpdSrv.hsteun.hstext;
              const int32_t r = s.run(stm, "INSERT INTO fs VALUES (1)");
              if (r != KPU_ERROR || s.e.error() != KWFC_DONE) {
                fprintf(stderr, "result %d error %d events %s\n", r, s.e.error(), events_text(ev.seen).c_str());
                return 6;
              }
              SI_CHECK(ev.seen == (std::vector<uint32_t>{KWFC_EV_BEGIN, KWFC_EV_END}), 7);
              SI_CHECK(s.svc->Server_kpdSvc->Hst_kpdSrv.hsteun.hstext == ext, 8);
              kwfnrec now{};
              SI_CHECK(kwfcsii(s.svc, &now, s.e.err, 0xffffffffu) == 0, 9);
              SI_CHECK(now.kwfnrtxl > 5 && memcmp(now.kwfnrtxt, "INSTB", 5) == 0, 10);
              auto *again = s.e.alloc<kpdStm>(KPU_HTYPE_STMT);
              SI_CHECK(s.run(again, "INSERT INTO fs VALUES (2)") == 0, 11);
              return 0;
            }));
}

// The callback that answers event 8 with a value stops the failover: no
// re-attach, and the call answers that value.
TEST_F(FailoverSession, CallbackStopsTheFailoverAtItsStart) {
  EXPECT_EQ(0, in_child(*in->home, [] {
              Events ev;
              ev.answer8 = 1017;
              Session s;
              SI_CHECK(s.logon("fo_sess", &ev), 1);
              auto *stm = s.e.alloc<kpdStm>(KPU_HTYPE_STMT);
              SI_CHECK(s.run(stm, "CREATE TABLE IF NOT EXISTS fs(a INTEGER)") == 0, 2);
              const uint32_t gen = s.ctx()->cur_kwfcsch.kwfnrgen;
              hstex1 *ext = s.svc->Server_kpdSvc->Hst_kpdSrv.hsteun.hstext;
              SI_CHECK(s.run(stm, "INSERT INTO fs VALUES (1)") == KPU_ERROR && s.e.error() == 1017, 3);
              // The cursors' client state stays with the server handle.
              SI_CHECK(s.svc->Server_kpdSvc->Hst_kpdSrv.hsteun.hstext == ext, 7);
              SI_CHECK(ev.seen == (std::vector<uint32_t>{KWFC_EV_BEGIN}), 4);
              SI_CHECK(s.ctx()->cur_kwfcsch.kwfnrgen == gen, 5);
              SI_CHECK((s.ctx()->state_kwfcsch & KWFC_ST_FAILED) != 0, 6);
              return 0;
            }));
}

// A re-attach that fails (neither instance answers) gives event 16; the
// answer 25410 runs the whole sequence again without a second event 8,
// and 0 ends it with the connection loss.
TEST_F(FailoverSession, Answer25410TriesAgainWithoutEvent8) {
  EXPECT_EQ(0, in_child(*in->home, [] {
              Events ev;
              ev.answers16 = {KWFC_RETRY};
              Session s;
              SI_CHECK(s.logon("fo_sess", &ev), 1);
              auto *stm = s.e.alloc<kpdStm>(KPU_HTYPE_STMT);
              SI_CHECK(s.run(stm, "CREATE TABLE IF NOT EXISTS fs(a INTEGER)") == 0, 2);
              in->stop_primary();
              Instances::cut(in->backup);
              const int32_t r = s.run(stm, "INSERT INTO fs VALUES (1)");
              if (r != KPU_ERROR || s.e.error() != UPI_ERR_LOST) {
                fprintf(stderr, "result %d error %d events %s\n", r, s.e.error(), events_text(ev.seen).c_str());
                return 3;
              }
              SI_CHECK(ev.seen == (std::vector<uint32_t>{KWFC_EV_BEGIN, KWFC_EV_ERROR, KWFC_EV_ERROR}), 4);
              return 0;
            }));
}

// The instance check: after a connection loss the failover reaches the
// same running instance, and reports the loss as it came (event 2); a
// killed session (28) skips the check and completes with 25408.
TEST_F(FailoverSession, KilledSessionSkipsTheInstanceCheck) {
  struct Case {
    int32_t error;
    int32_t result;
    std::vector<uint32_t> events;
  };
  const Case cases[] = {
      {UPI_ERR_LOST, UPI_ERR_LOST, {KWFC_EV_BEGIN, KWFC_EV_ABORT}},
      {KWFC_KILLED, KWFC_DONE, {KWFC_EV_BEGIN, KWFC_EV_END}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(0, in_child(*in->home, [&c] {
                Events ev;
                Session s;
                SI_CHECK(s.logon("fo_sess", &ev), 1);
                // The connection is given up as the round trip does, and
                // the failover attaches the primary again.
                const int32_t r = kwfcfoc(s.svc, s.e.err, c.error);
                if (r != c.result || ev.seen != c.events) {
                  fprintf(stderr, "error %d: result %d events %s\n", c.error, r, events_text(ev.seen).c_str());
                  return 2;
                }
                SI_CHECK(memcmp(s.ctx()->cur_kwfcsch.kwfnrtxt, "INSTA", 5) == 0, 3);
                return 0;
              }))
        << c.error;
  }
}

// The level-5 instances, for the replay of queries.
class FailoverReplay : public FailoverSession {
 protected:
  static void SetUpTestSuite() {
    in = new Instances;
    in->start("5", kLevel5Calls);
  }
};

// A table of 150 rows (id 1 to 150, v "r<id>"), made through the backup
// (whose servers do not drop), in the file both instances share.
int make_rows(const char *table) {
  Session s;
  SI_CHECK(s.logon("fo_back"), 90);
  auto *stm = s.e.alloc<kpdStm>(KPU_HTYPE_STMT);
  const std::string create = std::string("CREATE TABLE ") + table + "(id INTEGER, v VARCHAR2(10))";
  SI_CHECK(s.run(stm, create.c_str()) == 0, 91);
  const std::string fill = std::string("INSERT INTO ") + table +
                           " WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 150)"
                           " SELECT x, 'r' || x FROM c";
  SI_CHECK(s.run(stm, fill.c_str()) == 0, 92);
  SI_CHECK(upicom(&s.svc->Server_kpdSvc->Hst_kpdSrv) == 0, 93);
  SI_CHECK(kpuloff(s.svc, s.e.err, 0, 0) == 0, 94);
  return 0;
}

// A query on the primary with failover of type SELECT, its first 100 rows
// fetched into the defines.
struct Query {
  Events ev;
  Session s;
  kpdStm *stm = nullptr;
  int32_t ids[100] = {};
  char vals[100][8] = {};
  uint16_t lens[100] = {};
  int open(const char *table) {
    SI_CHECK(s.logon("fo_sel", &ev), 80);
    SI_CHECK(s.ctx() != nullptr && s.ctx()->type_kwfcsch == KWFN_TYPE_SELECT, 81);
    stm = s.e.alloc<kpdStm>(KPU_HTYPE_STMT);
    const std::string sql = std::string("SELECT id, v FROM ") + table + " ORDER BY id";
    SI_CHECK(kpureq(stm, s.e.err, sql.c_str(), static_cast<uint32_t>(sql.size()), 1, 0) == 0, 82);
    kpdDfn *d1 = nullptr, *d2 = nullptr;
    SI_CHECK(kpudfn(stm, &d1, s.e.err, 1, ids, sizeof ids[0], 3, nullptr, nullptr, nullptr, 0) == 0, 83);
    SI_CHECK(kpudfn(stm, &d2, s.e.err, 2, vals, sizeof vals[0], 1, nullptr, lens, nullptr, 0) == 0, 84);
    SI_CHECK(kpuexec(s.svc, stm, s.e.err, 0, 0, nullptr, nullptr, 0) == 0, 85);
    const int32_t f = kpufch(stm, s.e.err, 100, 0, 0);
    if (f != 0) {
      fprintf(stderr, "fetch %d error %d\n", f, s.e.error());
      return 86;
    }
    SI_CHECK(ids[0] == 1 && ids[99] == 100 && memcmp(vals[99], "r100", 4) == 0, 87);
    return 0;
  }
  bool cleared() const {
    for (int i = 0; i < 100; ++i)
      if (ids[i] != 0 || vals[i][0] != 0) return false;
    return true;
  }
  // The primary goes away and another statement of the session meets the
  // drop: the failover completes (25408) with events 8 and 1.
  int fail_over(Instances *instances, const char *table) {
    instances->stop_primary();
    auto *other = s.e.alloc<kpdStm>(KPU_HTYPE_STMT);
    const std::string sql = std::string("DELETE FROM ") + table + " WHERE id < 0";
    const int32_t r = s.run(other, sql.c_str());
    if (r != KPU_ERROR || s.e.error() != KWFC_DONE) {
      fprintf(stderr, "result %d error %d events %s\n", r, s.e.error(), events_text(ev.seen).c_str());
      return 70;
    }
    SI_CHECK(ev.seen == (std::vector<uint32_t>{KWFC_EV_BEGIN, KWFC_EV_END}), 71);
    return 0;
  }
};

// After a failover the query is executed again on the backup and fetched
// forward over the 100 rows the program had: the same rows give 25400,
// the define buffers are cleared, and the next fetch goes on from row 101.
// Each server is told the failover mode once.
TEST_F(FailoverReplay, ReplayReachesTheProgramsRow) {
  EXPECT_EQ(0, in_child(*in->home, [] { return make_rows("fr1"); }));
  in->clear();
  EXPECT_EQ(0, in_child(*in->home, [] {
              Query q;
              if (const int r = q.open("fr1")) return r;
              if (const int r = q.fail_over(in, "fr1")) return r;
              const int32_t p = kwfcpfc(q.s.svc->Failover_kpdSvc, q.stm, 0, q.s.e.err, 100);
              if (p != KWFC_REPLAYED) {
                fprintf(stderr, "replay %d error %d\n", p, q.s.e.error());
                return 3;
              }
              SI_CHECK(q.cleared(), 4);
              const int32_t f = kpufch(q.stm, q.s.e.err, 50, 0, 0);
              if (f != 0) {
                fprintf(stderr, "fetch %d error %d\n", f, q.s.e.error());
                return 5;
              }
              SI_CHECK(q.ids[0] == 101 && q.ids[49] == 150 && memcmp(q.vals[49], "r150", 4) == 0, 6);
              return 0;
            }));
  // Type SELECT (4), method BASIC (1): once to the primary, once to the
  // backup after the failover.
  EXPECT_EQ(in->modes(), (std::vector<std::string>{"4 1 0", "4 1 0"}));
}

// The program's own next fetch after the failover does the replay: it
// executes the query again on the backup, skips the 100 rows the program
// had, and delivers rows 101 to 150 as if nothing had happened. The row
// the buffer held before the failover (101, prefetched with row 100) is
// not counted as passed until a call keeps it, or the replay would skip
// one row more than the rows whose hash it compares and answer 25401.
TEST_F(FailoverReplay, TheNextFetchReplaysAndGoesOn) {
  EXPECT_EQ(0, in_child(*in->home, [] { return make_rows("fr3"); }));
  EXPECT_EQ(0, in_child(*in->home, [] {
              Query q;
              if (const int r = q.open("fr3")) return r;
              if (const int r = q.fail_over(in, "fr3")) return r;
              const int32_t f = kpufch(q.stm, q.s.e.err, 50, 0, 0);
              if (f != 0) {
                fprintf(stderr, "fetch %d error %d\n", f, q.s.e.error());
                return 2;
              }
              SI_CHECK(q.ids[0] == 101 && q.ids[49] == 150 && memcmp(q.vals[49], "r150", 4) == 0, 3);
              // Past the rows asked for, the program's earlier rows stay:
              // the replay's passes land only where this fetch writes.
              SI_CHECK(q.ids[50] == 51 && q.ids[99] == 100, 4);
              return 0;
            }));
}

// A row among the 100 changed before the failover: the fetch that meets
// the drop replays the query and answers 25401, and so does every fetch
// after it.
TEST_F(FailoverReplay, ChangedRowCannotBeReplayed) {
  EXPECT_EQ(0, in_child(*in->home, [] { return make_rows("fr2"); }));
  EXPECT_EQ(0, in_child(*in->home, [] {
              Query q;
              if (const int r = q.open("fr2")) return r;
              {
                Session b;
                SI_CHECK(b.logon("fo_back"), 1);
                auto *u = b.e.alloc<kpdStm>(KPU_HTYPE_STMT);
                SI_CHECK(b.run(u, "UPDATE fr2 SET v = 'changed' WHERE id = 50") == 0, 2);
                SI_CHECK(upicom(&b.svc->Server_kpdSvc->Hst_kpdSrv) == 0, 3);
                SI_CHECK(kpuloff(b.svc, b.e.err, 0, 0) == 0, 4);
              }
              in->stop_primary();
              for (int i = 0; i < 2; ++i) {
                const int32_t f = kpufch(q.stm, q.s.e.err, 10, 0, 0);
                if (f != KPU_ERROR || q.s.e.error() != KWFC_NOREPLAY) {
                  fprintf(stderr, "fetch %d: %d error %d events %s\n", i, f, q.s.e.error(),
                          events_text(q.ev.seen).c_str());
                  return 10 + i;
                }
              }
              SI_CHECK(q.ev.seen == (std::vector<uint32_t>{KWFC_EV_BEGIN, KWFC_EV_END}), 20);
              return 0;
            }));
}

}  // namespace
}  // namespace failoverstandin
