// Language-data file names, directories from the environment, opening and
// closing files, and the version text of the boot format.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_builtin.h"
#include "nls/boot/nls_context.h"
#include "nls/boot/nls_loader.h"
#include "nls/nls_test_support.h"

namespace {

using namespace nlstest;

TEST(NlsFiles, VersionTextsPack) {
  struct {
    const char* text;
    uint32_t status;
    uint32_t packed;
  } cases[] = {
      {"2.1.0.0.0", 0, (2u << 24) | (1u << 20)},
      {"1.1.0.0.0", 0, (1u << 24) | (1u << 20)},
      {"8.1.7.3.5", 0, (8u << 24) | (1u << 20) | (7u << 12) | (3u << 8) | 5u},
      {"2.1", LXE_BOOTDATA, 0xDEADBEEF},
      {"2.1.0.0", LXE_BOOTDATA, 0xDEADBEEF},
      {"", LXE_BOOTDATA, 0xDEADBEEF},
  };
  for (const auto& c : cases) {
    // Refused texts must leave the output untouched, so it starts from a value that the refused
    // rows expect to find again.
    uint32_t out = 0xDEADBEEF;
    EXPECT_EQ(lxfbver(&out, c.text), c.status) << c.text;
    EXPECT_EQ(out, c.packed) << c.text;
  }
  // The nine characters of 2.1.0.0.0 and the NUL fill these ten bytes exactly.
  char text[10];
  lxfgver(text);
  EXPECT_STREQ(text, "2.1.0.0.0");
}

TEST(NlsFiles, FileNames) {
  char name[16];
  lxfgnb(nullptr, 1, name, sizeof name);
  EXPECT_STREQ(name, "lx1boot");
  lxfgnb(nullptr, 2, name, sizeof name);
  EXPECT_STREQ(name, "lx2boot");
  // The digit after "lx" is the type and the id follows as four lower-case hex digits, so type 6
  // with id 0x33e gives lx6033e.
  lxfgno(nullptr, 2, 1, name, sizeof name);
  EXPECT_STREQ(name, "lx20001");
  lxfgno(nullptr, 6, 0x33e, name, sizeof name);
  EXPECT_STREQ(name, "lx6033e");
  // Four bytes hold three characters and the NUL, so the name is cut to "lx2" and still
  // terminated.
  lxfgno(nullptr, 2, 1, name, 4);
  EXPECT_STREQ(name, "lx2");
}

TEST(NlsFiles, DirectoriesFromTheEnvironment) {
  // A positive result is the length with its closing slash but without the NUL: the nine
  // characters of /opt/home give 10. For refusals the loop accepts any negative number.
  struct {
    const char* value;
    size_t size;
    ptrdiff_t result;
    const char* dir;
  } cases[] = {
      {"/opt/home", 64, 10, "/opt/home/"},
      {"/opt/home/", 64, 10, "/opt/home/"},
      {"/abc", 6, 5, "/abc/"},    // the "/" and the NUL just fit
      {"/abc", 5, -1, nullptr},   // no room for the NUL after the "/"
      {"/abcd", 5, -2, nullptr},  // the value is as long as the buffer
      {"/abc/", 5, -1, nullptr},
  };
  for (const auto& c : cases) {
    env_guard env({{"MORVEX_TEST_NLSDIR", std::string(c.value)}});
    char buf[64];
    ptrdiff_t n = slxldgnv("MORVEX_TEST_NLSDIR", buf, c.size);
    if (c.result > 0) {
      EXPECT_EQ(n, c.result) << c.value;
      EXPECT_STREQ(buf, c.dir) << c.value;
    } else {
      EXPECT_LT(n, 0) << c.value;
    }
  }
  env_guard unset({{"MORVEX_TEST_NLSDIR", std::nullopt}});
  char buf[16];
  EXPECT_EQ(slxldgnv("MORVEX_TEST_NLSDIR", buf, sizeof buf), -1);
}

TEST(NlsFiles, InstallationDataDirectoryIsBelowTheHome) {
  temp_dir home;
  // One byte of content is enough, because opening a file does not look at what it holds.
  write_file(data_dir(home.path()) / "lx1boot.nlb", {1});
  env_guard env(home_only(home.path()));
  slxcfh* fh = lxlfopn(nullptr, "lx1boot", 0);
  ASSERT_NE(fh, nullptr);
  EXPECT_EQ(std::string(fh->path), home.path().string() + "/xcommon/nls/admin/data/lx1boot.nlb");
  EXPECT_EQ(slxcfct(fh), 0);
  // The profile directory is not set.
  EXPECT_EQ(lxlfopn(nullptr, "lx1boot", 1), nullptr);
  EXPECT_EQ(lxldlbb(nullptr, "lx2boot", 0), nullptr);
}

TEST(NlsFiles, PathsAreJoinedWithOneSlash) {
  struct {
    const char* dir;
    const char* expect;
  } cases[] = {{"/tmp", "/tmp/a.nlb"}, {"/tmp/", "/tmp/a.nlb"}, {"", "a.nlb"}, {nullptr, "a.nlb"}};
  temp_dir dir;
  // An empty or null directory yields the relative name a.nlb, so the test works inside the
  // temporary directory and returns before that directory is removed.
  fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  for (const auto& c : cases) {
    slxcfh* fh = slxcfot(c.dir, "a", ".nlb", "w");
    ASSERT_NE(fh, nullptr) << (c.dir ? c.dir : "(null)");
    EXPECT_STREQ(fh->path, c.expect);
    slxcfct(fh);
    // Two cases share each path. Without the removal the second would find an existing file and be
    // written through a temporary one, as the next test shows.
    unlink(c.expect);
  }
  fs::current_path(cwd);
  EXPECT_EQ(slxcfot("/tmp", nullptr, ".nlb", "r"), nullptr);
  EXPECT_EQ(slxcfot("/tmp", "a", nullptr, "r"), nullptr);
  EXPECT_EQ(slxcfot(dir.path().c_str(), "missing", ".nlb", "r"), nullptr);
  EXPECT_EQ(slxcfct(nullptr), 0);
}

TEST(NlsFiles, WritingAnExistingFileReplacesItAtClose) {
  temp_dir dir;
  fs::path target = dir.path() / "data.nlb";
  write_file(target, {'o', 'l', 'd'});
  slxcfh* fh = slxcfot(dir.path().c_str(), "data", ".nlb", "w");
  ASSERT_NE(fh, nullptr);
  EXPECT_EQ(fh->replace, 1);
  ASSERT_NE(fh->tmppath, nullptr);
  EXPECT_EQ(std::string(fh->tmppath), (dir.path() / "data.tmp").string());
  ASSERT_EQ(write(fh->fd, "new", 3), 3);
  // Until the close, readers still see the old content, because the new bytes went to data.tmp.
  EXPECT_EQ(read_file(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(slxcfct(fh), 0);
  EXPECT_EQ(read_file(target), (std::vector<uint8_t>{'n', 'e', 'w'}));
  EXPECT_FALSE(fs::exists(dir.path() / "data.tmp"));
}

TEST(NlsFiles, ObjectSizeFromTheFileName) {
  // The record is private to this test, so the same record must be passed to lxdunld when the
  // table is released.
  lxlfn rec{};
  lxldini(&rec, 0);
  void** table = lxlinid(&rec);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(lxlgsz("lx20001", table), LXBI_CHARSET_SIZE);
  EXPECT_EQ(lxlgsz("lx00001", table), LXBI_LANGUAGE_SIZE);
  EXPECT_EQ(lxlgsz("lx10001", table), LXBI_TERRITORY_SIZE);
  EXPECT_EQ(lxlgsz("lx20002", table), 0);  // no such entry
  EXPECT_EQ(lxlgsz("lx90001", table), 0);  // no such type
  EXPECT_EQ(lxlgsz("lx30000", table), 0);  // binary sorting has no object
  // A name that ends after the type digit has no id to look up and gives 0, like an unknown entry.
  EXPECT_EQ(lxlgsz("lx2", table), 0);
  lxdunld(&rec, table);
}

}  // namespace
