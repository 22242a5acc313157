// The interface's start-up and release: the block's count over the life of
// a process, the client's parameter, trace and log settings, and the
// thread-safe start. Each test runs in a child process: the global context
// and the block are the process's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "core/os/os_alloc.h"
#include "network/common/messages/message_context.h"
#include "network/common/startup/standard_start.h"
#include "network/interface/connection/ni_connection.h"
#include "network/interface/startup/ni_startup.h"
#include "support/child_wait.h"
#include "support/temp_dir.h"

namespace {

template <typename Body>
int in_own_child(Body body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return testsupport::wait_child_for(pid, 30);
}

TEST(InterfaceStartup, FirstStartCountsTwiceSoTheBlockOutlivesItsRelease) {
  EXPECT_EQ(0, in_own_child([] {
    nlstdgd *gd = nullptr;
    if (nigini1(&gd, NIGINI_CLIENT, nullptr) != 0 || gd == nullptr) return 1;
    niqbl *blk = static_cast<niqbl *>(gd->nlsgdgyt);
    if (blk == nullptr || blk->niqblct != 2) return 2;
    if (nigtrm(&gd, nullptr) != 0) return 3;
    if (gd->nlsgdgyt != blk || blk->niqblct != 1) return 4;
    // Later starts and releases only move the count, the global context
    // stays in use.
    nlstdgd *other = nullptr;
    if (nigini1(&other, 0, nullptr) != 0 || other != gd || blk->niqblct != 2) return 5;
    nigtrm(&other, nullptr);
    if (blk->niqblct != 1 || gd->nlsgdctl < 1 || gd->nlsgdnpe == nullptr) return 6;
    // A null pointer or context is nothing to release.
    nlstdgd *none = nullptr;
    if (nigtrm(&none, nullptr) != 0 || nigtrm(nullptr, nullptr) != 0) return 7;
    return 0;
  }));
}

TEST(InterfaceStartup, NoMemoryForTheBlockGives6403AndKeepsNoUse) {
  EXPECT_EQ(0, in_own_child([] {
    // A context started by someone else: the interface's start only adds a
    // use of it.
    nlstdgd *own = nullptr;
    if (nlstdgo(&own, nullptr, 0, nullptr) != 0) return 1;
    // The message facility the start registers is there already, so the
    // next allocation is the block's.
    if (nlemfireg(own->nlsgdnpe, own->nlsgdnec, 4, "NETWORK", 7, "QRM", 3) != 0) return 5;
    const int32_t uses = own->nlsgdctl;
    nlstdgd *gd = nullptr;
    slallocfailnth(1);
    if (nigini1(&gd, 0, nullptr) != NIGINI_NOMEM) return 2;
    if (gd != nullptr || own->nlsgdgyt != nullptr || own->nlsgdctl != uses) return 3;
    // With memory the next start succeeds.
    if (nigini1(&gd, 0, nullptr) != 0 || static_cast<niqbl *>(gd->nlsgdgyt)->niqblct != 2) return 4;
    return 0;
  }));
}

TEST(InterfaceStartup, ThreadedConnectInformationStartsAThreadSafeContext) {
  EXPECT_EQ(0, in_own_child([] {
    niconi ci{};
    ci.mode_niconi = NICONI_THREADED;
    nlstdgd *gd = nullptr;
    if (nigini1(&gd, NIGINI_CLIENT, &ci) != 0) return 1;
    return nlthreadsafe == 1 && gd->nlctx_nlstdgd != nullptr ? 0 : 2;
  }));
}

// The client reads the user's own parameter file from the home directory
// and traces into "cli.trc" in the current directory.
TEST(InterfaceStartup, ClientReadsTheUsersFileAndTracesHere) {
  testsupport::temp_dir home("nihome");
  testsupport::temp_dir work("niwork");
  {
    std::ofstream f(home / ".wirlex.zel");
    f << "TRACE_LEVEL_CLIENT=16\n";
  }
  const std::string homedir = home.path().string();
  const std::string workdir = work.path().string();
  EXPECT_EQ(0, in_own_child([&] {
    setenv("HOME", homedir.c_str(), 1);
    if (chdir(workdir.c_str()) != 0) return 1;
    nlstdgd *gd = nullptr;
    if (nigini1(&gd, NIGINI_CLIENT, nullptr) != 0) return 2;
    return access((workdir + "/cli.trc").c_str(), F_OK) == 0 ? 0 : 3;
  }));
}

}  // namespace
