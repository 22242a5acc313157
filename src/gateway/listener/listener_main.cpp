// pagegate's start-up, accept loop, pid file, stop command and orderly stop.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/gateway_config.h"
#include "gateway/gateway_database.h"
#include "gateway/listener/listener.h"
#include "gateway/session_state.h"
#include "gateway/sosd/sosd.h"
#include "morvex/cursor.h"

swwwcmutex *mtxReqQueue = nullptr;
swwwcmutex *mtxDispatch = nullptr;
swwwcevent *evtReqQueue = nullptr;
std::atomic<int> sockListener{-1};
std::atomic<int32_t> stateListener{0};
namespace {
// The listening socket a stop took from sockListener: the accept loop
// closes it once it has left its wait (closing it under the loop's wait
// and accept would race them).
std::atomic<int> sockListenerStopped{-1};

void close_stopped_socket() {
  const int sock = sockListenerStopped.exchange(-1);
  if (sock >= 0) close(sock);
}
}  // namespace
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free,
              "the SIGTERM handler changes both");

namespace {

// A pipe whose write end the SIGTERM handler writes a byte to, so that an
// accept loop waiting for the listening socket wakes up, whichever thread
// the signal reached (closing a descriptor does not end a poll on it).
std::atomic<int> wakeListenerWrite{-1};
// Stop requests writing to the wake pipe right now: the accept loop closes
// the pipe only once none is, or a request could write into whatever file
// took the pipe's descriptor number next.
std::atomic<int> wakeListenerWriters{0};
// The listener context of the running accept loop (the accept thread's own).
wwwlctx *lctxListener = nullptr;

}  // namespace

