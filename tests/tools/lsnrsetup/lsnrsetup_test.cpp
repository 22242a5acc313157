// lsnrsetup run as a child process in a temporary installation home, with
// and without QRM_ADMIN, against golden files written from the listener
// file's formats.
#include "lsnrsetup_fixture.h"
#include "tools/lsnrsetup/lsnrsetup.h"

namespace {

using namespace lsnrsetup_test;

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
      {"later options replace earlier ones, the last one without a value",
       {"-s", "other", "-sdb1", "-h", "/opt/home", "-d"}, true, "new_db1.zel"},
      {"an empty domain and password are none", {"-s", "db1", "-d", "", "-h", "/opt/home", "-p", ""},
       false, "new_db1.zel"},
  };
  for (const Case &c : cases) {
    Home h;
    process::Result r = h.run(c.args, c.qrm);
    EXPECT_EQ(0, r.status) << c.label << ": " << r.err;
    const std::string &written = c.qrm ? h.qrm_file() : h.home_file();
    // One line says where the file went; nothing on standard error.
    const bool password = strcmp(c.golden, "new_db1_password.zel") == 0;
    EXPECT_EQ(password ? "lsnrsetup: registered db1 in new file " + written +
                             "; the listener password was stored, obscured\n"
                       : said_new("db1", written),
              r.out)
        << c.label;
    EXPECT_EQ("", r.err) << c.label;
    EXPECT_EQ(golden(c.golden), slurp(written)) << c.label;
    // Only the one file is written, and nothing in the other place.
    EXPECT_EQ(kJustTheFile, entries(c.qrm ? h.qrm : h.admin)) << c.label;
    EXPECT_TRUE(entries(c.qrm ? h.admin : h.qrm).empty()) << c.label;
  }
}

// Without -s or -h (or with an empty one) the program says so and how it
// is used, fails and touches nothing.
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
    EXPECT_EQ(std::string("Missing parameter\n") + ncuxusage1, r.err);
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
    EXPECT_EQ(said_merged("db1", file), r.out);
    EXPECT_EQ(golden("existing_merged.zel"), slurp(file));
    std::vector<std::string> again = args;
    again.insert(again.end(), {"-p", kSecret});
    r = h.run(again, qrm);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("lsnrsetup: db1 is registered in " + file +
                  " already: its entries were kept as they were; the listener password was "
                  "stored, obscured\n",
              r.out);
    std::string twice = golden("existing_merged_twice.zel");
    EXPECT_EQ(twice, slurp(file));
    EXPECT_EQ(1, count(twice, "(KEY=db1)"));
    EXPECT_EQ(1, count(twice, "(SID_NAME=db1)"));
    // A third merge with another password leaves the password line alone.
    again.back() = "another";
    r = h.run(again, qrm);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("lsnrsetup: db1 is registered in " + file +
                  " already: its entries were kept as they were; the file's listener password "
                  "was kept as it was (-p not used)\n",
              r.out);
    EXPECT_EQ("", r.err);
    std::string third = slurp(file);
    const std::string line = twice.substr(twice.find("PASSWORDS_LISTENER"));
    EXPECT_EQ(third.find("PASSWORDS_LISTENER"), third.rfind("PASSWORDS_LISTENER"));
    EXPECT_EQ(line, third.substr(third.size() - line.size()));
    EXPECT_EQ(kJustTheFile, entries(qrm ? h.qrm : h.admin));
  }
}

