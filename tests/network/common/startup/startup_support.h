// What the standard-start tests share: a temporary installation home that
// borrows the real home's message files and has its own network admin, log
// and trace directories; the client's attribute record; and readers of what
// a start left behind. Everything here runs in a child process, since the
// global context is the process's.
#ifndef MORVEX_TESTS_NETWORK_COMMON_STARTUP_SUPPORT_H
#define MORVEX_TESTS_NETWORK_COMMON_STARTUP_SUPPORT_H

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "network/common/startup/standard_start.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace starttest {

namespace fs = std::filesystem;

// A temporary home, made by the test and removed when it ends. enter(), in
// the child, points TUMBIX_HOME, HOME and the working directory into it and
// unsets QRM_ADMIN, so every file the start reads or writes is the test's
// own.
struct Home {
  testsupport::temp_dir dir{"morvex-start"};
  std::string root, home, user, admin, logs, traces;

  Home() {
    root = dir.path().string();
    const char *real = getenv("TUMBIX_HOME");
    home = dir / "home";
    user = dir / "user";
    admin = home + "/network/admin";
    logs = home + "/network/log";
    traces = home + "/network/trace";
    fs::create_directories(admin);
    fs::create_directories(logs);
    fs::create_directories(traces);
    fs::create_directories(user);
    if (real != nullptr) {
      for (const auto &e : fs::directory_iterator(real))
        if (e.path().filename() != "network") fs::create_directory_symlink(e.path(), home + "/" + e.path().filename().string());
      fs::create_directory_symlink(fs::path(real) / "network" / "mesg", home + "/network/mesg");
    }
  }
  void enter() const {
    setenv("TUMBIX_HOME", home.c_str(), 1);
    setenv("HOME", user.c_str(), 1);
    unsetenv("QRM_ADMIN");
    if (chdir(dir.path().c_str()) != 0) abort();
  }
  // The system parameter file's text.
  void system_file(const std::string &text) const { testsupport::spit(admin + "/wirlex.zel", text); }
  // A file of the test's own directory, which is also the working directory.
  std::string path(const std::string &name) const { return dir / name; }
};

// The client's start as the network interface asks it, with the banner.
struct ClientAtt {
  nlstdatt att{};
  std::string homedir;
  explicit ClientAtt(const Home &h) : homedir(h.user) {
    att.mask_nlstdatt = 0x6F9u | NLSTD_BANNER;
    att.locpdesc_nlstdatt.nlfndname = homedir.c_str();
    att.locpdesc_nlstdatt.nlfndsize = static_cast<uint32_t>(homedir.size());
    att.locpdesc_nlstdatt.nlfnsname = ".wirlex";
    att.locpdesc_nlstdatt.nlfnssize = 7;
    att.locpdesc_nlstdatt.nlfnename = "zel";
    att.locpdesc_nlstdatt.nlfnesize = 3;
    att.trcdesc_nlstdatt.nlfnsname = "cli";
    att.trcdesc_nlstdatt.nlfnssize = 3;
    const char *trc[NLSTD_TRCKEYS] = {"TRACE_FILE_CLIENT",  "TRACE_DIRECTORY_CLIENT",
                                      "TRACE_UNIQUE_CLIENT", "TRACE_LEVEL_CLIENT",
                                      "TRACE_MASK_CLIENT",  "TRACE_FUNCTIONS_CLIENT"};
    memcpy(att.trcparms_nlstdatt, trc, sizeof trc);
    att.logdesc_nlstdatt.nlfnsname = "wirlex";
    att.logdesc_nlstdatt.nlfnssize = 6;
    att.logdesc_nlstdatt.nlfnename = "log";
    att.logdesc_nlstdatt.nlfnesize = 3;
    att.logparms_nlstdatt[NLSTD_KEY_FILE] = "LOG_FILE_CLIENT";
    att.logparms_nlstdatt[NLSTD_KEY_DIR] = "LOG_DIRECTORY_CLIENT";
    static const char prog[] = "startprog";
    att.progname_nlstdatt = prog;
    att.progsiz_nlstdatt = sizeof prog - 1;
    att.progvers_nlstdatt = 0x01203405u;  // 1.2.3.4.5
  }
};

// Whether any descriptor of the process is open on the file.
inline bool file_open(const std::string &path) {
  std::error_code ec;
  const fs::path want = fs::weakly_canonical(path, ec);
  for (const auto &e : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code ec2;
    if (fs::read_symlink(e.path(), ec2) == want) return true;
  }
  return false;
}

inline std::string text(const std::string &path) { return testsupport::slurp(path); }

}  // namespace starttest

#endif  // MORVEX_TESTS_NETWORK_COMMON_STARTUP_SUPPORT_H
