// The adapter list: built-in adapters in list order, adapters initialised
// on first use, adapters loaded from shared objects by protocol name, and
// ntlookup over the list.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/os/os_alloc.h"
#include "network/transport/transport_fixture.h"
#include "testbed_paths.h"

namespace {

class AdapterList : public TransportTest {};

int count_nodes(ntgbd *g) {
  int n = 0;
  for (ntpa *p = g->ntgbdlist; p != nullptr; p = p->ntpanext) ++n;
  return n;
}

TEST_F(AdapterList, LookupGivesBeqIpcTcpAndRefusesOtherIndexes) {
  const char *names[] = {"beq", "ipc", "tcp"};
  for (int i = 1; i <= 3; ++i) {
    int32_t rc = 0;
    EXPECT_EQ(lookup(i, 0, &rc), names[i - 1]) << i;
    EXPECT_EQ(rc, NTE_NOTINIT) << i;  // nothing initialised yet
  }
  for (int index : {0, 4, -1}) {
    char buf[8];
    memset(buf, 'x', sizeof buf);
    size_t len = 99;
    EXPECT_EQ(ntlookup(gd, index, 0, buf, sizeof buf, &len), NTE_RESOURCE) << index;
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(len, 99u);
  }
}

TEST_F(AdapterList, InitialisedTcpReportsDescriptionAndBanner) {
  ntaddr addr;
  ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=TCP)(HOST=127.0.0.1)(PORT=1521))", &addr), 0);
  ASSERT_NE(addr.ntadddrv, nullptr);
  EXPECT_STREQ(addr.ntadddrv->ntpades, "tcp");
  EXPECT_STREQ(addr.ntaddpro, "TCP/IP NT Protocol Adapter");
  int32_t rc = 0;
  EXPECT_EQ(lookup(3, 0, &rc), "tcp");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(lookup(3, NTLOOKUP_DESC, &rc), "TCP/IP NT Protocol Adapter");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(lookup(3, NTLOOKUP_BANNER, &rc),
            "TCP/IP NT Protocol Adapter for Linux: Version 8.0.5.0.0 - Production");
  EXPECT_EQ(rc, 0);
  lookup(3, NTLOOKUP_HOST, &rc);
  EXPECT_EQ(rc, NTE_BUFSIZE);  // no host text
  char small[4];
  size_t len = 0;
  EXPECT_EQ(ntlookup(gd, 3, NTLOOKUP_DESC, small, sizeof small, &len), NTE_BUFSIZE);
  EXPECT_EQ(len, 26u);
}

// The IPC and bequeath adapters initialise on first use, report their
// descriptions, and a repeated search does not grow the list.
TEST_F(AdapterList, LocalAdaptersInitialiseAndStayListedOnce) {
  ntaddr addr;
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=ipc)(KEY=k))", &addr), 0);
    EXPECT_STREQ(addr.ntaddpro, "Unix Domain Socket IPC NT Protocol Adaptor");
    ASSERT_EQ(bind("(ADDRESS=(PROTOCOL=beq)(PROGRAM=p))", &addr), 0);
    EXPECT_STREQ(addr.ntaddpro, "Tumbix Bequeath NT Protocol Adapter");
    nlpcatrm(gd, &addr.ntaddu.ntaddubeq);
  }
  EXPECT_EQ(count_nodes(global()), 3);
  int32_t rc = 0;
  EXPECT_EQ(lookup(1, NTLOOKUP_BANNER, &rc),
            "Tumbix Bequeath NT Protocol Adapter for Linux: Version 8.0.5.0.0 - Production");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(lookup(2, NTLOOKUP_DESC, &rc), "Unix Domain Socket IPC NT Protocol Adaptor");
  EXPECT_EQ(rc, 0);
}

TEST_F(AdapterList, UnknownOrMissingProtocolGivesNoAdapter) {
  const char *texts[] = {
      "(ADDRESS=(PROTOCOL=nosuch)(HOST=h))",
      "(ADDRESS=(HOST=127.0.0.1)(PORT=1))",
      "(ADDRESS=(PROTOCOL=DECNET))",  // the loadable table is searched case-sensitively
  };
  for (const char *text : texts) {
    ntaddr addr;
    EXPECT_EQ(bind(text, &addr), -1) << text;
    EXPECT_EQ(res.ntresnt[0], NTE_NOADAPTER) << text;
    EXPECT_EQ(res.ntresnt[1], 0) << text;
    EXPECT_EQ(res.ntresnt[2], 0) << text;
  }
}

