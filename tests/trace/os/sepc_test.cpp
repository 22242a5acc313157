// The operating-system layer of trace collection: paths below the
// installation home, file handles, mappings, identity, liveness and time.
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/time.h>
#include <time.h>

#include <fstream>
#include <sstream>

#include "trace/os/sepc.h"
#include "trace/trace_fixture.h"

namespace {

using tracetest::in_child;
using tracetest::kWait;
using tracetest::Signal;

// Ends the life of an allocated path while keeping its text, so a check can compare and free in
// one expression. A null pointer reads as an empty string, which then fails the comparison instead
// of crashing it.
std::string take(char *p) {
  std::string s = p == nullptr ? "" : p;
  epcmem_free(p);
  return s;
}

TEST(SepcPaths, AdministrationPathsFollowTheHomeAndTheVariables) {
  // One slash and 299 letters make 300 bytes. Stepping 45 bytes into the same string leaves 255,
  // the length the table expects to be accepted. The table keeps raw pointers into this string, so
  // it must outlive the cases.
  const std::string long_value = "/" + std::string(299, 'v');
  struct Case {
    const char *label;
    const char *var;
    const char *value;  // null: unset
    const char *file;
    // Nonzero asks for a closing slash, for a name that stands for a directory.
    int32_t slash;
    const char *want;
  } cases[] = {
      {"default", "EPC_FAC", nullptr, "facility.dat", 0, "/u01/app/evcoll/admin/facility.dat"},
      {"variable wins", "EPC_FAC", "/tmp/f.dat", "facility.dat", 0, "/tmp/f.dat"},
      {"empty variable", "EPC_FAC", "", "facility.dat", 0, "/u01/app/evcoll/admin/facility.dat"},
      {"300-byte value ignored", "EPC_COL", long_value.c_str(), "collect.dat", 0,
       "/u01/app/evcoll/admin/collect.dat"},
      {"255-byte value", "EPC_COL", long_value.c_str() + 45, "collect.dat", 0, long_value.c_str() + 45},
      {"trailing slash", "EPC_REGID", nullptr, "coll", 1, "/u01/app/evcoll/admin/coll/"},
  };
  for (const Case &c : cases) {
    // The environment belongs to the whole process, so each case changes it in a child and the
    // next case starts from the parent's untouched copy.
    const int rc = in_child([&] {
      setenv("TUMBIX_HOME", "/u01/app", 1);
      // Clears an inherited value first, because a null value in the table means unset, which is a
      // different case from the empty string.
      unsetenv(c.var);
      if (c.value != nullptr) setenv(c.var, c.value, 1);
      char *p = nullptr;
      // A null status vector means success. The path then belongs to the caller, and take frees it
      // on the next line.
      CHILD_CHECK(sepcfget_admin_path(&p, c.var, c.file, c.slash) == nullptr);
      CHILD_CHECK(take(p) == c.want);
      return 0;
    });
    EXPECT_EQ(0, rc) << c.label;
  }
}

TEST(SepcPaths, ProductAndHomeRelativePaths) {
  EXPECT_EQ(0, in_child([] {
    setenv("TUMBIX_HOME", "/u01/app", 1);
    char *p = nullptr;
    // The && matters: the call has to fill p before take reads and frees it, and p is filled anew
    // by each later call.
    CHILD_CHECK(sepcfadmin_dir(&p) == nullptr && take(p) == "/u01/app/evcoll/admin");
    CHILD_CHECK(sepcfproduct_dir(&p) == nullptr && take(p) == "/u01/app/evcoll");
    // Appended directly, without a separator.
    CHILD_CHECK(sepcfgof_get_zel_fpath("network/admin", &p) == nullptr &&
             take(p) == "/u01/appnetwork/admin");
    return 0;
  }));
}

TEST(SepcPaths, AHomeUnsetOrTooLongIsRefusedBeforeAPathIsBuilt) {
  struct Case {
    size_t len;  // 0: unset
    // The directory adds 13 bytes, "/evcoll/admin". A home of 242 gives 255, which with the
    // terminator fills 256 bytes exactly; a home of 243 would need 257. The limit is put on the
    // home itself, so it also decides the longer file path.
    int32_t want;
  } cases[] = {{0, SEPC_ST_HOME}, {242, 0}, {243, SEPC_ST_HOME}, {256, SEPC_ST_HOME}};
  for (const Case &c : cases) {
    const int rc = in_child([&] {
      if (c.len == 0)
        unsetenv("TUMBIX_HOME");
      else
        setenv("TUMBIX_HOME", ("/" + std::string(c.len - 1, 'h')).c_str(), 1);
      unsetenv("EPC_COL");
      char *p = nullptr;
      epcstatvec *sv = sepcfget_admin_path(&p, "EPC_COL", "collect.dat", 0);
      CHILD_CHECK(epcstat_first(sv) == c.want);
      epcstat_free(sv);
      // For the longest accepted home this is 242 + 25 = 267 bytes, more than 256, so the file
      // path is not held to the directory's limit.
      if (c.want == 0) CHILD_CHECK(strlen(p) == c.len + strlen("/evcoll/admin/collect.dat"));
      // A refused home leaves the caller's pointer as it was, here null.
      if (c.want != 0) CHILD_CHECK(p == nullptr);
      // The directory alone just fits a 256-byte path.
      sv = sepcfadmin_dir(&p);
      CHILD_CHECK(epcstat_first(sv) == c.want);
      epcstat_free(sv);
      if (c.want == 0) CHILD_CHECK(strlen(p) == 255);
      epcmem_free(p);
      return 0;
    });
    EXPECT_EQ(0, rc) << c.len;
  }
}

TEST(SepcPaths, NoMemoryForThePathIsReportedUnderTheOperationsNumber) {
  EXPECT_EQ(0, in_child([] {
    setenv("TUMBIX_HOME", "/u01/app", 1);
    char *p = nullptr;
    // Makes the next allocation of the layer fail. The setting is used up by that failure, so it
    // is armed again before each of the calls below.
    epcmem_failnth(1);
    epcstatvec *sv = sepcfadmin_dir(&p);
    // The vector lists the cause first and the operation second: slot 0 says that memory ran out,
    // slot 1 says for which path.
    CHILD_CHECK(sv != nullptr && sv->slot[0] == EPC_ST_NOMEM && sv->slot[1] == SEPC_ST_ADMIN_MEM);
    epcstat_free(sv);
    epcmem_failnth(1);
    sv = sepcfproduct_dir(&p);
    CHILD_CHECK(sv != nullptr && sv->slot[1] == SEPC_ST_PRODUCT_MEM);
    epcstat_free(sv);
    epcmem_failnth(1);
    sv = sepcfgof_get_zel_fpath("x", &p);
    // One pointer served all three calls, so null here shows that none of the failures stored a
    // path in it.
    CHILD_CHECK(sv != nullptr && sv->slot[1] == SEPC_ST_ZEL_MEM && p == nullptr);
    epcstat_free(sv);
    return 0;
  }));
}

class SepcFiles : public tracetest::AdminHome {};

TEST_F(SepcFiles, HandlesReadAndWriteWholeItems) {
  const std::string f = path("items");
  sepcfile *fh = sepcffopen(f.c_str(), SEPCF_RDWR | SEPCF_CREATE | SEPCF_TRUNC);
  ASSERT_NE(nullptr, fh);
  // Counts are in items, not bytes: three items of 2 bytes take "abcdef" and leave the g
  // unwritten.
  EXPECT_EQ(3, sepcffwrite("abcdefg", 2, 3, fh));  // 6 bytes
  EXPECT_EQ(6, sepcffoffset(fh));
  // The size is asked of the descriptor, not of the handle, and must already include what was
  // written through the handle without an explicit flush.
  EXPECT_EQ(6, sepcffsize(sepcffileno(fh)));
  EXPECT_EQ(0, sepcffseek(fh, 0, SEPCF_SET));
  char buf[8] = {};
  // Six bytes hold one item of 4 and a rest of 2. The rest is not counted as an item, yet it is
  // consumed, so the next read finds the end.
  EXPECT_EQ(1, sepcffread(buf, 4, 2, fh));  // one whole item of 4, then the end
  EXPECT_EQ(0, sepcffread(buf, 4, 1, fh));  // at the end
  EXPECT_EQ(0, sepcffread(buf, 0, 1, fh));
  EXPECT_EQ(0, sepcffwrite(buf, 1, 0, fh));
  EXPECT_EQ(0, sepcffflush(fh));
  EXPECT_EQ(0, sepcffsync(sepcffileno(fh)));
  EXPECT_EQ(0, sepcffclose(fh));
  // A handle over a descriptor of the caller's, closed with the handle.
  const int fd = open(f.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  sepcfile *dh = sepcffdopen(fd);
  ASSERT_NE(nullptr, dh);
  EXPECT_EQ(fd, sepcffileno(dh));
  char two[2] = {};
  EXPECT_EQ(1, sepcffread(two, 2, 1, dh));
  EXPECT_EQ(0, memcmp(two, "ab", 2));
  EXPECT_EQ(0, sepcffclose(dh));
  // Asking for the flags of a closed descriptor fails, which proves that closing the handle closed
  // the caller's descriptor too. The caller must not close it again.
  EXPECT_EQ(-1, fcntl(fd, F_GETFD));
  EXPECT_EQ(-1, sepcffsync(fd));
  const std::vector<uint8_t> bytes = tracetest::file_bytes(f);
  EXPECT_EQ("abcdef", std::string(bytes.begin(), bytes.end()));
  // No handle.
  EXPECT_EQ(0, sepcffclose(nullptr));
  // Zero is also the answer of a successful seek, so a caller cannot learn from this result that
  // it had no handle. The offset call is different and answers -1.
  EXPECT_EQ(0, sepcffseek(nullptr, 1, SEPCF_SET));
  EXPECT_EQ(0, sepcffread(buf, 1, 1, nullptr));
  EXPECT_EQ(0, sepcffwrite(buf, 1, 1, nullptr));
  EXPECT_EQ(0, sepcffileno(nullptr));
  EXPECT_EQ(-1, sepcffoffset(nullptr));
  EXPECT_EQ(-1, sepcffsize(-1));
  // Without the create flag a missing file is not made, and the open yields null.
  EXPECT_EQ(nullptr, sepcffopen(path("missing").c_str(), SEPCF_RDWR));
  EXPECT_EQ(0, sepcfchmodrw(f.c_str()));
  struct stat st;
  ASSERT_EQ(0, stat(f.c_str(), &st));
  // All three read and write pairs are expected whatever the umask is, since a mode change, unlike
  // a file creation, is not filtered by it.
  EXPECT_EQ(0666u, st.st_mode & 0777u);
  EXPECT_EQ(0, sepcfdel(f.c_str()));
  EXPECT_EQ(-1, tracetest::file_size(f));
}

// The mapping starts at the page below the offset and the address points
// at the offset: seen from outside in the process's map of mappings.
TEST_F(SepcFiles, AMappingStartsAtThePageBelowTheOffset) {
  // The figures below, such as 904 and one mapped page, hold only for pages of 4096 bytes.
  if (sepcpagesize() != 4096) GTEST_SKIP() << "pages of another size";
  const std::string f = path("pages");
  {
    std::ofstream out(f, std::ios::binary);
    // Each byte is its index times 7, cut to 8 bits. Neighbours differ, but the pattern repeats
    // every 256 bytes, so a mapping wrong by a whole page would still show matching bytes. The
    // offset check in the process's map catches that.
    for (int i = 0; i < 8192; ++i) out.put(static_cast<char>(i * 7));
  }
  sepcfile *fh = sepcffopen(f.c_str(), SEPCF_RDWR);
  ASSERT_NE(nullptr, fh);
  void *addr = nullptr;
  // Offset 5000 is 4096 + 904. The mapping therefore begins at file byte 4096, the address handed
  // back lies 904 bytes into it, and 904 + 100 bytes still fit in one page.
  ASSERT_EQ(0, sepcmmap(&addr, fh, 100, 5000));
  const uint8_t *p = static_cast<const uint8_t *>(addr);
  EXPECT_EQ(904u, reinterpret_cast<uintptr_t>(p) % 4096);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<uint8_t>((5000 + i) * 7), p[i]);
  // Reading in front of the returned address is valid only because it stays within the same mapped
  // page; 904 bytes back is file byte 4096.
  EXPECT_EQ(static_cast<uint8_t>(4096 * 7), p[-904]);
  // /proc/self/maps: start, end and file offset of the mapping.
  char want[64];
  snprintf(want, sizeof want, "%lx-%lx ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p) - 904),
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p) - 904 + 4096));
  // Reads the map afresh on each call, so the same search can show the mapping present now and
  // gone after the unmapping.
  auto line_of = [&]() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
      if (line.rfind(want, 0) == 0) return line;
    return std::string();
  };
  const std::string line = line_of();
  ASSERT_FALSE(line.empty());
  std::istringstream fields(line);
  std::string range, perms, offset;
  fields >> range >> perms >> offset;
  // The s stands for a shared mapping. A private one would show p, and writes through it would
  // stay in this process.
  EXPECT_EQ("rw-s", perms);
  EXPECT_EQ(4096ul, std::stoul(offset, nullptr, 16));
  // Changes through the mapping reach the file.
  const_cast<uint8_t *>(p)[0] = 0xAB;
  // The file is read while the mapping still exists, so the change is visible without waiting for
  // the unmapping.
  EXPECT_EQ(0xABu, tracetest::file_bytes(f)[5000]);
  // The caller passes back the address and length it knows, not the page start. The whole page has
  // to go all the same, as the next check shows.
  EXPECT_EQ(0, sepcmunmap(fh, addr, 100));
  EXPECT_TRUE(line_of().empty());
  EXPECT_EQ(0, sepcffclose(fh));
}

