// Loading parameter sources: files found by the file-name search, included
// files, command-line texts, the names recorded, the errors handed over,
// single-key mode, running out of memory, and the protocol file.
#include <gtest/gtest.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/child_check.h"
#include "core/os/os_alloc.h"
#include "network/common/context/global_context.h"
#include "network/common/files/os_files.h"
#include "network/common/params/params_support.h"
#include "network/common/trace/trace_support.h"

namespace {

using patest::Table;
using patest::write;

std::string info_name(nlpatab *t, int which) {
  nlpainfo info{};
  EXPECT_EQ(nlpainf(nullptr, t, &info), 0);
  switch (which) {
    case 0: return std::string(info.sysbuf_nlpainfo, info.syslen_nlpainfo);
    case 1: return std::string(info.locbuf_nlpainfo, info.loclen_nlpainfo);
    default: return std::string(info.ifibuf_nlpainfo, info.ifilen_nlpainfo);
  }
}

// The system file found in the installation home, with an absolute and a
// relative include, continuation lines, quotes, comments and lists, read
// back as typed values.
TEST(ParamLoad, WirlexFileReadsBackTypedValues) {
  testsupport::temp_dir t;
  expect_in_child([&] {
    const std::string home = t / "home", admin = home + "/network/admin", work = t / "work";
    for (const std::string &d : {home, home + "/network", admin, work})
      CHILD_CHECK(mkdir(d.c_str(), 0777) == 0);
    setenv("TUMBIX_HOME", home.c_str(), 1);
    unsetenv("QRM_ADMIN");
    CHILD_CHECK(chdir(work.c_str()) == 0);
    const std::string common = write(t, "common.zel", "common_key = from common\nTRACE_LEVEL = 4\n");
    write(t, "work/relative.zel", "# relative to the current directory\nrelative_key = yes\n");
    write(t, "home/network/admin/wirlex.zel",
          "# system parameters\n"
          "trace_level = 16\n"
          "trace_unsigned = 4000000000\n"
          "names.directory_path = (TNSNAMES,   # first\n"
          "                        HOSTNAME)\n"
          "\n"
          "log_on = Yes\n"
          "banner = \"Welcome   to   test\"\n"
          "quoted = 'single  q'\n"
          "ifile = " + common + "\n"
          "IFILE = Relative.ZEL\n"
          "last = done\n");
    nlfn fn{};
    fn.nlfnevname = "QRM_ADMIN";
    fn.nlfnevsize = 9;
    fn.nlfnprod = "network";
    fn.nlfnpsize = 7;
    fn.nlfnsprod = "admin";
    fn.nlfnspsize = 5;
    fn.nlfnsname = "wirlex";
    fn.nlfnssize = 6;
    fn.nlfnename = "zel";
    fn.nlfnesize = 3;
    nlepe pe{};
    nlpatab *tab = nullptr;
    CHILD_CHECK(nlpains(&pe, &tab, 0, &fn, nullptr, 0, nullptr, nullptr, 0, nullptr) == 0);
    CHILD_CHECK(pe.nlepenerrs == 0);

    int32_t level = 0;
    CHILD_CHECK(nlpagip(&pe, tab, "TRACE_LEVEL", 11, 0, &level) == 0 && level == 4);
    uint32_t big = 0;
    CHILD_CHECK(nlpagup(&pe, tab, "trace_unsigned", 14, 0, &big) == 0 && big == 4000000000u);
    int32_t on = -1;
    CHILD_CHECK(nlpagbp(&pe, tab, "log_on", 6, 0, &on) == 0 && on == 1);
    CHILD_CHECK(nlpagbp(&pe, tab, "relative_key", 12, 0, &on) == 0 && on == 1);
    uint32_t count = 0;
    CHILD_CHECK(nlpagvc(&pe, tab, "names.directory_path", 20, &count) == 0 && count == 2);
    const char *text = nullptr;
    size_t len = 0;
    CHILD_CHECK(nlpagsp(&pe, tab, "names.directory_path", 20, 0, &text, &len) == 0);
    CHILD_CHECK(std::string(text, len) == "(TNSNAMES, HOSTNAME)");
    CHILD_CHECK(nlpagsp(&pe, tab, "names.directory_path", 20, 2, &text, &len) == 0);
    CHILD_CHECK(std::string(text, len) == "HOSTNAME");
    CHILD_CHECK(nlpafind(&pe, tab, "names.directory_path", 20, "hostname", 8) == 0);
    CHILD_CHECK(nlpafind(&pe, tab, "names.directory_path", 20, "ldap", 4) == NLPA_ERR_NOTITEM);
    CHILD_CHECK(nlpagsp(&pe, tab, "banner", 6, 0, &text, &len) == 0);
    CHILD_CHECK(std::string(text, len) == "Welcome   to   test");
    CHILD_CHECK(nlpagsp(&pe, tab, "quoted", 6, 1, &text, &len) == 0);
    CHILD_CHECK(std::string(text, len) == "'single  q'");
    CHILD_CHECK(nlpagsp(&pe, tab, "common_key", 10, 0, &text, &len) == 0);
    CHILD_CHECK(std::string(text, len) == "from common");
    CHILD_CHECK(nlpagsp(&pe, tab, "last", 4, 0, &text, &len) == 0);
    CHILD_CHECK(info_name(tab, 0) == admin + "/wirlex.zel");
    CHILD_CHECK(info_name(tab, 1).empty());
    // The last file included at depth 1, lower-cased as relative names are.
    CHILD_CHECK(info_name(tab, 2) == "relative.zel");
    CHILD_CHECK(nlpatrm(&pe, &tab) == 0 && tab == nullptr);
  });
}

// A file that includes itself is read five times deep; the fifth include
// gives 430 and the entries after it are still read.
TEST(ParamLoad, IncludeLoopStopsAtTheFifthLevel) {
  testsupport::temp_dir dir;
  const std::string self = dir / "loop.zel";
  write(dir, "loop.zel", "x = 1\nifile = " + self + "\ny = 2\n");
  Table tb(self);
  EXPECT_EQ(tb.rc, NLPA_ERR_DEPTH);
  EXPECT_EQ(tb.errors(), (std::vector<int>{NLPA_ERR_DEPTH}));
  EXPECT_EQ(tb.text("x"), "1");
  EXPECT_EQ(tb.text("y"), "2");
}

TEST(ParamLoad, IncludeChainKeepsWhatWasRead) {
  testsupport::temp_dir dir;
  for (int i = 0; i <= 5; i++) {
    std::string text = "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    if (i < 5) text += "ifile = " + (dir / ("f" + std::to_string(i + 1) + ".zel")) + "\n";
    text += "after" + std::to_string(i) + " = yes\n";
    write(dir, "f" + std::to_string(i) + ".zel", text);
  }
  Table tb(dir / "f0.zel");
  EXPECT_EQ(tb.rc, NLPA_ERR_DEPTH);
  EXPECT_EQ(tb.errors(), (std::vector<int>{NLPA_ERR_DEPTH}));
  for (int i = 0; i <= 4; i++) {
    EXPECT_EQ(tb.text("k" + std::to_string(i)), std::to_string(i)) << i;
    EXPECT_EQ(tb.text("after" + std::to_string(i)), "yes") << i;
  }
  EXPECT_EQ(tb.text("k5"), "<408>");
  EXPECT_EQ(info_name(tb.t, 2), dir / "f1.zel");
}

// The local file's name is the file named by the caller; nested includes
// do not replace it, and the first level of them is the included name.
TEST(ParamLoad, LocalFileNameIsTheCallersFile) {
  testsupport::temp_dir dir;
  write(dir, "f2.zel", "two = 2\n");
  write(dir, "f1.zel", "one = 1\nifile = " + (dir / "f2.zel") + "\n");
  const std::string local = write(dir, "local.zel", "l = 0\nifile = " + (dir / "f1.zel") + "\n");
  Table tb(local, {}, NLPA_OPT_LOCAL);
  EXPECT_EQ(tb.rc, 0);
  EXPECT_EQ(tb.text("two"), "2");
  EXPECT_EQ(info_name(tb.t, 1), local);
  EXPECT_EQ(info_name(tb.t, 2), dir / "f1.zel");
  EXPECT_EQ(info_name(tb.t, 0), "");
}

// Names longer than the table's fields are refused before anything is
// opened, with the file layer's code for a long name, and recorded cut
// with a visible mark.
TEST(ParamLoad, FileNamesLongerThanTheFieldsAreRefused) {
  testsupport::temp_dir dir;
  // An existing file whose full name is longer than 256 characters.
  std::string deep = dir.path().string();
  while (deep.size() <= NLPA_NAMEMAX) {
    deep += "/" + std::string(60, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0777), 0);
  }
  const std::string far = deep + "/far.zel";
  testsupport::spit(far, "far = 1\n");
  const std::string cut = far.substr(0, NLPA_NAMEMAX - 3) + "...";

