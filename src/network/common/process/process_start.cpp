// Starting the program of a process descriptor, and an address text turned
// into a started program.
//
// Everything the child needs is prepared in the caller before fork: the
// path of the program (including the search along PATH that execvp would
// make), the argument vector and the environment with the caller's TZ. A
// threaded caller's other threads may hold the allocator's or the
// environment's locks at the fork, so the child only forks again, calls
// setsid and execve, and ends with _exit.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "network/common/files/file_names.h"
#include "network/common/files/os_files.h"
#include "network/common/process/process_spawn.h"
#include "network/common/trace/trace.h"

extern char **environ;

namespace {

// Trace texts of facility 37.
enum {
  kFn = 1028,          // "snlpcss"
  kMsgStarting = 1029,
};

bool exists(const char *name, size_t len) {
  slerc err;
  return snlfacc(&err, F_OK, name, len) == 0;
}

// The program to run: the name as given when such a file exists, else the
// file of that name in the installation's binary directory when there is
// one, else the name as given (found along PATH at the start). False when
// the binary directory cannot be had or the name already lies in it.
bool resolve_program(const snlpcd *pd, std::string *program) {
  const char *prog = pd->snlpcdprg;
  const size_t plen = pd->snlpcdpsize;
  program->assign(prog, plen);
  if (exists(prog, plen)) return true;
  slerc err;
  char bindir[SNLF_MAXNAME];
  size_t blen = 0;
  if (snlfnexed(&err, bindir, sizeof bindir, &blen) != 0) return false;
  // Without an installation home there is no binary directory to try.
  if (blen == 0) return true;
  if (plen >= blen && memcmp(prog, bindir, blen) == 0) return false;
  nlfn fn = {};
  fn.nlfndname = bindir;
  fn.nlfndsize = static_cast<uint32_t>(blen);
  fn.nlfnsname = prog;
  fn.nlfnssize = static_cast<uint32_t>(plen);
  char path[SNLF_MAXNAME + 1];
  size_t len = 0;
  if (nlfncons(&err, &fn, path, sizeof path - 1, &len) != 0) return false;
  if (exists(path, len)) program->assign(path, len);
  return true;
}

// What execvp would run for a name without "/": the first executable file
// of that name along PATH; otherwise the name itself.
std::string search_path(const std::string &program) {
  if (program.find('/') != std::string::npos) return program;
  const char *path = getenv("PATH");
  std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
  size_t start = 0;
  for (;;) {
    const size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return program;
}

// The environment of the new program: the descriptor's entries, and the
// caller's TZ when none of them sets it; null to inherit the caller's.
bool build_environment(const snlpcd *pd, std::vector<char *> *env, std::string *tz) {
  if (pd->snlpcdenvl == 0) return false;
  bool has_tz = false;
  for (uint32_t i = 0; i < pd->snlpcdenvl; ++i) {
    env->push_back(pd->snlpcdenv[i]);
    if (strncasecmp(pd->snlpcdenv[i], "tz=", 3) == 0) has_tz = true;
  }
  const char *caller_tz = getenv("TZ");
  if (!has_tz && caller_tz != nullptr && caller_tz[0] != '\0') {
    *tz = std::string("TZ=") + caller_tz;
    env->push_back(tz->data());
  }
  env->push_back(nullptr);
  return true;
}

void trace_program(nlstdgd *gd, const std::string &program) {
  if (gd == nullptr || !nldttraced(gd->nlsgdntc)) return;
  nlepe scratch = {};
  nldtotrc(&scratch, gd->nlsgdntc, nullptr, kFn, __LINE__, NLDT_LEVEL_USER, 0, kMsgStarting, "%s",
           program.c_str());
}

}  // namespace

extern "C" {

int32_t snlpcdetach(nlstdgd *, slerc *err, snlpcd *) {
  if (err != nullptr) memset(err, 0, sizeof *err);
  setsid();
  return 0;
}

int32_t snlpcss(nlstdgd *gd, slerc *err, snlpcd *pd) {
  slseti(err);
  if (pd->snlpcdprg == nullptr || pd->snlpcdarg == nullptr) return -1;
  std::string program;
  if (!resolve_program(pd, &program)) return -1;
  trace_program(gd, program);
  const std::string path = search_path(program);
  std::vector<char *> env;
  std::string tz;
  char *const *envp = build_environment(pd, &env, &tz) ? env.data() : environ;
  char *const *argv = pd->snlpcdarg;
  const bool detach = (pd->snlpcdflg & SNLPCD_NODETACH) == 0;

  const pid_t pid = fork();
  if (pid < 0) {
    if (err != nullptr) err->slercerrno = errno;
    return -1;
  }
  if (pid == 0) {
    // The child: async-signal-safe calls only from here on.
    if (detach) {
      // The intermediate process ends at once, releasing the caller's
      // wait; its child, adopted by init, leaves no zombie behind.
      if (fork() != 0) _exit(0);
      snlpcdetach(gd, nullptr, pd);
    }
    execve(path.c_str(), argv, envp);
    _exit(0);
  }
  if (detach) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return 0;
}

int32_t snlpcsp(nlstdgd *gd, snlpcd *pd) {
  slerc err;
  return snlpcss(gd, &err, pd);
}

int32_t nlpcsp(nlstdgd *gd, const char *text, uint32_t length) {
  nlnvb *root = nullptr;
  nlnvse se;
  uint32_t rc = nlnvcrb(text, length, &root, &se);
  if (rc != 0) return static_cast<int32_t>(rc);
  static const char kName[] = "ADDRESS";
  rc = nlnvcbp(nlpcptab, kName, sizeof kName - 1, &root);
  if (rc != 0) {
    nlnvdeb(root);
    return static_cast<int32_t>(rc);
  }
  snlpcd pd;
  rc = nlpcaini(gd, root, &pd);
  int32_t result = 1;
  if (rc != 0)
    result = static_cast<int32_t>(rc);
  else if (pd.snlpcdprg != nullptr && snlpcsp(gd, &pd) == 0)
    result = 0;
  // The descriptor goes whether or not the start succeeded.
  nlpcatrm(gd, &pd);
  nlnvdeb(root);
  return result;
}

}  // extern "C"
