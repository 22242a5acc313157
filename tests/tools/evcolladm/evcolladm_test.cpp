// evcolladm run as an administrator runs it: on a new home, a second time
// over files that hold registrations, and where it cannot do its job.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_wait.h"
#include "testbed_paths.h"

namespace {

namespace fs = std::filesystem;

const char *const kAdminFiles[] = {"collect.dat", "facility.dat", "regid.dat"};

std::string bytes_of(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct AdminRun {
  int status = -1;     // exit status, -1 when killed
  std::string output;  // standard output and error
};

// Runs evcolladm with args, at most 20 s; its output goes through scratch.
AdminRun evcolladm(const std::vector<std::string> &args, const std::string &scratch) {
  const std::string out = scratch + "/evcolladm.txt";
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char *> argv = {const_cast<char *>("evcolladm")};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(EVCOLLADM_PROGRAM, argv.data());
    _exit(127);
  }
  AdminRun r;
  r.status = testsupport::wait_child_for(pid, 20);
  r.output = bytes_of(out);
  return r;
}

struct AdminScratch {
  std::string dir;
  AdminScratch() {
    char tmpl[] = "/tmp/mvx_evcolladm_XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~AdminScratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// A second run keeps the files as they are, with what programs registered
// in them since (here: bytes changed past each file's header); a file
// that is missing, or empty, is made again.
TEST(Evcolladm, ASecondRunKeepsTheFiles) {
  AdminScratch s;
  const std::string home = s.dir + "/home", admin = home + "/evcoll/admin";
  ASSERT_EQ(0, mkdir(home.c_str(), 0755));
  AdminRun r = evcolladm({home}, s.dir);
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_EQ("", r.output);
  std::vector<std::string> kept;
  for (const char *name : kAdminFiles) {
    std::string text = bytes_of(admin + "/" + name);
    ASSERT_GT(text.size(), 64u) << name;
    text[text.size() - 1] ^= 0x5a;  // stands for a registration
    std::ofstream(admin + "/" + name, std::ios::binary | std::ios::trunc) << text;
    kept.push_back(text);
  }
  r = evcolladm({home}, s.dir);
  EXPECT_EQ(0, r.status) << r.output;
  for (size_t i = 0; i < kept.size(); ++i)
    EXPECT_EQ(kept[i], bytes_of(admin + "/" + kAdminFiles[i])) << kAdminFiles[i];

  fs::remove(admin + "/facility.dat");
  std::ofstream(admin + "/regid.dat", std::ios::trunc).close();
  r = evcolladm({home}, s.dir);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_EQ(kept[0], bytes_of(admin + "/collect.dat"));
  EXPECT_GT(bytes_of(admin + "/facility.dat").size(), 64u);
  EXPECT_GT(bytes_of(admin + "/regid.dat").size(), 64u);
}

// Writes text over the bytes of a file at offset (the file keeps its size
// unless the text runs past its end).
void overwrite(const std::string &path, size_t offset, const std::string &text) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string word(uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); }

// A file that is there but damaged (cut short, grown past its header's
// size, or not one of these files) is named with the reason, left as it
// was, and the run ends with 1; the other files are still made.
TEST(Evcolladm, ADamagedFileIsNamedAndKept) {
  AdminScratch s;
  const std::string home = s.dir + "/home", admin = home + "/evcoll/admin";
  ASSERT_EQ(0, mkdir(home.c_str(), 0755));
  ASSERT_EQ(0, evcolladm({home}, s.dir).status);
  std::vector<std::string> made;
  for (const char *name : kAdminFiles) made.push_back(bytes_of(admin + "/" + name));
  const std::string facility = admin + "/facility.dat", collect = admin + "/collect.dat",
                    regid = admin + "/regid.dat";
  const struct {
    std::string file;
    std::function<void()> damage;
    std::string reason;
  } cases[] = {
      {facility, [&] { fs::resize_file(facility, 3000); },
       "its header gives 6940 bytes, the file has 3000"},
      {collect, [&] { fs::resize_file(collect, 100); },
       "it has 100 bytes, less than its 156-byte header"},
      {regid, [&] { std::ofstream(regid, std::ios::app) << std::string(288, '\0'); },
       "its header gives 9372 bytes, the file has 9660"},
      {facility, [&] { overwrite(facility, 0, word(7)); },
       "its header is not that of a trace collection file (format word 7, creation word 1"},
      {regid, [&] { overwrite(regid, 144, word(0)); },
       "its header is not that of a trace collection file (format word 1, creation word 0"},
      {facility,
       [&] {
         std::ofstream(facility, std::ios::app) << "xyz";
         overwrite(facility, 8, word(6943));
       },
       "its 6787 bytes after the header are not whole 212-byte records"},
      {collect, [&] { std::ofstream(collect, std::ios::trunc) << "collection\n" << std::string(200, 'x'); },
       "its header is not that of a trace collection file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reason);
    for (size_t i = 0; i < made.size(); ++i)
      std::ofstream(admin + "/" + kAdminFiles[i], std::ios::binary | std::ios::trunc) << made[i];
    c.damage();
    const std::string damaged = bytes_of(c.file);
    // A missing file beside the damaged one is still made.
    const std::string other = c.file == regid ? collect : regid;
    fs::remove(other);
    AdminRun r = evcolladm({home}, s.dir);
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("evcolladm: " + c.file + " is damaged: " + c.reason))
        << r.output;
    EXPECT_EQ(damaged, bytes_of(c.file));
    EXPECT_GT(bytes_of(other).size(), 64u);
  }
}

// What it cannot do is said with the path and the reason.
TEST(Evcolladm, ErrorsNamePathAndReason) {
  AdminScratch s;
  const std::string file = s.dir + "/a-file";
  std::ofstream(file) << "x";
  const std::string odd = s.dir + "/odd";
  fs::create_directories(odd + "/evcoll/admin/collect.dat");
  const std::string flat = s.dir + "/flat";
  fs::create_directories(flat + "/evcoll");
  std::ofstream(flat + "/evcoll/admin") << "x";
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{}, "usage: evcolladm HOME"},
      {{file}, "cannot make " + file + "/evcoll: Not a directory"},
      {{odd}, odd + "/evcoll/admin/collect.dat is there and is not a regular file"},
      {{flat}, flat + "/evcoll/admin is not a directory"},
      {{s.dir + "/nohome"}, s.dir + "/nohome does not exist: HOME must be an existing folder"},
  };
  for (const auto &c : cases) {
    AdminRun r = evcolladm(c.args, s.dir);
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.said)) << r.output;
  }
  EXPECT_FALSE(fs::exists(s.dir + "/nohome"));
  // The usage says what HOME must be.
  AdminRun r = evcolladm({"--help"}, s.dir);
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.output.find("a folder that must exist already")) << r.output;
}

}  // namespace
