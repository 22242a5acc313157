// The listener's threads in this process, over a simulated database with
// procedures that the tests control: the cleanup thread's rounds, the switch
// to rewritten configuration files without a restart, and requests that find
// no free SQL thread. The listener's state is process-wide: every test runs in
// a child process.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/child_check.h"
#include "cursorsim/cursorsim.h"
#include "dbsim/dbsim.h"
#include "gateway/listener/listener.h"
#include "gateway/listener/pagegate_fixture.h"

namespace {

void replace(const std::string &path, const std::string &from, const std::string &to) {
  std::string text = slurp(path);
  size_t at = text.find(from);
  CHILD_CHECK(at != std::string::npos);
  text.replace(at, from.size(), to);
  spit(path, text);
}

// --- The cleanup thread's rounds ---------------------------------------------------------

struct DebugCalls {
  int resets = 0;
  std::vector<std::string> cleaned;
};

void add_debug_package(dbsim::Database &db, DebugCalls *calls) {
  db.add_procedure({"DEBUG_CARTX.ResetDebugSession", {}, [calls](dbsim::Call &) { ++calls->resets; }});
  db.add_procedure({"DEBUG_CARTX.CleanupDebugSession", {{"id", false, false}},
                    [calls](dbsim::Call &c) { calls->cleaned.push_back(c.arg("id")); }});
}

// A logged-on SQL thread record of DAD demo.
swwwlthd *sql_thread(wwwlctx *lctx, int32_t number) {
  swwwlthd *t = swwwlnt_NewThread(lctx, WWWL_KIND_SQL, number);
  CHILD_CHECK(t != nullptr);
  snprintf(t->dadname, sizeof t->dadname, "demo");
  t->dbctx = static_cast<wwwdbctx *>(calloc(1, sizeof(wwwdbctx)));
  wwwdbctx *db = t->dbctx;
  snprintf(db->user, sizeof db->user, "demo");
  snprintf(db->password, sizeof db->password, "demo");
  snprintf(db->logon, sizeof db->logon, "demo/demo");
  CHILD_CHECK(olog(&db->lda, db->hda, "demo", -1, "demo", -1, nullptr, -1, 0) == 0);
  CHILD_CHECK(oopen(&db->cda, &db->lda, nullptr, -1, -1, nullptr, -1) == 0);
  db->loggedon = 1;
  return t;
}

TEST(ListenerCleanup, RoundsLogOffIdleConnectionsAndRetireDebugSessions) {
  expect_in_child([] {
    swwwcsu_Startup();
    CHILD_CHECK(swwwlsu_StartUp() == 1);
    dbsim::Database db;
    db.add_user("demo", "demo");
    DebugCalls calls;
    add_debug_package(db, &calls);
    cursorsim::attach("", &db);
    wwwlctx lctx{};
    lctx.cfg = static_cast<wwwlcfg *>(calloc(1, sizeof(wwwlcfg)));
    swwwldadgroup group{};
    snprintf(group.name, sizeof group.name, "demo");
    lctx.pool.groups = &group;
    swwwlthd *idle = sql_thread(&lctx, 0);       // no request after the first round
    swwwlthd *used = sql_thread(&lctx, 1);       // a request between the rounds
    swwwlthd *debug = sql_thread(&lctx, 2);      // an idle debug session
    swwwlthd *hung = sql_thread(&lctx, 3);       // a debug session whose request runs on
    swwwlthd *running = sql_thread(&lctx, 4);    // a plain request that runs on
    swwwlthd *unused = sql_thread(&lctx, 5);     // a debug session no request used
    debug->dbctx->debugging = 1;
    debug->debugused = 1;
    snprintf(debug->dbctx->debugid, sizeof debug->dbctx->debugid, "dbg-idle");
    unused->dbctx->debugging = 1;
    snprintf(unused->dbctx->debugid, sizeof unused->dbctx->debugid, "dbg-unused");
    hung->dbctx->debugging = 1;
    snprintf(hung->dbctx->debugid, sizeof hung->dbctx->debugid, "dbg-hung");
    hung->busy = 1;
    running->busy = 1;
    idle->next = used;
    used->next = debug;
    debug->next = hung;
    hung->next = running;
    running->next = unused;
    group.threads = idle;
    CHILD_CHECK(db.open_sessions() == 6);

    swwwlcr_CleanupRound(&lctx);
    CHILD_CHECK(idle->dbctx->loggedon == 1 && used->dbctx->loggedon == 1);
    CHILD_CHECK(unused->dbctx->loggedon == 1);
    used->dbctx->idlerounds = 0;  // what the SQL thread does after a request
    swwwlcr_CleanupRound(&lctx);  // 300 to 600 seconds idle: logged off
    CHILD_CHECK(idle->dbctx->loggedon == 0);
    CHILD_CHECK(used->dbctx->loggedon == 1);
    // A session no request used goes as an idle connection does, reset.
    CHILD_CHECK(unused->dbctx->loggedon == 0 && unused->dbctx->debugging == 0);
    CHILD_CHECK(calls.resets == 1);
    CHILD_CHECK(db.open_sessions() == 4);

    for (int round = 3; round <= 12; ++round) swwwlcr_CleanupRound(&lctx);
    CHILD_CHECK(debug->dbctx->loggedon == 1 && debug->dbctx->debugging == 1);
    CHILD_CHECK(calls.resets == 1);
    swwwlcr_CleanupRound(&lctx);  // round 13: the idle debug session goes
    CHILD_CHECK(calls.resets == 2);
    CHILD_CHECK(debug->dbctx->loggedon == 0 && debug->dbctx->debugging == 0);

    for (int round = 14; round <= 24; ++round) swwwlcr_CleanupRound(&lctx);
    CHILD_CHECK(calls.cleaned.empty());
    CHILD_CHECK(hung->dbctx->debugging == 1);
    swwwlcr_CleanupRound(&lctx);  // round 25: cleaned up from its own logon
    CHILD_CHECK(calls.cleaned.size() == 1 && calls.cleaned[0] == "dbg-hung");
    CHILD_CHECK(hung->dbctx->debugging == 0);
    // The running requests' connections are theirs: left logged on, and the
    // temporary logon of the clean-up is gone again.
    CHILD_CHECK(hung->dbctx->loggedon == 1 && running->dbctx->loggedon == 1);
    CHILD_CHECK(running->dbctx->idlerounds == 0);
    CHILD_CHECK(calls.resets == 2);
    int sessions = 0;
    for (swwwlthd *t = group.threads; t != nullptr; t = t->next) sessions += t->dbctx->loggedon;
    CHILD_CHECK(db.open_sessions() == sessions);
  });
}

// After new settings every kept connection is logged off (a debug session
// goes with its connection) and a DAD keeps at most its new connmax threads,
// those at the end of its list going; a DAD that is gone keeps none.
TEST(ListenerSettings, AdjustingThreadsLogsOffAndTrimsFromTheEnd) {
  expect_in_child([] {
    swwwcsu_Startup();
    CHILD_CHECK(swwwlsu_StartUp() == 1);
    dbsim::Database db;
    db.add_user("demo", "demo");
    cursorsim::attach("", &db);
    char name[] = "DEMO", connmax[] = "1";
    wwwdad dad{};
    dad.values[WWWDAD_NAME] = name;
    dad.values[WWWDAD_CONNMAX] = connmax;
    wwwcfgstate cfg{};
    cfg.dads = &dad;
    cfg.lastdad = 0;
    wwwctx *gateway = static_cast<wwwctx *>(calloc(1, sizeof(wwwctx)));
    gateway->cfg = &cfg;
    ZhvContext *main = static_cast<ZhvContext *>(calloc(1, sizeof(ZhvContext)));
    main->gateway = gateway;
    wwwlctx lctx{};
    lctx.cfg = static_cast<wwwlcfg *>(calloc(1, sizeof(wwwlcfg)));
    lctx.mainhost = main;
    swwwldadgroup demo{}, gone{};
    snprintf(demo.name, sizeof demo.name, "demo");
    snprintf(gone.name, sizeof gone.name, "gone");
    demo.next = &gone;
    lctx.pool.groups = &demo;
    swwwlthd *d[3], *g[2];
    for (int i = 0; i < 3; ++i) d[i] = sql_thread(&lctx, i);
    for (int i = 0; i < 2; ++i) g[i] = sql_thread(&lctx, i);
    d[0]->next = d[1];
    d[1]->next = d[2];
    g[0]->next = g[1];
    demo.threads = d[0];
    demo.count = demo.max = 3;
    gone.threads = g[0];
    gone.count = gone.max = 2;
    d[0]->dbctx->debugging = 1;
    CHILD_CHECK(db.open_sessions() == 5);

    CHILD_CHECK(wwwlats_AdjustThreadState(&lctx) == 1);
    CHILD_CHECK(db.open_sessions() == 0);
    CHILD_CHECK(d[0]->dbctx->debugging == 0);
    CHILD_CHECK(demo.max == 1 && demo.count == 1);
    CHILD_CHECK(demo.threads == d[0] && d[0]->next == nullptr && d[0]->stop == 0);
    CHILD_CHECK(d[1]->stop == 1 && d[2]->stop == 1);
    CHILD_CHECK(gone.max == 0 && gone.count == 0 && gone.threads == nullptr);
    CHILD_CHECK(g[0]->stop == 1 && g[1]->stop == 1);
    // A stopped thread is woken to end itself.
    CHILD_CHECK(swwwcwet_WaitForEventTimed(d[2]->wake, 0) == 1);
  });
}

// --- pagegate in this process ------------------------------------------------------------

// A gate that the procedure "slow" waits at until the test opens it; it
// counts the requests inside.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int started = 0, running = 0, most = 0;

