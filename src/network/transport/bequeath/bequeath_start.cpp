// Starting a server over two pipes: the client side of a bequeath connect.
//
// The library runs inside threaded programs, where another thread may hold
// the allocator's or the user database's locks at the fork. So everything
// the child needs is worked out before the fork: the user and group ids
// PRIVS names (and a failure code when they cannot be had), the
// environment with ZEL_NET2_DESC, the answer lines. The child then only
// makes system calls and reports a failure with the answer line.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/signals/signal_registry.h"
#include "core/threads/thread_services.h"
#include "network/transport/bequeath/bequeath_adapter.h"

extern char **environ;

namespace {

// What the child is to become, worked out in the parent.
struct Identity {
  int code = 0;             // a failure to answer with instead of starting
  bool set_uid = false;
  uid_t uid = 0;
  bool set_gid = false;
  gid_t gid = 0;
  bool set_groups = false;
  std::vector<gid_t> groups;
  bool to_daemon = false;   // a server started by root runs as "daemon"
  uid_t daemon_uid = 0;
  gid_t daemon_gid = 0;
};

bool lookup_user(const std::string &name, uid_t *uid, gid_t *gid) {
  struct passwd pw;
  struct passwd *found = nullptr;
  std::vector<char> buf(16384);
  if (getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr)
    return false;
  *uid = pw.pw_uid;
  if (gid != nullptr) *gid = pw.pw_gid;
  return true;
}

bool lookup_group(const std::string &name, gid_t *gid) {
  struct group gr;
  struct group *found = nullptr;
  std::vector<char> buf(16384);
  if (getgrnam_r(name.c_str(), &gr, buf.data(), buf.size(), &found) != 0 || found == nullptr)
    return false;
  *gid = gr.gr_gid;
  return true;
}

// The leading decimal digits of a text; false when it starts with none.
bool leading_decimal(const std::string &text, unsigned long *value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  *value = strtoul(text.c_str(), nullptr, 10);
  return true;
}

// PRIVS: USER, UID, GROUP, GID and GIDSET.
void resolve_privs(const snlpcd *pd, Identity *id) {
  if (pd->snlpcdpbnd != nullptr) {
    static const char *const keys[] = {"USER", "UID", "GROUP", "GID", "GIDSET", nullptr};
    const char *values[6];
    uint32_t lengths[6];
    if (nlnvlet(pd->snlpcdpbnd, keys, values, lengths) == 0) {
      auto text = [&](int i) { return std::string(values[i] != nullptr ? values[i] : "", lengths[i]); };
      bool have_user = false, have_uid = false;
      uid_t by_name = 0, by_number = 0;
      if (lengths[0] != 0) {
        if (!lookup_user(text(0), &by_name, nullptr)) {
          id->code = NTPC_NOUSER;
          return;
        }
        have_user = true;
      }
      if (lengths[1] != 0) {
        unsigned long v;
        if (!leading_decimal(text(1), &v)) {
          id->code = NTPC_BADUID;
          return;
        }
        by_number = static_cast<uid_t>(v);
        have_uid = true;
      }
      if (have_user && have_uid && by_name != by_number) {
        id->code = NTPC_USERMISMATCH;
        return;
      }
      if (have_user || have_uid) {
        id->set_uid = true;
        id->uid = have_user ? by_name : by_number;
      }
      bool have_group = false, have_gid = false;
      gid_t g_name = 0, g_number = 0;
      if (lengths[2] != 0) {
        if (!lookup_group(text(2), &g_name)) {
          id->code = NTPC_NOGROUP;
          return;
        }
        have_group = true;
      }
      unsigned long v;
      if (lengths[3] != 0 && leading_decimal(text(3), &v)) {
        g_number = static_cast<gid_t>(v);
        have_gid = true;
      }
      if (have_group && have_gid && g_name != g_number) {
        id->code = NTPC_GROUPMISMATCH;
        return;
      }
      if (have_group || have_gid) {
        id->set_gid = true;
        id->gid = have_group ? g_name : g_number;
      }
      if (lengths[4] != 0) {
        std::string list = text(4);
        size_t start = 0;
        while (start <= list.size() && id->groups.size() < NTP_GIDSETMAX) {
          size_t comma = list.find(',', start);
          std::string entry = list.substr(start, comma == std::string::npos ? std::string::npos
                                                                             : comma - start);
          if (!leading_decimal(entry, &v)) {
            id->code = NTPC_BADGIDSET;
            return;
          }
          id->groups.push_back(static_cast<gid_t>(v));
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
        id->set_groups = true;
      }
    }
  }
  // Root never runs a server itself.
  if ((id->set_uid ? id->uid : geteuid()) == 0) {
    if (!lookup_user("daemon", &id->daemon_uid, &id->daemon_gid)) {
      id->code = NTPC_NODAEMON;
      return;
    }
    id->to_daemon = true;
  }
}

// The environment: the ENVS entries, then TZ, LD_LIBRARY_PATH, ZEL_NLS,
// ZEL_NLS32, ZEL_NLS33, NLS_LANG and HOME from this process unless an
// entry names them; without ENVS this process's environment. Either way
// ZEL_NET2_DESC names the pipe ends.
void build_environment(const snlpcd *pd, const std::string &desc, std::vector<std::string> *out) {
  if (pd->snlpcdenv != nullptr && pd->snlpcdenvl != 0) {
    static const struct {
      const char *prefix;  // compared ignoring case
      const char *name;
      size_t max;
    } passed[] = {
        {"tz=", "TZ", NTP_ENVMAX},
        {"LD_LIBRARY_PATH=", "LD_LIBRARY_PATH", NTP_LIBPATHMAX},
        {"zel_nls=", "ZEL_NLS", NTP_ENVMAX},
        {"zel_nls32=", "ZEL_NLS32", NTP_ENVMAX},
        {"zel_nls33=", "ZEL_NLS33", NTP_ENVMAX},
        {"nls_lang=", "NLS_LANG", NTP_ENVMAX},
        {"home=", "HOME", NTP_ENVMAX},
    };
    for (uint32_t i = 0; i < pd->snlpcdenvl && pd->snlpcdenv[i] != nullptr; ++i)
      out->emplace_back(pd->snlpcdenv[i]);
    for (const auto &p : passed) {
      bool named = false;
      for (uint32_t i = 0; i < pd->snlpcdenvl && pd->snlpcdenv[i] != nullptr; ++i)
        if (strncasecmp(pd->snlpcdenv[i], p.prefix, strlen(p.prefix)) == 0) named = true;
      const char *value = getenv(p.name);
      if (named || value == nullptr) continue;
      out->push_back(std::string(p.name) + "=" + std::string(value, strnlen(value, p.max)));
    }
  } else {
    for (char **e = environ; e != nullptr && *e != nullptr; ++e)
      if (strncmp(*e, "ZEL_NET2_DESC=", 14) != 0) out->emplace_back(*e);
  }
  out->push_back(desc);
}

// Writes an answer line "NTP<code> <value>\n" with no help from stdio.
void answer(int fd, int code, long value) {
  char line[48];
  size_t n = 0;
  auto put_number = [&](long v) {
    char digits[24];
    size_t k = 0;
    bool negative = v < 0;
    unsigned long u = negative ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
      digits[k++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0 && k < sizeof digits);
    if (negative) line[n++] = '-';
    while (k > 0) line[n++] = digits[--k];
  };
  memcpy(line, "NTP", 3);
  n = 3;
  put_number(code);
  line[n++] = ' ';
  put_number(value);
  line[n++] = '\n';
  ssize_t w;
  do {
    w = write(fd, line, n);
  } while (w < 0 && errno == EINTR);
}

// The child after the fork: system calls only, and _exit.
[[noreturn]] void run_child(bool detach, bool forking, int up, int down, const Identity &id,
                            const char *path, char *const *argv, char *const *envp, bool no_address) {
  // down: the child's read end; up: its write end. Only these two cross
  // into the program.
  if (detach && !forking) {
    pid_t grandchild = fork();
    if (grandchild < 0) {
      answer(up, errno, 0);
      _exit(0);
    }
    if (grandchild != 0) _exit(0);
  }
  if (no_address) {
    answer(up, NTPC_NOADDRESS, 0);
    _exit(0);
  }
  if (detach) setsid();
  if (id.code != 0) {
    answer(up, id.code, 0);
    _exit(0);
  }
  if (id.set_groups && setgroups(id.groups.size(), id.groups.data()) != 0) {
    answer(up, NTPC_SETGROUPS, 0);
    _exit(0);
  }
  if ((id.set_gid && setgid(id.gid) != 0) || (id.set_uid && setuid(id.uid) != 0)) {
    answer(up, NTPC_SETID, 0);
    _exit(0);
  }
  if (id.to_daemon && geteuid() == 0) {
    // The whole identity goes: the groups of root would stay otherwise.
    gid_t g = id.daemon_gid;
    if (setgroups(1, &g) != 0 || setgid(g) != 0 || setuid(id.daemon_uid) != 0) {
      answer(up, NTPC_DAEMON, 0);
      _exit(0);
    }
  }
  int keep = fcntl(down, F_GETFD);
  if (keep >= 0) fcntl(down, F_SETFD, keep & ~FD_CLOEXEC);
  keep = fcntl(up, F_GETFD);
  if (keep >= 0) fcntl(up, F_SETFD, keep & ~FD_CLOEXEC);
  setsid();
  execvpe(path, argv, envp);
  answer(up, errno, 0);
  _exit(0);
}

void close_pair(int p[2]) {
  if (p[0] >= 0) close(p[0]);
  if (p[1] >= 0) close(p[1]);
  p[0] = p[1] = -1;
}

}  // namespace

extern "C" {

int sntpcall(ntcxd *cxd, ntaddr *addr, int fds[2], int32_t errs[2], const char *program,
             const char *, const char *, const char *, char **argv, char **,
             int32_t *pid) {
  nlstdgd *gd = cxd->ntcxdgbl;
  ntgbd *tg = gd != nullptr ? static_cast<ntgbd *>(gd->nlsgdnt) : nullptr;
  bool forking = tg != nullptr && (tg->ntgbdflags & NTP_FORKING) != 0;
  fds[0] = fds[1] = -1;
  if (forking) {
    pid_t f = fork();
    if (f < 0) {
      ntp2err(errs, errno);
      return -1;
    }
    // The child goes on at once with a context that has no pipes.
    if (f == 0) return 0;
    tg->ntgbdflags |= NTP_FORKPARENT;
    gd->nlsgdnls = nullptr;
  }
  auto fail = [&](int error) {
    if (forking) _exit(0);
    ntp2err(errs, error);
    return -1;
  };

  int up[2] = {-1, -1};    // server to client
  int down[2] = {-1, -1};  // client to server
  if (pipe2(down, O_CLOEXEC) != 0) return fail(errno);
  if (pipe2(up, O_CLOEXEC) != 0) {
    int e = errno;
    close_pair(down);
    return fail(e);
  }
  snlpcd *pd = addr != nullptr ? ntppcd(addr) : nullptr;
  bool detach = pd == nullptr || (pd->snlpcdflg & SNLPCD_NODETACH) == 0;

  // Everything the child needs, made before the fork.
  Identity id;
  std::vector<std::string> env_text;
  std::vector<char *> envp;
  if (pd != nullptr) {
    resolve_privs(pd, &id);
    char desc[64];
    snprintf(desc, sizeof desc, "%s=%d,%d", "ZEL_NET2_DESC", down[0], up[1]);
    build_environment(pd, desc, &env_text);
    for (std::string &e : env_text) envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  static char *const kNoArgs[] = {nullptr};
  char *const *args = argv != nullptr ? argv : kNoArgs;

  // The handlers are process-wide: installed under the network global's
  // mutex.
  if (gd != nullptr) sltsmda(gd->nlctx_nlstdgd, &gd->nlmutex_nlstdgd);
  sslcsig(SIGPIPE, sntppiph);
  if (!detach && !forking) sslcsig(SIGCHLD, sntpreap);
  if (gd != nullptr) sltsmdr(gd->nlctx_nlstdgd, &gd->nlmutex_nlstdgd);
  pid_t child = fork();
  if (child < 0) {
    int e = errno;
    close_pair(down);
    close_pair(up);
    return fail(e);
  }
  if (child == 0) {
    close(down[1]);
    close(up[0]);
    run_child(detach, forking, up[1], down[0], id, program != nullptr ? program : "", args,
              envp.data(), pd == nullptr);
  }

  pid_t started = child;
  if (!forking) {
    if (detach) {
      // The intermediate child ends as soon as it has forked the server.
      int status;
      pid_t w;
      while ((w = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
      }
      if (w < 0) {
        int e = errno;
        close_pair(down);
        close_pair(up);
        return fail(e);
      }
      started = 0;
    } else {
      // Listed before anything can fail, so the handler reaps the child
      // whatever its answer; a child that ended before it was listed is
      // reaped here.
      sntpadds(child);
      sigset_t set, old;
      sigemptyset(&set);
      sigaddset(&set, SIGCHLD);
      pthread_sigmask(SIG_BLOCK, &set, &old);
      sntpreap(SIGCHLD);
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
  }
  close(down[0]);
  close(up[1]);

  char reply[NTP_REPLYMAX + 1];
  const ssize_t n = sntpread(up[0], reinterpret_cast<uint8_t *>(reply), NTP_REPLYMAX);
  int error = 0;
  long value = 0;
  if (n < 0) {
    error = errno;
  } else if (n < 4 || reply[n - 1] != '\n' || memcmp(reply, "NTP", 3) != 0) {
    error = EPIPE;
  } else {
    reply[n] = '\0';
    char tag[4];
    int code = 0, v = 0;
    if (sscanf(reply, "%3s%d%d", tag, &code, &v) != 3) code = EPIPE;
    error = code;
    value = v;
  }
  if (error != 0) {
    close(up[0]);
    close(down[1]);
    nttrc(gd, NTFN_BEQCALL, NLDT_LEVEL_USER, "server %s did not start: %d",
          program != nullptr ? program : "", error);
    return fail(error);
  }
  (void)started;
  *pid = static_cast<int32_t>(value);
  fds[0] = up[0];
  fds[1] = down[1];
  return 0;
}

}  // extern "C"
