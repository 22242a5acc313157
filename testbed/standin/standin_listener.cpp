// The stand-in's listener: it listens on a loopback TCP port (and an IPC
// key when asked), reads each client's connect request, and refuses an
// unknown SID or service name, redirects when told to, or hands the
// connection to a server process it starts over the bequeath transport.
// The hand-over channel carries the connection's address with its
// descriptor, which the server inherits across its start; the server then
// asks the client to send its connect request again and accepts it.
//
// It reports "port N" on its standard output once it listens, and ends on
// SIGTERM, ending the servers it started that still run.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <arpa/inet.h>

#include "callif/errors/error_handles.h"
#include "network/common/context/global_context.h"
#include "network/common/nvtree/nvtree.h"
#include "network/common/startup/standard_start.h"
#include "network/session/control/session_control.h"
#include "network/session/global/session.h"
#include "network/session/global/session_internal.h"
#include "network/session/handover/handover.h"
#include "network/session/listen/session_listen.h"
#include "network/session/open/session_close.h"
#include "network/transport/framework/transport.h"
#include "standin/standin.h"

namespace {

volatile sig_atomic_t stopping = 0;

void on_term(int) { stopping = 1; }

// What a refused client is told: the listener does not know the service.
const char kUnknownService[] =
    "(DESCRIPTION=(TMP=)(VSNNUM=0)(ERR=12505)(ERROR_STACK=(ERROR=(CODE=12505)(EMFI=4))))";

// Hand-off value: the room the server may use for a redirect address.
constexpr int32_t kHandOff = 256;

struct endpoint {
  nscxd cxd;
  int fd;
  std::string kind;  // "tcp" or "ipc"
  std::string key;   // the IPC key
  uint16_t port;
};

struct listener {
  nlstdgd *gd = nullptr;
  nsgbu *gbu = nullptr;
  const standin_switches *sw = nullptr;
  std::string program;
  std::vector<endpoint *> endpoints;
  std::vector<pid_t> servers;
};

nscnd text_data(const std::string &text) {
  nscnd d;
  d.nscndlen = static_cast<uint32_t>(text.size());
  d.nscndblen = static_cast<uint32_t>(text.size());
  d.nscndbuf = reinterpret_cast<uint8_t *>(const_cast<char *>(text.data()));
  return d;
}

bool listen_on(listener *l, const std::string &kind, const std::string &address, endpoint *e) {
  memset(&e->cxd, 0, sizeof e->cxd);
  e->kind = kind;
  nscnd where = text_data(address);
  nsinf info{};
  // The endpoint reports into its own record: it outlives this call.
  if (nslisten(l->gbu, &e->cxd, &where, &info, nullptr) != 0) {
    // The number with its text from the home's messages, and the system's
    // own reason when the adapter has one ("Address already in use").
    char text[KPU_GEML_ROOM];
    size_t n = kpugeml(e->cxd.nscxdres.nsresns, text, sizeof text);
    while (n > 0 && text[n - 1] == '\n') --n;
    const int oserr = e->cxd.nscxdres.nsresnt[1];
    fprintf(stderr, "tumbix: cannot listen on %s: %.*s%s%s%s\n", address.c_str(),
            static_cast<int>(n), text, oserr > 0 ? " (" : "", oserr > 0 ? strerror(oserr) : "",
            oserr > 0 ? ")" : "");
    return false;
  }
  e->fd = -1;
  if (nsexport(&e->cxd, &e->fd) != 0 || e->fd < 0) return false;
  e->port = 0;
  if (kind == "tcp") {
    nsctx *ctx = static_cast<nsctx *>(e->cxd.nscxdptr[NSCXD_CTX]);
    e->port = ntohs(ctx->nsctxntx->ntinfo_nsntx.ntinfsad.ntaddu.ntaddutcp.nttadport);
  }
  return true;
}

// Whether the connect data names the service by SID or service name.
bool names_service(const listener *l, const nscnd *data) {
  nlnvb *tree = nullptr;
  nlnvse se{};
  if (data->nscndlen == 0 ||
      nlnvcrb(reinterpret_cast<const char *>(data->nscndbuf), data->nscndlen, &tree, &se) != 0)
    return false;
  bool yes = false;
  for (const char *path : {"DESCRIPTION/CONNECT_DATA/SID", "DESCRIPTION/CONNECT_DATA/SERVICE_NAME"}) {
    const char *text = nullptr;
    uint32_t len = 0;
    if (nlnvgap(tree, path, static_cast<uint32_t>(strlen(path)), &text, &len, &se) == 0 &&
        len == l->sw->service.size() && strncasecmp(text, l->sw->service.c_str(), len) == 0)
      yes = true;
  }
  nlnvdeb(tree);
  return yes;
}

bool write_all(ntvec *vec, ntcxd *chan, const void *data, size_t n) {
  size_t len = n;
  return nsntwrn(vec, chan, static_cast<const uint8_t *>(data), &len, 0) == 0 && len == n;
}

// Reads what the server owes on the channel, waiting ten seconds at most
// for it to begin.
bool read_all(ntvec *vec, ntcxd *chan, void *data, size_t n) {
  int fd = -1;
  if (vec->ntvecexpf == nullptr || vec->ntvecexpf(chan, &fd) < 0 || fd < 0) return false;
  struct pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, 10000) != 1) return false;
  size_t len = n;
  return nsntrdn(vec, chan, static_cast<uint8_t *>(data), &len, 0, 0) == 0 && len == n;
}