  void pass() {
    std::unique_lock<std::mutex> lock(mutex);
    ++started;
    ++running;
    if (running > most) most = running;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(15), [this] { return open; });
    --running;
  }
  bool wait_started(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return started >= n; });
  }
  void set_open(bool o) {
    std::lock_guard<std::mutex> lock(mutex);
    open = o;
    changed.notify_all();
  }
  int count_started() {
    std::lock_guard<std::mutex> lock(mutex);
    return started;
  }
};

// The demo site's files, its listener run by swwwlhl_HTTPListen on a thread
// of this process, and a database whose procedures the test controls.
class InProcess {
 public:
  explicit InProcess(const std::string &extra_server = "", const std::string &extra_gateway = "")
      : site_("LoggingLevel = EDebug\nReadTimeout = 5\n" + extra_server, extra_gateway) {
    db_.set_recording(false);
    db_.add_user("demo", "demo");
    db_.add_procedure({"home", {}, [](dbsim::Call &c) {
                         c.print("Content-type: text/plain");
                         c.print("");
                         c.print("home page");
                       }});
    db_.add_procedure({"slow", {}, [this](dbsim::Call &c) {
                         gate_.pass();
                         c.print("Content-type: text/plain");
                         c.print("");
                         c.print("slow page");
                       }});
    cursorsim::attach("", &db_);
    mkdir_more();
  }

