// Who is connecting: the collectors of the logon's identity items, the
// registrations they read and the hiding of arguments (each in a child
// process, since they read and change process-wide state), and the
// key/value lists of the handle layer's logon.
#include "twotask/identity/session_identity.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <string>

#include "core/child_check.h"

namespace {

std::string node_name() {
  struct utsname u;
  return uname(&u) == 0 ? u.nodename : "";
}

// An item collected into an area of the given room; the byte after the
// room must stay untouched.
template <typename Collector>
std::string collect(Collector fn, size_t room, slerc *err) {
  char out[300];
  memset(out, '#', sizeof out);
  const size_t n = fn(err, out, room);
  CHILD_CHECK(n <= room);
  CHILD_CHECK(out[room] == '#');
  return std::string(out, n);
}

TEST(SessionIdentity, TheDriverDescriptionIsRegistered) {
  slerc err = {};
  err.slercoer = 7268;
  err.slercerrno = 2;
  sisvttd(&err, "QRM V1-V3");
  EXPECT_EQ(0, err.slercoer);
  EXPECT_EQ(0, err.slercerrno);
  EXPECT_STREQ("QRM V1-V3", sigttd());
  sisvttd(&err, "QRM interface");
  EXPECT_STREQ("QRM interface", sigttd());
  sisvttd(nullptr, nullptr);
  EXPECT_EQ(nullptr, sigttd());
}

TEST(SessionIdentity, TerminalOfStandardInput) {
  expect_in_child([] {
    // From a file: no terminal, no error, and SIGTSTP is ignored from now on.
    FILE *file = tmpfile();
    CHILD_CHECK(file != nullptr && dup2(fileno(file), STDIN_FILENO) == STDIN_FILENO);
    slerc err{};
    err.slercoer = 99;
    CHILD_CHECK(collect(sigtu, 255, &err).empty());
    CHILD_CHECK(err.slercoer == 0);
    struct sigaction sa;
    CHILD_CHECK(sigaction(SIGTSTP, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN);
    // A pseudo-terminal: its name without "/dev/", cut to the room.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    CHILD_CHECK(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
    const std::string path = ptsname(master);
    CHILD_CHECK(path.rfind("/dev/pts/", 0) == 0);
    const int slave = open(path.c_str(), O_RDWR | O_NOCTTY);
    CHILD_CHECK(slave >= 0 && dup2(slave, STDIN_FILENO) == STDIN_FILENO);
    CHILD_CHECK(collect(sigtu, 255, &err) == path.substr(5));
    CHILD_CHECK(collect(sigtu, 4, &err) == "pts/");
    CHILD_CHECK(collect(sigtu, 0, &err).empty());
  });
}

TEST(SessionIdentity, OperatingSystemUser) {
  expect_in_child([] {
    slerc err{};
    struct passwd *pw = getpwuid(getuid());
    CHILD_CHECK(pw != nullptr);
    const std::string name = pw->pw_name;
    CHILD_CHECK(collect(sigunmu, 64, &err) == name);
    CHILD_CHECK(err.slercoer == 0);
    CHILD_CHECK(collect(sigunmu, 2, &err) == name.substr(0, 2));
    // A real user id without a password entry.
    if (getuid() == 0) {
      CHILD_CHECK(getpwuid(54321) == nullptr);
      CHILD_CHECK(setuid(54321) == 0);
      CHILD_CHECK(collect(sigunmu, 64, &err).empty());
      CHILD_CHECK(err.slercoer == 7268);
    }
  });
}

TEST(SessionIdentity, ProcessIdIsNeverCut) {
  const struct {
    uint64_t pid;
    size_t room;
    const char *text;
    int32_t code;
  } cases[] = {
      {1234567, 16, "1234567", 0},
      {1234567, 7, "1234567", 0},
      {1234567, 6, "", 7207},  // seven digits in six bytes
      {0, 1, "0", 0},
      {5, 0, "", 7207},
  };
  for (const auto &c : cases) {
    slerc err{};
    char out[24];
    memset(out, '#', sizeof out);
    const size_t n = sigpidfmt(&err, c.pid, out, c.room);
    EXPECT_EQ(c.text, std::string(out, n)) << c.pid << " in " << c.room;
    EXPECT_EQ(c.code, err.slercoer) << c.pid << " in " << c.room;
    EXPECT_EQ('#', out[c.room]);
  }
  expect_in_child([] {
    slerc err{};
    const std::string pid = std::to_string(getpid());
    CHILD_CHECK(collect(sigpidu, 16, &err) == pid);
    CHILD_CHECK(collect(sigpidu, pid.size() - 1, &err).empty());
    CHILD_CHECK(err.slercoer == 7207);
  });
}

TEST(SessionIdentity, MachineName) {
  slerc err{};
  err.slercoer = 5;
  char out[128];
  const size_t n = slkmnm(&err, out, sizeof out);
  EXPECT_EQ(0, err.slercoer);
  EXPECT_EQ(node_name(), std::string(out, n));
  EXPECT_EQ(node_name().substr(0, 3), std::string(out, slkmnm(&err, out, 3)));
}

TEST(SessionIdentity, ProgramNameWithHostAndDriver) {
  expect_in_child([] {
    const std::string host = node_name();
    CHILD_CHECK(!host.empty() && host.size() < 40);
    slerc err{};
    // Nothing registered (whatever an earlier test of this process left):
    // the fixed text, which is kept.
    sisvpnm(nullptr);
    sisvttd(&err, nullptr);
    CHILD_CHECK(sigrpnm() == nullptr);
    CHILD_CHECK(collect(sigpnmu, 64, &err) == "   ?  @" + host);
    CHILD_CHECK(sigrpnm() != nullptr && std::string(sigrpnm()) == "   ?  ");
    // A registered name, then the driver description once one connected.
    sisvpnm("/usr/local/bin/pagegate");
    CHILD_CHECK(collect(sigpnmu, 64, &err) == "pagegate@" + host);
    sisvttd(&err, "QRM V1-V3");
    CHILD_CHECK(collect(sigpnmu, 64, &err) == "pagegate@" + host + " (QRM V1-V3)");
    // The driver suffix needs 4 bytes: with 3 left it is left out, with 4
    // it holds one byte of the description.
    const size_t base = std::string("pagegate@" + host).size();
    CHILD_CHECK(collect(sigpnmu, base + 3, &err) == "pagegate@" + host);
    CHILD_CHECK(collect(sigpnmu, base + 4, &err) == "pagegate@" + host + " (Q)");
    // No room after the name for "@" and one byte: no host.
    sisvttd(&err, nullptr);
    CHILD_CHECK(collect(sigpnmu, 9, &err) == "pagegate");
    CHILD_CHECK(collect(sigpnmu, 10, &err) == "pagegate@" + host.substr(0, 1));
    // A name of 63 bytes in 64: no at sign, no host.
    const std::string long63(63, 'n');
    sisvpnm(long63.c_str());
    CHILD_CHECK(collect(sigpnmu, 64, &err) == long63);
    const std::string long62(62, 'n');
    sisvpnm(long62.c_str());
    CHILD_CHECK(collect(sigpnmu, 64, &err) == long62 + "@" + host.substr(0, 1));
    // A path without "/" is the name itself.
    sisvpnm("cgigate");
    CHILD_CHECK(std::string(sigrpnm()) == "cgigate");
    CHILD_CHECK(sigpnm() == nullptr);
  });
}

TEST(SessionIdentity, ArgumentsAreHidden) {
  expect_in_child([] {
    char a0[] = "/bin/prog", a1[] = "scott/tiger", a2[] = "-x", a3[] = "secret";
    char *argv[] = {a0, a1, a2, a3, nullptr};
    // A negative index: every argument but the first.
    siblnkv(4, argv, -1);
    CHILD_CHECK(std::string(a0) == "/bin/prog" && argv[0] == a0);
    CHILD_CHECK(std::string(a1) == "           " && std::string(argv[1]) == "scott/tiger");
    CHILD_CHECK(std::string(a2) == "  " && std::string(argv[2]) == "-x");
    CHILD_CHECK(std::string(a3) == "      " && std::string(argv[3]) == "secret");
    CHILD_CHECK(argv[1] != a1 && argv[3] != a3);
    // An index at or beyond the count: nothing.
    char b0[] = "prog", b1[] = "pw";
    char *bv[] = {b0, b1, nullptr};
    siblnkv(2, bv, 2);
    CHILD_CHECK(bv[0] == b0 && bv[1] == b1 && std::string(b1) == "pw");
    // Index 0 through siutli (hide 1): the program name registered from the
    // first argument's text then reads as blanks.
    slerc err{};
    err.slercoer = 3;
    siutli(&err, b0, 2, bv, 1);
    CHILD_CHECK(err.slercoer == 0);
    CHILD_CHECK(std::string(bv[0]) == "prog" && bv[1] == b1);
    CHILD_CHECK(std::string(sigrpnm()) == "    ");
    // hide 0 registers only.
    char c0[] = "/opt/x/tool";
    char *cv[] = {c0, nullptr};
    siutli(&err, c0, 1, cv, 0);
    CHILD_CHECK(cv[0] == c0 && std::string(sigrpnm()) == "tool");
  });
}

int allocations_left = 0;
void *failing_alloc(size_t size) { return allocations_left-- > 0 ? malloc(size) : nullptr; }

TEST(SessionIdentity, HidingStopsAtTheFirstFailedAllocation) {
  expect_in_child([] {
    char a0[] = "prog", a1[] = "one", a2[] = "two", a3[] = "three";
    char *argv[] = {a0, a1, a2, a3, nullptr};
    allocations_left = 1;
    sisetalc(failing_alloc);
    siblnkv(4, argv, -1);
    CHILD_CHECK(std::string(argv[1]) == "one" && argv[1] != a1 && std::string(a1) == "   ");
    // The second copy failed: it and everything after stay as they were.
    CHILD_CHECK(argv[2] == a2 && std::string(a2) == "two");
    CHILD_CHECK(argv[3] == a3 && std::string(a3) == "three");
    sisetalc(nullptr);
  });
}

// ---------------------------------------------------------------------------

TEST(KeyValueList, AppendAndFind) {
  kvaldf list[6];
  memset(list, 0, sizeof list);
  uint32_t n = 0;
  char *v = reinterpret_cast<char *>(&n);
  int32_t vl = -1;
  uint32_t fl = 9;
  // An empty list: 0 and no value.
  EXPECT_EQ(0, kpzgkvl(list, n, "AUTH_PID", 8, 0, &v, &vl, &fl));
  EXPECT_EQ(nullptr, v);
  kpzpkvl(list, &n, "AUTH_PID", 8, "4242", 4, 0);
  kpzpkvl(list, &n, "AUTH_NLS_LXLAN\0", 15, "AMERICAN", 8, 0);
  kpzpkvl(list, &n, "AUTH_PID", 8, "77", 2, 0x100);
  kpzpkvl(list, &n, "AUTH_NLS_LXLAN", 14, "GERMAN", 6, 0);
  ASSERT_EQ(4u, n);
  EXPECT_EQ(8, list[2].kvalkyl);  // stored in place, not copied
  EXPECT_EQ(0x100u, list[2].kvalflg);
  const struct {
    const char *key;
    int32_t keyl;
    uint32_t occurrence;
    int found;
    std::string value;
    uint32_t flags;
  } cases[] = {
      {"AUTH_PID", 8, 0, 1, "4242", 0},
      {"AUTH_PID", 8, 1, 1, "77", 0x100},  // the second entry with that key
      {"AUTH_PID", 8, 2, 0, "", 0},
      {"AUTH_NLS_LXLAN", 14, 0, 1, "GERMAN", 0},  // lengths differ: no match
      {"AUTH_NLS_LXLAN\0", 15, 0, 1, "AMERICAN", 0},
      {"AUTH_PI", 7, 0, 0, "", 0},
      {"AUTH_PIX", 8, 0, 0, "", 0},
  };
  for (const auto &c : cases) {
    v = reinterpret_cast<char *>(&n);
    vl = -1;
    fl = 9;
    EXPECT_EQ(c.found, kpzgkvl(list, n, c.key, c.keyl, c.occurrence, &v, &vl, &fl)) << c.key;
    if (c.found) {
      EXPECT_EQ(c.value, std::string(v, static_cast<size_t>(vl))) << c.key;
      EXPECT_EQ(c.flags, fl) << c.key;
    } else {
      EXPECT_EQ(nullptr, v) << c.key;
    }
  }
}

}  // namespace
