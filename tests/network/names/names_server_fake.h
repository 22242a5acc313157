// A names server for the tests, in a child process on 127.0.0.1: it
// accepts session connects (raw packets, as the scripted listeners of the
// session tests do), reads the names messages the client sends in their
// BER form with the library's own message reader, and lets the test's
// handler answer each one: with any response (another id, any result
// code, answer records), several responses, none, or a closed connection.
//
// The child notes what it saw on a pipe, one line per event:
//   "connect <connection>"                      a connection was accepted
//   "request <n> <connection> <type> <id> <name>" a request arrived (n from 1)
//   "closed <connection>"                       the client closed it
// Every wait of the child is bounded: it ends after five idle seconds, or
// when the test stops it (a byte on its stop pipe).
#ifndef MORVEX_TESTS_NETWORK_NAMES_SERVER_FAKE_H
#define MORVEX_TESTS_NETWORK_NAMES_SERVER_FAKE_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "network/common/errors/error_support.h"
#include "network/names/ber/ber_memory.h"
#include "network/names/message/names_message.h"
#include "network/session/connect/fake_listener.h"
#include "support/child_wait.h"
#include "support/loopback.h"

namespace namesfake {

// One accepted connection, as the handler sees it.
class Conn {
 public:
  Conn(nncpctx *ctx, int fd, int number) : ctx_(ctx), fd_(fd), number_(number) {}

  // A response to the request: same type and object name, the given
  // result code, id (the request's when id_delta is 0, else shifted) and
  // the AuthoritativeAnswer flag.
  nngtms *response(const nngtms *req, uint8_t rc = 0, int id_delta = 0) {
    nngtms *r = nngtnms_new_msg(ctx_, static_cast<uint16_t>(req->id_nngtms + id_delta),
                                req->type_nngtms, rc, NNGTF_AUTHANSWER);
    if (r != nullptr && req->name_nngtms != nullptr)
      nngxidn_init_dname(ctx_, req->name_nngtms->text_nngxdn, req->name_nngtms->len_nngxdn,
                         &r->name_nngtms);
    return r;
  }
  // An object appended to an object array.
  nngtobj *object(nngtoa *array, const char *name, uint32_t ttl = 3600) {
    nngtobj *o = nngtnob_next_obj(ctx_, array);
    nngxidn_init_dname(ctx_, name, 0, &o->name_nngtobj);
    o->ttl_nngtobj = ttl;
    return o;
  }
  // An answer object of a Query or Scan response.
  nngtobj *answer(nngtms *rsp, const char *name, uint32_t ttl = 3600) {
    return object(&rsp->body_nngtms.qry_nngtms.ans_nngtqry, name, ttl);
  }
  // A record of an answer object: built-in type code, or code 7 with its
  // type name; the data buffer is taken over.
  nngrr *record(nngtobj *o, uint8_t code, const char *type_name, nncidbuf *data,
                uint16_t flags = 0) {
    nngrr *rr = nngtnrd_new_rr(ctx_, o);
    rr->flags_nngrr = flags;
    rr->type_nngrr.code_nngrrtyp = code;
    if (type_name != nullptr) nngxidn_init_dname(ctx_, type_name, 0, &rr->type_nngrr.name_nngrrtyp);
    free(rr->data_nngrr);
    rr->data_nngrr = data;
    return rr;
  }
  // An address record ("v1addr.npd.jfw") holding the address text.
  nngrr *address(nngtobj *o, const char *text, uint16_t flags = 0) {
    nncidbuf *b = nullptr;
    nngxiad_init_addr(ctx_, text, 0, &b);
    return record(o, NNGR_CODE_NAMED, "v1addr.npd.jfw", b, flags);
  }
  // Writes the response in the BER form and gives it back to the pool.
  bool send(nngtms *rsp) {
    bertest::Mem m;
    nngsstrm s{};
    s.flags_nngsstrm = NNGS_CONNECTED | NNGS_READY;
    s.peerver_nngsstrm = NNGS_DEFAULT_VERSION;
    nlercx *cx = ctx_->gbl_nncpctx->nlsgdnsc;
    bool ok = npliini_initpc(ctx_->gbl_nncpctx, bertest::Mem::rd, bertest::Mem::wr,
                             bertest::Mem::fl, &m, &s.ber_nngsstrm) == 0 &&
              ertest::guarded(cx, [&] { nngtpma_put_msg_asn(ctx_, &s, rsp); }) == 0;
    nplidei_deinitpc(s.ber_nngsstrm);
    nngtrms_release_msg(ctx_, rsp);
    return ok && send_bytes(m.out);
  }
  // Closes the connection (the client sees it at its next read or write).
  void hang_up() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  static void pause_ms(long ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
  }
  int fd() const { return fd_; }
  int number() const { return number_; }
  std::string in;  // bytes of the BER stream not read yet