  void start() {
    setenv("GQ_GATEWAY_CFG", (site_.dir() + "/admin/gw.app").c_str(), 1);
    swwwcsu_Startup();
    // A port found free may be taken by another test's server before the
    // listener binds it: the listener then ends, and another port is tried.
    for (int attempt = 0; attempt < 3; ++attempt) {
      int port = free_loopback_port();
      site_.use_port(port);
      ended_.store(false);
      server_ = std::thread([this, port] {
        swwwlhl_HTTPListen("127.0.0.1", port);
        ended_.store(true);
      });
      for (long end = now_ms() + 10000; now_ms() < end && !ended_.load(); usleep(10000)) {
        if (holds_listener(getpid(), port)) return;
      }
      if (!ended_.load()) break;
      server_.join();
    }
    CHILD_CHECK(!"the listener did not come up");
  }

  void stop() {
    gate_.set_open(true);
    swwwlst_SigTerm(SIGTERM);
    server_.join();
  }

  std::string get(const std::string &path) const {
    return site_.request("GET " + path + " HTTP/1.0\r\n\r\n");
  }
  std::string request(const std::string &text) const { return site_.request(text); }
  std::future<std::string> get_async(const std::string &path) const {
    return std::async(std::launch::async, [this, path] { return get(path); });
  }
  std::string file(const std::string &relative) const { return site_.dir() + "/" + relative; }
  std::string logs() const { return site_.logs(); }

