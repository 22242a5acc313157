// The listener configuration file: reading, defaults, writing, path
// translation (which must never leave a mapped directory) and MIME types.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "gateway/listener/listener.h"
#include "gateway/sosd/sosd.h"

namespace {

// Feeds small configuration texts through the listener's real reader and compares the resulting
// settings, the file written back and the paths translated from URLs. The fixture gives each test
// its own temporary directory and at most one live configuration, which read() replaces and
// translate() uses, so a test has to call read() before it translates anything. Failed writes are
// provoked through a process-wide switch that is set around each write and cleared again. The
// checks of single values, credentials and log levels need no file and run without the fixture.
class ListenerConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the template must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/mvx_lcfg_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    // A test that never calls read() arrives here with a null configuration.
    wwwlcfc_FreeContext(cfg_);
    std::string cmd = "rm -rf " + dir_;
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  // The returned pointer belongs to the fixture and is valid until the next read() or TearDown, so
  // a test that reads twice must take the new pointer.
  wwwlcfg *read(const std::string &text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream(dir_ + "/l.cfg") << text;
    wwwlcfc_FreeContext(cfg_);
    cfg_ = static_cast<wwwlcfg *>(calloc(1, sizeof(wwwlcfg)));
    EXPECT_EQ(wwwlcrs_ReadServerCfg(cfg_, (dir_ + "/l.cfg").c_str()), 1);
    return cfg_;
  }
  std::string translate(const char *url) {
    char *p = wwwlcpt_PathTranslated(cfg_, url);
    std::string out = p != nullptr ? p : "<none>";
    free(p);
    return out;
  }
  std::string dir_;
  wwwlcfg *cfg_ = nullptr;
};

TEST_F(ListenerConfig, EmptyFileTakesTheDefaultsAndIsNotWrittenBack) {
  wwwlcfg *c = read("");
  EXPECT_STREQ(c->defmime, "application/octet-stream");
  // The cache size is kept in bytes while the file gives it in units of 1024: the default of 100
  // becomes 102400.
  EXPECT_EQ(c->filecache, 102400);
  EXPECT_EQ(c->filethreads, 5);
  EXPECT_EQ(c->dispthreads, 7);
  EXPECT_EQ(c->loglevel, 0);
  EXPECT_EQ(c->ndirmaps, 0);
  EXPECT_EQ(c->nmime, 0);
  EXPECT_EQ(c->readtimeout, 10);
  EXPECT_EQ(c->maxbody, 1024 * 1024);
  // With nothing read from the file the writer returns 0 and must not even create the output.
  EXPECT_EQ(wwwlcws_WriteServerCfg(c, (dir_ + "/out.cfg").c_str()), 0);
  EXPECT_NE(access((dir_ + "/out.cfg").c_str(), F_OK), 0);
}

TEST_F(ListenerConfig, MissingFileIsReported) {
  wwwlcfg c{};
  EXPECT_EQ(wwwlcrs_ReadServerCfg(&c, (dir_ + "/none.cfg").c_str()), 0);
}

TEST_F(ListenerConfig, ServerKeysAndLevels) {
  // Section names match in either case, leading blanks are skipped, and HomePage ends at its first
  // blank. MaxFileCache 200 becomes 200 * 1024 = 204800, MaxBodySize 4 becomes 4096, the
  // non-numeric thread count falls back to 7, and an empty OnlyClient stays null.
  wwwlcfg *c = read(
      "[server]\n  HomePage = index.html extra\n\tMaxFileCache = 200\nMaxDispatcherThreads = x\n"
      "LoggingLevel = edebug\nOnlyClient =\nMaxBodySize = 4\nReadTimeout = 3\n");
  EXPECT_STREQ(c->homepage, "index.html");
  EXPECT_EQ(c->filecache, 204800);
  EXPECT_EQ(c->dispthreads, 7);
  EXPECT_EQ(c->loglevel, 5);
  EXPECT_EQ(c->onlyclient, nullptr);
  EXPECT_EQ(c->maxbody, 4096);
  EXPECT_EQ(c->readtimeout, 3);
  // Case does not matter, and "Stand" is enough for level 1, yet "Testing" is not taken for "test"
  // (-1). An unknown name gives 0, the same as "none".
  const struct {
    const char *name;
    int32_t level;
  } levels[] = {{"Testing", 0}, {"Stand", 1}, {"test", -1}, {"ETEST", -2}, {"Extended", 2},
                {"Error", 3},   {"debug", 4}, {"none", 0},  {"bogus", 0}};
  for (const auto &l : levels) EXPECT_EQ(wwwlcll_LogLevel(l.name), l.level) << l.name;
}

