// lsnrsetup run as a child process in a temporary installation home, with
// and without QRM_ADMIN, against golden files written from the listener
// file's formats. The obscured password in a golden file is the marker
// @OBSCURED@, replaced by nlpspen's 16 characters for the password used.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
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
#include "tools/lsnrsetup/lsnrsetup.h"
#include "testbed_paths.h"

namespace {

using testsupport::slurp;
using testsupport::spit;

constexpr int kTimeoutMs = 20000;
constexpr char kSecret[] = "Tiger-Lily7";

std::string golden(const std::string &name, const char *password = kSecret) {
  std::string text = slurp(std::string(LSNRSETUP_GOLDEN_DIR) + "/" + name);
  EXPECT_FALSE(text.empty()) << name;
  size_t at = text.find("@OBSCURED@");
  if (at != std::string::npos) {
    char obscured[NLPSPEN_LEN];
    EXPECT_EQ(0, nlpspen(nullptr, password, strlen(password), obscured));
    text.replace(at, 10, std::string(obscured, NLPSPEN_LEN));
  }
  return text;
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
std::set<std::string> entries(const std::string &dir) {
  std::set<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

const std::set<std::string> kJustTheFile = {"listener.zel"};

// How often what occurs in text.
int count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A new file in the home (no QRM_ADMIN) or in QRM_ADMIN's directory, in
// the listener file's layout; the options in any order and form.
TEST(LsnrsetupNewFile, WritesTheGoldenFile) {
  struct Case {
    const char *label;
    std::vector<std::string> args;
    bool qrm;
    const char *golden;
  } cases[] = {
      {"home, no domain, no password", {"-s", "db1", "-h", "/opt/home"}, false, "new_db1.zel"},
      {"QRM_ADMIN, with a domain", {"-d", "example.net", "-s", "db1", "-h", "/opt/home"}, true,
       "new_db1_domain.zel"},
      {"values attached, password", {"-sdb1", "-h/opt/home", "-p", kSecret}, false,
       "new_db1_password.zel"},
      {"later options replace earlier ones, others ignored",
       {"-s", "other", "stray", "-x", "-sdb1", "-S", "x", "-h", "/opt/home", "-d"}, true,
       "new_db1.zel"},
      {"an empty domain and password are none", {"-s", "db1", "-d", "", "-h", "/opt/home", "-p", ""},
       false, "new_db1.zel"},
  };
  for (const Case &c : cases) {
    Home h;
    process::Result r = h.run(c.args, c.qrm);
    EXPECT_EQ(0, r.status) << c.label << ": " << r.err;
    EXPECT_EQ("", r.out + r.err) << c.label;
    const std::string &written = c.qrm ? h.qrm_file() : h.home_file();
    EXPECT_EQ(golden(c.golden), slurp(written)) << c.label;
    // Only the one file is written, and nothing in the other place.
    EXPECT_EQ(kJustTheFile, entries(c.qrm ? h.qrm : h.admin)) << c.label;
    EXPECT_TRUE(entries(c.qrm ? h.admin : h.qrm).empty()) << c.label;
  }
}

// Without -s or -h (or with an empty one) the program says so, fails and
// touches nothing.
TEST(LsnrsetupNewFile, MissingParameter) {
  const std::vector<std::vector<std::string>> cases = {
      {"-s", "db1"},
      {"-h", "/opt/home"},
      {"-s", "db1", "-h"},
      {"-s", "", "-h", "/opt/home"},
      {"-h", "/opt/home", "-s", "db1", "-s"},
      {},
  };
  for (const auto &args : cases) {
    Home h;
    spit(h.qrm_file(), "LISTENER=(ADDRESS_LIST=)\n");
    process::Result r = h.run(args, true);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Missing parameter\n", r.err);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("LISTENER=(ADDRESS_LIST=)\n", slurp(h.qrm_file()));
    EXPECT_TRUE(entries(h.admin).empty());
    EXPECT_EQ(kJustTheFile, entries(h.qrm));
  }
}

// Merging keeps comments, puts the address into the first LISTENER group
// and the SID entry into SID_LIST; a second run for the same database
// leaves its registration as it is (one address, one SID entry) and adds
// only the password line the file lacked; a third changes nothing.
TEST(LsnrsetupMerge, IntoOneAddressListAndTwice) {
  for (bool qrm : {false, true}) {
    Home h;
    const std::string file = qrm ? h.qrm_file() : h.home_file();
    spit(file, golden("existing.zel"));
    const std::vector<std::string> args = {"-s", "db1", "-d", "example.net", "-h", "/opt/home"};
    process::Result r = h.run(args, qrm);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(golden("existing_merged.zel"), slurp(file));
    std::vector<std::string> again = args;
    again.insert(again.end(), {"-p", kSecret});
    r = h.run(again, qrm);
    EXPECT_EQ(0, r.status) << r.err;
    std::string twice = golden("existing_merged_twice.zel");
    EXPECT_EQ(twice, slurp(file));
    EXPECT_EQ(1, count(twice, "(KEY=db1)"));
    EXPECT_EQ(1, count(twice, "(SID_NAME=db1)"));
    // A third merge with another password leaves the password line alone.
    again.back() = "another";
    r = h.run(again, qrm);
    EXPECT_EQ(0, r.status) << r.err;
    std::string third = slurp(file);
    const std::string line = twice.substr(twice.find("PASSWORDS_LISTENER"));
    EXPECT_EQ(third.find("PASSWORDS_LISTENER"), third.rfind("PASSWORDS_LISTENER"));
    EXPECT_EQ(line, third.substr(third.size() - line.size()));
    EXPECT_EQ(kJustTheFile, entries(qrm ? h.qrm : h.admin));
  }
}

// A first group named LISTENER_2 takes the address (its word is LISTENER
// when the check runs), and LISTENER after it does not; a setting that is
// present with another value is not added again.
TEST(LsnrsetupMerge, FirstGroupListener2) {
  Home h;
  spit(h.home_file(), golden("listener2.zel"));
  process::Result r = h.run({"-s", "db1", "-h", "/opt/home"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(golden("listener2_merged.zel"), slurp(h.home_file()));
}

// An existing file with no LISTENER and no SID_LIST_LISTENER group has no
// place for the database: the run fails and the file stays byte for byte,
// instead of gaining only the fixed settings under a status of success.
TEST(LsnrsetupMerge, NoGroupToTakeTheDatabaseFails) {
  const char *files[] = {
      "",
      "# only a comment: LISTENER=(ADDRESS_LIST=(ADDRESS=(KEY=x)))\n",
      "TRACE_LEVEL_LISTENER = OFF\nUSE_CKPFILE_LISTENER = true\n",
      "OTHER_LISTENER=\n (ADDRESS_LIST=\n  (ADDRESS=(PROTOCOL=IPC)(KEY=x))\n )\n",
  };
  for (const char *text : files) {
    Home h;
    spit(h.home_file(), text);
    process::Result r = h.run({"-s", "db1", "-h", "/opt/home", "-p", kSecret});
    EXPECT_EQ(1, r.status) << text;
    EXPECT_EQ(text, slurp(h.home_file()));
    EXPECT_EQ(kJustTheFile, entries(h.admin)) << text;
  }
  // One of the two groups is enough: what it takes goes in.
  Home h;
  spit(h.home_file(), "SID_LIST_LISTENER=\n (SID_LIST=\n )\n");
  process::Result r = h.run({"-s", "db1", "-h", "/opt/home"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, slurp(h.home_file()).find("(SID_NAME=db1)"));
}

// Runs in parallel take turns: each registration survives the others'
// merges. One database is registered first, twelve more at once.
TEST(LsnrsetupMerge, ParallelRunsKeepEveryRegistration) {
  Home h;
  ASSERT_EQ(0, h.run({"-s", "db0", "-h", "/opt/home"}).status);
  const std::string env_home = "TUMBIX_HOME=" + h.home;
  constexpr int kRuns = 12;
  std::vector<pid_t> pids;
  for (int i = 1; i <= kRuns; ++i) {
    const std::string sid = "db" + std::to_string(i);
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      char *argv[] = {const_cast<char *>("lsnrsetup"), const_cast<char *>("-s"),
                      const_cast<char *>(sid.c_str()), const_cast<char *>("-h"),
                      const_cast<char *>("/opt/home"), nullptr};
      char *envp[] = {const_cast<char *>(env_home.c_str()), nullptr};
      execve(LSNRSETUP_PROGRAM, argv, envp);
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = -1;
    // Each run finishes in well under a second; a run that never ends
    // fails the test instead of hanging it.
    int waited = 0;
    pid_t got;
    while ((got = waitpid(pid, &status, WNOHANG)) == 0 && waited < kTimeoutMs) {
      usleep(10000);
      waited += 10;
    }
    if (got == 0) kill(pid, SIGKILL), waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const std::string file = slurp(h.home_file());
  for (int i = 0; i <= kRuns; ++i) {
    const std::string sid = "db" + std::to_string(i);
    EXPECT_EQ(1, count(file, "(KEY=" + sid + ")")) << sid << "\n" << file;
    EXPECT_EQ(1, count(file, "(SID_NAME=" + sid + ")")) << sid;
  }
  EXPECT_EQ(kJustTheFile, entries(h.admin));
}

// A file that cannot be read whole as entries NAME = value with balanced
// groups is refused: exit 1, no message, the file byte for byte. The word
// LISTENER as a value or inside a group is data, not the group that takes
// the address.
TEST(LsnrsetupMerge, RefusesAFileItCannotReadWhole) {
  const std::string existing = golden("existing.zel");
  const std::string refused[] = {
      // One ')' too many: the rest would be read inside an old value.
      "LISTENER=\n (ADDRESS_LIST=\n  (ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1)))\n )\n" +
          existing.substr(existing.find("SID_LIST_LISTENER")),
      existing + "LISTENER=(ADDRESS_LIST=(ADDRESS=(KEY=x))\n",   // a group left open
      existing + "STRAY\n",                                      // a name with no value
      existing + "= (A=1)\n",                                   // a value with no name
      "TWO WORDS = x\n" + existing,
      "LISTENER = word (ADDRESS_LIST=(ADDRESS=(KEY=x)))\n" + existing,
      existing + "OTHER =\n",
  };
  for (const std::string &text : refused) {
    Home h;
    spit(h.home_file(), text);
    process::Result r = h.run({"-s", "db1", "-h", "/opt/home", "-p", kSecret});
    EXPECT_EQ(1, r.status) << text;
    EXPECT_EQ("", r.out + r.err) << text;
    EXPECT_EQ(text, slurp(h.home_file())) << text;
    EXPECT_EQ(kJustTheFile, entries(h.admin)) << text;
  }
  // LISTENER as the value of another entry, and inside its group: the
  // address goes into the LISTENER entry's list all the same.
  Home h;
  const std::string text =
      "DEFAULT_SERVICE = LISTENER\n"
      "OTHER = (DESCRIPTION=(LISTENER=x)(ADDRESS_LIST=(ADDRESS=(KEY=o))))\n"
      "LISTENER = (ADDRESS_LIST=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1)))\n";
  spit(h.home_file(), text);
  process::Result r = h.run({"-s", "db1", "-h", "/opt/home"});
  EXPECT_EQ(0, r.status) << r.err;
  const std::string merged = slurp(h.home_file());
  const size_t listener = merged.find("\nLISTENER =");
  ASSERT_NE(std::string::npos, listener) << merged;
  EXPECT_EQ(text.substr(0, text.find("\nLISTENER =")), merged.substr(0, listener)) << merged;
  EXPECT_NE(std::string::npos, merged.find("(KEY=db1)", listener)) << merged;
}

// A value holding the file's own syntax would shape the file instead of
// standing in it: refused with exit 1, the file untouched or not made.
TEST(LsnrsetupOptions, RefusesValuesThatShapeTheFile) {
  const std::vector<std::vector<std::string>> cases = {
      {"-s", "DB1)(PROTOCOL=TCP)(HOST=0.0.0.0", "-h", "/opt/home"},
      {"-s", "db1", "-h", "/opt/home)(KEY=x"},
      {"-s", "db1", "-d", "example.net)\nLISTENER_X=(", "-h", "/opt/home"},
      {"-s", "db1 # x", "-h", "/opt/home"},
      {"-s", "db1", "-h", "/opt/ho=me"},
  };
  for (const auto &args : cases) {
    Home h;
    process::Result r = h.run(args);
    EXPECT_EQ(1, r.status) << args[1];
    EXPECT_EQ("", r.out + r.err);
    EXPECT_TRUE(entries(h.admin).empty());
    const std::string existing = golden("existing.zel");
    spit(h.home_file(), existing);
    EXPECT_EQ(1, h.run(args).status);
    EXPECT_EQ(existing, slurp(h.home_file()));
  }
}

// The whole file is taken, however long: nothing is cut at any buffer size.
TEST(LsnrsetupMerge, LongFileIsTakenWhole) {
  Home h;
  std::string comments;
  for (int i = 0; comments.size() < 9000; ++i)
    comments += "# line " + std::to_string(i) + " of a long commentary (kept as it is)\n";
  std::string existing = golden("existing.zel");
  spit(h.home_file(), comments + existing + comments);
  process::Result r = h.run({"-s", "db1", "-d", "example.net", "-h", "/opt/home"});
  EXPECT_EQ(0, r.status) << r.err;
  std::string merged = golden("existing_merged.zel");
  const std::string tail = "USE_CKPFILE_LISTENER = true\nUSE_PLUG_AND_PLAY_LISTENER = true\n";
  ASSERT_EQ(tail, merged.substr(merged.size() - tail.size()));
  EXPECT_EQ(comments + merged.substr(0, merged.size() - tail.size()) + comments + tail,
            slurp(h.home_file()));
}

// The merged file replaces the old one with its permissions, and a link
// to the file stays a link with its target rewritten.
TEST(LsnrsetupMerge, KeepsModeAndLinks) {
  Home h;
  spit(h.home_file(), golden("existing.zel"));
  ASSERT_EQ(0, chmod(h.home_file().c_str(), 0640));
  ASSERT_EQ(0, symlink(h.home_file().c_str(), h.qrm_file().c_str()));
  process::Result r = h.run({"-s", "db1", "-d", "example.net", "-h", "/opt/home"}, true);
  EXPECT_EQ(0, r.status) << r.err;
  struct stat st;
  ASSERT_EQ(0, lstat(h.qrm_file().c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(0, stat(h.home_file().c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_EQ(golden("existing_merged.zel"), slurp(h.home_file()));
  EXPECT_EQ(kJustTheFile, entries(h.admin));
}

// A merge whose writing fails (a write, part way through or at once, or
// the close) exits 1 and leaves the existing file byte for byte, with no
// leftover file beside it.
TEST(LsnrsetupMerge, FailedWriteLeavesTheFile) {
  const std::vector<std::string> faults = {"--fail-write=1", "--fail-write=2", "--fail-write=4",
                                           "--fail-close"};
  for (const std::string &fault : faults) {
    Home h;
    const std::string before = golden("existing.zel");
    spit(h.home_file(), before);
    process::Result r =
        h.faulty({fault, "-s", "db1", "-d", "example.net", "-h", "/opt/home", "-p", kSecret});
    EXPECT_EQ(1, r.status) << fault;
    EXPECT_EQ("", r.out + r.err) << fault;
    EXPECT_EQ(before, slurp(h.home_file())) << fault;
    EXPECT_EQ(kJustTheFile, entries(h.admin)) << fault;
  }
  // The same build without a fault merges as the program does.
  Home h;
  spit(h.home_file(), golden("existing.zel"));
  EXPECT_EQ(0, h.faulty({"-s", "db1", "-d", "example.net", "-h", "/opt/home"}).status);
  EXPECT_EQ(golden("existing_merged.zel"), slurp(h.home_file()));
}

// A new file that cannot be finished is not left half written.
TEST(LsnrsetupNewFile, FailedWriteLeavesNoFile) {
  for (const std::string fault : {"--fail-write=1", "--fail-write=5", "--fail-close"}) {
    Home h;
    process::Result r = h.faulty({fault, "-s", "db1", "-h", "/opt/home"});
    EXPECT_EQ(1, r.status) << fault;
    EXPECT_TRUE(entries(h.admin).empty()) << fault;
  }
}

// A file that fails the access test without being absent (here a link to
// nowhere) is never truncated or written through: the new file is made
// exclusively, and making it fails.
TEST(LsnrsetupNewFile, ExclusiveCreateKeepsWhatIsThere) {
  Home h;
  const std::string target = h.dir / "elsewhere.zel";
  ASSERT_EQ(0, symlink(target.c_str(), h.qrm_file().c_str()));
  process::Result r = h.run({"-s", "db1", "-h", "/opt/home"}, true);
  EXPECT_EQ(1, r.status);
  EXPECT_NE(0, access(target.c_str(), F_OK));
  struct stat st;
  ASSERT_EQ(0, lstat(h.qrm_file().c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Texts that do not fit their buffers are refused before anything is
// written: no new file, and an existing one unchanged.
TEST(LsnrsetupNewFile, OverlongTextsAreRefused) {
  const std::string longhome = "/" + std::string(1100, 'h');
  const std::string longdomain(1100, 'd');
  const std::vector<std::vector<std::string>> cases = {
      {"-s", "db1", "-h", longhome},
      {"-s", "db1", "-d", longdomain, "-h", "/opt/home"},
      {"-s", std::string(600, 's'), "-h", "/opt/home"},
  };
  for (const auto &args : cases) {
    Home h;
    EXPECT_EQ(1, h.run(args).status);
    EXPECT_TRUE(entries(h.admin).empty());
    spit(h.home_file(), golden("existing.zel"));
    EXPECT_EQ(1, h.run(args).status);
    EXPECT_EQ(golden("existing.zel"), slurp(h.home_file()));
    EXPECT_EQ(kJustTheFile, entries(h.admin));
  }
}

// The password: blanked in the argument vector once read (a process
// listing shows blanks of the same length), never printed, and only its
// obscured form reaches the file. A later -p replaces an earlier one, and
// both are blanked.
TEST(LsnrsetupPassword, BlankedNeverShownOnlyObscured) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shown;  // the arguments as a listing shows them afterwards
  } cases[] = {
      {{"-s", "db1", "-h", "/opt/home", "-p", kSecret},
       {"-s", "db1", "-h", "/opt/home", "-p", std::string(strlen(kSecret), ' ')}},
      {{std::string("-p") + kSecret, "-s", "db1", "-h", "/opt/home"},
       {"-p" + std::string(strlen(kSecret), ' '), "-s", "db1", "-h", "/opt/home"}},
      {{"-pfirst-one", "-s", "db1", "-h", "/opt/home", "-p", kSecret},
       {"-p         ", "-s", "db1", "-h", "/opt/home", "-p", std::string(strlen(kSecret), ' ')}},
  };
  for (const Case &c : cases) {
    Home h;
    std::vector<std::string> args = {"--show-args"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    process::Result r = h.faulty(args);
    EXPECT_EQ(0, r.status) << r.err;
    std::string listing = r.out;
    EXPECT_EQ(std::string::npos, listing.find(kSecret));
    EXPECT_EQ(std::string::npos, listing.find("first-one"));
    std::string expected;
    for (const std::string &a : c.shown) expected += a + "\n";
    EXPECT_NE(std::string::npos, listing.find(expected)) << listing;
    EXPECT_EQ(std::string::npos, r.err.find(kSecret));
    std::string file = slurp(h.home_file());
    EXPECT_EQ(std::string::npos, file.find(kSecret));
    EXPECT_EQ(golden("new_db1_password.zel"), file);
  }
}

// The option rules, read in the tool's own process: values attached or
// in the next argument, the last option without a value, later ones
// replacing earlier ones; -p values copied and blanked where they stood.
TEST(LsnrsetupOptions, ReadAndBlank) {
  std::vector<std::string> texts = {"lsnrsetup", "-sone", "-d", "dom", "-p", "pw1", "-hhome",
                                    "-q", "x", "-ppw22", "-s", "two", "-d"};
  std::vector<char *> argv;
  for (std::string &t : texts) argv.push_back(t.data());
  ncuxopt opt;
  ncuxargs(static_cast<int>(argv.size()), argv.data(), &opt);
  EXPECT_STREQ("two", opt.ncuxosid);
  EXPECT_EQ(nullptr, opt.ncuxodom);
  EXPECT_STREQ("home", opt.ncuxohome);
  ASSERT_NE(nullptr, opt.ncuxopwd);
  EXPECT_STREQ("pw22", opt.ncuxopwd);
  EXPECT_EQ(4u, opt.ncuxopwl);
  EXPECT_EQ(0, opt.ncuxofail);
  EXPECT_EQ("   ", texts[5]);
  EXPECT_EQ("-p    ", texts[9]);
  ncuxoptclr(&opt);
  EXPECT_EQ(nullptr, opt.ncuxopwd);
  EXPECT_EQ(0u, opt.ncuxopwl);
}

}  // namespace