  // A directory /more/ that a rewritten listener file can map.
  void mkdir_more() {
    std::string dir = site_.dir() + "/more";
    CHILD_CHECK(system(("mkdir -p " + dir).c_str()) == 0);
    spit(dir + "/hello.txt", "hello from more\n");
  }
  void map_more() {
    replace(file("admin/gw.cfg"), "[DirMaps]\n", "[DirMaps]\n" + site_.dir() + "/more/  /more/\n");
  }

  Gate gate_;
  dbsim::Database db_;

 private:
  Pagegate site_;
  std::thread server_;
  std::atomic<bool> ended_{false};  // the listener's call returned
};

bool ok(const std::string &response) { return status_line(response) == "HTTP/1.0 200 OK"; }
bool is404(const std::string &response) { return status_line(response).compare(0, 12, "HTTP/1.0 404") == 0; }

// Rewritten files take effect without a restart, once the request that was
// running when they were reported has ended; no request is dispatched
// meanwhile.
TEST(ListenerSettings, NewSettingsApplyOnceEveryWorkerIsIdle) {
  expect_in_child([] {
    InProcess p;
    p.start();
    CHILD_CHECK(ok(p.get("/static/about.html")));
    CHILD_CHECK(is404(p.get("/more/hello.txt")));
    CHILD_CHECK(is404(p.get("/extra/home")));

    std::future<std::string> slow = p.get_async("/demo/slow");
    CHILD_CHECK(p.gate_.wait_started(1));
    p.map_more();
    spit(p.file("admin/gw.app"),
         slurp(p.file("admin/gw.app")) + "[DAD_extra]\nusername = demo\npassword = demo\n");
    swwwlsc_SettingsChanged();
    std::future<std::string> more = p.get_async("/more/hello.txt");
    // The file threads are idle, but the switch waits for the SQL thread and
    // the request waits for the switch.
    CHILD_CHECK(more.wait_for(std::chrono::milliseconds(400)) == std::future_status::timeout);
    p.gate_.set_open(true);
    CHILD_CHECK(ok(slow.get()));
    std::string r = more.get();
    CHILD_CHECK(ok(r));
    CHILD_CHECK(body_of(r) == "hello from more\n");
    std::string extra = p.get("/extra/home");
    CHILD_CHECK(ok(extra));
    CHILD_CHECK(contains(extra, "home page"));
    CHILD_CHECK(ok(p.get("/demo/home")));
    std::string logs = p.logs();
    CHILD_CHECK(contains(logs, "Transitioned to new settings by dispatcher"));
    p.stop();
  });
}