 private:
  // Sends the bytes in DATA packets that fit the data unit size agreed in
  // the accept (2048 bytes); every packet but the last says more follows,
  // so that a message longer than one packet is read as one.
  bool send_bytes(const std::vector<uint8_t> &bytes) {
    constexpr size_t kRoom = 2048 - NSPDADAT;
    for (size_t at = 0; at < bytes.size(); at += kRoom) {
      const size_t n = std::min(kRoom, bytes.size() - at);
      uint8_t buf[2048] = {};
      nspdaput(buf, at + n < bytes.size() ? NSPDAFMOR : 0);
      memcpy(buf + NSPDADAT, bytes.data() + at, n);
      if (fd_ < 0 || !send_packet(fd_, buf, NSPDADAT + n, NSPTDA)) return false;
    }
    return true;
  }
  nncpctx *ctx_;
  int fd_;
  int number_;
};

// What the server does with the n-th request (from 1, over all its
// connections).
using Handler = std::function<void(Conn &conn, const nngtms *req, int n)>;

// The length of the first BER element in the bytes, or 0 while its header
// or content is incomplete.
inline size_t ber_element(const std::string &b) {
  size_t at = 1;
  if (b.empty()) return 0;
  if ((static_cast<uint8_t>(b[0]) & 0x1f) == 0x1f)
    while (at < b.size() && (static_cast<uint8_t>(b[at++]) & 0x80) != 0) {
    }
  if (at >= b.size()) return 0;
  const uint8_t first = static_cast<uint8_t>(b[at++]);
  size_t len = first;
  if (first & 0x80) {
    const size_t n = first & 0x7f;
    if (at + n > b.size()) return 0;
    len = 0;
    for (size_t i = 0; i < n; ++i) len = len << 8 | static_cast<uint8_t>(b[at++]);
  }
  return at + len <= b.size() ? at + len : 0;
}

class Server {
 public:
  ~Server() { stop(); }
  // Listens on an ephemeral loopback port; false when it cannot.
  bool open() {
    events_.clear();
    status_ = -1;
    fd_ = testsupport::loopback_listen(&port_, 8);
    return fd_ >= 0;
  }
  uint16_t port() const { return port_; }
  std::string address() const {
    return testsupport::loopback_address(port_);
  }
  // Starts the child that serves with the handler; gbl gives it the
  // message facilities and error stack (its own copy after the fork).
  bool start(nlstdgd *gbl, Handler handler) {
    if (pipe(log_) != 0 || pipe(stop_) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      close(log_[0]);
      close(stop_[1]);
      signal(SIGPIPE, SIG_IGN);
      _exit(serve(gbl, handler));
    }
    close(log_[1]);
    close(stop_[0]);
    close(fd_);  // the child listens
    fd_ = log_[1] = stop_[0] = -1;
    return true;
  }
  // Ends the child (within five seconds) and returns its exit status: 0
  // when it ended cleanly. The event lines stay readable in events().
  int stop() {
    if (pid_ <= 0) return status_;
    // A byte, not the pipe's end: another server's child, forked later,
    // holds a copy of the write end.
    if (stop_[1] >= 0) {
      if (write(stop_[1], "q", 1) != 1) kill(pid_, SIGKILL);
      close(stop_[1]);
      stop_[1] = -1;
    }
    status_ = testsupport::wait_child_for(pid_, 5);
    pid_ = 0;
    // The child is gone: what it wrote is in the pipe, whose end other
    // children may still hold open.
    fcntl(log_[0], F_SETFL, O_NONBLOCK);
    char buf[512];
    ssize_t n;
    while (log_[0] >= 0 && (n = read(log_[0], buf, sizeof buf)) > 0)
      events_.append(buf, static_cast<size_t>(n));
    if (log_[0] >= 0) close(log_[0]);
    log_[0] = -1;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return status_;
  }
  // The event lines (after stop()).
  const std::string &events() const { return events_; }
  // How many event lines start with the word.
  int count(const std::string &word) const {
    std::istringstream in(events_);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
      if (line.compare(0, word.size() + 1, word + " ") == 0) ++n;
    return n;
  }

