// What a logon gives back: a logon the server refuses keeps nothing (no
// open descriptor, no memory, no handle) through either interface, and a
// connection whose server died answers 3114 to commit and rollback, while
// the one-call logoff still gives back the connection's remains and its
// handles. Against the stand-in server, bequeathed and over TCP; every
// client runs in a child process under an alarm.
#include <dirent.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "callif/cursor_calls/cursor_logon.h"
#include "callif/standin_session.h"
#include "callif/transactions/transactions.h"
#include "morvex/cursor.h"

// The sanitizer's count of the bytes allocated, when it runs.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace logonrelease {
namespace {

using callif::gh;
using standintest::in_child;
using LogonRelease = standintest::StandinSuite;

// The descriptors this process has open.
int open_descriptors() {
  int n = 0;
  DIR *d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (const dirent *e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

// The bytes the process holds allocated: the sanitizer's count, else the C
// library's (which counts blocks its caches keep as in use).
size_t allocated_bytes() {
  if (__sanitizer_get_current_allocated_bytes != nullptr) return __sanitizer_get_current_allocated_bytes();
  return mallinfo2().uordblks;
}

// Ten refused logons after two more (the first of a process loads what a
// process keeps: messages, language data): the descriptors open are as
// many as before, and the heap has grown by less than one logon that kept
// its connection would hold (some 45 KB). Memory is judged by a bound, not
// by equality, since the C library's caches keep freed blocks counted in
// a build without a sanitizer. logon_refused: 0 when one refused logon
// behaved, else a code.
template <typename Logon>
int ten_refused(Logon logon_refused, int code) {
  for (int i = 0; i < 2; ++i)
    if (const int r = logon_refused()) return code + r;
  const int fds = open_descriptors();
  const size_t bytes = allocated_bytes();
  for (int i = 0; i < 10; ++i)
    if (const int r = logon_refused()) return code + r;
  if (open_descriptors() != fds) {
    fprintf(stderr, "%d descriptors more\n", open_descriptors() - fds);
    return code + 5;
  }
  const size_t now = allocated_bytes();
  if (now > bytes && now - bytes > 16 * 1024) {
    fprintf(stderr, "%zu bytes more\n", now - bytes);
    return code + 6;
  }
  return 0;
}

TEST_F(LogonRelease, ARefusedLogonGivesBackEverything) {
  for (const char *link : {"", "standin"}) {
    SCOPED_TRACE(*link != 0 ? "TCP" : "bequeath");
    EXPECT_EQ(0, in_child(*home, [link] {
      standintest::stand_in("--level 5");
      const uint32_t linkl = static_cast<uint32_t>(strlen(link));
      // The handle interface, as a program frees what a refused logon
      // leaves: its service context (when it has one) and the environment.
      const int handle = ten_refused(
          [&] {
            callif::Env e;
            kpdSvc *svc = nullptr;
            if (kpulon(e.env, e.err, &svc, "scott", 5, "wrong", 5, link, linkl) != KPU_ERROR) return 1;
            if (e.error() != 1017) return 2;
            if (svc != nullptr) kpufhndl(gh(svc), KPU_HTYPE_SVCCTX);
            return 0;
          },
          10);
      if (handle != 0) return handle;
      // The cursor interface.
      const int cursor = ten_refused(
          [&] {
            cursortest::Logon l;
            if (olog(&l.lda, l.hda, "scott", -1, "wrong", -1, *link != 0 ? link : nullptr, *link != 0 ? -1 : 0,
                     0) == 0)
              return 1;
            return l.lda.rc == 1017 ? 0 : 2;
          },
          20);
      if (cursor != 0) return cursor;
      // The handles a refused logon made are gone with it: the program's
      // pointer is null, and the environment's heap is as it was (once the
      // error handle holds its record, which the first error makes).
      callif::Env e;
      kpdSvc *svc = nullptr;
      SI_CHECK(kpulon(e.env, e.err, &svc, "scott", 5, "wrong", 5, link, linkl) == KPU_ERROR, 30);
      const uint32_t heap = callif::env_heap_bytes(e.env, e.err);
      svc = reinterpret_cast<kpdSvc *>(&e);
      SI_CHECK(kpulon(e.env, e.err, &svc, "scott", 5, "wrong", 5, link, linkl) == KPU_ERROR, 31);
      SI_CHECK(e.error() == 1017 && svc == nullptr, 32);
      SI_CHECK(callif::env_heap_bytes(e.env, e.err) == heap, 33);
      SI_CHECK(kpufhndl(gh(svc), KPU_HTYPE_SVCCTX) == KPU_INVALID_HANDLE, 34);
      // The right password still logs on, through the same environment.
      SI_CHECK(kpulon(e.env, e.err, &svc, "scott", 5, "tiger", 5, link, linkl) == 0, 35);
      return kpuloff(svc, e.err, 0, 0) == 0 ? 0 : 36;
    }, 120));
  }
}


// Kills the one server this process bequeathed and waits for its end (the
// network layer's own handler may be the one that reaps it).
bool kill_server() {
  const std::vector<pid_t> servers = callif::own_servers();
  if (servers.size() != 1 || kill(servers[0], SIGKILL) != 0) return false;
  int status = 0;
  if (waitpid(servers[0], &status, 0) == servers[0]) return true;
  for (int i = 0; i < 500 && kill(servers[0], 0) == 0; ++i) usleep(10000);
  return kill(servers[0], 0) != 0;
}

// The server dies under a logged-on service context. When a call has met
// its end first, commit and rollback answer 3114 ("not connected"); the
// one-call logoff, first or after them, gives back the descriptors and
// the environment's memory that the logon took, and frees the service
// context. At protocol levels 4 and 5.
TEST_F(LogonRelease, ALostServerAnswers3114AndTheLogoffStillGivesBack) {
  for (const int level : {4, 5}) {
    for (const bool call_first : {true, false}) {
      SCOPED_TRACE(std::to_string(level) + (call_first ? ", a call first" : ", the logoff first"));
      EXPECT_EQ(0, in_child(*home, [level, call_first] {
        standintest::stand_in(level == 5 ? "--level 5" : "--level 4");
        callif::Env e;
        kpdSvc *svc = nullptr;
        // An error first (an attribute the error handle does not have): the
        // error handle holds its record from then on, and the heap is
        // measured with it.
        uint32_t none = 0;
        SI_CHECK(kpugattr(e.err, KPU_HTYPE_ERROR, &none, nullptr, 1, e.err) == KPU_ERROR, 1);
        const uint32_t heap = callif::env_heap_bytes(e.env, e.err);
        const int fds = open_descriptors();
        SI_CHECK(kpulon(e.env, e.err, &svc, "scott", 5, "tiger", 5, "", 0) == 0, 1);
        SI_CHECK(svc->Server_kpdSvc->Hst_kpdSrv.hstpro == level, 2);
        kpdStm *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
        SI_CHECK(callif::prepare(stm, e.err, "SELECT 1 FROM dual") == 0, 3);
        SI_CHECK(kill_server(), 4);
        if (call_first) {
          SI_CHECK(kpuexec(svc, stm, e.err, 0, 0, nullptr, nullptr, 0) == KPU_ERROR, 5);
          SI_CHECK(kputxcmt(svc, e.err, 0) == KPU_ERROR && e.error() == 3114, 6);
          SI_CHECK(kputxabt(svc, e.err) == KPU_ERROR && e.error() == 3114, 7);
          SI_CHECK(kpuValidateSvc(svc, e.err) == KPU_ERROR && e.error() == 3114, 8);
        }
        SI_CHECK(kpufhndl(gh(stm), KPU_HTYPE_STMT) == 0, 9);
        SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 10);
        SI_CHECK(callif::env_heap_bytes(e.env, e.err) == heap, 11);
        SI_CHECK(open_descriptors() == fds, 12);
        // The environment logs on again.
        SI_CHECK(kpulon(e.env, e.err, &svc, "scott", 5, "tiger", 5, "", 0) == 0, 13);
        return kpuloff(svc, e.err, 0, 0) == 0 ? 0 : 14;
      }, 60));
    }
  }
}

}  // namespace
}  // namespace logonrelease