// A switch logs every kept connection off and takes the SQL threads that a
// smaller connmax leaves over; requests beyond it are requeued and served in
// turn, while a static file passes them by.
TEST(ListenerSettings, SmallerConnmaxTrimsThreadsAndRequeues) {
  expect_in_child([] {
    InProcess p;
    p.start();
    std::vector<std::future<std::string>> slow;
    for (int i = 0; i < 3; ++i) slow.push_back(p.get_async("/demo/slow"));
    CHILD_CHECK(p.gate_.wait_started(3));
    p.gate_.set_open(true);
    for (auto &f : slow) CHILD_CHECK(ok(f.get()));
    CHILD_CHECK(p.db_.open_sessions() == 3);  // kept by their threads

    replace(p.file("admin/gw.app"), "connmax = 4", "connmax = 1");
    swwwlsc_SettingsChanged();
    std::string home = p.get("/demo/home");  // wakes a dispatcher, which switches first
    CHILD_CHECK(ok(home));
    CHILD_CHECK(p.db_.open_sessions() == 1);

    {
      std::lock_guard<std::mutex> lock(p.gate_.mutex);
      p.gate_.open = false;
      p.gate_.started = p.gate_.most = 0;
    }
    slow.clear();
    for (int i = 0; i < 3; ++i) slow.push_back(p.get_async("/demo/slow"));
    CHILD_CHECK(p.gate_.wait_started(1));
    usleep(300000);
    CHILD_CHECK(p.gate_.count_started() == 1);
    long start = now_ms();
    CHILD_CHECK(ok(p.get("/static/about.html")));
    CHILD_CHECK(now_ms() - start < 3000);
    p.gate_.set_open(true);
    for (auto &f : slow) CHILD_CHECK(ok(f.get()));
    CHILD_CHECK(p.gate_.most == 1);
    CHILD_CHECK(p.gate_.count_started() == 3);
    CHILD_CHECK(contains(p.logs(), "is being requeued"));

    // A request requeued before a switch is served after it, with the
    // gateway context of the new settings (the old one is gone).
    p.gate_.set_open(false);
    std::future<std::string> first = p.get_async("/demo/slow");
    CHILD_CHECK(p.gate_.wait_started(4));
    std::future<std::string> second = p.get_async("/demo/slow");
    usleep(300000);
    CHILD_CHECK(p.gate_.count_started() == 4);
    swwwlsc_SettingsChanged();
    p.gate_.set_open(true);
    CHILD_CHECK(ok(first.get()));
    CHILD_CHECK(ok(second.get()));
    CHILD_CHECK(p.gate_.count_started() == 5);
    p.stop();
  });
}

// When either file cannot be read at the switch, the listener keeps its
// settings and goes on serving; a later report switches as usual.
TEST(ListenerSettings, AnUnreadableFileKeepsTheCurrentSettings) {
  const char *files[] = {"admin/gw.cfg", "admin/gw.app"};
  for (const char *name : files) {
    SCOPED_TRACE(name);
    expect_in_child([name] {
      InProcess p;
      p.start();
      std::string path = p.file(name);
      CHILD_CHECK(rename(path.c_str(), (path + ".away").c_str()) == 0);
      swwwlsc_SettingsChanged();
      CHILD_CHECK(ok(p.get("/static/about.html")));
      CHILD_CHECK(ok(p.get("/demo/home")));
      CHILD_CHECK(contains(p.logs(), "Reading listener configuration failed"));

      CHILD_CHECK(rename((path + ".away").c_str(), path.c_str()) == 0);
      p.map_more();
      swwwlsc_SettingsChanged();
      CHILD_CHECK(ok(p.get("/static/about.html")));  // the switch runs before it
      CHILD_CHECK(ok(p.get("/more/hello.txt")));
      CHILD_CHECK(ok(p.get("/demo/home")));
      p.stop();
    });
  }
}