// "decnet" is served by libntd.so.1.0 along the run path: absent, the
// conversion fails with 508; present, the adapter loads, initialises and
// goes to the front of the list. Runs in a child: the probe directory and
// the loaded object are process-wide.
TEST(AdapterLoading, DecnetLoadsOnlyWhenItsSharedObjectExists) {
  std::string link = std::string(TESTBED_TRANSPORT_PROBE) + "/libntd.so.1.0";
  std::string target = std::string(TESTBED_TRANSPORT_OPTIONAL) + "/libntd.so.1.0";
  unlink(link.c_str());
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(20);
    nlstdgd *gd = nullptr;
    nlstdini(&gd);
    static const char text[] = "(ADDRESS=(PROTOCOL=decnet))";
    ntaddr addr;
    ntres res;
    int bad = 0;
    if (ntacbnd2addr(gd, text, sizeof text - 1, &addr, &res) != -1 ||
        res.ntresnt[0] != NTE_NOADAPTER)
      bad |= 1;
    if (symlink(target.c_str(), link.c_str()) != 0) _exit(90);
    // A loaded adapter whose init fails stays listed once, uninitialised,
    // and is retried by later searches.
    setenv("NTD_FAIL_INIT", "1", 1);
    for (int round = 0; round < 3; ++round)
      if (ntacbnd2addr(gd, text, sizeof text - 1, &addr, &res) != -1 ||
          res.ntresnt[0] != NTE_NOADAPTER)
        bad |= 32;
    if (count_nodes(static_cast<ntgbd *>(gd->nlsgdnt)) != 4) bad |= 64;
    unsetenv("NTD_FAIL_INIT");
    if (ntacbnd2addr(gd, text, sizeof text - 1, &addr, &res) != 0) bad |= 2;
    if (count_nodes(static_cast<ntgbd *>(gd->nlsgdnt)) != 4) bad |= 64;
    unlink(link.c_str());
    if (bad == 0) {
      if (addr.ntadddrv == nullptr || strcmp(addr.ntadddrv->ntpades, "decnet") != 0 ||
          strcmp(addr.ntaddpro, "DECnet test adapter") != 0)
        bad |= 4;
      char buf[32];
      size_t len = 0;
      if (ntlookup(gd, 1, 0, buf, sizeof buf, &len) != 0 || strcmp(buf, "decnet") != 0)
        bad |= 8;
      // Loaded, its list entry is found in any case.
      static const char upper[] = "(ADDRESS=(PROTOCOL=DECnet))";
      if (ntacbnd2addr(gd, upper, sizeof upper - 1, &addr, &res) != 0) bad |= 16;
    }
    ntgbltrm(gd);
    nlstdtrm(&gd);
    _exit(bad);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  unlink(link.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(AdapterList, LimitsAreStoredAndReported) {
  ntgbltrm(gd);
  ntgblim limits = {16, 0, 7};
  ntgblini(gd, &limits);
  EXPECT_EQ(global()->ntgbdmxa, 16);
  EXPECT_EQ(global()->ntgbdmxt, NT_TEST_CAPACITY);
  EXPECT_EQ(limits.ntgblimmxa, 16);
  EXPECT_EQ(limits.ntgblimmxt, NT_TEST_CAPACITY);
  EXPECT_EQ(limits.ntgblimspr, 0);
}

TEST_F(AdapterList, OutOfMemoryLeavesNoGlobal) {
  ntgbltrm(gd);
  for (uint32_t n = 1; n <= 4; ++n) {
    slallocfailnth(n);
    ntgblini(gd, nullptr);
    slallocfailnth(0);
    EXPECT_EQ(gd->nlsgdnt, nullptr) << n;
  }
  ntgblini(gd, nullptr);
  EXPECT_NE(gd->nlsgdnt, nullptr);
}

}  // namespace