// Starts a server and hands it the answered connection. 0, or -1 when the
// server could not be started or did not take the connection.
int hand_over(listener *l, const endpoint *e, nscxd *ans) {
  int fd = -1;
  if (nsexport(ans, &fd) != 0 || fd < 0) return -1;
  // The server inherits the descriptor across its start.
  if (fcntl(fd, F_SETFD, 0) != 0) return -1;
  char address[256];
  if (e->kind == "tcp")
    snprintf(address, sizeof address, "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=%u)(DEV=%d))",
             e->port, fd);
  else
    snprintf(address, sizeof address, "(ADDRESS=(PROTOCOL=ipc)(KEY=%s)(DEV=%d))", e->key.c_str(),
             fd);
  const std::string start = "(ADDRESS=(PROTOCOL=beq)(PROGRAM=" + l->program +
                            ")(ARGV0=tumbix)(ARGS='(DESCRIPTION=(LOCAL=NO)"
                            "(ADDRESS=(PROTOCOL=beq)))')(DETACH=no))";
  ntaddr baddr;
  memset(&baddr, 0, sizeof baddr);
  ntres tres{};
  if (ntacbnd2addr(l->gd, start.data(), start.size(), &baddr, &tres) != 0) return -1;
  ntcxd chan;
  memset(&chan, 0, sizeof chan);
  chan.ntcxdgbl = l->gd;
  ntvec *vec = nullptr;
  ntinfo cinfo;
  memset(&cinfo, 0, sizeof cinfo);
  if (ntconn(l->gd, NTOPEN_CONNECT, &baddr, &vec, &chan, &cinfo, &tres) != 0) {
    fprintf(stderr, "tumbix: cannot start a server (%d/%d)\n", tres.ntresnt[0], tres.ntresnt[1]);
    return -1;
  }
  if (baddr.ntaddu.ntaddubeq.snlpcdpid > 0) l->servers.push_back(baddr.ntaddu.ntaddubeq.snlpcdpid);
  const int32_t len = static_cast<int32_t>(strlen(address));
  int rc = -1;
  int32_t back = -1;
  if (write_all(vec, &chan, &len, sizeof len) && write_all(vec, &chan, address, strlen(address)) &&
      write_all(vec, &chan, &kHandOff, sizeof kHandOff) && read_all(vec, &chan, &back, sizeof back)) {
    if (back == 0) {
      int32_t status = -1;
      rc = read_all(vec, &chan, &status, sizeof status) && status == 0 ? 0 : -1;
    } else if (back > 0 && back <= kHandOff) {
      // The server listens afresh and asks for the client to be sent there.
      char redirect[kHandOff];
      if (read_all(vec, &chan, redirect, static_cast<size_t>(back))) {
        std::string where(redirect, static_cast<size_t>(back));
        nscnd d = text_data(where);
        rc = nsredirect(ans, &d) == 0 ? 1 : -1;
      }
    }
  }
  vec->ntvecdscf(&chan, 0);
  return rc;
}