namespace {

std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The NUL-separated words of a /proc file.
std::vector<std::string> words(const std::string &text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string base_name(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The pid is a live pagegate listener of this port started with this
// gateway configuration: only such a process may be signalled. A pid file
// can be stale (the pid reused by another program) or written by someone
// else.
bool is_our_listener(pid_t pid, const char *port, const char *self) {
  if (pid <= 1 || pid == getpid() || kill(pid, 0) != 0) return false;
  std::string dir = "/proc/" + std::to_string(pid);
  std::vector<std::string> argv = words(read_text(dir + "/cmdline"));
  if (argv.size() < 3 || base_name(argv[0]) != base_name(self) || argv[2] != port) return false;
  if (argv.size() >= 4 && strcasecmp(argv[3].c_str(), "start") != 0) return false;
  const char *cfg = getenv("GQ_GATEWAY_CFG");
  std::string want = std::string("GQ_GATEWAY_CFG=") + (cfg != nullptr ? cfg : "");
  for (const std::string &e : words(read_text(dir + "/environ"))) {
    if (e.compare(0, 15, "GQ_GATEWAY_CFG=") == 0) return e == want;
  }
  return false;
}

const char *program = "pagegate";

}  // namespace

// The main host context: the gateway context of Init and the callback record
// that every request copies, with the listener's own log.
extern "C" ZhvContext *wwwlInitCartridge(wwwlctx *lctx) {
  ZhvContext *host = wwwlcwc_CreateZhvContext(lctx);
  if (host == nullptr) return nullptr;
  // A host context copies the current main one's gateway context: this one
  // gets its own from Init.
  host->gateway = nullptr;
  host->thread = swwwlnt_NewThread(lctx, WWWL_KIND_LISTENER, 0);
  wwwxent_Entry(&host->entry);
  wwwctx *ctx = nullptr;
  if (host->thread == nullptr || host->entry.init(host, &ctx) != 0) {
    if (ctx != nullptr) wwwxfc_FreeContext(ctx);
    wwwlfmh_FreeMainHost(host);
    return nullptr;
  }
  host->gateway = ctx;
  return host;
}

extern "C" void wwwlfmh_FreeMainHost(ZhvContext *host) {
  if (host == nullptr) return;
  if (host->gateway != nullptr) wwwxfc_FreeContext(host->gateway);
  host->gateway = nullptr;
  swwwldt_DeleteThread(host->thread);
  host->thread = nullptr;
  wwwlfwc_FreeZhvContext(host);
}

extern "C" char *wwwlpf_PidFileName(const char *port) {
  char *dir = wwwagad_GetAdminDir();
  if (dir == nullptr) return nullptr;
  char name[256];
  snprintf(name, sizeof name, "%s%s_pids.dav", dir, port);
  free(dir);
  return strdup(name);
}

extern "C" int wwwlsli_SaveListenerId(const char *, const char *port) {
  char *name = wwwlpf_PidFileName(port);
  FILE *f = name != nullptr ? fopen(name, "a") : nullptr;
  free(name);
  if (f == nullptr) return 0;
  fprintf(f, "%d\n", static_cast<int>(getpid()));
  fclose(f);
  return 1;
}

// Takes this process's line out of the pid file when it stops; a file left
// with no line is removed. 1 when the file no longer names this process.
extern "C" int wwwlrli_RemoveListenerId(const char *port) {
  char *name = wwwlpf_PidFileName(port);
  if (name == nullptr) return 0;
  FILE *f = fopen(name, "r");
  if (f == nullptr) {
    free(name);
    return 1;
  }
  std::string keep;
  bool found = false;
  char line[64];
  while (fgets(line, sizeof line, f) != nullptr) {
    char *end = nullptr;
    long pid = strtol(line, &end, 10);
    if (end != line && pid == static_cast<long>(getpid())) {
      found = true;
      continue;
    }
    keep += line;
  }
  fclose(f);
  int rc = 1;
  // A file that names nobody (the stop command may have emptied it) goes.
  if (keep.find_first_not_of(" \t\r\n") == std::string::npos) {
    rc = unlink(name) == 0 || errno == ENOENT ? 1 : 0;
  } else if (found) {
    char tmpname[4096];
    FILE *t = swwwftc_TempCreate(name, tmpname, sizeof tmpname);
    if (t == nullptr) {
      rc = 0;
    } else if (fwrite(keep.data(), 1, keep.size(), t) != keep.size()) {
      swwwftd_TempDiscard(t, tmpname);
      rc = 0;
    } else {
      rc = swwwftk_TempKeep(t, tmpname, name);
    }
  }
  free(name);
  return rc;
}

extern "C" int wwwlsl_StopListener(const char *, const char *port) {
  char *name = wwwlpf_PidFileName(port);
  if (name == nullptr) return 0;
  FILE *f = fopen(name, "r");
  if (f == nullptr) {
    // A listener of this port and configuration writes the file as it
    // starts and removes it as it ends.
    fprintf(stderr, "%s: no listener of port %s to stop: %s: %s\n", program, port, name,
            strerror(errno));
    free(name);
    return 0;
  }
  int signalled = 0;
  char line[64];
  while (fgets(line, sizeof line, f) != nullptr) {
    char *end = nullptr;
    long pid = strtol(line, &end, 10);
    if (end == line || pid <= 0 || pid > INT32_MAX) continue;
    if (is_our_listener(static_cast<pid_t>(pid), port, program) &&
        kill(static_cast<pid_t>(pid), SIGTERM) == 0) {
      printf("%s: told the listener of port %s (process %ld) to stop\n", program, port, pid);
      ++signalled;
    } else {
      fprintf(stderr, "%s: process %ld is not a listener of port %s; not signalled\n", program, pid, port);
    }
  }
  fclose(f);
  if (signalled == 0)
    fprintf(stderr, "%s: no listener of port %s to stop: %s names none that runs\n", program, port,
            name);
  // Emptied, never made anew: a listener that stopped at once may already
  // have removed the file.
  int fd = open(name, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd >= 0) close(fd);
  free(name);
  return signalled > 0 ? 1 : 0;
}

extern "C" wwwlctx *wwwlclc_CreateListenerContext(const char *hostname, int32_t port) {
  wwwlctx *lctx = static_cast<wwwlctx *>(calloc(1, sizeof(wwwlctx)));
  if (lctx == nullptr) return nullptr;
  lctx->port = port;
  snprintf(lctx->hostname, sizeof lctx->hostname, "%s", hostname);
  lctx->cfg = static_cast<wwwlcfg *>(calloc(1, sizeof(wwwlcfg)));
  char *file = wwwalcf_ListenerCfgFile();
  if (lctx->cfg == nullptr || !wwwlcrs_ReadServerCfg(lctx->cfg, file)) {
    fprintf(stderr, "%s: cannot read the listener configuration %s: %s\n", program,
            file != nullptr ? file : "(unset)", strerror(lctx->cfg == nullptr ? ENOMEM : errno));
    free(file);
    wwwlflc_FreeListenerContext(lctx);
    return nullptr;
  }
  free(file);
  std::string portnum = std::to_string(port);
  wwwliPutEnv(lctx->env, "SERVER_PORT", lctx->cfg->serverport != nullptr ? lctx->cfg->serverport : portnum.c_str());
  wwwliPutEnv(lctx->env, "SERVER_SOFTWARE", "pagegate 2.0");
  wwwliPutEnv(lctx->env, "SERVER_NAME", hostname);
  wwwliPutEnv(lctx->env, "GATEWAY_INTERFACE", "CGI/1.1");
  wwwliPutEnv(lctx->env, "SERVER_PROTOCOL", "HTTP/1.0");
  return lctx;
}

extern "C" void wwwlflc_FreeListenerContext(wwwlctx *lctx) {
  if (lctx == nullptr) return;
  wwwlfmh_FreeMainHost(lctx->mainhost);
  lctx->mainhost = nullptr;
  for (int i = 0; i < WWWL_ENV_SLOTS && lctx->env[i] != nullptr; ++i) free(lctx->env[i]);
  wwwlcfc_FreeContext(lctx->cfg);
  while (wwwlretired *r = lctx->retired) {
    lctx->retired = r->next;
    wwwlcfc_FreeContext(r->cfg);
    free(r);
  }
  free(lctx);
}

extern "C" int swwwlsu_StartUp(void) {
  mtxReqQueue = swwwccm_CreateMutex();
  mtxDispatch = swwwccm_CreateMutex();
  evtReqQueue = swwwcce_CreateEvent();
  return mtxReqQueue != nullptr && mtxDispatch != nullptr && evtReqQueue != nullptr ? 1 : 0;
}

extern "C" void swwwlsd_ShutDown(void) {
  swwwcdm_DeleteMutex(mtxReqQueue);
  swwwcdm_DeleteMutex(mtxDispatch);
  swwwcde_DeleteEvent(evtReqQueue);
  mtxReqQueue = mtxDispatch = nullptr;
  evtReqQueue = nullptr;
}

// Closes the listening socket and says the listener stops; the accept loop
// then fails on the closed socket and ends with its poll or accept message.
// Only async-signal-safe calls.
extern "C" void swwwlst_SigTerm(int) {
  int saved = errno;
  int sock = sockListener.exchange(-1);
  if (sock >= 0) sockListenerStopped.store(sock);
  stateListener.fetch_or(WWWL_STATE_STOPPING);
  wakeListenerWriters.fetch_add(1);
  int wake = wakeListenerWrite.load();
  if (wake >= 0) {
    char byte = 1;
    ssize_t n = write(wake, &byte, 1);  // a full pipe already wakes the loop
    (void)n;
  }
  wakeListenerWriters.fetch_sub(1);
  errno = saved;
}

// The wait itself is the head reader's (listener_heads.cpp): while it waits
// for the listening socket it reads the request heads of accepted
// connections and queues the complete ones.
extern "C" int swwwlps_PollSocket(int socket) {
  if (socket < 0) {
    errno = EBADF;
    return -1;
  }
  int rc = swwwlpw_PollerWait(lctxListener, socket);
  // Told to stop: the handler took the socket (the loop closes it).
  if (sockListener.load() != socket) {
    errno = EBADF;
    return -1;
  }
  return rc;
}

namespace {

// Failures that running out of descriptors or memory causes: they pass when
// connections end, so the loop pauses before it tries again.
bool needs_pause(int err) { return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM; }

// Failures that leave the listening socket as it was: a signal, nothing to
// accept after all, a connection that went away or failed in the network
// before it was accepted (accept passes such errors on), or a lack of
// resources.
bool is_transient(int err) {
  switch (err) {
    case EINTR:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case ETIMEDOUT:
    case EPERM:  // a firewall rule refused the connection
      return true;
    default:
      return needs_pause(err);
  }
}

// Logs through the main host context's thread record, which a switch to new
// settings replaces while it holds mtxReqQueue.
void log_main(wwwlctx *lctx, int32_t level, const char *text) {
  swwwcam_AcquireMutex(mtxReqQueue);
  swwwlfm_FormatMessage(lctx, lctx->mainhost->thread, level, "%s", text);
  swwwcrm_ReleaseMutex(mtxReqQueue);
}

// A run of one transient failure is logged once when it starts and once,
// with its count, when it ends, so that a failure that repeats while
// descriptors are short does not flood the log.
struct TransientFailures {
  const char *call = nullptr;
  int err = 0;
  long long repeats = 0;

  void end(wwwlctx *lctx) {
    if (call != nullptr && repeats > 0) {
      char text[160];
      snprintf(text, sizeof text, "%s failed (errno %d) %lld more times; going on\n", call, err, repeats);
      log_main(lctx, 1, text);
    }
    call = nullptr;
    repeats = 0;
  }
  void seen(wwwlctx *lctx, const char *what, int e) {
    if (call == what && err == e) {
      ++repeats;
      return;
    }
    end(lctx);
    call = what;
    err = e;
    char text[160];
    snprintf(text, sizeof text, "%s failed (errno %d); going on\n", what, e);
    log_main(lctx, 1, text);
  }
};

void accept_until_fatal(wwwlctx *lctx, char *message, size_t size);

}  // namespace

extern "C" int swwwlaef_AccessErrorFatal(void) {
  if (stateListener.load() & WWWL_STATE_STOPPING) return 1;
  return is_transient(errno) ? 0 : 1;
}

extern "C" void swwwlal_AcceptLoop(wwwlctx *lctx, char *message, size_t size) {
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    snprintf(message, size, "Fatal error: pipe failed (errno %d)\n", errno);
    return;
  }
  wakeListenerWrite.store(wake[1]);
  lctxListener = lctx;
  if (swwwlpi_PollerInit(lctx, sockListener.load(), wake[0])) {
    accept_until_fatal(lctx, message, size);
  } else {
    snprintf(message, size, "Fatal error: poll failed (errno %d)\n", errno);
  }
  // Connections whose head had not arrived get no answer.
  swwwlpe_PollerEnd(lctx);
  close_stopped_socket();
  lctxListener = nullptr;
  wakeListenerWrite.store(-1);
  // A stop request on this very thread ends before the loop goes on, so
  // this waits only for one on another thread, which is a write away.
  while (wakeListenerWriters.load() != 0) sched_yield();
  close(wake[1]);
  close(wake[0]);
}

namespace {

// How many connections a round of accepts takes. A batch ends with an
// accept that finds nothing; while batches keep finding a single connection
// (clients that come one at a time), a round takes just the one and leaves
// the rest to the wait, which reports the socket readable again at once when
// more are there: the system call that would only have found nothing is
// saved. Every 16th round takes a whole batch again, to notice when
// connections come faster.
class AcceptPace {
 public:
  int limit(int batch) { return singles_ >= 8 && (++rounds_ & 15) != 0 ? 1 : batch; }
  // A round that took accepted connections of at most limit; empty: its
  // last accept found nothing.
  void took(int accepted, int limit, bool empty) {
    if (limit == 1) return;  // says nothing of what else was waiting
    if (accepted == 1 && empty)
      singles_ = std::min(16, singles_ + 1);
    else if (accepted > 1)
      singles_ = std::max(0, singles_ - 4);
  }

