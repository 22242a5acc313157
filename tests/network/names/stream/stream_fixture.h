// What the names stream tests share: a temporary installation home, a
// network global with its transport global, error stack and message
// context, a names client context holding only what the streams use, and
// fake names servers on this library's own listening side in child
// processes. A server listens on an ephemeral loopback port, tells the
// parent the port through a pipe, answers the connects it is told to expect
// one after another and echoes every names message it reads; it notes what
// it saw in a file the parent reads once it has ended. alarm() bounds a
// server's life and every wait of the parent is bounded too.
#ifndef MORVEX_TESTS_NETWORK_NAMES_STREAM_FIXTURE_H
#define MORVEX_TESTS_NETWORK_NAMES_STREAM_FIXTURE_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/common/context/global_context.h"
#include "network/common/diag/file_stream.h"
#include "network/common/errors/error_stack.h"
#include "network/common/errors/error_support.h"
#include "network/common/messages/message_context.h"
#include "network/common/trace/trace.h"
#include "network/names/common/names_errors.h"
#include "network/names/data/names_data.h"
#include "network/names/message/names_message.h"
#include "network/names/stream/names_stream.h"
#include "network/routing/record/routing_record.h"
#include "network/session/data/data_engine.h"
#include "network/session/listen/session_listen.h"
#include "network/session/open/session_close.h"
#include "network/transport/framework/transport.h"
#include "support/child_wait.h"
#include "support/file_text.h"
#include "support/loopback.h"
#include "support/temp_dir.h"