TEST_F(SepcFiles, MappingAndUnmappingFailuresHaveTheirNumbers) {
  const std::string f = path("m");
  { std::ofstream(f) << "0123456789"; }
  sepcfile *fh = sepcffopen(f.c_str(), SEPCF_RDWR);
  ASSERT_NE(nullptr, fh);
  // Starts as something other than null, so the null seen after the failure proves that sepcmmap
  // cleared it.
  void *addr = &addr;
  sepcfailnth(SEPCFT_MMAP, 1);
  EXPECT_EQ(SEPC_ST_MMAP, sepcmmap(&addr, fh, 10, 0));
  EXPECT_EQ(nullptr, addr);
  ASSERT_EQ(0, sepcmmap(&addr, fh, 10, 0));
  sepcfailnth(SEPCFT_MUNMAP, 1);
  EXPECT_EQ(SEPC_ST_MUNMAP, sepcmunmap(fh, addr, 10));
  // The injected failure hits one call only and leaves the mapping in place, so the same address
  // can be unmapped on a second try.
  EXPECT_EQ(0, sepcmunmap(fh, addr, 10));
  sepcffclose(fh);
}

// Run in a fresh process image, where nothing has been mapped yet.
TEST(SepcMaps, UnmappingBeforeAnyMappingIs86) {
  // The variable tells the two runs apart. The first run forks and executes its own binary again
  // with the variable set; the second finds it and does the real check. A fork alone would inherit
  // whatever earlier tests had mapped.
  if (getenv("MORVEX_SEPC_FRESH") == nullptr) {
    const pid_t pid = tracetest::fork_child([] {
      setenv("MORVEX_SEPC_FRESH", "1", 1);
      // The filter must repeat this test's name exactly, since a filter that matches nothing would
      // run no check. The call returns only on failure, and 127 then fails the parent's
      // expectation.
      execl("/proc/self/exe", "test_trace", "--gtest_filter=SepcMaps.UnmappingBeforeAnyMappingIs86",
            static_cast<char *>(nullptr));
      return 127;
    });
    EXPECT_EQ(0, testsupport::wait_child_for(pid, 60));
    return;
  }
  int x = 0;
  EXPECT_EQ(SEPC_ST_NOMAP, sepcmunmap(nullptr, &x, sizeof x));
}