  Table top(far);
  EXPECT_EQ(top.rc, NLPA_ERR_NOFILE);
  EXPECT_EQ(top.pe.nlepesrc.slercoer, SNLF_ERR_OHDNAME);
  EXPECT_EQ(top.pe.nlepesemfi, NLEPE_FAC_OS);
  EXPECT_EQ(top.text("far"), "<408>");
  EXPECT_EQ(info_name(top.t, 0), cut);

  Table inc(write(dir, "top.zel", "a = 1\nifile = " + far + "\nb = 2\n"));
  EXPECT_EQ(inc.rc, NLPA_ERR_NOFILE);
  EXPECT_EQ(inc.pe.nlepesrc.slercoer, SNLF_ERR_OHDNAME);
  EXPECT_EQ(info_name(inc.t, 2), cut);
  EXPECT_EQ(inc.text("a"), "1");
  EXPECT_EQ(inc.text("b"), "2");
  EXPECT_EQ(inc.text("far"), "<408>");
}

// Only a regular file is read: a FIFO (whose open would wait for a writer
// that never comes), a device and a directory give 405 with the open's
// failure, whether named directly or included; the including file is read
// on. Each load runs in a child under an alarm, so that a wait fails.
TEST(ParamLoad, FilesThatAreNotRegularGive405) {
  testsupport::temp_dir dir;
  const std::string fifo = dir / "fifo.zel", sub = dir / "sub.zel";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  struct Case {
    std::string name;
    int os_errno;
  } cases[] = {{fifo, ENODEV}, {"/dev/null", ENODEV}, {"/dev/zero", ENODEV}, {sub, EISDIR}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    expect_in_child([&] {
      alarm(20);
      Table top(c.name);
      CHILD_CHECK_CASE(top.rc == NLPA_ERR_NOFILE, c.name.c_str());
      CHILD_CHECK_CASE(top.pe.nlepesrc.slercoer == SNLF_ERR_OHD, c.name.c_str());
      CHILD_CHECK_CASE(top.pe.nlepesrc.slercerrno == c.os_errno,
                       c.name.c_str());
      Table inc(write(dir, "top.zel", "a = 1\nifile = " + c.name + "\nb = 2\n"));
      CHILD_CHECK_CASE(inc.rc == NLPA_ERR_NOFILE, c.name.c_str());
      CHILD_CHECK_CASE(inc.text("a") == "1" && inc.text("b") == "2", c.name.c_str());
    });
  }
}