namespace streamtest {

using ertest::guarded;

inline std::string tcp(uint16_t port) {
  return testsupport::loopback_address(port);
}

// A server address as the names client keeps it: the text in a buffer of
// its own, which the connect may shorten in place.
struct Addr {
  explicit Addr(const std::string &t) : text(t) {
    a.kind_nngsaddr = NNGS_ADDR_KIND;
    a.len_nngsaddr = a.len2_nngsaddr = static_cast<uint32_t>(text.size());
    a.text_nngsaddr = a.copy_nngsaddr = text.data();
  }
  Addr(const Addr &) = delete;
  Addr &operator=(const Addr &) = delete;
  std::string now() const { return std::string(a.text_nngsaddr, a.len_nngsaddr); }
  std::string text;
  nngsaddr a{};
};

// What a fake server does.
struct Script {
  int connects = 1;               // connects answered, one after another
  std::string accept_data;        // connect reply data ("" for none)
  int reset_after = 0;            // on the first connect: reset after this many answers
  bool twice = false;             // every answer is sent twice in one write
  bool half = false;              // only the first half of every answer is sent
};

// --- The server's side (child process) ---

inline bool recv_exact(nscxd *cxd, std::string *out, size_t n) {
  while (n > 0) {
    char buf[1024];
    const size_t want = n < sizeof buf ? n : sizeof buf;
    const long got = nsdrecv(cxd, buf, static_cast<long>(want));
    if (got <= 0) return false;
    out->append(buf, static_cast<size_t>(got));
    n -= static_cast<size_t>(got);
  }
  return true;
}

// One BER element with definite length, read whole: identifier, length and
// content octets.
inline bool read_element(nscxd *cxd, std::string *m) {
  m->clear();
  if (!recv_exact(cxd, m, 1)) return false;
  if ((static_cast<uint8_t>((*m)[0]) & 0x1F) == 0x1F)
    do {
      if (!recv_exact(cxd, m, 1)) return false;
    } while ((static_cast<uint8_t>(m->back()) & 0x80) != 0);
  if (!recv_exact(cxd, m, 1)) return false;
  size_t len = static_cast<uint8_t>(m->back());
  if ((len & 0x80) != 0) {
    const size_t n = len & 0x7F;
    const size_t at = m->size();
    if (n == 0 || n > 3 || !recv_exact(cxd, m, n)) return false;
    len = 0;
    for (size_t i = 0; i < n; i++) len = (len << 8) | static_cast<uint8_t>((*m)[at + i]);
  }
  return recv_exact(cxd, m, len);
}

// The version a names message carries: its first element, [0] of the
// outer constructed element.
inline int message_version(const std::string &m) {
  size_t i = 1;
  if ((static_cast<uint8_t>(m[0]) & 0x1F) == 0x1F)
    while (i < m.size() && (static_cast<uint8_t>(m[i++]) & 0x80) != 0) {
    }
  if (i >= m.size()) return -1;
  const uint8_t l = static_cast<uint8_t>(m[i++]);
  if ((l & 0x80) != 0) i += l & 0x7F;
  if (i + 2 >= m.size() || static_cast<uint8_t>(m[i]) != 0x80) return -1;
  int v = 0;
  for (size_t k = 0; k < static_cast<uint8_t>(m[i + 1]); k++) v = v * 256 + static_cast<uint8_t>(m[i + 2 + k]);
  return v;
}

inline void note(int fd, const std::string &line) {
  const std::string l = line + "\n";
  if (write(fd, l.data(), l.size()) != static_cast<ssize_t>(l.size())) _exit(120);
}

// Ends the answered connection with a reset: nothing of the session's
// goodbye reaches the client, whose next write fails.
inline void reset(nscxd *ans) {
  nsctx *c = static_cast<nsctx *>(ans->nscxdptr[NSCXD_CTX]);
  int fd = -1;
  c->nsctxntx->ntvec_nsntx->ntvecexpf(&c->nsctxntx->ntcxd_nsntx, &fd);
  struct linger lg = {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  nsclose(ans, 1, NSCLOSE_ABORT);
}

[[noreturn]] inline void run_server(nlstdgd *gd, int portfd, const std::string &log, const Script &sc) {
  alarm(10);
  const int logfd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (logfd < 0) _exit(100);
  nsgbu *sg = nullptr;
  if (nsgblini(gd, &sg, nullptr) == nullptr) _exit(101);
  std::string text = tcp(0);
  nscnd where{static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size()),
              reinterpret_cast<uint8_t *>(text.data())};
  nscxd lsn{};
  nsres lres{};
  if (nslisten(sg, &lsn, &where, nullptr, &lres) != 0) _exit(102);
  nsctx *lctx = static_cast<nsctx *>(lsn.nscxdptr[NSCXD_CTX]);
  const uint16_t port = ntohs(lctx->nsctxntx->ntinfo_nsntx.ntinfsad.ntaddu.ntaddutcp.nttadport);
  if (write(portfd, &port, sizeof port) != sizeof port) _exit(103);
  close(portfd);
  for (int c = 0; c < sc.connects; ++c) {
    nscxd ans{};
    nsinf info{};
    nsres ares{};
    char data[2048];
    nscnd cd{0, sizeof data, reinterpret_cast<uint8_t *>(data)};
    if (nsanswer(sg, &ans, &cd, &info, &ares, &lsn) != 0) _exit(104);
    note(logfd, "connect " + std::string(data, cd.nscndlen));
    std::string reply = sc.accept_data;
    nscnd rd{static_cast<uint32_t>(reply.size()), static_cast<uint32_t>(reply.size()),
             reinterpret_cast<uint8_t *>(reply.data())};
    if (nsaccept(&ans, reply.empty() ? nullptr : &rd) != 0) _exit(105);
    for (int n = 1;; ++n) {
      std::string m;
      if (!read_element(&ans, &m)) break;
      note(logfd, "message version " + std::to_string(message_version(m)));
      if (sc.twice) m += m;
      if (sc.half) m.resize(m.size() / 2);
      if (nsdwrite(&ans, m.data(), static_cast<long>(m.size())) != static_cast<long>(m.size())) break;
      if (c == 0 && n == sc.reset_after) {
        reset(&ans);
        note(logfd, "reset");
        break;
      }
    }
    note(logfd, "end");
    if (ans.nscxdptr[NSCXD_CTX] != nullptr) nsclose(&ans, 0, 0);
  }
  nsclose(&lsn, 0, 0);
  _exit(0);
}

// The home, the network global and the names client live in the process:
// each test runs in a child process of its own (the installation home is
// cached for the life of a process), through run().
class StreamTest : public ::testing::Test {
 protected:
  template <typename Body>
  void run(Body body) {
    EXPECT_EXIT(
        {
          start();
          if (!HasFatalFailure()) body();
          stop();
          fflush(stderr);
          // exit, not _exit: the leak check runs at exit.
          exit(HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
  }

  void start() {
    // A home of the test's own: the real home's files, its own network
    // admin directory for the routing files.
    namespace fs = std::filesystem;
    home_ = dir_ / "home";
    fs::create_directories(home_ + "/network/admin");
    const char *real = getenv("TUMBIX_HOME");
    if (real != nullptr) {
      for (const auto &e : fs::directory_iterator(real))
        if (e.path().filename() != "network")
          fs::create_directory_symlink(e.path(), home_ + "/" + e.path().filename().string());
      if (fs::exists(fs::path(real) / "network" / "mesg"))
        fs::create_directory_symlink(fs::path(real) / "network" / "mesg", home_ + "/network/mesg");
    }
    setenv("TUMBIX_HOME", home_.c_str(), 1);
    setenv("QRM_ADMIN", (home_ + "/network/admin").c_str(), 1);
    signal(SIGPIPE, SIG_IGN);
    nlstdini(&gd);
    ntgblini(gd, nullptr);
    ASSERT_NE(nullptr, gd->nlsgdnt);
    ASSERT_EQ(0, nleminz(nullptr, &mcx_, nullptr, nullptr, 0, nullptr, nullptr));
    ASSERT_EQ(0, nlerinit(nullptr, &cx_, mcx_, nullptr));
    gd->nlsgdnpe = &pe_;
    gd->nlsgdnec = mcx_;
    gd->nlsgdnsc = cx_;
    ctx.gbl_nncpctx = gd;
    nngtini_init_msg(&ctx, 2);
  }
  void stop() {
    if (gd == nullptr) return;
    nngsdei_deinit_streams(&ctx);
    if (gd->nlsgdntc != nullptr) {
      nlepe pe{};
      nldtdestroy(&pe, &gd->nlsgdntc);
    }
    trc_.reset();
    nngtdei_deinit_msg(&ctx);
    for (pid_t p : servers_)
      if (p > 0) testsupport::wait_child_for(p, 5);
    nrigbd(gd);
    gd->nlsgdnsc = nullptr;
    gd->nlsgdnec = nullptr;
    gd->nlsgdnpe = nullptr;
    if (cx_ != nullptr) nlerdestroy(nullptr, &cx_);
    if (mcx_ != nullptr) nlemdestroy(nullptr, &mcx_);
    ntgbltrm(gd);
    nlstdtrm(&gd);
  }

  // Starts a fake server: its port, or 0.
  uint16_t serve(const Script &sc) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    const std::string log = dir_ / ("server" + std::to_string(servers_.size()) + ".log");
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      run_server(gd, fds[1], log, sc);
    }
    close(fds[1]);
    uint16_t port = 0;
    struct pollfd p = {fds[0], POLLIN, 0};
    if (pid < 0 || poll(&p, 1, 5000) != 1 || read(fds[0], &port, sizeof port) != sizeof port) port = 0;
    close(fds[0]);
    if (pid > 0) {
      servers_.push_back(pid);
      logs_.push_back(log);
    }
    return port;
  }
  // Waits (at most five seconds) for server i to end: its exit status.
  int finish(size_t i) {
    const int rc = testsupport::wait_child_for(servers_[i], 5);
    servers_[i] = 0;
    return rc;
  }
  // What server i noted, one line per event.
  std::vector<std::string> seen(size_t i) {
    std::vector<std::string> lines;
    std::string t = testsupport::slurp(logs_[i]);
    for (size_t at = 0, nl; (nl = t.find('\n', at)) != std::string::npos; at = nl + 1)
      lines.push_back(t.substr(at, nl - at));
    return lines;
  }
  static int count(const std::vector<std::string> &lines, const std::string &prefix) {
    int n = 0;
    for (const auto &l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  // Traces at the administrator's level into a file of the test's own.
  void trace_on() {
    trc_ = std::make_unique<testsupport::FileStream>(dir_.path().string(), "names.trc");
    nldtcfg cfg{};
    cfg.nldtcfghaslevel = 1;
    cfg.nldtcfglevel = {"admin", 5};
    nlepe pe{};
    ASSERT_EQ(0, nldtincfg(&pe, &gd->nlsgdntc, trc_->h, &cfg));
  }
  std::string trace_text() {
    nlepe pe{};
    nldsflush(&pe, trc_->h);
    return testsupport::slurp(trc_->path());
  }
  nngsgbl *pool() { return static_cast<nngsgbl *>(ctx.strpool_nncpctx); }
  // A fake server run by the script and a ready stream to it from a pool
  // of three (null when either failed); *addr is the server's address.
  nngsstrm *stream_to(const Script &sc, Addr **addr) {
    const uint16_t port = serve(sc);
    EXPECT_NE(0, port);
    if (port == 0) return nullptr;
    nngsini_init_streams(&ctx, 3);
    addrs_.push_back(std::make_unique<Addr>(tcp(port)));
    *addr = addrs_.back().get();
    nngsstrm *s = nullptr;
    EXPECT_EQ(0, get(**addr, &s));
    return s;
  }
  // A stream to the address: 0, or the error raised.
  int get(Addr &a, nngsstrm **s) {
    *s = nullptr;
    return guarded(cx_, [&] { nngsget_get_stream(&ctx, &a.a, s, 0); });
  }
  // Sends a query with the id on the stream: 0, or the error raised.
  int send_query(nngsstrm *s, uint16_t id) {
    nngtms *q = nngtnms_new_msg(&ctx, id, NNGT_QUERY, 0, NNGTF_REQUEST);
    EXPECT_EQ(1, nngxidn_init_dname(&ctx, "svc.acme.com", 0, &q->name_nngtms));
    nngtnty_new_type(&ctx, &q->body_nngtms.qry_nngtms.types_nngtqry)->code_nngrrtyp = 1;
    const int rc = guarded(cx_, [&] { nngtpma_put_msg_asn(&ctx, s, q); });
    nngtrms_release_msg(&ctx, q);
    return rc;
  }
  // Waits up to three seconds for the answer and reads it: its id, or -1.
  int answer(nngsstrm *s) {
    int32_t readable = 0;
    if (guarded(cx_, [&] { readable = snngscv_client_event_wait(&ctx, s, 300); }) != 0 || readable == 0)
      return -1;
    int32_t error = 0;
    uint16_t flags = 0, id = 0;
    nngtms *m = nngtgma_get_msg_asn(&ctx, s, &error, &flags, &id);
    if (m == nullptr) return -1;
    nngtrms_release_msg(&ctx, m);
    return id;
  }
  std::pair<int, int> err(int n = 1) const { return {nlergmfi(cx_, n), nlergoc(cx_, n)}; }
  std::string arg1() {
    nlerinf inf{};
    if (nlergmco(cx_, 1, &inf) != 0 || inf.narg_nlerinf < 1) return "";
    return std::string(inf.args_nlerinf[0], inf.argl_nlerinf[0]);
  }

  testsupport::temp_dir dir_{"names-stream"};
  std::string home_;
  nlstdgd *gd = nullptr;
  nncpctx ctx{};
  nlemcx *mcx_ = nullptr;
  nlercx *cx_ = nullptr;
  nlepe pe_{};

 private:
  std::vector<pid_t> servers_;
  std::vector<std::string> logs_;
  std::vector<std::unique_ptr<Addr>> addrs_;
  std::unique_ptr<testsupport::FileStream> trc_;
};

}  // namespace streamtest

#endif  // MORVEX_TESTS_NETWORK_NAMES_STREAM_FIXTURE_H