// Clients at once on every path pagegate serves (static files, procedure
// pages, uploads, the administration pages) while the settings are switched
// under them: every answer is whole and right, every upload is stored under
// a name of its own, and ThreadSanitizer finds no race among the listener's
// threads.
TEST(ListenerConcurrency, EveryPathAtOnceWhileSettingsSwitch) {
  expect_in_child([] {
    InProcess p;
    p.db_.add_procedure({"files", {{"file", false, true}}, [](dbsim::Call &c) {
                           c.print("Content-type: text/plain");
                           c.print("");
                           c.print("stored [" + c.arg("file") + "]");
                         }});
    // The demo account administers; the shipped templates sit beside the
    // configuration file.
    replace(p.file("admin/gw.app"), "administrators = admin\n", "administrators = demo\n");
    const char *home = getenv("TUMBIX_HOME");
    CHILD_CHECK(home != nullptr);
    for (const char *name : {"listener.htm", "gateway.htm"}) {
      std::string page = slurp(std::string(home) + "/gateway/admin/" + name);
      CHILD_CHECK(!page.empty());
      spit(p.file(std::string("admin/") + name), page);
    }
    p.start();

    constexpr int kClients = 8, kRounds = 10;
    const std::string auth = "Authorization: Basic ZGVtbzpkZW1v\r\n";  // demo:demo
    std::mutex names_mutex;
    std::set<std::string> stored;
    std::atomic<int> bad{0}, uploads{0};
    std::atomic<bool> done{false};
    auto check = [&bad](bool good, const std::string &what, const std::string &r) {
      if (good) return;
      ++bad;
      fprintf(stderr, "%s:\n%s\n", what.c_str(), r.substr(0, 400).c_str());
    };
    std::vector<std::thread> clients;
    for (int t = 0; t < kClients; ++t) {
      clients.emplace_back([&, t] {
        for (int i = 0; i < kRounds; ++i) {
          switch ((t + i) % 5) {
            case 0: {
              std::string r = p.get("/static/about.html");
              check(ok(r) && contains(r, "</html>"), "static file", r);
              break;
            }
            case 1: {
              std::string r = p.get("/demo/home");
              check(ok(r) && contains(r, "home page"), "procedure page", r);
              break;
            }
            case 2: {
              const std::string content = "upload " + std::to_string(t) + "." + std::to_string(i);
              const std::string body =
                  "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"same.txt\"\r\n"
                  "Content-Type: text/plain\r\n\r\n" + content + "\r\n--XyZ--\r\n";
              std::string r = p.request(
                  "POST /demo/files HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                  "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
              const size_t at = r.find("stored [");
              check(ok(r) && at != std::string::npos, "upload", r);
              if (at != std::string::npos) {
                std::lock_guard<std::mutex> lock(names_mutex);
                stored.insert(r.substr(at, r.find(']', at) - at));
                ++uploads;
              }
              break;
            }
            case 3: {
              std::string r = p.request("GET /demo/admin_/gateway.htm HTTP/1.0\r\n" + auth + "\r\n");
              check(ok(r) && contains(r, "DadAttrs.0.0"), "gateway administration page", r);
              break;
            }
            default: {
              std::string r = p.request("GET /demo/admin_/listener.htm HTTP/1.0\r\n" + auth + "\r\n");
              check(ok(r), "listener administration page", r);
              break;
            }
          }
        }
      });
    }
    // Switches to the (unchanged) settings while the clients run; each
    // switch waits until every worker is idle.
    std::thread switcher([&done] {
      for (int i = 0; i < 5 && !done.load(); ++i) {
        swwwlsc_SettingsChanged();
        usleep(50000);
      }
    });
    for (std::thread &c : clients) c.join();
    done = true;
    switcher.join();
    CHILD_CHECK(bad.load() == 0);
    CHILD_CHECK(uploads.load() == kClients * kRounds / 5);
    CHILD_CHECK(static_cast<int>(stored.size()) == uploads.load());
    CHILD_CHECK(ok(p.get("/demo/home")));
    CHILD_CHECK(contains(p.logs(), "Transitioned to new settings by dispatcher"));
    p.stop();
  });
}

}  // namespace
