// What the tests of lsnrsetup share: a temporary installation home with its
// network/admin folder and a separate folder for QRM_ADMIN, the tool run
// there as a child process, and the golden files written from the listener
// file's formats. The obscured password in a golden file is the marker
// @OBSCURED@, replaced by nlpspen's 16 characters for the password used.
#ifndef MORVEX_TESTS_TOOLS_LSNRSETUP_FIXTURE_H
#define MORVEX_TESTS_TOOLS_LSNRSETUP_FIXTURE_H

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "broker/process.h"
#include "network/common/params/password_obscure.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "testbed_paths.h"

namespace lsnrsetup_test {

using testsupport::slurp;
using testsupport::spit;

constexpr int kTimeoutMs = 20000;
constexpr char kSecret[] = "Tiger-Lily7";
// The user a run takes when the tests run as root, for whom no folder is
// read-only.
constexpr uid_t kNobody = 65534;

inline std::string obscured(const char *password) {
  char text[NLPSPEN_LEN];
  EXPECT_EQ(0, nlpspen(nullptr, password, strlen(password), text));
  return std::string(text, NLPSPEN_LEN);
}

inline std::string golden(const std::string &name, const char *password = kSecret) {
  std::string text = slurp(std::string(LSNRSETUP_GOLDEN_DIR) + "/" + name);
  EXPECT_FALSE(text.empty()) << name;
  size_t at = text.find("@OBSCURED@");
  if (at != std::string::npos) text.replace(at, 10, obscured(password));
  return text;
}

// Runs program with argv and exactly env in the folder dir (the caller's
// when empty), as the user uid when the tests run as root and uid is not
// -1; ends it after kTimeoutMs.
inline process::Result run_in(const std::string &dir, const std::string &program,
                              const std::vector<std::string> &argv,
                              const std::vector<std::string> &env, uid_t uid = uid_t(-1)) {
  process::Result r;
  FILE *out = tmpfile();
  FILE *err = tmpfile();
  if (out == nullptr || err == nullptr) {
    ADD_FAILURE() << "no temporary files";
    if (out != nullptr) fclose(out);
    if (err != nullptr) fclose(err);
    return r;
  }
  std::vector<char *> args, envp;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string &e : env) envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    if (uid != uid_t(-1) && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0))
      _exit(125);
    execve(program.c_str(), args.data(), envp.data());
    _exit(127);
  }
  int status = -1;
  int waited = 0;
  pid_t got = 0;
  while (pid > 0 && (got = waitpid(pid, &status, WNOHANG)) == 0 && waited < kTimeoutMs) {
    usleep(5000);
    waited += 5;
  }
  if (pid > 0 && got == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    r.timed_out = true;
  }
  EXPECT_FALSE(r.timed_out);
  r.status = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  for (auto [file, text] : {std::pair{out, &r.out}, std::pair{err, &r.err}}) {
    rewind(file);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file)) > 0) text->append(buf, n);
    fclose(file);
  }
  return r;
}

// A temporary installation home with its network/admin directory, and a
// separate directory for QRM_ADMIN.
struct Home {
  testsupport::temp_dir dir{"lsnrsetup"};
  std::string home = dir / "home";
  std::string admin = home + "/network/admin";
  std::string qrm = dir / "qrm";
  Home() {
    for (const std::string &d : {home, home + "/network", admin, qrm})
      EXPECT_EQ(0, mkdir(d.c_str(), 0755)) << d;
  }
  std::string home_file() const { return admin + "/listener.zel"; }
  std::string qrm_file() const { return qrm + "/listener.zel"; }

  // Runs a program with the arguments and the environment of this home,
  // QRM_ADMIN set or not.
  process::Result run(const std::vector<std::string> &args, bool with_qrm = false,
                      const char *program = LSNRSETUP_PROGRAM) const {
    std::vector<std::string> argv = {"lsnrsetup"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {"TUMBIX_HOME=" + home, "PATH=/usr/bin:/bin"};
    if (with_qrm) env.push_back("QRM_ADMIN=" + qrm);
    process::Result r = process::run(program, argv, env, "", kTimeoutMs);
    EXPECT_FALSE(r.timed_out);
    return r;
  }
  process::Result faulty(const std::vector<std::string> &args, bool with_qrm = false) const {
    return run(args, with_qrm, LSNRSETUP_FAULTS_PROGRAM);
  }
};

// Names in a directory.
inline std::set<std::string> entries(const std::string &dir) {
  std::set<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

inline const std::set<std::string> kJustTheFile = {"listener.zel"};

// How often what occurs in text.
inline int count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The lines a run says when it registers the database in a new file, or in
// an existing one.
inline std::string said_new(const std::string &sid, const std::string &file) {
  return "lsnrsetup: registered " + sid + " in new file " + file + "\n";
}
inline std::string said_merged(const std::string &sid, const std::string &file) {
  return "lsnrsetup: registered " + sid + " in " + file + "\n";
}
// The line a refusal says about an existing file left as it was.
inline std::string said_kept(const std::string &file, const std::string &why) {
  return "lsnrsetup: " + file + " left as it was: " + why + "\n";
}

}  // namespace lsnrsetup_test

#endif  // MORVEX_TESTS_TOOLS_LSNRSETUP_FIXTURE_H