// A file that is not there gives 405 with the search's failure, and the
// name it would have had is recorded; read with command-line texts, the
// missing file is no error.
TEST(ParamLoad, MissingFileGives405UnlessTheCommandLineIsRead) {
  testsupport::temp_dir dir;
  nlfn fn{};
  const std::string d = dir.path().string();
  fn.nlfndname = d.c_str();
  fn.nlfndsize = static_cast<uint32_t>(d.size());
  fn.nlfnsname = "NotThere";
  fn.nlfnssize = 8;
  fn.nlfnename = "zel";
  fn.nlfnesize = 3;
  nlepe pe{};
  nlpatab *tab = nullptr;
  EXPECT_EQ(nlpains(&pe, &tab, 0, &fn, nullptr, 0, nullptr, nullptr, 0, nullptr), NLPA_ERR_NOFILE);
  EXPECT_EQ(patest::codes(pe), (std::vector<int>{NLPA_ERR_NOFILE}));
  EXPECT_EQ(pe.nlepestk[0].nlertflag, 4);
  EXPECT_EQ(pe.nlepesrc.slercoer, NLFN_ERR_NOTFOUND);
  EXPECT_EQ(info_name(tab, 0), d + "/notthere.zel");
  // The caller's descriptor is left as it was.
  EXPECT_EQ(fn.nlfnflag, 0);

  nlepe pe2{};
  const char *argv[] = {"a = 1"};
  EXPECT_EQ(nlpains(&pe2, &tab, NLPA_OPT_ARGV, &fn, nullptr, 0, nullptr, nullptr, 1, argv), 0);
  EXPECT_EQ(pe2.nlepenerrs, 0);
  EXPECT_EQ(pe2.nlepesrc.slercoer, 0);
  const char *v = nullptr;
  size_t len = 0;
  EXPECT_EQ(nlpagsp(&pe2, tab, "a", 1, 0, &v, &len), 0);
  EXPECT_EQ(nlpatrm(&pe2, &tab), 0);
}