TEST(SepcProcess, HostPidMachineAndStatistics) {
  char host[SEPC_HOST_SIZE];
  // One byte longer than the size given to gethostname and zeroed, so the expected name is
  // terminated even if it fills its buffer.
  char want[SEPC_HOST_SIZE + 1] = {};
  ASSERT_EQ(0, gethostname(want, SEPC_HOST_SIZE));
  EXPECT_EQ(0, sepcoget_host(host, sizeof host));
  EXPECT_STREQ(want, host);
  sepcfailnth(SEPCFT_HOST, 1);
  EXPECT_EQ(SEPC_ST_HOST, sepcoget_host(host, sizeof host));
  EXPECT_EQ(static_cast<uint32_t>(getpid()), sepcoget_pid());
  // Both start out non-empty, so the empty strings expected below must have been written by the
  // call.
  char machine[SEPC_MACHINE_SIZE] = "x", version[SEPC_MACHINE_SIZE] = "y";
  sepcoget_machine(machine, version);
  EXPECT_STREQ("", machine);
  EXPECT_STREQ("", version);
  // The process's resource use: every process has a resident set and has
  // taken page faults by now; the counters never run backwards.
  uint32_t stats[SEPC_STATS] = {};
  EXPECT_EQ(0, sepcp_get_stats(stats));
  EXPECT_GT(stats[SEPC_STAT_MAXRSS_KB], 0u);
  EXPECT_GT(stats[SEPC_STAT_MINFLT], 0u);
  // Writing 4 MiB touches fresh pages, which makes the count of minor faults rise between the two
  // readings.
  std::vector<char> touched(1 << 22, 1);
  uint32_t later[SEPC_STATS] = {};
  EXPECT_EQ(0, sepcp_get_stats(later));
  EXPECT_GT(later[SEPC_STAT_MINFLT], stats[SEPC_STAT_MINFLT]) << touched[touched.size() - 1];
  // These may stand still between two close readings, so they are only required not to fall.
  for (uint32_t i : {SEPC_STAT_USER_MS, SEPC_STAT_SYSTEM_MS, SEPC_STAT_MAXRSS_KB, SEPC_STAT_MAJFLT,
                     SEPC_STAT_NVCSW, SEPC_STAT_NIVCSW})
    EXPECT_GE(later[i], stats[i]) << i;
}

