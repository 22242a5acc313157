// Files a test prepares for a program that runs as another user. Tests run
// by root start servers as "nobody", and the bequeath adapter starts root's
// own servers as "daemon"; neither may reach a build tree under a private
// home directory (mode 0700). So what such a program needs is placed in a
// temporary directory everyone can reach: real files instead of symbolic
// links into the build tree, hard links where the file system allows and
// the file is already open to all, copies otherwise. Only a test's own
// temporary directories are changed: a build tree's files are linked or
// copied, never altered.
#ifndef MORVEX_TESTS_SUPPORT_SHARED_TREE_H
#define MORVEX_TESTS_SUPPORT_SHARED_TREE_H

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "support/temp_dir.h"

namespace testsupport {

namespace shared_detail {

namespace fs = std::filesystem;

constexpr fs::perms kOpenDir = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;

// Whether every user may read the file (and run it when its owner may).
inline bool open_to_all(const fs::path &file) {
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return false;
  const mode_t read = S_IRGRP | S_IROTH, run = S_IXGRP | S_IXOTH;
  return (st.st_mode & read) == read && ((st.st_mode & S_IXUSR) == 0 || (st.st_mode & run) == run);
}

// A file at `to` with from's bytes that every user can read, and run when
// from is a program.
inline bool place_file(const fs::path &from, const fs::path &to) {
  std::error_code ec;
  fs::remove(to, ec);
  if (open_to_all(from)) {
    fs::create_hard_link(from, to, ec);
    if (!ec) return true;
  }
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) return false;
  const bool program = (fs::status(from, ec).permissions() & fs::perms::owner_exec) != fs::perms::none;
  fs::permissions(to, program ? kOpenDir : fs::perms(0644), ec);
  return !ec;
}

// A directory at `to` holding what from holds, placed the same way.
inline bool place_tree(const fs::path &from, const fs::path &to) {
  std::error_code ec;
  if (!fs::is_directory(from, ec)) return place_file(from, to);
  fs::create_directories(to, ec);
  fs::permissions(to, kOpenDir, ec);
  if (ec) return false;
  for (const auto &e : fs::directory_iterator(from, ec))
    if (!place_tree(e.path(), to / e.path().filename())) return false;
  return !ec;
}

}  // namespace shared_detail

// Places a copy of the program at `to`, which every user can run. false
// when it cannot be made.
inline bool share_program(const std::string &program, const std::string &to) {
  return shared_detail::place_file(program, to);
}

// Makes the tree under dir, which the test made, usable by every user: each
// symbolic link in it is replaced by the files it leads to (readable by
// all, programs runnable), and the test's own directories and files are
// opened to all for reading and writing, since the other user's program
// may write its logs there. false when something could not be placed.
inline bool share_tree(const std::string &dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::permissions(dir, fs::perms::all, ec);
  if (ec) return false;
  for (const auto &e : fs::directory_iterator(dir, ec)) {
    const fs::path p = e.path();
    const fs::file_status st = fs::symlink_status(p, ec);
    if (fs::is_symlink(st)) {
      const fs::path target = fs::canonical(p, ec);
      if (ec) return false;
      fs::remove(p, ec);
      if (!shared_detail::place_tree(target, p)) return false;
    } else if (fs::is_directory(st)) {
      if (!share_tree(p.string())) return false;
    } else if (fs::hard_link_count(p, ec) == 1) {
      // A file with other links may be a build tree's, placed here.
      fs::permissions(p, fs::perms(0666), fs::perm_options::add, ec);
      if (ec) return false;
    }
  }
  return !ec;
}

// A temporary directory open to every user holding a copy of one program,
// removed with it at the end of the scope. path() is empty when the copy
// could not be made.
class shared_program {
 public:
  explicit shared_program(const std::string &program, const char *prefix = "morvex-program") : dir_(prefix) {
    const std::string to = dir_ / std::filesystem::path(program).filename().string();
    std::error_code ec;
    std::filesystem::permissions(dir_.path(), shared_detail::kOpenDir, ec);
    if (!dir_.path().empty() && !ec && share_program(program, to)) path_ = to;
  }
  const std::string &path() const { return path_; }

 private:
  temp_dir dir_;
  std::string path_;
};

}  // namespace testsupport

#endif  // MORVEX_TESTS_SUPPORT_SHARED_TREE_H