// Include texts on the command line are read first, so a command-line
// value replaces the included file's; each text holds one entry.
TEST(ParamLoad, CommandLineReadsIncludesFirst) {
  testsupport::temp_dir dir;
  const std::string inc = write(dir, "inc.zel", "a = from file\nb = file b\n");
  const std::string include_text = "IFILE=" + inc;
  Table tb("", {"a=from argv", include_text.c_str(), "c = 1\nd = 2", "  e = 3"});
  EXPECT_EQ(tb.rc, NLPA_ERR_INDENT);
  EXPECT_EQ(tb.text("a"), "from argv");
  EXPECT_EQ(tb.text("b"), "file b");
  EXPECT_EQ(tb.text("c"), "1");
  EXPECT_EQ(tb.text("d"), "<408>");
  EXPECT_EQ(tb.text("e"), "<408>");
  EXPECT_EQ(info_name(tb.t, 2), inc);
  EXPECT_EQ(info_name(tb.t, 0), "");
}

// A file that opens but cannot be read is not taken as read.
TEST(ParamLoad, UnreadableIncludeIsAnError) {
  testsupport::temp_dir dir;
  // A regular file that opens but fails its first read (nothing is mapped
  // at offset 0 of a process's memory).
  Table tb(write(dir, "top.zel", "a = 1\nifile = /proc/self/mem\nb = 2\n"));
  EXPECT_EQ(tb.rc, NLPA_ERR_NOFILE);
  EXPECT_EQ(tb.pe.nlepesrc.slercoer, SNLF_ERR_GCH);
  EXPECT_EQ(tb.text("a"), "1");
  EXPECT_EQ(tb.text("b"), "2");
}

// The load's errors replace the caller's records, but the caller's text
// buffer stays its own; beyond five errors the last ones are lost and the
// overflow is marked.
TEST(ParamLoad, ErrorsHandedOverKeepTheCallersBuffer) {
  testsupport::temp_dir dir;
  const std::string path = write(dir, "f.zel", " a\n b\n c\n d\n e\n , = 1\n");
  char buf[64];
  nlepe pe{};
  pe.nlepe_buf = buf;
  pe.nlepe_bsize = sizeof buf;
  pe.nlepe_blen = 7;
  patest::Path p(path);
  nlpatab *tab = nullptr;
  EXPECT_EQ(nlpains(&pe, &tab, 0, &p.fn, nullptr, 0, nullptr, nullptr, 0, nullptr), NLPA_ERR_INDENT);
  EXPECT_EQ(patest::codes(pe), (std::vector<int>{425, 425, 425, 425, 425}));
  EXPECT_EQ(pe.nlepesie, NLEPE_SIE_OVERFLOW);
  EXPECT_EQ(pe.nlepe_buf, buf);
  EXPECT_EQ(pe.nlepe_bsize, sizeof buf);
  EXPECT_EQ(pe.nlepe_blen, 7);
  EXPECT_EQ(nlpatrm(&pe, &tab), 0);
}

// Single-key mode hands back one value, into the caller's buffer or as a
// heap copy, and leaves the caller's table alone.
TEST(ParamLoad, SingleKeyModeHandsBackOneValue) {
  testsupport::temp_dir dir;
  patest::Path p(write(dir, "f.zel", "a = 1\nx, Key = (v, w)\nb = 2\n"));
  nlpatab *mine = nullptr;
  nlepe pe{};
  ASSERT_EQ(nlpains(&pe, &mine, NLPA_OPT_CREATE, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr), 0);
  ASSERT_EQ(nlpassp(&pe, mine, 1, "k", 1, "v", 1), 0);
  nlpatab *const kept = mine;

  char *value = nullptr;
  size_t len = 0;
  EXPECT_EQ(nlpains(&pe, &mine, NLPA_OPT_SINGLE, &p.fn, "KEY", 3, &value, &len, 0, nullptr), 0);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(value, len), "(v, w)");
  EXPECT_EQ(value[len], '\0');
  free(value);
  EXPECT_EQ(mine, kept);

  char buf[7];
  value = buf;
  len = sizeof buf;
  EXPECT_EQ(nlpains(&pe, &mine, NLPA_OPT_SINGLE, &p.fn, "key", 3, &value, &len, 0, nullptr), 0);
  EXPECT_EQ(std::string(buf), "(v, w)");
  EXPECT_EQ(len, 6u);
  len = 6;
  EXPECT_EQ(nlpains(&pe, &mine, NLPA_OPT_SINGLE, &p.fn, "key", 3, &value, &len, 0, nullptr),
            NLPA_ERR_TOOSMALL);
  // A command-line text is searched too; without a hit the load fails.
  const char *argv[] = {"other = 3"};
  value = nullptr;
  len = 0;
  EXPECT_EQ(nlpains(&pe, &mine, NLPA_OPT_SINGLE | NLPA_OPT_ARGV, &p.fn, "other", 5, &value, &len,
                    1, argv),
            0);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(value), "3");
  free(value);
  value = nullptr;
  EXPECT_EQ(nlpains(&pe, &mine, NLPA_OPT_SINGLE, &p.fn, "none", 4, &value, &len, 0, nullptr),
            NLPA_ERR_NOKEY);
  EXPECT_EQ(value, nullptr);

  const char *v = nullptr;
  EXPECT_EQ(nlpagsp(&pe, mine, "k", 1, 0, &v, &len), 0);
  EXPECT_EQ(nlpagsp(&pe, mine, "a", 1, 0, &v, &len), NLPA_ERR_NOKEY);
  EXPECT_EQ(nlpatrm(&pe, &mine), 0);
}