// The login of a user of 10 characters, and of a user without a name: in
// a private mount namespace whose password file names them.
TEST(SepcProcess, LoginNamesKeepEightCharactersWithoutATerminator) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  testsupport::temp_dir dir("morvex-login");
  const std::string passwd = dir / "passwd";
  {
    std::ofstream out(passwd);
    // Only 4242 has an entry here. The second case uses 4243, which the file does not name, to
    // reach the fallback text.
    out << "root:x:0:0:root:/root:/bin/sh\n"
        << "abcdefghij:x:4242:4242::/:/bin/false\n";
  }
  // The child reads this file after giving up root, so it must be readable by others whatever the
  // umask left.
  chmod(passwd.c_str(), 0644);
  struct Case {
    uid_t uid;
    const char *want;  // 8 bytes
  } cases[] = {{4242, "abcdefgh"}, {4243, "NoUserId"}};
  for (const Case &c : cases) {
    const int rc = in_child([&] {
      // Order matters: the mounts are first made private to this child, and only then is the
      // password file covered. Otherwise the bind mount could spread to the namespace outside.
      // Exit code 77 tells the parent to skip.
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
        return 77;
      gid_t g = 4242;
      // Groups are changed before the user, because once the user is no longer root the process
      // may not change its groups.
      if (setgroups(1, &g) != 0 || setgid(4242) != 0 || setuid(c.uid) != 0) return 1;
      char login[SEPC_LOGIN_SIZE + 1];
      // Fills the buffer and one extra byte with a marker, so a terminator or padding written past
      // the 8 bytes would be noticed.
      memset(login, '#', sizeof login);
      sepcoget_login(login);
      CHILD_CHECK(memcmp(login, c.want, SEPC_LOGIN_SIZE) == 0);
      CHILD_CHECK(login[SEPC_LOGIN_SIZE] == '#');  // nothing written past the 8 bytes
      return 0;
    });
    if (rc == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(0, rc) << c.want;
  }
}

