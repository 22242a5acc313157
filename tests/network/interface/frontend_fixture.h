// What the front end's tests share: a child process with a temporary home
// (QRM_ADMIN with wirlex.zel and qrmnames.zel, HOME, TUMBIX_HOME), and a
// driver table of the test's own whose open records what it was handed.
#ifndef MORVEX_TESTS_NETWORK_INTERFACE_FRONTEND_FIXTURE_H
#define MORVEX_TESTS_NETWORK_INTERFACE_FRONTEND_FIXTURE_H

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/child_check.h"
#include "network/interface/frontend/ni_frontend.h"
#include "support/file_text.h"
#include "support/shared_tree.h"
#include "support/temp_dir.h"
#include "testbed_paths.h"

namespace fronttest {

// What the capturing open was handed.
struct captured_open {
  int calls = 0;
  std::string text;
  bool null_text = false;
  uint32_t flags = 0;
  const niconi *ci = nullptr;
  ifccdf *cursor = nullptr;
};
inline captured_open captured;
// What the capturing open answers, and the connection it leaves in the cursor.
inline int capture_answer = 0;
inline void *capture_connection = nullptr;

inline int capture_open(const char *text, size_t length, const ifcdef *, uint32_t flags, void **,
                        ifccdf *cur, int32_t *, int32_t *, nibrkf, void *, niconi *ci) {
  captured.calls++;
  captured.null_text = text == nullptr;
  captured.text = text != nullptr ? std::string(text, length) : std::string();
  captured.flags = flags;
  captured.ci = ci;
  captured.cursor = cur;
  if (cur != nullptr) cur->ifccptr = capture_answer == 0 ? capture_connection : nullptr;
  return capture_answer;
}

// A table like the built-in one, and one with a prefix of its own.
inline const ifcdef capture_table[] = {
    {capture_open, "QRM_TWO_TASK:", "QRM:", "capture", "wirlex", ""},
    {capture_open, "CAP:", "CAP:", "capture by prefix", "wirlex", ""},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

class FrontEnd : public ::testing::Test {
 protected:
  // In the child: the environment and the files of the temporary home.
  void setup(const std::string &wirlex, const std::string &names) {
    std::filesystem::create_directories(dir_ / "admin");
    std::filesystem::create_directories(dir_ / "home");
    std::filesystem::create_directories(dir_ / "tumbix/bin");
    setenv("QRM_ADMIN", (dir_ / "admin").c_str(), 1);
    setenv("HOME", (dir_ / "home").c_str(), 1);
    const char *real = getenv("TUMBIX_HOME");
    if (real != nullptr && getenv("TUMBIX_REAL_HOME") == nullptr) setenv("TUMBIX_REAL_HOME", real, 1);
    setenv("TUMBIX_HOME", (dir_ / "tumbix").c_str(), 1);
    unsetenv("TWO_TASK");
    unsetenv("TUMBIX_SID");
    testsupport::spit(dir_ / "admin/wirlex.zel", wirlex);
    testsupport::spit(dir_ / "admin/qrmnames.zel", names);
    captured = captured_open();
    capture_answer = 0;
  }
  // gytcon through the capturing table (client flag and the table).
  int32_t open_captured(const char *text, int32_t len, uint32_t more = 0) {
    void *vec[3] = {};
    ifccdf cur{};
    int32_t maxlen = 0, oserr = 0;
    const ttcrtn *ttc = nullptr;
    return gytcon(text, len, GYTCON_CLIENT | GYTCON_TABLE | more, vec, &cur, &maxlen, &oserr, &ttc,
                  capture_table);
  }
  std::string home() const { return dir_ / "tumbix"; }
  // In the child, after setup: the home's server program is the
  // interface's test server, the rest of the home is the build's, and the
  // logs go to the temporary directory.
  void server_home(const std::string &wirlex) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_symlink(NI_TEST_SERVER, dir_ / "tumbix/bin/tumbix", ec);
    const char *real = getenv("TUMBIX_REAL_HOME");
    if (real != nullptr) {
      // The build's home (data, messages) behind the temporary one.
      for (const auto &e : fs::directory_iterator(real, ec)) {
        const std::string name = e.path().filename().string();
        if (name != "network" && name != "bin")
          fs::create_directory_symlink(e.path(), dir_ / ("tumbix/" + name), ec);
      }
      fs::create_directories(dir_ / "tumbix/network");
      fs::create_directory_symlink(fs::path(real) / "network" / "mesg", dir_ / "tumbix/network/mesg", ec);
    }
    const std::string logs = dir_ / "home";
    testsupport::spit(dir_ / "admin/wirlex.zel",
                      "LOG_DIRECTORY_CLIENT=" + logs + "\nLOG_DIRECTORY_SERVER=" + logs + "\n" + wirlex);
    if (chdir(logs.c_str()) != 0) abort();
  }
  // The bequeath adapter starts root's servers as an unprivileged user, who
  // must reach the temporary home, and the build tree that its links lead
  // to may lie out of that user's reach: as root, the child replaces the
  // home's links by copies, opens it to everyone and goes on as "nobody".
  // false when that cannot be had.
  bool as_ordinary_user() {
    if (geteuid() != 0) return true;
    const struct passwd *pw = getpwnam("nobody");
    if (pw == nullptr || !testsupport::share_tree(dir_.path().string())) return false;
    gid_t g = pw->pw_gid;
    return setgroups(1, &g) == 0 && setgid(pw->pw_gid) == 0 && setuid(pw->pw_uid) == 0 &&
           access((home() + "/bin/tumbix").c_str(), X_OK) == 0;
  }
  // Whether as_ordinary_user() can work here at all: root needs a user
  // "nobody" to run as.
  static bool can_start_servers() { return geteuid() != 0 || getpwnam("nobody") != nullptr; }

  testsupport::temp_dir dir_{"frontend"};
};

// The names file every test reads: one TCP service and a list.
inline const char names_file[] =
    "sales = (DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=db1)(PORT=1521))(CONNECT_DATA=(SID=S)))\n"
    "pair = (DESCRIPTION_LIST=(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=a)(PORT=1)))"
    "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=b)(PORT=2))))\n"
    "routed = (DESCRIPTION_LIST=(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=a)(PORT=1)))"
    "(DESCRIPTION=(SOURCE_ROUTE=yes)(ADDRESS=(PROTOCOL=tcp)(HOST=hop1)(PORT=3))"
    "(ADDRESS=(PROTOCOL=tcp)(HOST=hop2)(PORT=4)))"
    "(DESCRIPTION=(ADDRESS_LIST=(ADDRESS=(PROTOCOL=tcp)(HOST=c)(PORT=5)))))\n"
    "flat = (DESCRIPTION_LIST=nothing)\n"
    "twohosts = (DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=x)(PORT=1))"
    "(ADDRESS=(PROTOCOL=tcp)(HOST=y)(PORT=2)))\n";

inline const char plain_params[] = "names.directory_path = (QRMNAMES)\n";

}  // namespace fronttest

#endif  // MORVEX_TESTS_NETWORK_INTERFACE_FRONTEND_FIXTURE_H