// The one check of a [SERVER] value that the start and the administration
// page share: taken as written, read otherwise (and how), or refused.
TEST(ListenerConfigCheck, EachValueAsTheListenerTakesIt) {
  // Leading digits decide between a reading and a refusal: "2x" is read as 2, but "20000x" is
  // refused because 20000 is already over 10000. Without leading digits the default is reported,
  // in the file's own unit (100 for MaxFileCache, not 102400). Messages spell the key in its
  // standard form even when it was given in lower case.
  const struct {
    const char *key, *value;
    int32_t verdict;
    const char *why, *reading;
  } cases[] = {
      {"MaxDispatcherThreads", "7", WWWL_VALUE_TAKEN, "", ""},
      {"MaxDispatcherThreads", "10000", WWWL_VALUE_TAKEN, "", ""},
      {"MaxDispatcherThreads", "0", WWWL_VALUE_TAKEN, "", ""},
      {"MaxDispatcherThreads", "", WWWL_VALUE_TAKEN, "", ""},
      {"MaxDispatcherThreads", "10001", WWWL_VALUE_REFUSED,
       "MaxDispatcherThreads = 10001 is not a whole number from 1 to 10000", ""},
      {"MaxDispatcherThreads", "100000", WWWL_VALUE_REFUSED,
       "MaxDispatcherThreads = 100000 is not a whole number from 1 to 10000", ""},
      {"MaxFileThreads", "99999999999999999999", WWWL_VALUE_REFUSED,
       "MaxFileThreads = 99999999999999999999 is not a whole number from 1 to 10000", ""},
      {"MaxFileThreads", "20000x", WWWL_VALUE_REFUSED,
       "MaxFileThreads = 20000x is not a whole number from 1 to 10000", ""},
      {"MaxFileThreads", "abc", WWWL_VALUE_READ, "MaxFileThreads = abc is not a whole number", "5"},
      {"MaxFileThreads", "2x", WWWL_VALUE_READ, "MaxFileThreads = 2x is not a whole number", "2"},
      {"MaxFileThreads", "-3", WWWL_VALUE_READ, "MaxFileThreads = -3 is not a whole number", "5"},
      {"maxfilethreads", "+4", WWWL_VALUE_READ, "MaxFileThreads = +4 is not a whole number", "4"},
      {"MaxFileCache", "lots", WWWL_VALUE_READ, "MaxFileCache = lots is not a whole number", "100"},
      {"LoggingLevel", "Loud", WWWL_VALUE_READ,
       "LoggingLevel = Loud is not a level (Test, ETest, None, Standard, Extended, Error, Debug, "
       "EDebug)",
       "None"},
      {"LoggingLevel", "none", WWWL_VALUE_TAKEN, "", ""},
      {"ReadTimeout", "0", WWWL_VALUE_REFUSED, "ReadTimeout = 0 is not a whole number greater than 0",
       ""},
      {"MaxBodySize", "2M", WWWL_VALUE_REFUSED,
       "MaxBodySize = 2M is not a whole number greater than 0", ""},
      {"HomePage", "anything at all", WWWL_VALUE_TAKEN, "", ""},
      {"NoSuchSetting", "1", WWWL_VALUE_TAKEN, "", ""},
  };
  for (const auto &c : cases) {
    // Both buffers start as "x", so a call that leaves one untouched fails the comparison; a value
    // that is taken must clear both.
    char why[256] = "x", reading[32] = "x";
    EXPECT_EQ(wwwlcsv_CheckServerValue(c.key, c.value, why, sizeof why, reading, sizeof reading),
              c.verdict)
        << c.key << " = " << c.value;
    EXPECT_STREQ(why, c.why) << c.key << " = " << c.value;
    EXPECT_STREQ(reading, c.reading) << c.key << " = " << c.value;
  }
}

// A thread count beyond the limit never reaches the listener, even from a
// file read at a switch to new settings (the start refuses such a file):
// it reads as the default.
TEST_F(ListenerConfig, AThreadCountBeyondTheLimitReadsAsTheDefault) {
  // The second number does not fit in 32 bits either; it must give the default, not a wrapped
  // value.
  wwwlcfg *c = read("[SERVER]\nMaxDispatcherThreads = 100000\nMaxFileThreads = 99999999999\n");
  EXPECT_EQ(c->dispthreads, 7);
  EXPECT_EQ(c->filethreads, 5);
  // Both ends of the permitted range, 1 and 10000, are kept as written.
  c = read("[SERVER]\nMaxDispatcherThreads = 10000\nMaxFileThreads = 1\n");
  EXPECT_EQ(c->dispthreads, 10000);
  EXPECT_EQ(c->filethreads, 1);
}