 private:
  void note(const std::string &line) const {
    const std::string l = line + "\n";
    if (write(log_[1], l.data(), l.size()) < 0) _exit(90);
  }
  // The child's loop: accept connections, read requests, run the handler.
  int serve(nlstdgd *gbl, const Handler &handler) {
    nncpctx ctx{};
    ctx.gbl_nncpctx = gbl;
    nngtini_init_msg(&ctx, 4);
    std::vector<Conn> conns;
    int requests = 0;
    int accepted = 0;
    for (;;) {
      std::vector<pollfd> p;
      p.push_back({stop_[0], POLLIN, 0});
      p.push_back({fd_, POLLIN, 0});
      for (const Conn &c : conns) p.push_back({c.fd(), POLLIN, 0});
      const int ready = poll(p.data(), p.size(), 5000);
      if (ready <= 0 || p[0].revents != 0) break;  // idle, or the test stops us
      if (p[1].revents & POLLIN) {
        const int fd = accept(fd_, nullptr, nullptr);
        std::string packet;
        if (fd >= 0 && read_packet(fd, &packet) == NSPTCN && send_accept(fd)) {
          conns.emplace_back(&ctx, fd, ++accepted);
          note("connect " + std::to_string(accepted));
        } else if (fd >= 0) {
          close(fd);
        }
        continue;
      }
      for (size_t i = 2; i < p.size(); ++i) {
        if (p[i].revents == 0) continue;
        Conn &c = conns[i - 2];
        std::string packet;
        const int type = read_packet(c.fd(), &packet);
        if (type < 0) {
          note("closed " + std::to_string(c.number()));
          c.hang_up();
          continue;
        }
        if (type != NSPTDA || packet.size() < NSPDADAT) continue;
        // The client's end of data asks for a confirmation before it
        // lets go of the connection.
        const uint16_t dflags = nspdaget(reinterpret_cast<const uint8_t *>(packet.data()));
        if ((dflags & NSPDAFEOF) != 0) {
          uint8_t cfm[NSPDADAT] = {};
          nspdaput(cfm, NSPDAFCFM);
          if ((dflags & NSPDAFIMM) != 0) send_packet(c.fd(), cfm, sizeof cfm, NSPTDA);
          note("closed " + std::to_string(c.number()));
          c.hang_up();
          continue;
        }
        c.in.append(packet, NSPDADAT, std::string::npos);
        size_t n;
        while (c.fd() >= 0 && (n = ber_element(c.in)) != 0) {
          nngtms *req = read_message(&ctx, c.in.substr(0, n));
          c.in.erase(0, n);
          if (req == nullptr) return 20;
          ++requests;
          note("request " + std::to_string(requests) + " " + std::to_string(c.number()) + " " +
               std::to_string(req->type_nngtms) + " " + std::to_string(req->id_nngtms) + " " +
               (req->name_nngtms != nullptr ? req->name_nngtms->text_nngxdn : ""));
          handler(c, req, requests);
          nngtrms_release_msg(&ctx, req);
        }
      }
      // Connections closed by either side leave the list.
      std::vector<Conn> open;
      for (Conn &c : conns)
        if (c.fd() >= 0) open.push_back(c);
      conns.swap(open);
    }
    for (Conn &c : conns) c.hang_up();
    return 0;
  }
  static nngtms *read_message(nncpctx *ctx, const std::string &bytes) {
    bertest::Mem m;
    m.in.assign(bytes.begin(), bytes.end());
    nngsstrm s{};
    s.flags_nngsstrm = NNGS_CONNECTED | NNGS_READY;
    s.peerver_nngsstrm = NNGS_DEFAULT_VERSION;
    if (npliini_initpc(ctx->gbl_nncpctx, bertest::Mem::rd, bertest::Mem::wr, bertest::Mem::fl, &m,
                       &s.ber_nngsstrm) != 0)
      return nullptr;
    int32_t error = 0;
    uint16_t flags = 0, id = 0;
    nngtms *msg = nngtgma_get_msg_asn(ctx, &s, &error, &flags, &id);
    nplidei_deinitpc(s.ber_nngsstrm);
    return msg;
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  pid_t pid_ = 0;
  int log_[2] = {-1, -1};
  int stop_[2] = {-1, -1};
  int status_ = -1;
  std::string events_;
};

}  // namespace namesfake

#endif  // MORVEX_TESTS_NETWORK_NAMES_SERVER_FAKE_H
