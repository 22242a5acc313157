// A client of the handle interface against the stand-in server, for the
// bodies that run in a child process (standintest::in_child): the stand-in
// started with its switches, an environment, a service context logged on
// as scott with a statement handle, and optionally a table the statement
// makes first. A body names the three as its own with
//   auto &[e, svc, stm] = session;
// Also: the servers the process bequeathed, for a test that stops or kills
// one.
#ifndef MORVEX_TESTS_CALLIF_STANDIN_SESSION_H
#define MORVEX_TESTS_CALLIF_STANDIN_SESSION_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "callif/callif_fixture.h"
#include "callif/execute/statement_execute.h"
#include "callif/server/server.h"
#include "callif/statements/statements.h"
#include "support/file_text.h"
#include "testbed/standin/standin_fixture.h"
#include "twotask/column/cursor_context.h"

namespace callif {

// The bequeathed servers this process started (their parent is this
// process), found through /proc.
inline std::vector<pid_t> own_servers() {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = testsupport::slurp(e.path().string() + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid())
      out.push_back(static_cast<pid_t>(atoi(name.c_str())));
  }
  return out;
}

inline int32_t prepare(kpdStm *stm, kpdErr *err, const char *sql) {
  return kpureq(stm, err, sql, static_cast<uint32_t>(strlen(sql)), 1, 0);
}

// Gives placeholder `at` (from 1) of the prepared statement text values of
// `size` bytes each, one after another in `values` (size 0: a bind of
// length 0), with their indicators at `ind` when given, as a bind made
// outside this system would: an in-bind that describes itself.
inline void bind_text(kpdStm *stm, uint32_t at, char *values, uint32_t size, int16_t *ind = nullptr) {
  kpdNmPsn *p = stm->HeadNmPsnList_kpdStm;
  while (p != nullptr && p->Posn_kpdNmPsn != at) p = p->Next_kpdNmPsn;
  if (p == nullptr) return;
  kpuuc &u = p->BndCtx_kpdNmPsn;
  u.kpuuctyp = static_cast<uint16_t>(u.kpuuctyp | KPUUC_BIND | KPUUC_DESCRIBED);
  u.kpuucvnm = static_cast<uint16_t>(at);
  u.kpuucuac.uacdty = 1;
  u.kpuucuac.uacbfl = size;
  u.kpuucmem.uacbfp = size != 0 ? values : nullptr;
  u.kpuucpvs = static_cast<int32_t>(size);
  u.kpuucinds = 2;
  if (ind != nullptr) {
    u.kpuucuac.uacflg = static_cast<uint16_t>(u.kpuucuac.uacflg | UAC_IND);
    u.kpuucmem.uacind = ind;
  }
  u.kpuucoac.oacdty = 1;
  u.kpuucoac.oacmxl = size;
  u.kpuucoac.oacflg = static_cast<uint8_t>(u.kpuucuac.uacflg & 0xFF);
}

// The stand-in's switches go into the process's environment before the
// handle environment is made (which reads the language settings they
// clear): a base is set up before the members.
// A language (NLS_LANG) may follow them.
struct StandinSwitches {
  StandinSwitches(const char *switches, const char *language) {
    standintest::stand_in(switches);
    if (language != nullptr) setenv("NLS_LANG", language, 1);
  }
};

struct StandinSession : private StandinSwitches {
  explicit StandinSession(const char *switches, const char *language = nullptr)
      : StandinSwitches(switches, language) {}

  // The only data members, in this order, for the binding above.
  Env e;
  kpdSvc *svc = nullptr;
  kpdStm *stm = nullptr;

  // Prepares the text on the statement and executes it `iters` times: the
  // execute's result, or -100 when the prepare fails.
  int32_t run(const char *sql, uint32_t iters = 1) {
    if (prepare(stm, e.err, sql) != 0) return -100;
    return kpuexec(svc, stm, e.err, iters, 0, nullptr, nullptr, 0);
  }

  // Logs on, checks the protocol level the connection runs at (unless
  // `level` is 0), allocates the statement and, when `create` is given,
  // executes it once. 0, or the step that failed as a child's exit code:
  // 1 the logon, 2 the level, 3 the prepare, 4 the execute.
  int open(int level, const char *create = nullptr) {
    if (kpulon(e.env, e.err, &svc, "scott", 5, "tiger", 5, "", 0) != 0) return 1;
    if (level != 0 && svc->Server_kpdSvc->Hst_kpdSrv.hstpro != level) return 2;
    stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
    if (create == nullptr) return 0;
    if (prepare(stm, e.err, create) != 0) return 3;
    return kpuexec(svc, stm, e.err, 1, 0, nullptr, nullptr, 0) == 0 ? 0 : 4;
  }
};

}  // namespace callif

#endif  // MORVEX_TESTS_CALLIF_STANDIN_SESSION_H