TEST_F(ListenerConfig, WritesWhatItReadAndReadsItBack) {
  wwwlcfg *c = read(
      "[SERVER]\nMaxFileCache = 200\nHomePage = /x/home\n[DirMaps]\n/u/docs /docs\n"
      "[MIMETypes]\ntext/html  html htm\nimage/gif\n");
  std::string out = dir_ + "/out.cfg";
  ASSERT_EQ(wwwlcws_WriteServerCfg(c, out.c_str()), 1);
  std::stringstream s;
  s << std::ifstream(out).rdbuf();
  std::string text = s.str();
  // The value goes back in the file's unit: 204800 bytes are written as 200. A setting the file
  // left out appears behind a semicolon, directories gain their closing slash, and a MIME type
  // without extensions gets "na".
  EXPECT_NE(text.find("MaxFileCache = 200\n"), std::string::npos) << text;
  EXPECT_NE(text.find(";LoggingLevel = Standard\n"), std::string::npos);
  EXPECT_NE(text.find("/u/docs/  /docs/\n"), std::string::npos);
  EXPECT_NE(text.find("image/gif  na\n"), std::string::npos);
  wwwlcfg again{};
  ASSERT_EQ(wwwlcrs_ReadServerCfg(&again, out.c_str()), 1);
  EXPECT_EQ(again.filecache, 204800);
  EXPECT_EQ(again.nmime, 2);
  EXPECT_EQ(again.ndirmaps, 1);
  // FreeContext is given a heap block, as in read(), so the stack struct is moved into one first.
  // The copy is shallow and takes over the pointers; freeing through both would free them twice.
  wwwlcfg *copy = static_cast<wwwlcfg *>(malloc(sizeof(wwwlcfg)));
  *copy = again;
  wwwlcfc_FreeContext(copy);
}

// The file is replaced whole or not at all: a write that fails anywhere
// leaves the old file as it was, and no temporary file behind.
TEST_F(ListenerConfig, AFailedWriteKeepsTheOldFile) {
  // This text differs from what the writer would produce, so even a partial replacement shows up.
  const std::string old = ";\n[SERVER]\nHomePage = /old/home\n[MIMETypes]\ntext/html  html\n";
  wwwlcfg *c = read(
      "[SERVER]\nHomePage = /x/home\nLoggingLevel = Debug\n[DirMaps]\n/u/docs /docs\n"
      "/u/img /img\n[MIMETypes]\ntext/html  html htm\nimage/gif gif\n");
  std::string out = dir_ + "/out.cfg";
  auto text_of = [](const std::string &path) {
    std::stringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
  };
  // Directory order is unspecified; the set sorts the names so that two listings can be compared.
  auto entries = [this] {
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir_)) names.insert(e.path().filename());
    std::string list;
    for (const std::string &name : names) list += name + "\n";
    return list;
  };
  std::ofstream(out) << old;
  const auto before = entries();
  int lines = 0;
  // Each pass makes a later write fail, until n exceeds the number of writes and the call
  // succeeds. If 20 is the first n to succeed, the file took 19 writes. Without a success by 64,
  // lines stays 0 and the check after the loop fails.
  for (uint32_t n = 1; n <= 64; ++n) {
    swwwffail_FailWriteAt(n);
    int rc = wwwlcws_WriteServerCfg(c, out.c_str());
    // Disarmed at once, so the setting does not outlast the call under test.
    swwwffail_FailWriteAt(0);
    if (rc == 1) {  // the n-th write is past the last line
      lines = static_cast<int>(n) - 1;
      break;
    }
    EXPECT_EQ(text_of(out), old) << "write " << n << " failed";
    EXPECT_EQ(entries(), before) << "write " << n << " failed";
  }
  EXPECT_GT(lines, 16) << "every line is one write";
  EXPECT_NE(text_of(out).find("HomePage = /x/home\n"), std::string::npos);
  EXPECT_NE(text_of(out).find("/u/img/  /img/\n"), std::string::npos);
}

TEST_F(ListenerConfig, MimeTypeByExtension) {
  wwwlcfg *c = read("[MimeTypes]\ntext/plain txt\ntext/html html htm\n");
  EXPECT_STREQ(wwwlcemt_Ext2MimeType(c, "htm"), "text/html");
  EXPECT_STREQ(wwwlcemt_Ext2MimeType(c, "zip"), "application/octet-stream");
  EXPECT_EQ(wwwlcivm_IsValidMimeType(c, "text/html"), 1);
  // Types are compared whole: a mere beginning of a known type is not valid.
  EXPECT_EQ(wwwlcivm_IsValidMimeType(c, "text/htm"), 0);
}