TEST(SepcProcess, AShortLoginIsZeroFilled) {
  char login[SEPC_LOGIN_SIZE];
  memset(login, '#', sizeof login);
  sepcoget_login(login);
  struct passwd *pw = getpwuid(getuid());
  if (pw == nullptr) GTEST_SKIP() << "this user has no name";
  const size_t n = strnlen(pw->pw_name, SEPC_LOGIN_SIZE);
  EXPECT_EQ(0, memcmp(login, pw->pw_name, n));
  // For a name of 8 or more characters n is 8 and the loop has nothing to check; a name of 4
  // leaves bytes 4 to 7 to be zero.
  for (size_t i = n; i < SEPC_LOGIN_SIZE; ++i) EXPECT_EQ('\0', login[i]);
}

// A live process of another user answers 1 although it cannot be
// signalled; an ended one 0; ids that name no single process 0.
TEST(SepcProcess, PingFindsLiveProcessesOfAnyUser) {
  Signal done;
  // The peer blocks until it is notified, so it is sure to be alive during the pings.
  const pid_t peer = tracetest::fork_child([&] { return done.wait() ? 0 : 1; });
  ASSERT_GT(peer, 0);
  const int rc = in_child([&] {
    // As another user when this is root; otherwise the peer is root's
    // first process.
    pid_t target = peer;
    if (geteuid() == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
    } else {
      target = 1;
    }
    // Confirms the situation under test: the target exists but may not be signalled. Without this
    // the 1 expected next could come from an ordinary permitted signal.
    CHILD_CHECK(kill(target, 0) != 0 && errno == EPERM);
    CHILD_CHECK(sepcpping(target) == 1);
    CHILD_CHECK(sepcpping(getpid()) == 1);
    return 0;
  });
  EXPECT_EQ(0, rc);
  done.notify();
  // The peer has to be reaped before it is pinged again, since an ended but unreaped process still
  // holds its id and still answers to signal 0.
  EXPECT_EQ(0, testsupport::wait_child_for(peer, kWait));
  EXPECT_EQ(0, sepcpping(peer));  // reaped
  // A plain kill with these ids addresses many processes and can succeed, so the answer 0 requires
  // them to be sorted out beforehand.
  EXPECT_EQ(0, sepcpping(0));     // the process group
  EXPECT_EQ(0, sepcpping(-1));    // every process
}

