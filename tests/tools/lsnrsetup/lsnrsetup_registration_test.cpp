// lsnrsetup run as an administrator runs it, on listener files in a scratch
// folder: which entries take the database, the shapes of their values, the
// line each refusal says and the file it leaves untouched, the command line
// as typed, and where the file goes.
#include <stdlib.h>

#include "lsnrsetup_fixture.h"
#include "tools/lsnrsetup/lsnrsetup.h"

namespace {

using namespace lsnrsetup_test;

// The texts a merge puts in for db1 with the home /opt/home, each in the
// layout of its place: an element before the parenthesis that closes a
// list, or a sibling after an entry's last group.
const std::string kAddrIn = " (ADDRESS=\n   (PROTOCOL=IPC)\n   (KEY=db1)\n  )\n ";
const std::string kAddrAfter = "\n (ADDRESS=\n  (PROTOCOL=IPC)\n  (KEY=db1)\n )";
const std::string kDescIn =
    " (DESCRIPTION=\n   (ADDRESS=\n    (PROTOCOL=IPC)\n    (KEY=db1)\n   )\n  )\n ";
const std::string kDescAfter =
    "\n (DESCRIPTION=\n  (ADDRESS=\n   (PROTOCOL=IPC)\n   (KEY=db1)\n  )\n )";
const std::string kSidIn =
    " (SID_DESC=\n   (SID_NAME=db1)\n   (TUMBIX_HOME=/opt/home)\n   (GLOBAL_DBNAME=db1))\n ";
const std::string kSidAfter =
    "\n (SID_DESC=\n  (SID_NAME=db1)\n  (TUMBIX_HOME=/opt/home)\n  (GLOBAL_DBNAME=db1))";
// A whole SID list entry, for a file that has none.
const std::string kSidEntry =
    "SID_LIST_LISTENER=\n (SID_LIST=\n  (SID_DESC=\n   (SID_NAME=db1)\n   (TUMBIX_HOME=/opt/home)\n"
    "   (GLOBAL_DBNAME=db1))\n )\n\n";
const std::string kSettings =
    "USE_CKPFILE_LISTENER = true\nUSE_PLUG_AND_PLAY_LISTENER = true\n";

const std::string kNoListener = "it has no LISTENER entry to take the database's address";

// One file case: the file before, and either the file after a run for db1
// (-h /opt/home, with the password when asked) or why it is refused.
struct FileCase {
  const char *label;
  std::string before;
  std::string after;  // empty: refused, the file untouched
  std::string why = {};  // the refusal's reason, as the line says it
  int password = 0;      // 0: no -p; 1: -p, which the file takes; 2: -p, the file's own kept
};

// Runs every case: a merge writes the file's bytes and says so, and a second
// run for the same database changes nothing and says it is registered; a
// refusal exits 1 with one line naming the file and the reason, and leaves
// the file byte for byte with nothing beside it.
void run_cases(const std::vector<FileCase> &cases) {
  for (const FileCase &c : cases) {
    Home h;
    const std::string file = h.home_file();
    spit(file, c.before);
    std::vector<std::string> args = {"-s", "db1", "-h", "/opt/home"};
    if (c.password != 0) args.insert(args.end(), {"-p", kSecret});
    process::Result r = h.run(args);
    if (c.after.empty()) {
      EXPECT_EQ(1, r.status) << c.label;
      EXPECT_EQ(said_kept(file, c.why), r.err) << c.label;
      EXPECT_EQ("", r.out) << c.label;
      EXPECT_EQ(c.before, slurp(file)) << c.label;
      EXPECT_EQ(kJustTheFile, entries(h.admin)) << c.label;
      continue;
    }
    EXPECT_EQ(0, r.status) << c.label << ": " << r.err;
    EXPECT_EQ("", r.err) << c.label;
    const std::string kept =
        c.password == 2   ? "; the file's listener password was kept as it was (-p not used)"
        : c.password == 1 ? "; the listener password was stored, obscured"
                          : "";
    EXPECT_EQ("lsnrsetup: registered db1 in " + file + kept + "\n", r.out) << c.label;
    EXPECT_EQ(c.after, slurp(file)) << c.label;
    EXPECT_EQ(kJustTheFile, entries(h.admin)) << c.label;
    r = h.run(args);
    EXPECT_EQ(0, r.status) << c.label << ": " << r.err;
    // The second time the file has a password, the run's or its own.
    EXPECT_EQ("lsnrsetup: db1 is registered in " + file +
                  " already: its entries were kept as they were" +
                  (c.password != 0
                       ? "; the file's listener password was kept as it was (-p not used)"
                       : "") +
                  "\n",
              r.out)
        << c.label;
    EXPECT_EQ(c.after, slurp(file)) << c.label << " (again)";
  }
}

// Entry names are whole words, compared without case: another listener's
// entries whose names begin with LISTENER take nothing, and its password
// line is not this listener's.
TEST(LsnrsetupNames, MatchedWholeAndWithoutCase) {
  const std::string pwd = "PASSWORDS_LISTENER = (" + obscured(kSecret) + ")\n";
  run_cases({
      {"another listener's entries first",
       "LISTENER2=(ADDRESS_LIST=(ADDRESS=(PROTOCOL=IPC)(KEY=two)))\n"
       "SID_LIST_LISTENER2=(SID_LIST=(SID_DESC=(SID_NAME=two)))\n"
       "PASSWORDS_LISTENER2 = (0123456789ABCDEF)\n"
       "LISTENER=(ADDRESS_LIST=(ADDRESS=(PROTOCOL=IPC)(KEY=one)))\n"
       "SID_LIST_LISTENER=(SID_LIST=(SID_DESC=(SID_NAME=one)))\n",
       "LISTENER2=(ADDRESS_LIST=(ADDRESS=(PROTOCOL=IPC)(KEY=two)))\n"
       "SID_LIST_LISTENER2=(SID_LIST=(SID_DESC=(SID_NAME=two)))\n"
       "PASSWORDS_LISTENER2 = (0123456789ABCDEF)\n"
       "LISTENER=(ADDRESS_LIST=(ADDRESS=(PROTOCOL=IPC)(KEY=one))" +
           kAddrIn +
           ")\n"
           "SID_LIST_LISTENER=(SID_LIST=(SID_DESC=(SID_NAME=one))" +
           kSidIn + ")\n" + kSettings + pwd,
       "", 1},
      {"only another listener's entry", "LISTENER2=(ADDRESS_LIST=(ADDRESS=(KEY=two)))\n", "",
       kNoListener},
      {"names in any case",
       "listener = (address_list = (address = (protocol = ipc)(key = one)))\n"
       "Sid_List_Listener = (Sid_List = (sid_desc = (sid_name = one)))\n"
       "passwords_listener = (0123456789ABCDEF)\n"
       "use_ckpfile_listener = true\n"
       "Use_Plug_And_Play_Listener = false\n",
       "listener = (address_list = (address = (protocol = ipc)(key = one))" + kAddrIn +
           ")\n"
           "Sid_List_Listener = (Sid_List = (sid_desc = (sid_name = one))" +
           kSidIn +
           ")\n"
           "passwords_listener = (0123456789ABCDEF)\n"
           "use_ckpfile_listener = true\n"
           "Use_Plug_And_Play_Listener = false\n",
       "", 2},
      {"longer names before the listener's own",
       "LISTENER_OLD=(ADDRESS_LIST=(ADDRESS=(KEY=old)))\n"
       "SID_LIST_LISTENER_OLD=(SID_LIST=(SID_DESC=(SID_NAME=old)))\n"
       "LISTENER=(ADDRESS=(PROTOCOL=IPC)(KEY=one))\n",
       "LISTENER_OLD=(ADDRESS_LIST=(ADDRESS=(KEY=old)))\n"
       "SID_LIST_LISTENER_OLD=(SID_LIST=(SID_DESC=(SID_NAME=old)))\n"
       "LISTENER=(ADDRESS=(PROTOCOL=IPC)(KEY=one))" +
           kAddrAfter + "\n" + kSidEntry + kSettings},
      {"a longer SID and a longer key are another database's",
       "LISTENER=(ADDRESS_LIST=(ADDRESS=(KEY=db10))(ADDRESS=(KEYS=db1)))\n"
       "SID_LIST_LISTENER=(SID_LIST=(SID_DESC=(SID_NAME=db10)))\n",
       "LISTENER=(ADDRESS_LIST=(ADDRESS=(KEY=db10))(ADDRESS=(KEYS=db1))" + kAddrIn +
           ")\n"
           "SID_LIST_LISTENER=(SID_LIST=(SID_DESC=(SID_NAME=db10))" +
           kSidIn + ")\n" + kSettings},
  });
}

// Whatever the shape of the file's entries, a run writes the whole
// registration, the address and the SID entry each where the entry's value
// takes it, or refuses and changes nothing.
TEST(LsnrsetupMerge, WholeRegistrationInEveryShape) {
  const std::string sids = "SID_LIST_LISTENER=(SID_LIST=(SID_DESC=(SID_NAME=one)))\n";
  const std::string sids_merged =
      "SID_LIST_LISTENER=(SID_LIST=(SID_DESC=(SID_NAME=one))" + kSidIn + ")\n";
  const std::string no_place =
      "line 1: the LISTENER entry is not an ADDRESS_LIST, ADDRESS, DESCRIPTION_LIST or "
      "DESCRIPTION, so the address has no place in it";
  run_cases({
      {"only a LISTENER entry: a whole SID list is added",
       "LISTENER=\n (ADDRESS_LIST=\n  (ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1521))\n )\n",
       "LISTENER=\n (ADDRESS_LIST=\n  (ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1521))\n " + kAddrIn +
           ")\n" + kSidEntry + kSettings},
      {"only a SID list: no place for the address", sids, "", kNoListener},
      {"one address: a second one beside it",
       "LISTENER = (ADDRESS = (PROTOCOL = TCP)(HOST = h)(PORT = 1521))\n" + sids,
       "LISTENER = (ADDRESS = (PROTOCOL = TCP)(HOST = h)(PORT = 1521))" + kAddrAfter + "\n" +
           sids_merged + kSettings},
      {"two addresses: a third after them",
       "LISTENER = (ADDRESS = (KEY = a))\n  (ADDRESS = (KEY = b))  # two\n" + sids,
       "LISTENER = (ADDRESS = (KEY = a))\n  (ADDRESS = (KEY = b))" + kAddrAfter + "  # two\n" +
           sids_merged + kSettings},
      {"a description list: a description of its own",
       "LISTENER=\n (DESCRIPTION_LIST=\n  (DESCRIPTION=\n   (ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1))\n"
       "  )\n )\n" +
           sids,
       "LISTENER=\n (DESCRIPTION_LIST=\n  (DESCRIPTION=\n   (ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1))\n"
       "  )\n " +
           kDescIn + ")\n" + sids_merged + kSettings},
      {"one description: a second one beside it",
       "LISTENER=(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1)))\n" + sids,
       "LISTENER=(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1)))" + kDescAfter + "\n" +
           sids_merged + kSettings},
      {"one SID entry: a second one beside it",
       "LISTENER=(ADDRESS_LIST=(ADDRESS=(KEY=one)))\nSID_LIST_LISTENER=(SID_DESC=(SID_NAME=one))\n",
       "LISTENER=(ADDRESS_LIST=(ADDRESS=(KEY=one))" + kAddrIn +
           ")\nSID_LIST_LISTENER=(SID_DESC=(SID_NAME=one))" + kSidAfter + "\n" + kSettings},
      {"empty lists", "LISTENER=(ADDRESS_LIST=)\nSID_LIST_LISTENER=(SID_LIST=)\n",
       "LISTENER=(ADDRESS_LIST=" + kAddrIn + ")\nSID_LIST_LISTENER=(SID_LIST=" + kSidIn + ")\n" +
           kSettings},
      {"no line end at the end", "LISTENER=(ADDRESS_LIST=)\nSID_LIST_LISTENER=(SID_LIST=)",
       "LISTENER=(ADDRESS_LIST=" + kAddrIn + ")\nSID_LIST_LISTENER=(SID_LIST=" + kSidIn + ")\n" +
           kSettings},
      {"a comment at the end with no line end",
       "LISTENER=(ADDRESS_LIST=)\nSID_LIST_LISTENER=(SID_LIST=)\n# end",
       "LISTENER=(ADDRESS_LIST=" + kAddrIn + ")\nSID_LIST_LISTENER=(SID_LIST=" + kSidIn +
           ")\n# end\n" + kSettings},
      {"a word value with no line end",
       "LISTENER=(ADDRESS_LIST=)\nSID_LIST_LISTENER=(SID_LIST=)\nTRACE_LEVEL_LISTENER = OFF",
       "LISTENER=(ADDRESS_LIST=" + kAddrIn + ")\nSID_LIST_LISTENER=(SID_LIST=" + kSidIn +
           ")\nTRACE_LEVEL_LISTENER = OFF\n" + kSettings},
      {"LISTENER's value is words", "LISTENER = localhost\n" + sids, "",
       "line 1: the LISTENER entry's value is words, not a group of addresses"},
      {"LISTENER holds another kind of group", "LISTENER = (QUEUE = (SIZE = 5))\n" + sids, "",
       no_place},
      {"an address list of words", "LISTENER = (ADDRESS_LIST = localhost)\n" + sids, "",
       no_place},
      {"a SID list of another kind",
       "LISTENER=(ADDRESS_LIST=)\nSID_LIST_LISTENER=(SIDS=(SID_NAME=one))\n", "",
       "line 2: the SID_LIST_LISTENER entry is not a SID_LIST or a SID_DESC, so the SID entry has "
       "no place in it"},
  });
}

// A database registered already keeps its entries: a new home, domain or
// password is not applied, and the run says so and exits 0.
TEST(LsnrsetupMerge, RegisteredAlreadyIsKeptAndSaid) {
  const std::vector<std::string> first = {"-s", "db1", "-h", "/opt/home", "-d", "example.net",
                                          "-p", kSecret};
  struct Case {
    std::vector<std::string> args;
    bool password_kept;
  } cases[] = {
      {{"-s", "db1", "-h", "/opt/other"}, false},
      {{"-s", "db1", "-h", "/opt/home", "-d", "example.org"}, false},
      {{"-s", "db1", "-h", "/opt/home", "-p", "another"}, true},
      {{"-s", "db1", "-h", "/opt/other", "-d", "example.org", "-p", "another"}, true},
  };
  for (const Case &c : cases) {
    Home h;
    ASSERT_EQ(0, h.run(first).status);
    const std::string before = slurp(h.home_file());
    process::Result r = h.run(c.args);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("lsnrsetup: db1 is registered in " + h.home_file() +
                  " already: its entries were kept as they were" +
                  (c.password_kept
                       ? "; the file's listener password was kept as it was (-p not used)"
                       : "") +
                  "\n",
              r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(before, slurp(h.home_file()));
    EXPECT_EQ(std::string::npos, r.out.find("another"));
  }
}

// Every refusal and failure exits 1 with one line on standard error that
// names the file and the reason, prints nothing else, and leaves what was
// there as it was. In the lines, "@" stands for the file and "$" for the
// QRM_ADMIN folder.
TEST(LsnrsetupRefusals, EachSaysWhyInOneLine) {
  struct Case {
    const char *label;
    // Prepares the home and the environment; returns the file concerned.
    std::string (*prepare)(Home &h, std::vector<std::string> *env);
    std::vector<std::string> args;
    std::string said;
    bool unprivileged;  // run as another user than root, for whom no folder is read-only
  };
  const std::vector<std::string> db1 = {"-s", "db1", "-h", "/opt/home"};
  const Case cases[] = {
      {"a read-only folder, no file yet",
       [](Home &h, std::vector<std::string> *) {
         EXPECT_EQ(0, chmod(h.admin.c_str(), 0555));
         return h.home_file();
       },
       db1, "nothing written to @: it cannot be created: Permission denied", true},
      {"a read-only folder, a file to merge into",
       [](Home &h, std::vector<std::string> *) {
         spit(h.home_file(), "LISTENER=(ADDRESS_LIST=)\n");
         EXPECT_EQ(0, chmod(h.admin.c_str(), 0555));
         return h.home_file();
       },
       db1, "@ left as it was: its new copy cannot be made beside it: Permission denied", true},
      {"a missing QRM_ADMIN folder",
       [](Home &h, std::vector<std::string> *env) {
         env->push_back("QRM_ADMIN=" + h.qrm + "/missing");
         return h.qrm + "/missing/listener.zel";
       },
       db1, "nothing written to @: the folder $/missing, named by QRM_ADMIN, does not exist",
       false},
      {"a malformed file",
       [](Home &h, std::vector<std::string> *) {
         spit(h.home_file(), "LISTENER=(ADDRESS_LIST=\n");
         return h.home_file();
       },
       db1, "@ left as it was: line 1: a group that is never closed", false},
      {"a value with (", [](Home &h, std::vector<std::string> *) { return h.home_file(); },
       {"-s", "db(1", "-h", "/opt/home"},
       "nothing written to @: the -s value holds \"(\", which the file would read as its own "
       "syntax",
       false},
      {"a SID of 1,100 characters",
       [](Home &h, std::vector<std::string> *) { return h.home_file(); },
       {"-s", std::string(1100, 's'), "-h", "/opt/home"},
       "nothing written to @: the values are too long: an entry of the file holds at most 1023 "
       "characters (-s has 1100, -h 9, -d 0)",
       false},
      {"listener.zel is a folder",
       [](Home &h, std::vector<std::string> *) {
         EXPECT_EQ(0, mkdir(h.home_file().c_str(), 0755));
         return h.home_file();
       },
       db1, "@ left as it was: it is a folder, not a file", false},
  };
  for (const Case &c : cases) {
    Home h;
    // Another user reaches the home through the scratch folder.
    ASSERT_EQ(0, chmod(h.dir.path().c_str(), 0755));
    std::vector<std::string> env = {"TUMBIX_HOME=" + h.home};
    const std::string file = c.prepare(h, &env);
    std::string said = "lsnrsetup: " + c.said + "\n";
    for (size_t at; (at = said.find('@')) != std::string::npos;) said.replace(at, 1, file);
    for (size_t at; (at = said.find('$')) != std::string::npos;) said.replace(at, 1, h.qrm);
    struct stat st;
    const bool regular = stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const std::string before = regular ? slurp(file) : "";
    const std::set<std::string> there = entries(h.admin);
    std::vector<std::string> argv = {"lsnrsetup"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    process::Result r =
        run_in("", LSNRSETUP_PROGRAM, argv, env, c.unprivileged ? kNobody : uid_t(-1));
    EXPECT_EQ(0, chmod(h.admin.c_str(), 0755));
    EXPECT_EQ(1, r.status) << c.label;
    EXPECT_EQ(said, r.err) << c.label;
    EXPECT_EQ("", r.out) << c.label;
    if (regular) { EXPECT_EQ(before, slurp(file)) << c.label; }
    EXPECT_EQ(there, entries(h.admin)) << c.label;
    EXPECT_TRUE(entries(h.qrm).empty()) << c.label;
  }
}

// A switch is one letter and its value the next argument or attached to
// it; anything else on the line is refused by name (status 2) before a file
// is touched, and a missing -s or -h is "Missing parameter" with the usage.
TEST(LsnrsetupOptions, CommandLineAsTyped) {
  const std::string usage = ncuxusage1;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // "@" stands for the home's listener file
  } cases[] = {
      {{"-sid", "DB1", "-home", "/opt/x"},
       2,
       "lsnrsetup: unexpected argument \"DB1\": -s takes \"id\" as its value (a switch is one "
       "letter, its value the next argument: -s DB1)\n" +
           usage},
      {{}, 1, "Missing parameter\n" + usage},
      {{"-h"}, 1, "Missing parameter\n" + usage},
      {{"-x"}, 2, "lsnrsetup: unknown switch -x\n" + usage},
      {{"-s", "db1", "-h", "/opt/x", "-S", "y"}, 2, "lsnrsetup: unknown switch -S\n" + usage},
      {{"--bogus", "-s", "db1", "-h", "/opt/x"}, 2, "lsnrsetup: unknown switch --bogus\n" + usage},
      {{"-s", "db1", "-h", "/opt/x", "stray"}, 2, "lsnrsetup: unexpected argument \"stray\"\n" + usage},
      {{"-s", "db1", "-h", "/opt/x", "-pTiger", "Lily7"},
       2,
       "lsnrsetup: argument 6, after the password, is not understood (not shown: it may be part "
       "of the password)\n" +
           usage},
      {{"-s", "db1", "-h", "/opt/x", "-p", "Tiger", "Lily7"},
       2,
       "lsnrsetup: argument 7, after the password, is not understood (not shown: it may be part "
       "of the password)\n" +
           usage},
      {{"-s", "DB1", "-h", "/opt/x", "-d", ".example.com"},
       1,
       "lsnrsetup: nothing written to @: the -d value \".example.com\" has an empty part between "
       "dots (give the domain as example.com)\n"},
      {{"-s", "DB1", "-h", "/opt/x", "-d", "example.com."},
       1,
       "lsnrsetup: nothing written to @: the -d value \"example.com.\" has an empty part between "
       "dots (give the domain as example.com)\n"},
      {{"-s", "DB1", "-h", "/opt/x", "-d", "example..com"},
       1,
       "lsnrsetup: nothing written to @: the -d value \"example..com\" has an empty part between "
       "dots (give the domain as example.com)\n"},
      {{"-s", "DB1", "-h", "opt/x"},
       1,
       "lsnrsetup: nothing written to @: the -h value \"opt/x\" is not an absolute path (the "
       "database's installation home, such as /opt/morvex)\n"},
  };
  for (const Case &c : cases) {
    Home h;
    process::Result r = h.run(c.args);
    std::string err = c.err;
    if (size_t at = err.find('@'); at != std::string::npos) err.replace(at, 1, h.home_file());
    EXPECT_EQ(c.status, r.status) << err;
    EXPECT_EQ(err, r.err);
    EXPECT_EQ("", r.out) << err;
    EXPECT_EQ(std::string::npos, r.err.find("Lily7"));
    EXPECT_TRUE(entries(h.admin).empty()) << err;
  }
  // What follows a password and is not understood may be the rest of it:
  // it is blanked where it stands too.
  Home h;
  process::Result r =
      h.faulty({"--show-args", "-s", "db1", "-h", "/opt/x", "-pTiger", "Lily7"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.out.find("\n-p     \n     \n")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Lily7"));
  // "-help" and --help ask for the usage, wherever they stand, and change
  // nothing.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-s", "DB1", "-help"}, {"--help"}, {"-x", "--help"}}) {
    r = h.run(args);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(0u, r.out.find("usage: lsnrsetup -s SID -h HOME [-d DOMAIN] [-p PASSWORD]\n"));
    EXPECT_EQ("", r.err);
    EXPECT_TRUE(entries(h.admin).empty());
  }
}

// A run says where the file is; the usage says how that place is chosen
// and where it is for the environment at hand. With neither QRM_ADMIN nor
// an installation home the file is in the current folder, and both say so.
TEST(LsnrsetupPlaces, SaysWhereTheFileIs) {
  const std::string note =
      " (the current folder: neither QRM_ADMIN nor an installation home is set)";
  Home h;
  char real[PATH_MAX];
  ASSERT_NE(nullptr, realpath(h.qrm.c_str(), real));
  const std::string cwd_file = std::string(real) + "/listener.zel";
  struct Case {
    const char *label;
    std::vector<std::string> env;
    std::string file;
    std::string note;
  } cases[] = {
      {"the home", {"TUMBIX_HOME=" + h.home}, h.home_file(), ""},
      {"QRM_ADMIN", {"TUMBIX_HOME=" + h.home, "QRM_ADMIN=" + h.qrm}, h.qrm_file(), ""},
      {"nothing set", {}, cwd_file, note},
  };
  for (const Case &c : cases) {
    process::Result r = run_in(h.qrm, LSNRSETUP_PROGRAM, {"lsnrsetup", "--help"}, c.env);
    EXPECT_EQ(0, r.status) << c.label;
    EXPECT_NE(std::string::npos, r.out.find("(it does not choose where the file goes)")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("below HOME")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\n  Here that is " + c.file + c.note + ".\n"))
        << c.label << "\n"
        << r.out;
    r = run_in(h.qrm, LSNRSETUP_PROGRAM, {"lsnrsetup", "-s", "db1", "-h", "/opt/home"}, c.env);
    EXPECT_EQ(0, r.status) << c.label << ": " << r.err;
    EXPECT_EQ("lsnrsetup: registered db1 in new file " + c.file + c.note + "\n", r.out);
    EXPECT_EQ(golden("new_db1.zel"), slurp(c.file)) << c.label;
    r = run_in(h.qrm, LSNRSETUP_PROGRAM, {"lsnrsetup", "-s", "db2", "-h", "/opt/home"}, c.env);
    EXPECT_EQ(0, r.status) << c.label << ": " << r.err;
    EXPECT_EQ("lsnrsetup: registered db2 in " + c.file + c.note + "\n", r.out);
    unlink(c.file.c_str());
  }
}

}  // namespace