TEST_F(ListenerConfig, LongestMappingWins) {
  // The shorter mapping comes first, so taking the first match would fail. "/docs/a/b.html" fits
  // both; the longer one wins and only "b.html" is appended to its directory.
  read("[DirMaps]\n/u/docs /docs\n/u/special  /docs/a/\n");
  EXPECT_EQ(translate("/docs/x/b.html"), "/u/docs/x/b.html");
  EXPECT_EQ(translate("/docs/a/b.html"), "/u/special/b.html");
  EXPECT_EQ(translate("/other/b.html"), "<none>");
}

// No URL path leads out of its mapped directory, however it spells "..".
TEST_F(ListenerConfig, PathsNeverLeaveTheirMapping) {
  // Dots are resolved before a mapping is chosen, so "/pub/.." becomes "/" and falls under the
  // root mapping. In "/pub/x/../../../etc/passwd" the first two ".." remove x and pub, and the
  // third has nothing left to remove. A double slash drops what precedes it. None of these
  // directories exist, so translation does not depend on the target being there.
  read("[DirMaps]\n" + dir_ + "/pub /pub/\n" + dir_ + "/root /\n");
  const struct {
    const char *url;
    std::string want;
  } cases[] = {
      {"/pub/x/../a.html", dir_ + "/pub/a.html"},
      {"/pub/./a.html", dir_ + "/pub/a.html"},
      {"/../etc/passwd", dir_ + "/root/etc/passwd"},
      {"/pub/x/../../../etc/passwd", dir_ + "/root/etc/passwd"},
      {"/pub//etc/passwd", dir_ + "/root/etc/passwd"},
      {"/pub/..", dir_ + "/root/"},
      {"/pub/a/..", dir_ + "/pub/"},
      {"pub/a.html", dir_ + "/pub/a.html"},
  };
  for (const auto &c : cases) EXPECT_EQ(translate(c.url), c.want) << c.url;
}

TEST_F(ListenerConfig, SymbolicLinksOutOfTheTreeAreRefused) {
  ASSERT_EQ(mkdir((dir_ + "/pub").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir_ + "/secret").c_str(), 0700), 0);
  std::ofstream(dir_ + "/secret/key.txt") << "key";
  std::ofstream(dir_ + "/pub/ok.txt") << "ok";
  ASSERT_EQ(symlink((dir_ + "/secret").c_str(), (dir_ + "/pub/out").c_str()), 0);
  // This relative link stays inside the mapped directory, so it is accepted, and the result names
  // the link itself, not its target.
  ASSERT_EQ(symlink("ok.txt", (dir_ + "/pub/alias.txt").c_str()), 0);
  read("[DirMaps]\n" + dir_ + "/pub /pub/\n");
  EXPECT_EQ(translate("/pub/out/key.txt"), "<none>");
  EXPECT_EQ(translate("/pub/alias.txt"), dir_ + "/pub/alias.txt");
  EXPECT_EQ(translate("/pub/ok.txt"), dir_ + "/pub/ok.txt");
}

TEST(ListenerBasic, DecodesCredentials) {
  char out[50];
  wwwlb64_Decode("ZGVtbzpkZW1v", out, sizeof out);
  EXPECT_STREQ(out, "demo:demo");
  wwwlb64_Decode("dTpwOnc6eA==", out, sizeof out);
  EXPECT_STREQ(out, "u:p:w:x");
  // Each "QQQQ" decodes to three non-zero bytes, so strlen measures the cut: 60 bytes into a
  // buffer of 50 leave 49 and the terminator.
  std::string many(80, 'Q');  // decodes to 60 bytes
  wwwlb64_Decode(many.c_str(), out, sizeof out);
  EXPECT_EQ(strlen(out), 49u);
}

TEST(ListenerLog, LevelRule) {
  // Positive and negative levels are separate scales. On either one a message passes when its
  // level is no further from zero than the first argument: 5 admits 3, and -2 admits -1, but -1
  // does not admit -2. Opposite signs never match here, and 0 does not admit 1.
  const struct {
    int32_t c, m, want;
  } cases[] = {{0, 1, 0}, {1, 1, 1}, {1, 2, 0}, {5, 3, 1}, {-1, -1, 1}, {-2, -1, 1},
               {-1, -2, 0}, {-1, 1, 0}, {3, -1, 0}};
  for (const auto &c : cases) EXPECT_EQ(wwwlntl_NeedToLog(c.c, c.m), c.want) << c.c << " " << c.m;
}

}  // namespace