// A first entry named LISTENER_2 is another listener's: the address goes
// into LISTENER's own list after it, and LISTENER_2 stays as it was; the
// file has no SID list, so a whole one is added; a setting that is present
// with another value is not added again.
TEST(LsnrsetupMerge, FirstGroupListener2) {
  Home h;
  spit(h.home_file(), golden("listener2.zel"));
  process::Result r = h.run({"-s", "db1", "-h", "/opt/home"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(golden("listener2_merged.zel"), slurp(h.home_file()));
}

// An existing file with no LISTENER entry has no place for the database's
// address: the run says so and fails, and the file stays byte for byte,
// instead of gaining only the fixed settings or the SID entry under a
// status of success.
TEST(LsnrsetupMerge, NoGroupToTakeTheDatabaseFails) {
  const char *files[] = {
      "",
      "# only a comment: LISTENER=(ADDRESS_LIST=(ADDRESS=(KEY=x)))\n",
      "TRACE_LEVEL_LISTENER = OFF\nUSE_CKPFILE_LISTENER = true\n",
      "OTHER_LISTENER=\n (ADDRESS_LIST=\n  (ADDRESS=(PROTOCOL=IPC)(KEY=x))\n )\n",
      "SID_LIST_LISTENER=\n (SID_LIST=\n )\n",
  };
  for (const char *text : files) {
    Home h;
    spit(h.home_file(), text);
    process::Result r = h.run({"-s", "db1", "-h", "/opt/home", "-p", kSecret});
    EXPECT_EQ(1, r.status) << text;
    EXPECT_EQ(said_kept(h.home_file(), "it has no LISTENER entry to take the database's address"),
              r.err)
        << text;
    EXPECT_EQ("", r.out) << text;
    EXPECT_EQ(text, slurp(h.home_file()));
    EXPECT_EQ(kJustTheFile, entries(h.admin)) << text;
  }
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
// groups is refused: exit 1, one line with the line of the file and what
// is wrong there, the file byte for byte. The word LISTENER as a value or
// inside a group is data, not the group that takes the address.
TEST(LsnrsetupMerge, RefusesAFileItCannotReadWhole) {
  const std::string existing = golden("existing.zel");  // 20 lines
  const struct {
    std::string text;
    const char *why;
  } refused[] = {
      // One ')' too many: the rest would be read inside an old value.
      {"LISTENER=\n (ADDRESS_LIST=\n  (ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1)))\n )\n" +
           existing.substr(existing.find("SID_LIST_LISTENER")),
       "line 4: a \")\" that closes no group"},
      {existing + "LISTENER=(ADDRESS_LIST=(ADDRESS=(KEY=x))\n", "line 21: a group that is never closed"},
      {existing + "STRAY\n", "line 21: a name with no \"=\" after it"},
      {existing + "= (A=1)\n", "line 21: an \"=\" with no name before it"},
      {"TWO WORDS = x\n" + existing, "line 1: a name with no \"=\" after it"},
      {"LISTENER = word (ADDRESS_LIST=(ADDRESS=(KEY=x)))\n" + existing,
       "line 1: a value of words that holds \"(\" or \"=\""},
      {existing + "OTHER =\n", "line 21: an entry with no value"},
  };
  for (const auto &c : refused) {
    Home h;
    spit(h.home_file(), c.text);
    process::Result r = h.run({"-s", "db1", "-h", "/opt/home", "-p", kSecret});
    EXPECT_EQ(1, r.status) << c.text;
    EXPECT_EQ(said_kept(h.home_file(), c.why), r.err) << c.text;
    EXPECT_EQ("", r.out) << c.text;
    EXPECT_EQ(c.text, slurp(h.home_file())) << c.text;
    EXPECT_EQ(kJustTheFile, entries(h.admin)) << c.text;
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
  const struct {
    std::vector<std::string> args;
    const char *why;
  } cases[] = {
      {{"-s", "DB1)(PROTOCOL=TCP)(HOST=0.0.0.0", "-h", "/opt/home"}, "the -s value holds \")\""},
      {{"-s", "db1", "-h", "/opt/home)(KEY=x"}, "the -h value holds \")\""},
      {{"-s", "db1", "-d", "example.net)\nLISTENER_X=(", "-h", "/opt/home"},
       "the -d value holds \")\""},
      {{"-s", "db1 # x", "-h", "/opt/home"}, "the -s value holds a blank"},
      {{"-s", "db1", "-h", "/opt/ho=me"}, "the -h value holds \"=\""},
      {{"-s", "d(b1", "-h", "/opt/home"}, "the -s value holds \"(\""},
      {{"-s", "db1", "-h", "/opt/\thome"}, "the -h value holds a control character"},
  };
  for (const auto &c : cases) {
    Home h;
    const std::string said = "lsnrsetup: nothing written to " + h.home_file() + ": " + c.why +
                             ", which the file would read as its own syntax\n";
    process::Result r = h.run(c.args);
    EXPECT_EQ(1, r.status) << c.args[1];
    EXPECT_EQ(said, r.err);
    EXPECT_EQ("", r.out);
    EXPECT_TRUE(entries(h.admin).empty());
    const std::string existing = golden("existing.zel");
    spit(h.home_file(), existing);
    r = h.run(c.args);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(said, r.err);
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
    const std::string why = fault == "--fail-close" ? "Input/output error" : "No space left on device";
    EXPECT_EQ(said_kept(h.home_file(), "writing its new copy failed: " + why), r.err) << fault;
    EXPECT_EQ("", r.out) << fault;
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
    const std::string why = fault == "--fail-close" ? "Input/output error" : "No space left on device";
    EXPECT_EQ("lsnrsetup: nothing written to " + h.home_file() + ": writing it failed: " + why + "\n",
              r.err)
        << fault;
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
  EXPECT_EQ("lsnrsetup: nothing written to " + h.qrm_file() +
                ": it is a link to a file that does not exist, or cannot be looked at\n",
            r.err);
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
    const std::string said = "lsnrsetup: nothing written to " + h.home_file() +
                             ": the values are too long: an entry of the file holds at most 1023 "
                             "characters (-s has " +
                             std::to_string(args[1].size()) + ", -h " +
                             std::to_string(args[args.size() - 1].size()) + ", -d " +
                             std::to_string(args.size() == 6 ? args[3].size() : 0) + ")\n";
    process::Result r = h.run(args);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(said, r.err);
    EXPECT_TRUE(entries(h.admin).empty());
    spit(h.home_file(), golden("existing.zel"));
    r = h.run(args);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(said, r.err);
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
  // -q is no option of the tool: the first argument not understood.
  EXPECT_EQ(7, opt.ncuxobad);
  EXPECT_EQ(0, opt.ncuxobadpwd);
  EXPECT_EQ(0, opt.ncuxohelp);
  ncuxoptclr(&opt);
  EXPECT_EQ(nullptr, opt.ncuxopwd);
  EXPECT_EQ(0u, opt.ncuxopwl);
}

}  // namespace