// Answers one client of the endpoint.
void serve_one(listener *l, endpoint *e) {
  nscxd ans;
  memset(&ans, 0, sizeof ans);
  char buf[2048];
  nscnd data;
  data.nscndlen = 0;
  data.nscndblen = sizeof buf;
  data.nscndbuf = reinterpret_cast<uint8_t *>(buf);
  nsinf info{};
  nsres res{};
  if (nsanswer(l->gbu, &ans, &data, &info, &res, &e->cxd) != 0) return;
  if (!names_service(l, &data)) {
    const std::string refusal = kUnknownService;
    nscnd d = text_data(refusal);
    nsrefuse(&ans, &d);
    return;
  }
  // A slow listener keeps the client waiting for its answer, as a loaded
  // one would: a non-blocking connect sees its connect pending meanwhile.
  if (l->sw->slow_ms > 0) {
    struct timespec ts = {l->sw->slow_ms / 1000, (l->sw->slow_ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
  if (!l->sw->redirect.empty()) {
    nscnd d = text_data(l->sw->redirect);
    nsredirect(&ans, &d);
    return;
  }
  const int rc = hand_over(l, e, &ans);
  if (rc == 1) return;  // redirected: the connection is closed
  if (rc != 0) {
    const std::string refusal =
        "(DESCRIPTION=(TMP=)(VSNNUM=0)(ERR=12500)(ERROR_STACK=(ERROR=(CODE=12500)(EMFI=4))))";
    nscnd d = text_data(refusal);
    nsrefuse(&ans, &d);
    return;
  }
  // The server holds the connection now: this copy goes without a word.
  nsclose(&ans, 0, NSCLOSE_NOFLUSH);
}

void stop_servers(listener *l) {
  for (pid_t pid : l->servers) kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    bool any = false;
    for (pid_t pid : l->servers) any = any || kill(pid, 0) == 0;
    if (!any) return;
    usleep(20000);
  }
  for (pid_t pid : l->servers) kill(pid, SIGKILL);
}

}  // namespace

int standin_listener_main(const char *program, const standin_switches &sw) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_term;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  listener l;
  l.sw = &sw;
  l.program = program;
  char err[256];
  size_t errlen = 0;
  if (nlstdgo(&l.gd, err, sizeof err, &errlen) != 0) {
    fprintf(stderr, "tumbix: %.*s\n", static_cast<int>(errlen), err);
    return 2;
  }
  nsind ind{};
  if (nsgblini(l.gd, &l.gbu, &ind) == nullptr) return 2;
  endpoint tcp{};
  if (!listen_on(&l, "tcp",
                 "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=" + std::to_string(sw.port) + "))",
                 &tcp))
    return 2;
  l.endpoints.push_back(&tcp);
  endpoint ipc{};
  if (!sw.ipc.empty()) {
    ipc.key = sw.ipc;
    if (!listen_on(&l, "ipc", "(ADDRESS=(PROTOCOL=ipc)(KEY=" + sw.ipc + "))", &ipc)) return 2;
    l.endpoints.push_back(&ipc);
  }
  printf("port %u\n", tcp.port);
  fflush(stdout);

  while (!stopping) {
    std::vector<struct pollfd> fds;
    for (endpoint *e : l.endpoints) fds.push_back({e->fd, POLLIN, 0});
    const int n = poll(fds.data(), fds.size(), 200);
    if (n < 0 && errno != EINTR) break;
    for (size_t i = 0; n > 0 && i < fds.size(); ++i)
      if ((fds[i].revents & POLLIN) != 0) serve_one(&l, l.endpoints[i]);
  }
  for (endpoint *e : l.endpoints) nsclose(&e->cxd, 0, 0);
  stop_servers(&l);
  nsgbltrm(l.gbu);
  return 0;
}