 private:
  int singles_ = 0;
  uint32_t rounds_ = 0;
};

// Accepts in batches, until nothing more waits (or a batch is full, so that
// the heads already accepted are read too).
void accept_until_fatal(wwwlctx *lctx, char *message, size_t size) {
  enum { kAcceptBatch = 64 };
  TransientFailures transient;
  AcceptPace pace;
  for (;;) {
    const char *call = "poll";
    int sock = sockListener.load();
    int err = 0;
    if (swwwlps_PollSocket(sock) == 0) {
      int accepted = 0;
      const int limit = pace.limit(kAcceptBatch);
      for (; accepted < limit; ++accepted) {
        struct sockaddr_in peer {};
        socklen_t len = sizeof peer;
        int s = accept4(sock, reinterpret_cast<struct sockaddr *>(&peer), &len, SOCK_CLOEXEC);
        if (s < 0) {
          err = errno;
          break;
        }
        swwwlpa_PollerAdd(lctx, s, &peer);
      }
      swwwlpf_PollerFlush(lctx);
      pace.took(accepted, limit, err == EAGAIN || err == EWOULDBLOCK);
      if (accepted == limit || (accepted > 0 && (err == EAGAIN || err == EWOULDBLOCK))) {
        transient.end(lctx);
        continue;
      }
      call = "accept";
    } else {
      err = errno;
    }
    errno = err;
    if (swwwlaef_AccessErrorFatal()) {
      transient.end(lctx);
      // A stop closes the socket under the wait: that failure is the stop
      // itself, not an error.
      if (stateListener.load() & WWWL_STATE_STOPPING)
        snprintf(message, size, "Stopping: stop requested\n");
      else
        snprintf(message, size, "Fatal error: %s failed (errno %d)\n", call, err);
      return;
    }
    transient.seen(lctx, call, err);
    if (needs_pause(err)) usleep(50000);
  }
}

}  // namespace

// Says on standard error what of the configuration files will not be
// read as written, and where the logs cannot go: 1, or 0 when a file
// cannot be read or a setting refuses the start.
extern "C" int swwwlccf_CheckConfiguration(int32_t *dads) {
  if (dads != nullptr) *dads = 0;
  const char *gateway = getenv("GQ_GATEWAY_CFG");
  FILE *f = gateway != nullptr ? fopen(gateway, "r") : nullptr;
  if (f == nullptr) {
    fprintf(stderr, "%s: cannot read the gateway configuration %s: %s\n", program,
            gateway != nullptr ? gateway : "(GQ_GATEWAY_CFG not set)", strerror(errno));
    return 0;
  }
  fclose(f);
  char *listener = wwwalcf_ListenerCfgFile();
  int usable = wwwlccs_CheckServerCfg(listener, program, stderr);
  free(listener);
  if (!wwwsccg_CheckGatewayFile(gateway, program, stderr, 1, dads)) usable = 0;
  char *logs = wwwagld_GetLogDir();
  if (logs != nullptr && access(logs, W_OK | X_OK) != 0)
    fprintf(stderr, "%s: log folder %s: %s; no log is written\n", program, logs, strerror(errno));
  free(logs);
  return usable;
}

namespace {

// Says why a thread the listener needs did not start, on standard error,
// and puts the stop sequence's message for the listener's log into message.
void say_thread_failure(const char *what, char *message, size_t size) {
  const int err = swwwcte_ThreadStartError();
  snprintf(message, size, "Fatal error: cannot start %s (%s)\n", what,
           err != 0 ? strerror(err) : "refused");
  fprintf(stderr, "%s: cannot start %s: %s; not started\n", program, what,
          err != 0 ? strerror(err) : "refused");
}

}  // namespace

// Runs the listener until a stop: 0, or 1 when it could not start (the
// configuration, Init, the host name, or the port).
extern "C" int swwwlhl_HTTPListen(const char *hostname, int32_t port) {
  int32_t dads = 0;
  if (!swwwlccf_CheckConfiguration(&dads)) return 1;
  wwwlctx *lctx = wwwlclc_CreateListenerContext(hostname, port);
  if (lctx == nullptr) return 1;
  // The accept thread should not starve behind the workers; where the
  // services cannot raise it, it runs at the usual priority.
  swwwctip_IncreasePriority();
  if (swwwlsu_StartUp()) lctx->mainhost = wwwlInitCartridge(lctx);
  if (lctx->mainhost == nullptr) {
    fprintf(stderr, "%s: the gateway could not start (gateway configuration)\n", program);
    wwwlflc_FreeListenerContext(lctx);
    swwwlsd_ShutDown();
    return 1;
  }
  wwwdrls_ReportLocalServers(lctx->mainhost->gateway->cfg, program, stderr);
  opinit(1);
  // Non-blocking: a connection that goes away between poll and accept must
  // not leave the loop waiting in accept.
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int one = 1;
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // The host name names the address to listen on.
  struct addrinfo hints {}, *found = nullptr;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  // A name that does not resolve names no address: listening on every
  // interface instead would open the gateway where it was not meant to be.
  int looked = getaddrinfo(hostname, nullptr, &hints, &found);
  if (looked != 0 || found == nullptr) {
    fprintf(stderr, "%s: cannot listen on %s:%d: %s\n", program, hostname, port,
            looked != 0 ? gai_strerror(looked) : "no address");
    log_main(lctx, 1, "Fatal error: gethostbyname failed\n");
    if (sock >= 0) close(sock);
    wwwlflc_FreeListenerContext(lctx);
    swwwlsd_ShutDown();
    return 1;
  }
  addr.sin_addr = reinterpret_cast<struct sockaddr_in *>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  if (sock < 0 || setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(sock, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0 ||
      listen(sock, 128) != 0) {
    fprintf(stderr, "%s: cannot listen on %s:%d: %s\n", program, hostname, port, strerror(errno));
    if (sock >= 0) close(sock);
    wwwlflc_FreeListenerContext(lctx);
    swwwlsd_ShutDown();
    return 1;
  }
  sockListener.store(sock);
  // Said on standard error at the check, and here for whoever reads the log.
  if (dads == 0) {
    char text[400];
    snprintf(text, sizeof text,
             "%s has no [DAD_name] section: no request finds a DAD (only the files of [DirMaps] "
             "are served)",
             getenv("GQ_GATEWAY_CFG"));
    log_main(lctx, 1, text);
  }
  char message[256] = "";
  int rc = 0;
  const int32_t dispatchers = wwwlgcf_Config(lctx)->dispthreads;
  const int32_t started = swwwlsd_StartDispatcher(lctx);
  if (started < dispatchers) {
    char what[96];
    snprintf(what, sizeof what, "dispatcher thread %d of %d", started + 1, dispatchers);
    say_thread_failure(what, message, sizeof message);
    rc = 1;
  } else if (!swwwlsct_StartCleanupThread(lctx)) {
    say_thread_failure("the cleanup thread", message, sizeof message);
    rc = 1;
  } else {
    // The dispatchers run now and may switch the main host: log under
    // their lock like every other use of it.
    char listening[300];
    snprintf(listening, sizeof listening, "pagegate listening on %s:%d", hostname, port);
    log_main(lctx, 1, listening);
    swwwlal_AcceptLoop(lctx, message, sizeof message);
  }
  // The stop sequence: the message, the stop bit, every thread ended.
  log_main(lctx, 1, message);
  stateListener.fetch_or(WWWL_STATE_STOPPING);
  int ended = swwwltat_TerminateAllThreads(lctx);
  if (ended) {
    wwwlflc_FreeListenerContext(lctx);
    swwwlsd_ShutDown();
  }
  sock = sockListener.exchange(-1);
  if (sock >= 0) close(sock);
  close_stopped_socket();
  return rc;
}

extern "C" int swwwlmi_MainInit(int argc, char **argv) {
  if (argc == 4 && strcasecmp(argv[3], "stop") == 0) {
    return wwwlsl_StopListener(argv[1], argv[2]) ? 0 : 1;
  }
  // A site that names no character set for its connections gets UTF-8,
  // the web's: without one they would take 7-bit ASCII and strip the high
  // bit of every other character a form sends. Set before any thread runs.
  const char *lang = getenv("NLS_LANG");
  if (lang == nullptr || lang[0] == '\0') {
    setenv("NLS_LANG", "AMERICAN_AMERICA.UTF8", 1);
  } else if (strchr(lang, '.') == nullptr) {
    std::string with_charset = std::string(lang) + ".UTF8";
    setenv("NLS_LANG", with_charset.c_str(), 1);
  }
  swwwcsu_Startup();
  wwwlsli_SaveListenerId(argv[1], argv[2]);
  int rc = swwwlhl_HTTPListen(argv[1], atoi(argv[2]));
  wwwlrli_RemoveListenerId(argv[2]);
  swwwcsd_Shutdown();
  return rc;
}

namespace {

void usage_line(FILE *to, const char *name) {
  fprintf(to, "%s hostname portno [start | stop]\n", name);
}

// What is wrong with the command line, or empty when nothing is.
std::string argument_fault(int argc, char **argv) {
  if (argc < 3) return "a host name and a port number are needed";
  if (argc > 4) return std::string("one word after the port at most, not also \"") + argv[4] + "\"";
  char *end = nullptr;
  errno = 0;
  long port = strtol(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0' || errno != 0 || port <= 0 || port > 65535)
    return std::string("the port is a number from 1 to 65535, not \"") + argv[2] + "\"";
  if (argc == 4 && strcasecmp(argv[3], "stop") != 0 && strcasecmp(argv[3], "start") != 0)
    return std::string("the word after the port is start or stop, not \"") + argv[3] + "\"";
  return "";
}

// What is wrong with GQ_GATEWAY_CFG as the name of the gateway's file (the
// listener's file, the pid file and the log folder are named from it), or
// empty when nothing is.
std::string config_name_fault(const char *cfg) {
  if (cfg[0] == '\0') return "GQ_GATEWAY_CFG is empty";
  struct stat st;
  if (stat(cfg, &st) == 0 && S_ISDIR(st.st_mode))
    return std::string("GQ_GATEWAY_CFG names the folder ") + cfg +
           ", not the gateway's configuration file (such as " + cfg +
           (cfg[strlen(cfg) - 1] == '/' ? "" : "/") + "gw.app)";
  const char *slash = strrchr(cfg, '/');
  const char *base = slash != nullptr ? slash + 1 : cfg;
  if (strchr(base, '.') == nullptr)
    return std::string("GQ_GATEWAY_CFG names ") + cfg +
           ", a file name without an extension: the listener's file is named from it with the "
           "extension .cfg (such as gw.app and gw.cfg)";
  return "";
}

}  // namespace

extern "C" int wwwlmain_Main(int argc, char **argv) {
  if (argc > 0) program = argv[0];
  const char *name = argc > 0 ? argv[0] : "pagegate";
  // No host name starts with "-": such an argument is a switch, and the
  // listener knows only --help. Asking for help touches nothing; a switch
  // it does not know is a mistake in the command, not a host to listen on.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') continue;
    bool help = strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0;
    FILE *to = help ? stdout : stderr;
    if (!help) fprintf(to, "pagegate: unknown switch %s\n", argv[i]);
    fputs("usage: pagegate hostname portno [start | stop]\n"
          "  start (the default) serves the sites of $GQ_GATEWAY_CFG on hostname:portno;\n"
          "  stop ends the listener started on that port\n",
          to);
    return help ? 0 : 2;
  }
  const std::string fault = argument_fault(argc, argv);
  if (!fault.empty()) {
    fprintf(stderr, "%s: %s\n", name, fault.c_str());
    usage_line(stderr, name);
    return 1;
  }
  const char *cfg = getenv("GQ_GATEWAY_CFG");
  if (cfg == nullptr) {
    fprintf(stderr,
            "%s: Env variable GQ_GATEWAY_CFG not set \n"
            "%s: set it to the gateway's configuration file, such as "
            "GQ_GATEWAY_CFG=/srv/site/admin/gw.app\n",
            name, name);
    return 1;
  }
  const std::string cfg_fault = config_name_fault(cfg);
  if (!cfg_fault.empty()) {
    fprintf(stderr, "%s: %s\n", name, cfg_fault.c_str());
    return 1;
  }
  // Every request allocates a few kilobytes on one thread (its host context
  // and buffers, on the dispatcher's heap) and frees them on another (the
  // worker): with the default threshold the freed top of a thread's heap
  // was handed back to the system after such frees and faulted in again by
  // the next request. The heap keeps up to this much free at its top.
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
  struct sigaction sa {};
  sa.sa_handler = swwwlst_SigTerm;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return swwwlmi_MainInit(argc, argv);
}