// Every allocation of a load can fail: the load answers 402 (kind 8) or
// 406, keeps what it stored, and frees everything with the table.
TEST(ParamLoad, EveryAllocationFailureIsReported) {
  testsupport::temp_dir dir;
  const std::string inc = write(dir, "inc.zel", "i = (1, 2)\n");
  const std::string path =
      write(dir, "f.zel", "a, b = (x, y)\nc = \"q  q\"\nifile = " + inc + "\nA = 2\n");
  const char *argv[] = {"d = 4", "ifile = missing.zel"};
  bool clean = false;
  for (uint32_t n = 1; n < 200 && !clean; n++) {
    nlepe pe{};
    nlpatab *tab = nullptr;
    patest::Path p(path);
    slallocfailnth(n);
    const int32_t rc = nlpains(&pe, &tab, NLPA_OPT_ARGV, &p.fn, nullptr, 0, nullptr, nullptr, 2, argv);
    slallocfailnth(0);
    const std::vector<int> errs = patest::codes(pe);
    const bool nomem = std::find(errs.begin(), errs.end(), NLPA_ERR_NOMEM) != errs.end() ||
                       std::find(errs.begin(), errs.end(), NLPA_ERR_INDEX) != errs.end();
    EXPECT_TRUE(rc == NLPA_ERR_NOFILE || rc == NLPA_ERR_NOMEM || rc == NLPA_ERR_INDEX) << n << " " << rc;
    for (int i = 0; i < pe.nlepenerrs; i++) {
      if (pe.nlepestk[i].nlertcode == NLPA_ERR_NOMEM) {
        EXPECT_EQ(pe.nlepestk[i].nlertflag, 8) << n;
      }
    }
    if (tab != nullptr) {
      // Lookups of a partly loaded table work; a list item may still need memory.
      const char *v = nullptr;
      size_t len = 0;
      nlpagsp(nullptr, tab, "b", 1, 2, &v, &len);
      nlpagsp(nullptr, tab, "i", 1, 1, &v, &len);
      EXPECT_EQ(nlpatrm(nullptr, &tab), 0);
    }
    // The run without any failure: only the missing include is reported.
    clean = !nomem && errs == std::vector<int>{NLPA_ERR_NOFILE};
  }
  EXPECT_TRUE(clean);
}