TEST(SepcTime, EpochIsTheLocalDateOfTimeZero) {
  EXPECT_EQ(0, in_child([] {
    // In this notation the sign counts westwards, so UTC-1 is one hour ahead of UTC and time zero
    // reads as 01:00 on the same day.
    setenv("TZ", "UTC-1", 1);
    tzset();
    sepcdate d{};
    CHILD_CHECK(sepct_epoch(&d) == nullptr);
    CHILD_CHECK(d.year == 1970 && d.month == 1 && d.day == 1);
    CHILD_CHECK(d.hour == 1 && d.minute == 0 && d.second == 0);
    sepcfailnth(SEPCFT_TIME, 1);
    CHILD_CHECK(tracetest::first_of(sepct_epoch(&d)) == SEPC_ST_TIME);
    return 0;
  }));
}

TEST(SepcTime, SecondsGranularityCopyAndSleep) {
  // Bracketed by the same clock: time() reads the kernel's coarse clock,
  // which just after a second begins may still show the one before.
  const auto now = [] {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<uint32_t>(tv.tv_sec);
  };
  sepctime t{};
  const uint32_t before = now();
  ASSERT_EQ(nullptr, sepct_seconds(&t));
  // The reading must lie between two readings of the same clock, which holds even when a second
  // begins in the middle of the test.
  EXPECT_LE(before, t.sec);
  EXPECT_LE(t.sec, now());
  EXPECT_LT(t.usec, 1000000u);
  sepcfailnth(SEPCFT_TIME, 1);
  EXPECT_EQ(SEPC_ST_TIME, tracetest::first_of(sepct_seconds(&t)));
  uint32_t g = 0;
  sepct_granularity(&g);
  EXPECT_EQ(1000u, g);
  sepctime copy{};
  const sepctime src{7, 9};
  EXPECT_EQ(&copy, sepct_copy_seconds(&src, &copy));
  EXPECT_EQ(7u, copy.sec);
  EXPECT_EQ(9u, copy.usec);
  EXPECT_EQ(0, sepct_sleep(0));
}

TEST(SepcExit, ARegisteredFunctionRunsAtNormalExit) {
  Signal ran;
  // The exit function is passed without captures, so it reaches the signal through a static
  // pointer that the forked child inherits.
  static Signal *seen = &ran;
  const pid_t pid = tracetest::fork_child([] {
    if (sepceatexit([] { seen->notify(); }) != 0) return 1;
    // Ends by exit because that runs registered functions, which _exit would not.
    exit(0);
  });
  EXPECT_TRUE(ran.wait());
  EXPECT_EQ(0, testsupport::wait_child_for(pid, kWait));
}

}  // namespace