// The protocol file: the user's dot-file in HOME when there is one, else
// protocol.zel through QRM_ADMIN; errors go to the global's record.
TEST(ParamLoad, ProtocolFileFromHomeThenAdminDirectory) {
  testsupport::temp_dir t;
  expect_in_child([&] {
    const std::string home = t / "home", admin = t / "admin", inst = t / "inst";
    for (const std::string &d : {home, admin, inst}) CHILD_CHECK(mkdir(d.c_str(), 0777) == 0);
    setenv("HOME", home.c_str(), 1);
    setenv("QRM_ADMIN", admin.c_str(), 1);
    setenv("TUMBIX_HOME", inst.c_str(), 1);
    nlepe pe{};
    nlstdgd gd{};
    gd.nlsgdnpe = &pe;
    nlpatab *tab = nullptr;
    // Neither file: 405 from the shared search, the user's file not reported.
    CHILD_CHECK(nlpaload(&gd, &tab) == NLPA_ERR_NOFILE);
    CHILD_CHECK(patest::codes(pe) == std::vector<int>{NLPA_ERR_NOFILE});
    CHILD_CHECK(pe.nlepesrc.slercoer == NLFN_ERR_NOTFOUND);
    CHILD_CHECK(tab != nullptr);
    CHILD_CHECK(nlpatrm(nullptr, &tab) == 0);

    write(t, "admin/protocol.zel", "tcp.nodelay = yes\n");
    pe = nlepe{};
    CHILD_CHECK(nlpaload(&gd, &tab) == 0 && pe.nlepenerrs == 0);
    CHILD_CHECK(info_name(tab, 0) == admin + "/protocol.zel");
    int32_t on = 0;
    CHILD_CHECK(nlpagbp(nullptr, tab, "TCP.NODELAY", 11, 0, &on) == 0 && on == 1);
    CHILD_CHECK(nlpatrm(nullptr, &tab) == 0);

    write(t, "home/.protocol.zel", "tcp.nodelay = no\n");
    CHILD_CHECK(nlpaload(&gd, &tab) == 0 && pe.nlepenerrs == 0);
    CHILD_CHECK(info_name(tab, 0) == home + "/.protocol.zel");
    CHILD_CHECK(nlpagbp(nullptr, tab, "tcp.nodelay", 11, 0, &on) == 0 && on == 0);
    CHILD_CHECK(nlpatrm(nullptr, &tab) == 0);
    CHILD_CHECK(nlpaload(&gd, nullptr) == NLPA_ERR_NOTABLE);
  });
}


// With the process trace on, the protocol file load writes the name of the
// file it read (the user's) or read or tried (the shared one); with the
// trace off it writes nothing.
TEST(ParamLoad, ProtocolFileNameTraced) {
  testsupport::temp_dir t;
  expect_in_child([&] {
    const std::string home = t / "home", admin = t / "admin";
    for (const std::string &d : {home, admin}) CHILD_CHECK(mkdir(d.c_str(), 0777) == 0);
    setenv("HOME", home.c_str(), 1);
    setenv("QRM_ADMIN", admin.c_str(), 1);
    nlepe pe{};
    CHILD_CHECK(nleminz(nullptr, &nlstdgbl.nlsgdnec, nullptr, nullptr, 0, nullptr, nullptr) == 0);
    tracetest::TraceFile f(t.path().string(), "cli.trc");
    CHILD_CHECK(f.h != nullptr);
    nldtcx *cx = nullptr;
    CHILD_CHECK(nldtincfg(&pe, &cx, f.h, nullptr) == 0);
    nlstdgd gd{};
    gd.nlsgdnpe = &pe;
    gd.nlsgdntc = cx;
    nlpatab *tab = nullptr;

    // Level 0: the trace is off and nothing is written.
    write(t, "admin/protocol.zel", "tcp.nodelay = yes\n");
    CHILD_CHECK(nlpaload(&gd, &tab) == 0);
    CHILD_CHECK(f.text().empty());
    CHILD_CHECK(nlpatrm(nullptr, &tab) == 0);

    CHILD_CHECK(nldtlvlalter(&pe, cx, NLDT_LEVEL_ADMIN) == 0);
    CHILD_CHECK(nlpaload(&gd, &tab) == 0 && pe.nlepenerrs == 0);
    std::string want = "nlpaload: protocol file read or tried: " + admin + "/protocol.zel\n";
    CHILD_CHECK(f.text() == want);
    CHILD_CHECK(nlpatrm(nullptr, &tab) == 0);

    write(t, "home/.protocol.zel", "tcp.nodelay = no\n");
    CHILD_CHECK(nlpaload(&gd, &tab) == 0 && pe.nlepenerrs == 0);
    want += "nlpaload: protocol file read: " + home + "/.protocol.zel\n";
    CHILD_CHECK(f.text() == want);
    CHILD_CHECK(nlpatrm(nullptr, &tab) == 0);

    // A file tried and missing is named too; the load's error stays its own.
    CHILD_CHECK(unlink((home + "/.protocol.zel").c_str()) == 0);
    CHILD_CHECK(unlink((admin + "/protocol.zel").c_str()) == 0);
    CHILD_CHECK(nlpaload(&gd, &tab) == NLPA_ERR_NOFILE);
    CHILD_CHECK(patest::codes(pe) == std::vector<int>{NLPA_ERR_NOFILE});
    want += "nlpaload: protocol file read or tried: " + admin + "/protocol.zel\n";
    CHILD_CHECK(f.text() == want);
    CHILD_CHECK(nlpatrm(nullptr, &tab) == 0);
    nldtdestroy(&pe, &cx);
  });
}

}  // namespace
